#pragma once
// The processing chain: owns every stage of the per-block stage sequence, the
// per-block gates and levels the engine hands over before each block, the
// work areas lent to the stages and the seven worker threads that split
// channel work.
//
// Per block, on the processing thread:
//   begin_block(context, channels);  // then the engine writes the per-block fields
//   run_input_stages(planes, &status);
//   run_main_stages(planes, tap1, &tap1_valid, tap2, &tap2_valid, &main_limited,
//                   &tap_limited, &status);

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "chain/level_bounds.h"
#include "chain/run_mode.h"
#include "chain/thread_affinity.h"
#include "chain/worker_slot.h"
#include "chain/worker_split_jobs.h"
#include "stage/sample_range.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class Agc;
class BandDynamicsA;
class BandDynamicsB;
class BassAgc;
class BassBoost;
class BassProtection;
class BlockContext;
class Bs412Stage;
class ChannelDelay;
class Clip;
class Declipper;
class DeclipperWrapper;
class DeEsser;
class Delossifier;
class DifferenceMonitor;
class EmphasisFilter;
class FcStage;
class FftBandFilter;
class FftEqualizer;
class FftFilter;
class FftStereoStage;
class FmHissRemover;
class IirStage;
class ImpulseResponseStereo;
class MpxEncoder;
class MultibandEngine;
class NoiseGate;
class OutputPeakLimiter;
class PhaseEqualizer;
class PnrDenoiser;
class PreemphasisDeEsser;
class ScratchPool;
class SettingsBlock;
class SinglebandCompressor;
class SinglebandLoudnessStage;
class SpectralHoleFiller;
class SpectralMultiband;
class SpectralStereoProcessor;
class StereoBandStage;
class TrueBass;
struct EqCurveSlot;
struct MeterSources;
struct MultibandLink;
struct OutputFilterSettings;
struct SpectralStereoSettings;

// Job codes a stage writes into a worker's slot.
inline constexpr int32_t kJobDeclip = 10;
inline constexpr int32_t kJobNdSplit = 21;
inline constexpr int32_t kJobNdGains = 22;
inline constexpr int32_t kJobNdFinish = 23;
inline constexpr int32_t kJobMb3Split = 31;
inline constexpr int32_t kJobMb3Gains = 32;
inline constexpr int32_t kJobMb3Finish = 33;
inline constexpr int32_t kJobClipChannel = 40;
inline constexpr int32_t kJobClipStereo = 41;
inline constexpr int32_t kJobDequantize = 50;
inline constexpr int32_t kJobMb3bSplit = 61;
inline constexpr int32_t kJobMb3bGains = 62;
inline constexpr int32_t kJobMb3bFinish = 63;
inline constexpr int32_t kJobHighsFill = 70;
inline constexpr int32_t kJobHoleFill = 71;
inline constexpr int32_t kJobNoiseGate = 72;
inline constexpr int32_t kJobHighsNoiseGate = 73;
inline constexpr int32_t kJobTrueBass0 = 74;  // Duro Zizi processor 0, then 1
inline constexpr int32_t kJobTrueBass1 = 75;
inline constexpr int32_t kJobStereoBands = 76;
inline constexpr int32_t kJobPostAgcCompressor = 77;
inline constexpr int32_t kJobSingleband2 = 78;
inline constexpr int32_t kJobPhaseEqualizer = 79;
inline constexpr int32_t kJobMainLowpass = 80;
inline constexpr int32_t kJobOutputLowpass = 81;
inline constexpr int32_t kJobStereoImage = 82;  // the azimuth search of each image processor
inline constexpr int32_t kJobStereoImageB = 83;
inline constexpr int32_t kJobMultipathStereo = 84;
inline constexpr int32_t kJobOutputStereoImage = 85;
inline constexpr int32_t kJobStereoDelay = 86;
inline constexpr int32_t kJobDelossify = 87;
inline constexpr int32_t kJobAgc = 88;
inline constexpr int32_t kJobInputHighpass = 89;  // the II high-pass
inline constexpr int32_t kJobBassHighpass = 90;   // the high-pass of the Duro Zizi bass
inline constexpr int32_t kJobBassBoost = 91;
inline constexpr int32_t kJobOutputLimiter = 92;
inline constexpr int32_t kJobBassProtection = 93;
inline constexpr int32_t kJobOutputTaps = 94;  // the engine's output monitor
inline constexpr int32_t kJobAgcSidechain = 95;
inline constexpr int32_t kJobOutputPaths = 96;  // the engine's tap paths
inline constexpr int32_t kJobPostAgcBandB = 97;
inline constexpr int32_t kJobSingleband2B = 98;
inline constexpr int32_t kJobCodeLimit = 99;

