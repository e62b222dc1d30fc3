/*
 * Splits each channel of a block into frequency bands, computes gains for every band with band
 * processor A or B, couples and links those gains between bands, and sums the bands back into the
 * caller's planes. `process` drives one block in a fixed order: settings and tables, scratch,
 * split, gains, linking, coupling matrix, finish, release. Between these steps the work fans out
 * to channels or lanes, which read the block's state from members set just beforehand, so a member
 * must be in place before the step that reads it starts. Bands that produce non-finite output are
 * restarted at the end of the block.
 */
#include "dsp/dynamics/multiband_engine.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "dsp/common/cross_fade_framing.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/band_recombine.h"
#include "dsp/dynamics/crossover_weights.h"
#include "dsp/dynamics/release_gate.h"
#include "platform/fft.h"
#include "settings/compressor_settings.h"
#include "settings/multiband_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

// Float count of one full band set, laid out band by band, then channel by channel, with
// `kBandPlaneStride` floats a plane. `band_plane`, `MultibandLink` and the hand-over in
// `recombine_and_weight_channel` all index with this layout, so they have to change together.
constexpr size_t kBandSetFloats = static_cast<size_t>(kBandPlaneStride) * kBandPlaneChannels * kMaxBands;
constexpr size_t kFadedFloats = static_cast<size_t>(kPlaneStride) * MultibandEngine::kChannels;
// The Razediz Uvazaduv engine keeps the plain split.
constexpr uint8_t kNaturalKind = 1;
constexpr int32_t kLeastUnwindowedSplitBlock = 4096;
// Samples between two updates of the spectral balance factors: a 4096 block is run in 64 steps.
constexpr int32_t kBalanceStep = 64;

// The comparison in `update_settings` and the table rebuild both work from this one copy, so they
// see the same values even if the record changes in between. The array copies run over the whole
// source array, so each destination must be at least as long. The band count goes in as the record
// has it, unclamped.
CrossoverSettings crossover_settings_of(const MultibandSettings& s, float rate, int32_t fft_size) {
  CrossoverSettings c;
  c.band_count = s.number_of_bands;
  c.drive = s.drive;
  c.flat_response = s.flat_frequency_response;
  c.flat_tops = s.flat_band_tops != 0;
  c.protect_shapes = s.protect_weird_shapes != 0;
  std::copy(std::begin(s.steepness_left), std::end(s.steepness_left), c.steepness_left);
  std::copy(std::begin(s.steepness_right), std::end(s.steepness_right), c.steepness_right);
  std::copy(std::begin(s.center_frequency), std::end(s.center_frequency), c.center_hz);
  std::copy(std::begin(s.flat_band_top_value), std::end(s.flat_band_top_value), c.flat_tops_values);
  c.sample_rate = rate;
  c.fft_size = fft_size;
  return c;
}

// The band count is a parameter because `process` passes its clamped `band_count_`, not the raw
// number in the settings.
CouplingInputs coupling_inputs_of(const MultibandSettings& s, int32_t band_count) {
  CouplingInputs in;
  in.coupling = s.band_coupling;
  in.band_count = band_count;
  in.first_freedom = s.first_band_freedom;
  in.last_freedom = s.last_band_freedom;
  std::copy(std::begin(s.coupling_automatic), std::end(s.coupling_automatic), in.automatic);
  std::copy(std::begin(s.coupling_normalize), std::end(s.coupling_normalize), in.normalize);
  std::copy(std::begin(s.center_frequency), std::end(s.center_frequency), in.center_hz);
  return in;
}

// Takes `mutex`, waiting at most `limit`: a plain mutex polled with
// try_lock, since thread checkers do not follow the timed lock calls.
bool lock_within(std::mutex& mutex, std::chrono::milliseconds limit) {
  // A free mutex is taken here without reading the clock. After that the deadline is checked only
  // following a failed try, so even a limit of zero gets a second attempt.
  if (mutex.try_lock()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

MultibandLink::MultibandLink() : bands(alloc_filled_floats(kBandSetFloats, 0.0f)) {}

MultibandEngine::MultibandEngine(const StageWorkspace* thread_workspaces, uint8_t kind_value,
                                 MultibandSettings* settings_record, SplitJobs* jobs, int32_t base)
    : settings(settings_record),
      split_jobs(jobs),
      job_base(base),
      kind(kind_value),
      work_(std::make_unique<CrossoverWork>()),
      gate_tail_(alloc_filled_floats(static_cast<size_t>(kChannels) * kBandLoopMaxSamples, 0.0f)),
      band_planes_(alloc_filled_floats(kBandSetFloats, 0.0f)),
      faded_spectra_(alloc_filled_floats(kFadedFloats, 0.0f)),
      faded_work_(alloc_filled_floats(kFadedFloats, 0.0f)) {
  // Set up for the largest order first; `process` calls `set_up` again whenever a block comes with
  // another order.
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces, .fft_order = kLargestOrder});
  // A starting value only: `process` overwrites it with the context's rate before the crossover
  // tables are refreshed.
  sample_rate = 60000.0f;
  // Taken once, because it decides which processors exist. `process` picks its mode from this
  // copy, so a later change in the settings record cannot select a kind of processor that was not
  // built.
  band_kinds_ = settings->band_kinds;
  for (int32_t b = 0; b < kMaxBands; ++b) {
    // A band without its settings record gets no processor. The block path uses the processor of
    // every band below `band_count_` without a null check, so each band that can be switched on
    // needs its record at construction.
    if ((band_kinds_ & kBandsHaveDetectors) != 0 && settings->band_detectors[b] != nullptr) {
      band_a_[b] = std::make_unique<BandDynamicsA>(thread_workspaces[0], settings->band_detectors[b]);
    }
    if ((band_kinds_ & kBandsHaveEnvelopes) != 0 && settings->band_envelopes[b] != nullptr) {
      band_b_[b] = std::make_unique<BandDynamicsB>(thread_workspaces, settings->band_envelopes[b]);
      band_b_[b]->split_band = 1;
    }
  }
  reset();
}

