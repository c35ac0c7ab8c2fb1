// The command front end, through the built program: what it prints on each
// channel and the status it ends with.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace fsw {
namespace {

constexpr char kUnregistered[] =
    "To unregister, simply remove the installed \"folioswitch.app\"\n"
    "Successfully unregistered.\n";

struct CliRun {
  std::string out, err;
  int status;
};

// This process's environment without a session bus (and without $PWD, so
// that the working directory is the one a run is given).
std::vector<std::string> NoBusEnvironment() {
  return test::EnvWith({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                        {"XDG_RUNTIME_DIR", std::nullopt},
                        {"PWD", std::nullopt}});
}

// Runs the program in `cwd` with no notification bus.
CliRun RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& argv0 = "") {
  std::vector<std::string> argv = {test::ProgramPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.env = NoBusEnvironment();
  options.cwd = cwd;
  options.argv0 = argv0;
  test::RunResult r = test::Run(argv, options);
  return {r.out, test::MaskTimestamps(r.err), r.status};
}

// Runs the program in `cwd` with no notification bus, started by the shell
// with `redirect` after its words ("2>&1", ">/dev/full").
CliRun RunRedirected(const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& redirect) {
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect, test::ProgramPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.env = NoBusEnvironment();
  options.cwd = cwd;
  test::RunResult r = test::Run(argv, options);
  return {test::MaskTimestamps(r.out), test::MaskTimestamps(r.err), r.status};
}

// Runs the program in `cwd` with no notification bus, its standard output
// and error on one raw pseudo-terminal; gives what the terminal received.
CliRun RunOnATerminal(const std::vector<std::string>& args,
                      const std::string& cwd) {
  std::vector<std::string> words = {test::ProgramPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env = NoBusEnvironment();
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  CliRun run{"", "", -1};
  int terminal = -1, writer = -1;
  if (!test::OpenRawTerminal(&terminal, &writer)) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(writer, 1) == 1 && dup2(writer, 2) == 2 &&
        chdir(cwd.c_str()) == 0) {
      execve(argv[0], argv.data(), envp.data());
    }
    _exit(127);
  }
  // The program holds the terminal now: once it has gone, reading gives
  // the end.
  close(writer);
  if (pid < 0) {
    close(terminal);
    return run;
  }
  // Until the program has gone and the terminal has nothing more (EIO); a
  // bound of a minute only turns a hang into a failure.
  char buf[4096];
  struct pollfd p = {terminal, POLLIN, 0};
  while (poll(&p, 1, 60000) == 1) {
    const ssize_t n = read(terminal, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buf, static_cast<size_t>(n));
  }
  close(terminal);
  int status;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  run.out = test::MaskTimestamps(run.out);
  return run;
}

