// Lines on a terminal: what a name brings that a terminal would act on is
// shown as escapes; in a pipe every byte stays as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "test_util.h"
#include "util/flags.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/terminal.h"

namespace fsw {
namespace {

// Written after what a case writes, to know where it ends.
constexpr char kEnd[] = "--end--\n";

// Reads `fd` until `text` ends with kEnd; a bound of a minute only turns a
// hang into a failure.
void ReadToTheEnd(int fd, std::string* text) {
  char buf[4096];
  while (!text->ends_with(kEnd)) {
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "no end after: " << *text;
    ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    text->append(buf, static_cast<size_t>(n));
  }
  text->resize(text->size() - (sizeof kEnd - 1));
}

// What `write` puts on descriptor `channel` (1 or 2) when that is a terminal
// (a pseudo-terminal, raw, so that the line feeds come through as they
// are) or else a pipe.
std::string Shown(int channel, bool terminal,
                  const std::function<void()>& write) {
  int reader = -1, writer = -1;
  if (terminal) {
    EXPECT_TRUE(test::OpenRawTerminal(&reader, &writer));
  } else {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    reader = fds[0];
    writer = fds[1];
  }
  std::fflush(stdout);
  const int saved = dup(channel);
  dup2(writer, channel);
  write();
  FlushOutput();
  std::fflush(stderr);
  EXPECT_EQ(::write(writer, kEnd, sizeof kEnd - 1),
            static_cast<ssize_t>(sizeof kEnd - 1));
  dup2(saved, channel);
  close(saved);
  std::string text;
  ReadToTheEnd(reader, &text);
  close(reader);
  close(writer);
  return test::MaskTimestamps(text);
}

// A name with escape sequences, a line feed, a C1 control (CSI, as UTF-8
// and as a raw byte) and a bidirectional override; a tab and é stay.
const std::string kName =
    "/Books/\x1b[2J\x1b]0;t\x07\nb\xc2\x9b\x9b"
    "1m\xe2\x80\xae\tcaf\xc3\xa9\\.indd";
const std::string kShownName =
    "/Books/\\x1b[2J\\x1b]0;t\\a\\nb\\u{9b}\\x9b1m\\u{202e}\tcaf\xc3\xa9\\\\."
    "indd";

TEST(Terminal, ANameShowsAsEscapesOnATerminalOnly) {
  FlagSet flags("prog");
  bool x;
  flags.Bool(&x, "x", "an option");
  const struct {
    const char* name;
    int channel;
    std::function<void()> write;
    std::string piped;  // and shown on a terminal with the name escaped
  } cases[] = {
      {"a line of standard output", 1, [] { Print("File: " + kName + "\n"); },
       "File: " + kName + "\n"},
      {"a line without its line feed", 1, [] { Print("File: " + kName); },
       "File: " + kName},
      {"a logger line", 2,
       [] { LogLine("error reading file '" + kName + "'"); },
       "<ts> error reading file '" + kName + "'\n"},
      {"the option parser's message", 2, [&] { flags.Parse({"-" + kName}); },
       "flag provided but not defined: -" + kName +
           "\nUsage of prog:\n  -x\tan option\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_PRED_FORMAT2(test::SameBytes, Shown(c.channel, false, c.write),
                        c.piped);
    std::string shown = c.piped;
    for (size_t at; (at = shown.find(kName)) != std::string::npos;) {
      shown.replace(at, kName.size(), kShownName);
    }
    EXPECT_PRED_FORMAT2(test::SameBytes, Shown(c.channel, true, c.write),
                        shown);
  }
}

// Lines of the program's own keep their line feeds on a terminal; each
// line feed ends a line.
TEST(Terminal, LinesOfTheProgramsOwnKeepTheirLineFeeds) {
  auto write = [] { PrintLines("Created /a\x1b[2J\n\nNext:\n  mv /a\x1b[2J"); };
  EXPECT_EQ(Shown(1, false, write),
            "Created /a\x1b[2J\n\nNext:\n  mv /a\x1b[2J");
  EXPECT_EQ(Shown(1, true, write),
            "Created /a\\x1b[2J\n\nNext:\n  mv /a\\x1b[2J");
}

// A line whose names were escaped where it was made (the report of
// -which) reaches a terminal as it is: escaped once, not twice.
TEST(Terminal, AnEscapedLineIsNotEscapedAgain) {
  const std::string line = "own: " + kShownName + ": its own release\n";
  auto write = [&] { PrintEscaped(line); };
  EXPECT_PRED_FORMAT2(test::SameBytes, Shown(1, false, write), line);
  EXPECT_PRED_FORMAT2(test::SameBytes, Shown(1, true, write), line);
}

TEST(Terminal, OnlyATerminalGetsEscapes) {
  const std::string line = "a\x1b[2J\n";
  EXPECT_EQ(ForTerminal(-1, line), line);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_EQ(ForTerminal(null, line), line);
  close(null);
}

}  // namespace
}  // namespace fsw
