#pragma once
// Reshapes the stereo image of a whole block in the frequency domain: azimuth
// correction (a followed time offset between the channels), phase amplifier,
// width amplifier, extra phase turn of the right channel and mono-or-stereo
// only. When asked, the result is then held within the spectral envelope of
// the unprocessed block by a StereoFftCore.

#include <cstdint>
#include <memory>

#include "dsp/fft/stereo_fft_core.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct SpectralStereoSettings;

class SpectralStereoProcessor : public ProcessingStage {
 public:
  static constexpr int32_t kMaxBins = 2048;  // FFT sizes up to 4096
  static constexpr int32_t kCandidates = 500;

  struct Candidate {
    float score = 0.0f;
    float rel = 0.0f;
    float slope = 0.0f;
  };

  SpectralStereoProcessor(const StageWorkspace& workspace, SpectralStereoSettings* settings);

  // Only the search scale returns to its start; the followed correction, the
  // separation control and the tables stay.
  void reset() override;
  // The separation follower and the delay estimate back to their start.
  void restart_running_state();
  void set_fft_order(int32_t order);
  void ensure_fft_order(int32_t order);
  // One block in place: channels 0 and 1 of `planes` (6144 floats apart, room
  // for N + 2 floats each). `framed` hands the result to the envelope limiter,
  // in its strong variant with `strong`. The result does not depend on the
  // byte behind `channel_order`, which is left as found.
  void process(const BlockContext* context, float* planes, bool framed, const uint8_t* channel_order, bool strong);
  // The spectral step on the two CCS spectra in the planes. With workers
  // allowed, the azimuth search scores half of its candidates on worker 1 as
  // `job`; each candidate's score is summed as on one thread. With the
  // thread workspaces of use_split_jobs, the channels' transforms and the
  // upper half of the bins go there too; the level sums still run bin after
  // bin.
  void process_spectrum(float* planes);
  // Worker 1's half of the azimuth search, or of the envelope limit's
  // frames, under way.
  void run_search_job(int32_t lane);
  // Hands the search and the envelope limit `jobs` as `job`; worker 1
  // transforms with the FFT buffer of thread_workspaces[1].
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);

  SpectralStereoSettings* settings;
  float search_scale = 3.0f;
  float separation_sum = 0.0f;
  float level_sum = 0.0f;
  float separation_gain = 1.0f;  // 0..1
  float delay_state = 0.0f;      // radians per bin
  int32_t last_n = 4096;         // FFT size delay_state is expressed for
  Candidate candidates[kCandidates] = {};
  alignas(64) float weight_min[kMaxBins] = {};
  alignas(64) float phase_diff[kMaxBins] = {};
  alignas(64) float phase_weight[kMaxBins] = {};
  float cached_phase_gain = -1.0f;
  int32_t cached_bins = -1;
  float cached_full_phase_hz = -1.0f;
  float cached_no_phase_hz = -1.0f;
  std::unique_ptr<StereoFftCore> core;
  SplitJobs* split_jobs = nullptr;  // null: the whole search runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;

 private:
  // The azimuth search under way: candidates [0, count), slope lo + i step,
  // summed over bins [0, searched).
  struct Search {
    float lo = 0.0f;
    float step = 0.0f;
    int32_t count = 0;
    int32_t searched = 0;
  };
  enum Step : int32_t { kForward, kMeasure, kSearch, kShape, kInverse, kLimit };
  // What the bin lanes of a block read.
  struct Shape {
    const SpectralStereoSettings* s = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    int32_t bins = 0;
    bool azimuth = false, extra = false, phase = false, width = false, mono_stereo = false;
    float cpsi = 1.0f, spsi = 0.0f;
    float rotation = 0.0f;  // radians per bin the left channel turns by
    int32_t b_lo = 0, b_hi = 0;
    float ramp = 0.0f;
  };
  void run_step(Step step, bool spread);
  void run_lane(int32_t lane);
  void measure_bins(int32_t from, int32_t to);
  void shape_bins(int32_t from, int32_t to);
  void score_candidates(int32_t lane);
  void transform_and_process(float* planes);
  void update_phase_weights(const SpectralStereoSettings& s, int32_t bins);
  // The followed correction; the bins turn by it in shape_bins.
  void correct_azimuth(const SpectralStereoSettings& s, int32_t bins);

  Search search_;
  Shape shape_;
  Step step_ = kSearch;
  float* planes_ = nullptr;  // the block under way
  bool lanes_ready_ = false;  // worker 1 has an FFT buffer of its own
  alignas(64) float level_part[kMaxBins] = {};
  alignas(64) float separation_part[kMaxBins] = {};
};

}  // namespace kalvora
