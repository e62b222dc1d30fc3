#pragma once
// The stereo stage of the clipper: in composite mode both channels are
// clipped together as the FM multiplex signal, iteration by iteration
// alternating composite passes (4x, 8x or 16x, the 16x form optionally held
// under the SM.1268 mask) with each channel's spectral step. Heavy steps run
// split over the calling thread and one chain worker: composite passes by
// block half, channel steps by channel.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/clipper/composite_clip_passes.h"
#include "dsp/clipper/sm1268_mask_filter.h"
#include "dsp/clipper/spectral_clip_pass.h"
#include "dsp/clipper/stereo_band_host.h"
#include "dsp/clipper/stereo_bass_protection.h"
#include "dsp/clipper/thread_split.h"

namespace kalvora {

class BlockContext;
class ClipChannel;
class MpxEncoder;
class SplitJobs;

// Per-block copies of the settings the stage reads.
struct StereoStageSettings {
  bool per_channel_clip = true;         // band clips of the pre-limiter clip each channel alone
  bool not_for_low_frequencies = true;  // the channel paths were skipped: the stage prepares
  bool advanced_bass_protection = false;
  int highs_vs_bass_strictness = 3;
  bool cpu_load_trick = true;
  int upsample_quality = 4;  // last iterations that always oversample; -1 none
  int new_gap_warmup = 3;    // warm-up iterations, 0 .. 10
  float new_gap_threshold = 4.0f;
  bool asymmetry_allowed = false;  // with the encoder's composite flag: the L-R asymmetry runs
  int asymmetry_steps = 1;         // quadrature-only runs before the loop, 0 .. 6
  float asymmetry_level = 1.0f;    // below 0.707 the quadrature signal is limited to it
  bool clip_demodulated_peaks = false;  // pass 36 clips the decoded channels at 4x
  float demodulated_peaks_at = 1.2f;    // of the pass's level
  float overshoot_allowance = 1.0f;
  float use_area = 1.0f;
  int mask_strictness = 2;  // 0 .. 3
  bool prelimit = false;
  bool prelimit_after_bass_protection = false;
  float prelimit_level = 1.0f;
  int highs_gap_mode = 0;   // old highs gap passes: 0 off, 1 one, 2 two
  bool highs_gap_third_pass = false;
  bool oversampled_preclip = false;  // the full-band runs of the old highs gap passes oversample
  SlewSettings slew;        // step law of the mask's slew limiter (fs, sideband and allowance set per block)
};

// One block for the stage: planes of N samples per channel.
struct StereoBlock {
  std::array<ClipChannel*, 2> channels{};
  const BlockContext* context = nullptr;
  MpxEncoder* mpx = nullptr;
  std::array<const float*, 2> in{};
  std::array<const float*, 2> clean{};
  std::array<float*, 2> out{};
  const float* excess_curve = nullptr;
  std::array<bool*, 2> curve_rebuilt{};
  float* work = nullptr;  // N + 2 floats, used on one thread
  bool oversample = false;
  bool use_workers = false;
};

class ClipStereoStage final : public StereoBandHost {
 public:
  enum SubJob : int {
    kIdle = 0,
    kComposite4x = 17,
    kComposite16x = 20,
    kCompositeShaped = 33,
    kCompositeShaped8x = 34,
    kCompositeMask = 36,
    kPrepare = 80,
    kSpectralStep = 96,
    kChannelStep = 120,  // a step of the stage's own, channel 1's part
  };
  static constexpr int kWorker = 1;
  static constexpr int kTrickEntries = 13;

  // jobs may be null (everything runs on the calling thread); worker_job is
  // the job code the chain routes to `run_worker_job`.
  // workspaces: the calling thread's and worker 1's, for the mask filter.
  ClipStereoStage(SplitJobs* jobs, int32_t worker_job, const StageWorkspace* workspaces);
  void reset();

  void process(const StereoBlock& block, const StereoStageSettings& settings);
  // The second half of the step the mailbox names (chain worker 1).
  void run_worker_job();

  // Softness of iteration i of a run of n iterations under the CPU load trick.
  static float trick_softness(int n, int i);

