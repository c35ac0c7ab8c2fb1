// The document road, called directly with a recording notifier, its own
// applications folder and a stand-in `open` on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "assets.h"
#include "open_document.h"
#include "road_fixture.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::FakeProcessList;
using test::OpenCalls;
using test::RecordingNotifier;
using test::StandInOpen;

// Cases change PATH, the working directory and $PWD; all come back after.
class OpenFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Reap the stand-ins that have ended.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  test::TempDir home_;
  test::ScopedCwd cwd_{home_.path()};
  test::ScopedEnv env_{{{"PATH", std::nullopt}, {"PWD", std::nullopt}}};
  // Nothing runs, unless a case says so.
  FakeProcessList processes_;
};

TEST_F(OpenFileTest, Launches) {
  struct Case {
    std::string name;
    uint32_t docMajor;
    std::string docRelease;
    std::vector<std::string> releases;
    std::string chosen;          // release folder suffix
    std::string choiceLines;     // step 8's lines
  } cases[] = {
      {"newer release", 19, "2024", {"2023", "2025"}, "2025",
       "... launching compatible version: 2025 (Major: 20)\n"},
      {"same release", 18, "2023", {"2023", "2025"}, "2023",
       "... launching compatible version: 2023 (Major: 18)\n"},
      {"older than all", 3, "CS", {"CC 2019", "2025"}, "CC 2019",
       "... launching compatible version: CC 2019 (Major: 14)\n"},
      {"newer than all", 21, "2026", {"CS6", "2023"}, "2023",
       "... WARNING: No compatible version found.\n"
       "... Launching latest available version: 2023 (Major: 18)\n"},
      {"all bits set", 4294967295u, "", {"2020", "2028"}, "2028",
       "... WARNING: No compatible version found.\n"
       "... Launching latest available version: 2028 (Major: 23)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    std::string apps = tmp / "Applications";
    for (const std::string& r : c.releases) {
      std::string dir = apps + "/Adobe InDesign " + r;
      test::MakeDirs(dir + "/Adobe InDesign " + r + ".app");
    }
    std::string doc = tmp / "My Books/The Book.indd";
    test::MakeDirs(tmp / "My Books");
    test::WriteFile(doc, test::Document(c.docMajor));
    StandInOpen(tmp / "bin", tmp / "record");

    RecordingNotifier notifier;
    RunningReleases running(processes_);
    testing::internal::CaptureStdout();
    Error err = openFile(doc, notifier, running, apps);
    std::string out = testing::internal::GetCapturedStdout();

    std::string app = apps + "/Adobe InDesign " + c.chosen + "/Adobe InDesign " +
                      c.chosen + ".app";
    char detected[128];
    std::snprintf(detected, sizeof detected,
                  "Detected File Version: %s (Major: %u)\n",
                  c.docRelease.c_str(), c.docMajor);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(out, "File: " + doc + "\n" + detected + c.choiceLines +
                       "Found application: " + app + "\nSuccessfully launched!\n");
    EXPECT_EQ(OpenCalls(tmp / "record", 1),
              std::vector<std::string>{"-a\n" + app + "\n" + doc + "\n"});
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].title, "Open");
    EXPECT_EQ(notifier.shown[0].message,
              "The Book.indd opened in InDesign " + c.chosen);
    EXPECT_EQ(notifier.shown[0].image, iconInfo.data());
    EXPECT_FALSE(notifier.shown[0].alertSound);
    // The lines before the notification, which may wait, left before it.
    EXPECT_EQ(notifier.shown[0].outputBefore,
              static_cast<off_t>(out.size() -
                                 std::string("Successfully launched!\n").size()));
  }
}

// A row's application folder, in `apps`, of `release`.
std::string ReleaseApp(const std::string& apps, const std::string& release) {
  return apps + "/Adobe InDesign " + release + "/Adobe InDesign " + release +
         ".app";
}

// A path of a row below: "@2025" is the executable of release 2025's
// application, "~2025" that of the application "2025.app" in `elsewhere`,
// "%2025/rest" the file "rest" in release 2025's folder; any other path is
// itself.
std::string RowPath(const std::string& word, const std::string& apps,
                    const std::string& elsewhere) {
  const std::string release = word.substr(1, word.find('/') - 1);
  const std::string exe = "/Contents/MacOS/Adobe InDesign " + release;
  switch (word[0]) {
    case '@': return ReleaseApp(apps, release) + exe;
    case '~': return elsewhere + "/" + release + ".app" + exe;
    case '%':
      return apps + "/Adobe InDesign " + release + word.substr(word.find('/'));
  }
  return word;
}

