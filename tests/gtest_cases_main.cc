// The main of every test program: GoogleTest's own, except for its exit
// status when the tests it ran were all skipped and none failed. It is then
// FOLIOSWITCH_SKIP_STATUS, which ctest counts as a skip (gtest_cases.cmake).
// A test that fails exits with GoogleTest's 1 as ever, whatever its output
// says: a failure message may print any bytes, a skip's report among them.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (status == 0 && run.skipped_test_count() > 0 &&
      run.successful_test_count() == 0 && run.failed_test_count() == 0) {
    return FOLIOSWITCH_SKIP_STATUS;
  }
  return status;
}
