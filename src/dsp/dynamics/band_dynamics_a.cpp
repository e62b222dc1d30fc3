#include "dsp/dynamics/band_dynamics_a.h"

#include <algorithm>
#include <optional>

#include <emmintrin.h>

#include "dsp/common/curve_sampling.h"
#include "dsp/dynamics/band_b_output.h"
#include "dsp/dynamics/band_kernel_dispatch.h"
#include "dsp/dynamics/band_timing.h"
#include "dsp/dynamics/crossover_weights.h"
#include "dsp/dynamics/gain_kernel.h"
#include "dsp/dynamics/kernel_lanes.h"
#include "dsp/dynamics/lane_interleave.h"
#include "platform/fft.h"
#include "settings/compressor_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

// Per-channel floats of the detector: work, tail, the three block statistics
// and the block energies.
constexpr size_t kDetectorFloatsPerChannel = kDetectorWorkSize + kDetectorTailSize + 4 * kDetectorBlocks;
constexpr int32_t kLargestBandOrder = 12;
constexpr size_t kKeptGainsPerChannel = size_t{1} << kLargestBandOrder;

BandKernelSettings kernel_settings_of(const CompressorDetectorSettings& d) {
  const CompressorSettings& q = *d.core;
  BandKernelSettings s;
  s.density = q.density;
  s.aggressiveness = q.aggressiveness;
  s.attack_time_factor = q.attack_time_factor;
  s.release_time_factor = q.release_time_factor;
  s.drive = q.drive;
  s.output_level = q.output_level;
  s.threshold = q.threshold;
  s.knee = q.knee;
  s.ratio = q.ratio;
  s.attack = q.attack;
  s.release = q.release;
  s.feedback = q.feedback;
  s.limit_level = q.limit_level;
  s.gate_level = q.gate_level;
  s.limit_before_compress = q.limit_before_compress;
  s.soft_release_start = d.soft_release_start;
  s.dynamic_release_speed = d.dynamic_release_speed;
  s.dynamic_release_to_0db = d.dynamic_release_to_0db;
  s.fast_attack_enabled = d.fast_attack_enabled;
  s.fast_attack_ratio = d.fast_attack_ratio;
  s.fast_attack = d.fast_attack;
  s.fast_release_speedup = d.fast_release_speedup;
  s.loud_burst_minimum_drop = d.loud_burst_minimum_drop;
  s.look_ahead_time = d.look_ahead_time;
  s.attack_gamma = d.attack_gamma;
  s.release_gamma = d.release_gamma;
  s.inertia = d.inertia;
  s.limiter_attack_distortion = d.limiter_attack_distortion;
  s.limiter_maximum_release = d.limiter_maximum_release;
  s.gass_mode = d.gass_mode;
  s.attack_time_divisor = d.attack_time_divisor;
  s.hold_time_factor = d.hold_time_factor;
  s.slope_mode = d.slope_mode;
  return s;
}

PunchSettings punch_settings_of(const CompressorDetectorSettings& d, float rate) {
  PunchSettings p;
  p.rise_time_s = d.punch_rise_time;
  p.spread_multiplier = d.punch_spread_time_multiplier;
  p.punch_multiplier = d.punch_multiplier;
  p.punch_subtract = d.punch_subtract;
  p.big_spike_removal = d.punch_big_spike_removal;
  p.use_punch = d.use_punch_detection != 0;
  p.dynamics_detection = d.dynamics_detection;
  p.follow_speed = d.follow_speed;
  p.new_multiply = d.new_method_multiply;
  p.new_subtract = d.new_method_subtract;
  p.new_max = d.new_method_max;
  p.multiplier = d.multiplier;
  p.global_multiplier = d.global_multiplier;
  p.smooth_left_db_ms = d.smooth_time_left;
  p.smooth_right_db_ms = d.smooth_time_right;
  p.sample_rate = rate;
  return p;
}

// Below this input window value the block's end carries too little of a
// split band for the block detector to hear its level.
constexpr float kHeardWindowFloor = 0.1f;
// Below this one the next block's head outweighs the block's tail.
constexpr float kOutweighedWindowFloor = 0.5f;

