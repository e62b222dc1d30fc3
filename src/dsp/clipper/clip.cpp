/*
 * Clips blocks of audio channel by channel, or clips the first two channels together as a stereo
 * multiplex. A block may first go through an in-place band pass; the clip proper then turns the
 * settings record into per-channel settings, copies the input into scratch planes, runs the
 * channels here and on worker threads, and writes guarded samples to the destination. Workers get
 * only a channel number, so the call's pointers and the kind of work are kept in members that must
 * be set before a worker starts and must stay unchanged until it has finished. The bin curve and
 * the band pass window are cached and made again only when their keys change.
 */
#include "dsp/clipper/clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/cross_fade_framing.h"
#include "dsp/common/curve_sampling.h"
#include "platform/fft.h"
#include "settings/clipper_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/window.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int32_t kBandPassWindowLength = 256;
constexpr int32_t kBandPassWindowFlank = 128;
// A plane of the two-stage band pass's copies: a block, or its spectrum.
constexpr size_t kBandPassPlane = static_cast<size_t>(ClipChannel::kMaxSize) + 2;
// Output samples at or beyond this magnitude (and NaN) become 0.
constexpr float kOutputGuard = 400000.0f;

// Both comparisons are strict and false for NaN, so the bound itself and NaN count as outside
// without a test of their own.
bool within(float v, float bound) { return v > -bound && v < bound; }

// The old highs gap mode from its four switches; 0 while the new protection runs.
int old_highs_gap_mode(const ClipperSettings& s, bool preemphasized, bool high_quality, int gap) {
  if (gap > 0) return 0;
  // This does not look at the preemphasized argument. With the "always" switch on and its own hq
  // switch off, a block that is not preemphasized still gets mode 2 when both preemphasized
  // switches and high_quality are on.
  const bool both_hq = s.gap_protection_preemphasized && s.gap_protection_preemphasized_hq && high_quality;
  if (s.gap_protection_always) return s.gap_protection_always_hq ? 2 : (both_hq ? 2 : 1);
  if (s.gap_protection_preemphasized && preemphasized) return both_hq ? 2 : 1;
  return 0;
}

// Quick mode zeroes the strengths and switches off the options that are guarded by it here; the
// sparkling and imd values pass through unchanged in both modes.
ClipLimitSettings limit_copies(const ClipperSettings& s, bool quick, float fs) {
  ClipLimitSettings l;
  l.dirty_mids = quick ? 0.0f : s.allow_more_distortion;
  l.dirty_bass = quick ? 0.0f : s.dirty_bass;
  l.dirty_highs = quick ? 0.0f : s.allow_more_distortion_highs;
  l.tone_protection = !quick && s.distortion_tone_protection;
  l.loud_highs_only = !quick && s.distortion_only_loud_highs;
  l.sparkling_highs = s.sparkling_highs != 0;
  l.punch = s.sparkling_punch_vs_purity;
  l.brilliance = s.sparkling_brilliance;
  l.soft_focus = s.sparkling_soft_focus;
  l.sparkle_multiplier = s.sparkling_multiplier;
  l.bass_shape_strength = quick ? 0.0f : s.bass_shape_strength;
  l.max_harmonics_hz = quick ? 0.0f : s.bass_shape_max_harmonics;
  l.bass_shape_badness = quick ? 0.0f : s.bass_shape_badness;
  l.controlled_distortion = !quick && s.controlled_distortion;
  l.imd_sensitivity = s.imd_sensitivity;
  l.imd_threshold = s.imd_threshold;
  l.small_filter_1024 = !quick && s.small_filter_1024;
  l.quick_mode = quick;
  l.airy.airy_short = quick ? 0.0f : s.airy_highs_short;
  l.airy.airy_long = quick ? 0.0f : s.airy_highs_long;
  l.airy.tone_sensitivity = quick ? 0.0f : s.airy_highs_tone_sensitivity;
  l.airy.fs = fs;
  return l;
}

}  // namespace

