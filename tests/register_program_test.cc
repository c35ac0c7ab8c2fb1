// The built program's -register: started through a link or from the bundle
// it rebuilds, as another user, on a full file system, and after its own
// file is gone.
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

#include <optional>
#include <string>
#include <vector>

#include "as_user.h"
#include "assets.h"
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

const char kRegistered[] = "Successfully registered as default .indd handler.\n";

// The warning the program prints before its instructions, if any.
std::string IconWarning() {
  return iconData.empty() ? "warning: no embedded icon data available\n" : "";
}

// Runs `program -register` in `cwd` with umask 022 and $HOME set to `home`
// (unset when empty), as the unprivileged user when `unprivileged`.
// `redirect` is added to the shell's command that starts the program.
test::RunResult RunRegister(const std::string& program, const std::string& cwd,
                            const std::optional<std::string>& home,
                            bool unprivileged = false,
                            const std::string& redirect = "") {
  const std::vector<std::string> argv = {
      "/bin/sh", "-c",    "umask 022 && exec \"$@\"" + redirect,
      "sh",      program, "-register"};
  test::RunOptions options;
  options.env = test::EnvWith({{"HOME", home}, {"PWD", std::nullopt}});
  options.cwd = cwd;
  if (unprivileged) return test::RunAsUser(test::kNobody, argv, options);
  return test::Run(argv, options);
}

void ExpectWholeBundle(const std::string& app) {
  std::vector<std::string> tree = kBundleTree;
  if (iconData.empty()) {
    tree.erase(std::find(tree.begin(), tree.end(),
                         "Contents/Resources/fswitch.icns"));
  }
  EXPECT_EQ(Tree(app), tree);
  const std::string exe = app + "/Contents/MacOS/folioswitch";
  struct stat st;
  ASSERT_EQ(lstat(exe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(exe),
                      ReadFile(test::ProgramPath()));
  if (!iconData.empty()) {
    EXPECT_PRED_FORMAT2(test::SameBytes,
                        ReadFile(app + "/Contents/Resources/fswitch.icns"),
                        std::string(iconData.begin(), iconData.end()));
  }
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(app + "/Contents/Info.plist"),
                      ShippedPlist());
}

TEST(RegisterProgram, BuildsTheBundle) {
  TempDir work, home;
  test::RunResult r = RunRegister(test::ProgramPath(), work.path(), home.path());
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, IconWarning() + ExpectedInstructions(app) + kRegistered);
  ExpectWholeBundle(app);
  EXPECT_FALSE(Exists(home / "Desktop"));
}

TEST(RegisterProgram, StartedThroughASymbolicLink) {
  TempDir work, links;
  ASSERT_EQ(symlink(test::ProgramPath().c_str(), (links / "fsw").c_str()), 0);
  test::RunResult r =
      RunRegister(links / "fsw", work.path(), std::nullopt);
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectWholeBundle(RealPath(work.path()) + "/folioswitch.app");
}