// A name holding escape sequences and a line feed reaches a terminal as
// escapes, on standard output and standard error alike; through a pipe,
// every byte of it stays.
TEST(CliTest, ANameReachesATerminalAsEscapes) {
  test::TempDir tmp;
  const std::string name = "\x1b[2J\x1b]0;title\x07\nb\xc2\x9b\t.indd";
  const std::string shown = "\\x1b[2J\\x1b]0;title\\a\\nb\\u{9b}\t.indd";
  const std::string usage = "Usage of " + test::ProgramPath() + ":\n" +
                            std::string(test::kOptionListing);
  auto missing = [&](const std::string& n) {
    return "<ts> error reading file '" + tmp / n +
           "': could not open file: open " + tmp / n +
           ": no such file or directory\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string piped;     // standard error through a pipe
    std::string terminal;  // both on the terminal
    int status;
  } cases[] = {
      {{"--", name}, missing(name), missing(shown), 1},
      {{"-" + name},
       "flag provided but not defined: -" + name + "\n" + usage,
       "flag provided but not defined: -" + shown + "\n" + usage,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun piped = RunProgram(c.args, tmp.path());
    EXPECT_EQ(piped.out, "");
    EXPECT_PRED_FORMAT2(test::SameBytes, piped.err, c.piped);
    EXPECT_EQ(piped.status, c.status);
    CliRun shownRun = RunOnATerminal(c.args, tmp.path());
    EXPECT_PRED_FORMAT2(test::SameBytes, shownRun.out, c.terminal);
    EXPECT_EQ(shownRun.status, c.status);
  }
}

TEST(CliTest, Roads) {
  test::TempDir tmp;
  const std::string usage =
      "Usage of prog:\n" + std::string(test::kOptionListing);
  // A document path that does not exist: the document road logs why.
  auto missing = [&](const std::string& name) {
    std::string path = tmp / name;
    return "<ts> error reading file '" + path +
           "': could not open file: open " + path +
           ": no such file or directory\n";
  };

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
    {{},
     "",
     "<ts> Usage: folioswitch [options] <path-to-file.indd>\n<ts> Options:\n" +
         std::string(test::kOptionListing),
     0},
    {{"-h"}, "", usage, 0},
    {{"--help"}, "", usage, 0},
    {{"-h=1"}, "", usage, 0},
    {{"-help", "-x"}, "", usage, 0},
    {{"-x"}, "", "flag provided but not defined: -x\n" + usage, 2},
    {{"-x=true", "a.indd"},
     "",
     "flag provided but not defined: -x\n" + usage,
     2},
    {{"---x"}, "", "bad flag syntax: ---x\n" + usage, 2},
    {{"-=x"}, "", "bad flag syntax: -=x\n" + usage, 2},
    {{"-register=maybe"},
     "",
     "invalid boolean value \"maybe\" for -register: parse error\n" + usage,
     2},
    {{"-unregister"}, kUnregistered, "", 0},
    {{"--unregister=True", "a.indd"}, kUnregistered, "", 0},
    {{"-unregister=false"},
     "",
     "<ts> Usage: folioswitch [options] <path-to-file.indd>\n<ts> Options:\n" +
         std::string(test::kOptionListing),
     0},
    {{"a.indd"}, "", missing("a.indd"), 1},
    {{"a.indd", "-register"}, "", missing("a.indd"), 1},
    {{"-register=false", "a.indd"}, "", missing("a.indd"), 1},
    {{"a.indd", "b.indd"}, "", missing("a.indd"), 1},
    {{"--", "-unregister"}, "", missing("-unregister"), 1},
    {{"-", "x"}, "", missing("-"), 1},
  // The serial number macOS passes on a first launch is no document;
  // anywhere else it is an option like any other.
#if defined(__APPLE__)
    {{"-psn_0_1234567"},
     "",
     "<ts> Usage: folioswitch [options] <path-to-file.indd>\n<ts> Options:\n" +
         std::string(test::kOptionListing),
     0},
#else
    {{"-psn_0_1234567"},
     "",
     "flag provided but not defined: -psn_0_1234567\n" + usage,
     2},
#endif
    {{"-psn_0_1234567", "a.indd"},
     "",
     "flag provided but not defined: -psn_0_1234567\n" + usage,
     2},
    {{"--", "-psn_x.indd"}, "", missing("-psn_x.indd"), 1},
    // The report: a path it needs; -json goes with it alone; the two
    // registration roads still win.
    {{"-which"}, "", "flag needs a document or folder: -which\n" + usage, 2},
    {{"-which", "-json"},
     "",
     "flag needs a document or folder: -which\n" + usage,
     2},
    {{"-json", "a.indd"}, "", "flag given without -which: -json\n" + usage, 2},
    {{"-json"}, "", "flag given without -which: -json\n" + usage, 2},
    {{"-which=false", "a.indd"}, "", missing("a.indd"), 1},
    {{"-unregister", "-which", "a.indd"}, kUnregistered, "", 0},
    {{"-unregister", "-json"}, kUnregistered, "", 0},
    {{"a.indd", "-which"}, "", missing("a.indd"), 1},
  };
  for (const Case& c : cases) {
    CliRun r = RunProgram(c.args, tmp.path(), "prog");
    std::string line = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.status, c.status) << line;
  }
}

