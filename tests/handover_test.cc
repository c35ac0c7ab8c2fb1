// The road of documents handed over after start, fed by a fake source of
// events, on real documents, a real applications folder and a stand-in
// `open`; and how the program tells a bundle's executable by its path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "assets.h"
#include "handover.h"
#include "handover_log.h"
#include "road_fixture.h"
#include "test_util.h"
#include "util/transcript.h"

namespace fsw {
namespace {

using std::chrono::milliseconds;

// AppKit's event loop as this program meets it, on a clock of its own that
// only looks move on: an "open documents" event is handled by the look
// during which it arrives, and, as with AppKit, that look still lasts to its
// end.
class FakeDocumentEvents : public DocumentEvents {
 public:
  // One event handing `documents` over, `at` after the start; events are
  // posted in the order they arrive.
  void Post(milliseconds at, std::vector<std::string> documents) {
    pending_.push_back({at, std::move(documents), false});
  }

  // One event that comes in `at` after the start, just as the wait of the
  // look that ends then runs out: that look misses it, and it waits in the
  // system's queue for the next one.
  void PostAsTheWaitEnds(milliseconds at, std::vector<std::string> documents) {
    pending_.push_back({at, std::move(documents), true});
  }

  // One event arriving now, while a road runs.
  void PostNow(std::vector<std::string> documents) {
    Post(Elapsed(), std::move(documents));
  }

  void Look(Clock::time_point until,
            std::deque<std::string>* documents) override {
    looks.push_back(std::chrono::duration_cast<milliseconds>(until - now_));
    while (!pending_.empty() && HandledBy(pending_.front(), until)) {
      for (std::string& d : pending_.front().documents) {
        documents->push_back(std::move(d));
      }
      pending_.pop_front();
    }
    now_ = std::max(now_, until);
  }

  Clock::time_point Now() const override { return now_; }

  // The time since the start.
  milliseconds Elapsed() const {
    return std::chrono::duration_cast<milliseconds>(now_ - Clock::time_point());
  }

  std::vector<milliseconds> looks;  // how long each look was allowed

 private:
  struct Event {
    milliseconds at;
    std::vector<std::string> documents;
    bool asTheWaitEnds;
  };

  // Whether the look from now to `until` takes `event`: one that came
  // before it began, or one that comes while it waits.
  bool HandledBy(const Event& event, Clock::time_point until) const {
    const Clock::time_point at = Clock::time_point() + event.at;
    if (at <= now_) return true;
    return event.asTheWaitEnds ? at < until : at <= until;
  }