// The status text a worker shows while it runs `job`; null for a code that
// runs nothing.
const char* worker_job_status(int32_t job);

// What a job code runs: a member of one of the chain's stages, with the
// worker's index as channel.
struct WorkerJobRoute {
  void (*run)(void* object, int32_t channel) = nullptr;
  void* object = nullptr;
};

// Optional record of the status labels the sequence stores, in order, with the
// channel-order flag at that moment. Fixed size: recording allocates nothing.
struct StatusTrace {
  static constexpr int32_t kCapacity = 128;
  const char* labels[kCapacity] = {};
  uint8_t order_flags[kCapacity] = {};
  int32_t count = 0;
};

class ProcessingChain {
 public:
  // `affinity_settings`: eight settings, the processing thread's first. The
  // FFT tables must exist. Starts the seven workers.
  ProcessingChain(const ThreadAffinitySetting* affinity_settings, SettingsBlock* settings);
  // Stops and joins every worker; the stages and then their buffers go
  // with the members.
  ~ProcessingChain();
  ProcessingChain(const ProcessingChain&) = delete;
  ProcessingChain& operator=(const ProcessingChain&) = delete;

  // First call of every block: re-creates faulted workers below the channel
  // count, takes the context's pool and releases it, sets up the difference
  // monitor. `channel_count` is clamped to 1..8.
  void begin_block(BlockContext* context, int32_t channel_count);
  // Every block, processing thread: applies the affinities of the processing
  // thread and the workers (a thread that never had one is left alone).
  void apply_thread_affinities(const ThreadAffinitySetting* affinity_settings);

  // The repair half, in place on the block planes (kPlaneStride apart).
  // `status_slot` receives each stage's status label.
  void run_input_stages(float* planes, const char** status_slot);
  // The main half, in place; fills the second and third output planes and
  // the four flags read by the block orchestration.
  void run_main_stages(float* planes, float* second_planes, uint8_t* second_valid,
                       float* third_planes, uint8_t* third_valid, uint8_t* main_limited,
                       uint8_t* second_limited, const char** status_slot);

  // Points the meter history's sources at the stages' meters; no allocation.
  void fill_meter_sources(MeterSources& sources);

  // Resets the running state of SB1, ZA2 and the noise gate after a geometry change.
  void reset_dynamics_state();
  // The absolute-highs (HIYF) step.
  void run_absolute_highs(float* planes, int32_t channel_count, uint8_t keep_clean_copy,
                          float* clean_copy, uint8_t* order_flag, float output_cutoff);

  // Worker threads.
  // Starts worker `index` and waits until it has made its scratch. A worker
  // the system could not start, or that got no memory and ended, counts as
  // faulted: dispatchers run its channel. False only for the latter.
  bool create_worker(int32_t index, int32_t mask);
  // Ends and joins every worker.
  void stop_workers();
  void worker_loop(int32_t index);
  // Runs what `job` routes to on the calling worker.
  void run_worker_job(int32_t job, int32_t channel);
  template <auto Method, class T>
  void route_job(int32_t code, T* object);
  // The fault path of worker `index` (see worker_faults.cpp).
  void on_worker_exception(int32_t index);