// Every release declares the same bundle identifier, and Launch Services
// hands a document to a running copy of the application asked for, whatever
// its path: while another release runs and the chosen one does not, the
// document goes to a new instance (`open -n`), else to `open -a` as usual.
// Each row opens its documents in turn in one run; each one's `open` is
// recorded on its own, and what the road prints and shows stays the same.
TEST_F(OpenFileTest, NewInstanceWhileAnotherReleaseRuns) {
  struct Case {
    std::string name;
    std::vector<std::string> installed;
    std::vector<std::string> running;  // executables, as RowPath reads them
    struct Document {
      uint32_t major;
      bool newInstance;     // whether `open` has -n
      std::string release;  // the one chosen
    };
    std::vector<Document> documents;  // opened in turn, in one run
    int looks;                        // at the process list, in all
    // Releases whose application is a link to "<release>.app" elsewhere.
    std::vector<std::string> linked = {};
  } cases[] = {
      {"none runs", {"2023", "2025"}, {}, {{18, false, "2023"}}, 1},
      {"the chosen one runs", {"2023", "2025"}, {"@2023"},
       {{18, false, "2023"}}, 1},
      {"another runs", {"2023", "2025"}, {"@2025"}, {{18, true, "2023"}}, 1},
      {"another runs, an older one", {"2023", "2025"}, {"@2023"},
       {{19, true, "2025"}}, 1},
      {"both run", {"2023", "2025"}, {"@2025", "@2023"},
       {{18, false, "2023"}}, 1},
      {"one of two others runs", {"CC 2019", "2023", "2025"}, {"@CC 2019"},
       {{18, true, "2023"}}, 1},
      // The second document finds the release started for the first.
      {"started by this run", {"2023", "2025"}, {"@2025"},
       {{18, true, "2023"}, {18, false, "2023"}}, 1},
      // Started a moment ago, it may not run yet: it counts all the same.
      {"another started by this run", {"2023", "2025"}, {},
       {{19, false, "2025"}, {18, true, "2023"}}, 2},
      {"one release installed: no look", {"2023"}, {"@2025"},
       {{18, false, "2023"}}, 0},
      {"beside the application", {"2023", "2025"},
       {"%2025/Adobe InDesign 2025.app",
        "%2025/Adobe InDesign 2025.app.old/Contents/MacOS/Adobe InDesign 2025",
        "%2025/Uninstall Adobe InDesign 2025"},
       {{18, false, "2023"}}, 1},
      {"no release's", {"2023", "2025"}, {"/usr/bin/sleep", "@2024"},
       {{18, false, "2023"}}, 1},
      // A process started through a link runs where the link leads.
      {"another runs, through a link", {"2023", "2025"}, {"~2025"},
       {{18, true, "2023"}}, 1, {"2025"}},
      {"the chosen one runs, through a link", {"2023", "2025"},
       {"~2023", "@2025"}, {{18, false, "2023"}}, 1, {"2023"}},
  };
  const std::map<std::string, std::string> saved = {{"18", "2023"},
                                                    {"19", "2024"}};
  const std::map<std::string, uint32_t> majorOf = {
      {"CC 2019", 14}, {"2023", 18}, {"2025", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string apps = tmp / "Applications";
    const std::string elsewhere = tmp / "Elsewhere";
    for (const std::string& r : c.installed) {
      if (std::find(c.linked.begin(), c.linked.end(), r) == c.linked.end()) {
        test::MakeDirs(ReleaseApp(apps, r));
        continue;
      }
      const std::string target = elsewhere + "/" + r + ".app";
      test::MakeDirs(target);
      test::MakeDirs(apps + "/Adobe InDesign " + r);
      ASSERT_EQ(symlink(target.c_str(), ReleaseApp(apps, r).c_str()), 0);
    }
    FakeProcessList processes;
    for (const std::string& exe : c.running) {
      processes.executables.push_back(RowPath(exe, apps, elsewhere));
    }
    RunningReleases running(processes);

    for (size_t i = 0; i < c.documents.size(); ++i) {
      const Case::Document& d = c.documents[i];
      const std::string name = "doc" + std::to_string(i + 1) + ".indd";
      SCOPED_TRACE(name);
      const std::string doc = tmp / name;
      test::WriteFile(doc, test::Document(d.major));
      const std::string record = tmp / ("record" + std::to_string(i + 1));
      StandInOpen(tmp / "bin", record);

      RecordingNotifier notifier;
      testing::internal::CaptureStdout();
      Error err = openFile(doc, notifier, running, apps);
      std::string out = testing::internal::GetCapturedStdout();
      ASSERT_FALSE(err) << err.message();

      const std::string app = ReleaseApp(apps, d.release);
      EXPECT_EQ(OpenCalls(record, 1),
                std::vector<std::string>{(d.newInstance ? "-n\n" : "") +
                                         std::string("-a\n") + app + "\n" +
                                         doc + "\n"});
      const std::string major = std::to_string(d.major);
      EXPECT_EQ(out, "File: " + doc + "\nDetected File Version: " +
                         saved.at(major) + " (Major: " + major +
                         ")\n... launching compatible version: " + d.release +
                         " (Major: " + std::to_string(majorOf.at(d.release)) +
                         ")\nFound application: " + app +
                         "\nSuccessfully launched!\n");
      ASSERT_EQ(notifier.shown.size(), 1u);
      EXPECT_EQ(notifier.shown[0].title, "Open");
      EXPECT_EQ(notifier.shown[0].message,
                name + " opened in InDesign " + d.release);
    }
    EXPECT_EQ(processes.looks, c.looks);
  }
}

// A template has a document's header and goes down the same road; its
// name plays no part.
TEST_F(OpenFileTest, OpensATemplate) {
  test::TempDir tmp;
  const std::string app =
      tmp / "Applications/Adobe InDesign 2024/Adobe InDesign 2024.app";
  test::MakeDirs(app);
  const std::string templ = tmp / "Letterhead.indt";
  test::WriteFile(templ, test::Document(19));
  StandInOpen(tmp / "bin", tmp / "record");

  RecordingNotifier notifier;
  RunningReleases running(processes_);
  testing::internal::CaptureStdout();
  Error err = openFile(templ, notifier, running, tmp / "Applications");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(out, "File: " + templ +
                     "\nDetected File Version: 2024 (Major: 19)\n"
                     "... launching compatible version: 2024 (Major: 19)\n"
                     "Found application: " +
                     app + "\nSuccessfully launched!\n");
  EXPECT_EQ(OpenCalls(tmp / "record", 1),
            std::vector<std::string>{"-a\n" + app + "\n" + templ + "\n"});
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].message, "Letterhead.indt opened in InDesign 2024");
}

