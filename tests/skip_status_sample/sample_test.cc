// Cases whose output holds GoogleTest's report of a skip, or that end the
// program with the skip status, or run past their TIMEOUT, for
// skip_status_test. Only Sample.Skips is skipped; the others pass or fail
// whatever they print or end with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What GoogleTest prints for a skipped case, word for word.
constexpr char kSkipReport[] =
    "sample_test.cc:1: Skipped\n"
    "a reason that was never given\n"
    "\n"
    "[  SKIPPED ] Sample.Elsewhere (0 ms)\n";

TEST(Sample, Passes) { std::fputs(kSkipReport, stdout); }

TEST(Sample, FailsWithTheReportInItsMessage) {
  EXPECT_EQ(std::string(kSkipReport), "something else");
}

TEST(Sample, FailsAfterPrintingTheReport) {
  std::fputs(kSkipReport, stdout);
  ADD_FAILURE() << "failed";
}

TEST(Sample, SkipsAfterFailing) {
  ADD_FAILURE() << "failed first";
  GTEST_SKIP() << "too late to skip";
}

TEST(Sample, DiesAfterPrintingTheReport) {
  std::fputs(kSkipReport, stdout);
  std::fflush(stdout);
  std::_Exit(1);
}

TEST(Sample, ExitsWithTheSkipStatus) { std::exit(77); }

#if !defined(__APPLE__)  // macOS has no quick_exit
TEST(Sample, QuickExitsWithTheSkipStatus) { std::quick_exit(77); }
#endif

// Runs past its TIMEOUT after printing the report of a skip; told to end
// then, it ends with the skip status.
TEST(Sample, HangsPastItsTimeout) {
  std::signal(SIGTERM, +[](int) { std::_Exit(77); });
  std::fputs(kSkipReport, stdout);
  std::fflush(stdout);
  for (;;) pause();
}

TEST(Sample, Skips) { GTEST_SKIP() << "skipped as it should be"; }

}  // namespace
