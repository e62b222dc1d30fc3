/*
 * Computes a gain curve per channel that keeps the output's peaks under a positive and a negative
 * ceiling; it writes only the gains and meters and leaves the audio untouched. process derives the
 * block geometry and window sizes, then build_combined_outgoing assembles each channel as it will
 * leave the overlap-add. One of three detectors follows: sample peaks, peaks of a 4x upsampled
 * signal, or peaks of a 16x upsampled composite shared by both channels. Each looks ahead by the
 * window's delay and hands its gains to correct_overshoot. Window states and the kept tail link
 * consecutive blocks, so blocks must arrive in order.
 */
#include "dsp/output/output_peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/common/fft_resample.h"
#include "fm/mpx_encoder.h"
#include "platform/fft.h"
#include "stage/assertion_log.h"
#include "stage/block_context.h"
#include "stage/split_jobs.h"
#include "stage/math_constants.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kUpsampledFloats = 4 * OutputPeakLimiter::kMaxBlock + 8;
constexpr int32_t kCompositeFloats = 16 * OutputPeakLimiter::kMaxBlock + 8;

// Lower quality shortens the windows.
int32_t quality_shift(float quality) {
  if (quality >= 0.65f) return 0;
  if (quality >= 0.4f) return 1;
  if (quality >= 0.275f) return 2;
  return 3;
}

template <class Fn>
void visit_channels(uint8_t* order_flag, int32_t channel_count, Fn&& fn) {
  // The flag flips on each call, so successive visits run through the channels in opposite
  // directions. Without a flag the order is always ascending.
  const bool descending = order_flag && *order_flag != 0;
  for (int32_t i = 0; i < channel_count; ++i) fn(descending ? channel_count - 1 - i : i);
  if (order_flag) *order_flag = descending ? 0 : 1;
}

}  // namespace

OutputPeakLimiter::OutputPeakLimiter(const StageWorkspace& workspace, const ClipperSettings* limiter_settings)
    : settings(limiter_settings),
      kept_tail_(new float[static_cast<size_t>(kMaxChannels) * kMaxBlock]()),
      combined_outgoing_(new float[static_cast<size_t>(kMaxChannels) * kMaxBlock]()),
      peak_levels_(new float[kMaxBlock]()),
      upsampled_(new float[kUpsampledFloats]()),
      right4_(new float[kUpsampledFloats]()),
      composite16_(new float[kCompositeFloats]),
      second_upsampled_storage_(alloc_filled_floats(kUpsampledFloats + 16, 0.0f)),
      second_levels_(new float[kMaxBlock]()) {
  set_up({.workspace = &workspace});
  // The second lane's buffer is shifted to the same position within 64 bytes as the first, so both
  // channels run on equally aligned data. The shift is at most 15 floats, which the 16 extra
  // floats of its allocation cover.
  const size_t offset = (reinterpret_cast<uintptr_t>(upsampled_.get()) & 63) / sizeof(float);
  lanes_[0].upsampled = upsampled_.get();
  lanes_[0].levels = peak_levels_.get();
  lanes_[1].upsampled = second_upsampled_storage_.get() + offset;
  lanes_[1].levels = second_levels_.get();
  for (auto& plane : gain) std::fill(plane, plane + kGainStride, 1.0f);
  std::fill(composite16_.get(), composite16_.get() + kCompositeFloats, -1.0f);
  OutputPeakLimiter::reset();
}

// Resets parameters and meters only. The windows and the kept tail carry on; restart_running_state
// clears those.
void OutputPeakLimiter::reset() {
  fixed_composite_share = 0.0f;
  ceilings_first_channel_only = 0;
  ceiling_positive = 1.0f;
  ceiling_negative = 1.0f;
  peak_meter = 0.0f;
  min_gain_meter = 1.0f;
}

// Forgets the signal's past, so the next block fades in from silence. Gains, ceilings and meters
// stay as they are.
void OutputPeakLimiter::restart_running_state() {
  for (PeakWindow& window : windows_a_) window.init();
  for (PeakWindow& window : windows_b_) window.init();
  std::fill(kept_tail_.get(), kept_tail_.get() + static_cast<size_t>(kMaxChannels) * kMaxBlock, 0.0f);
}

void OutputPeakLimiter::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

