// The built program on a simulated Mac: each run gets a private view of this
// machine (tests/support/sandbox) with its own /Applications, the document,
// and a stand-in `open` on PATH that records its arguments. What is checked
// is what a user meets: standard output, standard error, the exit status, the
// command handed to `open`, and the desktop notifications.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "notification_server.h"
#include "assets.h"
#include "test_util.h"

namespace fsw {
namespace {

const std::string kSandbox = FOLIOSWITCH_SANDBOX;
// The clone the sandbox is in: tests/support/sandbox below it.
const std::string kSourceRoot =
    kSandbox.substr(0, kSandbox.size() - std::strlen("/tests/support/sandbox"));

// Where things live on the simulated Mac.
const std::string kHome = "/Users/editor";
const std::string kBooks = kHome + "/My Books";
const std::string kDoc = kBooks + "/road.indd";
const std::string kBin = kHome + "/bin";  // the only folder on PATH

std::string App(const std::string& release) {
  return "/Applications/Adobe InDesign " + release + "/Adobe InDesign " +
         release + ".app";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Why no sandbox can be made here, or "" when one can.
const std::string& NoSandbox() {
  static const std::string reason = [] {
    test::RunResult check = test::Run({kSandbox, "--check"});
    if (check.status == 0) return std::string();
    std::string why = check.out + check.err;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return why.empty() ? "the sandbox cannot be made here" : why;
  }();
  return reason;
}

// What a simulated Mac holds.
struct Mac {
  // The release names whose folders and applications are in /Applications;
  // no /Applications at all when unset.
  std::optional<std::vector<std::string>> releases;
  // Whether the stand-in `open` is on PATH.
  bool open = true;
  // The releases whose stand-in application runs while the program does.
  std::vector<std::string> running = {};
};

// The executable of a release's application on the simulated Mac.
std::string Executable(const std::string& release) {
  return App(release) + "/Contents/MacOS/Adobe InDesign " + release;
}

// Starts the stand-in applications named before "--" from their bundles,
// waits until each runs (its executable is what /proc shows for it), runs
// the command after "--", ends the stand-ins and exits with the command's
// status. The sandbox waits for every process left behind, so the
// stand-ins are ended on every way out.
constexpr char kWithReleasesRunning[] = R"sh(#!/bin/sh
pids=
trap 'kill $pids 2>/dev/null' EXIT
while [ "$1" != -- ]; do
  "$1" 600 &
  pids="$pids $!"
  i=0
  until [ "$(/bin/readlink /proc/$!/exe)" = "$1" ]; do
    i=$((i + 1))
    [ $i -le 1200 ] || { echo "$1 did not start" >&2; exit 125; }
    /bin/sleep 0.1
  done
  shift
done
shift
"$@"
)sh";

// One simulated Mac, made fresh for one run of the program. The files of
// its root are staged in a temporary folder and copied into the sandbox;
// `shared()` is a folder that the sandbox and this test both see, where the
// stand-in `open` records its arguments. A Mac without /Applications has
// none whether this machine has one or not.
class SimulatedMac {
 public:
  explicit SimulatedMac(const Mac& mac)
      : applications_(mac.releases.has_value()), running_(mac.running) {
    test::MakeDirs(tree() + kBooks);
    test::MakeDirs(tree() + kBin);
    test::MakeDirs(shared() + "/runtime");
    if (mac.releases) {
      test::MakeDirs(tree() + "/Applications");
      for (const std::string& release : *mac.releases) {
        test::MakeDirs(tree() + App(release));
      }
    }
    // A stand-in application runs a copy of `sleep`.
    for (const std::string& release : mac.running) {
      test::MakeDirs(tree() + Executable(release).substr(
                                  0, Executable(release).rfind('/')));
      test::WriteFile(tree() + Executable(release),
                      test::ReadFile("/bin/sleep"), 0755);
    }
    if (!mac.running.empty()) {
      test::WriteFile(tree() + "/with-releases-running", kWithReleasesRunning,
                      0755);
    }
    if (mac.open) {
      test::WriteFile(tree() + kBin + "/open",
                      "#!/bin/sh\n"
                      "# Stands in for the Mac's open: records its arguments.\n"
                      "printf '%s\\n' \"$@\" >>'" + OpenLog() + "'\n",
                      0755);
    }
  }

