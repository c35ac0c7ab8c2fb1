// What -register puts in folioswitch.app, with which modes, and how each of
// its files is written, replaced, or kept when a write fails; what killed
// runs left goes with the next run.
//
// RegisterHandler works in the process's working directory, $HOME and umask,
// so each case runs it in a forked child that sets those up
// (register_fixture.h).
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "as_user.h"
#include "assets.h"
#include "fsync_probe.h"
#include "register_fixture.h"
#include "register_mac.h"
#include "test_util.h"
#include "util/path.h"

namespace fsw {
namespace {

using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(RegisterHandler, BuildsAFreshBundleUnderTheUmask) {
  struct Case {
    mode_t umask;
    int dirMode;
    int fileMode;
  };
  const Case cases[] = {{022, 0755, 0644}, {077, 0700, 0600}, {0, 0755, 0644}};
  const std::string exe = OwnExecutable();
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.umask));
    TempDir work, home;
    Outcome got = RegisterInChild(
        ChildSetup(work.path()).Home(home.path()).Umask(c.umask));
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.leakedDescriptors, "");
    EXPECT_EQ(got.out, ExpectedInstructions(app));

    EXPECT_EQ(Tree(app), kBundleTree);
    for (const char* dir : {"", "/Contents", "/Contents/MacOS",
                            "/Contents/Resources"}) {
      EXPECT_EQ(ModeOf(app + dir), c.dirMode) << dir;
    }
    EXPECT_EQ(ModeOf(app + "/Contents/MacOS/folioswitch"), 0755);
    EXPECT_EQ(ModeOf(app + "/Contents/Resources/fswitch.icns"), c.fileMode);
    EXPECT_EQ(ModeOf(app + "/Contents/Info.plist"), c.fileMode);
    EXPECT_PRED_FORMAT2(test::SameBytes,
                        ReadFile(app + "/Contents/MacOS/folioswitch"), exe);
    EXPECT_PRED_FORMAT2(test::SameBytes,
                        ReadFile(app + "/Contents/Resources/fswitch.icns"),
                        kIcon);
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(app + "/Contents/Info.plist"),
                        ShippedPlist());
    EXPECT_FALSE(Exists(home / "Desktop"));
  }
}

TEST(RegisterHandler, SecondRunReusesTheBundle) {
  TempDir work, home;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  ASSERT_EQ(RegisterInChild(ChildSetup(work.path()).Home(home.path())).error,
            "");

  // The user meddles with the bundle in between.
  const std::string exePath = app + "/Contents/MacOS/folioswitch";
  const std::string iconPath = app + "/Contents/Resources/fswitch.icns";
  const std::string plistPath = app + "/Contents/Info.plist";
  ASSERT_EQ(chmod(exePath.c_str(), 0600), 0);
  WriteFile(iconPath, std::string(4 * kIcon.size(), 'x'), 0640);
  WriteFile(plistPath, std::string(8000, 'y'), 0600);
  WriteFile(app + "/Contents/Resources/extra.txt", "keep me", 0644);
  ino_t appInode;
  {
    struct stat st;
    ASSERT_EQ(stat(app.c_str(), &st), 0);
    appInode = st.st_ino;
  }

  Outcome got = RegisterInChild(ChildSetup(work.path()).Home(home.path()));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.out, ExpectedInstructions(app));
  struct stat st;
  ASSERT_EQ(stat(app.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, appInode);
  std::vector<std::string> tree = kBundleTree;
  tree.push_back("Contents/Resources/extra.txt");
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(Tree(app), tree);  // no temporary file left behind either
  EXPECT_EQ(ModeOf(exePath), 0755);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(exePath), OwnExecutable());
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(iconPath), kIcon);
  EXPECT_EQ(ModeOf(iconPath), 0640);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(plistPath), ShippedPlist());
  EXPECT_EQ(ModeOf(plistPath), 0600);
  EXPECT_PRED_FORMAT2(test::SameBytes,
                      ReadFile(app + "/Contents/Resources/extra.txt"),
                      "keep me");
}