  Clock::time_point now_;
  std::deque<Event> pending_;
};

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* release : {"2023", "2025"}) {
      test::MakeDirs(App(release));
    }
    test::StandInOpen(tmp_ / "bin", tmp_ / "record");
  }

  void TearDown() override {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  std::string App(const std::string& release) const {
    return tmp_ / "Applications/Adobe InDesign " + release +
           "/Adobe InDesign " + release + ".app";
  }

  // A document saved by the release of `major`, in the temporary folder.
  std::string Doc(const std::string& name, uint32_t major) {
    std::string path = tmp_ / name;
    test::WriteFile(path, test::Document(major));
    return path;
  }

  // What the road prints for a document of 2024 (major 19), opened in 2025.
  std::string Lines(const std::string& doc) const {
    return "File: " + doc +
           "\nDetected File Version: 2024 (Major: 19)\n"
           "... launching compatible version: 2025 (Major: 20)\n"
           "Found application: " +
           App("2025") + "\nSuccessfully launched!\n";
  }

  std::string OpenArgs(const std::string& doc) const {
    return "-a\n" + App("2025") + "\n" + doc + "\n";
  }

  struct Outcome {
    int status;
    std::string out, err;
  };

  // Runs the road; when each notification was shown (on the events' clock)
  // goes into shownAt_.
  Outcome Run(FakeDocumentEvents& events) {
    std::function<void()> hook = notifier_.onNotify;
    notifier_.onNotify = [this, &events, hook] {
      shownAt_.push_back(events.Elapsed());
      if (hook) hook();
    };
    RunningReleases running(processes_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = openHandedOverDocuments(events, notifier_, running,
                                         HandOverTimes(), tmp_ / "Applications");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    notifier_.onNotify = hook;
    return {status, out, test::MaskTimestamps(err)};
  }

  void ExpectOpened(const test::Shown& shown, const std::string& name) {
    EXPECT_EQ(shown.title, "Open");
    EXPECT_EQ(shown.message, name + " opened in InDesign 2025");
    EXPECT_EQ(shown.image, iconInfo.data());
    EXPECT_FALSE(shown.alertSound);
  }

  test::TempDir tmp_;
  test::ScopedCwd cwd_{tmp_.path()};
  test::ScopedEnv env_{{{"PATH", std::nullopt}, {"PWD", std::nullopt}}};
  test::RecordingNotifier notifier_;
  // Nothing runs, unless a test says so.
  test::FakeProcessList processes_;
  std::vector<milliseconds> shownAt_;
};

// Ends the `count` stand-in `open`s that the road left running, whose
// process ids they wrote to `pids`.
void EndTheOpensLeftRunning(const std::string& pids, size_t count) {
  std::vector<std::string> left = test::OpenCalls(pids, count);
  ASSERT_EQ(left.size(), count);
  for (const std::string& pid : left) {
    pid_t p = static_cast<pid_t>(std::stol(pid));
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
}

// The documented times: the first document may take a second and a half,
// and the road ends half a second after the last one.
TEST_F(HandOverTest, TheDocumentedTimes) {
  EXPECT_EQ(HandOverTimes().firstWait, milliseconds(1500));
  EXPECT_EQ(HandOverTimes().idle, milliseconds(500));

  FakeDocumentEvents none;
  Run(none);
  EXPECT_EQ(shownAt_, std::vector<milliseconds>{milliseconds(1500)});
  EXPECT_EQ(none.Elapsed(), milliseconds(1500));

  // A document that starts no `open`, so that nothing is waited for after
  // the half second.
  shownAt_.clear();
  FakeDocumentEvents one;
  one.Post(milliseconds(300), {tmp_ / "missing.indd"});
  Run(one);
  EXPECT_EQ(shownAt_, std::vector<milliseconds>{milliseconds(300)});
  EXPECT_EQ(one.Elapsed(), milliseconds(800));
}

// AppKit does not end its wait for the event that hands documents over, so
// the road looks in short slices: each document starts its road within a
// tenth of a second of its event, at launch and later.
TEST_F(HandOverTest, DocumentsAreTakenWithinATenthOfASecond) {
  const struct {
    milliseconds first, second;  // when the two events arrive
  } cases[] = {
      {milliseconds(0), milliseconds(10)},
      {milliseconds(40), milliseconds(140)},
      {milliseconds(150), milliseconds(649)},
      {milliseconds(1499), milliseconds(1999)},
      {milliseconds(1500), milliseconds(1700)},
  };
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.first.count() << " ms, " << c.second.count() << " ms");
    notifier_.shown.clear();
    shownAt_.clear();
    FakeDocumentEvents events;
    events.Post(c.first, {a});
    events.Post(c.second, {b});

    Outcome r = Run(events);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Lines(a) + Lines(b));
    ASSERT_EQ(shownAt_.size(), 2u);
    EXPECT_GE(shownAt_[0], c.first);
    EXPECT_LE(shownAt_[0], c.first + milliseconds(100));
    EXPECT_GE(shownAt_[1], c.second);
    EXPECT_LE(shownAt_[1], c.second + milliseconds(100));
    for (milliseconds look : events.looks) EXPECT_LE(look, milliseconds(100));
  }
}

