#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_document.h"
#include "util/path.h"
#include "os/process.h"
#include "os/signals.h"
#include "road_fixture.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::MakeDirs;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(SelectVersionToLaunch, Choice) {
  struct {
    std::vector<uint32_t> installed;
    uint32_t fileMajor;
    uint32_t chosen;
  } cases[] = {
      {{17, 19}, 18, 19},
      {{17, 19}, 17, 17},
      {{15, 19}, 3, 15},
      {{8, 14}, 19, 14},
      {{19}, 0, 19},
      {{19}, 19, 19},
      {{19}, 20, 19},
      {{19}, 4294967295u, 19},
      {{15, 19}, 0, 15},
      {{15, 19}, 2147483648u, 19},
      {{15, 19}, 4294967295u, 19},
      {{15, 17, 19, 21}, 18, 19},
      // Keys at and above 2^31 are the newest, not the oldest.
      {{15, 2147483648u}, 16, 2147483648u},
      {{15, 2147483648u}, 4294967295u, 2147483648u},
      {{15, 2147483648u, 4294967295u}, 2147483649u, 4294967295u},
  };
  for (const auto& c : cases) {
    InstalledVersions installed;
    for (uint32_t major : c.installed) {
      installed[major] = "/Applications/R" + std::to_string(major) + "/R.app";
    }
    SCOPED_TRACE("fileMajor " + std::to_string(c.fileMajor) + ", " +
                 std::to_string(c.installed.size()) + " installed");
    Choice got = selectVersionToLaunch(c.fileMajor, installed);
    EXPECT_EQ(got.major, c.chosen);
    EXPECT_EQ(got.appPath, installed[c.chosen]);
  }
}

