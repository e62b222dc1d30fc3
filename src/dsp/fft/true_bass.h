#pragma once
// The Duro Zizi bass enhancer: two processors, each deriving added bass
// harmonics from a channel's low band (the low band squared with its sign,
// softly limited against an envelope of the input bass, shaped to stay under
// a sloping copy of the input's bass spectrum) for the sequence to mix in.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct BiyfBandSettings;
struct DuroZiziSettings;

class BiyfProcessor : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kMaxLength = 4608;

  BiyfProcessor(const StageWorkspace* thread_workspaces, BiyfBandSettings* settings);
  // Envelopes back to 1.0, histories and levels to 0.
  void reset() override;
  // Writes each channel's added bass into `output` (planes layout); the
  // input planes are not changed. The channels share nothing: with workers
  // allowed, lane 1 (channels 1, 3, ...) runs on worker 1 as `job`.
  void process(const BlockContext* context, const float* planes, float* output, int32_t channel_count,
               uint8_t* order_flag);
  // The worker's part of a split block.
  void run_lane_job(int32_t lane);

  // Threads a block's channels spread over.
  static constexpr int32_t kLanes = 2;

  BiyfBandSettings* settings;
  float gain = 1.0f;
  // Read and cleared by the meter history.
  float bass_level[2] = {};
  float added_level[2] = {};
  float bass_envelope[kChannels] = {};
  float voice_envelope[kChannels] = {};
  float bass_history[kChannels][kMaxLength] = {};
  float voice_history[kChannels][kMaxLength] = {};
  SplitJobs* split_jobs = nullptr;  // null: every channel runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;

 private:
  // What every channel of a block reads, worked out once per block.
  struct BlockValues {
    const float* planes = nullptr;
    float* output = nullptr;
    int32_t channels = 0;
    int32_t n = 0;
    int32_t half = 0;
    int32_t m = 0;
    int32_t d = 0;
    int32_t k1 = 0;
    int32_t k2 = 0;
    int32_t kv = 0;
    // Bins below these can be non-zero after the roll-offs; above them the
    // gains have run down to 0.
    int32_t bass_live = 0;
    int32_t harmonics_live = 0;
    float a = 0.0f;
    float q = 0.0f;
    float c = 0.0f;
    float s = 0.0f;
    float decay = 0.0f;
    float steepness = 0.0f;
    float rumble = 0.0f;
    float level = 0.0f;
    const float* bw = nullptr;
    const float* fw = nullptr;
    const float* tw = nullptr;
  };
  // One thread's scratch. `bass` and `voice` are transformed in place: on a
  // 64-byte boundary they take FFTW's vector plans.
  struct alignas(64) Lane {
    alignas(64) float limit[kMaxLength] = {};
    alignas(64) float bass[kMaxLength + 2] = {};
    alignas(64) float voice[kMaxLength + 2] = {};
    float input_spectrum[kMaxLength + 2] = {};  // the drop limits' bins of the block's spectrum
    float voice_level[kMaxLength] = {};         // the voice envelope, sample by sample
  };

  void run_lane(int32_t lane);
  void process_channel(int32_t ch, Lane& scratch, uint8_t* fft_buffer);
  // The gains of a roll-off from first_bin to the top bin: g, g x ratio, ...
  // as the running product takes them. Returns the bin count below which a
  // rolled-off spectrum can be non-zero: first_bin, or one past the last
  // gain that is not 0.
  int32_t fill_roll_off(float* gains, int32_t first_bin, float g, float ratio) const;
  // Scales bins first_bin .. live_bins - 1; the bins above are left as they
  // are, for a padded inverse that reads them as 0.
  void roll_off(float* spectrum, int32_t first_bin, int32_t live_bins, const float* gains) const;
  void roll_off_pair(float* a, float* b, int32_t first_bin, int32_t live_bins, const float* gains,
                     uint8_t* fft_buffer) const;

  BlockValues block_;
  // The block's roll-off gains per bin, read by every channel.
  float bass_roll_off_[kMaxLength / 2 + 1] = {};
  float harmonics_roll_off_[kMaxLength / 2 + 1] = {};
  Lane lanes_[kLanes];
};

class TrueBass {
 public:
  TrueBass(const StageWorkspace* thread_workspaces, DuroZiziSettings* settings);
  // Both processors' envelopes and histories back to their start.
  void restart_running_state();

  DuroZiziSettings* settings;
  BiyfProcessor processors[2];
};

}  // namespace kalvora