TEST(RegisterProgram, StartedFromTheBundleItRebuilds) {
  TempDir work;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  const std::string inside = app + "/Contents/MacOS/folioswitch";
  ASSERT_EQ(RunRegister(test::ProgramPath(), work.path(), std::nullopt).status, 0);

  test::RunResult r = RunRegister(inside, work.path(), std::nullopt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, IconWarning() + ExpectedInstructions(app) + kRegistered);
  ExpectWholeBundle(app);

  test::RunResult again = test::Run({inside, "-unregister"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out,
            "To unregister, simply remove the installed \"folioswitch.app\"\n"
            "Successfully unregistered.\n");
}

// Instructions that never reach the user make a failed run, though the
// bundle is whole.
TEST(RegisterProgram, LostInstructionsAreAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  TempDir work;
  test::RunResult r = RunRegister(test::ProgramPath(), work.path(),
                                  std::nullopt, false, " >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(test::MaskTimestamps(r.err),
            "<ts> could not write to standard output: no space left on "
            "device\n");
  ExpectWholeBundle(RealPath(work.path()) + "/folioswitch.app");
}

// The lines printed before the failure come before the logger's line when
// both go to one pipe.
TEST(RegisterProgram, WarningComesBeforeTheFailureLine) {
  TempDir work;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  const std::string icon = app + "/Contents/Resources/fswitch.icns";
  const std::string plist = app + "/Contents/Info.plist";
  test::MakeDirs(icon);
  test::MakeDirs(plist);
  test::RunResult r = RunRegister(test::ProgramPath(), work.path(),
                                  std::nullopt, false, " 2>&1");
  const std::string warning =
      iconData.empty()
          ? IconWarning()
          : "warning: could not write embedded icon to " + icon + ": rename " +
                app + "/Contents/Resources/.fswitch.icns.tmp-XXXXXX " + icon +
                ": is a directory\n";
  EXPECT_EQ(MaskTempNames(test::MaskTimestamps(r.out)),
            warning +
                "<ts> Failed to register: failed to write Info.plist: rename " +
                app + "/Contents/.Info.plist.tmp-XXXXXX " + plist +
                ": is a directory\n");
  EXPECT_EQ(r.status, 1);
}

// The running program's file was deleted, or replaced by another one, after
// it started: the bundle still gets the program that runs.
TEST(RegisterProgram, CopiesItselfAfterItsFileIsGone) {
#if !defined(__linux__)
  GTEST_SKIP() << "only Linux can still open a running program whose file is "
                  "gone (there is no fexecve elsewhere to start one)";
#else
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    TempDir root;
    const std::string base = RealPath(root.path());
    const std::string program = base + "/folioswitch";
    const std::string work = base + "/work";
    WriteFile(program, ReadFile(test::ProgramPath()), 0755);
    test::MakeDirs(work);
    int fd = open(program.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    if (replaced) {
      WriteFile(base + "/other", "#!/bin/sh\n", 0755);
      ASSERT_EQ(rename((base + "/other").c_str(), program.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(program.c_str()), 0);
    }

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      int out = open((base + "/out").c_str(), O_WRONLY | O_CREAT, 0600);
      if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(92);
      if (chdir(work.c_str()) != 0) _exit(93);
      umask(022);
      unsetenv("PWD");
      char* argv[] = {const_cast<char*>("folioswitch"),
                      const_cast<char*>("-register"), nullptr};
      fexecve(fd, argv, environ);
      _exit(94);
    }
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ": " << ReadFile(base + "/out");
    ExpectWholeBundle(work + "/folioswitch.app");
  }
#endif
}

// Permission cases need a user that file modes apply to.
TEST(RegisterProgram, PermissionsAsAnUnprivilegedUser) {
  enum class Home { kWritable, kUnwritable, kUnset };
  struct Case {
    const char* name;
    Home home;
    // A folioswitch.app the user cannot write: empty, with the three
    // folders, or one the user cannot even enter.
    enum { kNone, kEmpty, kFolders, kClosed } unwritableBundle;
    // "%w" stands for the working directory and "%h" for HOME. An empty
    // error means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
  };
  const Case cases[] = {
      {"unwritable working directory: the Desktop", Home::kWritable,
       Case::kNone, "", "%h/Desktop/folioswitch.app"},
      {"both unwritable: the Desktop's cause", Home::kUnwritable, Case::kNone,
       "could not create app bundle in candidate locations: mkdir "
       "%h/Desktop: permission denied",
       ""},
      {"no home: the working directory's cause", Home::kUnset, Case::kNone,
       "could not create app bundle in candidate locations: mkdir "
       "%w/folioswitch.app: permission denied",
       ""},
      {"an existing bundle is taken even when unwritable", Home::kWritable,
       Case::kEmpty,
       "failed to create MacOS dir: mkdir %w/folioswitch.app/Contents: "
       "permission denied",
       ""},
      {"an existing bundle is taken even when it cannot be entered",
       Home::kWritable, Case::kClosed,
       "failed to create MacOS dir: open %w/folioswitch.app: permission "
       "denied",
       ""},
      {"a bundle whose folders take no new file: the folder named",
       Home::kWritable, Case::kFolders,
       "failed to copy executable into app bundle: create file in "
       "%w/folioswitch.app/Contents/MacOS: permission denied",
       ""},
  };
  for (const Case& c : cases) {
    // Everything lives in one folder the unprivileged user may enter; the
    // program is copied there so that it can read itself.
    TempDir root;
    const std::string base = RealPath(root.path());
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    SKIP_UNLESS_CAN_ACT_AS(test::kNobody, base);
    SCOPED_TRACE(c.name);
    const std::string program = base + "/folioswitch";
    WriteFile(program, ReadFile(test::ProgramPath()), 0755);
    const std::string work = base + "/work";
    const std::string home = base + "/home";
    test::MakeDirs(work);
    test::MakeDirs(home);
    if (c.home == Home::kWritable) {
      ASSERT_EQ(chown(home.c_str(), test::kNobody, test::kNobody), 0);
    }
    if (c.unwritableBundle == Case::kEmpty) {
      test::MakeDirs(work + "/folioswitch.app");
    }
    if (c.unwritableBundle == Case::kFolders) {
      test::MakeDirs(work + "/folioswitch.app/Contents/MacOS");
      test::MakeDirs(work + "/folioswitch.app/Contents/Resources");
    }
    if (c.unwritableBundle == Case::kClosed) {
      test::MakeDirs(work + "/folioswitch.app");
      ASSERT_EQ(chmod((work + "/folioswitch.app").c_str(), 0), 0);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h", home);
    };

    test::RunResult r = RunRegister(
        program, work,
        c.home == Home::kUnset ? std::nullopt : std::optional(home),
        /*unprivileged=*/true);
    if (c.error.empty()) {
      const std::string app = expand(c.bundle);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, IconWarning() + ExpectedInstructions(app) + kRegistered);
      EXPECT_EQ(ModeOf(home + "/Desktop"), 0755);
      EXPECT_EQ(ModeOf(app + "/Contents/MacOS/folioswitch"), 0755);
      EXPECT_PRED_FORMAT2(test::SameBytes,
                          ReadFile(app + "/Contents/MacOS/folioswitch"),
                          ReadFile(program));
      EXPECT_PRED_FORMAT2(test::SameBytes,
                          ReadFile(app + "/Contents/Info.plist"),
                          ShippedPlist());
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      const std::string line = "Failed to register: " + expand(c.error) + "\n";
      EXPECT_TRUE(r.err.ends_with(line)) << r.err;
      EXPECT_FALSE(Exists(home + "/Desktop"));
    }
    if (c.unwritableBundle == Case::kFolders) {
      EXPECT_EQ(Tree(work + "/folioswitch.app"),
                (std::vector<std::string>{"Contents/", "Contents/MacOS/",
                                          "Contents/Resources/"}));
    } else {
      EXPECT_FALSE(Exists(work + "/folioswitch.app/Contents"));
    }
  }
}

