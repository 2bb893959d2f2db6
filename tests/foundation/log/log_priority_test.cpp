// The desktop log's threshold for standard error: without TARNEL_LOG_PRIORITY
// only warnings and errors are written; the variable lowers or raises it. Run
// once per setting (see CMakeLists.txt), since the log reads the variable once
// per process; TARNEL_TEST_WANT_MINIMUM says which priority this run expects.
#include <android/log.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(LogPriorityTest, WritesOnlyLinesAtOrAboveTheThreshold) {
  const char* want = std::getenv("TARNEL_TEST_WANT_MINIMUM");
  ASSERT_NE(want, nullptr) << "run through ctest, which sets the expected threshold";
  const int minimum = std::atoi(want);
  for (int prio = ANDROID_LOG_VERBOSE; prio <= ANDROID_LOG_FATAL; ++prio) {
    SCOPED_TRACE(prio);
    testing::internal::CaptureStderr();
    __android_log_print(prio, "LogTest", "line %d", prio);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!written.empty(), prio >= minimum) << written;
  }
}

}  // namespace
