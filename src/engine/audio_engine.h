#pragma once
// The audio engine: the one object that holds all processing state (live
// settings, the processing chain with its workers, encoders, output paths,
// taps, block planes and the output buffer) and the only door through which
// samples enter and leave the processing.
//
// Per input word the front end calls process_sample; on the first word and
// every 2048 words the state refresh (sync_engine_state) derives the
// processing geometry from the settings and the input rate; every completed
// block step runs process_block, which refills the output buffer that the
// following calls hand back. The output lags the input by `reported_delay`
// words.
//
// The object is large (tens of MB of planes and tables): allocate it once on
// the heap (it is 64-byte aligned; its own operator new hands out zeroed
// pages, so planes that start at zero need no fill). The FFT tables must be
// built or started first (init_fft_tables, start_fft_tables) and outlive it.
// An engine built for settings only needs no FFT tables.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "chain/run_mode.h"
#include "dsp/output/meter_history.h"
#include "engine/front_end_link.h"
#include "engine/cpu_load_timer.h"
#include "engine/engine_configuration.h"
#include "engine/engine_input_ring.h"
#include "engine/rds_input_analysis.h"
#include "engine/stage_switches.h"
#include "engine/stream_output.h"
#include "fm/sca_generator.h"
#include "platform/event.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora {

class AudioTapSet;
class BandLimitFilter;
class BlockContext;
class FftBandFilter;
class MpxEncoder;
class OutputStage;
class PowerMeter60s;
class ProcessingChain;
class RdsEncoder;
class TiltFilter;

// What an engine is built for. Runs that only load, show or export settings
// need the settings and the few objects that hold some (the RDS encoder, the
// tap set), not the processing objects, their planes or the FFT plans; such an
// engine never processes audio.
enum class EngineBuild : uint8_t { kFull, kSettingsOnly };

class alignas(64) AudioEngine {
 public:
  // The chain's planes; wide planes hold a block at 4x the chain's rate.
  static constexpr int32_t kMaxChannels = kalvora::kMaxChannels;
  static constexpr int32_t kPlaneStride = kalvora::kPlaneStride;
  static constexpr int32_t kWideStride = 4 * kPlaneStride;
  static constexpr int32_t kOutputBufferWords = 1 << 19;
  static constexpr int32_t kFilterBufferFloats = 65536;
  static constexpr int32_t kWorkspaces = 3;

