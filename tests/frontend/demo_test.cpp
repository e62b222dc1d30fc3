// The bundled demo file and the generator it comes from. Regenerate with
//   test_frontend --gtest_also_run_disabled_tests --gtest_filter=Demo.DISABLED_Regenerate

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/demo_signal.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

std::string demo_path() { return std::string(KALVORA_SOURCE_DIR) + "/" + kDemoPath; }

TEST(Demo, CommittedFileComesFromItsGenerator) {
  const std::string committed = read_file(demo_path());
  EXPECT_LT(committed.size(), 1000000u);
  const auto stored = parse_wav(committed);
  const auto generated = parse_wav(make_demo_wav());
  ASSERT_TRUE(stored && generated);
  EXPECT_EQ(stored->header, generated->header);
  EXPECT_EQ(stored->sample_rate, 44100);
  EXPECT_EQ(stored->channels, 2);
  ASSERT_EQ(stored->samples.size(), generated->samples.size());
  // Another maths library may round a sample the other way.
  for (size_t i = 0; i < stored->samples.size(); ++i) {
    ASSERT_LE(std::abs(stored->samples[i] - generated->samples[i]), 1) << i;
  }
}

TEST(Demo, DISABLED_Regenerate) { write_file(demo_path(), make_demo_wav()); }

}  // namespace
}  // namespace kalvora::test