  // A file on the simulated Mac.
  void AddFile(const std::string& path, const std::string& data) {
    test::MakeDirs(tree() + path.substr(0, path.rfind('/')));
    test::WriteFile(tree() + path, data);
  }

  // A named pipe on the simulated Mac.
  void AddFifo(const std::string& path) {
    test::MakeDirs(tree() + path.substr(0, path.rfind('/')));
    ASSERT_EQ(mkfifo((tree() + path).c_str(), 0600), 0) << path;
  }

  // Runs the simulated Mac on a machine that has an empty /Applications
  // of its own: a sandbox holding one, in which the Mac's sandbox is made.
  void OnAMachineWithAnEmptyApplicationsFolder() {
    test::MakeDirs(machine() + "/Applications");
    onMachine_ = true;
  }

  // Runs the program with `args`, in `cwd`, with the environment of a user
  // on the Mac plus `env`. Returns once every process it started has ended.
  // A `redirect` (">/dev/full") is applied by a shell that starts the
  // program.
  test::RunResult Run(const std::vector<std::string>& args,
                      const std::string& cwd,
                      const std::vector<std::string>& env,
                      const std::vector<std::string>& binds = {},
                      const std::string& redirect = "") {
    std::vector<std::string> argv;
    if (onMachine_) {
      // The Mac's sandbox (with the scripts it calls) and the program come
      // from wherever the clone is, which may be in a folder that the
      // machine's sandbox leaves out (its /tmp is empty): they are bound
      // in.
      argv = {kSandbox, "--copy", machine(), "--bind", dir_.path(),
              "--bind", kSourceRoot, "--bind", test::ProgramPath(),
              "--env", "PATH=/usr/bin:/bin"};
      for (const std::string& bind : binds) {
        argv.insert(argv.end(), {"--bind", bind});
      }
      argv.push_back("--");
    }
    argv.insert(argv.end(), {kSandbox, "--copy", tree(), "--bind", shared(),
                             "--bind", test::ProgramPath(), "--cwd", cwd});
    if (!applications_) argv.insert(argv.end(), {"--absent", "Applications"});
    for (const std::string& bind : binds) {
      argv.insert(argv.end(), {"--bind", bind});
    }
    std::vector<std::string> all = {
        "PATH=" + kBin, "HOME=" + kHome,
        // Where the notification image goes: seen from both sides.
        "XDG_CACHE_HOME=" + shared() + "/cache",
        // A runtime folder without a bus in it.
        "XDG_RUNTIME_DIR=" + shared() + "/runtime"};
    all.insert(all.end(), env.begin(), env.end());
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = getenv(name)) {
        all.push_back(std::string(name) + "=" + value);
      }
    }
    for (const std::string& e : all) argv.insert(argv.end(), {"--env", e});
    argv.push_back("--");
    if (!running_.empty()) {
      argv.push_back("/with-releases-running");
      for (const std::string& release : running_) {
        argv.push_back(Executable(release));
      }
      argv.push_back("--");
    }
    if (!redirect.empty()) {
      argv.insert(argv.end(),
                  {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect});
    }
    argv.push_back(test::ProgramPath());
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv);
  }

  // The arguments `open` was given, one a line, over all its calls.
  std::vector<std::string> OpenArgs() const {
    if (access(OpenLog().c_str(), F_OK) != 0) return {};
    return SplitLines(test::ReadFile(OpenLog()));
  }

 private:
  std::string shared() const { return dir_ / "shared"; }
  std::string tree() const { return dir_ / "tree"; }
  // The root of the machine's own sandbox, when the Mac runs in one.
  std::string machine() const { return dir_ / "machine"; }
  std::string OpenLog() const { return shared() + "/open.args"; }

  bool applications_;
  std::vector<std::string> running_;
  bool onMachine_ = false;
  test::TempDir dir_;
};

// The notification a run must show.
struct Shown {
  std::string title;
  std::string message;
  bool failure;  // iconErr and the alert sound; else iconInfo and no sound
};

