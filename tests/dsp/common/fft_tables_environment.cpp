// The shared FFT plans exist before any test of this program runs.
#include <gtest/gtest.h>

#include "platform/fft.h"

namespace kalvora {
namespace {

class CommonFftTables : public ::testing::Environment {
 public:
  void SetUp() override { init_fft_tables(); }
};
const auto* const common_fft_tables = ::testing::AddGlobalTestEnvironment(new CommonFftTables);

}  // namespace
}  // namespace kalvora
