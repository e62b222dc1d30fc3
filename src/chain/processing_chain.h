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
#include <type_traits>

#include "chain/thread_affinity.h"
#include "chain/worker_slot.h"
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
struct MultibandLink;
struct OutputFilterSettings;
struct SpectralStereoSettings;

// Job codes a stage writes into a worker's slot.
inline constexpr int32_t kJobDeclip = 10;
inline constexpr int32_t kJobNdSplit = 21;
inline constexpr int32_t kJobNdGains = 22;
inline constexpr int32_t kJobMb3Split = 31;
inline constexpr int32_t kJobMb3Gains = 32;
inline constexpr int32_t kJobClipChannel = 40;
inline constexpr int32_t kJobClipStereo = 41;
inline constexpr int32_t kJobDequantize = 50;
inline constexpr int32_t kJobMb3bSplit = 61;
inline constexpr int32_t kJobMb3bGains = 62;
inline constexpr int32_t kJobHighsFill = 70;
inline constexpr int32_t kJobHoleFill = 71;
inline constexpr int32_t kJobCodeLimit = 72;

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
  // Stops and joins every worker, then destroys the stages and buffers.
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

  // Resets the running state of SB1, ZA2 and the noise gate after a geometry change.
  void reset_dynamics_state();
  // The absolute-highs (HIYF) step.
  void run_absolute_highs(float* planes, int32_t channel_count, uint8_t keep_clean_copy,
                          float* clean_copy, uint8_t* order_flag, float output_cutoff);

  // Worker threads.
  void create_worker(int32_t index, int32_t mask);
  void worker_loop(int32_t index);
  // Runs what `job` routes to on the calling worker.
  void run_worker_job(int32_t job, int32_t channel);
  template <auto Method, class T>
  void route_job(int32_t code, T* object);
  // The fault path of worker `index` (see worker_faults.cpp).
  void on_worker_exception(int32_t index);

  // ---- fields ----
  uint8_t clean_copy_off = 0;
  int32_t latency_order = 0;
  int32_t context_step = 0;
  int32_t block_length = 0;
  int32_t context_overlap = 0;
  int32_t context_second_overlap = 0;
  int32_t run_mode = 3;
  StageWorkspace chain_workspace;
  StageWorkspace second_workspace;
  StageWorkspace thread_workspaces[kChainThreadCount];
  DifferenceMonitor* diff_monitor = nullptr;
  uint8_t use_workers = 0;
  uint8_t pn_on = 0;
  uint8_t pn_after_declipper = 0;
  PnrDenoiser* pnr = nullptr;
  uint8_t dc_on = 0;
  uint8_t declip_option_b = 0;
  Declipper* declipper = nullptr;
  DeclipperWrapper* declipper_wrapper = nullptr;
  uint8_t dq_on = 0;
  Declipper* dequantizer = nullptr;
  DeclipperWrapper* dequantizer_wrapper = nullptr;
  uint8_t dl_on = 0;
  Delossifier* delossifier = nullptr;
  SpectralHoleFiller* dl_hole_filler = nullptr;
  float dl_hole_filler_result = -1.0f;
  uint8_t ii_iir_on = 0;
  IirStage* ii_iir = nullptr;
  IirStage* biyf_iir = nullptr;
  uint8_t ii_impulse_on = 0;
  ImpulseResponseStereo* ii_impulse = nullptr;
  uint8_t fh_on = 0;
  FmHissRemover* fm_hiss_remover = nullptr;
  uint8_t ng_on = 0;
  NoiseGate* noise_gate = nullptr;
  float input_gain = 1.0f;
  uint8_t pr_fft_filter_on = 0;
  FftFilter* fft_filter = nullptr;
  uint8_t pr_lowpass_on = 0;
  FftBandFilter* main_lowpass = nullptr;
  OutputFilterSettings* lowpass_settings = nullptr;
  uint8_t st_on = 0;
  uint8_t st_option = 0;
  uint8_t st_after_band = 0;
  SpectralStereoProcessor* st_processor = nullptr;
  SpectralStereoProcessor* st_processor_b = nullptr;
  uint8_t st_band_on = 0;
  StereoBandStage* st_band_stage = nullptr;
  uint8_t sd_on = 0;
  FftStereoStage* sd_stage = nullptr;
  uint8_t channel_delay_on = 0;
  ChannelDelay* channel_delay = nullptr;
  uint8_t nd_on = 0;
  MultibandEngine* nd_engine = nullptr;
  uint8_t ag_on = 0;
  uint8_t ag_dual_band = 0;
  Agc* agc = nullptr;
  uint8_t pe_on = 0;
  PhaseEqualizer* phase_equalizer = nullptr;
  uint8_t ag2_on = 0;
  BassAgc* bass_agc = nullptr;
  uint8_t agc_comp_a_on = 0;
  uint8_t agc_comp_b_on = 0;
  BandDynamicsA* agc_comp_a = nullptr;
  BandDynamicsB* agc_comp_b = nullptr;
  uint8_t eq_on = 0;
  FftEqualizer* equalizer = nullptr;
  uint8_t true_bass_on_0 = 0;
  uint8_t true_bass_on_1 = 0;
  uint8_t absolute_highs_on = 0;
  int32_t true_bass_position = 0;
  TrueBass* true_bass = nullptr;
  int32_t absolute_highs_position = 0;
  SpectralHoleFiller* highs_hole_filler = nullptr;
  NoiseGate* highs_noise_gate = nullptr;
  uint8_t za2_on = 0;
  SpectralMultiband* spectral_multiband = nullptr;
  uint8_t mb3_on = 0;
  MultibandEngine* mb3_engine = nullptr;
  uint8_t mb3b_on = 0;
  MultibandEngine* mb3b_engine = nullptr;
  uint8_t mb3_linked = 0;
  uint8_t bass_boost_on = 0;
  BassBoost* bass_boost = nullptr;
  uint8_t output_highpass_on = 0;
  uint8_t output_highpass_post_on = 0;
  uint8_t output_highpass_linear = 0;
  uint8_t output_highpass_avoid_artifacts = 0;
  uint8_t bass_protection_on = 0;
  FftBandFilter* output_band_filter = nullptr;
  uint8_t bs412_on = 0;
  uint8_t emphasis_limit_on = 0;
  Bs412Stage* bs412 = nullptr;
  uint8_t singleband_on = 0;
  uint8_t singleband_rms_style = 0;
  SinglebandLoudnessStage* sb1_loudness = nullptr;
  SinglebandCompressor* sb1_compressor = nullptr;
  uint8_t singleband_2_on = 0;
  BandDynamicsA* sb2_processor = nullptr;
  uint8_t singleband_2b_on = 0;
  BandDynamicsB* post_band_b = nullptr;
  float clipper_drive_minus_one = 0.0f;
  float relative_loudness_non_fm = 1.0f;
  BassProtection* bass_protection = nullptr;
  uint8_t multipath_stereo_on = 0;
  SpectralStereoProcessor* multipath_stereo = nullptr;
  uint8_t phase_rotator_late_on = 0;
  uint8_t emphasis_limit_any = 0;
  EmphasisFilter* emphasis_a = nullptr;
  EmphasisFilter* emphasis_c = nullptr;
  EmphasisFilter* emphasis_e = nullptr;
  EqCurveSlot* pass_emphasis_curve = nullptr;
  EmphasisFilter* emphasis_f = nullptr;
  EmphasisFilter* emphasis_g = nullptr;
  uint8_t lossy_output_on = 0;
  float spike_preemphasis_time = 0.0f;
  uint8_t spike_protection_fm_on = 0;
  float spike_preemphasis_time_fm = 0.0f;
  uint8_t fm_preemphasis_on = 0;
  uint8_t am_75us_on = 0;
  uint8_t am_cquam_stereo_on = 0;
  uint8_t am_cquam_on = 0;
  DeEsser* de_esser = nullptr;
  PreemphasisDeEsser* preemphasis_de_esser = nullptr;
  uint8_t extra_loudness_on = 0;
  uint8_t output_filter_on = 0;
  uint8_t extra_loudness_dc_removal = 0;
  uint8_t tap_monitor_on = 0;
  FcStage* fc_stage = nullptr;
  uint8_t output_filter_enabled = 0;
  uint8_t am_mono_on = 0;
  SpectralStereoSettings* cl_stereo_settings = nullptr;
  SpectralStereoProcessor* cl_stereo_processor = nullptr;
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
  Clip* clip = nullptr;
  uint8_t hard_limit_on = 0;
  uint8_t deemphasis_on = 0;
  uint8_t deemphasis_strict_on = 0;
  uint8_t deemphasis_butterworth = 0;
  uint8_t limiter_oversample_on = 0;
  uint8_t limiter_fm_or_oversampled = 0;
  float limiter_level_offset = 0.0f;
  OutputPeakLimiter* output_limiter[2] = {};
  OutputPeakLimiter* ms_limiter = nullptr;
  FftBandFilter* limiter_band_filter = nullptr;
  uint8_t lossy_spike_on = 0;
  float* workspace = nullptr;    // kSequenceWorkspaceFloats, zeroed
  float* shared_area = nullptr;  // kSharedAreaFloats, zeroed
  WorkerSlot worker_slots[kChainThreadCount];
  std::atomic<uint8_t> exiting{0};
  float output_level = 1.0f;
  MpxEncoder* mpx_encoder = nullptr;
  uint8_t fm_enabled = 0;
  uint8_t am_active = 0;
  float output_lowpass_in_use = 100000.0f;
  float true_bass_highpass = 0.0f;
  // Written by every worker; a diagnostic text only.
  std::atomic<const char*> worker_status{nullptr};
  int32_t fault_times[kChainThreadCount][10] = {};
  int32_t fault_time_pos[kChainThreadCount] = {};
  std::atomic<uint8_t> worker_faulted[kChainThreadCount] = {};
  int32_t fault_count[kChainThreadCount] = {};
  int32_t affinity_masks[kChainThreadCount] = {};
  uint8_t affinity_applied[kChainThreadCount] = {};
  ScratchPool* pool = nullptr;
  BlockContext* block_context = nullptr;
  int32_t channel_count = 0;
  MultibandLink* mb3_link = nullptr;

  // Not part of the processing state: where the sequence reads the settings
  // it consults itself, and an optional record of its status labels.
  SettingsBlock* settings = nullptr;
  StatusTrace* status_trace = nullptr;
  WorkerJobRoute job_routes[kJobCodeLimit];

  static constexpr int32_t kSequenceWorkspaceFloats = 147456;
  static constexpr int32_t kSharedAreaFloats = 196608;

 private:
  struct MainHalf;
  void create_workspaces();
  void build_stages();
  void destroy_stages();
  void set_status(const char* label, uint8_t order_flag);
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