MultibandEngine::~MultibandEngine() = default;

// Returns the engine's own switches, link flags, coupling cache and gate state to their start
// values. It leaves the band processors and the band planes alone; `restart_running_state` is the
// call that clears those.
void MultibandEngine::reset() {
  ProcessingStage::reset();
  use_workers = 1;
  difference = 0;
  std::fill(std::begin(band_linked_copy), std::end(band_linked_copy), uint8_t{0});
  std::fill(std::begin(band_linked_), std::end(band_linked_), uint8_t{0});
  std::fill(std::begin(coupling_cache_.automatic), std::end(coupling_cache_.automatic), uint8_t{0});
  std::fill(std::begin(coupling_cache_.normalize), std::end(coupling_cache_.normalize), uint8_t{0});
  std::fill(std::begin(gate_envelope_), std::end(gate_envelope_), 1.0f);
  std::fill(gate_tail_.get(), gate_tail_.get() + static_cast<size_t>(kChannels) * kBandLoopMaxSamples, 0.0f);
  any_link_ = 0;
  gate_active_ = 0;
}

// Clears what carries signal from block to block: every band and the release gate's envelopes and
// tails. The link flags, coupling cache and crossover tables stay, as they come from settings and
// not from audio.
void MultibandEngine::restart_running_state() {
  for (int32_t b = 0; b < kMaxBands; ++b) restart_band(b);
  std::fill(std::begin(gate_envelope_), std::end(gate_envelope_), 1.0f);
  std::fill(gate_tail_.get(), gate_tail_.get() + static_cast<size_t>(kChannels) * kBandLoopMaxSamples, 0.0f);
}

void MultibandEngine::restart_band(int32_t b) {
  if (band_a_[b]) band_a_[b]->reset();
  if (band_b_[b]) band_b_[b]->restart_running_state();
  // The planes of a band lie next to each other, so one fill from channel 0 clears all its
  // channels. A non-finite sample left here would otherwise outlive the restart.
  float* planes = band_plane(b, 0);
  std::fill(planes, planes + static_cast<size_t>(kBandPlaneStride) * kBandPlaneChannels, 0.0f);
}

// Clears the processors of the mode last chosen by `process`; those of the other mode keep their
// state.
void MultibandEngine::clear_band_states() {
  for (int32_t b = 0; b < kMaxBands; ++b) {
    if (band_mode_ == 1) {
      if (band_a_[b]) band_a_[b]->clear_state();
    } else if (band_b_[b]) {
      band_b_[b]->clear_state();
    }
  }
}

// Estimates the engine's level factor as the overall drive and output level times the largest
// drive and output product among the bands that have a core record. With an overall drive of 2, an
// output level of 0.5 and band products of 1.5 and 3, the result is 2 * 0.5 * 3 = 3. Without a
// core record it is 1.
float MultibandEngine::level_estimate() const {
  const int32_t n = std::clamp(settings->number_of_bands, 0, kMaxBands);
  float largest = 0.0f;
  bool any = false;
  for (int32_t b = 0; b < n; ++b) {
    const CompressorSettings* core = settings->band_cores[b];
    if (core == nullptr) continue;
    // The first product is taken as it stands instead of being compared with the initial 0, so a
    // set of negative products still yields its own maximum.
    largest = any ? std::max(largest, core->drive * core->output_level) : core->drive * core->output_level;
    any = true;
  }
  if (!any) return 1.0f;
  return settings->drive * settings->output_level * largest;
}

bool MultibandEngine::update_settings() {
  // Only the processing thread calls this; the bounded wait keeps a stuck
  // holder from stalling audio. A timed-out update leaves the keys as they
  // are, so the next block tries again.
  if (!lock_within(settings_mutex_, std::chrono::milliseconds(100))) return false;
  // The mutex is already held, so the guard adopts it and serves to release it on each return
  // below.
  std::lock_guard<std::mutex> lock(settings_mutex_, std::adopt_lock);
  const CrossoverSettings inputs = crossover_settings_of(*settings, sample_rate, fft_size());
  const bool compatibility = settings->compatibility_mode != 0;
  // The usual way out: with unchanged inputs the tables stay and the block pays only for the
  // comparison.
  if (!crossover_inputs_changed(keys_, inputs, compatibility)) return false;
  ++rebuild_count;
  const bool rebuilt = refresh_crossover_tables(inputs, compatibility, keys_, *work_, tables_);
  if (rebuilt) weights_rebuilt = 1;
  if (rebuild_count > 1) keys_.fft_size = -1;
  --rebuild_count;
  return rebuilt;
}

// Planes are counted through the channels of one band before the next band starts: with two
// channels a band, band 2 channel 1 is plane 2 * 2 + 1 = 5.
float* MultibandEngine::band_plane(int32_t band, int32_t channel) const {
  return band_planes_.get() + static_cast<size_t>(kBandPlaneStride) * (kBandPlaneChannels * band + channel);
}

// Band processor A works on the engine's own planes, band processor B on its input planes, which
// are spaced by `kPlaneStride` and not by `kBandPlaneStride`. Code that handles both modes should
// take its pointer from here.
float* MultibandEngine::band_audio(int32_t band, int32_t channel) const {
  if (band_mode_ == 1) return band_plane(band, channel);
  return band_b_[band]->input_planes() + static_cast<size_t>(kPlaneStride) * channel;
}

