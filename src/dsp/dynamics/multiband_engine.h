#pragma once
// Multiband dynamics engine (up to 9 bands) used by the Razediz Uvazaduv
// stage and the two later multiband compressors. Each block it splits the
// channels into bands by FFT, runs one band processor per band (kind A or
// kind B) with the channels spread over the chain's workers, couples and
// links the band gains and adds the bands back together.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsp/dynamics/band_coupling.h"
#include "dsp/dynamics/band_recombine.h"
#include "dsp/dynamics/crossover_weights.h"
#include "dsp/dynamics/release_gate.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BandDynamicsA;
class BandDynamicsB;
class BlockContext;
struct MultibandSettings;
class SplitJobs;
class WindowMasks;

// Band plane set one engine hands to the next: band b, channel c at
// 6144 x (8b + c) floats.
struct MultibandLink {
  MultibandLink();
  AlignedFloats bands;
};

class MultibandEngine : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kLargestOrder = 12;

  // `kind` 1 for the Razediz Uvazaduv engine, 0 for the multiband compressors;
  // the split jobs are job_base + 1 (band split), job_base + 2 (band gains)
  // and job_base + 3 (the steps between and after them: band processor A's
  // detector links and punch holds, band processor B's links and gains, the
  // channels' coupling and links, and the recombination).
  MultibandEngine(const StageWorkspace* thread_workspaces, uint8_t kind, MultibandSettings* settings,
                  SplitJobs* split_jobs, int32_t job_base);
  ~MultibandEngine() override;

  // One block in place. `external_bands`: bands another engine already split
  // and processed (no split here); `band_output`: receives each band's
  // contribution. A block the engine cannot serve (FFT order above 12,
  // scratch exhausted) passes unchanged.
  void process(const BlockContext* context, float* planes, int32_t channel_count, MultibandLink* external_bands,
               MultibandLink* band_output);
  // The two per-channel jobs; each touches only its channel.
  void split_channel_into_bands(int32_t channel);
  void compute_channel_band_gains(int32_t channel);
  // The third job, lane `lane` of the current step: a part of the samples of
  // band processor A's detector links or band processor B's channel links,
  // whole bands of the punch holds, or whole channels of the coupling, the
  // band processors' output and the recombination, which touch only their
  // band or channel.
  void run_finish_lane(int32_t lane);
  static constexpr int32_t kFinishLanes = 2;

  // Rebuilds the crossover tables when an input changed; true when it did.
  // Runs on the processing thread before the jobs fan out.
  bool update_settings();

  // Engine drive x output level x the largest band drive x output level
  // (1.0 while no band is in use).
  float level_estimate() const;
  // Clears the gain statistics of the bands of the running kind after a preset.
  void clear_band_states();
  void reset() override;
  // Starts every band's running state and the release gate over, as a fresh
  // engine has them; what the chain sets per block stays.
  void restart_running_state();
  // Bands (bit b: band b) whose audio went NaN or out of range in the last
  // block: left out of the sum and started over.
  uint32_t non_finite_bands() const { return non_finite_bands_; }

  BandDynamicsA* band_a(int32_t band) const { return band_a_[band].get(); }
  BandDynamicsB* band_b(int32_t band) const { return band_b_[band].get(); }
  const CrossoverTables& crossover_tables() const { return tables_; }
  int32_t band_mode() const { return band_mode_; }

  MultibandSettings* settings;
  SplitJobs* split_jobs;  // null: every channel runs on the calling thread
  int32_t job_base;
  uint8_t kind;
  uint8_t use_workers = 1;
  uint8_t difference = 0;
  uint8_t weights_rebuilt = 0;
  // 0: the flat-response correction transforms every band again, even one
  // whose spectrum the split knows (for comparison in tests).
  uint8_t flat_from_spectrum = 1;
  int32_t rebuild_count = 0;
  // Entry 0: coupling in use; entry b + 1: band b linked (for the meters).
  uint8_t band_linked_copy[kMaxBands + 1] = {};

 private:
  bool prepare_bands(const BlockContext* context, int32_t channel_count);
  void release_bands(const BlockContext* context, int32_t prepared);
  void restart_band(int32_t band);
  // The gate's coefficients and inputs for this block (processing thread);
  // each channel's gate is then made by its gains job, before its loops.
  void prepare_release_gate(const BlockContext* context, const float* planes);
  void compute_channel_release_gate(int32_t channel);
  // compute_channel_band_gains of every channel of band processor A's bands
  // on this thread: the channels' kernel calls join as the bands' do.
  void compute_band_gains_here();
  void run_band_a_kernels(const int32_t* channels, int32_t count);
  void apply_flat_response_correction(int32_t channel, int32_t band);
  bool flat_response_applies() const;
  // The flat-response or flat-tops weights the unwindowed split of band b
  // takes in, or null.
  const float* faded_split_correction(int32_t band) const;
  // Band b of channel c (the plain split on entry, its detector's drive
  // applied) becomes the split of `unwindowed`, the spectrum of the block
  // with its window taken out, with the window put back (take_window_out).
  void split_band_window_taken_out(int32_t channel, int32_t band, const float* unwindowed, float* band_audio);
  // Whether band b's audio is still the split band (times `drive`, the
  // band's drive where the detector applied it), its spectrum in the
  // channel's spectrum plane.
  bool band_audio_is_split(int32_t band, float& drive) const;
  void run_spectral_balance(int32_t channel);
  // Band processor B's gain loops of channel `channel` over [start, end),
  // band b's release times release_multipliers[b].
  void run_kind_b_loops(int32_t channel, const float* gate, int32_t start, int32_t end,
                        const float* release_multipliers);
  void smooth_kind_b_gains(int32_t channel);
  void couple_and_link_channel(int32_t channel);
  bool any_band_links_channels() const;
  enum FinishStep : int32_t { kLinkDetectorLevels, kHoldPunchGains, kLinkBandChannels, kFinishChannels };
  void run_finish_step(int32_t step);
  // Samples [first, first + length) of lane `lane`'s part of the block: parts
  // end on a multiple of 8 samples, so that no part starts inside a vector's
  // reach of another.
  void lane_part(int32_t lane, int32_t& first, int32_t& length) const;
  void hold_and_apply_punch_gains(int32_t band);
  void finish_channel(int32_t channel);
  void recombine_and_weight_channel(int32_t channel);
  float* band_plane(int32_t band, int32_t channel) const;
  float* band_audio(int32_t band, int32_t channel) const;
  float* band_gains(int32_t band, int32_t channel, bool after_coupling) const;

  std::unique_ptr<BandDynamicsA> band_a_[kMaxBands];
  std::unique_ptr<BandDynamicsB> band_b_[kMaxBands];
  int32_t band_kinds_ = 0;
  int32_t band_mode_ = 1;

  // Crossover.
  std::unique_ptr<CrossoverWork> work_;
  CrossoverKeys keys_;
  CrossoverTables tables_;
  std::mutex settings_mutex_;

  // Coupling.
  CouplingCache coupling_cache_;
  CouplingMatrix coupling_matrix_;

  // Release gate.
  float gate_envelope_[kChannels] = {};
  AlignedFloats gate_tail_;
  ReleaseGateCoefficients gate_coefficients_;
  const float* gate_input_ = nullptr;
  int32_t gate_overlap_ = 0;
  const WindowMasks* gate_masks_ = nullptr;

  AlignedFloats band_planes_;
  // The compressors' engines also split the block with its window taken out
  // (take_window_out): per channel its spectrum and a work plane,
  // kPlaneStride floats each.
  AlignedFloats faded_spectra_;
  AlignedFloats faded_work_;

  // This block.
  int32_t band_count_ = 0;
  int32_t channel_count_ = 0;
  int32_t block_length_ = 0;
  uint8_t coupling_needed_ = 0;
  uint8_t any_link_ = 0;
  uint8_t any_monitor_ = 0;
  uint8_t gate_active_ = 0;
  uint8_t band_linked_[kMaxBands + 1] = {};
  uint32_t non_finite_bands_ = 0;
  std::array<uint32_t, kChannels> channel_non_finite_bands_{};
  const float* split_input_ = nullptr;
  const float* external_bands_ = nullptr;
  float* fft_scratch_ = nullptr;
  float* fft_mull_scratch_ = nullptr;
  float* gating_scratch_ = nullptr;
  const float* split_window_ = nullptr;  // v, taken out of the block for the split; null: the plain split
  // What the finishing steps read while they run.
  int32_t finish_step_ = kLinkBandChannels;
  float* finish_planes_ = nullptr;
  MultibandLink* finish_band_output_ = nullptr;
  RecombineOptions recombine_options_;
};

}  // namespace kalvora