float OutputPeakLimiter::positive_scale(int32_t channel) const {
  // When the ceilings belong to the first channel only, the others are held to plain full scale.
  // The inverses are set in process, which has to happen before set_up_windows copies them into
  // the windows.
  return channel > 0 && ceilings_first_channel_only ? 1.0f : inv_pos_;
}

float OutputPeakLimiter::negative_scale(int32_t channel) const {
  return channel > 0 && ceilings_first_channel_only ? 1.0f : inv_neg_;
}

float OutputPeakLimiter::positive_ceiling(int32_t channel) const {
  return channel > 0 && ceilings_first_channel_only ? 1.0f : ceiling_positive;
}

float OutputPeakLimiter::negative_ceiling(int32_t channel) const {
  return channel > 0 && ceilings_first_channel_only ? 1.0f : ceiling_negative;
}

void OutputPeakLimiter::set_up_windows(const BlockContext& context, bool composite) {
  const int32_t order = fft_order();
  const int32_t adjust = quality_shift(context.quality);

  const int32_t cap_length = short_windows ? 512 : 1024;
  const int32_t cap_decimation = short_windows ? 128 : 256;
  const int32_t base_decimation = order >= 12 ? 256 : order == 11 ? 128 : 64;
  // Each order below 11 and each quality step halves the window. At order 11 and quality 0.5, s is
  // 1, giving a length of 512 and a decimation of 64.
  const int32_t s = std::max(0, 11 - order) + adjust;
  const int32_t a_length = std::max(std::min(1024 >> s, cap_length), 32);
  const int32_t a_decimation = std::max(std::min(base_decimation >> s, cap_decimation), 8);

  int32_t b_length = true_peak_mode ? 2048 : 512;
  int32_t b_decimation = true_peak_mode ? 512 : 128;
  // At order 12 and full quality the composite keeps 2048 and 512, while separate channels use
  // 1024 and 256.
  if (true_peak_mode && !composite) {
    b_length /= 2;
    b_decimation /= 2;
  }
  int32_t s2 = 12 - order;
  if (short_windows) {
    b_length >>= 4;
    b_decimation >>= 4;
    s2 = 9 - order;
  }
  s2 += adjust;
  if (s2 > 0) {
    b_length >>= s2;
    b_decimation >>= s2;
  }
  // The floors take effect with short windows: a true-peak length of 1024 becomes 64 after the
  // shift by 4 and is raised to 128, its decimation from 16 to 32.
  b_length = std::max(b_length, true_peak_mode ? 128 : 32);
  b_decimation = std::max(b_decimation, true_peak_mode ? 32 : 8);

  for (int32_t c = 0; c < kMaxChannels; ++c) {
    windows_a_[c].length = a_length;
    windows_a_[c].decimation = a_decimation;
    windows_b_[c].length = b_length;
    windows_b_[c].decimation = b_decimation;
    windows_a_[c].scale_max = windows_b_[c].scale_max = positive_scale(c);
    windows_a_[c].scale_min = windows_b_[c].scale_min = negative_scale(c);
  }
}