// thread_workspaces must hold at least kChannels entries, one for each channel. The stereo stage's
// jobs carry job_code + 1, so that number must stay free of other work. The band pass planes are
// made for two channels only, which is why band_pass_channel takes the faded way just for channels
// 0 and 1.
Clip::Clip(const StageWorkspace* thread_workspaces, ClipperSettings* settings_record, SplitJobs* jobs,
           int32_t job_code)
    : settings(settings_record),
      split_jobs(jobs),
      job(job_code),
      bin_curve_(kCurveFloats, 0.0f),
      frame_window_(kBandPassWindowLength, 1.0f),
      band_pass_input_(2 * kBandPassPlane, 0.0f),
      band_pass_reference_(2 * kBandPassPlane, 0.0f) {
  for (int32_t c = 0; c < kChannels; ++c) {
    channels_[static_cast<size_t>(c)] = std::make_unique<ClipChannel>(thread_workspaces[c]);
  }
  stereo_ = std::make_unique<ClipStereoStage>(jobs, job_code + 1, thread_workspaces);
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
  Clip::reset();
}

Clip::~Clip() = default;

// Puts the caller's switches and factors back to neutral values. The running state of the channels
// and of the stereo stage is cleared in restart_running_state, which in turn leaves these switches
// alone.
void Clip::reset() {
  ProcessingStage::reset();
  use_workers = 1;
  last_energy_ratio_[0] = last_energy_ratio_[1] = 1.0f;
  energy_ratio_[0] = energy_ratio_[1] = 1.0f;
  measure = 1;
  stereo_limit_pass = 0;
  stereo_limit_gain = 1.0f;
  clip_dc = 0;
  composite_headroom = 0.0f;
  preemphasized = 0;
  high_quality = 0;
  unity_other_channels = 0;
  clip_factor_pos = clip_factor_neg = 1.0f;
  band_limit_on = 0;
  band_limit_hz = 0.0f;
}

// The cached curve, the frame window and the transform order stay valid here, since none of them
// depends on the audio that went before.
void Clip::restart_running_state() {
  for (auto& c : channels_) c->reset();
  stereo_->reset();
  last_energy_ratio_[0] = last_energy_ratio_[1] = 1.0f;
  energy_ratio_[0] = energy_ratio_[1] = 1.0f;
}

// The channels must share one order, because process and preprocess take the block size from
// channel 0 and use it for the others.
void Clip::set_fft_order(int32_t order) {
  order_ = std::clamp(order, 2, ClipChannel::kMaxOrder);
  for (auto& c : channels_) c->set_fft_order(order_);
}

void Clip::prepare_frame_window() {
  if (frame_window_key_[0] == kBandPassWindowLength && frame_window_key_[1] == kBandPassWindowFlank) return;
  frame_window_key_[0] = kBandPassWindowLength;
  frame_window_key_[1] = kBandPassWindowFlank;
  // The root is taken so that multiplying by the window twice gives the shape make_window wrote.
  // The key is compared first, so the root is not taken again on a window that already has it.
  make_window(frame_window_.data(), kBandPassWindowLength, kBandPassWindowFlank);
  for (float& v : frame_window_) v = std::sqrt(v);
}

// Works in place on both signal and reference for channels 0 and 1. An order below 10, a block
// under 1024 samples, is left as it came, though the channels have by then been switched to that
// order.
void Clip::preprocess(const BlockContext* context, float* signal, float* reference, uint8_t single_stage,
                      float block_limit, float frame_limit) {
  // Cleared before the early returns, so that a call that does nothing reports no silenced samples
  // from the block before.
  silenced_.fill(0);
  if (!context || !signal || !reference) return;
  if (context->fft_order != order_) set_fft_order(context->fft_order);
  if (context->fft_order < 10) return;
  prepare_frame_window();
  // The faded way needs the ratio to match the block sample for sample, hence the test that the
  // context's block length equals the channel's size. A null ratio sends each channel the plain
  // way.
  band_pass_ratio_ = single_stage == 0 && context->window_masks && context->block_length == channel(0).size()
                         ? context->window_masks->shape_ratio_a
                         : nullptr;
  band_pass_trend_spread_ =
      band_pass_ratio_ != nullptr
          ? ClipChannel::band_pass_trend_spread(band_pass_ratio_, context->window_masks->input_window, channel(0).size())
          : 0.0f;
  // The call's data and the lane must both be in place before the split starts, since
  // run_channel_job reads them on the worker. They may be cleared only after run_split_channels
  // has returned.
  band_pass_ = BandPassCall{signal, reference, BandPassLimits{single_stage != 0, block_limit, frame_limit}};
  lanes_ = Lanes::band_pass;
  run_split_channels(split_jobs, job, 2, use_workers != 0, [this](int32_t c) { band_pass_channel(c); });
  lanes_ = Lanes::none;
  band_pass_ = BandPassCall{};
}