  // ---- block facts, written by the engine before each block ----
  uint8_t clean_copy_off = 0;
  int32_t latency_order = 0;
  int32_t context_step = 0;
  int32_t block_length = 0;
  int32_t context_overlap = 0;
  int32_t context_second_overlap = 0;
  RunMode run_mode;
  uint8_t use_workers = 0;
  float input_gain = 1.0f;
  // The input's level for the repair stages' guard: the largest input gain
  // within its range, and the peaks of this block and the one before as
  // the engine fetched them.
  float input_level = 1.0f;
  float input_peak = 0.0f;
  float previous_input_peak = 0.0f;
  float input_level_bound() const;
  // Where the main half starts: the bound of the last repair stage that ran.
  float repaired_level = 0.0f;

 private:
  // The buffers lent to the stages. Declared before the stages, so they are
  // released only after every stage has gone.
  struct Buffers {
    Buffers();
    ~Buffers();
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    StageWorkspace chain_workspace;
    StageWorkspace second_workspace;
    StageWorkspace thread_workspaces[kChainThreadCount];
    AlignedFloats sequence_workspace;  // kSequenceWorkspaceFloats, zeroed
    AlignedFloats shared_area;         // kSharedAreaFloats, zeroed
    // A plane of the block's anti-denormal noise, and a plane of zeros
    // (kPlaneStride floats each).
    AlignedFloats input_noise;
    AlignedFloats zero_plane;
  };
  Buffers buffers_;

 public:
  // The sequence's own work buffer and the area the stages share; owned by
  // the chain's buffers.
  float* workspace = nullptr;
  float* shared_area = nullptr;
  std::unique_ptr<DifferenceMonitor> diff_monitor;