void OutputPeakLimiter::process(const BlockContext& context, const float* planes, ProcessingStage*,
                                int32_t channel_count, bool composite, MpxEncoder* mpx, uint8_t* order_flag) {
  sample_rate = context.sample_rate;
  const int32_t order = std::clamp(context.fft_order, kMinFftOrder + 4, kMaxOrder);
  if (order != fft_order()) set_fft_order(order);
  const WindowMasks* masks = context.window_masks;
  const int32_t channels = std::clamp(channel_count, 0, kMaxChannels);
  // Leaving here keeps the gains of the previous block.
  if (!masks || !planes || channels == 0) return;

  Geometry g;
  g.length = fft_size();
  // An overlap of at most half the block keeps the hop at half or more, so the pre-roll of a
  // thirty-second always fits before the hop.
  g.overlap = std::clamp(context.overlap, 0, g.length / 2);
  g.hop = g.length - g.overlap;
  g.mask = g.length - 1;
  g.pre_roll = g.length / 32;
  g.detector = masks->inverse_floored_window;
  g.frame_weight = masks->shape_ratio_a;

  // A ceiling below 0.5 counts as 0.5 here, so the windows never scale the signal up by more than
  // 2.
  inv_pos_ = 1.0f / std::max(0.5f, ceiling_positive);
  inv_neg_ = 1.0f / std::max(0.5f, ceiling_negative);
  if (std::isnan(inv_pos_)) inv_pos_ = 1.0f;
  if (std::isnan(inv_neg_)) inv_neg_ = 1.0f;
  set_up_windows(context, composite);

  // The composite needs all channels assembled before its single detector can run, so there are
  // two stages and no split between threads.
  if (composite) {
    visit_channels(order_flag, channels, [&](int32_t c) {
      build_combined_outgoing(c, combined_outgoing_.get() + static_cast<size_t>(c) * kMaxBlock, planes, g);
    });
    limit_composite(channels, mpx, g);
    return;
  }
  call_planes_ = planes;
  call_geometry_ = g;
  lanes_[0].fft_buffer = fft_work_buffer();
  lanes_[1].fft_buffer = thread_fft_buffer(1) != nullptr ? thread_fft_buffer(1) : fft_work_buffer();
  // Both lanes start from the current meters. A lane that gets no channel then hands them back
  // unchanged, and the merge below stays correct for any channel count.
  for (Lane& lane : lanes_) {
    lane.peak_meter = peak_meter;
    lane.min_gain_meter = min_gain_meter;
  }
  if (channels == 2) {
    // Each channel has its own windows, tail and gains; the meters are a
    // largest and a smallest value, the same in any order.
    run_split_channels(split_jobs_, job_, 2, use_workers, [this](int32_t c) { limit_channel(c, lanes_[c]); });
    // The split path does not go through visit_channels, so the flag is flipped by hand to keep
    // the alternation going for its other users.
    if (order_flag) *order_flag = *order_flag != 0 ? 0 : 1;
  } else {
    visit_channels(order_flag, channels, [&](int32_t c) { limit_channel(c, lanes_[0]); });
  }
  peak_meter = std::max(lanes_[0].peak_meter, lanes_[1].peak_meter);
  min_gain_meter = std::min(lanes_[0].min_gain_meter, lanes_[1].min_gain_meter);
  // Ends the validity of the caller's planes; run_channel_job tests this pointer and does nothing
  // between calls.
  call_planes_ = nullptr;
}

void OutputPeakLimiter::use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job;
  if (thread_workspaces != nullptr) set_up({.thread_workspaces = thread_workspaces});
}

void OutputPeakLimiter::run_channel_job(int32_t channel) {
  // The second lane belongs to channel 1, so a job for another channel is ignored instead of
  // sharing its buffers.
  if (channel == 1 && call_planes_ != nullptr) limit_channel(1, lanes_[1]);
}

void OutputPeakLimiter::limit_channel(int32_t c, Lane& lane) {
  const Geometry& g = call_geometry_;
  // This has to come first: besides filling the buffer, it configures the windows whose delay the
  // detectors read.
  build_combined_outgoing(c, combined_outgoing_.get() + static_cast<size_t>(c) * kMaxBlock, call_planes_, g);
  if (true_peak_mode)
    limit_true_peak(c, g, lane);
  else
    limit_plain(c, g, lane);
}

// The channel's block as the output will carry it: the previous block's
// version of the overlap cross-faded in, and the samples before the block
// faded in at the end of the circular buffer. The cross-faded overlap is at
// full level and runs on without a step into the pre-roll before it, so the
// 4x interpolation across the wrap does not ring.
void OutputPeakLimiter::build_combined_outgoing(int32_t channel, float* out, const float* planes,
                                                const Geometry& g) {
  windows_a_[channel].subtract_mode = 0;
  windows_b_[channel].subtract_mode = 0;
  windows_a_[channel].configure();
  windows_b_[channel].configure();
  const float* x = planes + static_cast<size_t>(channel) * kPlaneStride;
  float* tail = kept_tail_.get() + static_cast<size_t>(channel) * kMaxBlock;
  const float scale = output_scale;
  const int32_t e = g.length;
  const int32_t c = g.pre_roll;
  const int32_t f = g.overlap;
  const int32_t h = g.hop;
  // The fade's sine reaches 1 at the last pre-roll sample, which is the neighbour of sample 0 in
  // the circular buffer.
  const float quarter = (kPi / 2.0f) / static_cast<float>(c);
  for (int32_t j = 0; j < c; ++j)
    out[e - c + j] = std::sin(static_cast<float>(j + 1) * quarter) * scale * tail[h - c + j];
  // Index h + i of the tail is the previous block's version of sample i, because that block began
  // one hop earlier.
  for (int32_t i = 0; i < f; ++i)
    out[i] = scale * (x[i] * g.frame_weight[i] + tail[h + i] * g.frame_weight[h + i]);
  for (int32_t i = f; i < h; ++i) out[i] = scale * x[i];
  if (f > c)
    for (int32_t i = h; i < e - c; ++i) out[i] = scale * x[i];
  // Saved unscaled and only after the old tail has been used. With length 4096 and overlap 1024
  // the hop is 3072 and the pre-roll 128: samples 2944 to 4095 are kept, the first 128 as the next
  // pre-roll and the rest as the next overlap.
  std::copy(x + (h - c), x + e, tail + (h - c));
}

