// A block geometry for the clipper tests: context, window tables, scratch
// pool, eight workspaces, the chain-sized work area and default settings.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/clipper/clip.h"
#include "platform/fft.h"
#include "settings/clipper_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora::test {

struct ClipRig {
  explicit ClipRig(int32_t order, float rate = 44100.0f, SplitJobs* jobs = nullptr)
      : masks(std::make_unique<WindowMasks>()),
        pool(std::make_unique<ScratchPool>()),
        context(masks.get(), pool.get()),
        settings(std::make_unique<ClipperSettings>()),
        work(Clip::kChannels * Clip::kWorkSliceFloats, 0.0f),
        source(kMaxChannels * kPlaneStride, 0.0f),
        output(kMaxChannels * kPlaneStride, 0.0f) {
    init_fft_tables();
    for (StageWorkspace& w : workspaces) w = make_stage_workspace(true);
    settings->reset_defaults(true);
    // Off unless a test asks for it: its neighbourhood step reshapes tones
    // even where nothing clips, which hides the rebuild invariants.
    settings->advanced_bass_protection = 0;
    context.block_length = 1 << order;
    context.overlap = (1 << order) / 4;
    context.second_overlap = context.overlap;
    context.fft_order = order;
    context.sample_rate = rate;
    context.refresh(0);
    clip = std::make_unique<Clip>(workspaces.data(), settings.get(), jobs, 40);
  }
  ~ClipRig() {
    clip.reset();
    for (StageWorkspace& w : workspaces) free_stage_workspace(w);
  }
  ClipRig(const ClipRig&) = delete;
  ClipRig& operator=(const ClipRig&) = delete;

  int32_t size() const { return context.block_length; }
  const float* envelope() const { return masks->input_window; }

  // Fills channel c with f(t) times the block's input window, as the chain hands blocks over.
  template <class F>
  void load(int32_t c, F&& f) {
    for (int32_t j = 0; j < size(); ++j) source[c * kPlaneStride + j] = f(j) * masks->input_window[j];
  }

  void run(int32_t channels, bool quick, bool oversample = false) {
    clip->process(&context, work.data(), source.data(), source.data(), output.data(), oversample ? 1 : 0, channels,
                  0, nullptr, quick ? 1 : 0);
  }

  std::unique_ptr<WindowMasks> masks;
  std::unique_ptr<ScratchPool> pool;
  BlockContext context;
  std::array<StageWorkspace, Clip::kChannels> workspaces{};
  std::unique_ptr<ClipperSettings> settings;
  std::vector<float> work;
  std::vector<float> source;
  std::vector<float> output;
  std::unique_ptr<Clip> clip;
};

// Partials at 110, 440, 1250, 3100 and 7300 Hz with a slow swell; peak about `peak`.
inline float music_like(int32_t t, float peak, float rate = 44100.0f, int32_t channel = 0) {
  constexpr float kTwoPi = 6.2831853f;
  const float x = static_cast<float>(t) / rate;
  const float phase = 0.7f * static_cast<float>(channel);
  const float v = 0.40f * std::sin(kTwoPi * 110.0f * x + phase) + 0.25f * std::sin(kTwoPi * 440.0f * x) +
                  0.15f * std::sin(kTwoPi * 1250.0f * x + 1.0f) + 0.12f * std::sin(kTwoPi * 3100.0f * x + phase) +
                  0.08f * std::sin(kTwoPi * 7300.0f * x + 2.0f);
  return peak * v * (0.8f + 0.2f * std::sin(kTwoPi * 3.0f * x));
}

}  // namespace kalvora::test
