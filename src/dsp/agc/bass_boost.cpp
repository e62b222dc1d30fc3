/*
 * Replaces a share of the bass with a copy bent through a sine-shaped limiter, each channel on its
 * own. process fills call_ with the block and its window tables, and process_channel reads these,
 * works in its lane's buffers and leaves a finished plane and two energies. Only when both
 * channels are done does process interleave the planes back into the block and turn the energies
 * into meter readings. The block is thus read-only while the channels run, which lets them share
 * it across threads.
 */
#include "dsp/agc/bass_boost.h"

#include <algorithm>
#include <cmath>

#include "dsp/agc/bass_split.h"
#include "platform/fft.h"
#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr float kBoostHalfPi = 1.5707964f;

// With g = (pi / 2) / ceiling, an input at the ceiling comes out at the ceiling, and half of it at
// about 0.71 of the ceiling. Small inputs gain about 1.57. The clamp holds larger inputs at the
// sine's crest; without it the curve would fold back down.
float boost_shape(float x, float g, float ceiling) {
  return std::sin(std::clamp(x * g, -kBoostHalfPi, kBoostHalfPi)) * ceiling;
}

}  // namespace

void clip_to_envelope(float* x, const float* envelope, int32_t n, float level) {
  const int32_t groups = 2 * n / 4;
  for (int32_t i = 0; i < 4 * groups; ++i) {
    const float c = level * envelope[i];
    x[i] = std::max(-c, std::min(c, x[i]));
  }
}

BassBoost::BassBoost(const StageWorkspace& workspace, float* shared, BassBoostSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  for (LaneBuffers& lane : lanes_) {
    for (AlignedFloats* b : {&lane.block, &lane.low, &lane.plane, &lane.out})
      *b = AlignedFloats(alloc_filled_floats(kMaxPairs + 16, 0.0f));
  }
  BassBoost::reset();
}

void BassBoost::reset() {
  for (int c = 0; c < 2; ++c) input_peak[c] = input_recent[c] = output_peak[c] = output_recent[c] = 0.0f;
  input_fresh = output_fresh = 0;
  clip_level = 32768.0f;
  meter_restart = 1;
}

void BassBoost::lowpass_channel(int32_t lane, int32_t order, float lower_hz, float upper_hz, const float* input,
                                float* low) {
  // Lane 1 falls back to the stage's own FFT buffer, which only works while both channels run one
  // after the other. On a worker it needs its own buffer.
  uint8_t* buffer = lane == 0 || thread_fft_buffer(lane) == nullptr ? fft_work_buffer() : thread_fft_buffer(lane);
  bass_lowpass_channel(order, sample_rate, lower_hz, upper_hz, input, low, lanes_[lane].plane.get(), buffer);
}

void BassBoost::process(const BlockContext* context, float*, float* block) {
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  const int32_t n = fft_size();
  if (work_area() == nullptr || context->block_length != n || n > kMaxPairs || n < 4 || !(sample_rate > 0.0f))
    return;
  const WindowMasks* masks = context->window_masks;
  call_ = Call{};
  call_.block = block;
  call_.n = n;
  // Order 9 means 512 pairs, so a mirrored channel has at most 1024 samples and fits the lane
  // buffers.
  call_.mirrored = fft_order() <= 9;
  call_.inverse_window = masks ? masks->inverse_floored_window_pairs : nullptr;
  call_.window = masks ? masks->floored_window_pairs : nullptr;
  call_.input_window = masks ? masks->input_window_pairs : nullptr;
  run_split_channels(split_jobs_, job_, 2, use_workers, [this](int32_t c) { process_channel(c); });
  for (int32_t c = 0; c < 2; ++c) {
    const float* out = lanes_[c].out.get();
    for (int32_t p = 0; p < n; ++p) block[2 * p + c] = out[p];
  }

  const float strength = settings->strength;
  const float T = std::max(clip_level, 0.00001f);
  constexpr double kMeterScale = 1.4144272;
  for (int c = 0; c < 2; ++c) {
    const double rms_in = std::sqrt(call_.energy_in[c] / n);
    const double rms_out = std::sqrt(call_.energy_out[c] / n);
    const float in = static_cast<float>(kMeterScale * rms_in / T);
    // The output reading mixes the two rms values by strength: at 0 it equals the input reading,
    // at 1 it is the shaped bass alone.
    const float out = static_cast<float>(kMeterScale * ((1.0 - strength) * rms_in + strength * rms_out) / T);
    input_peak[c] = std::max(input_peak[c], in);
    output_peak[c] = std::max(output_peak[c], out);
    // The recent values start over from this block when a restart was requested, while the peaks
    // keep growing until reset.
    input_recent[c] = meter_restart ? in : std::max(input_recent[c], in);
    output_recent[c] = meter_restart ? out : std::max(output_recent[c], out);
  }
  meter_restart = 0;
  input_fresh = output_fresh = 1;
  // Clearing the block pointer turns a later run_lane_job into a no-op.
  call_ = Call{};
}

