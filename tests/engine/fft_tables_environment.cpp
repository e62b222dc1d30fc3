// The shared FFT plans exist before any test of this program runs.
#include <gtest/gtest.h>

#include "platform/fft.h"

namespace kalvora {
namespace {

class EngineFftTables : public ::testing::Environment {
 public:
  void SetUp() override { init_fft_tables(); }
};
const auto* const engine_fft_tables = ::testing::AddGlobalTestEnvironment(new EngineFftTables);

}  // namespace
}  // namespace kalvora