TEST_F(HandOverTest, TwoDocumentsInOneEvent) {
  FakeDocumentEvents events;
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  events.Post(milliseconds(0), {a, b});

  Outcome r = Run(events);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Lines(a) + Lines(b));
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(notifier_.shown.size(), 2u);
  ExpectOpened(notifier_.shown[0], "a.indd");
  ExpectOpened(notifier_.shown[1], "b.indd");
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 2),
            (std::vector<std::string>{OpenArgs(a), OpenArgs(b)}));
  // Both came at the first look. No more came for half a second; then the
  // `open`s were waited for, and one last look found nothing.
  EXPECT_EQ(shownAt_,
            (std::vector<milliseconds>{milliseconds(100), milliseconds(100)}));
  EXPECT_EQ(events.Elapsed(), milliseconds(700));
}

TEST_F(HandOverTest, SecondEventWhileTheFirstRoadRuns) {
  FakeDocumentEvents events;
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  events.Post(milliseconds(0), {a});
  notifier_.onNotify = [&] {
    if (notifier_.shown.size() == 1) events.PostNow({b});
  };

  Outcome r = Run(events);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Lines(a) + Lines(b));
  ASSERT_EQ(notifier_.shown.size(), 2u);
  ExpectOpened(notifier_.shown[0], "a.indd");
  ExpectOpened(notifier_.shown[1], "b.indd");
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 2),
            (std::vector<std::string>{OpenArgs(a), OpenArgs(b)}));
  // The second event waited in the system's queue and came at the next look.
  EXPECT_EQ(shownAt_,
            (std::vector<milliseconds>{milliseconds(100), milliseconds(200)}));
}

