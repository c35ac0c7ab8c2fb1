// Replacing a file in one step, and opening the folders it goes in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fsync_probe.h"
#include "test_util.h"
#include "util/files.h"

namespace fsw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The permission bits, or -1 when the path does not exist (links not
// followed).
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

const uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// Until it takes the final name, the new file is its writer's alone; then it
// has the mode asked for, or the old file's.
TEST(FileReplacement, NewFileIsPrivateUntilItTakesTheName) {
  struct Case {
    const char* name;
    mode_t umask;
    mode_t mode;  // given to Begin
    int oldMode;  // of a file already at the name; -1 for none
    int setMode;  // given to SetMode; -1 for no call
    int finalMode;
  };
  const Case cases[] = {
      {"new file, no umask", 0, 0644, -1, -1, 0644},
      {"new file under the umask", 022, 0666, -1, -1, 0644},
      {"the old file's mode", 0, 0644, 0666, -1, 0666},
      {"an exact mode", 077, 0644, 0640, 0755, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "file";
    if (c.oldMode >= 0) WriteFile(path, "old", static_cast<mode_t>(c.oldMode));
    ScopedUmask mask(c.umask);
    FileReplacement replacement;
    ASSERT_EQ(replacement.Begin(path, c.mode).message(), "");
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
}

// The new file is on disk whole before it takes the final name: after a
// power cut the name holds the old file or the whole new one, never an
// empty one.
TEST(FileReplacement, FlushedBeforeItTakesTheName) {
  struct Case {
    const char* name;
    bool byFolder;  // ReplaceFileContentAt, else by path
    bool oldFile;
  };
  const Case cases[] = {
      {"by path, new file", false, false},
      {"by path, over an old file", false, true},
      {"by folder, new file", true, false},
      {"by folder, over an old file", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "file";
    if (c.oldFile) WriteFile(path, "old content, longer than the new");
    const std::string data(100000, 'n');
    test::WatchFsyncs({path});
    Error err;
    if (c.byFolder) {
      int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_GE(folder, 0);
      err = ReplaceFileContentAt(folder, dir.path(), "file", Data(data),
                                 data.size(), 0644);
      close(folder);
    } else {
      err = ReplaceFileContent(path, Data(data), data.size(), 0644);
    }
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
// file, never a pattern of its name.
TEST(FileReplacement, ErrorsNameTheFolder) {
  TempDir dir;
  FileReplacement byPath;
  EXPECT_EQ(byPath.Begin(dir / "missing/file", 0644).message(),
            "open " + dir.path() + "/missing: no such file or directory");

  // A folder removed while it is open takes no new file.
  const std::string gone = dir / "gone";
  test::MakeDirs(gone);
  int folder = open(gone.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  FileReplacement byFolder;
  EXPECT_EQ(byFolder.BeginAt(folder, gone, "file", 0644).message(),
            "create file in " + gone + ": no such file or directory");
  close(folder);
}

TEST(OpenFolderAt, OpensOrMakesWithoutFollowingLinks) {
  enum class Plant { kNothing, kFolder, kLink, kDanglingLink, kFile };
  struct Case {
    const char* name;
    Plant plant;
    bool othersParent;  // the parent belongs to another user (root only)
    std::string error;  // "%p" stands for the folder's path
  };
  const Case cases[] = {
      {"missing: made", Plant::kNothing, false, ""},
      {"a folder: opened", Plant::kFolder, false, ""},
      {"a folder in another user's: opened", Plant::kFolder, true, ""},
      {"a link to a folder", Plant::kLink, false,
       "open %p: too many levels of symbolic links"},
      {"a link to nothing", Plant::kDanglingLink, false,
       "open %p: too many levels of symbolic links"},
      {"a file", Plant::kFile, false, "mkdir %p: not a directory"},
      {"missing in another user's folder", Plant::kNothing, true,
       "mkdir %p: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersParent && geteuid() != 0) {
      GTEST_LOG_(INFO) << "skipped: needs root to give a folder away";
      continue;
    }
    TempDir dir, elsewhere;
    const std::string parent = dir / "parent";
    const std::string path = parent + "/sub";
    test::MakeDirs(parent);
    switch (c.plant) {
      case Plant::kNothing: break;
      case Plant::kFolder: test::MakeDirs(path); break;
      case Plant::kLink:
        ASSERT_EQ(symlink(elsewhere.path().c_str(), path.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink((elsewhere / "none").c_str(), path.c_str()), 0);
        break;
      case Plant::kFile: WriteFile(path, "a file"); break;
    }
    if (c.othersParent) {
      ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
    }
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(parentFd, 0);
    ScopedUmask mask(022);
    UniqueFd folder;
    Error err = OpenFolderAt(parentFd, "sub", path, 0777, &folder);
    close(parentFd);
    std::string error = c.error;
    if (size_t at = error.find("%p"); at != std::string::npos) {
      error.replace(at, 2, path);
    }
    EXPECT_EQ(err.message(), error);
    EXPECT_EQ(folder.valid(), error.empty());
    if (error.empty()) {
      EXPECT_EQ(ModeOf(path), 0755);
      // The descriptor is the folder at the name.
      struct stat byFd, byName;
      ASSERT_EQ(fstat(folder.get(), &byFd), 0);
      ASSERT_EQ(lstat(path.c_str(), &byName), 0);
      EXPECT_EQ(byFd.st_ino, byName.st_ino);
    } else if (c.plant == Plant::kNothing) {
      EXPECT_EQ(ModeOf(path), -1);
    }
    EXPECT_EQ(ModeOf(elsewhere / "none"), -1);
  }
}

}  // namespace
}  // namespace fsw
