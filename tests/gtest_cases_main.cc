// The main of every test program: GoogleTest's own, except for its exit
// status when the tests it ran were all skipped and none failed. It is then
// FOLIOSWITCH_SKIP_STATUS, which ctest counts as a skip (gtest_cases.cmake).
// A test that fails exits with GoogleTest's 1 as ever, whatever its output
// says: a failure message may print any bytes, a skip's report among them.
// Some passed and some skipped is a pass (0), not a skip.
//
// Only this main decides the status: a program that ends before its run
// has reached the end, through exit() from inside a test (or quick_exit(),
// but on macOS, which has none), ends with 1, whatever status it asked for,
// the skip status among them. _Exit(), _exit() and a signal end the process
// without running anything of ours, with their own status, which only a
// test that asks for the skip status by number could make look like a skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Set once RUN_ALL_TESTS has returned.
bool runFinished = false;
// The process whose run is checked: not a child forked by a test, which may
// end with exit() as it likes.
pid_t runProcess = 0;

void EndsOnlyAfterTheRun() {
  if (!runFinished && getpid() == runProcess) _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A death test's child runs one statement, which may end with exit().
  if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
    runProcess = getpid();
    std::atexit(EndsOnlyAfterTheRun);
#if !defined(__APPLE__)  // macOS has no quick_exit
    std::at_quick_exit(EndsOnlyAfterTheRun);
#endif
  }
  const int status = RUN_ALL_TESTS();
  runFinished = true;
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (status == 0 && run.skipped_test_count() > 0 &&
      run.successful_test_count() == 0 && run.failed_test_count() == 0) {
    return FOLIOSWITCH_SKIP_STATUS;
  }
  return status;
}