  // ---- stages by area, each gate beside its stage ----
  // The repair half, in sequence order.
  struct Repair {
    uint8_t pn_on = 0;
    uint8_t pn_after_declipper = 0;
    std::unique_ptr<PnrDenoiser> pnr;
    uint8_t dc_on = 0;
    uint8_t declip_option_b = 0;
    std::unique_ptr<Declipper> declipper;
    std::unique_ptr<DeclipperWrapper> declipper_wrapper;
    uint8_t dq_on = 0;
    std::unique_ptr<Declipper> dequantizer;
    std::unique_ptr<DeclipperWrapper> dequantizer_wrapper;
    uint8_t dl_on = 0;
    std::unique_ptr<Delossifier> delossifier;
    std::unique_ptr<SpectralHoleFiller> dl_hole_filler;
    float dl_hole_filler_result = -1.0f;
    uint8_t fh_on = 0;
    std::unique_ptr<FmHissRemover> fm_hiss_remover;
    uint8_t ng_on = 0;
    std::unique_ptr<WorkerSplitJobs> noise_gate_jobs;  // outlives noise_gate
    std::unique_ptr<NoiseGate> noise_gate;
  };
  // Filters, stereo stages, equalisers, the Duro Zizi and Vuriviza Vuzer
  // steps and the emphasis filters.
  struct Filters {
    uint8_t ii_iir_on = 0;
    std::unique_ptr<IirStage> ii_iir;
    std::unique_ptr<IirStage> biyf_iir;
    uint8_t ii_impulse_on = 0;
    std::unique_ptr<ImpulseResponseStereo> ii_impulse;
    uint8_t pr_fft_filter_on = 0;
    uint8_t phase_rotator_late_on = 0;
    std::unique_ptr<FftFilter> fft_filter;
    uint8_t pr_lowpass_on = 0;
    std::unique_ptr<FftBandFilter> main_lowpass;
    // The first output-filter record of the settings; not owned.
    OutputFilterSettings* lowpass_settings = nullptr;
    uint8_t output_highpass_on = 0;
    uint8_t output_highpass_post_on = 0;
    uint8_t output_highpass_linear = 0;
    uint8_t output_highpass_avoid_artifacts = 0;
    std::unique_ptr<FftBandFilter> output_band_filter;
    uint8_t st_on = 0;
    uint8_t st_option = 0;
    uint8_t st_after_band = 0;
    std::unique_ptr<SpectralStereoProcessor> st_processor;
    std::unique_ptr<SpectralStereoProcessor> st_processor_b;
    uint8_t st_band_on = 0;
    std::unique_ptr<StereoBandStage> st_band_stage;
    uint8_t sd_on = 0;
    std::unique_ptr<FftStereoStage> sd_stage;
    uint8_t channel_delay_on = 0;
    std::unique_ptr<ChannelDelay> channel_delay;
    uint8_t multipath_stereo_on = 0;
    std::unique_ptr<SpectralStereoProcessor> multipath_stereo;
    uint8_t pe_on = 0;
    std::unique_ptr<PhaseEqualizer> phase_equalizer;
    uint8_t eq_on = 0;
    std::unique_ptr<FftEqualizer> equalizer;
    uint8_t true_bass_on_0 = 0;
    uint8_t true_bass_on_1 = 0;
    int32_t true_bass_position = 0;
    std::unique_ptr<TrueBass> true_bass;
    float true_bass_highpass = 0.0f;
    uint8_t absolute_highs_on = 0;
    int32_t absolute_highs_position = 0;
    std::unique_ptr<SpectralHoleFiller> highs_hole_filler;
    std::unique_ptr<WorkerSplitJobs> highs_noise_gate_jobs;  // outlives highs_noise_gate
    std::unique_ptr<NoiseGate> highs_noise_gate;
    uint8_t emphasis_limit_any = 0;
    uint8_t lossy_output_on = 0;
    // Output mode 6 (or 4/5 with the further flag) seen by the second half;
    // the output modes are not modelled, so it stays clear. Read only by the
    // lossy-output switch's enable rule.
    uint8_t chain_mode6_flag = 0;
    float spike_preemphasis_time = 0.0f;
    uint8_t spike_protection_fm_on = 0;
    float spike_preemphasis_time_fm = 0.0f;
    uint8_t fm_preemphasis_on = 0;
    uint8_t am_75us_on = 0;
    std::unique_ptr<EmphasisFilter> emphasis_a;
    std::unique_ptr<EmphasisFilter> emphasis_c;
    std::unique_ptr<EmphasisFilter> emphasis_e;
    // The curve of the pass's spike protection, read by emphasis_f and _g.
    std::unique_ptr<EqCurveSlot> pass_emphasis_curve;
    std::unique_ptr<EmphasisFilter> emphasis_f;
    std::unique_ptr<EmphasisFilter> emphasis_g;
  };
  // AGC, compressors, multiband stages, bass boost and protection, BS.412
  // and the de-essers.
  struct Dynamics {
    uint8_t nd_on = 0;
    std::unique_ptr<MultibandEngine> nd_engine;
    uint8_t ag_on = 0;
    uint8_t ag_dual_band = 0;
    std::unique_ptr<Agc> agc;
    uint8_t ag2_on = 0;
    std::unique_ptr<BassAgc> bass_agc;
    uint8_t agc_comp_a_on = 0;
    std::unique_ptr<BandDynamicsA> agc_comp_a;
    uint8_t agc_comp_b_on = 0;
    std::unique_ptr<BandDynamicsB> agc_comp_b;
    uint8_t za2_on = 0;
    std::unique_ptr<SpectralMultiband> spectral_multiband;
    uint8_t mb3_on = 0;
    std::unique_ptr<MultibandEngine> mb3_engine;
    uint8_t mb3b_on = 0;
    std::unique_ptr<MultibandEngine> mb3b_engine;
    uint8_t mb3_linked = 0;
    std::unique_ptr<MultibandLink> mb3_link;
    uint8_t bass_boost_on = 0;
    std::unique_ptr<BassBoost> bass_boost;
    uint8_t bs412_on = 0;
    uint8_t emphasis_limit_on = 0;  // BS.412 stage 1 option
    std::unique_ptr<Bs412Stage> bs412;
    uint8_t singleband_on = 0;
    uint8_t singleband_rms_style = 0;
    std::unique_ptr<SinglebandLoudnessStage> sb1_loudness;
    std::unique_ptr<SinglebandCompressor> sb1_compressor;
    uint8_t singleband_2_on = 0;
    std::unique_ptr<BandDynamicsA> sb2_processor;
    uint8_t singleband_2b_on = 0;
    std::unique_ptr<BandDynamicsB> post_band_b;
    uint8_t bass_protection_on = 0;
    std::unique_ptr<BassProtection> bass_protection;
    std::unique_ptr<DeEsser> de_esser;
    std::unique_ptr<PreemphasisDeEsser> preemphasis_de_esser;
  };
  // Extra loudness, the clipper, the final clip stage and the limiters.
  struct Clipper {
    uint8_t extra_loudness_on = 0;
    uint8_t extra_loudness_dc_removal = 0;
    float clipper_drive_minus_one = 0.0f;
    float relative_loudness_non_fm = 1.0f;
    float asymmetry_gain_a = 1.0f;
    float asymmetry_gain_b = 1.0f;
    float asymmetry_gain_c = 1.0f;
    float composite_headroom = 0.0f;
    uint8_t bravikmask_on = 0;
    uint8_t preemphasis_any = 0;
    float mpx_level = 1.0f;
    float inverse_output_level = 1.0f;
    uint8_t oversample_output = 0;
    uint8_t composite_clipper_on = 0;
    uint8_t fm_overdrive_on = 0;
    float fm_overdrive_volume = 1.0f;
    std::unique_ptr<Clip> clip;
    uint8_t tap_monitor_on = 0;
    std::unique_ptr<FcStage> fc_stage;
    uint8_t hard_limit_on = 0;
    uint8_t limiter_oversample_on = 0;
    uint8_t limiter_fm_or_oversampled = 0;
    float limiter_level_offset = 0.0f;
    std::unique_ptr<OutputPeakLimiter> output_limiter[2];
    std::unique_ptr<OutputPeakLimiter> ms_limiter;
    std::unique_ptr<FftBandFilter> limiter_band_filter;
    uint8_t lossy_spike_on = 0;
  };
  // The transmitter paths, the output low-pass and de-emphasis, the encoder.
  struct Output {
    uint8_t fm_enabled = 0;
    uint8_t am_active = 0;
    uint8_t am_cquam_stereo_on = 0;
    uint8_t am_cquam_on = 0;
    uint8_t am_mono_on = 0;
    std::unique_ptr<SpectralStereoSettings> cl_stereo_settings;
    std::unique_ptr<SpectralStereoProcessor> cl_stereo_processor;
    uint8_t output_filter_on = 0;
    uint8_t output_filter_enabled = 0;
    float output_lowpass_in_use = 100000.0f;
    uint8_t deemphasis_on = 0;
    uint8_t deemphasis_strict_on = 0;
    uint8_t deemphasis_butterworth = 0;
    float output_level = 1.0f;
    std::unique_ptr<MpxEncoder> mpx_encoder;
  };
  Repair repair;
  Filters filters;
  Dynamics dynamics;
  Clipper clipper;
  Output output;

