// The road of documents handed over after start, fed by a fake source of
// events, on real documents, a real applications folder and a stand-in
// `open`; and how the program tells a bundle's executable by its path.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <deque>
#include <optional>

#include "assets.h"
#include "handover.h"
#include "road_fixture.h"
#include "test_util.h"

namespace fsw {
namespace {

using std::chrono::milliseconds;

// Hands over the events posted to it, one an event at each look.
class FakeDocumentEvents : public DocumentEvents {
 public:
  void Post(std::vector<std::string> documents) {
    pending_.push_back(std::move(documents));
  }

  bool Wait(milliseconds timeout, std::deque<std::string>* documents) override {
    waits.push_back(timeout);
    if (pending_.empty()) return false;
    for (std::string& d : pending_.front()) documents->push_back(std::move(d));
    pending_.pop_front();
    return true;
  }

  std::vector<milliseconds> waits;  // how long each look was allowed

 private:
  std::deque<std::vector<std::string>> pending_;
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

  Outcome Run(FakeDocumentEvents& events) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = openHandedOverDocuments(events, notifier_, HandOverTimes(),
                                         tmp_ / "Applications");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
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
  const milliseconds first_ = HandOverTimes().firstWait;
  const milliseconds idle_ = HandOverTimes().idle;
};

TEST_F(HandOverTest, TimesStayShort) {
  EXPECT_LE(first_, milliseconds(2000));
  EXPECT_LE(idle_, milliseconds(1000));
}

TEST_F(HandOverTest, TwoDocumentsInOneEvent) {
  FakeDocumentEvents events;
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  events.Post({a, b});

  Outcome r = Run(events);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Lines(a) + Lines(b));
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(notifier_.shown.size(), 2u);
  ExpectOpened(notifier_.shown[0], "a.indd");
  ExpectOpened(notifier_.shown[1], "b.indd");
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 2),
            (std::vector<std::string>{OpenArgs(a), OpenArgs(b)}));
  // Both came at the first look; the road ended after one idle look.
  EXPECT_EQ(events.waits, (std::vector<milliseconds>{first_, idle_}));
}

TEST_F(HandOverTest, SecondEventWhileTheFirstRoadRuns) {
  FakeDocumentEvents events;
  const std::string a = Doc("a.indd", 19), b = Doc("b.indd", 19);
  events.Post({a});
  notifier_.onNotify = [&] {
    if (notifier_.shown.size() == 1) events.Post({b});
  };

  Outcome r = Run(events);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Lines(a) + Lines(b));
  ASSERT_EQ(notifier_.shown.size(), 2u);
  ExpectOpened(notifier_.shown[0], "a.indd");
  ExpectOpened(notifier_.shown[1], "b.indd");
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 2),
            (std::vector<std::string>{OpenArgs(a), OpenArgs(b)}));
  EXPECT_EQ(events.waits, (std::vector<milliseconds>{first_, idle_, idle_}));
}

TEST_F(HandOverTest, FailingDocumentAmongGoodOnes) {
  FakeDocumentEvents events;
  const std::string a = Doc("a.indd", 19), c = Doc("c.indd", 19);
  const std::string missing = tmp_ / "missing.indd";
  events.Post({a, missing});
  events.Post({c});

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
  EXPECT_EQ(notifier_.shown[0].title, kHowToTitle);
  EXPECT_EQ(notifier_.shown[0].message, kHowToMessage);
  EXPECT_EQ(notifier_.shown[0].image, iconInfo.data());
  EXPECT_FALSE(notifier_.shown[0].alertSound);
  EXPECT_EQ(events.waits, std::vector<milliseconds>{first_});
  EXPECT_EQ(test::OpenCalls(tmp_ / "record", 0), std::vector<std::string>{});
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

}  // namespace
}  // namespace fsw