// Picks the track that holds a band's current gains. Coupling writes to a second track, so after
// it the coupled track counts; without coupling the first one still does. Band processor B notes
// this per channel in `coupled_valid`, band processor A follows `coupling_needed_`.
float* MultibandEngine::band_gains(int32_t band, int32_t channel, bool after_coupling) const {
  if (band_mode_ == 1) {
    return after_coupling && coupling_needed_ ? band_a_[band]->engage_track(channel)
                                              : band_a_[band]->gain_track(channel);
  }
  BandDynamicsB& b = *band_b_[band];
  return after_coupling && b.coupled_valid[channel] ? b.coupled_gains(channel) : b.smoothed_gains(channel);
}

// Copies the settings shared by all bands into each band's own record, then lets the processor
// prepare its block. The copies are made every block and before `prepare_block`, so a value
// written straight into these band fields lasts only until the next block.
bool MultibandEngine::prepare_bands(const BlockContext* context, int32_t channel_count) {
  MultibandSettings& s = *settings;
  for (int32_t b = 0; b < band_count_; ++b) {
    CompressorSettings& core = *s.band_cores[b];
    core.density = s.density;
    core.aggressiveness = s.aggressiveness;
    bool ready;
    if (band_mode_ == 1) {
      CompressorDetectorSettings& d = *s.band_detectors[b];
      d.attack_time_divisor = s.spare;
      core.attack_time_factor = s.attack_multiplier;
      core.release_time_factor = s.release_multiplier;
      d.hold_time_factor = s.release_hold_multiplier;
      d.global_multiplier = s.global_multiplier;
      ready = band_a_[b]->prepare_block(context, band_plane(b, 0), channel_count);
    } else {
      core.attack_time_factor = s.attack_multiplier;
      core.release_time_factor = s.release_multiplier;
      ready = band_b_[b]->prepare_block(context);
    }
    if (!ready) {
      // Gives back bands b - 1 down to 0. Band b itself is not among them, so a failing
      // `prepare_block` must not leave buffers held.
      release_bands(context, b);
      return false;
    }
  }
  return true;
}

// Releases the first `prepared` bands in the reverse of the order in which they were prepared;
// zero releases nothing.
void MultibandEngine::release_bands(const BlockContext* context, int32_t prepared) {
  for (int32_t b = prepared - 1; b >= 0; --b) {
    if (band_mode_ == 1) {
      band_a_[b]->release_block_buffers(context);
    } else {
      band_b_[b]->release_block_buffers();
    }
  }
}

