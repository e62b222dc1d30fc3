#include "stage/float_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kalvora {
namespace {

// Every float a setting can hold lands in a defined bin of [0, 32].
TEST(FloatIndex, EveryFloatLandsInADefinedBin) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    double value;
    int32_t expected;
  };
  const Case cases[] = {
      {0.0, 0},       {0.99, 0},     {1.0, 1},        {31.999, 31},      {32.0, 32},
      {-0.5, 0},      {-1e-45, 0},   {-3.4e38, 0},    {-kInf, 0},        {3.4e38, 32},
      {kInf, 32},     {1e4, 32},     {2147483648.0, 32}, {-2147483649.0, 0}, {1e-45, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(float_index(c.value, 0, 32), c.expected) << c.value;
  EXPECT_EQ(float_index(std::nan(""), 0, 32), 0);
  EXPECT_EQ(float_index(std::nan(""), 0, 32, 32), 32);
  // Truncation toward zero inside a range below zero, as a cast would.
  EXPECT_EQ(float_index(-1.5, -4, 4), -1);
  EXPECT_EQ(float_index(-0.5, -4, 4), 0);
  EXPECT_EQ(float_index(-7.0, -4, 4), -4);
}

}  // namespace
}  // namespace kalvora