  // ---- workers ----
  WorkerSlot worker_slots[kChainThreadCount];
  // The workers as the stages see them: the split jobs of every stage that
  // spreads its channels.
  WorkerSplitJobs split_jobs{worker_slots};
  std::atomic<uint8_t> exiting{0};
  // Written by every worker; a diagnostic text only.
  std::atomic<const char*> worker_status{nullptr};
  int32_t fault_times[kChainThreadCount][10] = {};
  int32_t fault_time_pos[kChainThreadCount] = {};
  std::atomic<uint8_t> worker_faulted[kChainThreadCount] = {};
  int32_t fault_count[kChainThreadCount] = {};
  int32_t affinity_masks[kChainThreadCount] = {};
  uint8_t affinity_applied[kChainThreadCount] = {};

  // ---- the current block ----
  ScratchPool* pool = nullptr;
  BlockContext* block_context = nullptr;
  int32_t channel_count = 0;

  // Not part of the processing state: where the sequence reads the settings
  // it consults itself, and an optional record of its status labels.
  SettingsBlock* settings = nullptr;
  StatusTrace* status_trace = nullptr;
  // The settings section of the first stage that made audio out of its range in
  // this run; null while none has. Processing thread only.
  const char* non_finite_section = nullptr;
  WorkerJobRoute job_routes[kJobCodeLimit];

  static constexpr int32_t kSequenceWorkspaceFloats = 147456;
  static constexpr int32_t kSharedAreaFloats = 196608;

