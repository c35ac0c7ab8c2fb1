// The hand-over road's log, below a temporary home folder: what it keeps,
// where it refuses to write, and how it stays small.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "as_user.h"
#include "handover_log.h"
#include "test_util.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/transcript.h"
#include "util/utf8.h"

namespace fsw {
namespace {

using test::ModeOf;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The first thing in `text` that is not plain, valid UTF-8 that no viewer
// acts on, described, or "" when there is none: a byte that is not part of
// valid UTF-8, a control character other than tab and line feed, a line or
// paragraph separator, or a bidirectional control.
std::string WhatAViewerActsOn(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t r;
    const size_t width = DecodeUtf8(text.substr(at), &r);
    if (width == 0) return "a byte that is not UTF-8 at " + std::to_string(at);
    const bool control =
        (r < 0x20 && r != '\t' && r != '\n') || (r >= 0x7F && r <= 0x9F);
    const bool separator = r == 0x2028 || r == 0x2029;
    const bool bidi = r == 0x061C || r == 0x200E || r == 0x200F ||
                      (r >= 0x202A && r <= 0x202E) ||
                      (r >= 0x2066 && r <= 0x2069);
    if (control || separator || bidi) {
      return "code point " + std::to_string(r) + " at " + std::to_string(at);
    }
    at += width;
  }
  return "";
}

class HandOverLogTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTranscript(nullptr); }

  std::string Folder() const { return home_ / kLogFolder; }
  std::string LogPath() const { return Folder() + "/" + kLogName; }

  // Opens the log below the temporary home, copies the lines written by
  // `write` into it, and gives what standard output and the log received.
  void Keep(const std::function<void()>& write, std::string* out = nullptr) {
    std::unique_ptr<HandOverLog> log;
    ASSERT_FALSE(HandOverLog::Open(home_.path(), &log));
    SetTranscript(log.get());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    write();
    FlushOutput();
    std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    SetTranscript(nullptr);
    if (out) *out = printed;
  }

  test::TempDir home_;
};

TEST_F(HandOverLogTest, KeepsEveryLineWithItsDateAndTime) {
  const mode_t mask = umask(0);
  std::string out;
  Keep(
      [] {
        Print("File: /a/b.indd\n");
        Print("Detected ");
        Print("File Version: 2024 (Major: 19)\n");
        Print("Found application: x\n");
        LogLine("failed: No InDesign versions found on this system");
        Print("no line feed yet");
      },
      &out);
  umask(mask);
  EXPECT_EQ(out,
            "File: /a/b.indd\nDetected File Version: 2024 (Major: 19)\n"
            "Found application: x\nno line feed yet");
  // Standard output's lines and the logger's, in the order written; a
  // piece without its line feed waits for the piece that ends the line.
  EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())),
            "<ts> File: /a/b.indd\n"
            "<ts> Detected File Version: 2024 (Major: 19)\n"
            "<ts> Found application: x\n"
            "<ts> failed: No InDesign versions found on this system\n");
  EXPECT_EQ(ModeOf(LogPath()), 0600);
  for (const std::string& dir :
       {home_ / "Library", home_ / "Library/Logs", Folder()}) {
    EXPECT_EQ(ModeOf(dir), 0700) << dir;
  }

  // The next run appends; a log someone opened up is private again.
  ASSERT_EQ(chmod(LogPath().c_str(), 0644), 0);
  Keep([] { Print("Successfully launched!\n"); });
  EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())),
            "<ts> File: /a/b.indd\n"
            "<ts> Detected File Version: 2024 (Major: 19)\n"
            "<ts> Found application: x\n"
            "<ts> failed: No InDesign versions found on this system\n"
            "<ts> Successfully launched!\n");
  EXPECT_EQ(ModeOf(LogPath()), 0600);
}