// The samples at the block's end where the input window `v` is below
// `floor`, in whole 8-sample blocks, at most half the block.
int32_t unheard_tail(const float* v, int32_t n, float floor) {
  int32_t count = 0;
  while (count < n / 2 && v[n - 1 - count] < floor) ++count;
  return std::min((count + 7) & ~7, n / 2);
}

// Runs `fn` for every channel in the direction the toggle gives, then inverts it.
template <class Fn>
void channel_loop(uint8_t* toggle, int32_t channels, Fn&& fn) {
  const bool descending = toggle != nullptr && *toggle != 0;
  for (int32_t k = 0; k < channels; ++k) fn(descending ? channels - 1 - k : k);
  if (toggle != nullptr) *toggle = descending ? 0 : 1;
}

}  // namespace

BandDynamicsA::BandDynamicsA(const StageWorkspace& workspace, CompressorDetectorSettings* settings_record)
    : settings(settings_record),
      channels_(new GainKernelChannel[kGainKernelChannels]),
      detector_(new BandADetectorChannel[kGainKernelChannels]),
      punch_(new PunchChannel[kGainKernelChannels]),
      detector_storage_(alloc_filled_floats(kDetectorFloatsPerChannel * kGainKernelChannels, 0.0f)),
      kept_gains_(alloc_filled_floats(kKeptGainsPerChannel * kGainKernelChannels, 1.0f)) {
  set_up({.workspace = &workspace});
  for (int32_t c = 0; c < kGainKernelChannels; ++c) {
    float* base = detector_storage_.get() + kDetectorFloatsPerChannel * static_cast<size_t>(c);
    BandADetectorChannel& d = detector_[c];
    d.work = base;
    d.tail = d.work + kDetectorWorkSize;
    d.block_peak = d.tail + kDetectorTailSize;
    d.block_sum = d.block_peak + kDetectorBlocks;
    d.block_abs_sum = d.block_sum + kDetectorBlocks;
    d.block_energy = d.block_abs_sum + kDetectorBlocks;
  }
  sample_rate = 0.0f;
  // The detector storage comes as zero pages and the kernel channels start at
  // their start values: only later resets clear them.
  reset_except_detector_storage(false);
}

BandDynamicsA::~BandDynamicsA() = default;

void BandDynamicsA::reset() {
  std::fill(detector_storage_.get(), detector_storage_.get() + kDetectorFloatsPerChannel * kGainKernelChannels, 0.0f);
  for (int32_t c = 0; c < kGainKernelChannels; ++c) detector_[c].forward_level = 0.0f;
  std::fill(std::begin(kept_valid_), std::end(kept_valid_), false);
  reset_except_detector_storage();
}

void BandDynamicsA::reset_except_detector_storage(bool channels_too) {
  ProcessingStage::reset();
  for (int32_t c = 0; c < kGainKernelChannels; ++c) {
    if (channels_too) channels_[c].reset();
    punch_[c] = PunchChannel{};
    split_linked_gain[c] = 0.0f;
    dynamics_estimate[c] = 0.0f;
  }
  peq_curve_bins_.fill(1.0f);
  shared_.cached_slope = -1.0f;
  shared_.cached_knee_factor = -1.0f;
  shared_.cached_threshold = -1.0f;
  weights_head_ = weights_bass_ = weights_peq_ = 0;
  weights_counter_ = 0;
  weights_n_ = -1;
  clear_state();
  threshold_scale = 1.0f;
  band_output_gain = 1.0f;
}

void BandDynamicsA::clear_state() {
  for (int32_t c = 0; c < kGainKernelChannels; ++c) channels_[c].clear_statistics();
}

float BandDynamicsA::output_gain() const {
  if (settings == nullptr || settings->core == nullptr) return 1.0f;
  return settings->core->drive * settings->core->output_level;
}

bool BandDynamicsA::block_detector() const { return settings->block_detector != 0; }

float* BandDynamicsA::peak_plane(float* buffer, int32_t channel) const { return buffer + channel * kPlaneStride; }