// Can run for both channels at once: each uses its own planes and its own stretch of the two copy
// buffers, and only reads what they share.
void Clip::band_pass_channel(int32_t c) {
  ClipChannel& ch = channel(c);
  float* s = plane(band_pass_.signal, c);
  float* reference = plane(band_pass_.reference, c);
  const int32_t n = std::min(ch.size(), ClipChannel::kMaxSize);
  const float* ratio = c < 2 ? band_pass_ratio_ : nullptr;
  if (ratio != nullptr) {
    const size_t offset = kBandPassPlane * static_cast<size_t>(c);
    float* input = band_pass_input_.data() + offset;
    float* faded_reference = band_pass_reference_.data() + offset;
    for (int32_t i = 0; i < n; ++i) {
      // The untouched input is kept for two uses: the join blends it in near the block's ends, and
      // the fallback restores it. The reference is not faded in place, because the fallback needs
      // it as it came.
      input[i] = s[i];
      s[i] *= ratio[i];
      faded_reference[i] = reference[i] * ratio[i];
    }
    // On the faded block the whole-block limit follows each bin's level
    // trend, so that the faded blocks' limits join without steps.
    BandPassLimits faded_limits = band_pass_.limits;
    faded_limits.trend_spread = band_pass_trend_spread_;
    ch.spectral_band_pass(s, faded_reference, frame_window_.data(), faded_limits, true);
    // Back out of the ratio (into the faded reference's plane, which the
    // band pass has done with); toward the block's ends, where the
    // cross-fade leaves little of them, the samples stay nearer to how they
    // came.
    float* joined = faded_reference;
    join_cross_faded(s, 1.0f, ratio, n, input, joined);
    bool in_range = true;
    // One sample out of range, or one NaN, rejects the whole joined block; s is overwritten only
    // after every sample has passed.
    for (int32_t i = 0; i < n; ++i) in_range = in_range && within(joined[i], kOutputGuard);
    if (in_range) {
      std::copy(joined, joined + n, s);
      // The reference planes are left holding their own spectra.
      if (!band_pass_.limits.single_stage) fft_forward_in_place(reference, fft_spec(order_), nullptr);
      silenced_[static_cast<size_t>(c)] = 0;
      return;
    }
    // A block out of range goes the plain way, to be silenced as ever.
    std::copy(input, input + n, s);
  }
  // Reached without a ratio or after a rejected join. In the second case both s and reference hold
  // their original samples again, and the limits are the call's own, without the trend spread set
  // for the faded block.
  ch.spectral_band_pass(s, reference, frame_window_.data(), band_pass_.limits, true);
  // Out-of-range input (a stage upstream went wild) is silence.
  silenced_[static_cast<size_t>(c)] = silence_outside_sample_range(s, ch.size());
}

// Covers the last preprocess or process call only, as both clear the counts at their start.
int32_t Clip::silenced_samples() const {
  int32_t total = 0;
  for (const int32_t count : silenced_) total += count;
  return total;
}

