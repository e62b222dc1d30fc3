#include "dsp/common/bin_magnitudes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kalvora {
namespace {

// The declipper's repair depends on these bits: they must be those of
// std::hypot for every finite bin, at every level a spectrum of 16-bit audio
// reaches and beyond, in the paired lanes and in an odd last bin.
TEST(BinMagnitudes, SameBitsAsHypotForFiniteBins) {
  std::vector<float> spectrum = {0.0f, 0.0f, 3.0f, 4.0f, -3.0f, 4.0f, 1e-30f, 1e-30f,
                                 std::numeric_limits<float>::denorm_min(), 0.0f,
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                 1.0f, std::numeric_limits<float>::epsilon(), -0.0f, -7.5f};
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int i = 0; i < 20001; ++i) spectrum.push_back(std::ldexp(mantissa(generator), exponent(generator)));
  // An odd number of bins leaves one for the plain path.
  if ((spectrum.size() / 2) % 2 == 0) spectrum.insert(spectrum.end(), {2.0f, -1.0f});
  const int32_t bins = static_cast<int32_t>(spectrum.size() / 2);
  std::vector<float> magnitudes(bins, -1.0f);
  bin_magnitudes(spectrum.data(), bins, magnitudes.data());
  for (int32_t k = 0; k < bins; ++k) {
    const float expected = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
    ASSERT_EQ(std::bit_cast<uint32_t>(magnitudes[k]), std::bit_cast<uint32_t>(expected))
        << "bin " << k << ": " << spectrum[2 * k] << ", " << spectrum[2 * k + 1];
  }
}

}  // namespace
}  // namespace kalvora