void BandDynamicsA::build_detector_weights() {
  const CompressorSettings& q = *settings->core;
  const int32_t n = fft_size();
  const bool peq = q.peq_on != 0;
  if (weights_rate_ == sample_rate && weights_n_ == n && weights_head_ == q.bs1770_head &&
      weights_bass_ == q.bs1770_bass && weights_peq_ == q.peq_on &&
      (!peq || weights_counter_ == q.curve.change_counter)) {
    return;
  }
  weights_rate_ = sample_rate;
  weights_n_ = n;
  weights_head_ = q.bs1770_head;
  weights_bass_ = q.bs1770_bass;
  weights_peq_ = q.peq_on;
  weights_counter_ = q.curve.change_counter;
  sample_curve_to_bins(q.curve, sample_rate, n, peq_curve_bins_.data(), false);
  build_band_a_detector_weights(q.bs1770_head != 0, q.bs1770_bass != 0, peq ? peq_curve_bins_.data() : nullptr,
                                sample_rate, n, detector_weights_.data());
}

bool BandDynamicsA::prepare_block(const BlockContext* context, float* planes, int32_t channel_count) {
  block_ready_ = false;
  levels_out_of_range_ = false;
  // The tracks and weight tables hold an FFT of at most 4096 points.
  if (context->fft_order < 1 || context->fft_order > kLargestBandOrder) return false;
  if (context->window_masks == nullptr || context->scratch_pool == nullptr) return false;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  const std::optional<BandKernelBlock> block = BandKernelBlock::make(fft_size(), context->overlap);
  if (!block || context->block_length != fft_size()) return false;
  block_length_ = fft_size();
  overlap_length_ = context->overlap;
  sample_rate = context->sample_rate;
  fade_table_ = context->window_masks->shape_ratio_a;
  // The tail weight takes the input window back out of the block's end for
  // the detector. A band of a multiband engine guards it: the band also holds
  // there what the split's circular filter spread from the block's body,
  // which the bare reciprocal (up to 1000 at the edge) lifted into levels the
  // band never had, so that a steady tone was boosted at every block's end.
  // A stage on the block itself gets the exact reciprocal.
  const int32_t kind = settings->band_kind;
  const bool split_band = kind == kCompressorKindMultibandBand || kind == kCompressorKindNaturalDynamicsBand;
  tail_table_ = split_band ? context->window_masks->guarded_inverse_window : context->window_masks->inverse_window;
  const bool block_detector = settings->block_detector != 0;
  held_tail_ = block_detector ? unheard_tail(context->window_masks->input_window, block_length_, kHeardWindowFloor) : 0;
  outweighed_tail_ =
      block_detector ? unheard_tail(context->window_masks->input_window, block_length_, kOutweighedWindowFloor) : 0;
  input_window_ = context->window_masks->input_window;
  if (block_length_ != kept_length_ || overlap_length_ != kept_overlap_) {
    std::fill(std::begin(kept_valid_), std::end(kept_valid_), false);
    kept_length_ = block_length_;
    kept_overlap_ = overlap_length_;
  }

  const CompressorSettings& q = *settings->core;
  build_detector_weights();
  const int32_t t = q.detection_type;
  peak_detection_ = t == 0;
  rms_detection_ = t == 1 || t == 4;
  detection_scale_ = t == 1 ? 1.3f : 1.0f;
  // Only the peak follower hears the head as the band is: the RMS window
  // still starts at the block.
  complete_heads_ = kind == kCompressorKindMultibandBand && settings->block_detector == 0 && peak_detection_;
  if (!complete_heads_) std::fill(std::begin(kept_valid_), std::end(kept_valid_), false);
  audio_planes_ = planes;
  channel_count_ = std::clamp(channel_count, 0, kGainKernelChannels);

  raw_peak_ = claim_scratch_a(context->scratch_pool, "raw_peak_per_sample");
  limiter_peak_ = claim_scratch_a(context->scratch_pool, "smoothed_raw_peak_per_sample_limiter");
  smooth_peak_ = claim_scratch_a(context->scratch_pool, "smooth_peak_per_sample");
  if (raw_peak_ == nullptr || limiter_peak_ == nullptr || smooth_peak_ == nullptr) {
    release_block_buffers(context);
    return false;
  }

  level_correction = compressor_level_correction(q.density, q.ratio, q.feedback);
  band_output_gain = q.drive * q.output_level * q.density * level_correction;

  detector_settings_.drive = q.drive;
  detector_settings_.density = q.density;
  detector_settings_.weighting = q.bs1770_head != 0 || q.bs1770_bass != 0 || q.peq_on != 0;
  detector_settings_.rms_detection = rms_detection_;
  detector_settings_.block_detector = settings->block_detector != 0;
  detector_settings_.rms_block_ms = settings->rms_block_size;
  detector_settings_.peak_smoothing_ms = settings->peak_smoothing;
  detector_settings_.peak_bass_hz = settings->peak_bass_detection;
  detector_settings_.smoothing_bass_power = settings->smoothing_bass_power;
  detector_settings_.sample_rate = sample_rate;
  block_ready_ = true;
  return true;
}