// One run hands over every document the Finder gives it: a release that it
// has handed one to counts as running for the next, started or not yet, so
// two documents of one release start it once, and a document of another
// release while it starts goes to a new instance of its own.
TEST_F(HandOverTest, ReleasesStartedByThisRunCountAsRunning) {
  const struct {
    std::string name;
    std::vector<std::string> running;  // releases whose process runs
    uint32_t first, second;            // the documents' majors
    std::vector<std::string> opens;    // "<flags> <release>" of each
  } cases[] = {
      {"one release, while another runs", {"2025"}, 18, 18,
       {"-n -a 2023", "-a 2023"}},
      {"two releases, none running", {}, 19, 18, {"-a 2025", "-n -a 2023"}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = tmp_ / ("record" + std::to_string(++row));
    test::StandInOpen(tmp_ / "bin", record);
    processes_.executables.clear();
    for (const std::string& release : c.running) {
      processes_.executables.push_back(App(release) +
                                       "/Contents/MacOS/Adobe InDesign " +
                                       release);
    }
    const std::string a = Doc("a.indd", c.first), b = Doc("b.indd", c.second);
    FakeDocumentEvents events;
    events.Post(milliseconds(0), {a, b});

    Outcome r = Run(events);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> want;
    for (size_t i = 0; i < 2; ++i) {
      const std::string& open = c.opens[i];
      const size_t space = open.rfind(' ');
      std::string args = open.substr(0, space);
      std::replace(args.begin(), args.end(), ' ', '\n');
      want.push_back(args + "\n" + App(open.substr(space + 1)) + "\n" +
                     (i == 0 ? a : b) + "\n");
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(test::OpenCalls(record, 2), want);
  }
}

// A document that comes in just as the last look's wait runs out is taken
// before the road ends, and takes its road as every document does: its
// lines (which the log keeps), its `open` and its notification. Whatever
// that last look was: of the wait for the first document, of the wait for
// more when no `open` is left to wait for, or after the `open`s.
TEST_F(HandOverTest, ADocumentComingAsTheLastLookEndsIsOpened) {
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  const std::string missing = tmp_ / "missing.indd";
  const std::string missingLine =
      "<ts> error reading file '" + missing + "': could not open file: open " +
      missing + ": no such file or directory\n";
  const struct {
    std::string name;
    std::vector<std::string> first;  // handed over at the start
    milliseconds last;               // when the last document comes in
    std::string out, err;
    int status;
    size_t opens;
  } cases[] = {
      {"the first wait's", {}, milliseconds(1500), Lines(b), "", 0, 1},
      {"the wait for more, nothing to wait for", {missing},
       milliseconds(600), Lines(b), missingLine, 1, 1},
      {"the look after the opens", {a}, milliseconds(700), Lines(a) + Lines(b),
       "", 0, 2},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notifier_.shown.clear();
    shownAt_.clear();
    const std::string record = tmp_ / ("record" + std::to_string(++row));
    test::StandInOpen(tmp_ / "bin", record);
    FakeDocumentEvents events;
    if (!c.first.empty()) events.Post(milliseconds(0), c.first);
    events.PostAsTheWaitEnds(c.last, {b});

    Outcome r = Run(events);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Without its road there is no `open` to wait for.
    if (r.out != c.out) continue;
    std::vector<std::string> opens = test::OpenCalls(record, c.opens);
    EXPECT_EQ(opens.size(), c.opens);
    EXPECT_EQ(opens.back(), OpenArgs(b));
    ExpectOpened(notifier_.shown.back(), "b.indd");
    // Taken at once, not a look later.
    EXPECT_EQ(shownAt_.back(), c.last);
  }
}

TEST_F(HandOverTest, FailingDocumentAmongGoodOnes) {
  FakeDocumentEvents events;
  const std::string a = Doc("a.indd", 19), c = Doc("c.indd", 19);
  const std::string missing = tmp_ / "missing.indd";
  events.Post(milliseconds(0), {a, missing});
  events.Post(milliseconds(0), {c});

  Outcome r = Run(events);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Lines(a) + Lines(c));
  const std::string cause =
      "could not open file: open " + missing + ": no such file or directory";
  EXPECT_EQ(r.err,
            "<ts> error reading file '" + missing + "': " + cause + "\n");
  ASSERT_EQ(notifier_.shown.size(), 3u);
  ExpectOpened(notifier_.shown[0], "a.indd");
  EXPECT_EQ(notifier_.shown[1].title, "Invalid file");
  EXPECT_EQ(notifier_.shown[1].message,
            "Error reading file '" + missing + "': " + cause);
  EXPECT_EQ(notifier_.shown[1].image, iconErr.data());
  EXPECT_TRUE(notifier_.shown[1].alertSound);
  ExpectOpened(notifier_.shown[2], "c.indd");
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 2),
            (std::vector<std::string>{OpenArgs(a), OpenArgs(c)}));
}

TEST_F(HandOverTest, NoDocumentTellsHowToUseTheApp) {
  FakeDocumentEvents events;

  Outcome r = Run(events);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].title, "Folioswitch");
  EXPECT_EQ(notifier_.shown[0].message,
            "To open InDesign documents with Folioswitch, make it their "
            "default app: Get Info on a .indd file, choose Folioswitch under "
            "Open with, then Change All.");
  EXPECT_EQ(notifier_.shown[0].image, iconInfo.data());
  EXPECT_FALSE(notifier_.shown[0].alertSound);
  EXPECT_EQ(events.Elapsed(), milliseconds(1500));
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 0), std::vector<std::string>{});
}

// A stand-in `open` that takes 0.3 s, leaves its arguments in the file
// `record`, and ends with `status`.
void SlowOpen(const std::string& bin, const std::string& record, int status) {
  test::MakeDirs(bin);
  test::WriteFile(bin + "/open",
                  "#!/bin/sh\n"
                  "/bin/sleep 0.3\n"
                  "printf '%s\\n' \"$@\" > '" +
                      record +
                      "'\n"
                      "exit " +
                      std::to_string(status) + "\n",
                  0755);
  setenv("PATH", bin.c_str(), 1);
}