void MultibandEngine::process(const BlockContext* context, float* planes, int32_t channel_count,
                              MultibandLink* external_bands, MultibandLink* band_output) {
  MultibandSettings& s = *settings;
  non_finite_bands_ = 0;
  // The band processors' tracks and weight tables hold an FFT of at most
  // 4096 points; a larger or unknown order is not processed.
  if (context->fft_order < 1 || context->fft_order > kLargestOrder) return;
  // Both are needed further down: the masks for the split window and the release gate, the pool
  // for every scratch claim. Returning here leaves the caller's planes unchanged.
  if (context->window_masks == nullptr || context->scratch_pool == nullptr) return;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  // The transforms, tables and windows are made for exactly one FFT length, so a block of another
  // length is left as it came.
  if (context->block_length != fft_size()) return;
  const int32_t n = fft_size();
  block_length_ = n;
  channel_count_ = std::clamp(channel_count, 0, kChannels);

  // A kind 1 engine asks for mode 1 (band processor A); the others take mode 2 (band processor B)
  // if `variant` is set or the compressor type is 2. Without detectors mode 1 falls back to mode
  // 2, but mode 2 has no fallback and ends the call if there are no envelopes.
  band_mode_ = kind == 1 ? 1 : (s.variant != 0 || s.compressor_type == 2) ? 2 : 1;
  if (band_mode_ == 1 && (band_kinds_ & kBandsHaveDetectors) == 0) band_mode_ = 2;
  if (band_mode_ == 2 && (band_kinds_ & kBandsHaveEnvelopes) == 0) return;
  sample_rate = context->sample_rate;
  split_input_ = external_bands != nullptr ? nullptr : planes;
  // The compressors split the block with its window taken out; bands
  // handed over by another engine come as that engine made them. Below the
  // 4096 block (the low-latency settings) the bands' filters outlast the
  // window's flanks by far, and taking the window out lifts more of what
  // they spread than the framing mends.
  split_window_ = kind != kNaturalKind && external_bands == nullptr && n >= kLeastUnwindowedSplitBlock
                      ? context->window_masks->input_window
                      : nullptr;
  // Has to be set before `prepare_bands`, so that each band processor B knows while preparing
  // whether its audio will come from the block with the window taken out.
  for (auto& band : band_b_) {
    if (band) band->faded_split = split_window_ != nullptr ? 1 : 0;
  }
  external_bands_ = nullptr;

  band_count_ = std::clamp(s.number_of_bands, 0, kMaxBands);
  // Coupling is needed for a positive overall amount, and also as soon as one band has its
  // automatic switch off, even at an amount of zero.
  coupling_needed_ = s.band_coupling > 0.0f ? 1 : 0;
  any_monitor_ = 0;
  for (int32_t b = 0; b < band_count_; ++b) {
    if (s.coupling_automatic[b] == 0) coupling_needed_ = 1;
    if (s.monitor[b] != 0) any_monitor_ = 1;
  }
  const NeighbourLinks links{s.coupling_2_to_1, s.coupling_3_to_2, s.coupling_n2_to_n1, s.coupling_n1_to_n};
  any_link_ = mark_linked_bands(links, band_count_, band_linked_) ? 1 : 0;
  // Slot 0 holds the coupling flag and band b sits at b + 1. Hence the `band_linked_[b + 1]` in
  // the kernel and linking code.
  band_linked_[0] = coupling_needed_;
  std::copy(std::begin(band_linked_), std::end(band_linked_), band_linked_copy);

  // The result is not needed: after a timeout or with unchanged inputs the block runs on the
  // tables already there.
  update_settings();

  ScratchPool* pool = context->scratch_pool;
  // Held until the end of the block, not just for the split: the flat-response correction reads
  // the channel spectra again after the gains are computed.
  fft_scratch_ = claim_scratch_a(pool, "fft");
  if (fft_scratch_ == nullptr) return;
  // `prepare_bands` has already released the bands it got ready, so only the scratch is given back
  // here.
  if (!prepare_bands(context, channel_count_)) {
    release_scratch_a(pool, fft_scratch_);
    fft_scratch_ = nullptr;
    return;
  }
  gate_active_ = (s.release_gate_stop >= 1.0f || (s.gate_level >= 1.0f && band_mode_ == 2)) ? 1 : 0;

  if (external_bands != nullptr) {
    // Bands handed over by another engine get this engine's drive here. For its own split the
    // drive is passed on in `crossover_settings_of`.
    scale_band_planes(external_bands->bands.get(), band_count_, channel_count_, n, s.drive);
  }

  bool split_done = false;
  fft_mull_scratch_ = claim_scratch_a(pool, "fft_mull");
  if (fft_mull_scratch_ != nullptr) {
    // Set before the channels start, since `split_channel_into_bands` decides by this pointer
    // whether to transform the input or to copy the bands handed over.
    external_bands_ = external_bands != nullptr ? external_bands->bands.get() : nullptr;
    run_split_channels(split_jobs, job_base + 1, channel_count_, use_workers,
                       [this](int32_t c) { split_channel_into_bands(c); });
    release_scratch_a(pool, fft_mull_scratch_);
    fft_mull_scratch_ = nullptr;
    split_done = true;
  }
  if (!split_done) {
    release_bands(context, band_count_);
    release_scratch_a(pool, fft_scratch_);
    fft_scratch_ = nullptr;
    return;
  }

  // Set ahead of the first finish step: `run_finish_lane` returns at once while this is null, so
  // even the level linking, which does not touch these planes, would be skipped without it.
  finish_planes_ = planes;
  if (band_mode_ == 1) {
    if (kind != 1) {
      // Linking compares channels with each other, so it has to wait until the split step has
      // prepared the detector signal of every channel, and it must be complete before
      // `begin_gain_step`.
      run_finish_step(kLinkDetectorLevels);
      for (int32_t b = 0; b < band_count_; ++b) band_a_[b]->check_linked_levels();
    }
    for (int32_t b = 0; b < band_count_; ++b) band_a_[b]->begin_gain_step(false);
  }

  gating_scratch_ = nullptr;
  if (gate_active_) {
    gating_scratch_ = claim_scratch_a(pool, "gating");
    if (gating_scratch_ != nullptr) {
      prepare_release_gate(context, planes);
    } else {
      // Without scratch the block goes on ungated; the gain steps test `gating_scratch_` and pass
      // a null gate.
      gate_active_ = 0;
    }
  }
  // Channels that all run here join their kernel calls. Channels on workers
  // stay one job each: joined on one thread they take longer than side by
  // side on two.
  if (band_mode_ == 1 && !(use_workers && split_jobs != nullptr && channel_count_ > 1)) {
    compute_band_gains_here();
  } else {
    run_split_channels(split_jobs, job_base + 2, channel_count_, use_workers,
                       [this](int32_t c) { compute_channel_band_gains(c); });
  }
  if (gating_scratch_ != nullptr) {
    release_scratch_a(pool, gating_scratch_);
    gating_scratch_ = nullptr;
  }
  // The gate's input belongs to the caller, so the pointer is dropped as soon as the gain step is
  // over.
  gate_input_ = nullptr;

  finish_band_output_ = band_output;
  // Runs after the gains of all channels exist and before coupling reads them. A single channel
  // has nothing to be linked to.
  if (band_mode_ == 2 && channel_count_ > 1 && any_band_links_channels()) run_finish_step(kLinkBandChannels);

  if (kind == 1) run_finish_step(kHoldPunchGains);

  const CouplingRefresh refreshed =
      refresh_coupling_matrix(coupling_needed_ != 0, coupling_inputs_of(s, band_count_), s.coupling_matrix,
                              coupling_cache_, coupling_matrix_);
  // Raised on a change and not lowered here, so whoever reads the flag has to clear it.
  if (refreshed.matrix_changed) s.matrix_changed = 1;

  // Filled in completely before `kFinishChannels` starts, because the lanes read these options
  // while they recombine.
  RecombineOptions& options = recombine_options_;
  options.band_count = band_count_;
  options.samples = n;
  options.output_level = s.output_level;
  options.any_monitor = any_monitor_ != 0;
  options.difference = difference != 0;
  run_finish_step(kFinishChannels);
  // The histogram counts share each band's generator: channels in order.
  if (band_mode_ == 2) {
    for (int32_t b = 0; b < band_count_; ++b) {
      for (int32_t c = 0; c < channel_count_; ++c) band_b_[b]->count_channel_output(c, channel_count_ == 1);
    }
  }
  finish_planes_ = nullptr;
  finish_band_output_ = nullptr;
  // The lanes note their channels' dropped bands apart; joined here in
  // channel order.
  for (int32_t c = 0; c < channel_count_; ++c) non_finite_bands_ |= channel_non_finite_bands_[static_cast<size_t>(c)];

  release_bands(context, band_count_);
  // Every band gone wrong points at what they share (the release gate):
  // all starts over.
  if (band_count_ > 0 && non_finite_bands_ == (1u << band_count_) - 1u) {
    restart_running_state();
  } else {
    for (int32_t b = 0; b < band_count_; ++b)
      if ((non_finite_bands_ >> b) & 1u) restart_band(b);
  }
  release_scratch_a(pool, fft_scratch_);
  fft_scratch_ = nullptr;
}