void BandDynamicsA::prepare_weighted_signal(int32_t channel, uint8_t* fft_work, const SplitSpectrum& split) {
  if (!block_ready_ || channel < 0 || channel >= channel_count_) return;
  BandADetectorGeometry g;
  g.fft_size = block_length_;
  g.block_length = block_length_;
  g.overlap = overlap_length_;
  g.fade_table = fade_table_;
  g.tail_table = tail_table_;
  g.fft = fft_spec(fft_order());
  g.fft_work = fft_work;
  g.split = split;
  g.held_tail = held_tail_;
  g.outweighed_tail = outweighed_tail_;
  prepare_band_a_detector(detector_settings_, g, detector_weights_.data(), plane(audio_planes_, channel),
                          detector_[channel], peak_plane(raw_peak_, channel), peak_plane(smooth_peak_, channel));
}

void BandDynamicsA::link_channel_levels() {
  link_channel_levels(0, block_length_);
  check_linked_levels();
}

void BandDynamicsA::link_channel_levels(int32_t first, int32_t length) {
  if (!block_ready_) return;
  first = std::clamp(first, 0, block_length_);
  length = std::clamp(length, 0, block_length_ - first);
  const float separation = settings->core->channel_separation;
  link_detector_levels(smooth_peak_ + first, kPlaneStride, channel_count_, length, separation, peak_detection_);
  link_detector_levels(raw_peak_ + first, kPlaneStride, channel_count_, length, separation, peak_detection_);
}

void BandDynamicsA::check_linked_levels() {
  if (!block_ready_) return;
  const float separation = settings->core->channel_separation;
  // Levels in range stay in range under any separation from 0 to 1.
  if (separation >= 0.0f || channel_count_ <= 1) return;
  int32_t outside = count_planes_outside_sample_range(smooth_peak_, kPlaneStride, channel_count_, block_length_);
  outside += count_planes_outside_sample_range(raw_peak_, kPlaneStride, channel_count_, block_length_);
  levels_out_of_range_ = outside != 0;
}

void BandDynamicsA::begin_gain_step(bool descending) {
  if (!block_ready_) return;
  if (block_detector()) {
    punch_settings_ = punch_settings_of(*settings, sample_rate);
    refresh_punch_fades(block_length_, punch_window(punch_settings_.rise_time_s, sample_rate), overlap_length_,
                        punch_fades_);
    return;
  }
  const BandKernelObjectFields fields{sample_rate, threshold_scale, detection_scale_, level_correction};
  const std::optional<BandKernelBlock> block = BandKernelBlock::make(block_length_, overlap_length_);
  coefficients_ = derive_band_kernel_coefficients(kernel_settings_of(*settings), fields, *block);
  refresh_band_kernel_shared(shared_, coefficients_, channel_count_, descending);
}

void BandDynamicsA::dispatch_band_kernel(int32_t channel, bool gains_only) {
  dispatch_kernel(channel, gains_only, false);
}

BandKernelPlanes BandDynamicsA::kernel_planes(int32_t channel) const {
  return BandKernelPlanes{peak_plane(raw_peak_, channel), peak_plane(limiter_peak_, channel),
                          peak_plane(smooth_peak_, channel), plane(audio_planes_, channel)};
}