TEST_F(OpenFileTest, UnknownMajorPrintsAnEmptyName) {
  test::TempDir tmp;
  test::MakeDirs(tmp / "Applications/Adobe InDesign 2024/Adobe InDesign 2024.app");
  test::WriteFile(tmp / "doc.indd", test::Document(30));
  StandInOpen(tmp / "bin", tmp / "record");

  RecordingNotifier notifier;
  RunningReleases running(processes_);
  testing::internal::CaptureStdout();
  Error err =
      openFile(tmp / "doc.indd", notifier, running, tmp / "Applications");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(err);
  EXPECT_NE(out.find("\nDetected File Version:  (Major: 30)\n... WARNING: No "
                     "compatible version found.\n... Launching latest available "
                     "version: 2024 (Major: 19)\n"),
            std::string::npos)
      << out;
  OpenCalls(tmp / "record", 1);
}

TEST_F(OpenFileTest, RelativePathIsMadeAbsoluteAndClean) {
  test::TempDir tmp;
  test::MakeDirs(tmp / "Applications/Adobe InDesign 2024/Adobe InDesign 2024.app");
  test::MakeDirs(tmp / "work/docs");
  test::WriteFile(tmp / "work/docs/doc.indd", test::Document(19));
  StandInOpen(tmp / "bin", tmp / "record");
  ASSERT_EQ(chdir((tmp / "work/docs").c_str()), 0);
  char real[4096];
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  const std::string abs = std::string(real) + "/doc.indd";

  RecordingNotifier notifier;
  RunningReleases running(processes_);
  testing::internal::CaptureStdout();
  Error err = openFile(".././docs//./doc.indd", notifier, running,
                       tmp / "Applications");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(err);
  EXPECT_EQ(out.substr(0, out.find('\n')), "File: " + abs);
  EXPECT_EQ(OpenCalls(tmp / "record", 1),
            std::vector<std::string>{
                "-a\n" +
                tmp / "Applications/Adobe InDesign 2024/Adobe InDesign 2024.app" +
                "\n" + abs + "\n"});
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].message, "doc.indd opened in InDesign 2024");
}

