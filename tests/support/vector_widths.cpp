/*
 * Splits the asked widths by what the processor supports and returns the supported ones, noting
 * both groups in the running GoogleTest record.
 */
#include "support/vector_widths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/vector_width.h"

namespace kalvora::test {
std::vector<int> vector_widths_run_here(std::initializer_list<int> asked) {
  const int widest = processor_vector_width();
  // Shared by all calls, so the console line is printed once per process.
  static bool said = false;
  std::vector<int> widths;
  std::string ran;
  std::string left_out;
  for (const int bits : asked) {
    // With 512, 256 and 128 asked and 256 the widest, ran becomes "256 128" and left_out "512".
    std::string& list = bits <= widest ? ran : left_out;
    if (bits <= widest) widths.push_back(bits);
    list += (list.empty() ? "" : " ") + std::to_string(bits);
  }
  ::testing::Test::RecordProperty("vector_widths_run", ran);
  if (!left_out.empty()) ::testing::Test::RecordProperty("vector_widths_not_on_this_processor", left_out);
  if (!said) {
    said = true;
    std::printf("[ vectors  ] kernel forms tested up to %d bits%s\n", widest,
                widest < 512 ? "; this processor has no AVX-512, so its forms are not run" : "");
  }
  return widths;
}

}  // namespace kalvora::test