void OutputPeakLimiter::limit_plain(int32_t channel, const Geometry& g, Lane& lane) {
  PeakWindow& window = windows_a_[channel];
  const float* co = combined_outgoing_.get() + static_cast<size_t>(channel) * kMaxBlock;
  float* gains = gain[channel];
  const int32_t r = window.delay();
  float discarded = 0.0f;

  // The window is rewound to the point where the previous block's own samples ended, then refilled
  // with the first r samples of this block. Their gains were already issued by the previous block
  // and are dropped.
  window.restore_state();
  for (int32_t i = 0; i < r; ++i) window.process(co[i & g.mask] * g.weight(i & g.mask), &discarded);
  // The refill also moved the level; putting back the one saved after the last gain of the
  // previous hop makes the gain curve continue without a step.
  window.restore_level();

  int32_t endpos1 = g.hop - r;
  if (endpos1 < 0) {
    log_assert_failure(false, "endpos1 must be >= 0 (#2)");
    endpos1 = 0;
  }
  auto feed = [&](int32_t i) {
    // Gain i comes out when sample r + i goes in, so the gain can fall before the peak arrives.
    const int32_t k = (r + i) & g.mask;
    const float v = co[k] * g.weight(k);
    lane.peak_meter = std::max(lane.peak_meter, v);
    float window_gain = 1.0f;
    window.process(v, &window_gain);
    lane.min_gain_meter = std::min(lane.min_gain_meter, window_gain);
    gains[i] = window_gain;
  };
  for (int32_t i = 0; i < endpos1; ++i) feed(i);
  // At this point samples 0 to hop - 1 have gone in, and the next block starts with sample hop as
  // its index 0. With a hop of 3072 and a delay of 256 that is after gain 2815.
  window.save_state();
  for (int32_t i = endpos1; i < g.hop; ++i) feed(i);
  // All gains of this hop are out. What follows covers the overlap, which the next block computes
  // again, so it must not enter the saved level.
  window.save_level();
  // Stops once the look-ahead reaches the pre-roll, since those samples lie before the block and
  // not after it. The remaining gains repeat the last one.
  const int32_t end = std::max(g.hop, g.length - g.pre_roll - r);
  for (int32_t i = g.hop; i < end; ++i) feed(i);
  const float last = end > 0 ? gains[end - 1] : 1.0f;
  std::fill(gains + end, gains + g.length, last);

  correct_overshoot(gains, co, window.decimation, 32768.0f * positive_ceiling(channel),
                    32768.0f * negative_ceiling(channel), g.length);
}

