// Watching the flushes to disk that the code under test asks for.
//
// A test program built with fsync_probe.cc has its own fsync: it stands in
// for the C library's, notes each call, lets the test act just before the
// flush, and then flushes as the library does.
#ifndef FOLIOSWITCH_TESTS_FSYNC_PROBE_H_
#define FOLIOSWITCH_TESTS_FSYNC_PROBE_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace fsw::test {

// One flush: the file it was asked for, as it stood then.
struct FsyncCall {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;  // permission bits
  // Those of the watched names that held this very file at that moment.
  std::vector<std::string> namesHolding;
};

// Starts noting flushes, forgetting earlier ones; `watched` are the names
// looked at on each.
void WatchFsyncs(std::vector<std::string> watched);

// The flushes noted since WatchFsyncs, in order.
const std::vector<FsyncCall>& FsyncCalls();

// Runs `hook` with the descriptor just before each flush (after it is
// noted); an empty one for none.
void BeforeFsync(std::function<void(int fd)> hook);

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_FSYNC_PROBE_H_