// The step number is a member that the lanes read, and all finish steps use the same job slot, so
// one step must have ended before the next is started. Steps divided by channel or by band use no
// more lanes than they have items; those divided by samples use them all.
void MultibandEngine::run_finish_step(int32_t step) {
  finish_step_ = step;
  int32_t lanes = kFinishLanes;
  if (step == kFinishChannels) lanes = std::min(channel_count_, kFinishLanes);
  if (step == kHoldPunchGains) lanes = std::min(band_count_, kFinishLanes);
  run_split_channels(split_jobs, job_base + 3, lanes, use_workers, [this](int32_t lane) { run_finish_lane(lane); });
}

void MultibandEngine::lane_part(int32_t lane, int32_t& first, int32_t& length) const {
  // The share is rounded up to a multiple of 8, so each part starts on such a multiple. With three
  // lanes, 4096 samples would give 1365, rounded to 1368: the parts start at 0, 1368 and 2736, and
  // the last is cut to 1360.
  const int32_t part = (block_length_ / kFinishLanes + 7) & ~7;
  first = std::min(block_length_, lane * part);
  length = std::min(block_length_ - first, part);
}

void MultibandEngine::hold_and_apply_punch_gains(int32_t b) {
  const MultibandSettings& s = *settings;
  BandDynamicsA& a = *band_a_[b];
  a.hold_and_link_gains();
  // With coupling the gains are not final yet and are applied after it in
  // `couple_and_link_channel`. When the difference is being monitored, a band that is not itself
  // monitored keeps its audio without gains.
  if (coupling_needed_ || (difference && any_monitor_ && s.monitor[b] == 0)) return;
  for (int32_t c = 0; c < channel_count_; ++c) {
    float* x = band_plane(b, c);
    const float* g = a.gain_track(c);
    for (int32_t i = 0; i < block_length_; ++i) x[i] *= g[i];
  }
}

bool MultibandEngine::any_band_links_channels() const {
  for (int32_t b = 0; b < band_count_; ++b) {
    if (band_b_[b]->links_channels()) return true;
  }
  return false;
}

// Linking (detector levels or band processor B's gains): lane l takes the
// l-th part of the samples of every band, since each sample is linked on its
// own. Holding the punch gains: lane l takes bands l, l + kFinishLanes, ...,
// which touch only their own band. Finishing: lane l takes channels l,
// l + kFinishLanes, ...
void MultibandEngine::run_finish_lane(int32_t lane) {
  // The parts, bands and channels of different lanes do not overlap, which is what lets the lanes
  // run at the same time without locks. A new step has to keep to that.
  if (lane < 0 || lane >= kFinishLanes || finish_planes_ == nullptr) return;
  int32_t first = 0;
  int32_t length = 0;
  switch (finish_step_) {
    case kLinkDetectorLevels:
      lane_part(lane, first, length);
      for (int32_t b = 0; b < band_count_; ++b) band_a_[b]->link_channel_levels(first, length);
      return;
    case kHoldPunchGains:
      for (int32_t b = lane; b < band_count_; b += kFinishLanes) hold_and_apply_punch_gains(b);
      return;
    case kLinkBandChannels:
      lane_part(lane, first, length);
      for (int32_t b = 0; b < band_count_; ++b) band_b_[b]->link_channel_gains(channel_count_, first, length);
      return;
    default:
      break;
  }
  for (int32_t c = lane; c < channel_count_; c += kFinishLanes) finish_channel(c);
}

// Coupling and links of the bands' gains, the band processors' output steps
// and the recombination: all of one channel only.
void MultibandEngine::finish_channel(int32_t c) {
  // Must come first: the output step and the recombination below use the gains and audio this
  // leaves behind.
  if (coupling_needed_ || any_link_) couple_and_link_channel(c);
  if (band_mode_ == 2) {
    for (int32_t b = 0; b < band_count_; ++b) band_b_[b]->apply_channel_output(band_b_[b]->input_planes(), c);
  }
  recombine_and_weight_channel(c);
}

void MultibandEngine::recombine_and_weight_channel(int32_t c) {
  const MultibandSettings& s = *settings;
  const float* audio[kMaxBands] = {};
  float* handed_on[kMaxBands] = {};
  for (int32_t b = 0; b < band_count_; ++b) {
    audio[b] = band_audio(b, c);
    if (finish_band_output_ != nullptr) {
      handed_on[b] = finish_band_output_->bands.get() +
                     static_cast<size_t>(kBandPlaneStride) * (kBandPlaneChannels * b + c);
    }
  }
  // The channel's output overwrites the caller's plane. The release gate read its input from the
  // same planes, but that step is over by now.
  float* out = plane(finish_planes_, c);
  channel_non_finite_bands_[static_cast<size_t>(c)] = recombine_channel(
      recombine_options_, audio, s.monitor, finish_band_output_ != nullptr ? handed_on : nullptr, out);
  // Flat tops weight the recombined sum once. If the window was taken out,
  // `faded_split_correction` has already brought these weights into each band, and a second pass
  // would apply them twice.
  if (keys_.flat_tops && split_window_ == nullptr) {
    weight_block_in_place(out, tables_.tops, block_length_, fft_spec(fft_order()), thread_fft_buffer(c));
  }
}