struct Case {
  std::string name;
  Mac mac;
  std::optional<std::string> file;  // the content of kDoc; none when unset
  std::string arg;                  // the path on the command line
  std::string cwd;
  std::string out;
  std::string err;  // with "<ts> " for the logger's date and time
  int status;
  std::vector<std::string> open;  // what `open` was given; none when empty
  Shown shown;
};

// Test names tell the cases apart; their fields are not worth a dump.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kReleases = {"2023", "2025"};

std::vector<Case> Cases() {
  const Mac mac{kReleases};
  const std::vector<std::string> open2023 = {"-a", App("2023"), kDoc};
  const std::vector<std::string> open2025 = {"-a", App("2025"), kDoc};
  const std::string file = "File: " + kDoc + "\n";
  const std::string found2023 = "Found application: " + App("2023") + "\n";
  const std::string found2025 = "Found application: " + App("2025") + "\n";
  const std::string latest2025 =
      "... WARNING: No compatible version found.\n"
      "... Launching latest available version: 2025 (Major: 20)\n";
  const std::string launched = "Successfully launched!\n";
  const std::string missing = kBooks + "/missing.indd";

  return {
      {"RoadExample", mac, test::Document(19), kDoc, "/",
       file + "Detected File Version: 2024 (Major: 19)\n"
              "... launching compatible version: 2025 (Major: 20)\n" +
           found2025 + launched,
       "", 0, open2025, {"Open", "road.indd opened in InDesign 2025", false}},
      {"EqualMajor", mac, test::Document(18), kDoc, "/",
       file + "Detected File Version: 2023 (Major: 18)\n"
              "... launching compatible version: 2023 (Major: 18)\n" +
           found2023 + launched,
       "", 0, open2023, {"Open", "road.indd opened in InDesign 2023", false}},
      {"BelowAll", mac, test::Document(3), kDoc, "/",
       file + "Detected File Version: CS (Major: 3)\n"
              "... launching compatible version: 2023 (Major: 18)\n" +
           found2023 + launched,
       "", 0, open2023, {"Open", "road.indd opened in InDesign 2023", false}},
      {"AboveAll", mac, test::Document(21), kDoc, "/",
       file + "Detected File Version: 2026 (Major: 21)\n" + latest2025 +
           found2025 + launched,
       "", 0, open2025, {"Open", "road.indd opened in InDesign 2025", false}},
      {"AllBitsMajor", mac, test::Document(4294967295), kDoc, "/",
       file + "Detected File Version:  (Major: 4294967295)\n" + latest2025 +
           found2025 + launched,
       "", 0, open2025, {"Open", "road.indd opened in InDesign 2025", false}},
      {"UnknownMajor", mac, test::Document(30), kDoc, "/",
       file + "Detected File Version:  (Major: 30)\n" + latest2025 +
           found2025 + launched,
       "", 0, open2025, {"Open", "road.indd opened in InDesign 2025", false}},
      {"UnknownMajorBelowTable", mac, test::Document(0), kDoc, "/",
       file + "Detected File Version:  (Major: 0)\n"
              "... launching compatible version: 2023 (Major: 18)\n" +
           found2023 + launched,
       "", 0, open2023, {"Open", "road.indd opened in InDesign 2023", false}},
      // ".." above the root stays at the root; "." and doubled slashes go.
      {"RelativePath", mac, test::Document(19),
       "./drafts/../../../../../Users/editor//My Books/./road.indd", kBooks,
       file + "Detected File Version: 2024 (Major: 19)\n"
              "... launching compatible version: 2025 (Major: 20)\n" +
           found2025 + launched,
       "", 0, open2025, {"Open", "road.indd opened in InDesign 2025", false}},
      // Launch Services would hand the document to the release that runs:
      // a new instance of the chosen one is asked for, unless it runs too.
      {"OtherReleaseRuns", Mac{kReleases, true, {"2025"}}, test::Document(18),
       kDoc, "/",
       file + "Detected File Version: 2023 (Major: 18)\n"
              "... launching compatible version: 2023 (Major: 18)\n" +
           found2023 + launched,
       "", 0, {"-n", "-a", App("2023"), kDoc},
       {"Open", "road.indd opened in InDesign 2023", false}},
      {"OlderReleaseRuns", Mac{kReleases, true, {"2023"}}, test::Document(19),
       kDoc, "/",
       file + "Detected File Version: 2024 (Major: 19)\n"
              "... launching compatible version: 2025 (Major: 20)\n" +
           found2025 + launched,
       "", 0, {"-n", "-a", App("2025"), kDoc},
       {"Open", "road.indd opened in InDesign 2025", false}},
      {"ChosenReleaseRuns", Mac{kReleases, true, {"2023", "2025"}},
       test::Document(19), kDoc, "/",
       file + "Detected File Version: 2024 (Major: 19)\n"
              "... launching compatible version: 2025 (Major: 20)\n" +
           found2025 + launched,
       "", 0, open2025, {"Open", "road.indd opened in InDesign 2025", false}},
      {"MissingFile", mac, std::nullopt, missing, "/", "",
       "<ts> error reading file '" + missing +
           "': could not open file: open " + missing +
           ": no such file or directory\n",
       1, {},
       {"Invalid file",
        "Error reading file '" + missing + "': could not open file: open " +
            missing + ": no such file or directory",
        true}},
      {"NotADocument", mac,
       "Chapter one. It was a dark and stormy night; the rain fell.\n", kDoc,
       "/", "",
       "<ts> error reading file '" + kDoc +
           "': not a valid InDesign file (magic number mismatch)\n",
       1, {},
       {"Invalid file",
        "Error reading file '" + kDoc +
            "': not a valid InDesign file (magic number mismatch)",
        true}},
      {"NoApplicationsFolder", Mac{std::nullopt}, test::Document(19), kDoc, "/",
       file + "Detected File Version: 2024 (Major: 19)\n",
       "<ts> error finding installed versions: could not read /Applications: "
       "open /Applications: no such file or directory\n",
       1, {},
       {"InDesign error",
        "Error detecting InDesign versions: could not read /Applications: "
        "open /Applications: no such file or directory",
        true}},
      {"EmptyApplicationsFolder", Mac{std::vector<std::string>{}},
       test::Document(19), kDoc, "/",
       file + "Detected File Version: 2024 (Major: 19)\n",
       "<ts> failed: No InDesign versions found on this system\n", 1, {},
       {"InDesign not found",
        "Failed: No InDesign versions found on this system", true}},
      {"OpenNotOnPath", Mac{kReleases, /*open=*/false}, test::Document(19), kDoc, "/",
       file + "Detected File Version: 2024 (Major: 19)\n"
              "... launching compatible version: 2025 (Major: 20)\n" +
           found2025,
       "<ts> failed to launch InDesign: exec: \"open\": executable file not "
       "found in $PATH\n",
       1, {},
       {"Failed",
        "failed to launch InDesign: exec: \"open\": executable file not found "
        "in $PATH",
        true}},
  };
}

