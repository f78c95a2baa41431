// The test bench's reading of the sanitizer reports of the processes a test starts
// (tests/support/SanitizerReports.cpp). Each case starts a child that reports on purpose with its
// output thrown away and its exit code unread, as a test that starts a server on demand does: only
// the bench's reading can fail it. The program is registered as a run that must fail, each of
// those cases naming the process and its report, and the clean child's case passing.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunProgram.h"

namespace {

const std::string kChild = KRV_TEST_BIN_DIR "/krv_report_on_purpose";

void RunUnwatched(const char* what) {
  krvtest::ProgramRun run = krvtest::RunProgram({kChild, what}, "/dev/null", "/dev/null", 60000);
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut);
}

TEST(ChildReportTest, HeapOverflowInAChild) { RunUnwatched("overflow"); }
TEST(ChildReportTest, UndefinedBehaviourInAChild) { RunUnwatched("undefined"); }
TEST(ChildReportTest, OverflowInAProgramTheChildStarts) { RunUnwatched("through"); }
TEST(ChildReportTest, CleanChildPasses) { RunUnwatched("clean"); }

}  // namespace
