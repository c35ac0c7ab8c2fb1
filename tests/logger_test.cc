/*
 * Checks the text FormatLogLine makes of a time and a message, and that LogLine writes one such
 * line to standard error. The fixture sets TZ to UTC around each test, so a fixed time has one
 * expected text; LogLine's output is matched by pattern instead.
 */
#include "util/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <regex>

#include "test_util.h"

namespace fsw {
namespace {

// Formats in a fixed zone so the expected texts hold on any machine.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override {
    // Ends the override before tzset() rereads TZ; the member's own destructor would run too late
    // for that.
    zone_.reset();
    tzset();
  }

  std::optional<test::ScopedEnv> zone_{std::in_place,
                                       test::EnvChanges{{"TZ", "UTC"}}};
};

TEST_F(LoggerTest, LineLayout) {
  const std::time_t when = 1781512205;  // 2026-06-15 08:30:05 UTC
  // A newline is added only where the text does not end in one; inner newlines stay.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Options:", "2026/06/15 08:30:05 Options:\n"},
      {"already ended\n", "2026/06/15 08:30:05 already ended\n"},
      {"", "2026/06/15 08:30:05 \n"},
      {"two\nlines", "2026/06/15 08:30:05 two\nlines\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLine(when, c.text), c.want) << c.text;
  }
}

TEST_F(LoggerTest, PadsEveryField) {
  const std::time_t when = 1767229509;  // 2026-01-01 01:05:09 UTC
  EXPECT_EQ(FormatLogLine(when, "x"), "2026/01/01 01:05:09 x\n");
}

TEST_F(LoggerTest, UsesLocalTime) {
  // Nine hours ahead of UTC.
  test::ScopedEnv tokyo(test::EnvChanges{{"TZ", "JST-9"}});
  // POSIX counts offsets west of UTC, so "JST-9" turns 01:05:09 into 10:05:09.
  tzset();
  EXPECT_EQ(FormatLogLine(1767229509, "x"), "2026/01/01 10:05:09 x\n");
}

TEST_F(LoggerTest, WritesOneLineToStandardError) {
  testing::internal::CaptureStderr();
  LogLine("hello");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} hello\n)")))
      << err;
}

}  // namespace
}  // namespace fsw