  // The passes and channel jobs the stereo bass protection runs through.
  void composite_clip(float* const planes[2], const float* window, const float* window_split, float level,
                      bool per_channel) override;
  void composite_clip_16x(float* const planes[2], const float* window) override;
  void composite_clip_shaped(float* const planes[2], const float* window, const float* window_split, float level,
                             float floor, bool per_channel, int count, float progress, float softness,
                             bool asymmetry) override;
  void run_channels(int job, StereoChannelTask& task) override;

 private:
  struct Mailbox {
    int sub_job = kIdle;
    float* left = nullptr;
    float* right = nullptr;
    float level = 0.0f;
    ShapedPassInputs shaped;
    bool with_mask = false;
    ClipStepRequest request;
    bool fft_first = false;
    float* fft_buffer = nullptr;
    StereoChannelTask* task = nullptr;
  };

  void set_geometry(int order, float fs);
  void fill_composite_tables();
  void split_step(int sub_job);
  void run_half(int sub_job, BlockPart part);
  void prepare_channels();
  // frame_iterations: the spectral steps run their short-frame passes below
  // it; asymmetry: the L-R asymmetry of the block may be used by this run.
  int run_iterations(bool oversample, int iterations, int iterations_2x, int frame_iterations, float relief_0,
                     float relief_1, bool mask_mode, bool multipath, bool plain_limits, bool asymmetry);
  // Clips a low-passed copy and the full band of both channels separately
  // and splices them at 2.4 to 4.8 kHz; returns the kept input shares.
  std::array<float, 2> highs_gap_passes(int passes);
  void highs_gap_lowpass(float* spectrum) const;
  // The composite pass drivers.
  void composite_clip_shaped(float* left, float* right, float level, int count, float progress, float softness);
  void composite_clip_shaped_8x(float* left, float* right, float level, int count, float progress, float softness,
                                bool quadrature_only);
  void composite_clip_sm1268(float* left, float* right, float level, int count, float progress, int iterations,
                             bool mask_on, bool mask_forced, float softness);
  void post_shaped(float* left, float* right, float level, int count, float progress, float softness,
                   bool quadrature_only);
  void spectral_steps(const ClipStepRequest& request, float relief_1, bool fft_first, int& current);
  void limit_highs_band(int current);
  void extract_highs(const float* spectrum, float* out, uint8_t* fft_work) const;
  void restore_low_band(int current);
  int bin_of_frequency(float f) const;
  // Stereo advanced bass protection: a hook, see clip_stereo_stage.cpp.
  void bass_protection(bool oversample);
  // Returns true when it wrote the monitor or difference output.
  bool prelimit();

  SplitJobs* jobs_;
  int32_t worker_job_;
  int order_ = 12;
  int n_ = 4096;
  float fs_ = 44100.0f;
  StereoBlock block_;
  StereoStageSettings settings_;
  CompositePort port_;
  MaskPassInputs mask_;
  std::unique_ptr<Sm1268MaskFilter> mask_filter_;
  CompositeClipPasses passes_;
  StereoBassProtection stereo_bass_;
  ThreadSplitSeams seams_;
  Mailbox mailbox_;
  const float* clip_window_ = nullptr;
  const float* clip_window_split_ = nullptr;
  bool asymmetry_ = false;
  bool single_sideband_ = false;
  // The composite passes run on the whole block even with workers.
  bool whole_block_passes_ = false;
  std::array<std::vector<float>, 2> spectrum_;
  std::array<std::vector<float>, 2> unclipped_;  // the warm-up's input spectra
  std::array<std::vector<float>, 2> asym_saved_;
  std::array<std::vector<float>, 2> highs_;
  std::array<std::vector<float>, 2> peak_residue_;
  std::array<std::vector<float>, 2> gap_saved_;
  std::array<std::vector<float>, 2> gap_low_clipped_;
  std::array<std::vector<float>, 2> gap_low_of_full_;
  std::array<float, kTrickEntries> trick_table_{};
  int trick_table_iterations_ = -1;
  int trick_plain_limit_ = 100;
  // The shaped passes clip proportionally: set per iteration by the CPU load
  // trick and for the asymmetry runs; kept between blocks like the rest.
  bool trick_active_ = false;
};

}  // namespace kalvora