TEST_F(OpenFileTest, Failures) {
  test::TempDir tmp;
  const std::string doc = tmp / "doc.indd";
  const std::string apps = tmp / "Applications";
  const std::string app = apps + "/Adobe InDesign 2024/Adobe InDesign 2024.app";
  const std::string lines12 =
      "File: " + doc + "\nDetected File Version: 2024 (Major: 19)\n";
  const std::string lines1234 =
      lines12 + "... launching compatible version: 2024 (Major: 19)\n" +
      "Found application: " + app + "\n";
  const std::string missingDoc =
      "could not open file: open " + doc + ": no such file or directory";
  const std::string magic = "not a valid InDesign file (magic number mismatch)";
  const std::string noApps =
      "could not read " + apps + ": open " + apps + ": no such file or directory";
  const std::string noOpen =
      "exec: \"open\": executable file not found in $PATH";

  struct Case {
    std::string name;
    std::optional<std::string> document;  // nullopt: no file
    bool appsFolder;
    bool release;
    bool standIn;
    std::string out;
    std::string error, cause;
    std::string title, message;
  } cases[] = {
      {"missing document", std::nullopt, true, true, true, "",
       "error reading file '" + doc + "': " + missingDoc, missingDoc,
       "Invalid file", "Error reading file '" + doc + "': " + missingDoc},
      {"not a document", std::string(100, 'x'), true, true, true, "",
       "error reading file '" + doc + "': " + magic, magic, "Invalid file",
       "Error reading file '" + doc + "': " + magic},
      {"no applications folder", test::Document(19), false, false, true, lines12,
       "error finding installed versions: " + noApps, noApps, "InDesign error",
       "Error detecting InDesign versions: " + noApps},
      {"no release installed", test::Document(19), true, false, true, lines12,
       "failed: No InDesign versions found on this system", "",
       "InDesign not found", "Failed: No InDesign versions found on this system"},
      {"open missing", test::Document(19), true, true, false, lines1234,
       "failed to launch InDesign: " + noOpen, noOpen, "Failed",
       "failed to launch InDesign: " + noOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RemoveAll(doc);
    test::RemoveAll(apps);
    test::RemoveAll(tmp / "bin");
    if (c.document) test::WriteFile(doc, *c.document);
    if (c.appsFolder) test::MakeDirs(apps);
    if (c.release) test::MakeDirs(app);
    if (c.standIn) {
      StandInOpen(tmp / "bin", tmp / "record");
    } else {
      setenv("PATH", (tmp / "bin").c_str(), 1);
    }

    RecordingNotifier notifier;
    RunningReleases running(processes_);
    testing::internal::CaptureStdout();
    Error err = openFile(doc, notifier, running, apps);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(err.cause().message(), c.cause);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].title, c.title);
    EXPECT_EQ(notifier.shown[0].message, c.message);
    EXPECT_EQ(notifier.shown[0].image, iconErr.data());
    EXPECT_TRUE(notifier.shown[0].alertSound);
    EXPECT_EQ(notifier.shown[0].outputBefore, static_cast<off_t>(c.out.size()));
  }
}

TEST_F(OpenFileTest, NoWorkingDirectory) {
  test::TempDir tmp;
  test::MakeDirs(tmp / "gone");
  ASSERT_EQ(chdir((tmp / "gone").c_str()), 0);
  ASSERT_EQ(rmdir((tmp / "gone").c_str()), 0);

  RecordingNotifier notifier;
  RunningReleases running(processes_);
  testing::internal::CaptureStdout();
  Error err = openFile("doc.indd", notifier, running, tmp / "Applications");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err.message(),
            "could not get absolute path for file: getwd: no such file or "
            "directory");
  EXPECT_EQ(err.cause().message(), "getwd: no such file or directory");
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].title, "File not found");
  EXPECT_EQ(notifier.shown[0].message,
            "Could not find file getwd: no such file or directory");
  EXPECT_EQ(notifier.shown[0].image, iconErr.data());
  EXPECT_TRUE(notifier.shown[0].alertSound);
}

}  // namespace
}  // namespace fsw
