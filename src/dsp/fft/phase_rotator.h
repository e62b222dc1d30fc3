#pragma once
// The phase rotator: as an FFT filter, and for short latencies as a stereo
// impulse response built from the FFT filter's response.

#include <cstdint>
#include <memory>

#include "dsp/fft/block_convolver.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct LowLatencySettings;
struct PhaseRotatorSettings;

// An all-pass whose phase turns by a settable number of full turns across
// the spectrum, applied to whole blocks.
class FftFilter : public ProcessingStage {
 public:
  static constexpr int32_t kMaxBins = 2048;
  static constexpr int32_t kMaxSize = 2 * kMaxBins;

  FftFilter(const StageWorkspace& workspace, PhaseRotatorSettings* settings);
  // Forgets what the chain's blocks carried (see process).
  void reset() override;
  void restart_running_state();
  // Orders above 12 are ignored (the tables hold 2048 bins).
  void set_fft_order(int32_t order);
  // Rebuilds the per-bin response when the rate, N or a setting changed.
  void build_response();
  // Filters the first N samples of each plane (6144 floats apart) in place,
  // as one circular transform of each plane.
  void apply(float* planes, int32_t channel_count, uint8_t* order_flag);
  // The rotator on one block of the chain, whose planes hold the signal under
  // the block's input window, as a linear filter across the blocks (see
  // BlockConvolver). The response on the block's bins is the one `apply`
  // gives, its lead kept to the block's last eighth. A block of another
  // length than the tables' gets `apply`.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);
  // Turns one packed spectrum by the response, in place; bin N/2 stays.
  void multiply_spectrum(float* spectrum) const;

  PhaseRotatorSettings* settings;
  uint8_t new_data = 0;  // set when a response was built; the display clears it
  // Phase per bin scaled by N/4096 and wrapped into [-1, 1], for display.
  float phase_display[kMaxBins] = {};
  int32_t bins_below_10k = 0;
  float cos_table[kMaxBins] = {};
  float sin_table[kMaxBins] = {};

 private:
  float cached_rate = -1.0f;
  int32_t cached_n = -1;
  float cached_start = -1.0f;
  float cached_speed = -1.0f;
  float cached_smooth = -1.0f;
  float cached_rotations = -1.0f;

  // The response as the convolver's kernel, rebuilt at the next block after
  // the tables change.
  void build_kernel();

  bool kernel_stale = true;
  BlockConvolver convolver;
  alignas(64) float frame[kMaxSize + 2] = {};
};

// The FIR half of the low-latency rotator: a short window of the rotator's
// impulse response run across the chain's overlapping blocks.
class ImpulseResponseFilter : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kRing = 4096;

  ImpulseResponseFilter();
  // Clears the input copies; the histories stay.
  void reset() override;
  void process_block(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  int32_t look_ahead = 20;
  int32_t look_back = 112;
  int32_t total = 132;
  float taps[kRing] = {};
  float input_copy[kChannels][kRing] = {};
  float history[kChannels][kRing] = {};
  float saved_history[kChannels][kRing] = {};
  int32_t position[kChannels] = {};
  int32_t saved_position[kChannels] = {};

 private:
  float fir_step(float x, int32_t channel);
};

// The phase rotator for short blocks: the rotator's impulse response,
// shortened to the look-around settings, as a time-domain FIR, followed by a
// per-bin gain that corrects the magnitude error of the shortening, run as a
// linear filter across the chain's blocks.
class ImpulseResponseStereo : public ProcessingStage {
 public:
  static constexpr int32_t kResponseLength = 4096;
  // The window must lie inside the response.
  static constexpr int32_t kMaxLookAhead = 2048;

  ImpulseResponseStereo(const StageWorkspace& workspace, LowLatencySettings* settings);
  ~ImpulseResponseStereo() override;
  // Forces a rebuild at the next block.
  void reset() override;
  // The FIR's histories emptied; its response stays.
  void restart_running_state();
  void process(const BlockContext* context, float* planes, int32_t channel_count, FftFilter* response,
               uint8_t* order_flag);
  // Samples by which the FIR delays the centre of the rotator's response:
  // the look-ahead setting as the filter takes it.
  int32_t latency() const;

  LowLatencySettings* settings;
  std::unique_ptr<ImpulseResponseFilter> fir;
  float correction[kResponseLength] = {};
  // The correction as a linear filter across the chain's blocks: a per-bin
  // gain on a windowed block would flutter steady tones at the block rate as
  // any circular filter there does. Its response is kept to the block's
  // quarter on either side of its centre, so that it stays real.
  std::unique_ptr<BlockConvolver> correction_filter;

 private:
  float cached_start = 0.0f;
  float cached_speed = 0.0f;
  float cached_smooth = 0.0f;
  int32_t cached_bins = -1;
  float cached_rotations = 0.0f;
  int32_t cached_n = -1;
  int32_t cached_ahead = -1;
  int32_t cached_back = -1;
  float cached_rate = -1.0f;  // rate the response was last built for
  // Impulse response and the two correction transforms (N + 2 floats each).
  float impulse[kResponseLength + 2] = {};
  float taps_spectrum[kResponseLength + 2] = {};
  float unit_spectrum[kResponseLength + 2] = {};
  float correction_response[kResponseLength + 2] = {};
};

}  // namespace kalvora
