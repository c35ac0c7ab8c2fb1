#include "register_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <libproc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <regex>

#include "assets.h"
#include "test_util.h"

namespace fsw {

using test::ReadFile;
using test::TempDir;

namespace {

void WriteRaw(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) _exit(90);
  if (write(fd, data.data(), data.size()) !=
      static_cast<ssize_t>(data.size())) {
    _exit(91);
  }
  close(fd);
}

}  // namespace

const std::string kIcon = std::string("icns\0\0\0\x18", 8) + "not really an icon";

Bytes AsBytes(const std::string& s) {
  return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string out = resolved;
  free(resolved);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Tree(const std::string& dir,
                              const std::string& prefix) {
  std::vector<std::string> out;
  DIR* d = opendir((dir + "/" + prefix).c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = prefix + name;
    struct stat st;
    lstat((dir + "/" + rel).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      out.push_back(rel + "/");
      std::vector<std::string> below = Tree(dir, rel + "/");
      out.insert(out.end(), below.begin(), below.end());
    } else {
      out.push_back(rel);
    }
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string> kBundleTree = {
    "Contents/",
    "Contents/Info.plist",
    "Contents/MacOS/",
    "Contents/MacOS/folioswitch",
    "Contents/Resources/",
    "Contents/Resources/fswitch.icns",
};

std::string MaskTempNames(const std::string& text) {
  static const std::regex temp(R"(\.tmp-[A-Za-z0-9]{6})");
  return std::regex_replace(text, temp, ".tmp-XXXXXX");
}

std::string ShippedPlist() {
  return test::InfoPlist("0.1.5", "0.1.5.0", "folioswitch");
}

std::string ExpectedInstructions(const std::string& installDir,
                                 std::string word) {
  if (word.empty()) word = "\"" + installDir + "\"";
  return "Successfully created app bundle at: " + installDir +
         "\n"
         "\n"
         "Next steps to install and set as default:\n"
         "  1. Move the app to your preferred location (optional):\n"
         "     - To move to Applications, use Finder or run:\n"
         "       sudo mv " + word + " /Applications/\n"
         "  2. If you keep it on Desktop or another folder, ensure it has "
         "execute permissions (done automatically).\n"
         "  3. To make this the default app for .indd files:\n"
         "     - Right-click any .indd file -> Get Info -> Open with -> "
         "Select 'Folioswitch' -> Change All...\n"
         "  4. If macOS blocks opening the app because it's "
         "unsigned/unidentified:\n"
         "     - Right-click the app and choose 'Open' and then confirm "
         "'Open' in the dialog to bypass Gatekeeper.\n"
         "     - Or in Terminal, remove the quarantine attribute:\n"
         "       xattr -d com.apple.quarantine " + word + "\n"
         "  5. If you moved the app and encounter permission issues, use "
         "'sudo' to move it, then run:\n"
         "       chmod -R 755 /Applications/folioswitch.app/Contents/MacOS/"
         "folioswitch\n"
         "  6. To unregister later, remove the bundle from where it was "
         "installed.\n"
         "\n";
}

Outcome RegisterInChild(const ChildSetup& setup, const BundleAssets& assets) {
  TempDir capture;
  const std::string outPath = capture / "out";
  const std::string errorPath = capture / "error";
  const std::string leakPath = capture / "leaked";
  const std::string inspectionPath = capture / "inspection";
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    // A run that hangs (on a pipe at a file's name, say) ends here and shows
    // as a failed child. Only a hang comes near it: a busy machine's fsyncs
    // must not.
    alarm(kHangBoundSeconds);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0) _exit(92);
    close(out);
    umask(setup.umask);
    unsetenv("PWD");
    if (setup.home) {
      setenv("HOME", setup.home->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    if (chdir(setup.cwd.c_str()) != 0) _exit(93);
    if (setup.removeCwd && rmdir(setup.cwd.c_str()) != 0) _exit(94);
    if (setup.fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {setup.fileSizeLimit, setup.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(95);
    }

    if (setup.prepare) setup.prepare();
    std::vector<int> before = test::OpenDescriptors();
    Error err = RegisterHandler(assets);
    std::fflush(stdout);
    std::string leaked;
    for (int fd : test::OpenDescriptors()) {
      if (std::find(before.begin(), before.end(), fd) == before.end()) {
        leaked += std::to_string(fd) + " ";
      }
    }
    WriteRaw(errorPath, err.message());
    WriteRaw(leakPath, leaked);
    if (setup.inspect) WriteRaw(inspectionPath, setup.inspect());
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status;
  Outcome outcome;
  outcome.out = ReadFile(outPath);
  if (Exists(errorPath)) outcome.error = ReadFile(errorPath);
  if (Exists(leakPath)) outcome.leakedDescriptors = ReadFile(leakPath);
  if (Exists(inspectionPath)) outcome.inspection = ReadFile(inspectionPath);
  return outcome;
}

void ExpectOutcome(const Outcome& got, const std::string& error,
                   const std::string& bundle) {
  EXPECT_EQ(got.error, error);
  if (error.empty()) {
    EXPECT_EQ(got.out, ExpectedInstructions(bundle));
    EXPECT_EQ(Tree(bundle), kBundleTree);
  } else {
    EXPECT_EQ(got.out, "");
  }
}

std::string OwnPath() {
#if defined(__APPLE__)
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (proc_pidpath(getpid(), path, sizeof path) <= 0) return "";
  return path;
#else
  return RealPath("/proc/self/exe");
#endif
}

std::string OwnExecutable() { return ReadFile(OwnPath()); }

}  // namespace fsw
