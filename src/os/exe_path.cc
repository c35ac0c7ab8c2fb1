#include "os/exe_path.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include "util/path.h"
#endif

namespace fsw {

namespace {

Error NoExecutablePath() { return Error::New("cannot find executable path"); }

#if defined(__APPLE__)

Error SystemExecutablePath(std::string* path) {
  uint32_t size = PATH_MAX;
  std::vector<char> buf(size);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    // `size` now holds the length needed.
    buf.resize(size);
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return NoExecutablePath();
  }
  std::string recorded = buf.data();
  if (recorded.empty()) return NoExecutablePath();
  if (recorded[0] == '/') {
    *path = recorded;
    return Error();
  }
  // The loader records the path as it was given to exec, which may be
  // relative to the directory the program started in. The program never
  // changes directory, so that is still the working directory.
  std::string cwd;
  if (Error err = WorkingDirectory(&cwd)) return err;
  // Joining cleans the path, which also drops a leading "./".
  *path = JoinPath(cwd, recorded);
  return Error();
}

#elif defined(__linux__)

Error SystemExecutablePath(std::string* path) {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0 || n == 0) return NoExecutablePath();
    if (static_cast<size_t>(n) < buf.size()) {
      *path = std::string(buf.data(), static_cast<size_t>(n));
      return Error();
    }
    buf.resize(buf.size() * 2);  // possibly cut short: try a larger buffer
  }
}

#else

Error SystemExecutablePath(std::string*) { return NoExecutablePath(); }

#endif

}  // namespace

Error ExecutablePath(std::string* path) { return SystemExecutablePath(path); }

#if defined(__linux__)
std::string ExecutableToOpen(const std::string&) { return "/proc/self/exe"; }
#else
std::string ExecutableToOpen(const std::string& exePath) { return exePath; }
#endif

}  // namespace fsw