void BassBoost::use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job;
  if (thread_workspaces != nullptr) set_up({.thread_workspaces = thread_workspaces});
}

void BassBoost::run_lane_job(int32_t lane) {
  if (lane == 1 && call_.block != nullptr) process_channel(1);
}

// The stage's steps on one channel: pair p of the interleaved block is its
// sample p, and the window tables are read at the pair's own float.
void BassBoost::process_channel(int32_t c) {
  const BassBoostSettings& s = *settings;
  const Call& call = call_;
  const int32_t n = call.n;
  const bool mirrored = call.mirrored;
  const float strength = s.strength;
  // The floor keeps V finite: a drive of 0 gives P = 0.02 and V = 50, a drive of 1 gives 2 and
  // 0.5.
  const float P = 2.0f * std::max(s.drive, 0.01f);
  const float V = 1.0f / P;
  const int32_t k = mirrored ? 2 : 1;
  const int32_t order = fft_order() + (mirrored ? 1 : 0);
  const float* Z = call.inverse_window;
  const float* W = call.window;
  const float* S = call.input_window;
  auto z = [Z, c](int32_t p) { return Z ? Z[2 * p + c] : 1.0f; };
  auto w = [W, c](int32_t p) { return W ? W[2 * p + c] : 1.0f; };
  LaneBuffers& lane = lanes_[c];
  float* x = lane.block.get();
  float* low = lane.low.get();
  const float* block = call.block;
  const int32_t samples = n * k;

  // Pre-gain. The mirrored half is taken from the already scaled samples, so
  // it carries the factor P twice; the mirror only feeds the filters' edges,
  // and it is kept as the processor has always done it.
  if (mirrored) {
    // Mirrored blocks lose their window here, before filtering, and get it back at the output.
    // Longer blocks stay windowed and shed it only around the shaper.
    for (int32_t p = 0; p < n; ++p) x[p] = P * z(p) * block[2 * p + c];
    for (int32_t m = 0; m < n; ++m) x[n + m] = P * x[n - 1 - m];
  } else {
    for (int32_t p = 0; p < n; ++p) x[p] = block[2 * p + c] * P;
  }

  double e_in = 0.0;
  lowpass_channel(c, order, s.input_lowpass_start, s.input_lowpass_end, x, low);
  if (!s.preserve_louder_peaks && strength > 0.99f && strength < 1.01f) {
    // The whole low band leaves; the shaped one comes back with share s.
    for (int32_t p = 0; p < samples; ++p) x[p] -= low[p];
    for (int32_t p = 0; p < n; ++p) e_in += double(low[p]) * low[p];
  } else {
    if (s.preserve_louder_peaks) {
      // Peaks above the ceiling stay in the block untouched.
      if (mirrored || !S) {
        for (int32_t p = 0; p < samples; ++p) low[p] = std::clamp(low[p], -clip_level, clip_level);
      } else {
        for (int32_t p = 0; p < n; ++p) {
          // The bass still carries the window here, so the ceiling has to follow it; a flat one
          // would let peaks near the block edges through.
          const float ceiling = clip_level * S[2 * p + c];
          low[p] = std::max(-ceiling, std::min(ceiling, low[p]));
        }
      }
      // Clamping adds harmonics above the bass range, so the result is filtered again, in place,
      // before it is subtracted.
      lowpass_channel(c, order, s.input_lowpass_start, s.input_lowpass_end, low, low);
    }
    for (int32_t p = 0; p < n; ++p) {
      e_in += double(low[p]) * low[p];
      x[p] -= strength * low[p];
    }
  }

  const float g = kBoostHalfPi / std::max(clip_level, 0.000001f);
  if (mirrored) {
    for (int32_t p = 0; p < samples; ++p) low[p] = boost_shape(low[p], g, clip_level);
  } else {
    // Shaping without the window holds every sample to the same ceiling wherever it sits in the
    // block; w then puts the window back.
    for (int32_t p = 0; p < n; ++p) low[p] = boost_shape(low[p] * z(p), g, clip_level) * w(p);
  }
  lowpass_channel(c, order, s.output_lowpass_start, s.output_lowpass_end, low, low);

  double e_out = 0.0;
  float* out = lane.out.get();
  for (int32_t p = 0; p < n; ++p) {
    e_out += double(low[p]) * low[p];
    const float restore = mirrored ? w(p) : 1.0f;
    // V undoes the pre-gain, so at strength 0 the normal output equals the input up to rounding.
    // The difference output carries just the shaped bass share.
    out[p] = s.difference ? V * strength * low[p] * restore : (x[p] + strength * low[p]) * V * restore;
  }
  call_.energy_in[c] = e_in;
  call_.energy_out[c] = e_out;
}

}  // namespace kalvora
