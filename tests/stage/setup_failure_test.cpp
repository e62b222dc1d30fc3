/*
 * Checks that a setup failure is recorded as a fatal error and handed to the installed handler,
 * and that the default handler prints the message and exits with code 1.
 */
#include "stage/setup_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/last_error.h"

namespace kalvora {
namespace {

// The handler is a plain function pointer and cannot capture, so the message travels through this
// variable.
std::string reported;
void record(const char* message) { reported = message; }

TEST(SetupFailure, RecordsAFatalErrorAndHandsItToTheHandler) {
  clear_last_error();
  const SetupFailureHandler previous = set_setup_failure_handler(&record);
  report_setup_failure("ippsDFTInitAlloc_R_32f failed, unable to proceed.");
  set_setup_failure_handler(previous);
  EXPECT_EQ(reported, "ippsDFTInitAlloc_R_32f failed, unable to proceed.");
  EXPECT_TRUE(fatal_error_flag());
  EXPECT_EQ(last_error_text(), "ippsDFTInitAlloc_R_32f failed, unable to proceed.");
  clear_last_error();
}

TEST(SetupFailureDeathTest, DefaultHandlerEndsTheRunWithTheMessage) {
  // This style runs the test binary anew for the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report_setup_failure("ippsFFTInitAlloc_R_32f failed, unable to proceed."),
              ::testing::ExitedWithCode(1), "kalvora: ippsFFTInitAlloc_R_32f failed, unable to proceed.");
}

}  // namespace
}  // namespace kalvora
