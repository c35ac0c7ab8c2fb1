// Acting at chosen moments of the code under test: just before it makes a
// folder, takes a lock or reads a link, and just after it looks at a file;
// choosing the randomness it gets, and whether links can be read through
// their own descriptors.
//
// A test program built with call_probe.cc has its own mkdir, mkdirat, flock,
// getentropy, readlinkat and fstatat (and, on macOS, freadlink): they stand
// in for the C library's, run the test's hook (or give its bytes), and do
// what the library does.
#ifndef FOLIOSWITCH_TESTS_CALL_PROBE_H_
#define FOLIOSWITCH_TESTS_CALL_PROBE_H_

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fsw::test {

// Runs `hook` with the name given just before each mkdir or mkdirat; an
// empty one for none.
void BeforeMkdir(std::function<void(const std::string& name)> hook);

// Runs `hook` with the descriptor and the operation just before each flock;
// an empty one for none.
void BeforeFlock(std::function<void(int fd, int operation)> hook);

// The bytes that the next getentropy calls fill their buffers from, one
// entry a call, repeated as need be; then the system's own again.
void NextEntropy(std::vector<std::vector<uint8_t>> bytes);

// Runs `hook` with the name given just before each read of a link: each
// readlinkat, and on macOS each freadlink (with an empty name, as a read
// through the link's own descriptor has on Linux); an empty one for none.
void BeforeReadlink(std::function<void(const std::string& name)> hook);

// With `byName`, a link can no longer be read through its own descriptor
// (readlinkat with an empty name, freadlink): that fails with ENOSYS, as it
// does on a system that has no such read (macOS 12), so links are read by
// name. Without, the system's own reads again.
void ReadLinksByNameOnly(bool byName);

// Runs `hook` with the name and the status just after each fstatat that
// succeeded; it may change the status the caller gets. An empty one for
// none.
void AfterFstatat(
    std::function<void(const std::string& name, struct stat* st)> hook);

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_CALL_PROBE_H_
