/*
 * Turns single samples into processed blocks and back. process_sample hands out one word of the
 * output buffer and pushes the incoming word into the input ring; once a hop has gathered for the
 * channels, process_block encodes the composite, runs the chain and the output paths, feeds meters
 * and taps, and refills the buffer. sync_engine_state derives rates, block geometry and switches
 * in a fixed order at the start of a frame, while hand_over_settings passes the stage flags to the
 * chain at each block. composite_clipper_active carries state between the two: a block decides it
 * and the next refresh reads it.
 */
#include "engine/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/agc/agc.h"
#include "dsp/agc/bs412_stage.h"
#include "dsp/common/anti_denormal.h"
#include "dsp/common/fft_resample.h"
#include "dsp/fft/equalizers.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/fft/phase_rotator.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/output/audio_tap_set.h"
#include "dsp/output/output_peak_limiter.h"
#include "dsp/output/output_stage.h"
#include "dsp/output/power_meter_60s.h"
#include "dsp/repair/declipper.h"
#include "dsp/repair/delossifier.h"
#include "fm/band_limit_filter.h"
#include "engine/processing_geometry.h"
#include "engine/tilt_filter.h"
#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"
#include "fm/subcarrier_levels.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/threads.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "stage/block_context.h"
#include "stage/sample_range.h"
#include "stage/setup_failure.h"
#include "stage/split_jobs.h"