TEST(RegisterHandler, IconProblemsAreWarningsOnly) {
  struct Case {
    const char* name;
    std::string icon;
    bool directoryAtIconPath;
    // "%s" stands for the icon's path, "%t" for its temporary file's
    std::string warning;
  };
  const Case cases[] = {
      {"no icon data", "", false,
       "warning: no embedded icon data available\n"},
      {"icon path unwritable", kIcon, true,
       "warning: could not write embedded icon to %s: rename %t %s: is a "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string iconPath = app + "/Contents/Resources/fswitch.icns";
    if (c.directoryAtIconPath) test::MakeDirs(iconPath);

    Outcome got = RegisterInChild(ChildSetup(work.path()),
                                  {AsBytes(c.icon), versionInfoData});
    std::string warning = c.warning;
    for (size_t at; (at = warning.find("%s")) != std::string::npos;) {
      warning.replace(at, 2, iconPath);
    }
    for (size_t at; (at = warning.find("%t")) != std::string::npos;) {
      warning.replace(at, 2,
                      app + "/Contents/Resources/.fswitch.icns.tmp-XXXXXX");
    }
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(MaskTempNames(got.out), warning + ExpectedInstructions(app));
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(app + "/Contents/Info.plist"),
                        ShippedPlist());
    EXPECT_EQ(ModeOf(app + "/Contents/MacOS/folioswitch"), 0755);
    struct stat st;
    EXPECT_EQ(lstat(iconPath.c_str(), &st) == 0 && S_ISREG(st.st_mode), false);
  }
}

TEST(RegisterHandler, VersionRecordReachesThePlist) {
  TempDir work;
  const std::string record = R"({"Version": "2.0", "FileVersion": "2.0.1"})";
  Outcome got =
      RegisterInChild(ChildSetup(work.path()), {AsBytes(kIcon), AsBytes(record)});
  EXPECT_EQ(got.error, "");
  EXPECT_PRED_FORMAT2(test::SameBytes,
                      ReadFile(work / "folioswitch.app/Contents/Info.plist"),
                      test::InfoPlist("2.0", "2.0.1", "folioswitch"));
}

TEST(RegisterHandler, FailedCopyKeepsThePreviousExecutable) {
  TempDir work;
  const std::string macos = RealPath(work.path()) + "/folioswitch.app/Contents/MacOS";
  test::MakeDirs(macos);
  WriteFile(macos + "/folioswitch", "previous", 0755);

  // The program is far larger than the limit, so the copy stops part-way.
  Outcome got = RegisterInChild(ChildSetup(work.path()).FileSizeLimit(16384));
  const std::string prefix = "failed to copy executable into app bundle: write " +
                             macos + "/.folioswitch.tmp-";
  EXPECT_EQ(got.error.substr(0, prefix.size()), prefix) << got.error;
  EXPECT_TRUE(got.error.ends_with(": file too large")) << got.error;
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.leakedDescriptors, "");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(macos + "/folioswitch"),
                      "previous");
  EXPECT_EQ(Tree(macos), std::vector<std::string>{"folioswitch"});
}

// A link or a pipe planted at the icon's or the property list's name is
// replaced by the new file: the link's target keeps its content, and the run
// does not wait on the pipe.
TEST(RegisterHandler, ReplacesWhatIsPlantedAtAFileName) {
  enum class Plant { kLink, kPipe };
  struct Case {
    const char* file;  // below the bundle
    Plant plant;
  };
  const Case cases[] = {
      {"Contents/Resources/fswitch.icns", Plant::kLink},
      {"Contents/Info.plist", Plant::kLink},
      {"Contents/Resources/fswitch.icns", Plant::kPipe},
      {"Contents/Info.plist", Plant::kPipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) +
                 (c.plant == Plant::kLink ? " as a link" : " as a pipe"));
    TempDir work, elsewhere;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    test::MakeDirs(app + "/Contents/Resources");
    const std::string planted = app + "/" + c.file;
    const std::string target = elsewhere / "somefile";
    WriteFile(target, "the user's own file", 0600);
    if (c.plant == Plant::kLink) {
      ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    } else {
      ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
    }

    Outcome got = RegisterInChild(ChildSetup(work.path()));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.out, ExpectedInstructions(app));
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(target),
                        "the user's own file");
    EXPECT_EQ(ModeOf(target), 0600);
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    // Checked before reading: a pipe left there would block the read.
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // a new file's mode
    EXPECT_EQ(Tree(app), kBundleTree);
    EXPECT_PRED_FORMAT2(test::SameBytes,
                        ReadFile(app + "/Contents/Resources/fswitch.icns"),
                        kIcon);
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(app + "/Contents/Info.plist"),
                        ShippedPlist());
  }
}