void BandDynamicsA::dispatch_kernel(int32_t channel, bool gains_only, bool envelope_ready) {
  if (!block_ready_ || channel < 0 || channel >= channel_count_) return;
  if (block_detector()) {
    run_punch_path(channel);
    return;
  }
  kalvora::dispatch_band_kernel(coefficients_, shared_, channels_[channel], kernel_planes(channel), channel,
                                gains_only, envelope_ready);
}

void BandDynamicsA::dispatch_band_kernels_together(BandDynamicsA* const* bands, const bool* gains_only,
                                                   int32_t count, int32_t channel) {
  dispatch_band_kernels_together(bands, gains_only, count, &channel, 1);
}

void BandDynamicsA::dispatch_band_kernels_together(BandDynamicsA* const* bands, const bool* gains_only,
                                                   int32_t count, const int32_t* channels, int32_t channel_count) {
  // Up to eight calls at once where the eight-lane kernels run, else four.
  constexpr int32_t kMostLanes = 8;
  const int32_t lanes_per_call = wide_band_kernels() ? kMostLanes : 4;
  count = std::clamp(count, 0, kMaxBands);
  channel_count = std::clamp(channel_count, 0, kGainKernelChannels);
  // One kernel call: a band and a channel.
  struct Slot {
    BandDynamicsA* band;
    int32_t channel;
    bool gains_only;
  };
  Slot slots[kMaxBands * kGainKernelChannels];
  int32_t slot_count = 0;
  // Bands not ready for a channel do nothing; bands on the punch path run it
  // together a channel; the other calls run in groups that can be joined,
  // bands and channels mixed. Every call touches only its band's state of
  // its channel, so neither the grouping nor the order changes any bits.
  for (int32_t n = 0; n < channel_count; ++n) {
    const int32_t channel = channels[n];
    BandDynamicsA* punch[kMaxBands] = {};
    int32_t punch_count = 0;
    for (int32_t k = 0; k < count; ++k) {
      const BandDynamicsA& band = *bands[k];
      if (!band.block_ready_ || channel < 0 || channel >= band.channel_count_) continue;
      if (band.block_detector()) {
        punch[punch_count++] = bands[k];
      } else {
        slots[slot_count++] = Slot{bands[k], channel, gains_only[k]};
      }
    }
    run_punch_paths_together(punch, punch_count, channel);
  }
  bool taken[kMaxBands * kGainKernelChannels] = {};
  for (int32_t k = 0; k < slot_count; ++k) {
    if (taken[k]) continue;
    const Slot& lead = slots[k];
    int32_t group[kMostLanes];
    int32_t size = 0;
    for (int32_t m = k; m < slot_count && size < lanes_per_call; ++m) {
      if (taken[m] || !can_join_band_kernels(lead.band->coefficients_, lead.gains_only, slots[m].band->coefficients_,
                                             slots[m].gains_only)) {
        continue;
      }
      taken[m] = true;
      group[size++] = m;
    }
    // Two calls run one by one: each alone runs the plain loops, which take
    // less time than two lanes of four.
    if (size <= 2) {
      for (int32_t j = 0; j < size; ++j) {
        const Slot& slot = slots[group[j]];
        slot.band->dispatch_kernel(slot.channel, slot.gains_only, false);
      }
      continue;
    }
    BandKernelPlanes planes[kMostLanes];
    float releases[kMostLanes];
    for (int32_t j = 0; j < size; ++j) {
      const Slot& slot = slots[group[j]];
      planes[j] = slot.band->kernel_planes(slot.channel);
      releases[j] = slot.band->coefficients_.envelope_release;
    }
    peak_envelopes_together(planes, releases, size, lead.band->coefficients_.block_length);
    const auto call = [&](int32_t g) {
      const Slot& slot = slots[group[std::min(g, size - 1)]];
      BandDynamicsA& band = *slot.band;
      return BandKernelCall{band.coefficients_, band.shared_, band.channels_[slot.channel],
                            planes[std::min(g, size - 1)], slot.channel, slot.gains_only, true};
    };
    const BandKernelCall calls[kMostLanes] = {call(0), call(1), call(2), call(3), call(4), call(5), call(6), call(7)};
    dispatch_band_kernels_joined(calls, size);
  }
}

