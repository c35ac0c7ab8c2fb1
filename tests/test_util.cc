#include "test_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fsw::test {

namespace {

[[noreturn]] void Die(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/folioswitch-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() { RemoveAll(path_); }

std::string TempDir::operator/(const std::string& name) const {
  return path_ + "/" + name;
}

Folder Opened(const std::string& path) {
  Folder folder;
  EXPECT_EQ(OpenFolder(path, &folder).message(), "");
  return folder;
}

void RemoveAll(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);  // a test may have taken our rights away
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") RemoveAll(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void WriteFile(const std::string& path, const std::string& data, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Die("open " + path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) Die("write " + path);
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (chmod(path.c_str(), mode) != 0) Die("chmod " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string prefix = path.substr(0, i);
      if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
        Die("mkdir " + prefix);
      }
    }
  }
}

namespace {

// A pipe whose ends are closed on exec (macOS has no pipe2).
void MakePipe(int fds[2]) {
  if (pipe(fds) != 0) Die("pipe");
  for (int i = 0; i < 2; ++i) {
    if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) Die("fcntl");
  }
}

using Clock = std::chrono::steady_clock;

Clock::time_point HangDeadline() {
  return Clock::now() + std::chrono::seconds(kHangSeconds);
}

// Reads each of `fds` into its sink until all are closed, at most until
// `deadline`. Past it the child `pid` is killed, the rest left unread, and
// the test fails, naming `what` it waited for.
void ReadUntilClosed(std::vector<int> fds, std::vector<std::string*> sinks,
                     pid_t pid, const std::string& what,
                     Clock::time_point deadline) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  size_t open = polled.size();
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "waited " << kHangSeconds << " s for " << what
                    << " to end its output; killed it";
      break;
    }
    const int ready =
        poll(polled.data(), static_cast<nfds_t>(polled.size()),
             static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Die("poll");
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(polled[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        polled[i].fd = -1;
        --open;
      }
    }
  }
  for (int fd : fds) close(fd);
}

// The status of a child that ended: its exit status, or 128 + the signal.
int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int WaitChild(pid_t pid, const std::string& what, struct rusage* usage) {
  const Clock::time_point deadline = HangDeadline();
  int status = 0;
  for (;;) {
    const pid_t r = wait4(pid, &status, WNOHANG, usage);
    if (r == pid) return StatusOf(status);
    if (r < 0 && errno != EINTR) Die("wait4");
    if (Clock::now() >= deadline) break;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  while (wait4(pid, &status, 0, usage) < 0 && errno == EINTR) {
  }
  ADD_FAILURE() << "waited " << kHangSeconds << " s for " << what
                << " to end; killed it";
  return -1;
}

void WaitUntilEnded(pid_t pid, const std::string& what) {
  const Clock::time_point deadline = HangDeadline();
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info,
               WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return;
    }
    if (Clock::now() >= deadline) break;
    usleep(10000);
  }
  ADD_FAILURE() << "waited " << kHangSeconds << " s for " << what << " to end";
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  int out[2], err[2];
  MakePipe(out);
  MakePipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  }

  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (!options.argv0.empty())
    args[0] = const_cast<char*>(options.argv0.c_str());
  std::vector<char*> envp;
  if (options.env) {
    for (const std::string& e : *options.env) {
      envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
  }

  pid_t pid;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(),
                       options.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    errno = rc;
    Die("posix_spawn " + argv[0]);
  }

  RunResult result;
  const std::string what = "the program " + argv[0];
  ReadUntilClosed({out[0], err[0]}, {&result.out, &result.err}, pid, what,
                  HangDeadline());
  result.status = WaitChild(pid, what);
  return result;
}

ChildResult InChild(const std::function<std::string()>& run) {
  ChildResult result;
  int out[2];
  MakePipe(out);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    close(out[0]);
    const std::string text = run();
    bool written = write(out[1], text.data(), text.size()) ==
                   static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 1);
  }
  close(out[1]);
  const std::string what = "a child process of the test";
  ReadUntilClosed({out[0]}, {&result.text}, pid, what, HangDeadline());
  result.status = WaitChild(pid, what);
  return result;
}

std::vector<std::string> EnvWith(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& change : changes) changed |= change.first == name;
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

