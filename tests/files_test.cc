// Replacing a file in one step, and opening the folders it goes in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "as_user.h"
#include "call_probe.h"
#include "fsync_probe.h"
#include "test_util.h"
#include "util/files.h"

namespace fsw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::ModeOf;

const uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Until it takes the final name, the new file is its writer's alone; then it
// has the mode asked for, or what it may keep of the old file's: only from a
// file of the running user's, and never a set-ID or sticky bit, nor more
// write for group or others than the mode asked for gives.
struct ReplacementCase {
  const char* name;
  mode_t umask;
  mode_t mode;     // given to Begin
  int oldMode;     // of a file already at the name; -1 for none
  bool othersOld;  // the old file belongs to another user (root only)
  int setMode;     // given to SetMode; -1 for no call
  int finalMode;
};

void ExpectPrivateUntilItTakesTheName(const ReplacementCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  const std::string path = dir / "file";
  if (c.oldMode >= 0) WriteFile(path, "old", static_cast<mode_t>(c.oldMode));
  // After the mode, which chown may clear the set-ID bits of.
  if (c.othersOld) {
    ASSERT_EQ(chown(path.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.oldMode)), 0);
  }
  test::ScopedUmask mask(c.umask);
  FileReplacement replacement;
  ASSERT_EQ(
      replacement.Begin(test::Opened(dir.path()), "file", c.mode).message(),
      "");
  ASSERT_EQ(replacement.KeepMode().message(), "");
  const std::string data = "new content";
  ASSERT_EQ(WriteAll(replacement.fd(), replacement.tempPath(), Data(data),
                     data.size())
                .message(),
            "");
  if (c.setMode >= 0) {
    ASSERT_EQ(replacement.Sync().message(), "");
    EXPECT_EQ(ModeOf(replacement.fd()), 0600);
    ASSERT_EQ(replacement.SetMode(static_cast<mode_t>(c.setMode)).message(),
              "");
  } else {
    EXPECT_EQ(ModeOf(replacement.fd()), 0600);
    EXPECT_EQ(ModeOf(replacement.tempPath()), 0600);
  }
  EXPECT_EQ(ModeOf(path), c.oldMode);
  ASSERT_EQ(replacement.Commit().message(), "");
  EXPECT_EQ(ModeOf(path), c.finalMode);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(path), data);
}

TEST(FileReplacement, NewFileIsPrivateUntilItTakesTheName) {
  const ReplacementCase cases[] = {
      {"new file, no umask", 0, 0644, -1, false, -1, 0644},
      {"new file under the umask", 022, 0666, -1, false, -1, 0644},
      {"the old file's private mode", 022, 0644, 0600, false, -1, 0600},
      {"the old file's execute bits", 022, 0644, 0751, false, -1, 0751},
      {"not the old file's set-user-ID bit", 022, 0644, 04777, false, -1, 0755},
      {"not the old file's set-group-ID and sticky bits", 022, 0644, 03750,
       false, -1, 0750},
      {"not group write beyond the default", 002, 0644, 0664, false, -1, 0644},
      {"group write that the default gives", 002, 0664, 0664, false, -1, 0664},
      {"an exact mode", 077, 0644, 0640, false, 0755, 0755},
  };
  for (const ReplacementCase& c : cases) ExpectPrivateUntilItTakesTheName(c);
}

TEST(FileReplacement, NewFileKeepsNothingOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const ReplacementCase cases[] = {
      {"nothing of another user's file", 022, 0644, 04777, true, -1, 0644},
      {"another user's private file: the default", 027, 0644, 0600, true, -1,
       0640},
  };
  for (const ReplacementCase& c : cases) ExpectPrivateUntilItTakesTheName(c);
}

// The new file is on disk whole before it takes the final name: after a
// power cut the name holds the old file or the whole new one, never an
// empty one.
TEST(FileReplacement, FlushedBeforeItTakesTheName) {
  struct Case {
    const char* name;
    bool oldFile;
  };
  const Case cases[] = {
      {"new file", false},
      {"over an old file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "file";
    if (c.oldFile) WriteFile(path, "old content, longer than the new");
    const std::string data(100000, 'n');
    test::WatchFsyncs({path});
    Error err = ReplaceFileContent(test::Opened(dir.path()), "file", Data(data),
                                   data.size(), 0644);
    ASSERT_EQ(err.message(), "");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    bool flushedWhole = false;
    for (const test::FsyncCall& call : test::FsyncCalls()) {
      if (call.dev != st.st_dev || call.ino != st.st_ino) continue;
      EXPECT_TRUE(call.namesHolding.empty()) << "flushed after the rename";
      flushedWhole |= call.size == static_cast<off_t>(data.size());
    }
    EXPECT_TRUE(flushedWhole) << test::FsyncCalls().size() << " flushes";
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(path), data);
  }
}