void OutputPeakLimiter::limit_true_peak(int32_t channel, const Geometry& g, Lane& lane) {
  PeakWindow& window = windows_b_[channel];
  const float* co = combined_outgoing_.get() + static_cast<size_t>(channel) * kMaxBlock;
  float* gains = gain[channel];
  float* up = lane.upsampled;
  float* levels = lane.levels;
  const int32_t r = window.delay();
  const int32_t e = g.length;
  std::copy(co, co + e, up);
  // On failure the gains stay those of the previous block and the window's state and level are
  // untouched.
  if (!upsample_in_place(up, 4, fft_order(), lane.fft_buffer)) return;

  // Nothing is fed past the hop here, so the window still holds the level of the last gain issued
  // and it can be saved now. It must happen before the rewind and refill disturb it.
  window.save_level();
  window.restore_state();

  const float sp = positive_scale(channel);
  const float sn = negative_scale(channel);
  // The upsampled block carries a quarter of the level; the window scales
  // the value by the inverse ceiling once more (presets were tuned with this
  // double scaling).
  auto value = [&](int32_t j) {
    const int32_t k = j & g.mask;
    const float* q = up + 4 * k;
    const float mx = std::max(std::max(q[0], q[1]), std::max(q[2], q[3]));
    const float mn = std::min(std::min(q[0], q[1]), std::min(q[2], q[3]));
    return 4.0f * g.weight(k) * std::max(mx * sp, -(mn * sn));
  };
  float previous = 0.0f;
  auto next_peak = [&](int32_t j, float* val) {
    const float v = value(j);
    // The four points of a sample lie between it and the next one, so a peak there has to lower
    // both neighbours. Values 0.2, 0.9, 0.3 become 0.2, 0.9, 0.9. Starting from 0 also keeps the
    // result from going below zero.
    const float p = std::max(v, previous);
    previous = v;
    *val = v;
    return p;
  };

  float discarded = 0.0f;
  float val = 0.0f;
  int32_t j = 0;
  for (; j < r; ++j) {
    const float p = next_peak(j, &val);
    if (j < e) levels[j] = p;
    window.process(p, &discarded);
  }
  window.restore_level();

  int32_t endpos1 = g.hop - r;
  if (endpos1 < 0) {
    log_assert_failure(false, "endpos1 must be >= 0 (#1)");
    endpos1 = 0;
  }
  auto feed = [&](int32_t i, bool second) {
    const int32_t jj = r + i;
    const float p = next_peak(jj, &val);
    // The look-ahead can run past the block when the delay exceeds the overlap; the wrapped
    // samples feed the window but are not recorded.
    if (jj < e) levels[jj] = p;
    lane.peak_meter = std::max(lane.peak_meter, second ? val : p);
    float window_gain = 1.0f;
    window.process(p, &window_gain);
    lane.min_gain_meter = std::min(lane.min_gain_meter, window_gain);
    gains[i] = window_gain;
  };
  for (int32_t i = 0; i < endpos1; ++i) feed(i, false);
  window.save_state();
  for (int32_t i = endpos1; i < g.hop; ++i) feed(i, true);
  const float last = g.hop > 0 ? gains[g.hop - 1] : 1.0f;
  std::fill(gains + g.hop, gains + e, last);

  correct_overshoot(gains, levels, window.decimation, 32768.0f * positive_ceiling(channel),
                    32768.0f * negative_ceiling(channel), e);
}