namespace {

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const EnvChanges& changes) {
  for (const auto& [name, value] : changes) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name,
                        old ? std::optional<std::string>(old) : std::nullopt);
    SetEnv(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    SetEnv(it->first, it->second);
  }
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) Die("getcwd");
  old_ = buf;
  if (chdir(dir.c_str()) != 0) Die("chdir " + dir);
}

ScopedCwd::~ScopedCwd() {
  if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
}

bool OpenRawTerminal(int* reader, int* writer) {
  *reader = posix_openpt(O_RDWR | O_NOCTTY);
  if (*reader < 0) return false;
  const char* name = nullptr;
  if (grantpt(*reader) != 0 || unlockpt(*reader) != 0 ||
      (name = ptsname(*reader)) == nullptr ||
      (*writer = open(name, O_RDWR | O_NOCTTY)) < 0) {
    close(*reader);
    return false;
  }
  struct termios t;
  if (tcgetattr(*writer, &t) != 0) return false;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                      INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  return tcsetattr(*writer, TCSANOW, &t) == 0;
}

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) dir = opendir("/dev/fd");
  if (!dir) Die("opendir /proc/self/fd");
  int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    int fd = atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

std::string DocumentSignature() {
  return {'\x06', '\x06', '\xED', '\xF5', '\xD8', '\x1D', '\x46', '\xE5',
          '\xBD', '\x31', '\xEF', '\xE7', '\xFE', '\x74', '\xB7', '\x1D'};
}

std::string Document(uint32_t major, size_t size) {
  std::string doc = DocumentSignature();
  doc.resize(size, '\0');
  doc[24] = 2;
  for (size_t i = 0; i < 4; ++i) {
    doc[29 + i] = static_cast<char>(major >> (24 - 8 * i) & 0xFF);
  }
  return doc;
}

std::string MaskTimestamps(const std::string& text) {
  static const std::regex stamp(
      R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  return std::regex_replace(text, stamp, "$1<ts> ");
}

std::string ProgramPath() { return FOLIOSWITCH_PROGRAM; }

namespace {

// The byte at `at` as "0x41 'A'", or "its end".
std::string ByteAt(std::string_view bytes, size_t at) {
  if (at >= bytes.size()) return "its end";
  const unsigned char c = static_cast<unsigned char>(bytes[at]);
  char text[16];
  if (c >= 0x20 && c < 0x7f) {
    std::snprintf(text, sizeof text, "0x%02x '%c'", c, c);
  } else {
    std::snprintf(text, sizeof text, "0x%02x", c);
  }
  return text;
}

// Lines of 16 bytes of `bytes` from `from` (a multiple of 16) up to `to`:
// offset, bytes in hex, and the printable ones as text.
std::string Hexdump(std::string_view bytes, size_t from, size_t to) {
  to = std::min(to, bytes.size());
  if (from >= to) return "    (nothing there)\n";
  std::string out;
  for (size_t line = from; line < to; line += 16) {
    char text[24];
    std::snprintf(text, sizeof text, "    %08zx ", line);
    out += text;
    std::string printable;
    for (size_t i = line; i < line + 16; ++i) {
      if (i < to) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::snprintf(text, sizeof text, " %02x", c);
        out += text;
        printable += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
      } else {
        out += "   ";
      }
    }
    out += "  |" + printable + "|\n";
  }
  return out;
}

// How `got` differs from `want`, in a few lines; empty when it does not.
std::string Difference(const std::string& gotName, const std::string& wantName,
                       std::string_view got, std::string_view want) {
  if (got == want) return "";
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first -
      got.begin());
  const size_t from = at / 16 * 16 >= 16 ? at / 16 * 16 - 16 : 0;
  const size_t to = at / 16 * 16 + 32;
  std::ostringstream out;
  out << "  " << gotName << ": " << got.size() << " bytes\n"
      << "  " << wantName << ": " << want.size() << " bytes\n"
      << "  first difference at offset " << at << ": " << ByteAt(got, at)
      << " against " << ByteAt(want, at) << "\n"
      << "  " << gotName << " around it:\n"
      << Hexdump(got, from, to) << "  " << wantName << " around it:\n"
      << Hexdump(want, from, to);
  return out.str();
}

}  // namespace