// Fills one channel of every band, from a forward transform of the input or by copying the bands
// handed over. Each band's detector signal is prepared from that, and only then is the audio
// replaced by the windowless split where that is in use. Spectrum, work buffer and planes are all
// chosen by channel, so channels can run side by side.
void MultibandEngine::split_channel_into_bands(int32_t c) {
  if (c < 0 || c >= channel_count_ || fft_scratch_ == nullptr) return;
  const int32_t n = block_length_;
  const FftSpec* spec = fft_spec(fft_order());
  uint8_t* work = thread_fft_buffer(c);
  float* spectrum = plane(fft_scratch_, c);
  float* faded = nullptr;
  if (external_bands_ == nullptr) {
    const float* input = plane(split_input_, c);
    fft_forward(input, spectrum, spec, work);
    if (split_window_ != nullptr) {
      faded = plane(faded_spectra_.get(), c);
      // A second spectrum of the same input, with the window divided out of the samples. The first
      // one stays as it is for the detectors.
      take_window_out(input, split_window_, n, faded);
      fft_forward_in_place(faded, spec, work);
    }
  }
  // With a correction the band comes from the unwindowed spectrum alone; the
  // plain split's samples are then for a detector that hears them.
  const bool corrected = faded != nullptr && faded_split_correction(0) != nullptr;
  for (int32_t b = 0; b < band_count_; ++b) {
    float* destination = band_audio(b, c);
    const bool split_unheard =
        corrected && (band_mode_ == 1 ? band_a_[b]->detector_weighted() : band_b_[b]->detector_weighted());
    // A sidechain weighting starts from the band's spectrum, known here
    // unless the band came from another engine.
    SplitSpectrum split;
    if (external_bands_ != nullptr) {
      const float* source =
          external_bands_ + static_cast<size_t>(kBandPlaneStride) * (kBandPlaneChannels * b + c);
      std::copy(source, source + n, destination);
    } else {
      // Skipped when the detector works from the weighted spectrum and the audio is about to be
      // overwritten, which saves one inverse transform a band.
      if (!split_unheard) split_band(spectrum, tables_.split[b], n, spec, work, plane(fft_mull_scratch_, c), destination);
      split = SplitSpectrum{spectrum, tables_.split[b]};
    }
    if (band_mode_ == 1) {
      band_a_[b]->prepare_weighted_signal(c, work, split);
    } else {
      BandDynamicsB& kind_b = *band_b_[b];
      kind_b.prepare_weighted_signal(kind_b.input_planes(), kind_b.normalized_planes(), c, work, split);
    }
    // Has to follow `prepare_weighted_signal`, because it overwrites the samples the detector may
    // have read from this plane.
    if (faded != nullptr) split_band_window_taken_out(c, b, faded, destination);
  }
}

// One channel's whole gain step, as run when channels are separate jobs: gate first, since the
// loops take it as input, then the gains, then the flat-response correction. Spectral balance
// takes its own path, which includes the smoothing and the correction.
void MultibandEngine::compute_channel_band_gains(int32_t c) {
  if (c < 0 || c >= channel_count_) return;
  if (gating_scratch_ != nullptr) compute_channel_release_gate(c);
  if (band_mode_ == 2 && settings->spectral_balance_compensation != 0) {
    run_spectral_balance(c);
    return;
  }
  const float* gate = gating_scratch_ != nullptr ? plane(gating_scratch_, c) : nullptr;
  if (band_mode_ == 2) {
    float unity[kMaxBands];
    // Release multipliers of 1 leave each band's release as set; only `run_spectral_balance`
    // passes others.
    std::fill(std::begin(unity), std::end(unity), 1.0f);
    run_kind_b_loops(c, gate, 0, block_length_, unity);
  }
  if (band_mode_ == 2) {
    smooth_kind_b_gains(c);
  } else {
    run_band_a_kernels(&c, 1);
  }
  for (int32_t b = 0; b < band_count_; ++b) apply_flat_response_correction(c, b);
}

void MultibandEngine::compute_band_gains_here() {
  int32_t channels[kChannels];
  for (int32_t c = 0; c < channel_count_; ++c) {
    channels[c] = c;
    // All gates are computed before the joined kernel call, as that call covers every channel at
    // once.
    if (gating_scratch_ != nullptr) compute_channel_release_gate(c);
  }
  run_band_a_kernels(channels, channel_count_);
  for (int32_t c = 0; c < channel_count_; ++c) {
    for (int32_t b = 0; b < band_count_; ++b) apply_flat_response_correction(c, b);
  }
}

// Runs band processor A's kernels for all bands and the given channels in one dispatch.
// `gains_only` tells a kernel to leave the audio alone because the gains are applied later, here
// or after coupling and links.
void MultibandEngine::run_band_a_kernels(const int32_t* channels, int32_t count) {
  BandDynamicsA* bands[kMaxBands];
  bool gains_only[kMaxBands];
  for (int32_t b = 0; b < band_count_; ++b) {
    bands[b] = band_a_[b].get();
    // The compressors' bands leave every gain to the engine, which completes
    // their heads.
    gains_only[b] = kind != 1 || coupling_needed_ != 0 || band_linked_[b + 1] != 0;
  }
  BandDynamicsA::dispatch_band_kernels_together(bands, gains_only, band_count_, channels, count);
  if (kind == 1) return;
  for (int32_t n = 0; n < count; ++n) {
    for (int32_t b = 0; b < band_count_; ++b) {
      // Bands that are coupled or linked wait: their gains still change in
      // `couple_and_link_channel`, which applies them afterwards.
      if (coupling_needed_ == 0 && band_linked_[b + 1] == 0) band_a_[b]->apply_band_gains(channels[n]);
    }
  }
}

// Smooths the gains of the whole block, so it must run once, after the last `run_kind_b_loops`
// call of the channel.
void MultibandEngine::smooth_kind_b_gains(int32_t c) {
  BandDynamicsB* bands[kMaxBands];
  int32_t channels[kMaxBands];
  for (int32_t b = 0; b < band_count_; ++b) {
    bands[b] = band_b_[b].get();
    channels[b] = c;
  }
  BandDynamicsB::smooth_gains_together(bands, channels, band_count_);
}

