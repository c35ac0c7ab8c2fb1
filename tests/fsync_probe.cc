/*
 * Records which file each fsync call flushes, runs the test's hook, then hands the descriptor to
 * the real fsync. Recording starts with WatchFsyncs, but the hook runs whether or not recording is
 * on. Both share one static Probe.
 */
#include "fsync_probe.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace fsw::test {
namespace {

struct Probe {
  bool watching = false;
  std::vector<std::string> watched;
  std::vector<FsyncCall> calls;
  std::function<void(int)> hook;
};

Probe& TheProbe() {
  static Probe probe;
  return probe;
}

void Note(int fd) {
  Probe& probe = TheProbe();
  struct stat st;
  if (!probe.watching || fstat(fd, &st) != 0) return;
  FsyncCall call;
  call.dev = st.st_dev;
  call.ino = st.st_ino;
  call.size = st.st_size;
  call.mode = st.st_mode & 07777;
  for (const std::string& name : probe.watched) {
    struct stat named;
    // lstat keeps a symlink from counting as the file it points to; two hard links to it both
    // match.
    if (lstat(name.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
      call.namesHolding.push_back(name);
    }
  }
  probe.calls.push_back(std::move(call));
}

}  // namespace

void WatchFsyncs(std::vector<std::string> watched) {
  Probe& probe = TheProbe();
  probe.watching = true;
  probe.watched = std::move(watched);
  probe.calls.clear();
}

const std::vector<FsyncCall>& FsyncCalls() { return TheProbe().calls; }

void BeforeFsync(std::function<void(int fd)> hook) {
  TheProbe().hook = std::move(hook);
}

}  // namespace fsw::test

// Takes the place of the C library's fsync for the whole test program.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  // RTLD_NEXT looks past this definition; calling fsync by name here would recurse.
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  fsw::test::Note(fd);
  if (fsw::test::TheProbe().hook) fsw::test::TheProbe().hook(fd);
  return real(fd);
}