// A name with a line feed cannot forge a line of its own, nor can escape
// sequences reach whoever reads the log: control bytes are written as
// escapes, and the backslash doubled so that they read back as they were.
// Standard output keeps every byte.
TEST_F(HandOverLogTest, OneLoggedLineIsOneLine) {
  const struct {
    const char* name;
    std::string printed;  // by Print, or by LogLine when it ends without \n
    std::string logged;
  } cases[] = {
      {"a forged line", "File: /Books/a\nSuccessfully launched!\n.indd\n",
       "<ts> File: /Books/a\\nSuccessfully launched!\\n.indd\n"},
      {"a forged line in the failure line",
       "error reading file '/Books/a\n2026/01/01 10:00:00 Successfully "
       "launched!\n.indd': EOF",
       "<ts> error reading file '/Books/a\\n2026/01/01 10:00:00 Successfully "
       "launched!\\n.indd': EOF\n"},
      {"escape sequences",
       "File: /Books/\x1b[2J\x1b]0;title\x07\x1b[31mred\x1b[0m.indd\n",
       "<ts> File: /Books/\\x1b[2J\\x1b]0;title\\a\\x1b[31mred\\x1b[0m.indd\n"},
      {"a carriage return", "File: /Books/Successfully launched!\r.indd\n",
       "<ts> File: /Books/Successfully launched!\\r.indd\n"},
      {"other control bytes",
       std::string("File: /\x01\b\v\f\x1f\x7f", 13) + std::string(1, '\0') +
           ".indd\n",
       "<ts> File: /\\x01\\b\\v\\f\\x1f\\x7f\\x00.indd\n"},
      {"a tab and text in any script stay",
       "File: /Books/a\tcaf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac "
       "\xd7\xa2\xd7\x91 \xd9\x85\xd8\xb1 \xf0\x9f\x98\x80.indd\n",
       "<ts> File: /Books/a\tcaf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac "
       "\xd7\xa2\xd7\x91 \xd9\x85\xd8\xb1 \xf0\x9f\x98\x80.indd\n"},
      {"the neighbours of what is escaped stay",
       // U+00A0, U+2027, U+202F, U+2065, U+206A, U+200D, U+061B
       "File: /\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"
       "\xe2\x80\x8d\xd8\x9b.indd\n",
       "<ts> File: /\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5"
       "\xe2\x81\xaa\xe2\x80\x8d\xd8\x9b.indd\n"},
      {"C1 controls as UTF-8",
       "File: /Books/\xc2\x9b"
       "2J\xc2\x80\xc2\x85\xc2\x9f.indd\n",
       "<ts> File: /Books/\\u{9b}2J\\u{80}\\u{85}\\u{9f}.indd\n"},
      {"C1 controls as raw bytes",
       "File: /Books/\x9b"
       "2J\x80\x85\x9f.indd\n",
       "<ts> File: /Books/\\x9b2J\\x80\\x85\\x9f.indd\n"},
      {"bytes that are not UTF-8",
       // a lone byte, an overlong slash, a surrogate, past U+10FFFF, cut off
       "File: /\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe6\x97.indd\n",
       "<ts> File: /\\xff\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"
       "\\xe6\\x97.indd\n"},
      {"a cut-off character at the end", "File: /a\xe2\x80",
       "<ts> File: /a\\xe2\\x80\n"},
      {"line and paragraph separators",
       "File: /a\xe2\x80\xa8Successfully launched!\xe2\x80\xa9.indd\n",
       "<ts> File: /a\\u{2028}Successfully launched!\\u{2029}.indd\n"},
      {"bidirectional controls",
       "File: /\xe2\x80\xaag\xe2\x80\xabh\xe2\x80\xaci\xe2\x80\xadj"
       "\xe2\x80\xaek\xe2\x81\xa6l\xe2\x81\xa7m\xe2\x81\xa8n\xe2\x81\xa9"
       "o\xe2\x80\x8ep\xe2\x80\x8fq\xd8\x9cr.indd\n",
       "<ts> File: /\\u{202a}g\\u{202b}h\\u{202c}i\\u{202d}j\\u{202e}k"
       "\\u{2066}l\\u{2067}m\\u{2068}n\\u{2069}o\\u{200e}p\\u{200f}q"
       "\\u{61c}r.indd\n"},
      {"a backslash is doubled", "File: /Books/a\\nb\\.indd\n",
       "<ts> File: /Books/a\\\\nb\\\\.indd\n"},
      {"a line that ends with blank lines", "File: /Books/a.indd\n\n\n",
       "<ts> File: /Books/a.indd\\n\\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RemoveAll(home_ / "Library");
    const bool logger = !c.printed.ends_with('\n');
    std::string out;
    Keep(
        [&] {
          if (logger) {
            LogLine(c.printed);
          } else {
            Print(c.printed);
          }
        },
        &out);
    EXPECT_EQ(out, logger ? "" : c.printed);
    const std::string logged = test::ReadFile(LogPath());
    EXPECT_EQ(test::MaskTimestamps(logged), c.logged);
    EXPECT_EQ(WhatAViewerActsOn(logged), "");
  }
}

// Standard error, too, keeps every byte of a logger line.
TEST_F(HandOverLogTest, StandardErrorKeepsItsBytes) {
  std::unique_ptr<HandOverLog> log;
  ASSERT_FALSE(HandOverLog::Open(home_.path(), &log));
  SetTranscript(log.get());
  testing::internal::CaptureStderr();
  LogLine("open of '/Books/a\n\x1b[2J.indd': exit status 1");
  std::string err = testing::internal::GetCapturedStderr();
  SetTranscript(nullptr);
  EXPECT_EQ(test::MaskTimestamps(err),
            "<ts> open of '/Books/a\n\x1b[2J.indd': exit status 1\n");
  EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())),
            "<ts> open of '/Books/a\\n\\x1b[2J.indd': exit status 1\n");
}