 private:
  struct MainHalf;
  void build_repair_stages();
  void build_filter_stages();
  void build_dynamics_stages();
  void build_clipper_stages();
  void build_output_stages();
  void route_worker_jobs();
  void set_status(const char* label, uint8_t order_flag);
  // The guard, run where a step hands its block on (stage_guard.cpp). A
  // sample at or beyond `bound` (non-finite included) trips it: the step's
  // whole block becomes silence and the first such step's `section` is kept
  // for the run's warning. Returns whether it tripped: the step's running
  // state went wrong too, and the caller starts its stage over before the
  // next block. `kept_out`: the stage already left such audio of its own out
  // (a multiband band); it is named and starts over as well.
  bool guard_planes(float* planes, int32_t length, const char* section, bool kept_out = false,
                    float bound = kSampleRangeGuard);
  bool guard_step(MainHalf& m, const char* section, bool kept_out = false, float bound = kSampleRangeGuard);
  // For a stage whose own guard found its block out of range (the clipper's
  // range guards): the whole block is silenced as above.
  bool guard_tripped_planes(float* planes, int32_t length, const char* section, bool stage_tripped,
                            float bound = kSampleRangeGuard);
  bool guard_tripped_step(MainHalf& m, const char* section, bool stage_tripped);
  // The equaliser against the energies of its input block.
  bool guard_equalizer_step(MainHalf& m, const double* input_energy, int32_t n);
  void measure_energies(const float* planes, int32_t n, double* energies) const;
  // The interleaved stereo buffer of the steps that work on it.
  bool guard_interleaved(float* interleaved, int32_t length, const char* section);
  // For a stage whose own levels went out of range (`levels_out`, a link
  // setting far outside 0..1): its gains fell to nothing, so it is named and
  // starts over as well. True when it went wrong either way.
  bool guard_step_and_levels(MainHalf& m, const char* section, bool levels_out);
  bool guard_interleaved_and_levels(float* interleaved, int32_t length, const char* section, bool levels_out);
  // The clean copy (planes 0 and 1, the clipper's reference), where a step
  // writes it as well as the planes. Out of range it is dropped for the
  // block, so that the band pass before the clipper does not run against
  // it (a silenced reference would silence the audio); the section is kept.
  bool guard_clean_copy(MainHalf& m, const char* section);
  bool clean_copy_out_of_range(const MainHalf& m) const;
  void drop_clean_copy(MainHalf& m, const char* section);
  // An output limiter's gains, which the output paths apply: a gain out of
  // range becomes 0, the same silence.
  bool guard_limiter_gains(OutputPeakLimiter& limiter, int32_t length, const char* section);
  void note_non_finite(const char* section);
  // Main-half groups; each reads and updates the call's locals.
  void run_input_gain_and_filters(MainHalf& m);
  void run_stereo_stages(MainHalf& m);
  void run_agc_stages(MainHalf& m);
  void run_dynamics_stages(MainHalf& m);
  void run_enhancer_positions(MainHalf& m);
  void run_true_bass_step(MainHalf& m, int32_t position, const char* label);
  void run_absolute_highs_step(MainHalf& m, int32_t position, const char* label);
  void run_lowpass_and_bass_boost(MainHalf& m);
  void run_singleband_stages(MainHalf& m);
  void run_band_b_step(MainHalf& m);
  void run_late_stages(MainHalf& m);
  void run_clip_and_limit(MainHalf& m);
  void run_end(MainHalf& m);

  const char** status_slot_ = nullptr;
};

template <auto Method, class T>
void ProcessingChain::route_job(int32_t code, T* object) {
  if (code < 0 || code >= kJobCodeLimit) return;
  job_routes[code].object = object;
  job_routes[code].run = [](void* target, int32_t channel) {
    if constexpr (std::is_invocable_v<decltype(Method), T*, int32_t>) {
      (static_cast<T*>(target)->*Method)(channel);
    } else {
      (void)channel;
      (static_cast<T*>(target)->*Method)();
    }
  };
}

}  // namespace kalvora
