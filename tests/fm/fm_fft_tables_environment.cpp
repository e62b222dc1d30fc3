// The shared FFT plans exist before any test of this program runs.
#include <gtest/gtest.h>

#include "platform/fft.h"

namespace kalvora {
namespace {

class FmFftTables : public ::testing::Environment {
 public:
  void SetUp() override { init_fft_tables(); }
};
const auto* const fm_fft_tables = ::testing::AddGlobalTestEnvironment(new FmFftTables);

}  // namespace
}  // namespace kalvora