// A stand-in `open` that never ends by itself; each leaves its process id
// in a file of its own in the folder `pids`.
void HangingOpen(const std::string& bin, const std::string& pids) {
  test::MakeDirs(bin);
  test::MakeDirs(pids);
  test::WriteFile(bin + "/open",
                  "#!/bin/sh\n"
                  "echo $$ > '" +
                      pids +
                      "/.pid'$$\n"
                      "/bin/mv '" +
                      pids + "/.pid'$$ '" + pids +
                      "/pid'$$\n"
                      "exec /bin/sleep 600\n",
                  0755);
  setenv("PATH", bin.c_str(), 1);
}

// The process ends only once the `open`s it started have handed their
// documents over, and an `open` that failed is logged.
TEST_F(HandOverTest, WaitsForOpenAndLogsItsFailure) {
  const struct {
    int status;
    std::string err;
    int roadStatus;
  } cases[] = {
      {0, "", 0},
      {1, "<ts> open of '@': exit status 1\n", 1},
  };
  const std::string a = Doc("a.indd", 19);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string record = tmp_ / ("slow" + std::to_string(c.status));
    SlowOpen(tmp_ / "slowbin", record, c.status);
    FakeDocumentEvents events;
    events.Post(milliseconds(0), {a});

    Outcome r = Run(events);
    // Already there when the road returns, and nothing left to reap.
    EXPECT_PRED_FORMAT2(test::SameBytes, test::ReadFile(record), OpenArgs(a));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    std::string err = c.err;
    if (size_t at = err.find('@'); at != std::string::npos) {
      err.replace(at, 1, a);
    }
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, c.roadStatus);
    EXPECT_EQ(r.out, Lines(a));
  }
}

// Everything the road writes, and what it learns of `open` afterwards, is
// in the log, where a person can read it.
TEST_F(HandOverTest, TheLogKeepsTheRoad) {
  const std::string home = tmp_ / "home";
  test::MakeDirs(home);
  std::unique_ptr<HandOverLog> log;
  ASSERT_FALSE(HandOverLog::Open(home, &log));
  SetTranscript(log.get());

  const std::string record = tmp_ / "slow1";
  SlowOpen(tmp_ / "slowbin", record, 1);
  const std::string a = Doc("a.indd", 19);
  const std::string missing = tmp_ / "missing.indd";
  FakeDocumentEvents events;
  events.Post(milliseconds(0), {missing, a});
  Outcome r = Run(events);
  SetTranscript(nullptr);

  EXPECT_EQ(r.status, 1);
  const std::string failed = "error reading file '" + missing +
                             "': could not open file: open " + missing +
                             ": no such file or directory\n";
  const std::string openFailed = "open of '" + a + "': exit status 1\n";
  EXPECT_EQ(r.err, "<ts> " + failed + "<ts> " + openFailed);
  std::string lines;
  for (size_t at = 0, end; at < Lines(a).size(); at = end + 1) {
    end = Lines(a).find('\n', at);
    lines += "<ts> " + Lines(a).substr(at, end + 1 - at);
  }
  EXPECT_PRED_FORMAT2(test::SameBytes,
                      test::MaskTimestamps(test::ReadFile(
                          home + "/Library/Logs/Folioswitch/folioswitch.log")),
                      "<ts> " + failed + lines + "<ts> " + openFailed);
}