  explicit AudioEngine(EngineBuild build = EngineBuild::kFull);
  ~AudioEngine();
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t alignment);
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, std::align_val_t alignment) noexcept;
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // One interleaved word in 16-bit scale in, the output word at the current
  // position of the output buffer out (in place). Calls come interleaved,
  // channel 0 first in every frame; `update` on a channel-0 call asks for a
  // state refresh first (the first call always refreshes). Channels 8 and up
  // get 0.0 back and are not stored.
  void process_sample(float& sample, float sample_rate, bool update, int32_t channel);

  // Restores the live settings to their defaults; `full` also resets the
  // transmitter, side-channel and stream-output settings.
  void reset_settings_defaults(bool full);
  // Latency back to 4096 samples, the input and first side-channel band
  // filters, the output paths, the composite encoder and the power meter back
  // to their initial state, then the live settings to their defaults (fields
  // that only construction resets keep their values).
  void reset_stages_and_settings();
  // Hands the AGC its start-up gain after the AGC settings changed:
  // 0.01 x the target level / max(1, 32768 x start-up level x pre amplifier),
  // limited to 0 .. 0.01.
  void update_agc_startup_gain();

  // The progress line's readouts: the band gain pairs of the chain's spectral
  // multiband stage and the meter history's running peak pairs, which start
  // again from 0 after each reading.
  MeterReadings take_meter_readings();

  // The steps of a run; public for the tests and for the subsystems that
  // call them.
  void sync_engine_state(float sample_rate);
  void derive_stage_switches();
  void process_block();
  // Writes the chain's per-block gates, levels and block facts.
  void hand_over_settings(ProcessingChain& chain, const BlockContext& context);
  // The sum of the two side-channel subcarriers of the block, one sample per
  // new composite position.
  void generate_sca_block(float* buffer);
  // Hands a received multiplex block to the background RDS analysis (after
  // it finished the previous one) and returns; the wait ends when it is done.
  void start_rds_input_analysis(const float* x, int32_t count, float rate);
  void wait_rds_input_analysis();
  // The per-block monitoring after the output paths.
  void update_output_monitor(int32_t count, int32_t monitored, int32_t channels, MpxEncoder* mpx);
  // Parts of the monitoring: the output taps, and the BS.412 and transmitter
  // power feeds (`stereo_feed`: the main result holds left and right, not
  // the composite in channel 0).
  void feed_bs412_window(const float* left, const float* right, int32_t count, bool stereo);
  void feed_output_taps(int32_t count, int32_t reduced_count, int32_t channels);
  // The second half of the taps the output monitor feeds (channel 1's and
  // the composite monitor's), run on the chain's worker 1.
  void run_output_taps_job(int32_t lane);
  // The two tap paths of run_output_paths, run on the chain's worker 1.
  void run_output_paths_job(int32_t lane);
  void double_composite_planes(int32_t n, int32_t channels);
  void feed_output_power(int32_t count, int32_t channels, bool stereo_feed);
  // Appends `frames` interleaved frames to the output buffer: `tap1_result`
  // when the main path does not feed the output (a computed FM signal) or
  // when the lossy-output optimisation is on and the chain made copy 1,
  // otherwise `main_result`.
  void write_output_words(int32_t frames, uint8_t copy1_made);
  void load_startup_environment();
  // The processor flags and the screen refresh default from the processor
  // count as text.
  void apply_processor_count(const std::string& processors);
  void reset_stream_slots();
  void create_workspaces();
  void free_workspaces();

  // False for an engine built for settings only.
  bool processing_built() const { return chain != nullptr; }

  // ---- read and written by the front end ----
  // Output lag in interleaved words, valid after the first refresh.
  int32_t reported_delay = 0;
  RunMode run_mode;
  FrontEndLink front_end;

  // ---- live settings (the parameters are bound to these fields) ----
  ScratchPool block_pool;
  WindowMasks window_masks[3];  // chain, file rate, composite
  EngineInputRing input_ring;
  MeterHistory meter_history;
  StreamOutput stream_output;
  CpuLoadTimer monitor_timer;
  SettingsBlock settings;
  CpuLoadTimer block_timer;
  CpuLoadTimer chain_timer;
  float cpu_load = 0.0f;  // busy share of the block timer
  EngineLevelSettings engine_settings;
  EngineConfiguration configuration;
  UecpSettings uecp;

  // ---- processing objects ----
  StageWorkspace workspaces[kWorkspaces];
  std::unique_ptr<BandLimitFilter> analysis_filters[3];  // RDS band, bit clock, data
  RdsInputAnalysis rds_analysis;
  uint8_t analysis_hilbert = 0;  // taken from the composite encoder when a block is handed over
  std::unique_ptr<BlockContext> chain_context;
  std::unique_ptr<BlockContext> file_rate_context;
  std::unique_ptr<BlockContext> composite_context;
  std::unique_ptr<FftBandFilter> input_band_filter;
  std::unique_ptr<BandLimitFilter> sca_lowpass[2];
  std::unique_ptr<FftBandFilter> sca_band_filters[2];
  ScaGenerator sca_generator;  // the side channels' phases
  std::unique_ptr<RdsEncoder> rds_encoder;
  std::unique_ptr<OutputStage> output_paths[3];  // main output, two tap paths
  // A fourth path, refreshed and reset with the others but never run.
  std::unique_ptr<OutputStage> idle_output_path;
  std::unique_ptr<PowerMeter60s> power_meter;
  std::unique_ptr<MpxEncoder> mpx_encoder;
  std::unique_ptr<TiltFilter> tilt_filters[3];
  std::unique_ptr<AudioTapSet> taps;
  std::unique_ptr<ProcessingChain> chain;

  // ---- state of the per-sample entry ----
  int32_t channel_count = 2;
  float input_gains[kMaxChannels] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float denormal_offset = 0.0f;
  uint8_t refresh_pending = 1;
  int32_t output_read_pos = 0;
  int32_t output_write_pos = 0;
  int32_t block_signals = 0;
  int32_t block_signal_target = 1;
  int32_t output_rate_factor = 1;
  int32_t words_since_block = 0;
  int32_t words_in_last_block = 0;
  int32_t stream_words_in = 0;
  int32_t stream_words_out = 0;
  const char* status_label = nullptr;
  // Largest raw input magnitude per channel since the last block, for the
  // input meter.
  float input_block_peak[2] = {};

  // Raised by a multiband compressor (the third, the fifth) after it stored
  // its automatic band couplings into their live fields; the walks over the
  // parameter list copy them into the items and clear the flag.
  uint8_t mb3_auto_coupling_ready = 0;
  uint8_t mb5_auto_coupling_ready = 0;

  // ---- derived by the refresh ----
  StageSwitches switches;
  int32_t latency_order = 12;
  uint8_t low_latency = 0;
  int32_t block_size = 0;            // N, the block at the chain's rate
  int32_t block_overlap = 0;         // J
  int32_t block_step = 0;            // N - J
  int32_t input_block_size = 0;      // L, at the decimated input rate
  int32_t input_overlap = 0;         // F = L J / N
  int32_t input_hop = 0;             // L - F
  int32_t tap_upsampling = 1;        // D
  int32_t composite_oversampling = 1;  // k
  int32_t main_output_upsampling = 1;  // M = min(4, k D)
  float composite_rate = 0.0f;
  float transmitter_rate = 0.0f;
  float transmitter_period = 0.0f;
  int32_t internal_rate = 0;
  float main_output_rate = 0.0f;
  float nominal_output_rate = 0.0f;
  int32_t input_words_per_block = 0;
  float rate_match_factor = 1.0f;
  float output_level_factor = 1.0f;
  uint8_t transmitter_on = 0;
  uint8_t composite_active = 0;
  uint8_t composite_at_4x = 0;
  // The main path builds the composite: FM on, and with the stereo encoder
  // a multiplex rate that carries the 38 kHz subcarrier.
  uint8_t composite_in_main_path = 0;
  uint8_t rds_in_composite = 0;
  uint8_t fm_overdrive_active = 0;
  // The main path feeds the output words; clear when it runs at a computed
  // FM signal's rate, and the second path feeds them instead.
  uint8_t output_from_processing = 1;
  uint8_t multicore_active = 0;
  int32_t meter_decimation = 1;
  // The power measurements read the main result (plane A); when clear with
  // FM pre-emphasis on, the main result is de-emphasised for an outside
  // stereo encoder and they read the copy from before the de-emphasis.
  uint8_t use_plane_a = 1;
  uint8_t more_than_one_processor = 0;
  uint8_t more_than_two_processors = 0;

  // ---- per block ----
  uint8_t composite_clipper_active = 0;
  uint8_t main_output_limited = 0;
  uint8_t tap_output_limited = 0;
  float asymmetry_gains[3] = {1.0f, 1.0f, 1.0f};

  // ---- buffers ----
  alignas(64) float block_planes[kMaxChannels * kPlaneStride];
  float previous_path_input_peak_ = 0.0f;  // the guard's: the output paths' input of the last block
  alignas(64) float tap_copy_planes[2][kMaxChannels * kPlaneStride];
  alignas(64) float main_result[kMaxChannels * kWideStride];
  alignas(64) float main_result_oversampled[kMaxChannels * kWideStride];
  alignas(64) float tap1_result[kMaxChannels * kWideStride];
  alignas(64) float tap2_result[kMaxChannels * kWideStride];
  alignas(64) float stream_planes[2][kMaxChannels * kWideStride];  // slots 4 and 0
  alignas(64) float output_buffer[kOutputBufferWords];
  alignas(64) float filter_buffer_a[kFilterBufferFloats];
  alignas(64) float filter_buffer_b[kFilterBufferFloats];

 private:
  // The steps of the state refresh, in their order.
  struct Refresh;
  void refresh_input_filters_and_latency(Refresh& r);
  void derive_internal_cutoff(Refresh& r);
  void detect_geometry_change(Refresh& r);
  void derive_switches_and_transmitter_rate(const Refresh& r);
  void derive_decimation_and_path_factors(Refresh& r);
  void configure_side_channel_filters();
  void update_internal_rate(const Refresh& r);
  void hand_on_rates(const Refresh& r);
  void update_multiband_stereo_boost();
  void update_block_geometry(const Refresh& r);
  void drop_composite_clipping_after_latency_change(const Refresh& r);
  void update_filter_and_stereo_records();
  void update_rds_encoder();
  void update_subcarrier_share();
  void update_reported_delay(const Refresh& r);
  int64_t chain_latency();
  void update_path_flags();
  void decide_main_path_composite();
  void update_block_contexts(const Refresh& r);
  void update_input_ring(const Refresh& r);
  void restart_output_after_geometry_change(const Refresh& r);

  // The steps of a block, in their order.
  struct Block;
  void start_block();
  void run_composite_encoder();
  void fetch_input_block();
  void update_asymmetry_gains();
  void run_chain(Block& b);
  void record_declipper_activity();
  void apply_post_amplifier(const Block& b);
  void run_output_paths(const Block& b);
  void feed_stream_output(Block& b);
  void copy_path_results();
  void settle_stream_counters(const Block& b);
  // The engine's part of the non-finite guard (see non_finite_guard.cpp).
  void note_non_finite(const char* section);
  const char* main_path_section() const;
  void guard_input_block(int32_t channels);
  void guard_side_channels(float* carriers, int32_t count);
  float post_amplifier_bound(float* const targets[3], int32_t channels, int32_t length) const;
  void guard_post_amplifier(float* const targets[3], int32_t channels, int32_t length, float bound);
  void guard_path_results(uint8_t copy1_made, uint8_t copy2_made);
  void guard_output_words(uint8_t copy1_made);
  void update_tap_latency();
  void stop_analysis_worker();
  // One lane's taps of feed_output_taps: lane 0 channel 0's and the output
  // tap, lane 1 channel 1's and the composite monitor tap.
  void feed_output_tap_lane(int32_t lane);
  struct TapFeed {
    int32_t count = 0;
    int32_t reduced_count = 0;
    int32_t channels = 0;
  };
  TapFeed tap_feed_;
  // Lane 0 the main output path, lane 1 the two tap paths.
  void run_output_path_lane(int32_t lane);
  struct OutputCall {
    const float* gain_limits = nullptr;
    const float* first_tap_input = nullptr;
    const float* second_tap_input = nullptr;
  };
  OutputCall output_call_;
  void run_rds_input_analysis();
  // Starts the analysis thread and waits until it is ready; throws
  // std::bad_alloc (the thread stays, to be stopped) when it got no memory.
  // Without a thread to be had the analysis runs on its caller.
  void start_analysis_worker();
  static void analysis_worker_thread(AudioEngine* engine);

  // Values remembered between refreshes to detect changes; invalid (-1) at
  // first, so the first refresh recomputes everything.
  float geometry_quality_ = -1.0f;
  int32_t geometry_order_ = -1;
  int32_t geometry_channels_ = -1;
  float geometry_rate_ = -1.0f;
  int32_t internal_flag_ = -1;
  int32_t internal_order_ = -1;
  int32_t internal_input_rate_ = -1;
  int32_t internal_cutoff_ = -1;
  int32_t overlap_base_ = -1;
  int32_t overlap_input_block_ = -1;
  int32_t overlap_block_ = -1;
  int32_t last_low_latency_ = -1;
  int32_t restart_decimation_ = -1;
  int32_t restart_hop_ = -1;
  int32_t previous_main_upsampling_ = -1;

  // The background analysis thread: waits on its start event; nothing in
  // this program signals it until teardown.
  std::thread analysis_thread_;
  AutoResetEvent analysis_start_;
  AutoResetEvent analysis_done_;
  // Set once the analysis thread has tried to make its transform scratch;
  // whether it has it.
  AutoResetEvent analysis_ready_;
  std::atomic<bool> analysis_scratch_ready_{false};
  std::atomic<bool> analysis_exit_{false};
};

}  // namespace kalvora
