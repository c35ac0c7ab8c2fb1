// A test counts as skipped only when it reached GTEST_SKIP() and did not
// fail, whatever its output holds, and never when it ran past its TIMEOUT:
// for ctest, as the test programs are registered (gtest_cases.cmake), and
// for support/skipped-tests, which scripts/test ends with.
// skip_status_sample/ is a small project of cases that print GoogleTest's
// report of a skip; it is configured, built and run here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "test_util.h"
#include "util/path.h"

namespace fsw {
namespace {

const std::string kSkippedTests =
    FOLIOSWITCH_TESTS_DIR "/support/skipped-tests";

// name -> the status ctest gave it in its JUnit results ("run", "fail",
// "notrun", ...), and the message of its <skipped>, if any.
std::map<std::string, std::string> Statuses(const std::string& results) {
  static const std::regex testcase(
      R"re(<testcase name="([^"]*)"[^>]*status="([^"]*)">\s*(<skipped message="([^"]*)")?)re");
  std::map<std::string, std::string> out;
  for (std::sregex_iterator it(results.begin(), results.end(), testcase), end;
       it != end; ++it) {
    std::string status = (*it)[2];
    if ((*it)[4].matched) status += " (" + (*it)[4].str() + ")";
    out[(*it)[1]] = status;
  }
  return out;
}

// skipped-tests, with the ctest of this build first on its PATH.
test::RunResult SkippedTests(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kSkippedTests};
  argv.insert(argv.end(), args.begin(), args.end());
  const char* path = getenv("PATH");
  test::RunOptions options;
  options.env = test::EnvWith(
      {{"PATH", DirPath(FOLIOSWITCH_CTEST) + ":" + (path ? path : "/bin")}});
  return test::Run(argv, options);
}

TEST(SkipStatus, OnlyWhatReachedASkipWithoutFailingIsSkipped) {
  test::TempDir work;
  const std::string build = work / "sample";
  test::RunResult run = test::Run(
      {FOLIOSWITCH_CMAKE, "-S", FOLIOSWITCH_TESTS_DIR "/skip_status_sample",
       "-B", build, "-G", FOLIOSWITCH_CMAKE_GENERATOR,
       "-DCMAKE_CXX_COMPILER=" FOLIOSWITCH_CXX, "-DCMAKE_BUILD_TYPE=Debug"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = test::Run({FOLIOSWITCH_CMAKE, "--build", build});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  run = test::Run({FOLIOSWITCH_CTEST, "--test-dir", build, "--output-junit",
                   "ctest-results.xml"});
  EXPECT_NE(run.status, 0) << run.out;
  const std::map<std::string, std::string> want = {
      {"Sample.Passes", "run"},
      {"Sample.FailsWithTheReportInItsMessage", "fail"},
      {"Sample.FailsAfterPrintingTheReport", "fail"},
      {"Sample.SkipsAfterFailing", "fail"},
      {"Sample.DiesAfterPrintingTheReport", "fail"},
      {"Sample.ExitsWithTheSkipStatus", "fail"},
      {"Sample.HangsPastItsTimeout", "fail"},
#if !defined(__APPLE__)
      {"Sample.QuickExitsWithTheSkipStatus", "fail"},
#endif
      {"Sample.Skips", "notrun (SKIP_RETURN_CODE=77)"},
  };
  EXPECT_EQ(Statuses(test::ReadFile(build + "/ctest-results.xml")), want)
      << run.out;

  run = SkippedTests({build});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Skipped tests, by program and reason:\n"
            "  sample_test (1 in sample): skipped as it should be\n");
  run = SkippedTests({"--counts", build});
  EXPECT_EQ(run.status, 0) << run.err;
#if defined(__APPLE__)
  EXPECT_EQ(run.out, "sample: 1 passed, 6 failed, 1 skipped\n");
#else
  EXPECT_EQ(run.out, "sample: 1 passed, 7 failed, 1 skipped\n");
#endif

  // One process that runs a passing case and a skipped case has passed.
  struct Mix {
    const char* cases;
    int status;
  } mixes[] = {
      {"Sample.Passes:Sample.Skips", 0},
      {"Sample.Skips", 77},
      {"Sample.Skips:Sample.SkipsAfterFailing", 1},
  };
  for (const Mix& mix : mixes) {
    run = test::Run(
        {build + "/sample_test", std::string("--gtest_filter=") + mix.cases});
    EXPECT_EQ(run.status, mix.status) << mix.cases << "\n" << run.out;
  }

  // Whatever else ctest did not run is no skip to skipped-tests: a skip for
  // the output, a program not found, another status.
  const std::string output =
      "sample_test.cc:1: Skipped\na reason\n\n[  SKIPPED ] Sample.Skips\n";
  std::string results =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite>\n";
  for (const auto& [name, message] : std::map<std::string, std::string>{
           {"Sample.Passes", "SKIP_REGULAR_EXPRESSION_MATCHED"},
           {"Sample.FailsAfterPrintingTheReport", "Unable to find executable"},
           {"Sample.SkipsAfterFailing", "SKIP_RETURN_CODE=1"},
           {"Sample.Skips", "SKIP_RETURN_CODE=77"}}) {
    results += "<testcase name=\"" + name + "\" status=\"notrun\">" +
               "<skipped message=\"" + message + "\"/><system-out>" + output +
               "</system-out></testcase>\n";
  }
  test::WriteFile(build + "/ctest-results.xml", results + "</testsuite>\n");
  run = SkippedTests({"--counts", build});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "sample: 0 passed, 3 failed, 1 skipped\n");
}

}  // namespace
}  // namespace fsw