// Only the road of the documents the system hands over keeps a log: run
// from a terminal, every road writes to the terminal alone.
TEST(CliTest, RunsFromATerminalKeepNoLog) {
  test::TempDir tmp;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {}, {"a.indd"}, {"-unregister"}, {"-which", "a.indd"}}) {
    std::vector<std::string> argv = {test::ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::RunOptions options;
    options.env = test::EnvWith({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                 {"XDG_RUNTIME_DIR", std::nullopt},
                                 {"XDG_CACHE_HOME", std::nullopt},
                                 {"HOME", tmp.path()}});
    options.cwd = tmp.path();
    test::Run(argv, options);
    EXPECT_NE(access((tmp / "Library").c_str(), F_OK), 0)
        << testing::PrintToString(args);
  }
}

// Run from a terminal, the bundle's executable shows the usage like any
// other copy: only the system hands documents over after start.
TEST(CliTest, BundleExecutableFromATerminalShowsTheUsage) {
  test::TempDir tmp;
  const std::string exe = tmp / "folioswitch.app/Contents/MacOS/folioswitch";
  test::MakeDirs(tmp / "folioswitch.app/Contents/MacOS");
  test::WriteFile(exe, test::ReadFile(test::ProgramPath()), 0755);

  test::RunOptions options;
  options.env = NoBusEnvironment();
  test::RunResult r = test::Run({exe}, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::MaskTimestamps(r.err),
            "<ts> Usage: folioswitch [options] <path-to-file.indd>\n"
            "<ts> Options:\n" +
                std::string(test::kOptionListing));
  EXPECT_EQ(r.status, 0);
}

TEST(CliTest, UsageNamesTheProgramAsInvoked) {
  test::TempDir tmp;
  for (std::string argv0 :
       {"folioswitch", "./bin/folioswitch", "/opt/folio switch/folioswitch"}) {
    CliRun r = RunProgram({"-nope"}, tmp.path(), argv0);
    EXPECT_EQ(r.err, "flag provided but not defined: -nope\nUsage of " + argv0 +
                         ":\n" + test::kOptionListing);
    EXPECT_EQ(r.status, 2);
  }
}

// Standard output on the pipe "pipe" in the working directory, whose one
// reader (the shell's descriptor 3, open for both reading and writing so
// that opening the writer does not wait) is closed before the program runs:
// a pipe whose reader has gone, with no race.
constexpr char kReaderGone[] = "3<>pipe 4>pipe 3<&- >&4 4>&-";

// Output that cannot be written fails the run with one line saying why; a
// road that writes nothing to standard output is not affected.
TEST(CliTest, LostOutputIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  test::TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string redirect;
    std::string err;
    int status;
  } cases[] = {
      {{"-unregister"},
       ">/dev/full",
       "<ts> could not write to standard output: no space left on device\n",
       1},
      {{"-unregister"},
       ">&-",
       "<ts> could not write to standard output: bad file descriptor\n",
       1},
      {{},
       ">/dev/full",
       "<ts> Usage: folioswitch [options] <path-to-file.indd>\n<ts> "
       "Options:\n" +
           std::string(test::kOptionListing),
       0},
      // Not killed by SIGPIPE (status 141, nothing said): the write fails.
      {{"-unregister"},
       kReaderGone,
       "<ts> could not write to standard output: broken pipe\n",
       1},
      {{},
       kReaderGone,
       "<ts> Usage: folioswitch [options] <path-to-file.indd>\n<ts> "
       "Options:\n" +
           std::string(test::kOptionListing),
       0},
  };
  for (const Case& c : cases) {
    CliRun r = RunRedirected(c.args, tmp.path(), c.redirect);
    std::string line = testing::PrintToString(c.args) + " " + c.redirect;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.status, c.status) << line;
  }
}

}  // namespace
}  // namespace fsw