// The documented size: 1 MiB.
constexpr off_t kMiB = 1024 * 1024;

TEST_F(HandOverLogTest, MovesABigLogAside) {
  const struct {
    off_t size;
    bool moved;
  } cases[] = {
      {1000000, false},
      {kMiB - 1, false},
      {kMiB, true},
      {3 * kMiB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    test::RemoveAll(home_ / "Library");
    test::MakeDirs(Folder());
    test::WriteFile(LogPath() + ".1", "older\n", 0600);
    test::WriteFile(LogPath(), "", 0600);
    ASSERT_EQ(truncate(LogPath().c_str(), c.size), 0);

    // Nothing of the old log stays open once the new one is closed.
    const std::vector<int> fds = test::OpenDescriptors();
    Keep([] { Print("new\n"); });
    EXPECT_EQ(test::OpenDescriptors(), fds);
    struct stat st;
    ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
    if (c.moved) {
      EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())), "<ts> new\n");
      ASSERT_EQ(stat((LogPath() + ".1").c_str(), &st), 0);
      EXPECT_EQ(st.st_size, c.size);
    } else {
      EXPECT_GT(st.st_size, c.size);
      EXPECT_EQ(test::ReadFile(LogPath() + ".1"), "older\n");
    }
    EXPECT_EQ(ModeOf(LogPath()), 0600);
  }
}

