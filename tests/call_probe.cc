#include "call_probe.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <deque>
#include <utility>

namespace fsw::test {
namespace {

struct Probe {
  std::function<void(const std::string&)> beforeMkdir;
  std::function<void(int, int)> beforeFlock;
  std::deque<std::vector<uint8_t>> entropy;
  std::function<void(const std::string&)> beforeReadlink;
  bool linksByNameOnly = false;
  std::function<void(const std::string&, struct stat*)> afterFstatat;
};

Probe& TheProbe() {
  static Probe probe;
  return probe;
}

// Runs `hook` unless a hook is running already: what a hook does itself
// goes straight through.
template <typename Hook, typename... Args>
void RunHook(const Hook& hook, Args... args) {
  static bool running = false;
  if (!hook || running) return;
  running = true;
  hook(args...);
  running = false;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void BeforeMkdir(std::function<void(const std::string& name)> hook) {
  TheProbe().beforeMkdir = std::move(hook);
}

void BeforeFlock(std::function<void(int fd, int operation)> hook) {
  TheProbe().beforeFlock = std::move(hook);
}

void NextEntropy(std::vector<std::vector<uint8_t>> bytes) {
  TheProbe().entropy.assign(bytes.begin(), bytes.end());
}

void BeforeReadlink(std::function<void(const std::string& name)> hook) {
  TheProbe().beforeReadlink = std::move(hook);
}

void ReadLinksByNameOnly(bool byName) { TheProbe().linksByNameOnly = byName; }

void AfterFstatat(
    std::function<void(const std::string& name, struct stat* st)> hook) {
  TheProbe().afterFstatat = std::move(hook);
}

}  // namespace fsw::test

// These take the place of the C library's for the whole test program.

extern "C" int mkdir(const char* path, mode_t mode) {
  using Mkdir = int (*)(const char*, mode_t);
  static const Mkdir real = fsw::test::Real<Mkdir>("mkdir");
  fsw::test::RunHook(fsw::test::TheProbe().beforeMkdir, std::string(path));
  return real(path, mode);
}

extern "C" int mkdirat(int dir, const char* path, mode_t mode) {
  using Mkdirat = int (*)(int, const char*, mode_t);
  static const Mkdirat real = fsw::test::Real<Mkdirat>("mkdirat");
  fsw::test::RunHook(fsw::test::TheProbe().beforeMkdir, std::string(path));
  return real(dir, path, mode);
}

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const Flock real = fsw::test::Real<Flock>("flock");
  fsw::test::RunHook(fsw::test::TheProbe().beforeFlock, fd, operation);
  return real(fd, operation);
}

extern "C" int getentropy(void* buffer, size_t length) {
  using Getentropy = int (*)(void*, size_t);
  static const Getentropy real = fsw::test::Real<Getentropy>("getentropy");
  auto& queue = fsw::test::TheProbe().entropy;
  if (queue.empty()) return real(buffer, length);
  const std::vector<uint8_t> bytes = std::move(queue.front());
  queue.pop_front();
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; ++i) {
    out[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
  }
  return 0;
}

extern "C" ssize_t readlinkat(int dir, const char* path, char* buf,
                              size_t size) {
  using Readlinkat = ssize_t (*)(int, const char*, char*, size_t);
  static const Readlinkat real = fsw::test::Real<Readlinkat>("readlinkat");
  fsw::test::RunHook(fsw::test::TheProbe().beforeReadlink, std::string(path));
  if (*path == '\0' && fsw::test::TheProbe().linksByNameOnly) {
    errno = ENOSYS;
    return -1;
  }
  return real(dir, path, buf, size);
}

#if defined(__APPLE__)
// Looked up by the code under test at run time, as macOS 12 has none.
extern "C" ssize_t freadlink(int fd, char* buf, size_t size) {
  using Freadlink = ssize_t (*)(int, char*, size_t);
  static const Freadlink real = fsw::test::Real<Freadlink>("freadlink");
  fsw::test::RunHook(fsw::test::TheProbe().beforeReadlink, std::string());
  if (real == nullptr || fsw::test::TheProbe().linksByNameOnly) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, buf, size);
}
#endif

extern "C" int fstatat(int dir, const char* path, struct stat* st, int flags) {
  using Fstatat = int (*)(int, const char*, struct stat*, int);
#if defined(__APPLE__)
  // The symbol of the struct stat that the headers declare.
  static const Fstatat real =
      fsw::test::Real<Fstatat>("fstatat" __DARWIN_SUF_64_BIT_INO_T);
#else
  static const Fstatat real = fsw::test::Real<Fstatat>("fstatat");
#endif
  const int r = real(dir, path, st, flags);
  if (r == 0) {
    fsw::test::RunHook(fsw::test::TheProbe().afterFstatat, std::string(path),
                       st);
  }
  return r;
}
