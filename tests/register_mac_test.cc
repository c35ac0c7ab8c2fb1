// Building folioswitch.app: where the bundle goes, what it holds and with
// which modes, the instructions printed, and how each step fails.
//
// RegisterHandler works in the process's working directory, $HOME and umask,
// so each in-process case runs it in a forked child that sets those up.
// Cases that need the real program (its own path, another user) run the
// built folioswitch.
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

#if defined(__APPLE__)
#include <libproc.h>
#endif

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "assets.h"
#include "call_probe.h"
#include "fsync_probe.h"
#include "os/exe_path.h"
#include "register_mac.h"
#include "test_util.h"
#include "util/path.h"

extern char** environ;

namespace fsw {
namespace {

using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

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

// Every path below `dir`, relative to it, sorted; directories end in "/".
std::vector<std::string> Tree(const std::string& dir,
                              const std::string& prefix = "") {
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

// `text` with the random part of each temporary file's name
// (".Info.plist.tmp-Ab3dE9") written as "XXXXXX".
std::string MaskTempNames(const std::string& text) {
  static const std::regex temp(R"(\.tmp-[A-Za-z0-9]{6})");
  return std::regex_replace(text, temp, ".tmp-XXXXXX");
}

// The property list for the shipped version record (assets/versioninfo.json).
std::string ShippedPlist() {
  return test::InfoPlist("0.1.5", "0.1.5.0", "folioswitch");
}

// What a successful run prints after its warnings. `word` is installDir as
// the two shell commands show it; double-quoted by default.
std::string ExpectedInstructions(const std::string& installDir,
                                 std::string word = "") {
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

// ---------------------------------------------------------------------------
// RegisterHandler in a forked child.

// Where and how the child runs RegisterHandler.
struct ChildSetup {
  explicit ChildSetup(std::string dir) : cwd(std::move(dir)) {}
  ChildSetup& Home(const std::string& dir) {
    home = dir;
    return *this;
  }
  ChildSetup& Umask(mode_t mask) {
    umask = mask;
    return *this;
  }
  ChildSetup& RemoveCwd() {
    removeCwd = true;
    return *this;
  }
  ChildSetup& FileSizeLimit(rlim_t bytes) {
    fileSizeLimit = bytes;
    return *this;
  }
  // Runs in the child just before RegisterHandler.
  ChildSetup& Prepare(std::function<void()> f) {
    prepare = std::move(f);
    return *this;
  }
  // Runs in the child after RegisterHandler; what it gives is the outcome's
  // inspection.
  ChildSetup& Inspect(std::function<std::string()> f) {
    inspect = std::move(f);
    return *this;
  }

  std::string cwd;
  std::optional<std::string> home;  // $HOME; unset when empty
  mode_t umask = 022;
  bool removeCwd = false;  // remove cwd once inside it
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::function<void()> prepare;
  std::function<std::string()> inspect;
};

// How long a child may run before it counts as hung.
constexpr unsigned kHangBoundSeconds = 180;

struct Outcome {
  std::string out;    // standard output
  std::string error;  // the error's message; empty on success
  std::string leakedDescriptors;
  std::string inspection;
};

void WriteRaw(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) _exit(90);
  if (write(fd, data.data(), data.size()) !=
      static_cast<ssize_t>(data.size())) {
    _exit(91);
  }
  close(fd);
}

Outcome RegisterInChild(const ChildSetup& setup,
                        const BundleAssets& assets = {AsBytes(kIcon),
                                                      versionInfoData}) {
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

// A run that failed with `error` and printed nothing, or, when `error` is
// empty, one that printed the instructions and built a whole bundle at
// `bundle`.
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

// The running test program's own path, as the system reports it apart from
// the code under test.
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

// Where the bundle goes when the working directory will not do, and the
// messages when nowhere will.
TEST(RegisterHandler, Placement) {
  enum class Home { kSet, kUnset };
  struct Case {
    const char* name;
    Home home;
    bool fileNamedLikeTheBundle;
    bool removeCwd;
    // "%w" stands for the real working directory, "%h" for HOME. An empty
    // error means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
  };
  const Case cases[] = {
      {"a regular file named like the bundle is taken and fails", Home::kSet,
       true, false,
       "failed to create MacOS dir: mkdir %w/folioswitch.app: not a "
       "directory",
       ""},
      {"deleted working directory, home known", Home::kSet, false, true, "",
       "%h/Desktop/folioswitch.app"},
      {"deleted working directory, no home", Home::kUnset, false, true,
       "could not create app bundle in candidate locations: mkdir "
       "folioswitch.app: no such file or directory",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root, home;
    const std::string work = RealPath(root.path()) + "/work";
    test::MakeDirs(work);
    if (c.fileNamedLikeTheBundle) {
      WriteFile(work + "/folioswitch.app", "a file", 0644);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h",
                              home.path());
    };

    ChildSetup setup(work);
    if (c.removeCwd) setup.RemoveCwd();
    if (c.home == Home::kSet) setup.Home(home.path());
    Outcome got = RegisterInChild(setup);
    EXPECT_EQ(got.error, expand(c.error));
    EXPECT_EQ(got.leakedDescriptors, "");
    if (c.error.empty()) {
      const std::string bundle = expand(c.bundle);
      EXPECT_EQ(got.out, ExpectedInstructions(bundle));
      EXPECT_EQ(Tree(bundle), kBundleTree);
      EXPECT_EQ(ModeOf(home / "Desktop"), 0755);
    } else {
      EXPECT_EQ(got.out, "");
      EXPECT_FALSE(Exists(home / "Desktop"));
    }
    if (c.fileNamedLikeTheBundle) {
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(work + "/folioswitch.app"),
                          "a file");
    }
  }
}

// The install folder is pasted into a shell by the user, once under sudo:
// wherever double quotes would not keep it literal it is single-quoted.
TEST(RegisterHandler, InstructionsQuoteTheFolderForTheShell) {
  struct Case {
    std::string folder;
    std::string word;  // "%d" stands for the parent of the folder
  };
  const Case cases[] = {
      {"plain", "\"%d/plain/folioswitch.app\""},
      {"with space", "\"%d/with space/folioswitch.app\""},
      {"it's", "\"%d/it's/folioswitch.app\""},
      {"cost $HOME", "'%d/cost $HOME/folioswitch.app'"},
      {"say \"hi\"", "'%d/say \"hi\"/folioswitch.app'"},
      {"run `id`", "'%d/run `id`/folioswitch.app'"},
      {"back\\slash", "'%d/back\\slash/folioswitch.app'"},
      {"bang!!", "'%d/bang!!/folioswitch.app'"},
      {"it's $5", "'%d/it'\\''s $5/folioswitch.app'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir root;
    const std::string parent = RealPath(root.path());
    const std::string work = parent + "/" + c.folder;
    test::MakeDirs(work);
    std::string word = c.word;
    word.replace(word.find("%d"), 2, parent);

    Outcome got = RegisterInChild(ChildSetup(work));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.out,
              ExpectedInstructions(work + "/folioswitch.app", word));
  }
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
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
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

// Every file of a folder below `dir` with its content, and every folder and
// link: what a run must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& rel : Tree(dir)) {
    const std::string path = dir + "/" + rel;
    struct stat st;
    lstat(path.c_str(), &st);
    files[rel] = S_ISREG(st.st_mode) ? ReadFile(path) : "";
  }
  return files;
}

// A folder holding files of the names a bundle's folders hold, standing for
// another folder of the user's that a link points to.
void FillLikeABundleFolder(const std::string& dir) {
  for (const char* name :
       {"Info.plist", "folioswitch", "fswitch.icns", "MacOS/folioswitch",
        "Resources/fswitch.icns", ".Info.plist.tmp-abc123",
        ".folioswitch.tmp-abc123", ".fswitch.icns.tmp-abc123"}) {
    test::MakeDirs(DirPath(dir + "/" + name));
    WriteFile(dir + "/" + name, std::string("the user's ") + name, 0600);
  }
}

// Only the bundle itself may be reached through a link. A link at one of its
// folders is refused before anything is written, and what it points to is
// left as it was.
TEST(RegisterHandler, RefusesLinksAtTheBundlesFolders) {
  enum class Plant { kLink, kDanglingLink, kFile };
  struct Case {
    const char* folder;  // below the bundle
    Plant plant;
    std::string error;  // "%a" stands for the bundle
    std::vector<std::string> tree;  // the bundle's afterwards
  };
  const Case cases[] = {
      {"Contents", Plant::kLink,
       "failed to create MacOS dir: open %a/Contents: too many levels of "
       "symbolic links",
       {"Contents"}},
      {"Contents/MacOS", Plant::kLink,
       "failed to create MacOS dir: open %a/Contents/MacOS: too many levels "
       "of symbolic links",
       {"Contents/", "Contents/MacOS"}},
      {"Contents/Resources", Plant::kLink,
       "failed to create Resources dir: open %a/Contents/Resources: too many "
       "levels of symbolic links",
       {"Contents/", "Contents/MacOS/", "Contents/Resources"}},
      {"Contents/MacOS", Plant::kDanglingLink,
       "failed to create MacOS dir: open %a/Contents/MacOS: too many levels "
       "of symbolic links",
       {"Contents/", "Contents/MacOS"}},
      {"Contents/Resources", Plant::kFile,
       "failed to create Resources dir: mkdir %a/Contents/Resources: not a "
       "directory",
       {"Contents/", "Contents/MacOS/", "Contents/Resources"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir work, elsewhere;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string planted = app + "/" + c.folder;
    test::MakeDirs(DirPath(planted));
    FillLikeABundleFolder(elsewhere.path());
    const std::map<std::string, std::string> before =
        Snapshot(elsewhere.path());
    switch (c.plant) {
      case Plant::kLink:
        ASSERT_EQ(symlink(elsewhere.path().c_str(), planted.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink((elsewhere / "none").c_str(), planted.c_str()), 0);
        break;
      case Plant::kFile: WriteFile(planted, "a file"); break;
    }

    Outcome got = RegisterInChild(ChildSetup(work.path()));
    std::string error = c.error;
    error.replace(error.find("%a"), 2, app);
    EXPECT_EQ(got.error, error);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.leakedDescriptors, "");
    EXPECT_PRED_FORMAT2(test::SameFiles, Snapshot(elsewhere.path()), before);
    EXPECT_EQ(Tree(app), c.tree);  // links listed, not entered
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.plant != Plant::kFile);
  }
}

TEST(RegisterHandler, TheBundleItselfMayBeALink) {
  TempDir work, elsewhere;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  ASSERT_EQ(symlink(elsewhere.path().c_str(), app.c_str()), 0);
  Outcome got = RegisterInChild(ChildSetup(work.path()));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.out, ExpectedInstructions(app));
  EXPECT_EQ(Tree(elsewhere.path()), kBundleTree);
}

// Whoever can write in the bundle's folders may swap a name for a link while
// the run goes on (here: when the new executable is first flushed). The run
// keeps writing through the descriptors it holds, so nothing reaches the
// link's target.
TEST(RegisterHandler, SwapsDuringTheRunRedirectNothing) {
  enum class Swap { kNewExecutable, kResources, kContents };
  struct Case {
    const char* name;
    Swap swap;
  };
  const Case cases[] = {
      {"the executable's new file for a link to the user's file",
       Swap::kNewExecutable},
      {"Contents/Resources for a link", Swap::kResources},
      {"Contents for a link", Swap::kContents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work, elsewhere;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string victim = elsewhere / "id_rsa";
    FillLikeABundleFolder(elsewhere.path());
    WriteFile(victim, "the user's key", 0600);
    const std::map<std::string, std::string> before =
        Snapshot(elsewhere.path());

    auto swap = [&, swapped = false](int) mutable {
      if (swapped) return;
      swapped = true;
      std::string from;
      if (c.swap == Swap::kNewExecutable) {
        const std::string macos = app + "/Contents/MacOS";
        for (const std::string& name : Tree(macos)) {
          if (name.starts_with(".folioswitch.tmp-")) from = macos + "/" + name;
        }
        if (from.empty()) _exit(96);
        if (rename(from.c_str(), (app + "/stolen").c_str()) != 0) _exit(97);
        if (symlink(victim.c_str(), from.c_str()) != 0) _exit(98);
        return;
      }
      from = app +
             (c.swap == Swap::kResources ? "/Contents/Resources" : "/Contents");
      if (rename(from.c_str(), (from + ".moved").c_str()) != 0) _exit(97);
      if (symlink(elsewhere.path().c_str(), from.c_str()) != 0) _exit(98);
    };
    Outcome got = RegisterInChild(
        ChildSetup(work.path()).Prepare([&] { test::BeforeFsync(swap); }));
    EXPECT_EQ(got.error, "");
    EXPECT_PRED_FORMAT2(test::SameFiles, Snapshot(elsewhere.path()), before);
    EXPECT_EQ(ModeOf(victim), 0600);
    if (c.swap == Swap::kResources) {
      EXPECT_PRED_FORMAT2(
          test::SameBytes,
          ReadFile(app + "/Contents/Resources.moved/fswitch.icns"), kIcon);
    }
    if (c.swap == Swap::kContents) {
      EXPECT_PRED_FORMAT2(test::SameBytes,
                          ReadFile(app + "/Contents.moved/Info.plist"),
                          ShippedPlist());
    }
  }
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

// Run as root with another user's HOME (which sudo can leave), -register
// makes nothing in that user's folders: a candidate whose nearest existing
// folder is not ours fails as an unwritable one does, and so do a folder
// that would be made, and a file that would be created, in another user's
// bundle.
TEST(RegisterHandler, MakesNothingInOtherUsersFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders away";
  struct Case {
    const char* name;
    bool removeCwd;
    bool othersCwd;
    enum { kNone, kOthers, kOurs } desktop;
    bool othersBundle;  // an empty folioswitch.app of another user's in cwd
    // "%w" stands for the working directory, "%h" for HOME. An empty error
    // means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
    bool othersFolders = false;  // and its three folders, all another user's
  };
  const Case cases[] = {
      {"deleted working directory, no Desktop", true, false, Case::kNone, false,
       "could not create app bundle in candidate locations: mkdir "
       "%h/Desktop: permission denied",
       ""},
      {"another user's working directory and Desktop", false, true,
       Case::kOthers, false,
       "could not create app bundle in candidate locations: mkdir "
       "%h/Desktop/folioswitch.app: permission denied",
       ""},
      {"our own Desktop in another user's home", false, true, Case::kOurs,
       false, "", "%h/Desktop/folioswitch.app"},
      {"another user's bundle", false, false, Case::kNone, true,
       "failed to create MacOS dir: mkdir %w/folioswitch.app/Contents: "
       "permission denied",
       ""},
      {"another user's bundle with its folders", false, false, Case::kNone,
       true,
       "failed to copy executable into app bundle: create file in "
       "%w/folioswitch.app/Contents/MacOS: permission denied",
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string work = RealPath(root.path()) + "/work";
    const std::string home = RealPath(root.path()) + "/home";
    test::MakeDirs(work);
    test::MakeDirs(home);
    if (c.desktop != Case::kNone) test::MakeDirs(home + "/Desktop");
    if (c.othersBundle) test::MakeDirs(work + "/folioswitch.app");
    if (c.othersFolders) {
      test::MakeDirs(work + "/folioswitch.app/Contents/MacOS");
      test::MakeDirs(work + "/folioswitch.app/Contents/Resources");
    }
    for (const std::string& path :
         {home, home + "/Desktop", work + "/folioswitch.app",
          work + "/folioswitch.app/Contents",
          work + "/folioswitch.app/Contents/MacOS",
          work + "/folioswitch.app/Contents/Resources"}) {
      if (Exists(path) &&
          !(c.desktop == Case::kOurs && path == home + "/Desktop")) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
    }
    if (c.othersCwd) {
      ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h", home);
    };
    const std::vector<std::string> homeBefore = Tree(home);
    const std::vector<std::string> workBefore = Tree(work);

    ChildSetup setup(work);
    setup.Home(home);
    if (c.removeCwd) setup.RemoveCwd();
    Outcome got = RegisterInChild(setup);
    ExpectOutcome(got, expand(c.error), expand(c.bundle));
    if (!c.error.empty()) {
      EXPECT_EQ(Tree(home), homeBefore);
    }
    if (!c.removeCwd) {
      EXPECT_EQ(Tree(work), workBefore);
    }
  }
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
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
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

// Run as root among another user's folders, -register follows a link only
// when it is root's own: another user's link at the bundle's name, at the
// Desktop or on the way fails that candidate, and names the link.
TEST(RegisterHandler, FollowsOnlyLinksOfItsOwnOrRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links away";
  constexpr uid_t kRoot = 0, kUser = 65534;
  struct Case {
    const char* name;
    std::optional<uid_t> bundleLink;   // work/folioswitch.app -> app
    std::optional<uid_t> desktopLink;  // home/Desktop -> desk
    uid_t homeOwner;
    bool homeKnown;
    bool homeThroughRootsLink;  // HOME is named through homes -> .
    // "%w" stands for the working directory, "%h" for HOME. An empty error
    // means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
  };
  const Case cases[] = {
      {"another user's link at the bundle's name", kUser, std::nullopt, kRoot,
       false, false,
       "could not create app bundle in candidate locations: open "
       "%w/folioswitch.app: link of another user's not followed",
       ""},
      {"another user's link at the bundle's name, then the Desktop", kUser,
       std::nullopt, kRoot, true, false, "", "%h/Desktop/folioswitch.app"},
      {"another user's Desktop link", std::nullopt, kUser, kUser, true, false,
       "could not create app bundle in candidate locations: open %h/Desktop: "
       "link of another user's not followed",
       ""},
      {"root's Desktop link", std::nullopt, kRoot, kRoot, true, false, "",
       "%h/Desktop/folioswitch.app"},
      {"root's link on the way to the home", std::nullopt, std::nullopt,
       kRoot, true, true, "", "%h/Desktop/folioswitch.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string base = RealPath(root.path());
    const std::string work = base + "/work";
    const std::string app = base + "/app";    // root's application
    const std::string desk = base + "/desk";  // a folder of root's
    test::MakeDirs(work);
    test::MakeDirs(app + "/Contents");
    test::MakeDirs(desk);
    WriteFile(app + "/Contents/Info.plist", "root's application", 0644);
    std::string home = base + "/home";
    test::MakeDirs(home);
    ASSERT_EQ(chown(home.c_str(), c.homeOwner, c.homeOwner), 0);
    if (c.homeThroughRootsLink) {
      ASSERT_EQ(symlink(".", (base + "/homes").c_str()), 0);
      home = base + "/homes/home";
    }
    if (c.bundleLink) {
      const std::string link = work + "/folioswitch.app";
      ASSERT_EQ(symlink(app.c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), *c.bundleLink, *c.bundleLink), 0);
    }
    if (c.desktopLink) {
      const std::string link = base + "/home/Desktop";
      ASSERT_EQ(symlink(desk.c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), *c.desktopLink, *c.desktopLink), 0);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h", home);
    };

    ChildSetup setup(work);
    // The working directory takes no bundle unless a link stands there.
    if (!c.bundleLink) setup.RemoveCwd();
    if (c.homeKnown) setup.Home(home);
    Outcome got = RegisterInChild(setup);
    ExpectOutcome(got, expand(c.error), expand(c.bundle));
    EXPECT_EQ(Tree(app), (std::vector<std::string>{"Contents/",
                                                   "Contents/Info.plist"}));
    EXPECT_EQ(ReadFile(app + "/Contents/Info.plist"), "root's application");
    // Only root's link leads there.
    EXPECT_EQ(Tree(desk).empty(), c.desktopLink != kRoot);
  }
}

// The folders on the way are made in the folder whose owner was checked,
// through its descriptor: the home swapped for a link just before its
// Desktop is made sends nothing through the link.
TEST(RegisterHandler, FoldersAreMadeWhereTheyWereChecked) {
  TempDir root, elsewhere;
  const std::string base = RealPath(root.path());
  const std::string work = base + "/work";
  const std::string home = base + "/home";
  test::MakeDirs(work);
  test::MakeDirs(home);
  auto swap = [&, swapped = false](const std::string& name) mutable {
    if (swapped || !name.ends_with("Desktop")) return;
    swapped = true;
    if (rename(home.c_str(), (home + ".moved").c_str()) != 0) _exit(97);
    if (symlink(elsewhere.path().c_str(), home.c_str()) != 0) _exit(98);
  };
  Outcome got = RegisterInChild(ChildSetup(work).RemoveCwd().Home(home).Prepare(
      [&] { test::BeforeMkdir(swap); }));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(Tree(elsewhere.path()), std::vector<std::string>());
  EXPECT_EQ(Tree(home + ".moved/Desktop/folioswitch.app"), kBundleTree);
}

// ---------------------------------------------------------------------------
// copyFile

TEST(CopyFile, ReplacesALongerFileWhole) {
  TempDir dir;
  WriteFile(dir / "src", "short");
  WriteFile(dir / "dst", std::string(100000, 'x'), 0600);
  std::vector<int> before = test::OpenDescriptors();
  EXPECT_EQ(copyFile(dir / "src", dir / "dst").message(), "");
  EXPECT_EQ(test::OpenDescriptors(), before);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(dir / "dst"), "short");
  EXPECT_EQ(ModeOf(dir / "dst"), 0600);  // an existing file keeps its mode
}

TEST(CopyFile, MakesTheDestinationFolder) {
  TempDir dir;
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteFile(dir / "src", data);
  mode_t old = umask(022);
  Error err = copyFile(dir / "src", dir / "a/b/dst");
  umask(old);
  EXPECT_EQ(err.message(), "");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(dir / "a/b/dst"), data);
  EXPECT_EQ(ModeOf(dir / "a/b"), 0755);
  EXPECT_EQ(ModeOf(dir / "a/b/dst"), 0644);
}

TEST(CopyFile, Errors) {
  struct Case {
    const char* name;
    std::string src;  // "%d" stands for the test's folder
    std::string dst;
    std::string error;
  };
  const Case cases[] = {
      {"missing source", "%d/missing", "%d/dst",
       "open %d/missing: no such file or directory"},
      {"destination folder is a file", "%d/src", "%d/file/dst",
       "mkdir %d/file: not a directory"},
      {"destination is a folder", "%d/src", "%d/folder",
       "open %d/folder: is a directory"},
      {"source is a folder", "%d/folder", "%d/dst",
       "read %d/folder: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "src", "data");
    WriteFile(dir / "file", "data");
    test::MakeDirs(dir / "folder");
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(s, "%d", dir.path());
    };
    std::vector<int> before = test::OpenDescriptors();
    Error err = copyFile(expand(c.src), expand(c.dst));
    EXPECT_EQ(err.message(), expand(c.error));
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

TEST(CopyFile, TildeMeansTheHomeDirectory) {
  TempDir home, dir;
  WriteFile(home / "src", "from home");
  {
    test::ScopedEnv env({{"HOME", home.path()}});
    EXPECT_EQ(copyFile("~/src", dir / "dst").message(), "");
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(dir / "dst"), "from home");
  }
  test::ScopedEnv env({{"HOME", std::nullopt}});
  EXPECT_EQ(copyFile("~/src", dir / "dst2").message(),
            "open ~/src: no such file or directory");
}

TEST(ExecutablePath, IsTheRunningProgram) {
  std::string path;
  ASSERT_EQ(ExecutablePath(&path).message(), "");
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(RealPath(path), RealPath(OwnPath()));
}

// ---------------------------------------------------------------------------
// The built program's -register road.

const char kRegistered[] = "Successfully registered as default .indd handler.\n";

// The warning the program prints before its instructions, if any.
std::string IconWarning() {
  return iconData.empty() ? "warning: no embedded icon data available\n" : "";
}

// Runs `program -register` in `cwd` with umask 022 and $HOME set to `home`
// (unset when empty), as uid and gid 65534 when `unprivileged`. `redirect`
// is added to the shell's command that starts the program.
test::RunResult RunRegister(const std::string& program, const std::string& cwd,
                            const std::optional<std::string>& home,
                            bool unprivileged = false,
                            const std::string& redirect = "") {
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "umask 022 && exec \"$@\"" + redirect, "sh"};
  if (unprivileged) {
    for (const char* a : {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                          "--clear-groups"}) {
      argv.push_back(a);
    }
  }
  argv.push_back(program);
  argv.push_back("-register");
  test::RunOptions options;
  options.env = test::EnvWith({{"HOME", home}, {"PWD", std::nullopt}});
  options.cwd = cwd;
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

// Permission cases need a user that file modes apply to, and a temporary
// folder that user can reach.
std::string CannotDropPrivileges() {
  if (geteuid() != 0) return "needs root to switch to an unprivileged user";
  if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is not installed";
  TempDir probe;
  chmod(probe.path().c_str(), 0755);
  test::RunResult r =
      test::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                 "--clear-groups", "/bin/sh", "-c", "cd \"$1\"", "sh",
                 probe.path()});
  if (r.status != 0) {
    return "uid 65534 cannot enter the temporary folder: " + r.err;
  }
  return "";
}

TEST(RegisterProgram, PermissionsAsAnUnprivilegedUser) {
  if (std::string why = CannotDropPrivileges(); !why.empty()) {
    GTEST_SKIP() << why;
  }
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
    SCOPED_TRACE(c.name);
    // Everything lives in one folder the unprivileged user may enter; the
    // program is copied there so that it can read itself.
    TempDir root;
    const std::string base = RealPath(root.path());
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    const std::string program = base + "/folioswitch";
    WriteFile(program, ReadFile(test::ProgramPath()), 0755);
    const std::string work = base + "/work";
    const std::string home = base + "/home";
    test::MakeDirs(work);
    test::MakeDirs(home);
    if (c.home == Home::kWritable) {
      ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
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