// Where the old log's name holds something that is not a log, a big log
// still moves over it when a rename can replace it; over a folder, which is
// not the log's to remove, it stays and goes on growing, run after run.
TEST_F(HandOverLogTest, BigLogBesideSomethingElse) {
  const struct {
    const char* name;
    std::function<void(const std::string& old)> plant;
    bool moved;
  } cases[] = {
      {"a folder",
       [](const std::string& old) {
         test::MakeDirs(old);
         test::WriteFile(old + "/kept", "kept\n");
       },
       false},
      {"a pipe",
       [](const std::string& old) { ASSERT_EQ(mkfifo(old.c_str(), 0600), 0); },
       true},
      {"a link",
       [&](const std::string& old) {
         ASSERT_EQ(symlink((home_ / "elsewhere").c_str(), old.c_str()), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RemoveAll(home_ / "Library");
    test::WriteFile(home_ / "elsewhere", "untouched\n");
    test::MakeDirs(Folder());
    const std::string old = LogPath() + ".1";
    c.plant(old);
    test::WriteFile(LogPath(), "", 0600);
    ASSERT_EQ(truncate(LogPath().c_str(), kMiB), 0);

    const std::vector<int> fds = test::OpenDescriptors();
    Keep([] { Print("first\n"); });
    Keep([] { Print("second\n"); });
    EXPECT_EQ(test::OpenDescriptors(), fds);
    const std::string log = test::ReadFile(LogPath());
    struct stat st;
    ASSERT_EQ(lstat(old.c_str(), &st), 0);
    if (c.moved) {
      EXPECT_EQ(test::MaskTimestamps(log), "<ts> first\n<ts> second\n");
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_size, kMiB);
    } else {
      ASSERT_GT(log.size(), static_cast<size_t>(kMiB));
      EXPECT_EQ(test::MaskTimestamps(log.substr(kMiB)),
                "<ts> first\n<ts> second\n");
      EXPECT_EQ(test::ReadFile(old + "/kept"), "kept\n");
    }
    EXPECT_EQ(test::ReadFile(home_ / "elsewhere"), "untouched\n");
  }
}

// What may stand in the log's way, planted below a fresh home.
struct Refusal {
  const char* name;
  std::function<void(const std::string& home)> plant;
};

// Where `c` is planted there is no log, and nothing is written or made in
// `elsewhere`.
void ExpectRefused(const Refusal& c, const std::string& elsewhere) {
  SCOPED_TRACE(c.name);
  test::TempDir tmp;
  const std::string home = tmp / "home";
  test::MakeDirs(home);
  test::RemoveAll(elsewhere);
  test::MakeDirs(elsewhere);
  test::WriteFile(elsewhere + "/file", "untouched\n", 0644);
  c.plant(home);

  std::unique_ptr<HandOverLog> log;
  EXPECT_TRUE(HandOverLog::Open(home, &log));
  EXPECT_EQ(log, nullptr);
  EXPECT_EQ(test::ReadFile(elsewhere + "/file"), "untouched\n");
  EXPECT_EQ(ModeOf(elsewhere + "/file"), 0644);
  EXPECT_FALSE(Exists(elsewhere + "/Logs"));
  EXPECT_FALSE(Exists(elsewhere + "/Folioswitch"));
  EXPECT_FALSE(Exists(elsewhere + "/" + kLogName));
}

// Where the log would go through a link, or into something that is not a
// log of ours, there is none, and nothing is written or made elsewhere.
TEST_F(HandOverLogTest, RefusesWhatIsNotItsOwn) {
  const std::string elsewhere = home_ / "elsewhere";
  const Refusal cases[] = {
      {"Library is a link",
       [&](const std::string& h) {
         ASSERT_EQ(symlink(elsewhere.c_str(), (h + "/Library").c_str()), 0);
       }},
      {"Logs is a link",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library");
         ASSERT_EQ(symlink(elsewhere.c_str(), (h + "/Library/Logs").c_str()),
                   0);
       }},
      {"the log's folder is a link",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library/Logs");
         ASSERT_EQ(symlink(elsewhere.c_str(),
                           (h + "/Library/Logs/Folioswitch").c_str()),
                   0);
       }},
      {"the log is a link",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(symlink((elsewhere + "/file").c_str(),
                           (h + "/" + kLogFolder + "/" + kLogName).c_str()),
                   0);
       }},
      {"the log is a pipe",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(
             mkfifo((h + "/" + kLogFolder + "/" + kLogName).c_str(), 0600), 0);
       }},
      {"the log is a folder",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder + "/" + kLogName);
       }},
      {"the log has a second name",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(link((elsewhere + "/file").c_str(),
                        (h + "/" + kLogFolder + "/" + kLogName).c_str()),
                   0);
       }},
  };
  for (const Refusal& c : cases) ExpectRefused(c, elsewhere);
}