// A write that fails part-way leaves the file as it was and names the file
// that failed: the icon in a warning, the property list in the error.
TEST(RegisterHandler, FailedWriteKeepsThePreviousFile) {
  // Room for the copy of the program, not for a file that is too large.
  const rlim_t limit = OwnExecutable().size() + 65536;
  const std::string large(limit + 1, 'x');
  const std::string largeRecord = R"({"Version": ")" + large + R"("})";
  struct Case {
    const char* name;
    BundleAssets assets;
    bool iconFails;  // else the property list fails
  };
  const Case cases[] = {
      {"icon", {AsBytes(large), versionInfoData}, true},
      {"property list", {AsBytes(kIcon), AsBytes(largeRecord)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string icon = app + "/Contents/Resources/fswitch.icns";
    const std::string plist = app + "/Contents/Info.plist";
    test::MakeDirs(app + "/Contents/Resources");
    WriteFile(icon, "previous icon", 0640);
    WriteFile(plist, "previous plist", 0640);

    Outcome got = RegisterInChild(
        ChildSetup(work.path()).FileSizeLimit(limit), c.assets);
    EXPECT_EQ(got.leakedDescriptors, "");
    if (c.iconFails) {
      EXPECT_EQ(got.error, "");
      EXPECT_EQ(MaskTempNames(got.out),
                "warning: could not write embedded icon to " + icon +
                    ": write " + app +
                    "/Contents/Resources/.fswitch.icns.tmp-XXXXXX: file too "
                    "large\n" +
                    ExpectedInstructions(app));
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(icon), "previous icon");
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(plist), ShippedPlist());
    } else {
      EXPECT_EQ(MaskTempNames(got.error),
                "failed to write Info.plist: write " + app +
                    "/Contents/.Info.plist.tmp-XXXXXX: file too large");
      EXPECT_EQ(got.out, "");
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(icon), kIcon);
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(plist), "previous plist");
    }
    EXPECT_EQ(ModeOf(c.iconFails ? icon : plist), 0640);
    EXPECT_EQ(Tree(app), kBundleTree);  // no temporary file left
  }
}

// What a killed run left beside the three files goes with the next run:
// regular files of the running user's, named exactly as this program names
// its temporary files, that no running program holds. Anything else stays,
// and a pipe under such a name does not hold the run up.
enum class Leftover { kFile, kHeld, kOtherUsers, kPipe, kLink };
struct LeftoverCase {
  const char* path;  // below the bundle
  Leftover plant;
  bool removed;
};
const LeftoverCase kLeftovers[] = {
    {"Contents/MacOS/.folioswitch.tmp-abC123", Leftover::kFile, true},
    {"Contents/Resources/.fswitch.icns.tmp-Zzy987", Leftover::kFile, true},
    {"Contents/.Info.plist.tmp-xyz000", Leftover::kFile, true},
    {"Contents/.Info.plist.tmp-HeL042", Leftover::kHeld, false},
    {"Contents/Resources/.fswitch.icns.tmp-notours", Leftover::kFile, false},
    {"Contents/.Info.plist.tmp-backup", Leftover::kFile, false},
    {"Contents/MacOS/.folioswitch.tmp-123abc", Leftover::kFile, false},
    {"Contents/.Info.plist.tmp-fif123", Leftover::kPipe, false},
    {"Contents/MacOS/.folioswitch.tmp-lnk123", Leftover::kLink, false},
};

void ExpectOnlyWhatKilledRunsLeftRemoved(
    const std::vector<LeftoverCase>& cases) {
  TempDir work, elsewhere;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  test::MakeDirs(app + "/Contents/MacOS");
  test::MakeDirs(app + "/Contents/Resources");
  const std::string target = elsewhere / "target";
  WriteFile(target, "the link's target", 0600);
  std::vector<std::string> tree = kBundleTree;
  int held = -1;
  for (const LeftoverCase& c : cases) {
    const std::string path = app + "/" + c.path;
    switch (c.plant) {
      case Leftover::kFile:
      case Leftover::kHeld: WriteFile(path, "cut short", 0600); break;
      case Leftover::kOtherUsers:
        WriteFile(path, "another user's", 0600);
        ASSERT_EQ(chown(path.c_str(), test::kNobody, test::kNobody), 0);
        break;
      case Leftover::kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
      case Leftover::kLink:
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        break;
    }
    if (c.plant == Leftover::kHeld) {
      held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    }
    if (!c.removed) tree.push_back(c.path);
  }

  Outcome got = RegisterInChild(ChildSetup(work.path()));
  close(held);
  EXPECT_EQ(got.error, "");
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(Tree(app), tree);
  EXPECT_PRED_FORMAT2(test::SameBytes,
                      ReadFile(app + "/Contents/.Info.plist.tmp-HeL042"),
                      "cut short");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(target), "the link's target");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(app + "/Contents/Info.plist"),
                      ShippedPlist());
}