// Turns the curve from decibels into the gain above unity for bins 0 to n/2. The rate, the size
// and the curve's change counter form the key, so an edit to the curve that leaves the counter as
// it was is not seen here.
void Clip::refresh_curve(float rate, int32_t n) {
  const EqCurve& curve = settings->curve;
  if (rate == curve_rate_ && curve.change_counter == curve_version_ && n == curve_size_) return;
  curve_rate_ = rate;
  curve_version_ = curve.change_counter;
  curve_size_ = n;
  sample_curve_to_bins(curve, rate, n, bin_curve_.data(), true);
  for (int32_t k = 0; k <= n / 2; ++k) {
    // A bin at +6 dB gives 10^0.3 - 1, about 0.995. One at -6 dB gives about -0.499 and is stored
    // as 0, as is NaN, for which the comparison below is false.
    const float e = std::pow(10.0f, bin_curve_[static_cast<size_t>(k)] / 20.0f) - 1.0f;
    bin_curve_[static_cast<size_t>(k)] = e >= 0.0f ? e : 0.0f;
  }
  // Each channel has a flag of its own, so that every channel learns of the new curve at its next
  // run, even one that is not used in this block.
  curve_rebuilt_.fill(true);
}

// Builds one set of settings, then gives each channel a copy with its own clip factors and tables
// through begin_block. The scratch planes must be claimed and the window masks present before this
// runs; process checks both.
void Clip::copy_settings(const BlockContext& context, int32_t channel_count, bool composite, bool quick) {
  const ClipperSettings& s = *settings;
  int gap = std::clamp(s.new_gap_protection, 0, 10);
  // Halving rounds up: 10 becomes 5, 3 becomes 2 and 1 stays 1. A protection that is on is
  // therefore never rounded down to 0, which would bring the old gap mode back.
  if (!high_quality) gap = (gap + 1) / 2;
  const int mode = old_highs_gap_mode(s, preemphasized != 0, high_quality != 0, gap);

  ClipChannelSettings c;
  ClipPassSettings& p = c.pass;
  if (quick) {
    p.strictness = 0;
  } else if (composite) {
    p.strictness = s.orvo_cpu_load_trick ? s.orvo_clipping_strictness : s.composite_clipping_strictness;
  } else {
    p.strictness = s.clipping_strictness;
  }
  p.strictness = std::clamp(p.strictness, 0, 20);
  p.shortcuts = quick || s.take_cpu_shortcuts;
  p.small_filter_1024 = !quick && s.small_filter_1024;
  p.medium_filtering_steps = std::clamp(s.medium_filtering_steps, 0, 20);
  p.cpu_load_trick = false;
  p.time_spread_short = quick ? 0.0f : s.time_spread_short;
  p.time_spread_medium = quick ? 0.0f : s.time_spread_medium;
  p.advanced_bass_protection = !quick && s.advanced_bass_protection;
  p.clip_dc = !quick && clip_dc;
  p.quick_mode = quick;
  p.prelimiter_bands = std::clamp(s.pre_limiter_bands, 4, ClipChannel::kMaxOrder);
  p.sloppy_level = (!quick && s.advanced_bass_protection) ? std::max(1.0f, s.sloppy_follow_up) : 1.0f;
  // The finite test must come before the clamp, since std::clamp hands NaN through unchanged.
  const float smooth = s.smoothe_mid_frequencies;
  p.smooth_width = std::isfinite(smooth) ? std::clamp(smooth, 0.0f, 64.0f) : 0.0f;
  p.limits = limit_copies(s, quick, context.sample_rate);
  p.limits.band_limit_on = band_limit_on != 0;
  // Converting a float outside int's range is undefined, so the value is held within 1e9 either
  // way, which a 32-bit int can store, and anything not finite becomes 0.
  p.limits.band_limit_hz = std::isfinite(band_limit_hz)
                               ? static_cast<int>(std::clamp(band_limit_hz, -1.0e9f, 1.0e9f))
                               : 0;

  c.reflection_strength = quick ? 0.0f : s.reflection_strength;
  c.advanced_bass_protection = p.advanced_bass_protection;
  c.highs_vs_bass_strictness = std::clamp(s.highs_vs_bass_strictness, 0, 10);
  c.smoothe_highs_early = s.smoothe_highs_early != 0;
  c.warmup_iterations = gap;
  c.highs_gap_mode = quick ? 0 : mode;
  c.highs_gap_third_pass = !quick && high_quality;
  c.quick = quick;
  // Composite blocks are clipped channel by channel until the stereo stage
  // takes them over.
  c.composite = composite && !s.composite_not_for_low_frequencies;
  // Replaces the false set through p above, as p refers to c.pass. It follows the composite
  // argument and not c.composite, so the trick stays on when the low frequencies are left out of
  // composite clipping.
  c.pass.cpu_load_trick = composite && s.orvo_cpu_load_trick;

  PrelimiterSettings& pl = c.prelimit;
  pl.enabled = s.pre_limiter_enabled != 0;
  pl.after_bass_protection = s.pre_limiter_after_abdp != 0;
  pl.monitor = s.pre_limiter_monitor_output != 0;
  pl.difference = s.pre_limiter_difference != 0;
  pl.bands = p.prelimiter_bands;
  pl.level = s.pre_limiter_level_clipping;
  // The threshold setting is relative to the clipping level: 0.9 at a level of 0.8 gives 0.72.
  pl.threshold = s.pre_limiter_clipping_threshold * s.pre_limiter_level_clipping;
  pl.shape = PrelimitShape{s.pre_limiter_tones_only, s.pre_limiter_tones_threshold, s.pre_limiter_smothering,
                           context.sample_rate};

  ClipBassSettings& b = c.bass;
  b.strictness = std::clamp(s.bass_clipping_strictness, 0, 20);
  b.strict_frequency_1 = finite_or(s.strict_clipping_frequency_1, 0.0f);
  b.strict_frequency_2 = finite_or(s.strict_clipping_frequency_2, 0.0f);
  b.smooth_slope = s.bass_smooth_slope != 0;
  b.mids_level = s.mids_clipping_level;
  b.highs_level = s.highs_clipping_level;
  b.oversampling_shortcuts = quick || s.take_oversampling_shortcuts;
  b.upsampled_highs_clipping = s.upsampled_highs_clipping != 0;
  b.voice_vibrations = !quick && s.reduce_voice_vibrations;
  b.highs_vs_bass_strictness = c.highs_vs_bass_strictness;
  b.difference = s.bass_protection_difference != 0;
  b.sloppy_level = p.sloppy_level;
  b.clip_level = 1.0f;
  b.clip_dc = p.clip_dc;
  b.composite = c.composite;
  b.allowed_highs_distortion = s.allowed_highs_distortion;
  b.highs_priority = s.highs_priority;
  b.loud_highs_only = p.limits.loud_highs_only;
  b.peak_steepness = s.smoothe_peak_steepness;
  b.deep_bass_floor = s.clip_very_deep_bass_at;
  b.bass_ceiling = s.never_raise_bass_above;
  b.mids_sensitivity = s.vibration_sensitivity;
  b.highs_sensitivity = s.vibration_highs_sensitivity;
  b.frame_sensitivity = s.frame_sensitivity;
  b.reduce_asymmetric_bass = s.reduce_asymmetric_bass != 0;
  b.delay_seconds = s.delay_clipping;
  b.fallback_level = s.delay_clipping_fallback_level;
  b.response_speed = s.delay_clipping_response_speed;
  b.relative_sensitivity = s.delay_clipping_sensitivity;
  if (c.composite) {
    // The channels clip their bass under the multiplex's headroom for the
    // pilot and RDS; the stereo stage takes the rest.
    const float k = std::clamp(finite_or(1.0f - composite_headroom, 1.0f), 0.0f, 1.0f);
    // With a headroom of 0.1, k is 0.9 and a bass ceiling of 0.8 becomes 0.72. The clip level was
    // 1, so it simply becomes k. A headroom above 1 is held at k = 0 rather than turning the
    // levels negative.
    b.deep_bass_floor *= k;
    b.bass_ceiling *= k;
    b.fallback_level *= k;
    b.clip_level = k;
  }

  const WindowMasks* masks = context.window_masks;
  const int32_t n = channel_count;
  for (int32_t ch = 0; ch < n; ++ch) {
    ClipChannelSettings copy = c;
    // Quick mode wins over both other cases. With unity_other_channels set, only channel 0 follows
    // the caller's factors.
    if (quick) {
      copy.factors = {0.98f, 0.98f};
    } else if (ch > 0 && unity_other_channels) {
      copy.factors = {1.0f, 1.0f};
    } else {
      copy.factors = {clip_factor_pos, clip_factor_neg};
    }
    // The bass settings hold their own copy of the factors, which must follow the choice above or
    // the two would clip the channel at different levels.
    copy.bass.factors = copy.factors;
    const ClipChannelTables tables{masks->input_window, masks->inverse_window, masks->shape_ratio_a,
                                   context.overlap, planes_.unclipped ? plane(planes_.unclipped, ch) : nullptr};
    channel(ch).begin_block(context.sample_rate, tables, copy);
  }
}