void OutputPeakLimiter::limit_composite(int32_t channel_count, MpxEncoder* mpx, const Geometry& g) {
  PeakWindow& window = windows_b_[0];
  const int32_t e = g.length;
  const int32_t r = window.delay();
  float* left4 = upsampled_.get();
  float* right4 = right4_.get();
  float* composite16 = composite16_.get();
  float* levels = peak_levels_.get();
  const float* co0 = combined_outgoing_.get();
  // A single channel stands in for both sides.
  const float* co1 = channel_count > 1 ? co0 + kMaxBlock : co0;
  std::copy(co0, co0 + e, left4);
  std::copy(co1, co1 + e, right4);
  if (!upsample_in_place(left4, 4, fft_order(), fft_work_buffer())) return;
  if (!upsample_in_place(right4, 4, fft_order(), fft_work_buffer())) return;
  if (mpx)
    mpx->build_oversampled_composite(left4, right4, e, g.overlap, 4, false, false);
  else
    for (int32_t i = 0; i < 4 * e; ++i) left4[i] += right4[i];
  std::copy(left4, left4 + 4 * e, composite16);
  // The second pass works on a block already four times as long, hence the order raised by 2, and
  // yields 16 points per sample.
  if (!upsample_in_place(composite16, 4, fft_order() + 2, fft_work_buffer())) return;

  const float share = std::min(fixed_composite_share, 0.99f);
  // A part of the composite cannot be turned down, so the rest must fall further to reach the same
  // total. With a share of 0.2, k is 1.25 and a window gain of 0.8 becomes 0.75: 0.2 + 0.8 * 0.75
  // = 0.8. The cap at 0.99 keeps k finite.
  const float k = 1.0f / (1.0f - (std::isnan(share) ? 0.0f : share));
  window.save_level();
  window.restore_state();

  auto value = [&](int32_t j) {
    const int32_t m = j & g.mask;
    const float* q = composite16 + 16 * m;
    float mx = 0.0f;
    float mn = 0.0f;
    for (int32_t s = 0; s < 16; ++s) {
      mx = std::max(mx, q[s]);
      mn = std::min(mn, q[s]);
    }
    // Two upsampling passes leave a sixteenth of the level, and 8 restores half of it, to suit the
    // sum of two channels. Without an encoder, 16000 on both sides sums to 8000 after the first
    // pass, 2000 after the second, and 16000 here.
    return 8.0f * g.weight(m) * std::max(mx * inv_pos_, -(mn * inv_neg_));
  };
  float previous = 0.0f;
  auto next_peak = [&](int32_t j) {
    const float v = value(j);
    const float p = std::max(v, previous);
    previous = v;
    return p;
  };
  float discarded = 0.0f;
  for (int32_t j = 0; j < r; ++j) {
    const float p = next_peak(j);
    if (j < e) levels[j] = p;
    window.process(p, &discarded);
  }
  window.restore_level();

  const int32_t endpos1 = std::max(0, g.hop - r);
  float* gains0 = gain[0];
  float* gains1 = gain[1];
  auto feed = [&](int32_t i) {
    const int32_t jj = r + i;
    const float p = next_peak(jj);
    if (jj < e) levels[jj] = p;
    peak_meter = std::max(peak_meter, p);
    float window_gain = 1.0f;
    window.process(p, &window_gain);
    min_gain_meter = std::min(min_gain_meter, window_gain);
    gains0[i] = 1.0f - (1.0f - window_gain) * k;
    if (channel_count > 1) gains1[i] = gains0[i];
  };
  for (int32_t i = 0; i < endpos1; ++i) feed(i);
  window.save_state();
  for (int32_t i = endpos1; i < g.hop; ++i) feed(i);
  const float last = g.hop > 0 ? gains0[g.hop - 1] : 1.0f;
  std::fill(gains0 + g.hop, gains0 + e, last);

  correct_overshoot(gains0, levels, window.decimation, 32768.0f * ceiling_positive, 32768.0f * ceiling_negative,
                    e);
  // Both channels share the composite's gain, the correction included.
  if (channel_count > 1) std::copy(gains0, gains0 + e, gains1);
}

// Whatever the window let through at the start of the block (its state
// rolled over from the previous block) is pulled under the ceiling by ramps
// over the first 2d and the next 2d samples.
void OutputPeakLimiter::correct_overshoot(float* gains, const float* source, int32_t decimation, float positive,
                                          float negative, int32_t length) {
  // Limited to half the block, so that the falling and the rising ramp both fit inside it.
  const int32_t span = std::clamp(2 * decimation, 0, length / 2);
  float excess = 0.0f;
  float slope = 0.0f;
  for (int32_t k = 1; k <= span; ++k) {
    const float y = source[k - 1] * gains[k - 1];
    if (y > positive) {
      excess = std::max(excess, y - positive);
      // The steepest slope needed by a sample wins: an excess close to the start has few samples
      // to come down in. 3276.8 too much at k = 64 asks for 51.2 per sample.
      slope = std::max(slope, (y - positive) / static_cast<float>(k));
    } else if (y < -negative) {
      excess = std::max(excess, -(y + negative));
      slope = std::max(slope, -(y + negative) / static_cast<float>(k));
    }
  }
  if (excess <= 0.0f) return;
  const float s = slope / 32768.0f;
  // The lowest gain needed, relative to full scale. For an excess of 3276.8 it is 0.909, which
  // brings 36044.8 back to 32768.
  const float g0 = 32768.0f / (32768.0f + excess);
  // With the slope of 51.2 the gain drops by 0.0015625 per sample, meets 0.909 at the 59th and
  // stays there, in time for the peak at the 64th.
  for (int32_t i = 0; i < span; ++i)
    gains[i] *= std::max(g0, 1.0f - s * static_cast<float>(i + 1));
  // Returns to 1 at the same rate. The slope is at least the excess divided by the span, so the
  // ramp always arrives before it ends and no step remains behind it.
  for (int32_t j = 0; j < span; ++j)
    gains[span + j] *= std::min(1.0f, g0 + s * static_cast<float>(j + 1));
}

}  // namespace kalvora