// An `open` that does not end is waited for only so long, then left to run.
TEST_F(HandOverTest, OpenIsWaitedForWithinOneBound) {
  const std::string pids = tmp_ / "pids";
  HangingOpen(tmp_ / "hangbin", pids);
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  FakeDocumentEvents events;
  events.Post(milliseconds(0), {a, b});

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  HandOverTimes times;
  times.openWait = milliseconds(300);
  RunningReleases running(processes_);
  const auto start = std::chrono::steady_clock::now();
  int status = openHandedOverDocuments(events, notifier_, running, times,
                                       tmp_ / "Applications");
  const auto waited = std::chrono::steady_clock::now() - start;
  testing::internal::GetCapturedStdout();
  std::string err =
      test::MaskTimestamps(testing::internal::GetCapturedStderr());

  // Both logged, and left running: the road cannot tell that they failed.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "<ts> open of '" + a + "': still running\n<ts> open of '" + b +
                     "': still running\n");
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0);

  // Ended here.
  EndTheOpensLeftRunning(pids, 2);
}

// The `open`s of documents handed over after the wait has run out get no
// fresh wait of their own: one bound for the whole process. The second
// `open` would end within a bound of its own, but the one bound is spent.
TEST_F(HandOverTest, OneBoundForEveryRoundOfDocuments) {
  const std::string pids = tmp_ / "pids";
  HangingOpen(tmp_ / "hangbin", pids);
  // The `open` of b.indd ends by itself after half a second.
  test::WriteFile(tmp_ / "hangbin/open",
                  "#!/bin/sh\n"
                  "echo $$ > '" + pids + "/.pid'$$\n"
                  "/bin/mv '" + pids + "/.pid'$$ '" + pids + "/pid'$$\n"
                  "case \"$3\" in *b.indd) exec /bin/sleep 0.5;; esac\n"
                  "exec /bin/sleep 600\n",
                  0755);
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  FakeDocumentEvents events;
  events.Post(milliseconds(0), {a});
  // After the first wait: seen by the look that follows it.
  events.Post(milliseconds(650), {b});

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  HandOverTimes times;
  times.openWait = milliseconds(1000);
  RunningReleases running(processes_);
  int status = openHandedOverDocuments(events, notifier_, running, times,
                                       tmp_ / "Applications");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err =
      test::MaskTimestamps(testing::internal::GetCapturedStderr());

  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, Lines(a) + Lines(b));
  EXPECT_EQ(err, "<ts> open of '" + a + "': still running\n<ts> open of '" +
                     b + "': still running\n");

  EndTheOpensLeftRunning(pids, 2);
}

TEST(BundleExecutableTest, TellsABundlesExecutableByItsPath) {
  const struct {
    std::string path;
    bool bundle;
  } cases[] = {
      {"/Applications/folioswitch.app/Contents/MacOS/folioswitch", true},
      {"/Users/me/Desktop/Folio Switch.app/Contents/MacOS/folioswitch", true},
      {"folioswitch.app/Contents/MacOS/folioswitch", true},
      {"/usr/local/bin/folioswitch", false},
      {"/a/folioswitch.app/Contents/Resources/folioswitch", false},
      {"/a/folioswitch/Contents/MacOS/folioswitch", false},
      {"/a/.app/Contents/MacOS/folioswitch", false},
      {"/a/folioswitchapp/Contents/MacOS/x", false},
      {"/a/folioswitch.app/MacOS/folioswitch", false},
      {"/Contents/MacOS/folioswitch", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBundleExecutable(c.path), c.bundle) << c.path;
  }
}

TEST(ProcessSerialNumberTest, OnlyALoneSerialNumberCounts) {
  const struct {
    std::vector<std::string> args;
    bool only;
  } cases[] = {
      {{"-psn_0_1234567"}, true},
      {{"-psn_"}, true},
      {{"-psn_0_1234567", "a.indd"}, false},
      {{"a.indd", "-psn_0_1234567"}, false},
      {{"--", "-psn_x.indd"}, false},
      {{"--psn_0_1234567"}, false},
      {{"-psn"}, false},
      {{"-PSN_0_1"}, false},
      {{"x-psn_0_1"}, false},
      {{"-register"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    EXPECT_EQ(IsOnlyProcessSerialNumber(c.args), c.only) << words;
  }
}

}  // namespace
}  // namespace fsw
