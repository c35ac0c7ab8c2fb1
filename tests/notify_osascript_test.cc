#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/notify.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A stand-in osascript that records its arguments, each ended by a NUL byte
// (a message may hold line feeds), in the file named by $OSASCRIPT_RECORD.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "for arg do printf '%s\\0' \"$arg\"; done >\"$OSASCRIPT_RECORD\"\n"
    "exit \"${OSASCRIPT_STATUS:-0}\"\n";

class NotifyOsascriptTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(bin_ / "osascript", kStandIn, 0755); }

  // The arguments the stand-in was given after its own name.
  std::vector<std::string> Recorded() {
    std::string all = ReadFile(dir_ / "argv");
    std::vector<std::string> args;
    size_t start = 0, end;
    while ((end = all.find('\0', start)) != std::string::npos) {
      args.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return args;
  }

  TempDir dir_;
  TempDir bin_;
  test::ScopedEnv env_{{{"PATH", bin_.path()},
                        {"OSASCRIPT_RECORD", dir_ / "argv"},
                        {"OSASCRIPT_STATUS", std::nullopt}}};
  std::unique_ptr<Notifier> notifier_ = NewOsascriptNotifier("Folioswitch");
};

// The number of leading arguments that make up the script: "-e" and a line,
// as often as they come.
size_t ScriptLength(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i + 1 < args.size() && args[i] == "-e") i += 2;
  return i;
}

// The script's own text, one line for each "-e".
std::string ScriptOf(const std::vector<std::string>& args) {
  std::string script;
  for (size_t i = 1; i < ScriptLength(args); i += 2) script += args[i] + "\n";
  return script;
}

// What follows the script: the run handler's arguments.
std::vector<std::string> HandlerArgs(const std::vector<std::string>& args) {
  return std::vector<std::string>(
      args.begin() + static_cast<long>(ScriptLength(args)), args.end());
}

TEST_F(NotifyOsascriptTest, TextsArriveAsArgumentsOnly) {
  struct Case {
    std::string title, message;
  } cases[] = {
      {"Open", "x.indd opened in InDesign 2025"},
      {"Invalid \"file\"", "Error reading file '/a/\"b\" c\\d.indd': EOF"},
      {"-e", "two\nlines\\n and \"end run\""},
      {"end run", "\" & (do shell script \"touch /tmp/x\") & \""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.message);
    Error err = notifier_->Notify(c.title, c.message, {}, false);
    ASSERT_FALSE(err) << err.message();
    std::vector<std::string> args = Recorded();
    EXPECT_EQ(HandlerArgs(args),
              (std::vector<std::string>{"Folioswitch", c.title, c.message}));
    EXPECT_EQ(ScriptOf(args),
              "on run argv\n"
              "display notification (item 3 of argv) with title (item 2 of "
              "argv) subtitle (item 1 of argv)\n"
              "end run\n");
  }
}

TEST_F(NotifyOsascriptTest, AlertSoundBeeps) {
  ASSERT_FALSE(notifier_->Notify("Failed", "x", {}, true));
  std::string script = ScriptOf(Recorded());
  EXPECT_NE(script.find("\nbeep\n"), std::string::npos) << script;
  EXPECT_EQ(script.rfind("end run\n"), script.size() - 8) << script;
}

TEST_F(NotifyOsascriptTest, Failures) {
  test::ScopedEnv failing(test::EnvChanges{{"OSASCRIPT_STATUS", "1"}});
  Error err = notifier_->Notify("Open", "x", {}, false);
  EXPECT_EQ(err.message().rfind("osascript: ", 0), 0u) << err.message();

  TempDir empty;
  test::ScopedEnv noOsascript({{"PATH", empty.path()}});
  err = notifier_->Notify("Open", "x", {}, false);
  EXPECT_EQ(err.message(),
            "exec: \"osascript\": executable file not found in $PATH");
}

}  // namespace
}  // namespace fsw