// How the run reaches a desktop.
enum class Desktop {
  kNoBus,             // no bus address and no $XDG_RUNTIME_DIR/bus
  kBusWithoutServer,  // a session bus on which nobody shows notifications
  kServer,            // a bus and a notification server (dunst)
};

std::string DesktopName(Desktop desktop) {
  switch (desktop) {
    case Desktop::kNoBus:
      return "NoBus";
    case Desktop::kBusWithoutServer:
      return "BusWithoutServer";
    case Desktop::kServer:
      return "Server";
  }
  return "";
}

void PrintTo(Desktop desktop, std::ostream* os) { *os << DesktopName(desktop); }

// The message as a markup-reading server receives it.
std::string Markup(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Checks the one Notify call that a run made, whether or not anyone
// answered it, and returns the path of its image.
std::string ExpectNotifyCall(const nlohmann::json& calls, const Shown& shown) {
  EXPECT_EQ(calls.size(), 1u) << calls.dump(1);
  if (calls.size() != 1) return "";
  const nlohmann::json& call = calls[0];
  EXPECT_EQ(call.value("app_name", ""), "Folioswitch");
  EXPECT_EQ(call.value("summary", ""), shown.title);
  EXPECT_EQ(call.value("body", ""), Markup(shown.message));
  const nlohmann::json& hints = call.at("hints");
  if (shown.failure) {
    EXPECT_TRUE(hints.contains("sound-name")) << hints.dump();
    EXPECT_FALSE(hints.value("suppress-sound", false)) << hints.dump();
  } else {
    EXPECT_FALSE(hints.contains("sound-name")) << hints.dump();
    EXPECT_TRUE(hints.value("suppress-sound", false)) << hints.dump();
  }
  std::string image = hints.value("image-path", "");
  Bytes want = shown.failure ? iconErr : iconInfo;
  EXPECT_FALSE(image.empty()) << hints.dump();
  if (!image.empty()) {
    std::string got = test::ReadFile(image);
    EXPECT_PRED_FORMAT2(test::SameBytes, got,
                        std::string(want.begin(), want.end()))
        << image << " does not hold the "
        << (shown.failure ? "iconErr" : "iconInfo") << " image";
  }
  return image;
}

// Checks the one notification that dunst showed.
void ExpectShown(const nlohmann::json& history, const Shown& shown,
                 const std::string& image) {
  ASSERT_EQ(history.size(), 1u) << history.dump(1);
  const nlohmann::json& n = history[0];
  EXPECT_EQ(n.value("appname", ""), "Folioswitch");
  EXPECT_EQ(n.value("summary", ""), shown.title);
  EXPECT_EQ(n.value("body", ""), Markup(shown.message));
  EXPECT_EQ(n.value("icon_path", ""), image);
}

// The frame of every run: a sandbox, and the desktop the run asks for.
class DesktopTest : public testing::Test {
 protected:
  void StartDesktop(Desktop desktop) {
    if (!NoSandbox().empty()) GTEST_SKIP() << NoSandbox();
    applicationsHere_ = access("/Applications", F_OK) == 0;
    if (desktop == Desktop::kNoBus) return;
    server_.emplace(desktop == Desktop::kServer
                        ? test::NotificationServer::Mode::kServer
                        : test::NotificationServer::Mode::kBusOnly);
    SKIP_WITHOUT_NOTIFICATION_SERVER(*server_);
  }

  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(access("/Applications", F_OK) == 0, applicationsHere_)
        << "a run changed this machine's /Applications";
  }

  // Runs the program on `mac` with the desktop started.
  test::RunResult Run(SimulatedMac& mac, const std::vector<std::string>& args,
                      const std::string& cwd = "/",
                      const std::string& redirect = "") {
    if (!server_) return mac.Run(args, cwd, {}, {}, redirect);
    return mac.Run(args, cwd,
                   {"DBUS_SESSION_BUS_ADDRESS=" + server_->busAddress()},
                   {server_->folder()}, redirect);
  }

  // Runs case `c` on `mac`, made from its Mac, and checks what the
  // terminal shows and what `open` was given.
  void ExpectRun(SimulatedMac& mac, const Case& c) {
    if (c.file) mac.AddFile(kDoc, *c.file);
    mac.AddFile(kBooks + "/drafts/notes.txt", "a folder to climb out of\n");

    test::RunResult r = Run(mac, {c.arg}, c.cwd);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(test::MaskTimestamps(r.err), c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mac.OpenArgs(), c.open);
  }

  std::optional<test::NotificationServer> server_;

 private:
  bool applicationsHere_ = false;
};