// Each channel works in its own slice of the work area, kWorkSliceFloats apart, so channels can
// run at the same time. The area must therefore hold a slice for every channel used, including one
// added for composite clipping.
int32_t Clip::process_channel(int32_t c) {
  ClipChannel& ch = channel(c);
  bool rebuilt = curve_rebuilt_[static_cast<size_t>(c)];
  const int32_t r = ch.process(work_area_ + static_cast<size_t>(c) * kWorkSliceFloats, plane(planes_.input, c),
                               plane(planes_.clean, c), plane(planes_.output, c), oversample_, bin_curve_.data(),
                               rebuilt);
  // The flag goes back as the channel left it. Only this channel's element is written, so parallel
  // channels do not disturb each other.
  curve_rebuilt_[static_cast<size_t>(c)] = rebuilt;
  return r;
}

// Entry point for a worker, with lanes_ telling which work the number stands for. Channel 0 is
// refused because it runs on the calling thread.
void Clip::run_channel_job(int32_t c) {
  if (c < 1 || c >= kChannels) return;
  if (lanes_ == Lanes::band_pass && c < 2) {
    band_pass_channel(c);
  } else if (lanes_ == Lanes::side_limit_channels && c < 2) {
    side_limit_channel_step(c);
  } else if (lanes_ == Lanes::side_limit_pair && c < 2) {
    side_limit_pair_step(c);
  } else if (lanes_ == Lanes::channels && planes_.input) {
    process_channel(c);
  }
}

