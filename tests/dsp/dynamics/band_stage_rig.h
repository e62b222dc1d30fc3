#pragma once
// A block context with window tables and a scratch pool, a workspace and
// block planes, for driving the band processors and the multiband engine
// block by block the way the chain does: each block covers N samples and the
// next one starts N - overlap later.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora::test {

struct BandStageRig {
  explicit BandStageRig(int32_t order, float rate = 44100.0f) {
    init_fft_tables();
    masks = std::make_unique<WindowMasks>();
    pool = std::make_unique<ScratchPool>();
    context = std::make_unique<BlockContext>(masks.get(), pool.get());
    const int32_t length = 1 << order;
    context->block_length = length;
    context->overlap = length / 4;
    context->second_overlap = length / 4;
    context->fft_order = order;
    context->sample_rate = rate;
    context->refresh(0);
    for (StageWorkspace& w : workspaces) w = make_stage_workspace(false);
    planes.assign(8 * kPlaneStride, 0.0f);
  }
  ~BandStageRig() {
    for (StageWorkspace& w : workspaces) free_stage_workspace(w);
  }
  BandStageRig(const BandStageRig&) = delete;
  BandStageRig& operator=(const BandStageRig&) = delete;

  int32_t length() const { return context->block_length; }
  int32_t step() const { return context->block_length - context->overlap; }

  // Loads block `index` of `signal(t, c)` into the planes, windowed as the
  // engine's input ring windows it.
  template <class F>
  void load_block(int32_t index, int32_t channels, F&& signal) {
    for (int32_t c = 0; c < channels; ++c) {
      float* x = plane(planes.data(), c);
      for (int32_t i = 0; i < length(); ++i) x[i] = masks->input_window[i] * signal(index * step() + i, c);
    }
  }

  // RMS of channel c over the block's middle, where the window is 1.
  double middle_rms(int32_t c) const {
    const float* x = plane(planes.data(), c);
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t i = context->overlap; i < length() - context->overlap; ++i, ++count) sum += double(x[i]) * x[i];
    return std::sqrt(sum / count);
  }

  // Runs `blocks` blocks of a stereo 1 kHz sine (7 Hz apart per channel)
  // through `stage`; returns channel 0's middle RMS of the last block.
  template <class Stage>
  double run_sine(Stage& stage, uint8_t* order_byte, double amplitude, int blocks);

  std::unique_ptr<WindowMasks> masks;
  std::unique_ptr<ScratchPool> pool;
  std::unique_ptr<BlockContext> context;
  StageWorkspace workspaces[8];
  std::vector<float> planes;
};

inline float sine_at(double amplitude, double frequency, int64_t t, float rate) {
  return static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(t) / rate));
}

template <class Stage>
double BandStageRig::run_sine(Stage& stage, uint8_t* order_byte, double amplitude, int blocks) {
  for (int k = 0; k < blocks; ++k) {
    load_block(k, 2, [&](int64_t t, int c) { return sine_at(amplitude, 1000.0 + 7.0 * c, t, 44100.0f); });
    stage.process(context.get(), planes.data(), 2, order_byte);
  }
  return middle_rms(0);
}

inline double level_db(double rms) { return 20.0 * std::log10(rms); }

}  // namespace kalvora::test
