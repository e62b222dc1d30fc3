// Duro Zizi band processor: added harmonics only when it has strength, and
// settings that index bins kept in range.

#include "dsp/fft/true_bass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "settings/duro_zizi_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"

namespace kalvora {
namespace {

constexpr int32_t kBiyfTestStride = 6144;

struct BiyfRig {
  BiyfRig() : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    init_fft_tables();
    for (auto& w : workspaces) w = make_stage_workspace(true);
    test::set_quarter_overlap_block(context);
    bass = std::make_unique<TrueBass>(workspaces, &settings);
  }
  ~BiyfRig() {
    // Destroyed by hand because it was built on the workspaces; left to the member destructors, it
    // would go only after this body had freed them.
    bass.reset();
    for (auto& w : workspaces) free_stage_workspace(w);
  }
  // Added signal of the last of `blocks` blocks of a bass tone.
  std::vector<float> run(int blocks) {
    // The 7.0 fill exposes stale output: the zero-volume test expects exact zeros, which come out
    // only if process overwrites these samples rather than skipping them or adding to them.
    std::vector<float> planes(2 * kBiyfTestStride), out(2 * kBiyfTestStride, 7.0f);
    uint8_t order_flag = 0;
    // Blocks start 768 samples apart, 1024 less the 256-sample overlap, so the sine keeps its
    // phase: sample 768 of block 0 and sample 0 of block 1 are the same instant.
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1024; ++k)
          planes[c * kBiyfTestStride + k] =
              static_cast<float>(8000.0 * std::sin(2 * M_PI * 60.0 * (b * 768 + k) / 44100.0) * masks->input_window[k]);
      const std::vector<float> before = planes;
      bass->processors[0].process(&context, planes.data(), out.data(), 2, &order_flag);
      EXPECT_EQ(planes, before);
    }
    return out;
  }
  // Must stay declared ahead of context: members are initialised in declaration order, and
  // context's initialiser reads masks.get().
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
  StageWorkspace workspaces[kStageThreadBuffers]{};
  DuroZiziSettings settings;
  std::unique_ptr<TrueBass> bass;
};

TEST(BiyfProcessor, AddsNothingAtZeroVolumeAndFiniteHarmonicsOtherwise) {
  {
    BiyfRig rig;
    rig.settings.bands[0].volume = 0.0f;
    const std::vector<float> out = rig.run(3);
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 1024; ++k) ASSERT_EQ(out[c * kBiyfTestStride + k], 0.0f);
  }
  BiyfRig rig;
  const std::vector<float> out = rig.run(4);
  double energy = 0.0;
  for (int k = 0; k < 1024; ++k) {
    ASSERT_TRUE(std::isfinite(out[k]));
    ASSERT_EQ(out[k], out[kBiyfTestStride + k]);  // the same input gives the same addition
    energy += out[k] * out[k];
  }
  EXPECT_GT(energy, 0.0);
  EXPECT_GT(rig.bass->processors[0].bass_level[0], 0.0f);
}

TEST(BiyfProcessor, BinSettingsOutOfRangeStayInsideTheSpectrum) {
  // 1e12 is beyond what a 32-bit bin index can hold, -3 is negative, and NaN makes ordered
  // comparisons false, so it can slip through a plain min/max clamp.
  for (float voice : {1e12f, -3.0f, NAN}) {
    BiyfRig rig;
    rig.settings.bands[0].voice_start = voice;
    rig.settings.bands[0].look_up_factor = 1e9f;
    rig.settings.bands[0].peak_frequency = 1e9f;
    const std::vector<float> out = rig.run(2);
    for (int k = 0; k < 1024; ++k) ASSERT_TRUE(std::isfinite(out[k])) << voice << " " << k;
  }
}

}  // namespace
}  // namespace kalvora