TEST(RegisterHandler, RemovesOnlyWhatKilledRunsLeft) {
  ExpectOnlyWhatKilledRunsLeftRemoved(
      {std::begin(kLeftovers), std::end(kLeftovers)});
}

// Nor a file of another user's under such a name.
TEST(RegisterHandler, LeavesAnotherUsersFileNamedLikeALeftover) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  std::vector<LeftoverCase> cases(std::begin(kLeftovers), std::end(kLeftovers));
  cases.push_back({"Contents/Resources/.fswitch.icns.tmp-oth123",
                   Leftover::kOtherUsers, false});
  ExpectOnlyWhatKilledRunsLeftRemoved(cases);
}

// Each new file is its writer's alone until it is complete, even with no
// umask, and is on disk whole before it takes its name.
TEST(RegisterHandler, NewFilesArePrivateAndFlushedBeforeTheirRename) {
  TempDir work;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  const std::vector<std::string> files = {
      app + "/Contents/MacOS/folioswitch",
      app + "/Contents/Resources/fswitch.icns",
      app + "/Contents/Info.plist",
  };
  // Per file, what went wrong with its flushes.
  auto inspect = [&] {
    std::string problems;
    for (const std::string& file : files) {
      struct stat st;
      if (lstat(file.c_str(), &st) != 0) {
        problems += file + ": missing\n";
        continue;
      }
      bool first = true, wholeBeforeRename = false;
      for (const test::FsyncCall& call : test::FsyncCalls()) {
        if (call.dev != st.st_dev || call.ino != st.st_ino) continue;
        if (first && call.mode != 0600) {
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o",
                        static_cast<unsigned>(call.mode));
          problems += file + ": mode " + mode + " when first flushed\n";
        }
        first = false;
        if (!call.namesHolding.empty()) {
          problems += file + ": flushed after its rename\n";
        }
        wholeBeforeRename |=
            call.size == st.st_size && call.namesHolding.empty();
      }
      if (!wholeBeforeRename) {
        problems += file + ": not flushed whole before its rename\n";
      }
    }
    return problems;
  };
  Outcome got = RegisterInChild(ChildSetup(work.path())
                                    .Umask(0)
                                    .Prepare([&] { test::WatchFsyncs(files); })
                                    .Inspect(inspect));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.inspection, "");
  EXPECT_EQ(ModeOf(files[0]), 0755);
  EXPECT_EQ(ModeOf(files[1]), 0644);
  EXPECT_EQ(ModeOf(files[2]), 0644);
}

// A replaced icon or property list keeps only what is safe of the old file's
// mode: nothing of another user's file, and never a set-ID bit or more
// write permission for others than a new file gets.
struct KeptModeCase {
  const char* name;
  bool othersFiles;  // the old files belong to another user (root only)
  mode_t old;
  int kept;
};

void ExpectKeptMode(const KeptModeCase& c) {
  SCOPED_TRACE(c.name);
  TempDir work;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  const std::string icon = app + "/Contents/Resources/fswitch.icns";
  const std::string plist = app + "/Contents/Info.plist";
  test::MakeDirs(app + "/Contents/Resources");
  for (const std::string& file : {icon, plist}) {
    WriteFile(file, "old", c.old);
    if (c.othersFiles) {
      ASSERT_EQ(chown(file.c_str(), test::kNobody, test::kNobody), 0);
      ASSERT_EQ(chmod(file.c_str(), c.old), 0);
    }
  }
  Outcome got = RegisterInChild(ChildSetup(work.path()));
  EXPECT_EQ(got.error, "");
  for (const std::string& file : {icon, plist}) {
    SCOPED_TRACE(file);
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(ModeOf(file), c.kept);
  }
  EXPECT_EQ(ReadFile(plist), ShippedPlist());
}

TEST(RegisterHandler, ReplacedFilesKeepNoDangerousMode) {
  const KeptModeCase cases[] = {
      {"our own files at 4777", false, 04777, 0755},
      {"our own files at 0640", false, 0640, 0640},
  };
  for (const KeptModeCase& c : cases) ExpectKeptMode(c);
}

TEST(RegisterHandler, ReplacedFilesKeepNothingOfAnotherUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  ExpectKeptMode({"another user's files at 4777", true, 04777, 0644});
}

}  // namespace
}  // namespace fsw