void Clip::run_stereo_stage_job() {
  // composite_ is set only while process runs a composite block, so a job that arrives outside
  // that time does nothing.
  if (composite_) stereo_->run_worker_job();
}

// Composite mode: channels 0 and 1 clipped together as the multiplex signal.
void Clip::run_stereo_stage(float* work, MpxEncoder* mpx) {
  const ClipperSettings& s = *settings;
  StereoBlock b;
  b.channels = {&channel(0), &channel(1)};
  b.context = context_;
  b.mpx = mpx;
  for (int32_t c = 0; c < 2; ++c) {
    b.in[c] = plane(planes_.input, c);
    b.clean[c] = plane(planes_.clean, c);
    b.out[c] = plane(planes_.output, c);
    b.curve_rebuilt[c] = &curve_rebuilt_[static_cast<size_t>(c)];
  }
  b.excess_curve = bin_curve_.data();
  // The stage gets the whole work area, including the channels' slices. That is possible because
  // run_channels has waited for every worker before this is called.
  b.work = work;
  b.oversample = oversample_;
  b.use_workers = use_workers != 0;
  StereoStageSettings t;
  t.not_for_low_frequencies = s.composite_not_for_low_frequencies != 0;
  t.per_channel_clip = !t.not_for_low_frequencies;
  // These values come from channel 0's settings and not from the record, because copy_settings has
  // already applied quick mode, the clamps and the halved gap to them.
  t.advanced_bass_protection = channel(0).settings().advanced_bass_protection;
  t.highs_vs_bass_strictness = channel(0).settings().highs_vs_bass_strictness;
  t.cpu_load_trick = s.orvo_cpu_load_trick != 0;
  t.upsample_quality = stereo_limit_pass ? -1 : std::clamp(s.orvo_upsample_quality, -1, 22);
  t.new_gap_warmup = channel(0).settings().warmup_iterations;
  t.new_gap_threshold = s.gap_protection_threshold;
  t.asymmetry_allowed = s.composite_allow_lr_asymmetry != 0;
  t.asymmetry_steps = std::clamp(s.composite_asymmetry_extra_steps, 0, 6);
  t.asymmetry_level = finite_or(s.composite_asymmetry_max_level, 1.0f);
  // A level that is not a number would write NaN into both channels.
  t.clip_demodulated_peaks = s.composite_clip_demodulated_peaks != 0 && std::isfinite(s.composite_clip_demodulated_at);
  t.demodulated_peaks_at = s.composite_clip_demodulated_at;
  const PrelimiterSettings& pl = channel(0).settings().prelimit;
  t.prelimit = pl.enabled;
  t.prelimit_after_bass_protection = pl.after_bass_protection;
  t.prelimit_level = finite_or(pl.level, 1.0f);
  t.highs_gap_mode = channel(0).settings().highs_gap_mode;
  t.highs_gap_third_pass = channel(0).settings().highs_gap_third_pass;
  t.oversampled_preclip = s.composite_oversampled_preclip != 0;
  t.overshoot_allowance = finite_or(s.mask_allow_overshoots, 1.0f);
  t.use_area = finite_or(s.mask_cpu_use_area, 1.0f);
  t.mask_strictness = s.mask_cpu_audio_quality;
  t.slew.bias = finite_or(s.mask_step_bias, 0.0f);
  t.slew.exponent = finite_or(s.mask_step_exponent, 0.0f);
  t.slew.scale = finite_or(s.mask_step_scale, 0.0f);
  stereo_->process(b, t);
}

