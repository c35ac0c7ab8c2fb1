// The hand-over road's log, below a temporary home folder: what it keeps,
// where it refuses to write, and how it stays small.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "handover_log.h"
#include "test_util.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/transcript.h"

namespace fsw {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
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
        Print("File Version: 2024 (Major: 19)\nFound application: x\n");
        LogLine("failed: No InDesign versions found on this system");
        Print("no line feed yet");
      },
      &out);
  umask(mask);
  EXPECT_EQ(out,
            "File: /a/b.indd\nDetected File Version: 2024 (Major: 19)\n"
            "Found application: x\nno line feed yet");
  // Standard output's lines and the logger's, in the order written; a
  // piece without its line feed waits for it.
  EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())),
            "<ts> File: /a/b.indd\n"
            "<ts> Detected File Version: 2024 (Major: 19)\n"
            "<ts> Found application: x\n"
            "<ts> failed: No InDesign versions found on this system\n");
  EXPECT_EQ(ModeOf(LogPath()), 0600u);
  for (const std::string& dir :
       {home_ / "Library", home_ / "Library/Logs", Folder()}) {
    EXPECT_EQ(ModeOf(dir), 0700u) << dir;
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
  EXPECT_EQ(ModeOf(LogPath()), 0600u);
}

TEST_F(HandOverLogTest, MovesABigLogAside) {
  const struct {
    off_t size;
    bool moved;
  } cases[] = {
      {kLogRotateSize - 1, false},
      {kLogRotateSize, true},
      {3 * kLogRotateSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    test::RemoveAll(home_ / "Library");
    test::MakeDirs(Folder());
    test::WriteFile(LogPath() + ".1", "older\n", 0600);
    test::WriteFile(LogPath(), "", 0600);
    ASSERT_EQ(truncate(LogPath().c_str(), c.size), 0);

    Keep([] { Print("new\n"); });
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
    EXPECT_EQ(ModeOf(LogPath()), 0600u);
  }
}

// Where the log would go through a link, or into something that is not a
// log of ours, there is none, and nothing is written or made elsewhere.
TEST_F(HandOverLogTest, RefusesWhatIsNotItsOwn) {
  const bool root = geteuid() == 0;
  const std::string elsewhere = home_ / "elsewhere";
  const struct {
    const char* name;
    std::function<void(const std::string& home)> plant;
    bool needsRoot;
  } cases[] = {
      {"Library is a link",
       [&](const std::string& h) {
         ASSERT_EQ(symlink(elsewhere.c_str(), (h + "/Library").c_str()), 0);
       },
       false},
      {"Logs is a link",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library");
         ASSERT_EQ(symlink(elsewhere.c_str(), (h + "/Library/Logs").c_str()),
                   0);
       },
       false},
      {"the log's folder is a link",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library/Logs");
         ASSERT_EQ(symlink(elsewhere.c_str(),
                           (h + "/Library/Logs/Folioswitch").c_str()),
                   0);
       },
       false},
      {"the log is a link",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(symlink((elsewhere + "/file").c_str(),
                           (h + "/" + kLogFolder + "/" + kLogName).c_str()),
                   0);
       },
       false},
      {"the log is a pipe",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(
             mkfifo((h + "/" + kLogFolder + "/" + kLogName).c_str(), 0600), 0);
       },
       false},
      {"the log is a folder",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder + "/" + kLogName);
       },
       false},
      {"the log has a second name",
       [&](const std::string& h) {
         test::MakeDirs(h + "/" + kLogFolder);
         ASSERT_EQ(link((elsewhere + "/file").c_str(),
                        (h + "/" + kLogFolder + "/" + kLogName).c_str()),
                   0);
       },
       false},
      {"the home folder is another user's",
       [&](const std::string& h) {
         ASSERT_EQ(chown(h.c_str(), 65534, 65534), 0);
       },
       true},
      {"Library is another user's",
       [&](const std::string& h) {
         test::MakeDirs(h + "/Library");
         ASSERT_EQ(chown((h + "/Library").c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root) continue;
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
    EXPECT_EQ(ModeOf(elsewhere + "/file"), 0644u);
    EXPECT_FALSE(Exists(elsewhere + "/Logs"));
    EXPECT_FALSE(Exists(elsewhere + "/Folioswitch"));
    EXPECT_FALSE(Exists(elsewhere + "/" + kLogName));
  }
}

// The home folder is reached through a link only when the link is ours or
// root's: another user's may lead anywhere.
TEST_F(HandOverLogTest, FollowsOnlyLinksOfItsOwnOrRootsToTheHome) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  for (const uid_t owner : {0u, 65534u}) {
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

// A home folder that is missing is not made, and a relative one is refused.
TEST_F(HandOverLogTest, NeedsAnAbsoluteHomeThatExists) {
  for (const std::string& home :
       {home_ / "gone", std::string(""), std::string("home")}) {
    std::unique_ptr<HandOverLog> log;
    EXPECT_TRUE(HandOverLog::Open(home, &log)) << home;
  }
  EXPECT_FALSE(Exists(home_ / "gone"));
}

// A log that can no longer be written drops its lines; the road goes on.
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
        Print("four\n");
        FlushOutput();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
      },
      &out);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);
  EXPECT_EQ(out, "one\ntwo\nfour\n");
  EXPECT_EQ(test::MaskTimestamps(test::ReadFile(LogPath())), "<ts> one\n");
}

}  // namespace
}  // namespace fsw