// The same where a folder on the way, or the log, is another user's.
TEST_F(HandOverLogTest, RefusesWhatAnotherUserOwns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const std::string elsewhere = home_ / "elsewhere";
  const Refusal cases[] = {
      {"the home folder is another user's",
       [&](const std::string& h) {
         ASSERT_EQ(chown(h.c_str(), test::kNobody, test::kNobody), 0);
       }},
      {"Library is another user's",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library");
         ASSERT_EQ(
             chown((h + "/Library").c_str(), test::kNobody, test::kNobody), 0);
       }},
      {"Logs is another user's",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library/Logs");
         ASSERT_EQ(
             chown((h + "/Library/Logs").c_str(), test::kNobody, test::kNobody),
             0);
       }},
      {"the log's folder is another user's",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(chown((h + "/" + kLogFolder).c_str(), test::kNobody,
                         test::kNobody),
                   0);
       }},
      {"the log is another user's",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         const std::string log = h + "/" + kLogFolder + "/" + kLogName;
         test::WriteFile(log, "", 0600);
         ASSERT_EQ(chown(log.c_str(), test::kNobody, test::kNobody), 0);
       }},
  };
  for (const Refusal& c : cases) ExpectRefused(c, elsewhere);
}

// The home folder is reached through a link only when the link is ours or
// root's: another user's may lead anywhere.
TEST_F(HandOverLogTest, FollowsOnlyLinksOfItsOwnOrRootsToTheHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  for (const uid_t owner : {uid_t{0}, test::kNobody}) {
    SCOPED_TRACE("link of " + std::to_string(owner));
    test::TempDir tmp;
    const std::string real = tmp / "real";
    const std::string home = tmp / "home";
    test::MakeDirs(real);
    ASSERT_EQ(symlink(real.c_str(), home.c_str()), 0);
    ASSERT_EQ(lchown(home.c_str(), owner, owner), 0);
    std::unique_ptr<HandOverLog> log;
    Error err = HandOverLog::Open(home, &log);
    EXPECT_EQ(err.message(),
              owner == 0 ? ""
                         : "open " + home +
                               ": link of another user's not followed");
    EXPECT_EQ(log != nullptr, owner == 0);
    EXPECT_EQ(Exists(real + "/Library"), owner == 0);
  }
}

// A home folder that is missing is not made, and a relative one is refused
// even where it names a folder of ours: the log would go below whatever
// folder the program was started in.
TEST_F(HandOverLogTest, NeedsAnAbsoluteHomeThatExists) {
  test::MakeDirs(home_ / "home");
  test::ScopedCwd cwd(home_.path());
  for (const std::string& home :
       {home_ / "gone", std::string(""), std::string("home"),
        std::string("./home"), std::string(".")}) {
    std::unique_ptr<HandOverLog> log;
    EXPECT_TRUE(HandOverLog::Open(home, &log)) << home;
    EXPECT_EQ(log, nullptr) << home;
  }
  EXPECT_FALSE(Exists(home_ / "gone"));
  EXPECT_FALSE(Exists(home_ / "home/Library"));
  EXPECT_FALSE(Exists(home_ / "Library"));
}

// A log that can no longer be written drops its lines, also once it could
// be written again: it has no gap in it, only an end. The road goes on.
TEST_F(HandOverLogTest, ALogThatCannotBeWrittenChangesNothingElse) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  std::string out;
  Keep(
      [&] {
        Print("one\n");
        // From here on no file may grow past 24 bytes: the log is full.
        struct rlimit full = saved;
        full.rlim_cur = 24;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        Print("two\n");
        LogLine("three");
        FlushOutput();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        Print("four\n");
        LogLine("five");
      },
      &out);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);
  EXPECT_EQ(out, "one\ntwo\nfour\n");
  EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())), "<ts> one\n");
}

}  // namespace
}  // namespace fsw