// A stand-in for the system's `open`: it records what it was given in
// `rec`, creates rec/ready holding its process id, then waits for
// rec/release (for two minutes at most, should a test die before it).
// The shell looks at its own descriptors 0 to 2 before it redirects any;
// `ls` lists what it inherited from the shell plus its own listing.
std::string StandInScript(const std::string& rec) {
  return "#!/bin/sh\n"
         "rec='" + rec + "'\n"
         "for n in 0 1 2; do\n"
         "  if [ /dev/fd/$n -ef /dev/null ]; then eval fd$n=/dev/null;\n"
         "  else eval fd$n=other; fi\n"
         "done\n"
         "printf '%s\\n' \"$@\" > \"$rec/args\"\n"
         "printf '%s\\n' \"$FOLIOSWITCH_TEST_MARK\" > \"$rec/env\"\n"
         "printf '%s\\n' \"$(pwd -P)\" \"$fd0\" \"$fd1\" \"$fd2\" > \"$rec/seen\"\n"
         "ls /dev/fd > \"$rec/fds\"\n"
         "echo $$ > \"$rec/ready.tmp\" && mv \"$rec/ready.tmp\" \"$rec/ready\"\n"
         "i=0\n"
         "while [ ! -e \"$rec/release\" ] && [ $i -lt 2400 ]; do\n"
         "  sleep 0.05; i=$((i + 1))\n"
         "done\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Waits until `path` exists; false after two minutes without it.
bool AwaitFile(const std::string& path) {
  for (int i = 0; i < 12000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

class LaunchApp : public testing::Test {
 protected:
  void SetUp() override {
    rec_ = tmp_ / "rec";
    MakeDirs(rec_);
  }
  void TearDown() override {
    // Let any stand-in finish, and reap every child.
    WriteFile(rec_ + "/release", "");
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  }

  void WriteStandIn(const std::string& dir) {
    MakeDirs(dir);
    WriteFile(dir + "/open", StandInScript(rec_), 0755);
  }

  TempDir tmp_;
  std::string rec_;
};

TEST_F(LaunchApp, StartsOpenAndReturnsWhileItRuns) {
  std::string bin = tmp_ / "bin";
  WriteStandIn(bin);
  std::string work = tmp_ / "My Books";
  MakeDirs(work);
  // The stand-in needs the usual tools after its own folder.
  const char* oldPath = getenv("PATH");
  test::ScopedEnv env({{"PATH", bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin")},
                       {"FOLIOSWITCH_TEST_MARK", "inherited"}});
  test::ScopedCwd cwd(work);
  // A descriptor without close-on-exec, which the child must not get.
  int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);

  const std::string app =
      "/Applications/Adobe InDesign CC 2019/Adobe InDesign CC 2019.app";
  const std::string doc = work + "/Chapter 1 $HOME 'a' \"b\" *.indd";
  Error err = launchApp(app, doc);
  close(stray);
  ASSERT_FALSE(err) << err.message();

  ASSERT_TRUE(AwaitFile(rec_ + "/ready")) << "the stand-in never got ready";
  pid_t pid = std::stoi(ReadFile(rec_ + "/ready"));
  // launchApp has returned, and the stand-in waits for rec/release.
  int status;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the stand-in has ended";

  EXPECT_EQ(Lines(ReadFile(rec_ + "/args")),
            (std::vector<std::string>{"-a", app, doc}));
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(rec_ + "/env"), "inherited\n");
  char real[PATH_MAX];
  ASSERT_NE(realpath(work.c_str(), real), nullptr);
  EXPECT_EQ(Lines(ReadFile(rec_ + "/seen")),
            (std::vector<std::string>{real, "/dev/null", "/dev/null",
                                      "/dev/null"}));
  // 0 to 2, and 3 for the listing `ls` made itself.
  EXPECT_EQ(Lines(ReadFile(rec_ + "/fds")),
            (std::vector<std::string>{"0", "1", "2", "3"}));

  WriteFile(rec_ + "/release", "");
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A new instance is asked for with -n before the rest, which stays as it is.
TEST_F(LaunchApp, Instance) {
  const struct {
    Instance instance;
    std::string args;
  } cases[] = {
      {Instance::kAny, "-a\n"},
      {Instance::kNew, "-n\n-a\n"},
  };
  test::ScopedEnv env({{"PATH", std::nullopt}});
  const std::string app =
      "/Applications/Adobe InDesign CC 2019/Adobe InDesign CC 2019.app";
  const std::string doc = tmp_ / "My Books/Chapter 1.indd";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string record = tmp_ / ("record " + c.args.substr(0, 2));
    test::StandInOpen(tmp_ / "bin", record);
    Error err = launchApp(app, doc, c.instance);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(test::OpenCalls(record, 1),
              std::vector<std::string>{c.args + app + "\n" + doc + "\n"});
  }
}

TEST_F(LaunchApp, Failures) {
  std::string bin = tmp_ / "bin";
  WriteStandIn(bin);
  std::string none = tmp_ / "none";
  MakeDirs(none);
  std::string bad = tmp_ / "bad";
  MakeDirs(bad);
  WriteFile(bad + "/open", "this is not a program\n", 0755);
  // The working directory holds `open` too, in itself and in "rel".
  std::string work = tmp_ / "work";
  WriteStandIn(work);
  WriteStandIn(work + "/rel");
  test::ScopedCwd cwd(work);

  const std::string notFound =
      "exec: \"open\": executable file not found in $PATH";
  const std::string relative =
      "exec: \"open\": cannot run executable found relative to current "
      "directory";
  struct {
    std::optional<std::string> path;  // nullopt: PATH unset
    std::string message;
  } cases[] = {
      {none, notFound},
      {std::nullopt, notFound},
      {"", notFound},
      {":" + bin, relative},
      {none + "::" + bin, relative},
      {".", relative},
      {"rel", relative},
      {bad + ":" + bin, "fork/exec " + CleanPath(bad) + "/open: exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path ? "PATH=" + *c.path : "PATH unset");
    test::ScopedEnv path({{"PATH", c.path}});
    Error err = launchApp("/Applications/A/A.app", work + "/a.indd");
    EXPECT_EQ(err.message(), c.message);
    // No process was started.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  EXPECT_NE(access((rec_ + "/args").c_str(), F_OK), 0)
      << "a stand-in was run";
}

TEST(LookPath, FirstExecutableMatchWins) {
  TempDir tmp;
  std::string a = tmp / "a";
  std::string b = tmp / "b";
  std::string plain = tmp / "plain";
  std::string folder = tmp / "folder";
  std::string linked = tmp / "linked";
  for (const std::string& dir : {a, b, plain, folder, linked}) MakeDirs(dir);
  WriteFile(a + "/open", "#!/bin/sh\n", 0755);
  WriteFile(b + "/open", "#!/bin/sh\n", 0755);
  WriteFile(plain + "/open", "#!/bin/sh\n", 0644);
  MakeDirs(folder + "/open");
  ASSERT_EQ(symlink((a + "/open").c_str(), (linked + "/open").c_str()), 0);
  const std::string ca = CleanPath(a);

  struct {
    std::string path;
    std::string found;
  } cases[] = {
      {a, ca + "/open"},
      {a + ":" + b, ca + "/open"},
      {b + ":" + a, CleanPath(b) + "/open"},
      {a + ":", ca + "/open"},
      {a + "//", ca + "/open"},
      {plain + ":" + a, ca + "/open"},
      {folder + ":" + a, ca + "/open"},
      {tmp / "missing" + ":" + a, ca + "/open"},
      {linked + ":" + b, CleanPath(linked) + "/open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    test::ScopedEnv path({{"PATH", c.path}});
    std::string found;
    Error err = LookPath("open", &found);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(found, c.found);
  }
}

TEST(WaitProcess, StatusAndTimeout) {
  struct {
    const char* script;
    int timeoutMs;
    std::string message;
  } cases[] = {
      {"exit 0", 120000, ""},
      {"exit 3", 120000, "exit status 3"},
      {"kill -TERM $$", 120000, "killed by signal 15"},
      {"exec sleep 60", 50, "timed out after 50 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    pid_t pid;
    Error err = StartProcess("/bin/sh", {"sh", "-c", c.script}, &pid);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(WaitProcess(pid, c.timeoutMs).message(), c.message);
    // Reaped in every case, also after the timeout.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  }
}

// The program ignores SIGPIPE; what it starts must not inherit that, or a
// child writing into a pipe whose reader has gone would run on instead of
// ending as programs are written to expect.
TEST(StartProcess, ChildGetsTheDefaultSigpipe) {
  IgnoreBrokenPipeSignal();
  pid_t pid;
  Error err = StartProcess("/bin/sh", {"sh", "-c", "kill -PIPE $$"}, &pid);
  signal(SIGPIPE, SIG_DFL);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(WaitProcess(pid, 120000).message(),
            "killed by signal " + std::to_string(SIGPIPE));
}

}  // namespace
}  // namespace fsw