class E2eTest : public DesktopTest,
                public testing::WithParamInterface<std::tuple<Case, Desktop>> {
 protected:
  void SetUp() override { StartDesktop(std::get<1>(GetParam())); }
};

// The same output, status and call of `open` whatever the desktop; exactly
// one notification, with the right title, message, image and sound.
TEST_P(E2eTest, OpenDocument) {
  const auto& [c, desktop] = GetParam();
  SimulatedMac mac(c.mac);
  ExpectRun(mac, c);

  if (!server_) return;
  std::string image = ExpectNotifyCall(server_->NotifyCalls(), c.shown);
  if (desktop == Desktop::kServer) {
    ExpectShown(server_->History(), c.shown, image);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2eTest,
    testing::Combine(testing::ValuesIn(Cases()),
                     testing::Values(Desktop::kNoBus,
                                     Desktop::kBusWithoutServer,
                                     Desktop::kServer)),
    [](const testing::TestParamInfo<E2eTest::ParamType>& param) {
      return std::get<0>(param.param).name +
             DesktopName(std::get<1>(param.param));
    });

// Every case on a machine that has an /Applications of its own, an empty
// one made for the run: the simulated Mac's, or its absence, is all that
// the program sees.
class E2eMachineTest : public DesktopTest,
                       public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { StartDesktop(Desktop::kNoBus); }
};