void MultibandEngine::run_kind_b_loops(int32_t c, const float* gate, int32_t start, int32_t end,
                                       const float* release_multipliers) {
  // Bands with the same switches and split run together, neighbours or not:
  // each band's loop is its own, so the grouping changes no bits.
  bool taken[kMaxBands] = {};
  BandLoopMember members[kMaxBands];
  for (int32_t b = 0; b < band_count_; ++b) {
    if (taken[b]) continue;
    const BandDynamicsB& first = *band_b_[b];
    // The first band not yet taken sets the group's switches. If the bands have variants 3, 3, 1,
    // 3, 1 and the same split, the groups are bands 0, 1, 3 and bands 2, 4.
    const int32_t variant = first.loop_switches().variant();
    int32_t joined = 0;
    for (int32_t other = b; other < band_count_; ++other) {
      BandDynamicsB& kind_b = *band_b_[other];
      if (taken[other] || kind_b.loop_switches().variant() != variant ||
          kind_b.loop_split_index() != first.loop_split_index()) {
        continue;
      }
      // Marked before the member is built, so a band whose `band_loop_member` returns false is
      // left out for good and not tried again as the head of a later group.
      taken[other] = true;
      if (kind_b.band_loop_member(kind_b.normalized_planes(), c, gate, start, end, release_multipliers[other],
                                  members[joined])) {
        ++joined;
      }
    }
    compute_band_gains_together(members, joined, first.loop_switches(), first.loop_split_index());
  }
}

// Steers each band's release by how its gain compares with the mean of all bands. That mean
// changes as the bands move, so the block is run in short steps, and after each step the gains
// reached give the next factors. With gains of 0.5, 0.7 and 0.9 the mean is 0.7, and each band's
// factor is computed from its gain against that.
void MultibandEngine::run_spectral_balance(int32_t c) {
  const MultibandSettings& s = *settings;
  const float* gate = gating_scratch_ != nullptr ? plane(gating_scratch_, c) : nullptr;
  const int32_t n = block_length_;
  const float inverse = 1.0f / static_cast<float>(std::max(1, band_count_));
  float sum = 0.0f;
  for (int32_t b = 0; b < band_count_; ++b) sum += band_b_[b]->loop_channel(c).checkpoint.band_gain;
  for (int32_t j = 0; j < n; j += kBalanceStep) {
    const float mean = inverse * sum;
    const int32_t end = std::min(j + kBalanceStep, n);
    float factors[kMaxBands] = {};
    for (int32_t b = 0; b < band_count_; ++b) {
      const BandLoopChannel& state = band_b_[b]->loop_channel(c);
      // The first step starts from the state kept in the checkpoint; later steps continue from the
      // running state that the previous step left. The sums above and below follow the same rule.
      const float g = j == 0 ? state.checkpoint.band_gain : state.run_ahead.band_gain;
      factors[b] = spectral_balance_factor(mean, g, s.sbc_threshold[b], s.sbc_slope[b], s.sbc_power[b],
                                           s.sbc_start_from_100 != 0);
    }
    run_kind_b_loops(c, gate, j, end, factors);
    if (j + kBalanceStep < n) {
      sum = 0.0f;
      for (int32_t b = 0; b < band_count_; ++b) sum += band_b_[b]->loop_channel(c).run_ahead.band_gain;
    }
  }
  smooth_kind_b_gains(c);
  for (int32_t b = 0; b < band_count_; ++b) apply_flat_response_correction(c, b);
}

// Tells whether the band's audio is still the plain split, possibly times a drive, so that its
// spectrum is known without a forward transform. The answer for band processor A depends on which
// kernels apply gains, so it has to stay in step with `run_band_a_kernels`.
bool MultibandEngine::band_audio_is_split(int32_t b, float& drive) const {
  drive = 1.0f;
  if (flat_from_spectrum == 0 || external_bands_ != nullptr || fft_scratch_ == nullptr) return false;
  if (band_mode_ == 1) {
    // The kernel leaves the band signal alone when it only makes gains, and
    // so does the punch path.
    const BandDynamicsA& a = *band_a_[b];
    return coupling_needed_ != 0 || band_linked_[b + 1] != 0 || a.block_detector();
  }
  // The detector's pre-stage has applied the drive.
  const BandDynamicsB& kind_b = *band_b_[b];
  if (!kind_b.block_ready()) return false;
  drive = kind_b.settings->core->drive;
  return true;
}

const float* MultibandEngine::faded_split_correction(int32_t b) const {
  // At most one correction applies, since `flat_response_applies` is false with flat tops on. Flat
  // response has a table for each band, while flat tops share one. A null result means a plain
  // split.
  return flat_response_applies() ? tables_.flat[b] : keys_.flat_tops ? tables_.tops : nullptr;
}

bool MultibandEngine::flat_response_applies() const {
  // Reads the keys and not the settings, because the tables were built for the keys and an update
  // that timed out leaves both behind the settings. The negated comparison also turns a NaN away.
  if (!(keys_.flat_response > 0.0f) || keys_.flat_tops) return false;
  return !(band_mode_ == 2 && keys_.compatibility);
}

// The detectors hear the plain split, as the gain curves were set for. The
// audio their gains reach is the split of the block with its window taken
// out, the window put back on the band, with the flat-response or flat-tops
// correction, both linear, taken into the same weights (here before the
// band's gains instead of after them): a second circular filter on the
// band would bring the window's flanks into the filter again. Band
// processor B's detector has applied its drive to the plain split.
void MultibandEngine::split_band_window_taken_out(int32_t c, int32_t b, const float* unwindowed, float* band) {
  const int32_t n = block_length_;
  const FftSpec* spec = fft_spec(fft_order());
  uint8_t* work = thread_fft_buffer(c);
  float drive = 1.0f;
  if (band_mode_ != 1 && band_b_[b]->block_ready()) drive = band_b_[b]->settings->core->drive;
  const float* correction = faded_split_correction(b);
  float* split = plane(faded_work_.get(), c);
  // The drive must enter exactly once. Without a correction it goes in with the window; with one
  // it is part of the spectrum weights, and the window step gets 1. A drive of 2 used in both
  // places would come out as 4.
  if (correction == nullptr) {
    split_band(unwindowed, tables_.split[b], n, spec, work, plane(fft_mull_scratch_, c), split);
    put_window_back(split, drive, split_window_, n, band);
    return;
  }
  weigh_split_spectrum(SplitSpectrum{unwindowed, tables_.split[b]}, correction, drive, n, split);
  fft_inverse_in_place(split, spec, work);
  put_window_back(split, 1.0f, split_window_, n, band);
}

