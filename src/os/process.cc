#include "os/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include "util/path.h"
#include "util/quote.h"

extern char** environ;

// Closing every stray descriptor in the child: glibc has a file action for
// it since 2.34, macOS a spawn flag.
#if defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define FSW_SPAWN_CLOSEFROM 1
#endif
#if defined(__APPLE__)
#define FSW_SPAWN_CLOEXEC_DEFAULT 1
#endif

namespace fsw {

namespace {

// A spawn's file actions and attributes, made empty and destroyed when
// their owner goes.
class SpawnSettings {
 public:
  SpawnSettings() = default;
  ~SpawnSettings() {
    if (hasAttr_) posix_spawnattr_destroy(&attr_);
    if (hasActions_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Initializes the file actions, and the attributes where a flag is set
  // in them (macOS); the system's error number, or 0.
  int Init() {
    if (int rc = posix_spawn_file_actions_init(&actions_)) return rc;
    hasActions_ = true;
#if defined(FSW_SPAWN_CLOEXEC_DEFAULT)
    if (int rc = posix_spawnattr_init(&attr_)) return rc;
    hasAttr_ = true;
#endif
    return 0;
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  // Null where no attribute is set: the defaults.
  posix_spawnattr_t* attr() { return hasAttr_ ? &attr_ : nullptr; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool hasActions_ = false;
  bool hasAttr_ = false;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & 0111) != 0;
}

Error ExecError(const std::string& file, const char* reason) {
  return Error::New("exec: " + Quote(file) + ": " + reason);
}

// The PATH entries in order; an unset or empty PATH has none.
std::vector<std::string> SearchPath() {
  std::vector<std::string> dirs;
  const char* path = getenv("PATH");
  if (path == nullptr || *path == '\0') return dirs;
  std::string_view rest = path;
  for (;;) {
    size_t colon = rest.find(':');
    dirs.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

long long MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Error StatusError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return Error();
    return Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    return Error::New("killed by signal " + std::to_string(WTERMSIG(status)));
  }
  return Error::New("unexpected wait status " + std::to_string(status));
}

// Reaps `pid`, retrying when a signal interrupts. Returns the pid, 0 when
// `options` has WNOHANG and the process still runs, or -1 with errno.
pid_t WaitPid(pid_t pid, int* status, int options) {
  pid_t r;
  do {
    r = waitpid(pid, status, options);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Polls for the end of `pid` for at most `timeoutMs` milliseconds: 1 when it
// has ended (its status in *status), 0 when it still runs, -1 with errno.
int PollExit(pid_t pid, int timeoutMs, int* status) {
  const long long deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    pid_t r = WaitPid(pid, status, WNOHANG);
    if (r < 0) return -1;
    if (r == pid) return 1;
    if (MonotonicMs() >= deadline) return 0;
    timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

Error LookPath(const std::string& file, std::string* path) {
  for (const std::string& dir : SearchPath()) {
    std::string candidate = JoinPath(dir.empty() ? "." : dir, file);
    if (!IsExecutableFile(candidate)) continue;
    // A program picked up from the working directory is refused: whoever
    // controls that folder would choose what runs.
    if (candidate[0] != '/') {
      return ExecError(file,
                       "cannot run executable found relative to current "
                       "directory");
    }
    *path = candidate;
    return Error();
  }
  return ExecError(file, "executable file not found in $PATH");
}

Error StartProcess(const std::string& path,
                   const std::vector<std::string>& argv, pid_t* pid) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnSettings settings;
  posix_spawn_file_actions_t* actions = settings.actions();
  int rc = settings.Init();
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
  }
#if defined(FSW_SPAWN_CLOSEFROM)
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions, 3);
#endif
#if defined(FSW_SPAWN_CLOEXEC_DEFAULT)
  if (rc == 0) {
    rc = posix_spawnattr_setflags(settings.attr(), POSIX_SPAWN_CLOEXEC_DEFAULT);
  }
#endif
  if (rc == 0) {
    rc = posix_spawn(pid, path.c_str(), actions, settings.attr(), args.data(),
                     environ);
  }
  if (rc != 0) return Error::Sys("fork/exec", path, rc);
  return Error();
}

Error WaitProcess(pid_t pid, int timeoutMs) {
  int status;
  int ended = PollExit(pid, timeoutMs, &status);
  if (ended < 0) return Error::Sys("wait", errno);
  if (ended > 0) return StatusError(status);
  kill(pid, SIGKILL);
  WaitPid(pid, &status, 0);
  return Error::New("timed out after " + std::to_string(timeoutMs) + " ms");
}

Error WaitExit(pid_t pid, int timeoutMs, bool* running) {
  int status;
  int ended = PollExit(pid, timeoutMs, &status);
  *running = ended == 0;
  if (ended < 0) return Error::Sys("wait", errno);
  if (ended > 0) return StatusError(status);
  return Error::New("still running");
}

}  // namespace fsw
