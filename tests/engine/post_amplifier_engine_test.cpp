// The post amplifier scales what the program writes by its factor, with the
// FM transmitter off and with it and its stereo encoder on at a rate below
// the multiplex's, where the main path writes plain left and right rather
// than a composite.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

double rms_db(const std::vector<float>& words) {
  const std::vector<int16_t> written = test::to_pcm16(words);
  double energy = 0.0;
  // After the first half second, where the chain has settled.
  const size_t first = 44100;
  for (size_t i = first; i < written.size(); ++i) energy += static_cast<double>(written[i]) * written[i];
  return 10.0 * std::log10(energy / static_cast<double>(written.size() - first));
}

std::vector<float> run_with_post_amplifier(const std::vector<float>& input, bool fm_on, float post_amplifier) {
  return test::run_configured_engine(input, [&](AudioEngine& engine) {
    engine.settings.fm_transmitter.enabled = fm_on ? 1 : 0;
    engine.settings.fm_transmitter.stereo_encoder = fm_on ? 1 : 0;
    engine.engine_settings.post_amplifier = post_amplifier;
  });
}

TEST(PostAmplifier, ScalesTheWrittenLevelWithAndWithoutTheFmTransmitter) {
  const std::vector<float> input = test::music_like(2.0, 44100);
  for (const bool fm_on : {false, true}) {
    SCOPED_TRACE(fm_on ? "FM transmitter on at 44.1 kHz" : "FM transmitter off");
    const double loud = rms_db(run_with_post_amplifier(input, fm_on, 0.92f));
    const double quiet = rms_db(run_with_post_amplifier(input, fm_on, 0.5f));
    EXPECT_NEAR(quiet - loud, 20.0 * std::log10(0.5 / 0.92), 0.1);
  }
}

}  // namespace
}  // namespace kalvora