void BandDynamicsA::run_punch_path(int32_t channel) {
  BandDynamicsA* self = this;
  run_punch_paths_together(&self, 1, channel);
}

// The gains are built in the limiter plane, which this path leaves unused,
// so that all channels can be held and linked as one plane set.
PunchBand BandDynamicsA::punch_band(int32_t channel) {
  return PunchBand{&punch_settings_,           &punch_fades_, tail_table_, plane(audio_planes_, channel),
                   peak_plane(smooth_peak_, channel), &punch_[channel], peak_plane(limiter_peak_, channel)};
}

void BandDynamicsA::finish_punch_path(int32_t channel) {
  const PunchChannel& p = punch_[channel];
  GainKernelChannelState& s = channels_[channel].state;
  s.split_main_gain = p.split_main_gain;
  s.split_gain = p.split_gain;
  dynamics_estimate[channel] = p.dynamics_estimate;
}

void BandDynamicsA::run_punch_paths_together(BandDynamicsA* const* bands, int32_t count, int32_t channel) {
  count = std::clamp(count, 0, kMaxBands);
  bool taken[kMaxBands] = {};
  for (int32_t k = 0; k < count; ++k) {
    if (taken[k]) continue;
    const BandDynamicsA& lead = *bands[k];
    PunchBand group[kMaxBands];
    BandDynamicsA* members[kMaxBands];
    int32_t size = 0;
    for (int32_t m = k; m < count; ++m) {
      BandDynamicsA& band = *bands[m];
      if (taken[m] || band.block_length_ != lead.block_length_ || band.overlap_length_ != lead.overlap_length_) {
        continue;
      }
      taken[m] = true;
      members[size] = &band;
      group[size++] = band.punch_band(channel);
    }
    compute_punch_gains_together(group, size, lead.block_length_, lead.overlap_length_);
    for (int32_t j = 0; j < size; ++j) members[j]->finish_punch_path(channel);
  }
}

void BandDynamicsA::hold_and_link_gains() {
  if (!block_ready_) return;
  hold_and_link_punch_gains(limiter_peak_, kPlaneStride, channel_count_, block_length_, settings->look_ahead_time,
                            settings->core->channel_separation, sample_rate);
  for (int32_t c = 0; c < channel_count_; ++c) {
    const float* gains = peak_plane(limiter_peak_, c);
    std::copy(gains, gains + block_length_, channels_[c].gain_track.data());
  }
}

void BandDynamicsA::apply_linked_gains(int32_t channel, bool coupled) {
  if (!block_ready_ || channel < 0 || channel >= channel_count_) return;
  float* g = coupled ? engage_track(channel) : gain_track(channel);
  const int32_t m = block_length_;
  for (int32_t i = m - 2; i >= 0; --i) g[i] = std::min(g[i], 1.0075f * g[i + 1]);
  split_linked_gain[channel] = g[std::clamp(block_length_ - overlap_length_, 0, m - 1)];
  float* x = plane(audio_planes_, channel);
  float p = g[0];
  if (complete_heads_) {
    for (int32_t i = 0; i < m; ++i) {
      g[i] = std::min(g[i], 1.0075f * p);
      p = g[i];
    }
    complete_head_gains(channel, g);
    for (int32_t i = 0; i < m; ++i) x[i] *= g[i] * band_output_gain;
    return;
  }
  for (int32_t i = 0; i < m; ++i) {
    const float h = std::min(g[i], 1.0075f * p);
    x[i] *= h * band_output_gain;
    p = h;
  }
}

void BandDynamicsA::apply_band_gains(int32_t channel) {
  if (!block_ready_ || block_detector() || channel < 0 || channel >= channel_count_) return;
  float* g = gain_track(channel);
  const int32_t m = block_length_;
  // The kernel slope-limits the gains it applies after a look-ahead; the
  // gains it leaves are slope-limited only without one.
  if (coefficients_.slope_mode && coefficients_.look_ahead_samples > 0) slope_limit_in_place(g, m);
  complete_head_gains(channel, g);
  float* x = plane(audio_planes_, channel);
  const float o = coefficients_.arguments.output_gain;
  for (int32_t i = 0; i < m; ++i) x[i] = (o * g[i]) * x[i];
}