// The program copies itself into a tiny file system that fills up part-way;
// the executable already in the bundle must survive.
TEST(RegisterProgram, FullFileSystemKeepsThePreviousExecutable) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount a file system";
  }
  if (access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "unshare is not installed";
  }
  TempDir mountPoint, results;
  // The file system exists only in a private mount namespace, so everything
  // that looks at it runs inside.
  const char* script = R"(
    mount -t tmpfs -o size=64k tmpfs "$1" 2>/dev/null || exit 77
    cd "$1" || exit 78
    mkdir -p folioswitch.app/Contents/MacOS || exit 79
    printf previous > folioswitch.app/Contents/MacOS/folioswitch
    chmod 755 folioswitch.app/Contents/MacOS/folioswitch
    "$3" -register > "$2/out" 2> "$2/err"
    echo $? > "$2/status"
    cat folioswitch.app/Contents/MacOS/folioswitch > "$2/after"
    ls -A folioswitch.app/Contents/MacOS > "$2/listing"
    exit 0
  )";
  test::RunResult r =
      test::Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh",
                 mountPoint.path(), results.path(), test::ProgramPath()});
  if (r.status == 77 || r.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here: "
                 << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(results / "status"), "1\n");
  EXPECT_EQ(ReadFile(results / "out"), "");
  const std::string err = ReadFile(results / "err");
  const std::string macos =
      mountPoint.path() + "/folioswitch.app/Contents/MacOS";
  EXPECT_NE(err.find("Failed to register: failed to copy executable into app "
                     "bundle: write " + macos + "/.folioswitch.tmp-"),
            std::string::npos)
      << err;
  EXPECT_TRUE(err.ends_with(": no space left on device\n")) << err;
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(results / "after"), "previous");
  EXPECT_EQ(ReadFile(results / "listing"), "folioswitch\n");
}