// Errors name things that exist: the folder that could not take the new
// file, never a pattern of its name. A folder removed while it is open takes
// no new file.
TEST(FileReplacement, ErrorsNameTheFolder) {
  TempDir dir;
  const std::string gone = dir / "gone";
  test::MakeDirs(gone);
  const Folder folder = test::Opened(gone);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  FileReplacement replacement;
  EXPECT_EQ(replacement.Begin(folder, "file", 0644).message(),
            "create file in " + gone + ": no such file or directory");
}

// Whatever holds the name first chosen for the new file already is never
// taken for it, not even a file that the sweep leaves alone: another name
// is tried.
enum class Plant { kPipe, kLink, kOthersFile };

void ExpectNameHolderLeftAlone(Plant plant) {
  TempDir dir, elsewhere;
  const std::string path = dir / "file";
  WriteFile(path, "old", 0644);
  // The name that the bytes given below make.
  const std::string taken = dir / ".file.tmp-aaa000";
  const std::string victim = elsewhere / "victim";
  WriteFile(victim, "the victim's", 0600);
  switch (plant) {
    case Plant::kPipe: ASSERT_EQ(mkfifo(taken.c_str(), 0600), 0); break;
    case Plant::kLink:
      ASSERT_EQ(symlink(victim.c_str(), taken.c_str()), 0);
      break;
    case Plant::kOthersFile:
      WriteFile(taken, "another user's", 0600);
      ASSERT_EQ(chown(taken.c_str(), test::kNobody, test::kNobody), 0);
      break;
  }
  struct stat before;
  ASSERT_EQ(lstat(taken.c_str(), &before), 0);

  test::NextEntropy({{0, 0, 0, 0, 0, 0}});
  const std::string data = "new content";
  Error err = ReplaceFileContent(test::Opened(dir.path()), "file", Data(data),
                                 data.size(), 0644);
  test::NextEntropy({});
  EXPECT_EQ(err.message(), "");
  struct stat st;
  EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_uid == geteuid());
  EXPECT_EQ(ReadFile(path), data);
  // What held the name is there as it was.
  struct stat after;
  EXPECT_TRUE(lstat(taken.c_str(), &after) == 0 &&
              after.st_ino == before.st_ino && after.st_size == before.st_size)
      << taken << " was taken";
  EXPECT_EQ(ReadFile(victim), "the victim's");
}

TEST(FileReplacement, NeverTakesWhatHoldsItsNameAlready) {
  const struct {
    const char* name;
    Plant plant;
  } cases[] = {
      {"a pipe", Plant::kPipe},
      {"a link to another file", Plant::kLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNameHolderLeftAlone(c.plant);
  }
}

TEST(FileReplacement, NeverTakesAnotherUsersFileHoldingItsName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  ExpectNameHolderLeftAlone(Plant::kOthersFile);
}

// The sweep removes a leftover only while its name still holds the very
// file it locked: a file that took the name in between (another run's new
// file) stays.
TEST(FileReplacement, SweepRemovesOnlyTheFileItLocked) {
  TempDir dir;
  const std::string path = dir / "file";
  const std::string leftover = dir / ".file.tmp-abc123";
  const std::string newer = dir / "newer";
  WriteFile(leftover, "cut short", 0600);
  WriteFile(newer, "another run's", 0600);
  bool swapped = false;
  test::BeforeFlock([&](int, int operation) {
    if (swapped || operation != (LOCK_EX | LOCK_NB)) return;
    swapped = true;
    ASSERT_EQ(rename(newer.c_str(), leftover.c_str()), 0);
  });
  const std::string data = "new content";
  Error err = ReplaceFileContent(test::Opened(dir.path()), "file", Data(data),
                                 data.size(), 0644);
  test::BeforeFlock({});
  EXPECT_EQ(err.message(), "");
  EXPECT_TRUE(swapped);
  ASSERT_EQ(ModeOf(leftover), 0600) << leftover << " is gone";
  EXPECT_EQ(ReadFile(leftover), "another run's");
  EXPECT_EQ(ReadFile(path), data);
}

}  // namespace
}  // namespace fsw