// The band's block overlaps the next and the two are cross-faded once the
// bands are added. Over the overlap the kernel hears this block's head
// through the cross-fade, but the last block heard the same instants as its
// tail, the window taken back out of a band that the split also spread
// there, and the two gains of a steady tone differed (most where the split's
// filters are long), so that it fluttered at the block rate. The head's
// gains are the ones the band needs; its share completes what the last block
// applied to its tail, so that the two cross-fade to them. The share is
// bounded as a gain is, not at unity: coupled gains may lift a band.
void BandDynamicsA::complete_head_gains(int32_t channel, float* gains) {
  if (!complete_heads_ || channel < 0 || channel >= kGainKernelChannels) return;
  const int32_t n = std::min(block_length_, static_cast<int32_t>(kKeptGainsPerChannel));
  float* kept = kept_gains_.get() + kKeptGainsPerChannel * static_cast<size_t>(channel);
  if (kept_valid_[channel]) {
    const BandLimitCrossFade cross_fade{fade_table_, input_window_, tail_table_, overlap_length_};
    kalvora::complete_head_gains(cross_fade, n, kept, gains);
  }
  const int32_t c = std::clamp(overlap_length_, 0, n / 2);
  std::copy(gains + c, gains + n, kept + c);
  kept_valid_[channel] = true;
}

namespace {

// The two slope passes of apply_linked_gains for `joined` bands in the lanes
// of T (lanes past `joined` repeat the first band's values and write
// nothing), each lane with the steps of its own call. The planes go side by
// side 64 samples at a time (lane_interleave.h) and back after, instead of
// scattered loads and stores a sample; the backward pass takes its stretches
// from the top down.
template <class T>
[[gnu::always_inline]] inline void linked_gain_lanes(float* const* g, float* const* x, const float* output_gains,
                                                     int32_t joined, int32_t m) {
  using namespace gain_kernel_detail;
  constexpr int32_t kWidth = kWidthOf<T>;
  constexpr int32_t kStretch = 64;
  alignas(32) float gains[kStretch * kWidth];
  alignas(32) float band[kStretch * kWidth];
  const T factor = splat<T>(1.0075f);
  T next = lanes_at<T>(g, m - 1);
  for (int32_t end = m - 1; end > 0;) {
    const int32_t first = std::max(0, end - kStretch);
    interleave_planes<kWidth>(g, first, end, gains);
    for (int32_t k = end - first - 1; k >= 0; --k) {
      next = lane_min(factor * next, load_lanes<T>(gains + kWidth * k));
      store_lanes(gains + kWidth * k, next);
    }
    deinterleave_planes<kWidth>(gains, first, end, g, joined);
    end = first;
  }
  const T output_gain = load_lanes<T>(output_gains);
  T p = lanes_at<T>(g, 0);
  for (int32_t first = 0; first < m; first += kStretch) {
    const int32_t end = std::min(m, first + kStretch);
    interleave_planes<kWidth>(g, first, end, gains);
    interleave_planes<kWidth>(x, first, end, band);
    for (int32_t k = 0; k < end - first; ++k) {
      p = lane_min(factor * p, load_lanes<T>(gains + kWidth * k));
      store_lanes(band + kWidth * k, load_lanes<T>(band + kWidth * k) * (p * output_gain));
    }
    deinterleave_planes<kWidth>(band, first, end, x, joined);
  }
}

[[gnu::target("avx")]] void linked_gain_eight_lanes(float* const* g, float* const* x, const float* output_gains,
                                                    int32_t joined, int32_t m) {
  linked_gain_lanes<gain_kernel_detail::Lanes8>(g, x, output_gains, joined, m);
}

}  // namespace