// Channel 0 here, channel i on worker i; a channel whose worker cannot take
// it runs here too, so the result never depends on the threads. Once channel
// 0 is done, a channel its worker has not begun runs here as well: a worker
// slow to wake is not waited for.
void Clip::run_channels(int32_t first, int32_t count) {
  bool started[kChannels] = {};
  if (use_workers && split_jobs) {
    // Worker c always takes channel c, the number run_channel_job gets. lanes_ and planes_ must be
    // set by this point.
    for (int32_t c = std::max(first, 1); c < count; ++c) started[c] = split_jobs->start(c, job);
  }
  // When the first channel is 2, channels 0 and 1 are left to the stereo stage, and a result of 0
  // lets process go on to it.
  channel_result_ = first == 0 ? process_channel(0) : 0;
  for (int32_t c = std::max(first, 1); c < count; ++c) {
    // Taking a job back is tried only after channel 0 has run here. Clearing the flag makes the
    // next line run the channel on this thread and keeps the last loop from waiting for it.
    if (first == 0 && started[c] && split_jobs->take_back(c)) started[c] = false;
    if (!started[c]) process_channel(c);
  }
  // Waiting comes last, after all the work this thread can do itself. It cannot be left out: the
  // caller reads the output planes and releases them afterwards.
  for (int32_t c = std::max(first, 1); c < count; ++c) {
    if (started[c]) split_jobs->wait(c);
  }
}

