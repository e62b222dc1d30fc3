#pragma once
// The phase rotator: as an FFT filter, and for short latencies as a stereo
// impulse response built from the FFT filter's response.

#include <cstdint>
#include <memory>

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
  static constexpr int32_t kChannels = 8;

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
  // the block's input window. Multiplying a windowed block's spectrum would
  // shift its content against that window by the curve's group delay, and
  // the chain's cross-fade would then no longer sum flat: a steady tone would
  // flutter at the block rate. So the block's signal is joined to the signal
  // of the previous blocks, convolved linearly with the response at twice
  // the block's order, and put back under the window. The response on the
  // block's bins is the one `apply` gives, its lead kept to the block's last
  // eighth (see build_kernel); only what lies beyond the block's end, which
  // its fading window hides, is missing. Each block's start also takes over
  // what the previous block's end, filtered before this block came, got
  // wrong, so that the blocks cross-fade to the filtered chain output.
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

  // The response as a linear kernel: its causal part and, wrapped to the
  // end, the last quarter (which precedes the centre), transformed at order
  // + 1. Rebuilt at the next block after the tables change.
  void build_kernel();
  // Samples of the past each frame carries before the block: the causal
  // reach of the kernel.
  int32_t history_length() const { return 3 * fft_size() / 4; }

  struct ChannelState {
    // The block's own input over the overlap with the next block, as it came.
    float overlap_input[kMaxBins] = {};
    // The signal before the next block's start, out of the window.
    float history[3 * kMaxSize / 4] = {};
    // The block's filtered signal over the overlap with the next block, out
    // of the window, and whether it belongs to the block before this one.
    float tail_output[kMaxBins] = {};
    bool tail_valid = false;
  };
  // Most of the previous block's error a block's start takes over, relative
  // to its own cross-fade weight.
  static constexpr float kMaxTakeOver = 1000.0f;
  static void clear_channel(ChannelState& state);

  bool kernel_stale = true;
  int32_t kernel_order = -1;
  int32_t state_size = -1;
  int32_t state_overlap = -1;
  ChannelState channel_state[kChannels];
  alignas(64) float kernel[2 * kMaxSize + 2] = {};
  alignas(64) float frame[2 * kMaxSize + 2] = {};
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
// per-bin gain that corrects the magnitude error of the shortening.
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
};

}  // namespace kalvora