namespace kalvora {

namespace {

// Wraps a buffer position with an AND instead of a modulo, which works only while
// kOutputBufferWords is a power of two. With 8 words the mask would be 7, and position 7 + 1 = 8
// would wrap to 0.
constexpr int32_t kOutputMask = AudioEngine::kOutputBufferWords - 1;
// Beyond this a stage's latency would only push the front end's delay
// handling into absurd lengths.
constexpr int32_t kMaxStageLatency = 65536;
// Upper bound of the frequencies that become integer cut-offs (Hz).
constexpr float kMaxCutoffHz = 1.0e6f;

// The default rotations of the RDS texts: the product's name in two words,
// the maker's address scrolling one character per frame, and a clock whose
// separator after the hours alternates.
constexpr char kDefaultPsRotation[] =
    "2s:VORKEL/2s:KALVORA/<1=1.5s,2..-2=2t,-1=1.5s:WWW.VORKEL.EXAMPLE/"
    "1s:\\T2h\\:\\T02m\\:\\T02s/1s:\\T2h\\.\\T02m\\:\\T02s/1s:\\T2h\\:\\T02m\\:\\T02s";
constexpr char kDefaultRadiotextRotation[] =
    "60s:Vorkel Kalvora - broadcast audio processing for FM, DAB and the web - www.vorkel.example/"
    "30s:Vorkel Kalvora, written by the Vorkel team, 2004-2024 - www.vorkel.example";

// Gives a value that can be cast to an integer: the finite test comes first because std::clamp
// passes NaN through. Infinity also takes the fallback rather than the upper bound, and a negative
// frequency becomes 0.
float clamped_frequency(float hz, float fallback) {
  return std::clamp(std::isfinite(hz) ? hz : fallback, 0.0f, kMaxCutoffHz);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

AudioEngine::AudioEngine(EngineBuild build) : block_pool(build == EngineBuild::kFull) {
  const bool full = build == EngineBuild::kFull;
  configuration.calculate_fm_signal = 0;
  switches.composite_forced = 0;
  // The other planes, the filter buffers and the output buffer start at zero:
  // the object's storage comes zeroed from operator new.
  if (full) {
    std::fill(std::begin(block_planes), std::end(block_planes), -1.0f);
    std::fill(std::begin(tap_copy_planes[0]), std::end(tap_copy_planes[0]), -1.0f);
  }

  analysis_exit_.store(false);
  analysis_done_.set();  // idle until someone starts it

  // Everything is allocated before the threads start, so that memory that
  // runs out leaves no thread behind (the workers the chain starts at the end
  // of its construction are stopped again by its destructor).
  try {
    // The workspaces come first because the filters, the output paths, the encoder and the tap set
    // built below are handed one or two of them.
    create_workspaces();
    std::memset(configuration.recent_files, 0, sizeof(configuration.recent_files));
    // The defaults are filled in before the objects below are built, since the main output path,
    // the tap set and the chain receive pointers into settings.
    reset_settings_defaults(true);
    std::fill(std::begin(input_gains), std::end(input_gains), 1.0f);

    if (full) {
      // Each row is {upper, lower} cut-off in Hz for the filter of the same index.
      // run_rds_input_analysis passes the three filters on in this order, so reordering the rows
      // swaps their roles.
      static constexpr float kAnalysisCorners[3][2] = {{59500.0f, 54500.0f}, {2475.0f, 2275.0f}, {4750.0f, 0.0f}};
      for (int i = 0; i < 3; ++i) {
        analysis_filters[i] = std::make_unique<BandLimitFilter>(workspaces[0]);
        analysis_filters[i]->upper_cutoff = kAnalysisCorners[i][0];
        analysis_filters[i]->lower_cutoff = kAnalysisCorners[i][1];
      }

      // Each context has its own window_masks slot because the three work at different block
      // lengths: update_block_contexts gives them block_size, input_block_size and block_size
      // times main_output_upsampling.
      chain_context = std::make_unique<BlockContext>(&window_masks[0], &block_pool);
      file_rate_context = std::make_unique<BlockContext>(&window_masks[1], &block_pool);
      composite_context = std::make_unique<BlockContext>(&window_masks[2], &block_pool);
      input_band_filter = std::make_unique<FftBandFilter>(workspaces[0], -14, filter_buffer_a, nullptr);
      for (auto& filter : sca_lowpass) filter = std::make_unique<BandLimitFilter>(workspaces[0]);
      for (auto& filter : sca_band_filters)
        filter = std::make_unique<FftBandFilter>(workspaces[0], 14, filter_buffer_b, nullptr);
    }
    // The RDS encoder and the tap set hold settings of their own.
    rds_encoder = std::make_unique<RdsEncoder>();
    if (full) {
      input_ring.set_up({.workspace = &workspaces[0]});

      // Only this path, the main one, gets the calibration settings; the two tap paths and the
      // idle path are built with null.
      output_paths[0] = std::make_unique<OutputStage>(workspaces[0], &settings.bs412.fm_calibration);
      output_paths[1] = std::make_unique<OutputStage>(workspaces[0], nullptr);
      output_paths[2] = std::make_unique<OutputStage>(workspaces[0], nullptr);
      idle_output_path = std::make_unique<OutputStage>(workspaces[0], nullptr);
      power_meter = std::make_unique<PowerMeter60s>();
      mpx_encoder = std::make_unique<MpxEncoder>(workspaces[0], workspaces[1]);
      for (auto& tilt : tilt_filters) tilt = std::make_unique<TiltFilter>();
    }
    taps = std::make_unique<AudioTapSet>(workspaces[0], workspaces[1], &settings.phase_rotator);
    configuration.asymmetry_also_for_fm = 0;

    if (full) {
      chain = std::make_unique<ProcessingChain>(configuration.affinity, &settings);
      // Both routes have to exist before the first block: feed_output_taps and run_output_paths
      // split their work under these job numbers, and the routed methods take lane 1.
      chain->route_job<&AudioEngine::run_output_taps_job>(kJobOutputTaps, this);
      chain->route_job<&AudioEngine::run_output_paths_job>(kJobOutputPaths, this);
    }

    // Every transform runs on the shared plans; without them there is nothing
    // to process with.
    if (full) {
      for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) {
        // An order without a plan has two causes that are told apart here: memory that ran out
        // throws, so that the catch block below cleans up, and anything else is reported as a
        // setup failure.
        if (fft_spec(order)) continue;
        if (fft_out_of_memory()) throw std::bad_alloc();
        report_setup_failure("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
      }
      // No block may wait for the planner.
      wait_fft_tables();
      // The out-of-memory flag is read again because the tables waited for may have run short
      // after the loop above looked.
      if (fft_out_of_memory()) throw std::bad_alloc();
      // The thread that builds the engine is the one that processes.
      if (!prepare_fft_thread_scratch()) throw std::bad_alloc();
      // The worker starts last, when the filters and the RDS encoder it reads exist.
      start_analysis_worker();
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so this repeats the part of it that
    // members cannot do for themselves: a std::thread destroyed while joinable ends the program,
    // and the workspaces are freed by hand. The chain goes before the workspaces.
    chain.reset();
    stop_analysis_worker();
    free_workspaces();
    throw;
  }
  // The anti-denormal noise, the side-channel fill and the front end's dither
  // all draw from this thread's generator.
  random_seed_from_time();
  load_startup_environment();
}

// Fresh zeroed pages: the planes and buffers that start at zero cost neither
// a fill nor memory until they are used.
void* AudioEngine::operator new(std::size_t size) {
  void* block = alloc_zeroed_aligned_64(size);
  if (!block) throw std::bad_alloc();
  return block;
}

// The requested alignment is not looked at: blocks come aligned to 64 bytes, which covers every
// alignment up to 64. A member that asks for more would need a different allocator.
void* AudioEngine::operator new(std::size_t size, std::align_val_t /*alignment*/) { return operator new(size); }

// Memory from alloc_zeroed_aligned_64 goes back through its own counterpart, so both forms of
// delete lead to free_aligned_64.
void AudioEngine::operator delete(void* block) noexcept { free_aligned_64(block); }

void AudioEngine::operator delete(void* block, std::align_val_t /*alignment*/) noexcept { free_aligned_64(block); }

AudioEngine::~AudioEngine() {
  // Every thread stops before anything it reads goes: the chain's workers
  // (the chain stops and joins them before its stages go), then the analysis
  // worker, which may still be reading the RDS encoder and its filters.
  chain.reset();
  stop_analysis_worker();
  reset_stream_slots();
  taps.reset();
  rds_encoder.reset();
  for (auto& filter : sca_lowpass) filter.reset();
  for (auto& filter : sca_band_filters) filter.reset();
  for (auto& path : output_paths) path.reset();
  idle_output_path.reset();
  power_meter.reset();
  mpx_encoder.reset();
  for (auto& tilt : tilt_filters) tilt.reset();
  chain_context.reset();
  file_rate_context.reset();
  composite_context.reset();
  input_band_filter.reset();
  for (auto& filter : analysis_filters) filter.reset();
  // The workspaces go last because the objects released above were built on them.
  free_workspaces();
}

void AudioEngine::create_workspaces() {
  workspaces[0] = make_stage_workspace(true);
  workspaces[1] = make_stage_workspace(true);
  workspaces[2] = make_stage_workspace(false);
}

void AudioEngine::free_workspaces() {
  for (StageWorkspace& workspace : workspaces) free_stage_workspace(workspace);
}

void AudioEngine::reset_stream_slots() { stream_output.reset_slots(); }

// Does nothing without a running worker, so the catch block and the destructor may both call it at
// whatever stage construction ended.
void AudioEngine::stop_analysis_worker() {
  if (!analysis_thread_.joinable()) return;
  // The flag is raised before the event. In the other order the worker could wake, find the flag
  // still clear, go back to waiting and never end, and the join below would hang.
  analysis_exit_.store(true);
  analysis_start_.set();
  analysis_thread_.join();
}

void AudioEngine::start_analysis_worker() {
  try {
    // The guard lives until the end of this try block and so covers the creation of the thread. On
    // POSIX systems a new thread inherits its creator's signal mask, which keeps the blocked
    // signals away from the worker.
    const StopSignalsBlocked stop_signals_stay_with_the_main_thread;
    analysis_thread_ = std::thread(&AudioEngine::analysis_worker_thread, this);
  } catch (const std::system_error&) {
    // No thread to be had: an analysis asked for runs on the caller.
    return;
  }
  // A thread the system starts late must not allocate once audio runs; one
  // that got no scratch ends the construction here.
  analysis_ready_.wait();
  // By now the worker is running and waiting for work. The exception leaves through the
  // constructor's catch block, which stops and joins it.
  if (!analysis_scratch_ready_.load()) throw std::bad_alloc();
}

void AudioEngine::analysis_worker_thread(AudioEngine* engine) {
  // Flush-to-zero is a mode of each thread, so the worker has to set it for itself.
  enable_flush_to_zero();
  // The outcome is stored before the event is set, so start_analysis_worker reads the final value
  // once its wait returns.
  engine->analysis_scratch_ready_.store(prepare_fft_thread_scratch());
  engine->analysis_ready_.set();
  while (!engine->analysis_exit_.load()) {
    engine->analysis_start_.wait();
    // The exit flag is tested again after waking, because stop_analysis_worker uses the same event
    // to end the thread as a start does to request an analysis. The done event is set in both
    // cases, so nobody waiting for it is left hanging.
    if (!engine->analysis_exit_.load()) engine->run_rds_input_analysis();
    engine->analysis_done_.set();
  }
  engine->analysis_exit_.store(false);
}

// Regenerating the carriers from a received RDS signal: no input signal
// reaches it in this program.
void AudioEngine::run_rds_input_analysis() {
  BandLimitFilter* const filters[3] = {analysis_filters[0].get(), analysis_filters[1].get(), analysis_filters[2].get()};
  rds_analysis.analyse(rds_analysis.block, rds_analysis.block_length, rds_analysis.block_rate, filters, *rds_encoder,
                       analysis_hilbert != 0, rds_analysis.frame_length,
                       rds_analysis.input_block_length);
}

// Hands one block to the analysis. A null x gives a block of length 0, and count is held to the
// size of the shared buffer. Without a worker the analysis has finished when this returns; with
// one it goes on in parallel until wait_rds_input_analysis.
void AudioEngine::start_rds_input_analysis(const float* x, int32_t count, float rate) {
  // The worker reads rds_analysis in place, so the previous analysis must have ended before the
  // buffer and its lengths are overwritten.
  analysis_done_.wait();
  count = std::clamp(count, 0, RdsInputAnalysis::kMaxBlock);
  if (x) std::copy(x, x + count, rds_analysis.block);
  rds_analysis.block_length = x ? count : 0;
  rds_analysis.block_rate = rate;
  // The engine's sizes are copied because a state refresh may change them on this thread while the
  // worker is still analysing.
  rds_analysis.frame_length = block_size;
  rds_analysis.input_block_length = input_block_size;
  analysis_hilbert = mpx_encoder->uses_hilbert_sideband() ? 1 : 0;
  if (!analysis_thread_.joinable()) {
    run_rds_input_analysis();
    // The wait at the top used up the done event; it is set again here as the worker would do, or
    // the next start would block forever.
    analysis_done_.set();
    return;
  }
  analysis_start_.set();
}

void AudioEngine::wait_rds_input_analysis() {
  analysis_done_.wait();
  analysis_done_.set();  // idle again: the next hand-over need not wait
}

void AudioEngine::load_startup_environment() {
  apply_processor_count(number_of_processors_text());
  rds_encoder->set_ps_text(kDefaultPsRotation, 0, 0);
  rds_encoder->set_radiotext(kDefaultRadiotextRotation, 0, 0);
  // Makes the first sample on channel 0 run a full state refresh even if the caller passes no
  // update.
  refresh_pending = 1;
}

// Sets two flags from the text of the processor count. "1" sets neither, "2" sets only
// more_than_one_processor and "8" sets both. Automatic screen refresh is on unless more than two
// processors are reported.
void AudioEngine::apply_processor_count(const std::string& processors) {
  more_than_one_processor = 0;
  more_than_two_processors = 0;
  // Compared as text: "01" counts as more than two.
  if (processors != "1") {
    more_than_one_processor = 1;
    if (processors != "2") more_than_two_processors = 1;
  }
  configuration.screen_refresh_auto = more_than_two_processors ? 0 : 1;
}

// full is passed on to both settings records, while the stream output's levels go back only with a
// full reset.
void AudioEngine::reset_settings_defaults(bool full) {
  settings.reset_defaults(full);
  engine_settings.reset_defaults(full);
  if (full) stream_output.reset_levels();
}

void AudioEngine::update_agc_startup_gain() {
  const float target = settings.pre_compressor.maximum_volume;
  // The start level within its range (0 to 100 % of full scale): beyond it
  // the start-up gain would be so small, or 0, that the AGC stays silent for
  // minutes or for good. NaN passes and gives the largest gain, as before.
  const float start_level = std::clamp(settings.pre_compressor.startup_input_level, 0.0f, 1.0f);
  const float start = 32768.0f * start_level * engine_settings.pre_amplifier;
  // The divisor never falls below 1, so a start level of 0 does not divide by zero. Worked case:
  // target 100, start level 0.5 and pre-amplifier 1 give start = 16384 and gain = 1 / 16384, about
  // 0.00006. A start level of 0 gives 1.0, which the next line cuts to 0.01.
  const float gain = 0.01f * target / std::max(1.0f, start);
  // NaN settings give no gain rather than a NaN start.
  const float limited = gain > 0.0f ? std::min(gain, 0.01f) : 0.0f;
  if (chain && chain->dynamics.agc) chain->dynamics.agc->set_startup_gain(limited);
}

// Collects the values for the front end. Reading is destructive: the peaks are taken out and set
// to 0, so each reading covers the time since the previous one and a second reader would steal
// from the first. Band gains are offset by one entry, so entry 0 is left out, and read 1.0 while
// there is no chain.
MeterReadings AudioEngine::take_meter_readings() {
  MeterReadings readings;
  for (int band = 0; band < kMeterReadingBands; ++band) {
    for (int i = 0; i < 2; ++i) {
      readings.band_gains[band][i] = chain && chain->dynamics.spectral_multiband
                                         ? chain->dynamics.spectral_multiband->state.band_gain[band + 1][i]
                                         : 1.0f;
    }
  }
  for (int c = 0; c < 2; ++c) {
    readings.input_peaks[c] = std::exchange(meter_history.input_peak[c], 0.0f);
    readings.output_peaks[c] = std::exchange(meter_history.output_peak[c], 0.0f);
  }
  return readings;
}

// ---------------------------------------------------------------------------
// Per-sample entry

void AudioEngine::process_sample(float& sample, float sample_rate, bool update, int32_t channel) {
  // Channel 0 opens a frame. Its noise offset is reused by the frame's other channels, and the
  // refresh runs here so that rates and switches change at the start of a frame and not between
  // its channels. Callers therefore have to pass channel 0 first.
  if (channel == 0) {
    denormal_offset = anti_denormal_noise();
    if (update || refresh_pending) sync_engine_state(sample_rate);
  }
  // Counts in words of the main output, not of the input: with output_rate_factor 2, a stereo
  // frame adds 4. feed_stream_output compares this count with what it has fed.
  words_since_block += output_rate_factor;
  const float raw = sample + denormal_offset;
  float x = raw;
  // The gains apply only to full processing; in other run modes the chain gets the raw word. The
  // clamp keeps a channel number out of range from indexing past input_gains.
  if (run_mode.runs_full_processing()) x *= input_gains[std::clamp(channel, 0, kMaxChannels - 1)];
  if (channel == 0 || channel == 1) {
    taps->tap(AudioTapSet::kRawInput + channel).push_sample(raw);
    taps->tap(AudioTapSet::kGainedInput + channel).push_sample(x);
    // The peak is taken before the input gain, so the input meter shows what arrived.
    input_block_peak[channel] = std::max(input_block_peak[channel], std::fabs(raw));
  }
  if (channel >= 0 && channel < kMaxChannels) {
    // The word handed back comes from a block finished earlier; this has to happen before
    // process_block at the end of this method, which sets the read position to 0. A channel out of
    // range gets silence and does not move the position.
    sample = output_buffer[output_read_pos];
    output_read_pos = (output_read_pos + 1) & kOutputMask;
  } else {
    sample = 0.0f;
  }
  // Only words for which the ring returns true count towards the block. The target is input_hop
  // times the channels: a hop of 3072 in stereo needs 6144 of them.
  if (!input_ring.push_sample(x, channel)) return;
  if (++block_signals < block_signal_target) return;
  block_signals = 0;
  // A gain below 0 dB holds only until the first block.
  float& level = configuration.input_level;
  // NaN is tested on its own because std::max(NaN, 1.0f) compares false and would return the NaN.
  level = std::isnan(level) ? 1.0f : std::max(level, 1.0f);
  // The count is saved before it is cleared, since feed_stream_output adds it to stream_words_in
  // inside process_block.
  words_in_last_block = words_since_block;
  words_since_block = 0;
  process_block();
}

// ---------------------------------------------------------------------------
// State refresh

void AudioEngine::derive_stage_switches() {
  SwitchInputs inputs;
  inputs.run_mode = run_mode;
  inputs.r128_pass_gain = front_end.r128_pass_gain;
  inputs.input_level = configuration.input_level;
  inputs.input_balance = configuration.input_balance;
  // This value and output_level_factor still come from the previous refresh, because both are
  // derived in later steps. latency_order is already the current one.
  inputs.transmitter_rate = transmitter_rate;
  inputs.output_level_factor = output_level_factor;
  inputs.composite_clipper_active = composite_clipper_active;
  inputs.latency_order = latency_order;
  // The qualifier selects the free function; without it the name would find this member, which
  // takes no arguments.
  kalvora::derive_stage_switches(settings, engine_settings, configuration, inputs, switches, input_gains);
}

// What one state refresh derives in a step and reads in a later one.
struct AudioEngine::Refresh {
  float rate = 0.0f;      // the input rate (Hz)
  float geometry = 0.0f;  // the rate the block geometry follows
  int32_t channels = 1;
  float quality = 0.0f;
  int32_t doubled_cutoff = 0;  // twice the internal rate's cut-off (Hz)
  int32_t ignore_highs = 0;
  bool geometry_changed = false;
  float decimated_rate = 0.0f;
};

// The order of the steps is part of the logic. The decimated rate must be known before the
// internal rate, the internal rate before the overlap, and the overlap before the delay, the
// contexts and the ring. Local results travel in r, and everything else is read from members that
// an earlier step has set, so a moved step silently works with the previous refresh's values.
void AudioEngine::sync_engine_state(float rate) {
  Refresh r;
  r.rate = rate;
  r.geometry = geometry_rate(rate);
  refresh_input_filters_and_latency(r);                          // 1-2
  derive_internal_cutoff(r);                                     // 3
  detect_geometry_change(r);                                     // 4
  derive_switches_and_transmitter_rate(r);                       // 5-8
  derive_decimation_and_path_factors(r);                         // 9-10
  configure_side_channel_filters();                              // 11
  update_internal_rate(r);                                       // 12
  hand_on_rates(r);                                              // 13-16
  update_multiband_stereo_boost();                               // 17
  update_block_geometry(r);                                      // 18
  drop_composite_clipping_after_latency_change(r);               // 19
  update_filter_and_stereo_records();                            // 20-22
  update_rds_encoder();                                          // 23
  update_subcarrier_share();                                     // 24
  update_reported_delay(r);                                      // 25
  update_path_flags();                                           // 26-27
  decide_main_path_composite();                                  // 27
  update_block_contexts(r);                                      // 28
  update_input_ring(r);                                          // 29
  restart_output_after_geometry_change(r);                       // 30
  output_rate_factor = main_output_upsampling / tap_upsampling;  // 31
}

void AudioEngine::refresh_input_filters_and_latency(Refresh& r) {
  const float rate = r.rate;
  // Only the first two tilt filters run at the input rate; the third follows the transmitter rate
  // and is set in hand_on_rates.
  for (int i = 0; i < 2; ++i) {
    tilt_filters[i]->sample_rate = rate;
    tilt_filters[i]->update_coefficients();
  }
  // The same clamped count goes to the output paths, the idle path and the ring, so a channel
  // count out of range cannot make them disagree.
  const int32_t n = std::clamp(channel_count, 1, kMaxChannels);
  for (auto& path : output_paths) path->channels = n;
  idle_output_path->channels = n;
  input_ring.channel_count = n;
  latency_order = std::clamp(configuration.latency_order, kMinLatencyOrder, kMaxLatencyOrder);
  // Order 12 is a block of 4096 samples, so every shorter block counts as low latency.
  low_latency = latency_order < 12;
  const float quality = limited_quality(configuration.quality);
  r.channels = n;
  r.quality = quality;
}

// The cut-off of the internal rate.
void AudioEngine::derive_internal_cutoff(Refresh& r) {
  const FmTransmitterSettings& fm = settings.fm_transmitter;
  float cutoff;
  if (configuration.ignore_high_frequencies_auto) {
    const float top = clamped_frequency(chain->output.output_lowpass_in_use, 100000.0f);
    const float floor_hz =
        composite_clipper_active && (fm.sm1268_mask || fm.multipath_clipper) ? 19200.0f : 16000.0f;
    // With a low-pass at 15000 Hz this gives max(16000, 16000) = 16000, or 19200 while the
    // composite clipper runs with the mask or the multipath clipper. A low-pass at 20000 Hz gives
    // 21000 in both cases.
    cutoff = std::max(floor_hz, top + 1000.0f);
  } else {
    cutoff = clamped_frequency(configuration.ignore_high_frequencies_above, 19000.0f);
  }
  // The cut-off is finite and at most about a million here, so its double fits the integer;
  // casting NaN would be undefined.
  r.doubled_cutoff = static_cast<int32_t>(2.0f * cutoff);
  r.ignore_highs = configuration.ignore_high_frequencies ? 1 : 0;
}

void AudioEngine::detect_geometry_change(Refresh& r) {
  const float rate = r.rate;
  const float quality = r.quality;
  const int32_t n = r.channels;
  const int32_t ignore_highs = r.ignore_highs;
  const int32_t doubled_cutoff = r.doubled_cutoff;
  // internal_flag_ and internal_cutoff_ still hold the previous refresh's values, because
  // update_internal_rate overwrites them in a later step. The cut-off counts as a change only
  // while high frequencies are ignored.
  const bool geometry_changed = quality != geometry_quality_ || latency_order != geometry_order_ ||
                                n != geometry_channels_ || !(rate == geometry_rate_) ||
                                ignore_highs != internal_flag_ ||
                                (ignore_highs && doubled_cutoff != internal_cutoff_);
  r.geometry_changed = geometry_changed;
  if (!geometry_changed) return;
  geometry_quality_ = quality;
  geometry_order_ = latency_order;
  geometry_channels_ = n;
  geometry_rate_ = rate;
  // A change throws away the partly gathered block and the running state of the paths and the
  // dynamics, since they belong to the old geometry. The ring's size is marked invalid here and
  // worked out by update_size at the end of update_input_ring.
  block_signals = 0;
  input_ring.invalidate_size();
  for (auto& path : output_paths) clear_block_counters(*path);
  clear_block_counters(*idle_output_path);
  chain->reset_dynamics_state();
}

// Switches, multicore, composite oversampling, transmitter rate.
void AudioEngine::derive_switches_and_transmitter_rate(const Refresh& r) {
  const float rate = r.rate;
  derive_stage_switches();
  multicore_active = more_than_one_processor && configuration.allow_multicore;
  const bool fm_on = settings.fm_transmitter.enabled;
  // The function shares its name with the member it fills, hence the qualifier.
  composite_oversampling = kalvora::composite_oversampling(fm_on, switches.composite_computed, rate);
  composite_rate = static_cast<float>(composite_oversampling) * rate;
  taps->composite_tap_rate = composite_rate;
  // The composite rate applies only while the composite is really computed. An input rate of 48000
  // Hz with fourfold oversampling then gives 192000 Hz; otherwise the rate stays at 48000 Hz.
  transmitter_rate =
      (fm_on || switches.am_path_active) && switches.composite_computed ? composite_rate : rate;
  // Set after derive_stage_switches so that the later loudness passes keep the limiter on whatever
  // the setting says. update_input_ring and the clipper hand-over read the result.
  switches.hard_limit_active = run_mode.is_later_loudness_pass() ? 1 : settings.hard_limit_output;
}

// Decimation and the output paths' factors.
void AudioEngine::derive_decimation_and_path_factors(Refresh& r) {
  // Brings a high input rate down to the one the chain works from: 96000 Hz with a factor of 2
  // gives 48000 Hz. The tap paths later upsample by this same factor, which returns them to the
  // input rate.
  tap_upsampling = input_decimation(r.geometry);
  const float decimated_rate = r.geometry / static_cast<float>(tap_upsampling);
  // An input rate of 0 would make this a division by zero, so the previous period is kept.
  if (r.rate > 0.0f) transmitter_period = 1.0f / transmitter_rate;
  // The main path undoes the decimation and adds the composite oversampling, capped at 4.
  // Oversampling 4 with a decimation of 2 gives min(4, 8) = 4, and output_rate_factor then becomes
  // 4 / 2 = 2.
  main_output_upsampling = std::min(4, composite_oversampling * tap_upsampling);
  if (main_output_upsampling != previous_main_upsampling_) {
    previous_main_upsampling_ = main_output_upsampling;
    for (auto& path : output_paths) clear_block_counters(*path);
  }
  output_paths[0]->upsample_factor = main_output_upsampling;
  output_paths[1]->upsample_factor = tap_upsampling;
  output_paths[2]->upsample_factor = tap_upsampling;
  nominal_output_rate = static_cast<float>(main_output_upsampling) * decimated_rate;
  r.decimated_rate = decimated_rate;
}

void AudioEngine::update_internal_rate(const Refresh& r) {
  const int32_t ignore_highs = r.ignore_highs;
  const int32_t doubled_cutoff = r.doubled_cutoff;
  block_size = 1 << latency_order;
  const int32_t whole_decimated_rate = static_cast<int32_t>(r.decimated_rate);
  // The four keys keep compute_internal_rate from running on every refresh. They are stored even
  // when high frequencies are not ignored, because detect_geometry_change compares against the
  // flag and the cut-off next time.
  if (ignore_highs != internal_flag_ || latency_order != internal_order_ ||
      whole_decimated_rate != internal_input_rate_ || doubled_cutoff != internal_cutoff_) {
    internal_flag_ = ignore_highs;
    internal_order_ = latency_order;
    internal_input_rate_ = whole_decimated_rate;
    internal_cutoff_ = doubled_cutoff;
    const InternalRate computed = compute_internal_rate(ignore_highs, block_size, r.decimated_rate, doubled_cutoff);
    internal_rate = computed.internal_rate;
    input_block_size = computed.input_block_size;
  }
}

// The rates handed on to the encoder, the meters, the side channels and the taps.
void AudioEngine::hand_on_rates(const Refresh& r) {
  const FmTransmitterSettings& fm = settings.fm_transmitter;
  const float decimated_rate = r.decimated_rate;
  // Scales the transmitter rate by how far the internal rate departs from the decimated one. An
  // internal rate of 44100 Hz, a decimated rate of 48000 Hz and a transmitter rate of 192000 Hz
  // give 176400 Hz. A decimated rate of 0 would divide by zero and falls back to the transmitter
  // rate.
  main_output_rate =
      decimated_rate > 0.0f ? static_cast<float>(internal_rate) / decimated_rate * transmitter_rate : transmitter_rate;
  input_band_filter->sample_rate = static_cast<float>(internal_rate);
  tilt_filters[2]->sample_rate = transmitter_rate;
  tilt_filters[2]->update_coefficients();
  mpx_encoder->sample_rate = main_output_rate;
  float meter_rate;
  // False only while the FM audio output leaves the engine without pre-emphasis. feed_output_power
  // reads the same flag to choose the plane it measures.
  use_plane_a = !(switches.fm_audio_output && !switches.fm_output_preemphasized);
  if (!switches.fm_audio_output) {
    meter_decimation = 1;
    meter_rate = transmitter_rate;
  } else if (fm.pre_emphasize && !use_plane_a) {
    // This case matches plane_d in feed_output_power, where the meters get the tap path's shorter
    // plane. The rate must drop by the same factor as the sample count: 192000 Hz with a factor of
    // 4 becomes 48000 Hz. If only one of the two changed, the 60-second window would cover the
    // wrong time.
    meter_decimation = std::max(output_rate_factor, 1);
    meter_rate = nominal_output_rate / static_cast<float>(meter_decimation);
  } else {
    meter_decimation = 1;
    meter_rate = nominal_output_rate;
  }
  settings.bs412.measurement_rate = meter_rate;
  power_meter->rate = meter_rate;
  for (auto& filter : sca_lowpass) filter->rate = main_output_rate;
  for (auto& filter : sca_band_filters) filter->sample_rate = main_output_rate;
  taps->set_rates(static_cast<float>(internal_rate), r.rate, transmitter_rate, nominal_output_rate);
  taps->rf_analyser->sample_rate = nominal_output_rate;
  meter_history.rate = r.rate;
}

// The classic multiband record runs the stereo boost itself only while the
// stereo band stage does not.
void AudioEngine::update_multiband_stereo_boost() {
  settings.multiband_compressor.stereo_boost_on =
      settings.spectral_stereo[0].boost_enabled && !switches.stereo_band_active;
}

void AudioEngine::update_block_geometry(const Refresh& r) {
  // The overlap is worked out again only when its base or one of the block sizes changes.
  const int32_t base = base_overlap(block_size, r.quality);
  if (base != overlap_base_ || input_block_size != overlap_input_block_ || block_size != overlap_block_) {
    overlap_base_ = base;
    overlap_input_block_ = input_block_size;
    overlap_block_ = block_size;
    block_overlap = compute_block_overlap(base, input_block_size, block_size);
  }
  // The input block overlaps by the same fraction as the chain's block, so both hops span the same
  // time. With blocks of 3072 and 4096 and an overlap of 1024 this is 3072 * 1024 / 4096 = 768,
  // leaving hops of 2304 and 3072. The product is formed in 64 bits so that large blocks cannot
  // overflow it.
  input_overlap = static_cast<int32_t>(static_cast<int64_t>(input_block_size) * block_overlap / block_size);
  input_hop = input_block_size - input_overlap;
  block_signal_target = input_hop * r.channels;
  // Counted before decimation, whereas block_signal_target counts after it: a hop of 2304 in
  // stereo is 4608 signals, but 9216 incoming words at a decimation of 2.
  input_words_per_block = input_hop * r.channels * tap_upsampling;
  block_step = block_size - block_overlap;
  rate_match_factor = block_size == input_block_size ? 1.0f : 0.99f;
}

// A latency change drops composite clipping until the next block asks for it
// again.
void AudioEngine::drop_composite_clipping_after_latency_change(const Refresh& r) {
  // refresh_pending is still set here; update_path_flags clears it in a later step, so this step
  // has to stay ahead of that one.
  if (refresh_pending || r.geometry_changed || low_latency != last_low_latency_) {
    last_low_latency_ = low_latency;
    if (!switches.composite_clipping_wanted) composite_clipper_active = 0;
  }
}

void AudioEngine::update_filter_and_stereo_records() {
  input_band_filter->settings->lowpass_frequency = 0.0f;
  // The condition covers the whole assignment: with the output filter off, its linear-phase flag
  // keeps its last value.
  if (engine_settings.output_filter_enabled)
    settings.output_filter.filters[0].linear_phase_highpass =
        switches.output_highpass_active && switches.output_highpass_linear_phase;
  SpectralStereoSettings& stereo = settings.spectral_stereo[0];
  SpectralStereoSettings& split = settings.spectral_stereo[1];
  // The stereo work is split over two records. When the image step comes after the band step,
  // record 1 takes a copy of the image settings and record 0 keeps only the azimuth; otherwise
  // record 0 does both and record 1 neither. At most one record may have allow_image set, or the
  // image would be processed twice.
  if (switches.stereo_image_after_band) {
    split.phase_gain = stereo.phase_gain;
    split.width_gain = stereo.width_gain;
    split.extra_phase = stereo.extra_phase;
    split.max_angle = stereo.max_angle;
    split.max_separation = stereo.max_separation;
    split.mono_stereo = stereo.mono_stereo;
    split.center_bass = stereo.center_bass;
    split.azimuth_limit = stereo.azimuth_limit;
    split.azimuth_speed = stereo.azimuth_speed;
    stereo.allow_azimuth = 1;
    stereo.allow_image = 0;
    split.allow_azimuth = 0;
    split.allow_image = 1;
  } else {
    stereo.allow_azimuth = 1;
    stereo.allow_image = stereo.image_enabled;
    split.allow_azimuth = 0;
    split.allow_image = 0;
  }
}

void AudioEngine::update_rds_encoder() {
  rds_encoder->set_stereo_flag(switches.stereo_encoder_on, 0);
  rds_encoder->set_rds_output_enabled(switches.rds_active);
  rds_encoder->set_polar_stereo(settings.fm_transmitter.polar_stereo);
  rds_encoder->set_sample_rate(main_output_rate);
}

// The composite's share of the subcarriers, each held to its setting's range
// so that the programme keeps a positive share.
void AudioEngine::update_subcarrier_share() {
  const FmTransmitterSettings& fm = settings.fm_transmitter;
  float share = 0.0f;
  if (fm.enabled) {
    // The forced switch skips the rate limits, so a subcarrier takes its share even where the
    // transmitter rate alone would rule it out.
    const bool forced = switches.composite_forced;
    if (switches.rds_active && (transmitter_rate >= 120000.0f || forced)) share += 0.01f * held_rds_level(fm.rds_volume);
    if (switches.stereo_encoder_on && (transmitter_rate >= 38000.0f || forced)) share += 0.01f * held_pilot_level(fm.pilot_volume);
    if (engine_settings.sca_channel1_enabled && (transmitter_rate >= 150000.0f || forced))
      share += 0.01f * held_sca_level(engine_settings.sca_channel1_volume);
    if (engine_settings.sca_channel2_enabled && (transmitter_rate >= 150000.0f || forced))
      share += 0.01f * held_sca_level(engine_settings.sca_channel2_volume);
  }
  // With held levels of 9 for the pilot and 5 for RDS the share is 0.14 and the programme keeps
  // 0.86. hand_over_clipper divides by this value, so it has to stay above 0.
  output_level_factor = 1.0f - share;
}

// The delay the front end compensates, in words: the block the input ring
// gathers (L frames at the decimated rate) and the latency of every stage that
// delays the whole signal, counted in frames of the input rate.
void AudioEngine::update_reported_delay(const Refresh& r) {
  // For equal blocks of 4096 and a chain latency of 512 samples the sum is 4608 frames, which is
  // 9216 words in stereo without decimation. With an input block of 3072 the same 512 samples
  // count as only 384 frames.
  const int64_t chain_samples = chain_latency();
  // N samples at the chain's rate span L frames at the decimated rate.
  const int64_t decimated_frames =
      input_block_size + std::llround(static_cast<double>(chain_samples) * input_block_size / std::max(block_size, 1));
  const int64_t words = decimated_frames * tap_upsampling * r.channels;
  // The phase equaliser may contribute a negative latency, so the total is held to at least 2
  // words.
  reported_delay = static_cast<int32_t>(std::max<int64_t>(words, 2));
}

// Samples at the chain's rate by which the stages that the next blocks run
// delay the signal: the low-latency phase rotator's look-ahead, the phase
// equaliser's window beyond what its curve asks for (negative for a curve
// that delays every frequency), the delossifier's stream delay. The stages
// of later loudness passes add none.
int64_t AudioEngine::chain_latency() {
  // Each condition below repeats the one that switches the stage on: order below 11 for the
  // rotator as in hand_over_facts, and 12 or more for the delossifier as in hand_over_repair.
  // Changing one side alone makes the reported delay differ from the real one.
  if (!run_mode.runs_full_processing()) return 0;
  int64_t samples = 0;
  if (settings.phase_rotator.enabled && latency_order < 11) samples += chain->filters.ii_impulse->latency();
  if (settings.phase_equalizer.enabled) {
    PhaseEqualizer& equalizer = *chain->filters.phase_equalizer;
    // The response is brought up to date first, so that the latency read next belongs to the
    // present curve and rate.
    equalizer.update_response(static_cast<float>(internal_rate));
    samples += equalizer.latency();
  }
  // The delossifier counts only with its pre-ringing killer on. Its latency is clamped on both
  // sides because the sum ends up in a 32-bit delay.
  if (settings.delossifier.enabled && settings.delossifier.pre_ringing_killer && latency_order >= 12)
    samples += std::clamp(chain->repair.delossifier->latency, 0, kMaxStageLatency);
  return samples;
}

void AudioEngine::update_path_flags() {
  const FmTransmitterSettings& fm = settings.fm_transmitter;
  const bool fm_on = fm.enabled;
  refresh_pending = 0;
  settings.spectral_stereo[1].azimuth_enabled = 0;
  transmitter_on = fm_on || settings.am_transmitter.am_enabled;
  composite_active = transmitter_on && fm_on;
  // Both composite clipping and the FM overdrive require the fourfold rate and test this flag.
  composite_at_4x = composite_active && main_output_upsampling == 4;
  // Polar stereo and RDS exclude each other: while the stereo encoder runs in polar mode, RDS
  // stays out of the composite even if it is switched on.
  rds_in_composite = switches.rds_active && !(switches.stereo_encoder_on && fm.polar_stereo) &&
                     (transmitter_rate >= 120000.0f || switches.composite_forced);
  // The overdrive counts only above 1.01, so a setting of 1.0, or one a hair above it, leaves the
  // overdrive path off.
  fm_overdrive_active = fm_on && (switches.stereo_encoder_on || switches.rds_active) && composite_at_4x &&
                        engine_settings.fm_overdrive_volume > 1.01f;
  // False while the main path carries a computed composite at the transmitter rate.
  // write_output_words then takes its words from the first tap path.
  output_from_processing = !((fm_on || switches.am_path_active) && switches.composite_computed);
}

// The main path builds the composite wherever its rate carries what the
// switches ask for. A stereo encoder without its 38 kHz subcarrier would fold
// the programme to mono under a pilot with nothing to guide: left and right
// stay plain then, and the front end is told once. A computed FM signal
// leaves the output at the input rate anyway. The passes of an R128 run
// feed their output to the next pass and scale the last one as a whole, so
// they keep left and right too.
void AudioEngine::decide_main_path_composite() {
  const float multiplex_rate = static_cast<float>(internal_rate) * static_cast<float>(main_output_upsampling);
  const bool carries_subcarrier = multiplex_rate > MpxEncoder::kSubcarrierMinRate;
  const bool loudness_run = run_mode != RunMode::kNormal;
  composite_in_main_path = composite_active && !loudness_run && (!switches.stereo_encoder_on || carries_subcarrier);
  if (!composite_active || switches.composite_forced) return;
  MultiplexShortfall shortfall = MultiplexShortfall::kNone;
  // One reason is reported, in order of priority: a loudness run first, then a rate too low for
  // stereo, then one too low for RDS. With stereo and RDS both out of reach, the stereo message
  // wins.
  if (loudness_run && (switches.stereo_encoder_on || switches.rds_active))
    shortfall = MultiplexShortfall::kLoudnessRun;
  else if (switches.stereo_encoder_on && !carries_subcarrier)
    shortfall = MultiplexShortfall::kStereo;
  else if (switches.rds_active && !(multiplex_rate > MpxEncoder::kRdsMinRate))
    shortfall = MultiplexShortfall::kRds;
  // A shortfall already recorded is not overwritten, which is what keeps the message from being
  // repeated on every refresh.
  if (shortfall == MultiplexShortfall::kNone || front_end.multiplex_shortfall != MultiplexShortfall::kNone) return;
  front_end.multiplex_shortfall = shortfall;
  front_end.multiplex_rate = multiplex_rate;
  front_end.multiplex_rate_needed =
      shortfall == MultiplexShortfall::kRds ? MpxEncoder::kRdsMinRate : MpxEncoder::kSubcarrierMinRate;
}

void AudioEngine::update_block_contexts(const Refresh& r) {
  const int32_t m = main_output_upsampling;
  auto set_context = [&](BlockContext& context, int32_t length, int32_t overlap, int32_t order, float context_rate) {
    context.block_length = length;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.quality = r.quality;
    context.fft_order = order;
    context.sample_rate = context_rate;
    // refresh comes after the assignments because it works on the context whose lengths, overlaps,
    // order and rate were just set.
    context.refresh(mpx_encoder->ssb_mode);
  };
  set_context(*chain_context, block_size, block_overlap, latency_order, static_cast<float>(internal_rate));
  set_context(*file_rate_context, input_block_size, input_overlap, latency_order, r.decimated_rate);
  // Length, overlap and rate grow by m, and the order has to grow with them: a block of 4096 is
  // order 12, and four times that is 16384, order 14.
  set_context(*composite_context, block_size * m, block_overlap * m, latency_order + rate_factor_shift(m),
              static_cast<float>(internal_rate) * static_cast<float>(m));
}

void AudioEngine::update_input_ring(const Refresh& r) {
  // The ring takes the file-rate context just refreshed by update_block_contexts. update_size
  // stands last because the decimation and the rate must be in place before the size is worked
  // out.
  input_ring.set_context(*file_rate_context);
  input_ring.decimation = tap_upsampling;
  input_ring.steep_band_limit = switches.hard_limit_active;
  input_ring.input_rate = r.rate;
  input_ring.update_size();
}

void AudioEngine::restart_output_after_geometry_change(const Refresh& r) {
  // A new hop or decimation changes how many words a block stands for, so counts from before and
  // after cannot be mixed and both stream counters start again together with the write position.
  if (r.geometry_changed || tap_upsampling != restart_decimation_ || input_hop != restart_hop_) {
    restart_decimation_ = tap_upsampling;
    restart_hop_ = input_hop;
    output_write_pos = 0;
    stream_words_in = 0;
    stream_words_out = 0;
  }
}

void AudioEngine::configure_side_channel_filters() {
  const float lowpass = engine_settings.sca_lowpass_frequency;
  for (auto& filter : sca_lowpass) filter->upper_cutoff = lowpass;
  const float centres[2] = {engine_settings.sca_channel1_frequency, engine_settings.sca_channel2_frequency};
  for (int i = 0; i < 2; ++i) ScaGenerator::configure_band(*sca_band_filters[i]->settings, centres[i], lowpass);
}

// ---------------------------------------------------------------------------
// Block orchestration

void AudioEngine::generate_sca_block(float* buffer) {
  // Tolerates a scratch claim that returned nothing: the block then gets no side-channel signal.
  if (!buffer) return;
  // The new part of the composite block, for example (4096 - 1024) * 4 = 12288 positions, held to
  // the size of one scratch slot.
  const int32_t positions = std::clamp(composite_context->block_length - composite_context->overlap, 0,
                                       kScratchSlotFloats);
  const ScaChannel channels[2] = {
      {engine_settings.sca_channel1_enabled, held_sca_level(engine_settings.sca_channel1_volume),
       engine_settings.sca_channel1_frequency},
      {engine_settings.sca_channel2_enabled, held_sca_level(engine_settings.sca_channel2_volume),
       engine_settings.sca_channel2_frequency}};
  // block_planes serve as scratch here. That works because the encoder step runs before
  // fetch_input_block, which fetches the planes again for the programme.
  if (channels[0].enabled || channels[1].enabled) input_ring.fetch_block(block_planes, *input_band_filter);
  const float* const planes[2] = {block_planes, block_planes + kPlaneStride};
  BandLimitFilter* const filters[2] = {sca_lowpass[0].get(), sca_lowpass[1].get()};
  FftBandFilter* const band_filters[2] = {sca_band_filters[0].get(), sca_band_filters[1].get()};
  sca_generator.generate(buffer, positions, planes, kPlaneStride, chain_context->window_masks->inverse_window,
                         input_overlap / 2, channels, engine_settings.sca_lowpass_frequency, main_output_rate, filters,
                         band_filters);
  guard_side_channels(buffer, positions);
}

// What one block's steps hand each other.
struct AudioEngine::Block {
  int32_t channels = 1;
  uint8_t copy1_made = 0;  // the chain filled the first tap copy
  uint8_t copy2_made = 0;  // ... and the second
  // Samples per channel, not per frame of channels: input_hop times main_output_upsampling, set in
  // feed_stream_output.
  int32_t block_words = 0;
  int32_t ahead = 0;  // stream frames fed beyond what came in
};

void AudioEngine::process_block() {
  Block b;
  b.channels = std::clamp(channel_count, 1, kMaxChannels);
  start_block();
  // Has to come before the fetch, because the side channels borrow block_planes, and before the
  // hand-over, which reads the composite_clipper_active decided here.
  run_composite_encoder();
  fetch_input_block();
  guard_input_block(b.channels);
  hand_over_settings(*chain, *chain_context);
  run_chain(b);
  record_declipper_activity();
  apply_post_amplifier(b);
  run_output_paths(b);
  feed_stream_output(b);
  copy_path_results();
  guard_path_results(b.copy1_made, b.copy2_made);
  update_output_monitor(b.block_words, b.block_words, b.channels, chain->output.mpx_encoder.get());
  // Brings the main path's count back to the input rate. A hop of 3072, a main factor of 4 and a
  // decimation of 2 give 12288 / 2 = 6144 frames, which is the hop times the decimation.
  write_output_words(b.block_words / std::max(1, main_output_upsampling / tap_upsampling), b.copy1_made);
  guard_output_words(b.copy1_made);
  block_timer.record();
  settle_stream_counters(b);
  update_tap_latency();
}

void AudioEngine::start_block() {
  status_label = "Voviz_ED IN IF";
  block_timer.start();
  // Returns every scratch slot to the pool, so a claim left over from the previous block cannot
  // use it up.
  block_pool.release_all();
  chain->apply_thread_affinities(configuration.affinity);
}

// Both encoders (the engine's and the chain's copy) follow the transmitter
// settings; the engine's one encodes the block.
void AudioEngine::run_composite_encoder() {
  const FmTransmitterSettings& fm = settings.fm_transmitter;
  MpxEncoder* encoders[2] = {mpx_encoder.get(), chain->output.mpx_encoder.get()};
  if (!composite_active) {
    // Both encoders are switched off, not just the engine's: update_output_monitor reads
    // monitor_doubling from the chain's copy and would go on doubling plain audio.
    for (MpxEncoder* encoder : encoders) {
      encoder->composite_on = 0;
      encoder->monitor_doubling = 0;
    }
    composite_clipper_active = 0;
    taps->composite_flag = main_output_upsampling == 4 ? switches.composite_tap_flag : 0;
    return;
  }
  float* sca = claim_scratch_a(&block_pool, "sca12");
  generate_sca_block(sca);
  // Decided anew for each block. Below the fourfold rate the clipper stays off even when the
  // switches ask for it.
  composite_clipper_active = composite_at_4x && switches.composite_clipping_wanted;
  // Both get identical settings because the engine's encoder makes the block while the main output
  // path is handed the chain's. A setting given to one alone would make the path treat the block
  // differently from how it was encoded.
  for (MpxEncoder* encoder : encoders) {
    encoder->composite_context = composite_context.get();
    encoder->pilot_level = held_pilot_level(fm.pilot_volume);
    encoder->rds_level = held_rds_level(fm.rds_volume);
    encoder->mask_enabled = fm.enabled && fm.sm1268_mask;
    encoder->stereo_on = switches.stereo_encoder_on;
    encoder->rds_on = rds_in_composite;
    encoder->composite_clip_on = composite_clipper_active;
    // Any one of clipping, overdrive or the stereo encoder is enough; RDS alone does not set this
    // flag.
    encoder->composite_on = composite_clipper_active || fm_overdrive_active || switches.stereo_encoder_on;
    encoder->ssb_mode = fm.single_sideband;
    encoder->ssb_type = fm.single_sideband_type;
    encoder->multipath_level = fm.multipath_clipper_level;
    encoder->multipath_clipper = fm.multipath_clipper;
    // The main path's composite of both channels sits in channel 0; the
    // output monitor doubles it onto both. The main path runs without the
    // band step, so its composite is never plain.
    encoder->monitor_doubling = composite_in_main_path && encoder->joins_channels(false) ? 1 : 0;
  }
  mpx_encoder->process_block(composite_context.get(), rds_encoder.get(), sca);
  // The slot may go back only now, since process_block read the side-channel signal from it.
  release_scratch_a(&block_pool, sca);
  taps->composite_flag = 0;
  // Copied after the encoding, so that the chain's encoder holds the finished block for the output
  // path.
  chain->output.mpx_encoder->copy_block_from(composite_context.get(), *mpx_encoder);
}

void AudioEngine::fetch_input_block() {
  input_ring.fetch_block(block_planes, *input_band_filter);

  // Enabled side channels take their own audio; the planes they leave carry
  // only anti-denormal noise.
  const uint8_t side_channels[2] = {engine_settings.sca_channel1_enabled, engine_settings.sca_channel2_enabled};
  for (int c = 0; c < 2; ++c) {
    if (!side_channels[c] || input_block_size <= 0) continue;
    float* plane = block_planes + c * kPlaneStride;
    for (int32_t i = 0; i < std::min(input_block_size, kPlaneStride); ++i)
      plane[i] = anti_denormal_noise();
  }
}

void AudioEngine::run_chain(Block& b) {
  status_label = "Voviz_ED PROC";
  chain_timer.start();
  chain->begin_block(chain_context.get(), b.channels);
  chain->run_input_stages(block_planes, &status_label);
  // The chain reports through copy1_made and copy2_made whether it filled the tap copies. Where a
  // flag stays 0, run_output_paths feeds that path from block_planes instead. main_output_limited
  // returns here too and enables the ceiling of all three output paths.
  chain->run_main_stages(block_planes, tap_copy_planes[0], &b.copy1_made, tap_copy_planes[1], &b.copy2_made,
                         &main_output_limited, &tap_output_limited, &status_label);
  chain_timer.record();
  if (chain->non_finite_section != nullptr) note_non_finite(chain->non_finite_section);
}

// Declipper activity over the new part of the block.
void AudioEngine::record_declipper_activity() {
  AudioTap& declipper_tap = taps->tap(AudioTapSet::kDeclipperActivity);
  const int32_t first = block_overlap / 2;
  const int32_t end = std::min(first + block_size - block_overlap, kPlaneStride);
  // The marks are used only while the input and chain blocks have the same length, because
  // positions in one would otherwise not match positions in the other.
  const bool marks = settings.declipper.enabled && block_size == input_block_size && chain->repair.declipper;
  // Neighbouring blocks overlap, so only the middle part is recorded and each sample counts once:
  // for 4096 with an overlap of 1024 that is 512 to 3583. A mark of 1 gives 0, a mark of 0 gives
  // 4, and 0 is pushed while no marks apply.
  for (int32_t i = first; i < end; ++i)
    declipper_tap.push_sample(marks ? 4.0f - 4.0f * static_cast<float>(chain->repair.declipper->clip_marks[0][i]) : 0.0f);
}

// Post amplifier (also a NaN setting: it is not 1.0). A gain beyond its
// range silences the block here, in its own name, before an output path
// sees it. A composite built in the main path leaves it to the tap copy; a
// main path that writes plain left and right (the FM transmitter below the
// multiplex rate) takes it as without the transmitter.
void AudioEngine::apply_post_amplifier(const Block& b) {
  const float post = engine_settings.post_amplifier;
  if (!(post != 1.0f && run_mode.runs_full_processing())) return;
  // A null entry means that plane set is left alone, either because the chain did not fill it or
  // because it would get the gain twice over through block_planes.
  float* targets[3] = {nullptr, nullptr, nullptr};
  if (!composite_in_main_path) {
    targets[0] = block_planes;
    if (b.copy1_made) targets[1] = tap_copy_planes[0];
    if (b.copy2_made) targets[2] = tap_copy_planes[1];
  } else if (b.copy1_made) {
    targets[1] = tap_copy_planes[0];
  }
  const int32_t length = std::clamp(block_size, 0, kPlaneStride);
  // Worked out before the samples are multiplied, then handed to the guard, which sees them
  // afterwards.
  const float bound = post_amplifier_bound(targets, b.channels, length);
  for (float* planes : targets) {
    if (!planes) continue;
    for (int32_t c = 0; c < b.channels; ++c) {
      float* samples = planes + c * kPlaneStride;
      for (int32_t i = 0; i < length; ++i) samples[i] *= post;
    }
  }
  guard_post_amplifier(targets, b.channels, length, bound);
}

void AudioEngine::run_output_paths(const Block& b) {
  OutputStage& main_path = *output_paths[0];
  if (main_path.band_filter) {
    OutputBandFilter& band = *main_path.band_filter;
    const bool asymmetric = switches.asymmetry_active;
    band.asymmetry_gain_a = asymmetric ? asymmetry_gains[0] : 1.0f;
    band.asymmetry_gain_b = asymmetric ? asymmetry_gains[1] : 1.0f;
    band.asymmetry_gain_c = asymmetric ? asymmetry_gains[2] : 1.0f;
    band.asymmetry_on = asymmetric ? 1 : 0;
  }
  // One pointer to the limiter's gains serves all three paths, so none of them may write through
  // it while the two lanes run.
  const float* gain_limits = chain->clipper.output_limiter[0]->gain[0];
  main_path.ceiling_enabled = main_output_limited;
  // hand_over_clipper has set this headroom earlier in the same block.
  main_path.tone_level_complement = chain->clipper.composite_headroom;
  if (main_path.band_filter) {
    // No setting of this edition scales the calibration test signal.
    OutputBandFilter& band = *main_path.band_filter;
    band.test_level_positive = 1.0f;
    band.test_level_negative = 1.0f;
    band.test_scale = 1.0f;
    band.test_scale_on = 0;
  }
  main_path.upsample_factor = main_output_upsampling;
  for (int p = 1; p < 3; ++p) {
    OutputStage& path = *output_paths[p];
    path.ceiling_enabled = main_output_limited;
    path.upsample_factor = tap_upsampling;
  }
  // The call's arguments sit in a member because the worker enters through run_output_paths_job,
  // which receives nothing but a lane number.
  output_call_ = OutputCall{gain_limits, b.copy1_made ? tap_copy_planes[0] : block_planes,
                            b.copy2_made ? tap_copy_planes[1] : block_planes};
  // The paths share nothing but what they read: the two tap paths run on the
  // chain's worker while the main path runs here.
  SplitJobs* jobs = chain ? &chain->split_jobs : nullptr;
  run_split_channels(jobs, kJobOutputPaths, 2, multicore_active != 0, [this](int32_t lane) { run_output_path_lane(lane); });
  // Cleared once the split has returned. The null gain_limits then makes a job call outside a
  // block do nothing.
  output_call_ = OutputCall{};
}

void AudioEngine::run_output_paths_job(int32_t lane) {
  if (lane == 1 && output_call_.gain_limits != nullptr) run_output_path_lane(1);
}

void AudioEngine::run_output_path_lane(int32_t lane) {
  const OutputCall& call = output_call_;
  // The main path takes the programme's share of the level, for example 0.86 beside 14 percent of
  // subcarriers. While the composite clipper runs it takes 1.0, the same choice hand_over_clipper
  // makes for mpx_level.
  if (lane == 0) {
    output_paths[0]->process(*chain_context, *file_rate_context, block_planes, call.gain_limits,
                             input_band_filter.get(), composite_in_main_path, composite_clipper_active,
                             composite_in_main_path ? chain->output.mpx_encoder.get() : nullptr,
                             composite_clipper_active ? 1.0f : output_level_factor, 0);
    return;
  }
  const float* tap_inputs[2] = {call.first_tap_input, call.second_tap_input};
  for (int p = 1; p < 3; ++p)
    output_paths[p]->process(*chain_context, *file_rate_context, tap_inputs[p - 1], call.gain_limits,
                             input_band_filter.get(), 0, 0, nullptr, 1.0f, 0);
}

// Stream output: hand over what the per-sample entry received.
void AudioEngine::feed_stream_output(Block& b) {
  output_read_pos = 0;
  output_write_pos = 0;
  stream_words_in += words_in_last_block;
  b.block_words = input_hop * main_output_upsampling;
  // Feeds what came in but has not been fed yet. In the first stereo block with a hop of 3072 and
  // all factors 1, 6144 words are in and 0 out, so 3072 frames go out now. The later settling
  // leaves the output one block ahead, so a steady stream feeds nothing here.
  if (stream_words_in > stream_words_out) {
    const int32_t frames = (stream_words_in - stream_words_out) / channel_count;
    const int32_t ratio = std::max(1, main_output_upsampling / tap_upsampling);
    // Slot 4 gets its frames at the input rate, slot 0 at the main output rate, hence the division
    // for the first alone.
    stream_output.feed(4, channel_count, stream_planes[0], frames / ratio);
    stream_output.feed(0, channel_count, stream_planes[1], frames);
    stream_words_out += frames * channel_count;
  }
  // Greater than 0 when fewer words came in than the lead held. With 4000 words in, 6144 out and
  // two channels it is 1072 frames.
  b.ahead = stream_words_out > stream_words_in ? (stream_words_out - stream_words_in) / channel_count : 0;
}

void AudioEngine::settle_stream_counters(const Block& b) {
  // The lead is taken off the new block, which restores it to exactly one block. Continuing the
  // case of 1072 frames ahead: 6144 + (3072 - 1072) * 2 = 10144, and 10144 - 4000 = 6144 remain
  // after settling.
  stream_words_out += (b.block_words - b.ahead) * channel_count;
  // Taking the common part off both counters keeps their difference and stops them from growing
  // until they overflow.
  const int32_t settled = std::min(stream_words_in, stream_words_out);
  stream_words_in -= settled;
  stream_words_out -= settled;
}

// Tap latency: the input side trails the output by the overlap (and the
// delossifier's latency).
void AudioEngine::update_tap_latency() {
  const float latency = settings.delossifier.enabled ? static_cast<float>(chain->repair.delossifier->latency) : 0.0f;
  // A rate below 1 Hz is replaced by 1, so that a context without a rate does not divide by zero.
  const float rate = file_rate_context->sample_rate < 1.0f ? 1.0f : file_rate_context->sample_rate;
  // The first value uses the whole overlap, the second half of it. An overlap of 768 at 48000 Hz
  // with no delossifier latency gives 16 ms and 8 ms.
  taps->set_latency(std::trunc(static_cast<float>(input_overlap) + latency) / rate,
                    (latency + static_cast<float>(input_overlap) / 2.0f) / rate);
}

void AudioEngine::copy_path_results() {
  const int32_t n = std::clamp(channel_count, 1, kMaxChannels);
  // Held to the plane stride, because a longer copy would run into the next channel's plane.
  const int32_t main_count = std::clamp(input_hop * main_output_upsampling, 0, kWideStride);
  // The tap paths do not carry the composite oversampling, so they deliver fewer samples: 12288
  // with a rate factor of 2 is 6144.
  const int32_t tap_count = std::clamp(main_count / std::max(output_rate_factor, 1), 0, kWideStride);
  const float* main_source = output_paths[0]->result();
  const float* main_output_rate_source = output_paths[0]->output_rate_result();
  const float* tap_sources[2] = {output_paths[1]->result(), output_paths[2]->result()};
  for (int32_t c = 0; c < n; ++c) {
    const size_t offset = static_cast<size_t>(c) * kWideStride;
    // The engine works on copies because double_composite_planes changes the main planes in place.
    std::copy(main_source + offset, main_source + offset + main_count, main_result + offset);
    std::copy(main_output_rate_source + offset, main_output_rate_source + offset + main_count,
              main_result_oversampled + offset);
    std::copy(tap_sources[0] + offset, tap_sources[0] + offset + tap_count, tap1_result + offset);
    std::copy(tap_sources[1] + offset, tap_sources[1] + offset + tap_count, tap2_result + offset);
  }
}

void AudioEngine::write_output_words(int32_t frames, uint8_t copy1_made) {
  const int32_t n = std::clamp(channel_count, 1, kMaxChannels);
  frames = std::clamp(frames, 0, kWideStride);
  // With a computed FM signal the main path runs at the transmitter's rate,
  // for which this program has no output; silence there would lose the
  // programme. The second path carries the same processed block at the
  // input rate.
  const bool second_path = !output_from_processing || (switches.lossy_output_optimisation_active && copy1_made);
  const float* source = second_path ? tap1_result : main_result;
  // The first loudness pass is written at 1/128, about 42 dB down; every other mode writes at full
  // level.
  const float gain = run_mode.is_first_loudness_pass() ? 0.0078125f : 1.0f;
  for (int32_t k = 0; k < frames; ++k)
    for (int32_t c = 0; c < n; ++c) {
      // Planes turn into interleaved words here, one word per channel and then the next frame, in
      // the order in which process_sample hands them out.
      output_buffer[output_write_pos] = source[c * kWideStride + k] * gain;
      output_write_pos = (output_write_pos + 1) & kOutputMask;
    }
}

void AudioEngine::update_output_monitor(int32_t count, int32_t n, int32_t channels, MpxEncoder* mpx) {
  // With monitor doubling the main result holds the composite in channel 0.
  const bool composite_in_plane = mpx && mpx->monitor_doubling;
  // Doubling comes before the peaks, the taps and the power are taken, so they all see the monitor
  // level.
  if (composite_in_plane) double_composite_planes(std::clamp(n, 0, kWideStride), channels);
  float output_peak[2] = {};
  const int32_t length = std::clamp(count, 0, kWideStride);
  for (int32_t c = 0; c < std::min(channels, 2); ++c)
    for (int32_t i = 0; i < length; ++i)
      output_peak[c] = std::max(output_peak[c], std::fabs(main_result[c * kWideStride + i]));
  meter_history.raise_output_peaks(output_peak[0], output_peak[1]);
  meter_history.raise_input_peaks(input_block_peak[0], input_block_peak[1]);
  input_block_peak[0] = 0.0f;
  input_block_peak[1] = 0.0f;
  feed_output_taps(length, std::clamp(count / std::max(output_rate_factor, 1), 0, kWideStride), channels);
  if (switches.rf_spectrum_active)
    for (int32_t i = 0; i < length; ++i) taps->rf_analyser->feed_rf_monitor(main_result_oversampled[i]);
  // With a composite in channel 0 the samples are fed one by one; otherwise the two planes are fed
  // as left and right pairs.
  feed_output_power(length, channels, !composite_in_plane);
}

// The composite in channel 0 at monitor level, on both channels.
void AudioEngine::double_composite_planes(int32_t n, int32_t channels) {
  for (float* plane : {main_result_oversampled, main_result}) {
    for (int32_t i = 0; i < n; ++i) plane[i] *= 2.0f;
    if (channels >= 2) std::copy(plane, plane + n, plane + kWideStride);
  }
}

// Every tap is fed on its own, so the two lanes share nothing.
void AudioEngine::feed_output_taps(int32_t count, int32_t reduced_count, int32_t channels) {
  // The worker gets only a lane number, so the counts travel in this member. Clearing it
  // afterwards sets count to 0, which run_output_taps_job treats as nothing to do.
  tap_feed_ = TapFeed{count, reduced_count, channels};
  SplitJobs* jobs = chain ? &chain->split_jobs : nullptr;
  run_split_channels(jobs, kJobOutputTaps, 2, multicore_active != 0, [this](int32_t lane) { feed_output_tap_lane(lane); });
  tap_feed_ = TapFeed{};
}

void AudioEngine::run_output_taps_job(int32_t lane) {
  if (lane == 1 && tap_feed_.count > 0) feed_output_tap_lane(1);
}

void AudioEngine::feed_output_tap_lane(int32_t lane) {
  const TapFeed& f = tap_feed_;
  // The lane is also the channel it feeds. Lane 0 writes taps 10, 12, the first main output tap
  // and the output tap; lane 1 writes 11, 13, the second main output tap and 14. In mono, lane 1
  // skips its channel but still feeds tap 14 from channel 0. A new tap must belong to one lane
  // only.
  const int32_t c = lane;
  if (c < std::min(f.channels, 2)) {
    const size_t offset = static_cast<size_t>(c) * kWideStride;
    taps->tap(10 + c).write_block(tap1_result + offset, f.reduced_count);
    taps->tap(12 + c).write_block(tap2_result + offset, f.reduced_count);
    taps->tap(AudioTapSet::kMainOutput + c).feed_block(main_result_oversampled + offset, f.count);
  }
  if (lane == 1) {
    taps->tap(14).feed_block(main_result_oversampled, f.count);
  } else {
    // The output as the transmitter gets it (the engine's own output scale
    // is 1; the front end scales what it writes). Tap 15 would take the
    // output tilt filter's result, a filter no audio path runs.
    taps->tap(AudioTapSet::kOutputTap).write_block(main_result_oversampled, f.count);
  }
}

// The second BS.412 stage's 60-second window, one writer: the multiplex
// power of every output sample, from pairs of a left/right plane or from the
// composite in channel 0.
void AudioEngine::feed_bs412_window(const float* left, const float* right, int32_t count, bool stereo) {
  Bs412Stage* stage = chain ? chain->dynamics.bs412.get() : nullptr;
  if (!stage) return;
  if (stereo) {
    for (int32_t i = 0; i < count; ++i) stage->feed_output_pair(left[i], right[i]);
  } else {
    for (int32_t i = 0; i < count; ++i) stage->feed_output_sample(left[i]);
  }
}

// The BS.412 window and the 60-second power meter measure what goes on air:
// the main result (plane A), or, while the main result is de-emphasised for
// an outside stereo encoder, the third path's copy from before the
// de-emphasis (plane D, at the reduced count). Then the meter history.
void AudioEngine::feed_output_power(int32_t count, int32_t channels, bool stereo_feed) {
  const bool plane_d = !use_plane_a && settings.fm_transmitter.pre_emphasize;
  const float* first = plane_d ? tap2_result : main_result;
  // Plane D holds the shorter tap result, so its count is divided by the same factor that
  // hand_on_rates uses for the meter rate.
  const int32_t fed = plane_d ? std::clamp(count / std::max(output_rate_factor, 1), 0, kWideStride) : count;
  // A mono programme is measured as two equal channels, which avoids reading a second plane that
  // holds no programme.
  const float* second = channels >= 2 ? first + kWideStride : first;
  if (switches.bs412_active) feed_bs412_window(first, second, fed, stereo_feed);
  const bool power_gate = settings.fm_transmitter.enabled || settings.am_transmitter.am_enabled;
  if (!power_gate) {
    // Without a transmitter there is nothing on air to measure, so the window starts empty when
    // one is switched on.
    power_meter->reset();
  } else {
    for (int32_t i = 0; i < fed; ++i) power_meter->add_sample(first[i]);
  }
  meter_history.oversampling = static_cast<float>(std::max(main_output_upsampling, 1));
  meter_history.fm_enabled = settings.fm_transmitter.enabled;
  meter_history.am_only = settings.am_transmitter.am_enabled && !settings.fm_transmitter.enabled;
  meter_history.power = power_meter->read(&meter_history.power_fill);
  CpuLoadShares& load = meter_history.cpu_load;
  block_timer.load_readout(&load.block_mean, &load.block_median);
  chain_timer.load_readout(&load.chain_mean, &load.chain_median);
  monitor_timer.load_readout(&load.history_mean, &load.history_median);
  cpu_load = load.block_mean;
  MeterSources sources;
  sources.taps = taps.get();
  chain->fill_meter_sources(sources);
  // Comes last because update works with the rate factor, the flags, the power and the load
  // figures set above.
  meter_history.update(count, sources, 1.0f);
}

// ---------------------------------------------------------------------------
// Settings hand-over

namespace {

// What the hand-over steps read besides the chain.
struct HandOver {
  const AudioEngine& engine;
  const StageSwitches& sw;
  const EngineLevelSettings& level;
  const FmTransmitterSettings& fm;
  const AmTransmitterSettings& am;
  bool fm_on;
  bool lossy;
  bool am_path;
  bool rotator;
  bool highpass_iir;
  bool rotator_impulse;
};

// Works out once the conditions that several hand-over steps share, so that two steps cannot
// answer the same question differently. The initialiser follows the order of the fields: a field
// moved or added in the struct needs the same change here, and neighbouring bools would be mixed
// up without an error. The references are good only while the engine lives.
HandOver hand_over_facts(const AudioEngine& engine) {
  const StageSwitches& sw = engine.switches;
  const bool rotator = engine.settings.phase_rotator.enabled;
  return HandOver{engine,
                  sw,
                  engine.engine_settings,
                  engine.settings.fm_transmitter,
                  engine.settings.am_transmitter,
                  engine.settings.fm_transmitter.enabled != 0,
                  sw.lossy_output_optimisation_active != 0,
                  sw.am_path_active != 0,
                  rotator,
                  sw.output_highpass_active && !sw.output_highpass_linear_phase,
                  rotator && engine.latency_order < 11};
}

// The block geometry and the run-wide switches.
void hand_over_block_facts(ProcessingChain& c, const BlockContext& context, const HandOver& h) {
  const int32_t latency_order = h.engine.latency_order;
  const RunMode run_mode = h.engine.run_mode;
  const uint8_t multicore_active = h.engine.multicore_active;
  const EngineLevelSettings& level = h.level;
  c.clean_copy_off = 0;
  c.latency_order = latency_order;
  // The geometry comes from the context and not from the engine's fields, so the chain gets the
  // lengths as the last refresh left them there.
  c.context_step = context.step;
  c.block_length = context.block_length;
  c.context_overlap = context.overlap;
  c.context_second_overlap = context.second_overlap;
  c.run_mode = run_mode;
  c.use_workers = multicore_active;
  c.input_gain = level.pre_amplifier;
}

void hand_over_repair(ProcessingChain::Repair& c, const BlockContext& context, const HandOver& h) {
  const SettingsBlock& settings = h.engine.settings;
  const EngineLevelSettings& level = h.level;
  const bool highpass_iir = h.highpass_iir;
  const bool rotator_impulse = h.rotator_impulse;
  c.pn_on = settings.pnr.enabled;
  c.pn_after_declipper = level.pnr_after_declipper;
  c.dc_on = settings.declipper.enabled;
  c.declip_option_b = highpass_iir || rotator_impulse;
  c.dq_on = settings.dequantizer.enabled;
  // The delossifier needs an order of 12, blocks of 4096 or longer; below that its setting stays
  // on but the stage does not run.
  c.dl_on = settings.delossifier.enabled && context.fft_order >= 12;
  c.fh_on = settings.fm_hiss.enabled;
  c.ng_on = settings.noise_gates[0].enabled;
}

void hand_over_filters(ProcessingChain::Filters& c, const HandOver& h) {
  const int32_t latency_order = h.engine.latency_order;
  const SettingsBlock& settings = h.engine.settings;
  const StageSwitches& sw = h.sw;
  const EngineLevelSettings& level = h.level;
  const FmTransmitterSettings& fm = h.fm;
  const AmTransmitterSettings& am = h.am;
  const bool fm_on = h.fm_on;
  const bool lossy = h.lossy;
  const bool am_path = h.am_path;
  const bool rotator = h.rotator;
  const bool highpass_iir = h.highpass_iir;
  const bool rotator_impulse = h.rotator_impulse;
  c.ii_iir_on = highpass_iir;
  // The phase rotator has three places, and these conditions let it into at most one: this impulse
  // form below order 11, pr_fft_filter_on from order 11 when the early position is set, and
  // phase_rotator_late_on from order 11 otherwise. Overlapping conditions would rotate the signal
  // twice.
  c.ii_impulse_on = rotator_impulse;
  c.pr_fft_filter_on = rotator && level.phase_rotator_early && latency_order >= 11;
  c.pr_lowpass_on = sw.input_lowpass_active;
  c.st_on = sw.stereo_image_active;
  c.st_option = sw.stereo_image_full;
  c.st_after_band = sw.stereo_image_after_band;
  c.st_band_on = sw.stereo_band_active;
  c.sd_on = settings.stereo_delay.enabled;
  c.channel_delay_on = sw.channel_delay_active;
  c.pe_on = settings.phase_equalizer.enabled;
  c.eq_on = settings.equalizer.enabled;
  // A bass band runs only when both the section's main switch and the band's own are on.
  c.true_bass_on_0 = settings.duro_zizi.enabled && settings.duro_zizi.bands[0].enabled;
  c.true_bass_on_1 = settings.duro_zizi.enabled && settings.duro_zizi.bands[1].enabled;
  c.absolute_highs_on = settings.vuriviza_vuzer.enabled;
  c.true_bass_position = settings.duro_zizi.position;
  c.absolute_highs_position = settings.vuriviza_vuzer.position;
  c.output_highpass_on = sw.output_highpass_active;
  c.output_highpass_post_on = sw.output_highpass_post_filter;
  c.output_highpass_linear = sw.output_highpass_linear_phase;
  c.output_highpass_avoid_artifacts = level.highpass_post_filter_avoid_artifacts;
  c.multipath_stereo_on = settings.spectral_stereo[2].image_enabled;
  c.phase_rotator_late_on = rotator && !level.phase_rotator_early && latency_order >= 11;
  // Covers the AM path as well, unlike emphasis_limit_on in the dynamics, which follows only FM
  // and the lossy optimisation.
  c.emphasis_limit_any = (fm_on || am_path || lossy) ? sw.emphasis_path_active : 0;
  c.lossy_output_on = lossy;
  c.spike_preemphasis_time = level.spike_protection_time;
  // Needs a loudness or limiter stage in use, and stays off as soon as a pilot or RDS is to be
  // added.
  c.spike_protection_fm_on = level.lossy_optimization_fm && (sw.extra_loudness_active || sw.hard_limit_active) &&
                             !sw.stereo_encoder_on && !sw.rds_active;
  c.spike_preemphasis_time_fm = level.spike_protection_time_fm;
  c.fm_preemphasis_on = fm_on && fm.pre_emphasize;
  c.am_75us_on = am_path && am.modified_75us_pre_emphasis;
}

void hand_over_dynamics(ProcessingChain::Dynamics& c, const HandOver& h) {
  const SettingsBlock& settings = h.engine.settings;
  const StageSwitches& sw = h.sw;
  const EngineLevelSettings& level = h.level;
  const bool fm_on = h.fm_on;
  const bool lossy = h.lossy;
  c.nd_on = settings.razediz_uvazaduv2.enabled;
  c.ag_on = settings.pre_compressor.enabled;
  c.ag_dual_band = sw.pre_compressor_dual_band;
  c.ag2_on = settings.pre_compressor_bass.enabled;
  c.agc_comp_a_on = sw.agc_comp_a_active;
  c.agc_comp_b_on = sw.agc_comp_b_active;
  c.za2_on = sw.za2_active;
  c.mb3_on = settings.multiband3.enabled;
  c.mb3b_on = settings.multiband5.enabled;
  // Linking takes both multiband stages and the combine setting; with either stage off the other
  // runs by itself.
  c.mb3_linked =
      settings.multiband3.enabled && settings.multiband5.enabled && settings.multiband5.combine_with_previous_filter;
  c.bass_boost_on = settings.bass_boost.enabled;
  c.bass_protection_on = sw.bass_protection_active;
  c.bs412_on = sw.bs412_active;
  c.emphasis_limit_on = (fm_on || lossy) ? sw.emphasis_path_active : 0;
  c.singleband_on = sw.singleband_active;
  c.singleband_rms_style = level.agc_rms_style;
  c.singleband_2_on = sw.singleband_2_active;
  c.singleband_2b_on = level.singleband_2b_active;
}

void hand_over_clipper(ProcessingChain::Clipper& c, const HandOver& h) {
  const AudioTapSet* taps = h.engine.taps.get();
  const float* asymmetry_gains = h.engine.asymmetry_gains;
  const uint8_t composite_clipper_active = h.engine.composite_clipper_active;
  const float output_level_factor = h.engine.output_level_factor;
  const uint8_t fm_overdrive_active = h.engine.fm_overdrive_active;
  const int32_t tap_upsampling = h.engine.tap_upsampling;
  const StageSwitches& sw = h.sw;
  const EngineLevelSettings& level = h.level;
  const FmTransmitterSettings& fm = h.fm;
  const bool fm_on = h.fm_on;
  const bool lossy = h.lossy;
  c.clipper_drive_minus_one = sw.clipper_drive_minus_one;
  c.relative_loudness_non_fm = level.relative_loudness_non_fm;
  c.extra_loudness_on = sw.extra_loudness_active;
  c.extra_loudness_dc_removal = level.remove_loudness_dc;
  c.tap_monitor_on = taps->monitor_request != 0 && !taps->monitor_off;
  c.asymmetry_gain_a = asymmetry_gains[0];
  c.asymmetry_gain_b = asymmetry_gains[1];
  c.asymmetry_gain_c = asymmetry_gains[2];
  const float pilot = held_pilot_level(fm.pilot_volume);
  const float rds = held_rds_level(fm.rds_volume);
  // Here the levels add as a root of squares, not in a line as in update_subcarrier_share: 8 and 6
  // give 0.10 instead of 0.14. run_output_paths hands the value on to the main path.
  c.composite_headroom = 0.01f * std::sqrt(pilot * pilot + rds * rds);
  c.bravikmask_on = fm_on && fm.sm1268_mask && sw.extra_loudness_active &&
                    (composite_clipper_active || fm.sm1268_mask_without_composite);
  c.preemphasis_any = (fm_on && fm.pre_emphasize) || lossy;
  // With composite clipping the level is 1.0. With a pilot or RDS it is the programme's share,
  // times the overdrive when active: 0.86 * 1.1 = 0.946. In the remaining cases, also without FM,
  // the mask's output level applies.
  if (composite_clipper_active)
    c.mpx_level = 1.0f;
  else if (fm_on && (sw.stereo_encoder_on || sw.rds_active))
    c.mpx_level = output_level_factor * (fm_overdrive_active ? level.fm_overdrive_volume : 1.0f);
  else
    c.mpx_level = fm.sm1268_mask_output_level;
  // A factor of 0.8 gives 1.25. The division relies on update_subcarrier_share leaving the
  // programme a share above 0.
  c.inverse_output_level = 1.0f / output_level_factor;
  c.oversample_output = tap_upsampling > 1 || fm_on || sw.oversample_limiters;
  c.composite_clipper_on = composite_clipper_active;
  c.fm_overdrive_on = fm_overdrive_active;
  c.fm_overdrive_volume = level.fm_overdrive_volume;
  c.hard_limit_on = sw.hard_limit_active;
  // Differs from oversample_output above in the overdrive case: FM with overdrive does not ask for
  // oversampled limiters by itself, only through a decimation above 1 or the switch.
  c.limiter_oversample_on = tap_upsampling > 1 || sw.oversample_limiters || (fm_on && !fm_overdrive_active);
  c.limiter_fm_or_oversampled = tap_upsampling > 1 || fm_on;
  // This is the subcarriers' share again, 0.14 for a factor of 0.86.
  c.limiter_level_offset = 1.0f - output_level_factor;
  c.lossy_spike_on = level.lossy_optimization && level.spike_protection_time > 0.0f;
}

void hand_over_output(ProcessingChain::Output& c, const HandOver& h) {
  const StageSwitches& sw = h.sw;
  const EngineLevelSettings& level = h.level;
  const FmTransmitterSettings& fm = h.fm;
  const AmTransmitterSettings& am = h.am;
  const bool fm_on = h.fm_on;
  const bool lossy = h.lossy;
  const bool am_path = h.am_path;
  c.am_cquam_stereo_on = am_path && am.cquam_stereo && !am.mono_output;
  c.am_cquam_on = am_path && am.cquam_stereo;
  c.output_filter_on = sw.output_filter_active;
  c.output_filter_enabled = level.output_filter_enabled;
  c.am_mono_on = am_path && am.mono_output;
  // Strict de-emphasis applies when the processing ran pre-emphasised but the output is to leave
  // without it, on the FM or the AM path. The lossy optimisation also turns de-emphasis on, but
  // leaves the strict flag off.
  const bool strict = (fm_on && fm.pre_emphasize && !sw.fm_output_preemphasized) ||
                      (am_path && am.modified_75us_pre_emphasis && !am.pre_emphasized_output);
  c.deemphasis_on = strict || lossy;
  c.deemphasis_strict_on = strict;
  c.deemphasis_butterworth = fm.nonlinear_deemphasis;
  c.fm_enabled = fm_on;
  c.am_active = am_path;
}
}  // namespace

void AudioEngine::hand_over_settings(ProcessingChain& c, const BlockContext& context) {
  // Must come first, because the clipper step copies the three asymmetry gains.
  update_asymmetry_gains();
  const HandOver h = hand_over_facts(*this);
  hand_over_block_facts(c, context, h);
  hand_over_repair(c.repair, context, h);
  hand_over_filters(c.filters, h);
  hand_over_dynamics(c.dynamics, h);
  hand_over_clipper(c.clipper, h);
  hand_over_output(c.output, h);
}

void AudioEngine::update_asymmetry_gains() {
  const AmTransmitterSettings& am = settings.am_transmitter;
  // Composite clipping rules asymmetry out: all three gains then go to 1.0, so neither the chain
  // nor the main output path changes the level.
  if (switches.asymmetry_active && !composite_clipper_active) {
    const float strength = am.asymmetry_strength < 1.0f ? 1.0f : am.asymmetry_strength;
    const float reduction = am.headroom_volume_reduction;
    // The direction decides which of the first two gains gets the strength. A strength of 1.25
    // gives 1.25 and 1.0 for direction 0, and 1.0 and 1.25 for any other value. A strength below 1
    // has been raised to 1, so neither side is turned down here; the third gain holds the headroom
    // reduction.
    asymmetry_gains[0] = am.asymmetry_direction == 0 ? strength : 1.0f;
    asymmetry_gains[1] = am.asymmetry_direction == 0 ? 1.0f : strength;
    asymmetry_gains[2] = reduction;
  } else {
    asymmetry_gains[0] = asymmetry_gains[1] = asymmetry_gains[2] = 1.0f;
  }
}

}  // namespace kalvora