// Reads all of the source before it writes any of the destination, so the two may be the same
// buffer. Without a context, work area, source, destination, window masks or scratch pool it
// returns with the destination untouched.
void Clip::process(const BlockContext* context, float* work, const float* source, const float* clean,
                   float* destination, uint8_t oversample, int32_t channel_count, uint8_t composite, MpxEncoder* mpx,
                   uint8_t quick) {
  silenced_.fill(0);
  if (!context || !work || !source || !destination || !context->window_masks || !context->scratch_pool) return;
  if (context->fft_order != order_) set_fft_order(context->fft_order);
  const int32_t n = channel(0).size();
  channel_count = std::clamp(channel_count, 0, kChannels);
  sample_rate = context->sample_rate;
  work_area_ = work;
  context_ = context;
  oversample_ = oversample != 0;
  // Done before any channel starts, since the workers read the curve without a lock.
  refresh_curve(context->sample_rate, n);

  ScratchPool* pool = context->scratch_pool;
  planes_.input = claim_scratch_a(pool, "Clip::multicore_input1ch");
  planes_.clean = claim_scratch_a(pool, "Clip::multicore_input_clean1ch");
  planes_.output = claim_scratch_a(pool, "Clip::multicore_output1ch");
  planes_.unclipped = claim_scratch_a(pool, "Clip::new_highs_gap_original_buffer");
  const bool claimed = planes_.input && planes_.clean && planes_.output && planes_.unclipped;

  // Composite clipping needs the encoder; without one the channels clip alone.
  const bool stereo = composite != 0 && mpx != nullptr;
  // Composite clipping needs two channels. With a channel_count of 1, used becomes 2 and the copy
  // below fills channel 1 from source plane 0; only channel 0 is written to the destination.
  const int32_t used = stereo ? std::max(channel_count, 2) : channel_count;
  if (claimed && channel_count > 0) {
    copy_settings(*context, used, stereo, quick != 0);
    for (int32_t c = 0; c < used; ++c) {
      const int32_t s = std::max(std::min(c, channel_count - 1), 0);
      std::memcpy(plane(planes_.input, c), plane(source, s), sizeof(float) * static_cast<size_t>(n));
      // Without a clean signal the source stands in for it, so the channels always have a clean
      // plane to read.
      std::memcpy(plane(planes_.clean, c), plane(clean ? clean : source, s), sizeof(float) * static_cast<size_t>(n));
    }
    composite_ = stereo;
    lanes_ = Lanes::channels;
    if (composite_ && settings->composite_not_for_low_frequencies) {
      // The stereo stage prepares and clips channels 0 and 1 itself.
      run_channels(2, used);
    } else {
      run_channels(0, used);
    }
    lanes_ = Lanes::none;
    // A nonzero result from channel 0 skips the stereo stage, and the channels' own output is then
    // what reaches the destination.
    if (composite_ && !channel_result_) run_stereo_stage(work, mpx);
    composite_ = false;
    // Tests the composite argument, as composite_ has just been cleared. A composite call that had
    // no encoder is therefore not limited here either.
    if (stereo_limit_pass && channel_count == 2 && !composite) limit_stereo_difference();
    for (int32_t c = 0; c < channel_count; ++c) {
      const float* out = plane(planes_.output, c);
      float* d = plane(destination, c);
      int32_t outside = 0;
      for (int32_t j = 0; j < n; ++j) {
        const bool kept = within(out[j], kOutputGuard);
        outside += kept ? 0 : 1;
        d[j] = kept ? out[j] : 0.0f;
      }
      silenced_[static_cast<size_t>(c)] = outside;
      // Only channels 0 and 1 have a stored ratio. A block with one channel leaves channel 1's
      // earlier value in place.
      if (measure && c < 2) last_energy_ratio_[c] = channel(c).output_energy_ratio();
    }
  } else if (!claimed) {
    // Without scratch the block passes unclipped rather than being lost.
    for (int32_t c = 0; c < channel_count; ++c) {
      // Planes that are already the same need no copy, and memmove allows for those that overlap
      // in part.
      if (plane(destination, c) != plane(source, c)) {
        std::memmove(plane(destination, c), plane(source, c), sizeof(float) * static_cast<size_t>(n));
      }
    }
  }

  // Runs on the failed path too, so that planes claimed before one that could not be had go back
  // to the pool. The order is the reverse of the claims.
  release_scratch_a(pool, planes_.unclipped);
  release_scratch_a(pool, planes_.output);
  release_scratch_a(pool, planes_.clean);
  release_scratch_a(pool, planes_.input);
  // Null planes make run_channel_job pass over a channel job, and no pointer to released scratch
  // is left behind in them.
  planes_ = CallPlanes{};
  for (int32_t c = 0; c < 2; ++c) {
    const ChannelBassProtection& bass = channel(c).bass_protection();
    bass_target_[c] = bass.bass_target();
    bass_target_raised_[c] = bass.bass_target_raised();
  }
  // The ratios are published together at the end of the call; with measuring off, the last
  // published pair stays.
  if (measure) {
    energy_ratio_[0] = last_energy_ratio_[0];
    energy_ratio_[1] = last_energy_ratio_[1];
  }
}

}  // namespace kalvora
