/*
 * Checks small platform services by calling them directly: a seeded random generator, the
 * flush-to-zero mode, the last-error record, directory and path lookup, the processor count and an
 * event that releases one wait. Random and error state carry over from one call to the next, so
 * their tests first seed or clear it, and the order of the calls matters. Where a test needs a
 * second thread, it joins that thread before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/float_modes.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/threads.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

TEST(RandomTest, FollowsTheCLibraryRecurrenceWithPerThreadState) {
  random_seed(1);
  // The values fit state = state * 214013 + 2531011, returned as bits 16 to 30: state 1 becomes
  // 2745024, and 2745024 >> 16 is 41.
  EXPECT_EQ(random_next(), 41);
  EXPECT_EQ(random_next(), 18467);
  EXPECT_EQ(random_next(), 6334);
  EXPECT_EQ(random_next(), 26500);

  int first_on_new_thread = -1;
  std::thread([&] { first_on_new_thread = random_next(); }).join();
  EXPECT_EQ(first_on_new_thread, 41) << "each thread starts from state 1";
  EXPECT_EQ(random_next(), 19169) << "the other thread must not advance this one";
}

TEST(FloatModesTest, FlushToZeroFlushesDenormalResults) {
  // The floating-point mode belongs to a thread, so setting it on a short-lived one keeps it out
  // of later tests.
  std::thread([] {
    enable_flush_to_zero();
    EXPECT_TRUE(flush_to_zero_enabled());
    // Volatile makes the multiplication happen at run time, under the mode just set; a folded
    // constant could keep the denormal.
    volatile float tiny = 1e-30f;
    volatile float product = tiny * 1e-10f;  // 1e-40 is denormal
    EXPECT_EQ(product, 0.0f);
  }).join();
}

TEST(LastErrorTest, FlagsStickAndTextIsCutTo1023Characters) {
  clear_last_error();
  EXPECT_EQ(last_error_text(), "");
  EXPECT_FALSE(error_flag());
  set_last_error("first");
  EXPECT_EQ(last_error_text(), "first");
  EXPECT_TRUE(error_flag());
  EXPECT_FALSE(fatal_error_flag());
  format_last_error("%s %d", "worker", 3);
  EXPECT_EQ(last_error_text(), "worker 3");
  set_fatal_error("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
  EXPECT_TRUE(fatal_error_flag());
  increment_error_count();
  increment_error_count();
  EXPECT_EQ(error_count(), 2);
  const std::string long_text(5000, 'x');
  set_last_error(long_text.c_str());
  EXPECT_EQ(last_error_text().size(), 1023u);
  clear_last_error();
  EXPECT_FALSE(error_flag());
  EXPECT_FALSE(fatal_error_flag());
  EXPECT_EQ(error_count(), 0);
}

using test::ScopedEnvironment;

TEST(PathsTest, ProfileAndTemporaryDirectoriesFollowTheEnvironment) {
  {
    ScopedEnvironment profile("USERPROFILE", "/profiles/ann");
    ScopedEnvironment home("HOME", "/home/ann");
    EXPECT_EQ(user_profile_dir(), "/profiles/ann");
  }
  {
    ScopedEnvironment profile("USERPROFILE", nullptr);
    ScopedEnvironment home("HOME", "/home/ann");
    EXPECT_EQ(user_profile_dir(), "/home/ann");
  }
  {
    ScopedEnvironment tmp("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(temp_dir(), "/var/tmp/x");
  }
  {
    ScopedEnvironment tmp("TMPDIR", nullptr);
    EXPECT_EQ(temp_dir(), "/tmp");
  }
  EXPECT_EQ(join_path("/a", "b.ini"), "/a/b.ini");
  EXPECT_EQ(join_path("/a/", "b.ini"), "/a/b.ini");
  EXPECT_EQ(join_path("", "b.ini"), "b.ini");
}

TEST(PathsTest, ProcessorCountComesFromTheMachineNotTheEnvironment) {
  // With its leading zero, "01" can never equal std::to_string of a count, so a result read from
  // the variable fails on any machine.
  ScopedEnvironment n("NUMBER_OF_PROCESSORS", "01");
  EXPECT_EQ(number_of_processors_text(), std::to_string(processor_count()));
  EXPECT_GE(processor_count(), 1);
}

TEST(AutoResetEventTest, OneSetReleasesOneWait) {
  AutoResetEvent event;
  EXPECT_FALSE(event.wait_for_ms(1));
  event.set();
  event.set();  // setting twice still releases only one wait
  EXPECT_TRUE(event.wait_for_ms(1000));
  EXPECT_FALSE(event.wait_for_ms(1));

  AutoResetEvent started, done;
  std::thread worker([&] {
    started.wait();
    done.set();
  });
  started.set();
  EXPECT_TRUE(done.wait_for_ms(5000));
  worker.join();

  // A reset takes back a set that no wait has used up.
  event.set();
  event.reset();
  EXPECT_FALSE(event.is_set());
}

}  // namespace
}  // namespace kalvora