void MultibandEngine::apply_flat_response_correction(int32_t c, int32_t b) {
  // With the window taken out, the correction is already in the split weights from
  // `split_band_window_taken_out`.
  if (!flat_response_applies() || split_window_ != nullptr) return;
  float* audio = band_audio(b, c);
  const FftSpec* spec = fft_spec(fft_order());
  float drive = 1.0f;
  if (band_audio_is_split(b, drive)) {
    // Still the split band: its spectrum is known, so the correction is one
    // inverse transform of the spectrum times both weights.
    weigh_split_spectrum(SplitSpectrum{plane(fft_scratch_, c), tables_.split[b]}, tables_.flat[b], drive,
                         block_length_, audio);
    fft_inverse_in_place(audio, spec, thread_fft_buffer(c));
    return;
  }
  // Here the samples have been changed by gains, or came from another engine, so the stored
  // spectrum no longer describes them and the band itself is transformed and weighted.
  weight_block_in_place(audio, tables_.flat[b], block_length_, spec, thread_fft_buffer(c));
}

void MultibandEngine::prepare_release_gate(const BlockContext* context, const float* planes) {
  const MultibandSettings& s = *settings;
  // At least 1, to keep the division below defined when no band is in use. A band without a band
  // processor B adds nothing but still counts: steps of 0.1, 0.2 and 0.3 average 0.2, and without
  // the third they would average 0.1.
  const int32_t count = std::max(1, band_count_);
  float total = 0.0f;
  for (int32_t b = 0; b < count; ++b) {
    if (band_b_[b]) total += band_b_[b]->release_step();
  }
  gate_coefficients_ = release_gate_coefficients(total / static_cast<float>(count), s.release_gate_speed,
                                                 s.release_gate_stop, s.gate_level);
  gate_input_ = planes;
  gate_overlap_ = context->overlap;
  gate_masks_ = context->window_masks;
}

void MultibandEngine::compute_channel_release_gate(int32_t c) {
  // The envelope value and the stretch of tail belong to this channel alone and are kept between
  // blocks, which allows channels to run in parallel.
  kalvora::compute_release_gate(plane(gate_input_, c), plane(gating_scratch_, c), block_length_, gate_overlap_,
                                gate_masks_->shape_ratio_a, gate_masks_->inverse_window, gate_coefficients_,
                                gate_envelope_[c], gate_tail_.get() + static_cast<size_t>(c) * kBandLoopMaxSamples);
}

void MultibandEngine::couple_and_link_channel(int32_t c) {
  const MultibandSettings& s = *settings;
  const int32_t n = band_count_;
  const int32_t length = block_length_;
  if (coupling_needed_) {
    // The uncoupled gains are the source for every target and the results go to separate tracks.
    // Written in place, band 0's coupled gains would feed into band 1's. Bands with non-finite
    // gains are found once and left out of every mix.
    const float* own[kMaxBands] = {};
    for (int32_t b = 0; b < n; ++b) own[b] = band_gains(b, c, false);
    const uint32_t left_out = non_finite_gain_bands(own, n, length);
    for (int32_t g = 0; g < n; ++g) {
      float* coupled;
      if (band_mode_ == 1) {
        coupled = band_a_[g]->engage_track(c);
      } else {
        coupled = band_b_[g]->coupled_gains(c);
        band_b_[g]->coupled_valid[c] = 1;
      }
      couple_band_gains(coupling_matrix_, g, own, left_out, length, s.only_pull_down != 0, coupled);
    }
  }
  const bool non_linear = s.non_linear_coupling != 0;
  auto link = [&](int32_t target, int32_t source, float amount) {
    apply_neighbour_link(band_gains(target - 1, c, true), band_gains(source - 1, c, true), length, amount,
                         non_linear);
  };
  // The links count bands from 1, and their order matters: band 3 acts on band 2 before band 2
  // acts on band 1, so its pull is carried outwards, and likewise at the top. With five bands the
  // pairs are 3 to 2, 2 to 1, 3 to 4 and 4 to 5. The two inner links need at least four bands.
  if (s.coupling_3_to_2 > 0.0f && n >= 4) link(2, 3, s.coupling_3_to_2);
  if (s.coupling_2_to_1 > 0.0f && n >= 2) link(1, 2, s.coupling_2_to_1);
  if (s.coupling_n2_to_n1 > 0.0f && n >= 4) link(n - 1, n - 2, s.coupling_n2_to_n1);
  if (s.coupling_n1_to_n > 0.0f && n >= 2) link(n, n - 1, s.coupling_n1_to_n);
  if (band_mode_ == 1) {
    BandDynamicsA* linked[kMaxBands];
    int32_t count = 0;
    for (int32_t b = 0; b < n; ++b) {
      // These are the bands whose gains were held back until now. Band processor B needs no such
      // step, as `apply_channel_output` follows in `finish_channel`.
      if (coupling_needed_ || band_linked_[b + 1]) linked[count++] = band_a_[b].get();
    }
    BandDynamicsA::apply_linked_gains_together(linked, count, c, coupling_needed_ != 0);
  }
}

}  // namespace kalvora