TEST_P(E2eMachineTest, MachineWithAnEmptyApplicationsFolder) {
  SimulatedMac mac(GetParam().mac);
  mac.OnAMachineWithAnEmptyApplicationsFolder();
  ExpectRun(mac, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eMachineTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

class E2eServerTest : public DesktopTest {
 protected:
  void SetUp() override { StartDesktop(Desktop::kServer); }
};

// A document name that reads as markup is shown as it is named.
TEST_F(E2eServerTest, NameThatReadsAsMarkup) {
  SimulatedMac mac(Mac{kReleases});
  const std::string doc = kBooks + "/a <draft> & copy.indd";
  mac.AddFile(doc, test::Document(19));

  test::RunResult r = Run(mac, {doc});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mac.OpenArgs(), (std::vector<std::string>{"-a", App("2025"), doc}));
  Shown shown{"Open", "a <draft> & copy.indd opened in InDesign 2025", false};
  std::string image = ExpectNotifyCall(server_->NotifyCalls(), shown);
  ExpectShown(server_->History(), shown, image);
}

// Only the document road notifies.
TEST_F(E2eServerTest, NoNotificationOnOtherRoads) {
  const struct {
    std::vector<std::string> args;
    int status;
  } roads[] = {
      {{"-unregister"}, 0},
      {{"-unregister", kDoc}, 0},
      {{}, 0},       // the usage
      {{"-h"}, 0},   // help
      {{"-x", kDoc}, 2},
      {{"-register=maybe", kDoc}, 2},
      {{"-which", kDoc}, 0},
      {{"-which", "-json", kBooks}, 0},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(testing::PrintToString(road.args));
    SimulatedMac mac(Mac{kReleases});
    mac.AddFile(kDoc, test::Document(19));
    test::RunResult r = Run(mac, road.args);
    EXPECT_EQ(r.status, road.status) << r.err;
    EXPECT_EQ(mac.OpenArgs(), std::vector<std::string>());
  }
  EXPECT_EQ(server_->NotifyCalls(), nlohmann::json::array());
  EXPECT_EQ(server_->History(), nlohmann::json::array());
}

// A bus address list whose first entries fail, one hanging up and one
// refusing: the notification goes through the bus after them, and the road
// ends as usual.
TEST_F(E2eServerTest, BusAddressListWhoseFirstEntriesFail) {
  test::BrokenBusSockets broken;
  SimulatedMac mac(Mac{kReleases});
  mac.AddFile(kDoc, test::Document(19));
  const std::string address = broken.hangUpAddress() + ";" +
                              broken.refusedAddress() + ";" +
                              server_->busAddress();
  test::RunResult r = mac.Run({kDoc}, "/",
                              {"DBUS_SESSION_BUS_ADDRESS=" + address},
                              {server_->folder(), broken.folder()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(mac.OpenArgs(),
            (std::vector<std::string>{"-a", App("2025"), kDoc}));
  Shown shown{"Open", "road.indd opened in InDesign 2025", false};
  std::string image = ExpectNotifyCall(server_->NotifyCalls(), shown);
  ExpectShown(server_->History(), shown, image);
}

// Standard output a pipe whose reader has gone (`folioswitch doc.indd |
// true`, once true has ended): the document is handed over and the one
// notification shown as usual, then the lost lines end the run as a failure
// with one line saying why, instead of a silent death by SIGPIPE.
TEST_F(E2eServerTest, ReaderThatHasGone) {
  SimulatedMac mac(Mac{kReleases});
  mac.AddFile(kDoc, test::Document(19));
  // Its one reader, opened with the writer so that opening does not wait,
  // is closed before the program starts.
  mac.AddFifo("/pipe");
  test::RunResult r = Run(mac, {kDoc}, "/", "3<>/pipe 4>/pipe 3<&- >&4 4>&-");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::MaskTimestamps(r.err),
            "<ts> could not write to standard output: broken pipe\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(mac.OpenArgs(),
            (std::vector<std::string>{"-a", App("2025"), kDoc}));
  Shown shown{"Open", "road.indd opened in InDesign 2025", false};
  std::string image = ExpectNotifyCall(server_->NotifyCalls(), shown);
  ExpectShown(server_->History(), shown, image);
}

// The report through the program, on the Mac's own /Applications: the
// releases it found, a line for each document under the folder, the sums and
// the closing count, or the JSON; an option after the paths gets a hint.
TEST(E2eWhichTest, ReportsOnAFolder) {
  if (!NoSandbox().empty()) GTEST_SKIP() << NoSandbox();
  SimulatedMac mac(Mac{kReleases});
  mac.AddFile(kDoc, test::Document(19));
  mac.AddFile(kBooks + "/Old/old.indt", test::Document(18));
  test::RunResult r = mac.Run({"-which", "My Books"}, kHome, {});
  EXPECT_EQ(r.out,
            "installed: " + App("2023") +
                ": 2023 (Major: 18)\n"
                "installed: " +
                App("2025") +
                ": 2025 (Major: 20)\n"
                "own: My Books/Old/old.indt: saved by 2023 (Major: 18); opens "
                "in " +
                App("2023") +
                ": its own release\n"
                "newer: My Books/road.indd: saved by 2024 (Major: 19); opens "
                "in " +
                App("2025") +
                ": a newer release, which converts it; its own is not "
                "installed\n"
                "saved by 2023: 1, by 2024: 1\n"
                "opens in 2023: 1, in 2025: 1\n"
                "2 reported: 1 own, 1 newer, 0 older, 0 none, 0 invalid, 0 "
                "unreadable; 0 skipped sidecars\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  r = mac.Run({"-which", "-json", kDoc}, "/", {});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << r.out;
  EXPECT_EQ(report["documents"][0]["opens"]["app"], App("2025"));
  EXPECT_EQ(report["installed"].size(), 2u);

  // -json after a path is a path, which names nothing.
  r = mac.Run({"-which", kDoc, "-json"}, "/", {});
  EXPECT_EQ(SplitLines(r.out).at(3),
            "unreadable: -json: could not be read: could not open file: no "
            "such file or directory");
  EXPECT_EQ(test::MaskTimestamps(r.err),
            "<ts> \"-json\" was taken as a path and names nothing: options "
            "go before paths\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(mac.OpenArgs(), std::vector<std::string>());
}

// The report that cannot be made, for want of an applications folder or of
// a reader for it, ends with a status of its own: a script does not take it
// for documents that need a look.
TEST(E2eWhichTest, AReportThatCannotBeMade) {
  if (!NoSandbox().empty()) GTEST_SKIP() << NoSandbox();
  SimulatedMac none(Mac{});
  none.AddFile(kDoc, test::Document(19));
  test::RunResult r = none.Run({"-which", kDoc}, "/", {});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::MaskTimestamps(r.err),
            "<ts> error finding installed versions: could not read "
            "/Applications: open /Applications: no such file or directory\n");
  EXPECT_EQ(r.status, 2);

  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  SimulatedMac mac(Mac{kReleases});
  mac.AddFile(kDoc, test::Document(19));
  for (const char* form : {"", "-json"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> args = {"-which", kDoc};
    if (*form != '\0') args.insert(args.begin() + 1, form);
    r = mac.Run(args, "/", {}, {}, ">/dev/full");
    EXPECT_EQ(test::MaskTimestamps(r.err),
              "<ts> could not write to standard output: no space left on "
              "device\n");
    EXPECT_EQ(r.status, 2);
  }
}

// The document is handed over but its lines are lost: a failure, with one
// line saying why.
TEST(E2eOutputTest, LostLinesAreAFailure) {
  if (!NoSandbox().empty()) GTEST_SKIP() << NoSandbox();
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  SimulatedMac mac(Mac{kReleases});
  mac.AddFile(kDoc, test::Document(19));
  test::RunResult r = mac.Run({kDoc}, "/", {}, {}, ">/dev/full");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::MaskTimestamps(r.err),
            "<ts> could not write to standard output: no space left on "
            "device\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(mac.OpenArgs(),
            (std::vector<std::string>{"-a", App("2025"), kDoc}));
}

}  // namespace
}  // namespace fsw
