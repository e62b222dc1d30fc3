#pragma once
// The FIR half of the phase equaliser: holds the taps and convolves each
// channel with them across the chain's overlapping blocks, by FFT
// overlap-add or, for testing, sample by sample. Channels share nothing but
// the taps, so they may run on the chain's workers.

#include <cstddef>
#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;

class PhaseEqualizerStage : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kMaxBlockLength = 4096;
  static constexpr int32_t kMaxTaps = 8192;
  static constexpr int32_t kHistory = 8192;
  static constexpr int32_t kMaxOrder = 14;
  static constexpr int32_t kSpectrumFloats = 16416;

  // The buffers below start as zero pages from operator new: building the
  // stage writes none of its 2.5 MB. `thread_workspaces`: kStageThreadBuffers
  // of them, the first the calling thread's; channel c transforms with the
  // FFT buffer of workspace c.
  explicit PhaseEqualizerStage(const StageWorkspace* thread_workspaces);
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  // Clears the per-block buffers; the slow path's histories stay.
  void reset() override;
  void mark_taps_changed() { taps_changed = 1; }
  // Filters the first L samples of each plane (6144 floats apart) in place.
  // With workers allowed, channel w > 0 runs on worker w as `job`.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag, bool slow,
               float lookahead);
  // A worker's part of the current process call: channel `channel` (1 ..).
  void run_channel_job(int32_t channel);

  int32_t tap_offset = 20;
  int32_t tap_count = 112;
  float taps[kMaxTaps];
  float input_copy[kChannels][kMaxBlockLength];
  float history[kChannels][kHistory];
  float saved_history[kChannels][kHistory];
  int32_t position[kChannels] = {};
  int32_t saved_position[kChannels] = {};
  float tap_spectrum[kSpectrumFloats];
  // One transform buffer a channel, so that channels can run at once. Rows
  // are a multiple of 64 bytes long and the first starts on a 64-byte
  // boundary, so every row takes FFTW's vector plans.
  alignas(64) float work[kChannels][kSpectrumFloats];
  float overlap_input[kChannels][kSpectrumFloats];
  float tail[kChannels][kSpectrumFloats];
  int32_t transform_order = -1;
  int32_t transform_size = -1;
  uint8_t taps_changed = 0;
  SplitJobs* split_jobs = nullptr;  // null: every channel runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;

 private:
  // What a process call hands each channel.
  struct Pass {
    float* planes = nullptr;
    int32_t channels = 0;
    int32_t length = 0;
    int32_t overlap = 0;
    int32_t k_tail = 0;
    bool slow = false;
    const float* wx = nullptr;
    const float* wo = nullptr;
    const float* wi = nullptr;
  };
  void filter_channel(int32_t ch);

  void prepare_tap_spectrum();
  float fir_step(int32_t channel, float x);
  void save_state(int32_t channel);
  void restore_state(int32_t channel);

  Pass pass_;
  int32_t cached_transform_size = -1;
  float cached_lookahead = -1.0f;
};

}  // namespace kalvora