// -register over a good bundle on a file system that holds just the new copy
// of the program: the icon and the property list that cannot be written
// stay as they were, and no temporary file is left.
TEST(RegisterProgram, FullFileSystemKeepsTheIconAndPropertyList) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount a file system";
  }
  if (access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "unshare is not installed";
  }
  if (iconData.empty()) GTEST_SKIP() << "built without an icon";
  TempDir mountPoint, results;
  const std::string size =
      std::to_string(3 * ReadFile(test::ProgramPath()).size() / 1024 + 2048) +
      "k";
  // Run from the bundle, the program keeps its old executable in use, so the
  // rename of its new copy frees no room; the run's own copy then fills the
  // file system exactly.
  const char* script = R"(
    mount -t tmpfs -o size="$4" tmpfs "$1" 2>/dev/null || exit 77
    cd "$1" || exit 78
    "$3" -register > /dev/null 2>&1 || exit 79
    app=folioswitch.app
    exe=$app/Contents/MacOS/folioswitch
    printf 'previous icon' > $app/Contents/Resources/fswitch.icns
    printf 'previous plist' > $app/Contents/Info.plist
    block=$(stat -f -c %S .)
    need=$(( ($(stat -c %s $exe) + block - 1) / block ))
    free=$(stat -f -c %a .)
    dd if=/dev/zero of=filler bs=$block count=$((free - need)) 2>/dev/null ||
      exit 80
    "$exe" -register > "$2/out" 2> "$2/err"
    echo $? > "$2/status"
    cat $app/Contents/Resources/fswitch.icns > "$2/icon"
    cat $app/Contents/Info.plist > "$2/plist"
    cmp -s $exe "$3" && echo same > "$2/exe"
    ls -A $app/Contents $app/Contents/MacOS $app/Contents/Resources \
      > "$2/listing"
    exit 0
  )";
  test::RunResult r = test::Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                 script, "sh", mountPoint.path(),
                                 results.path(), test::ProgramPath(), size});
  if (r.status == 77 || r.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here: "
                 << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string app = mountPoint.path() + "/folioswitch.app";
  EXPECT_EQ(ReadFile(results / "status"), "1\n");
  EXPECT_EQ(MaskTempNames(ReadFile(results / "out")),
            "warning: could not write embedded icon to " + app +
                "/Contents/Resources/fswitch.icns: write " + app +
                "/Contents/Resources/.fswitch.icns.tmp-XXXXXX: no space left "
                "on device\n");
  EXPECT_EQ(MaskTempNames(test::MaskTimestamps(ReadFile(results / "err"))),
            "<ts> Failed to register: failed to write Info.plist: write " +
                app +
                "/Contents/.Info.plist.tmp-XXXXXX: no space left on device\n");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(results / "icon"),
                      "previous icon");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(results / "plist"),
                      "previous plist");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(results / "exe"), "same\n");
  EXPECT_EQ(ReadFile(results / "listing"),
            "folioswitch.app/Contents:\nInfo.plist\nMacOS\nResources\n\n"
            "folioswitch.app/Contents/MacOS:\nfolioswitch\n\n"
            "folioswitch.app/Contents/Resources:\nfswitch.icns\n");
}

}  // namespace
}  // namespace fsw