testing::AssertionResult SameBytes(const char* gotExpr, const char* wantExpr,
                                   std::string_view got,
                                   std::string_view want) {
  const std::string difference = Difference(gotExpr, wantExpr, got, want);
  if (difference.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << gotExpr << " and " << wantExpr << " differ:\n"
         << difference;
}

testing::AssertionResult SameFiles(const char* gotExpr, const char* wantExpr,
                                   const Files& got, const Files& want) {
  std::string onlyGot, onlyWant, differing;
  for (const auto& [name, content] : got) {
    auto other = want.find(name);
    if (other == want.end()) {
      onlyGot += " " + name;
    } else {
      differing +=
          Difference(gotExpr + ("[" + name + "]"),
                     wantExpr + ("[" + name + "]"), content, other->second);
    }
  }
  for (const auto& entry : want) {
    if (got.count(entry.first) == 0) onlyWant += " " + entry.first;
  }
  if (onlyGot.empty() && onlyWant.empty() && differing.empty()) {
    return testing::AssertionSuccess();
  }
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << gotExpr << " and " << wantExpr << " differ:\n";
  if (!onlyGot.empty()) {
    failure << "  only in " << gotExpr << ":" << onlyGot << "\n";
  }
  if (!onlyWant.empty()) {
    failure << "  only in " << wantExpr << ":" << onlyWant << "\n";
  }
  return failure << differing;
}

std::string InfoPlist(const std::string& shortVer, const std::string& buildVer,
                      const std::string& exeName) {
  const std::vector<std::string> lines = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
      "<plist version=\"1.0\">",
      "<dict>",
      "\t<key>CFBundleName</key>",
      "\t<string>Folioswitch</string>",
      "\t<key>CFBundleDisplayName</key>",
      "\t<string>Folioswitch</string>",
      "\t<key>CFBundleIdentifier</key>",
      "\t<string>org.folioswitch.folioswitch</string>",
      "\t<key>CFBundleShortVersionString</key>",
      "\t<string>" + shortVer + "</string>",
      "\t<key>CFBundleVersion</key>",
      "\t<string>" + buildVer + "</string>",
      "\t<key>CFBundleExecutable</key>",
      "\t<string>" + exeName + "</string>",
      "\t<key>CFBundlePackageType</key>",
      "\t<string>APPL</string>",
      "\t<key>CFBundleIconFile</key>",
      "\t<string>fswitch</string>",
      "\t<key>CFBundleDocumentTypes</key>",
      "\t<array>",
      "\t\t<dict>",
      "\t\t\t<key>CFBundleTypeName</key>",
      "\t\t\t<string>InDesign Document</string>",
      "\t\t\t<key>CFBundleTypeExtensions</key>",
      "\t\t\t<array>",
      "\t\t\t\t<string>indd</string>",
      "\t\t\t</array>",
      "\t\t\t<key>LSItemContentTypes</key>",
      "\t\t\t<array>",
      "\t\t\t\t<string>com.adobe.indesign.indd</string>",
      "\t\t\t\t<string>com.adobe.indesign-document</string>",
      "\t\t\t</array>",
      "\t\t\t<key>CFBundleTypeRole</key>",
      "\t\t\t<string>Editor</string>",
      "\t\t</dict>",
      "\t\t<dict>",
      "\t\t\t<key>CFBundleTypeName</key>",
      "\t\t\t<string>InDesign Template</string>",
      "\t\t\t<key>CFBundleTypeExtensions</key>",
      "\t\t\t<array>",
      "\t\t\t\t<string>indt</string>",
      "\t\t\t</array>",
      "\t\t\t<key>LSItemContentTypes</key>",
      "\t\t\t<array>",
      "\t\t\t\t<string>com.adobe.indesign-template</string>",
      "\t\t\t</array>",
      "\t\t\t<key>CFBundleTypeRole</key>",
      "\t\t\t<string>Editor</string>",
      "\t\t</dict>",
      "\t</array>",
      "</dict>",
      "</plist>",
  };
  EXPECT_EQ(lines.size(), 54u);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

int ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

int ModeOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace fsw::test