void BandDynamicsA::apply_linked_gains_together(BandDynamicsA* const* bands, int32_t count, int32_t channel,
                                                bool coupled) {
  // Seven or eight bands in eight lanes where the eight-lane kernels run
  // (a lane without a band reads as much as a band), else four a group.
  constexpr int32_t kMostLanes = gain_kernel_detail::kMostLanes;
  const int32_t most = wide_band_kernels() && count > 6 ? kMostLanes : 4;
  int32_t k = 0;
  while (k < count) {
    BandDynamicsA* members[kMostLanes];
    int32_t joined = 0;
    for (; k < count && joined < most; ++k) {
      BandDynamicsA& band = *bands[k];
      if (!band.block_ready_ || channel < 0 || channel >= band.channel_count_) continue;
      // Heads completed one band at a time.
      if (band.complete_heads_) {
        band.apply_linked_gains(channel, coupled);
        continue;
      }
      if (joined > 0 && band.block_length_ != members[0]->block_length_) break;
      members[joined++] = &band;
    }
    if (joined == 0) continue;
    const int32_t m = members[0]->block_length_;
    if (joined == 1 || m < 1) {
      for (int32_t j = 0; j < joined; ++j) members[j]->apply_linked_gains(channel, coupled);
      continue;
    }
    float* g[kMostLanes];
    float* x[kMostLanes];
    float output_gains[kMostLanes];
    for (int32_t j = 0; j < kMostLanes; ++j) {
      BandDynamicsA& band = *members[j < joined ? j : 0];
      g[j] = coupled ? band.engage_track(channel) : band.gain_track(channel);
      x[j] = plane(band.audio_planes_, channel);
      output_gains[j] = band.band_output_gain;
    }
    if (joined > 4) {
      linked_gain_eight_lanes(g, x, output_gains, joined, m);
    } else {
      linked_gain_lanes<gain_kernel_detail::Lanes4>(g, x, output_gains, joined, m);
    }
    for (int32_t j = 0; j < joined; ++j) {
      BandDynamicsA& band = *members[j];
      band.split_linked_gain[channel] = g[j][std::clamp(band.block_length_ - band.overlap_length_, 0, m - 1)];
    }
  }
}

void BandDynamicsA::release_block_buffers(const BlockContext* context) {
  release_scratch_a(context->scratch_pool, raw_peak_);
  release_scratch_a(context->scratch_pool, limiter_peak_);
  release_scratch_a(context->scratch_pool, smooth_peak_);
  raw_peak_ = limiter_peak_ = smooth_peak_ = nullptr;
  block_ready_ = false;
}

void BandDynamicsA::use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job_code;
  set_up({.thread_workspaces = thread_workspaces});
}

void BandDynamicsA::run_lane(int32_t lane) {
  uint8_t* work = lane != 0 && thread_fft_buffer(lane) != nullptr ? thread_fft_buffer(lane) : fft_work_buffer();
  for (int32_t c = lane; c < channel_count_; c += kLanes) {
    if (lane_step_ == kWeightSignal) {
      prepare_weighted_signal(c, work);
    } else {
      dispatch_band_kernel(c, false);
    }
  }
}

void BandDynamicsA::run_lane_job(int32_t lane) {
  if (lane < 1 || lane >= kLanes || !lanes_open_) return;
  run_lane(lane);
}

void BandDynamicsA::run_lane_step(int32_t step) {
  lane_step_ = step;
  lanes_open_ = true;
  // Lane 1 needs an FFT buffer of its own.
  const bool split = use_workers && thread_fft_buffer(1) != nullptr;
  run_split_channels(split_jobs_, job_, std::min(channel_count_, kLanes), split,
                     [this](int32_t lane) { run_lane(lane); });
  lanes_open_ = false;
}

void BandDynamicsA::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_toggle) {
  if (!prepare_block(context, planes, channel_count)) return;
  const int32_t n = channel_count_;
  const auto invert = [order_toggle] {
    if (order_toggle != nullptr) *order_toggle = *order_toggle != 0 ? 0 : 1;
  };
  run_lane_step(kWeightSignal);
  invert();
  if (!block_detector()) link_channel_levels();
  begin_gain_step(order_toggle != nullptr && *order_toggle != 0);
  run_lane_step(kComputeGains);
  invert();
  if (block_detector()) {
    hold_and_link_gains();
    channel_loop(order_toggle, n, [&](int32_t c) {
      float* x = plane(planes, c);
      const float* g = gain_track(c);
      for (int32_t i = 0; i < block_length_; ++i) x[i] *= g[i];
    });
  }
  release_block_buffers(context);
}

}  // namespace kalvora
