/*
 * Turns the phase of audio by an angle that varies with frequency, in two ways. The first builds
 * per-bin cosine and sine tables and applies them through a convolver, with a circular transform
 * per block as the fallback. The second sends an impulse through the first at order 12, cuts a
 * short FIR from the result and runs it ahead of a magnitude correction. Both remember the
 * settings their tables came from and skip a rebuild while nothing has changed.
 */
#include "dsp/fft/phase_rotator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

FftFilter::FftFilter(const StageWorkspace& workspace, PhaseRotatorSettings* settings_record)
    : settings(settings_record), convolver(workspace) {
  set_up({.workspace = &workspace, .overlap_shift = 0});
  sample_rate = 0.0f;
  set_fft_order(12);
  new_data = 0;
  build_response();
}

void FftFilter::reset() { convolver.reset(); }

void FftFilter::restart_running_state() { convolver.restart_running_state(); }

// Changes N only. The tables keep the bins of the old size until build_response runs, so the two
// calls belong together, as in ImpulseResponseStereo::process.
void FftFilter::set_fft_order(int32_t order) {
  if (order < 1 || order > 12) return;
  set_up({.fft_order = order});
}

void FftFilter::build_response() {
  if (settings == nullptr) return;
  // Both floors of 1 keep b + c - a above zero in the phase formula, since the smoothed c does not
  // fall below a for a smoothness from 0 to 1.
  const float a = std::max(settings->start_frequency, 1.0f);
  const float b = std::max(settings->start_speed, 1.0f);
  const float w = settings->smoothness;
  const float h = settings->rotations;
  const int32_t n = fft_size();
  if (sample_rate == cached_rate && n == cached_n && a == cached_start && b == cached_speed && w == cached_smooth &&
      h == cached_rotations) {
    return;
  }
  cached_rate = sample_rate;
  cached_n = n;
  cached_start = a;
  cached_speed = b;
  cached_smooth = w;
  cached_rotations = h;

  const float fs = sample_rate == 0.0f ? 44100.0f : sample_rate;
  const int32_t half = half_size();
  const float df = fs * 0.5f / static_cast<float>(half);
  const double pi = std::acos(-1.0);
  float c = a;
  double wobble_phase = 0.0;
  for (int32_t k = 0; k < half; ++k) {
    const float f = static_cast<float>(k) * df;
    // One-pole smoothing of the frequency along the bins.
    c = c * w + std::max(a, f) * (1.0f - w);
    double wobble = 0.0;
    // The ripple starts above 200 Hz and reaches its full depth of half a turn near 11.6 kHz.
    // Dividing by n keeps its spacing in Hz: below 200 Hz it steps 0.05 cycles per bin at n = 4096
    // and 0.1 at 2048, whose bins are twice as wide.
    if (fft_order() >= 11) {
      const double l = std::max(f - 200.0f, 0.0f);
      wobble_phase += 40.96 / (n * (0.0005 * l + 0.2));
      wobble = std::min(0.0000875 * l, 1.0) * std::sin(2.0 * pi * wobble_phase);
    }
    // Phase in units of pi, rising from 0 at c = a towards 2h, which is h full turns. With h = 1,
    // a = 100 and b = 1000, c = 1100 gives 2 * (1 - 1000 / 2000) = 1, half a turn.
    const double phase = wobble + 2.0 * h * (1.0 - b / (b + c - a));
    cos_table[k] = static_cast<float>(std::cos(pi * phase));
    sin_table[k] = static_cast<float>(std::sin(pi * phase));
    double shown = phase * n / 4096.0;
    // Wrapping a non-finite value would never end.
    if (!std::isfinite(shown)) shown = 0.0;
    shown = std::remainder(shown, 2.0);
    phase_display[k] = static_cast<float>(shown);
  }
  new_data = 1;
  kernel_stale = true;
  // At 44100 Hz and n = 4096 this is 928.8, so 928 bins. NaN and huge values are dealt with before
  // the cast, because converting them to an integer is undefined.
  const double below = 10000.0 / fs * n;
  bins_below_10k = std::min(half, below == below ? static_cast<int32_t>(std::clamp(below, 0.0, 1e6)) : 0);
}

// Multiplies each bin by cos - i sin, which keeps its magnitude: with co = 0 and si = 1, (1, 0)
// becomes (0, -1).
void FftFilter::multiply_spectrum(float* spectrum) const {
  const int32_t half = half_size();
  for (int32_t k = 0; k < half; ++k) {
    const float co = cos_table[k], si = sin_table[k];
    const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
    spectrum[2 * k] = re * co + im * si;
    spectrum[2 * k + 1] = im * co - re * si;
  }
}

void FftFilter::apply(float* planes, int32_t channel_count, uint8_t* order_flag) {
  if (planes == nullptr || channel_count < 1) return;
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channel_count; ++j) {
    const int32_t c = descending ? channel_count - 1 - j : j;
    float* x = planes + static_cast<size_t>(c) * 6144;
    fft_forward_in_place(x, fft_spec(fft_order()), fft_work_buffer());
    multiply_spectrum(x);
    fft_inverse_in_place(x, fft_spec(fft_order()), fft_work_buffer());
  }
}

void FftFilter::build_kernel() {
  const int32_t n = fft_size();
  const int32_t order = fft_order();
  // The circular response: a unit impulse's flat spectrum turned by the
  // tables (bin N/2 stays 1).
  for (int32_t k = 0; k <= n / 2; ++k) {
    frame[2 * k] = 1.0f;
    frame[2 * k + 1] = 0.0f;
  }
  multiply_spectrum(frame);
  fft_inverse_in_place(frame, fft_spec(order), fft_work_buffer());
  convolver.set_response(frame, order, false);
  kernel_stale = false;
}

void FftFilter::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag) {
  if (context == nullptr || planes == nullptr || channel_count < 1) return;
  // The order is compared as well because set_fft_order does not mark the kernel stale. The tables
  // must already fit the current N, since nothing here calls build_response.
  if (kernel_stale || convolver.response_order() != fft_order()) build_kernel();
  if (!convolver.process(context, planes, channel_count, order_flag)) apply(planes, channel_count, order_flag);
}

ImpulseResponseFilter::ImpulseResponseFilter() { reset(); }

void ImpulseResponseFilter::reset() {
  ProcessingStage::reset();
  for (auto& c : input_copy) std::fill(std::begin(c), std::end(c), 0.0f);
  look_ahead = 20;
  look_back = 112;
}

// Stores the sample in the ring, then sums from old to new: taps[0] meets the sample total steps
// back, taps[total] the one just written. The mask also wraps negative indices, as kRing is a
// power of two: p = 5 with total = 132 starts at -127 & 4095 = 3969. total must stay below kRing.
float ImpulseResponseFilter::fir_step(float x, int32_t channel) {
  float* h = history[channel];
  int32_t& p = position[channel];
  h[p] = x;
  float y = 0.0f;
  for (int32_t j = 0; j <= total; ++j) y += h[(p - total + j) & (kRing - 1)] * taps[j];
  p = (p + 1) & (kRing - 1);
  return y;
}

void ImpulseResponseFilter::process_block(const BlockContext* context, float* planes, int32_t channel_count,
                                          uint8_t* order_flag) {
  total = look_ahead + look_back;
  const int32_t length = std::clamp(context->block_length, 0, kRing);
  // Holding the overlap to half the block keeps tail_start at or beyond the head's end, so the
  // head's writes to copy cannot overwrite the previous tail before it is read.
  const int32_t overlap = std::clamp(context->overlap, 0, length / 2);
  const int32_t tail_start = length - overlap;
  const int32_t channels = std::clamp(channel_count, 0, kChannels);
  const WindowMasks& masks = *context->window_masks;
  const float* wx = masks.shape_ratio_a;
  const float* wo = masks.input_window;
  const float* wi = masks.inverse_window;
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channels; ++j) {
    const int32_t ch = descending ? channels - 1 - j : j;
    float* x = planes + static_cast<size_t>(ch) * 6144;
    float* copy = input_copy[ch];
    // From tail_start on, copy still holds the previous call's input. The head joins it, weighted,
    // to this block's samples before filtering and then puts the input window on the result.
    for (int32_t i = 0; i < overlap; ++i) {
      copy[i] = x[i];
      const float y = x[i] * wx[i] + copy[tail_start + i] * wx[tail_start + i];
      x[i] = fir_step(y, ch) * wo[i];
    }
    for (int32_t i = overlap; i < tail_start; ++i) {
      copy[i] = x[i];
      x[i] = fir_step(x[i], ch);
    }
    // The tail is filtered provisionally. The next block brings the same stretch again as its
    // head, so the ring and position are put back afterwards and those samples enter the history
    // once.
    std::copy(std::begin(history[ch]), std::end(history[ch]), std::begin(saved_history[ch]));
    saved_position[ch] = position[ch];
    for (int32_t i = tail_start; i < length; ++i) {
      copy[i] = x[i];
      x[i] = fir_step(x[i] * wi[i], ch) * wo[i];
    }
    std::copy(std::begin(saved_history[ch]), std::end(saved_history[ch]), std::begin(history[ch]));
    position[ch] = saved_position[ch];
  }
}

ImpulseResponseStereo::ImpulseResponseStereo(const StageWorkspace& workspace, LowLatencySettings* settings_record)
    : settings(settings_record),
      fir(std::make_unique<ImpulseResponseFilter>()),
      correction_filter(std::make_unique<BlockConvolver>(workspace)) {
  set_up({.workspace = &workspace});
  reset();
}

ImpulseResponseStereo::~ImpulseResponseStereo() = default;

void ImpulseResponseStereo::restart_running_state() {
  for (auto& c : fir->input_copy) std::fill(std::begin(c), std::end(c), 0.0f);
  for (auto& c : fir->history) std::fill(std::begin(c), std::end(c), 0.0f);
  for (auto& c : fir->saved_history) std::fill(std::begin(c), std::end(c), 0.0f);
  correction_filter->restart_running_state();
}

// bins_below_10k is never negative, so the -1 in cached_bins is enough to make the comparison in
// process fail.
void ImpulseResponseStereo::reset() {
  ProcessingStage::reset();
  cached_start = cached_speed = cached_smooth = cached_rotations = 0.0f;
  cached_bins = cached_ahead = cached_back = -1;
  cached_rate = -1.0f;
}

int32_t ImpulseResponseStereo::latency() const {
  return settings ? std::clamp(settings->look_ahead, 0, kMaxLookAhead) : 0;
}

void ImpulseResponseStereo::process(const BlockContext* context, float* planes, int32_t channel_count,
                                    FftFilter* response, uint8_t* order_flag) {
  if (context == nullptr || planes == nullptr || response == nullptr || response->settings == nullptr ||
      settings == nullptr || context->window_masks == nullptr)
    return;
  const int32_t order = context->fft_order;
  if (order < 1 || order > 12) return;
  const int32_t n = 1 << order;
  const PhaseRotatorSettings& rotator = *response->settings;
  const int32_t ahead = latency();
  // Keeps the taps inside the 4096-sample impulse: the highest index read is 2048 + 2047 = 4095,
  // the lowest 2048 - 2048 = 0.
  const int32_t back = std::clamp(settings->look_back, 0, std::min(2047, 4095 - ahead));
  // The response turns at the frequencies the settings name at the block's
  // own rate, as the block-transform rotator's does, whatever rate the
  // rotator was last built for.
  response->sample_rate = context->sample_rate;
  if (rotator.start_frequency != cached_start || rotator.start_speed != cached_speed ||
      rotator.smoothness != cached_smooth || response->bins_below_10k != cached_bins ||
      rotator.rotations != cached_rotations || n != cached_n || ahead != cached_ahead || back != cached_back ||
      !(response->sample_rate == cached_rate)) {
    cached_rate = response->sample_rate;
    cached_start = rotator.start_frequency;
    cached_speed = rotator.start_speed;
    cached_smooth = rotator.smoothness;
    cached_bins = response->bins_below_10k;
    cached_rotations = rotator.rotations;
    cached_n = n;
    cached_ahead = ahead;
    cached_back = back;
    fir->look_ahead = ahead;
    fir->look_back = back;
    const int32_t total = ahead + back;
    fir->total = total;

    // The impulse sits mid-frame so that the circular response has room for both lead and lag. It
    // is taken at order 12 whatever the block size; afterwards the rotator gets the block's order
    // and matching tables back.
    std::fill(std::begin(impulse), std::end(impulse), 0.0f);
    impulse[2048] = 1.0f;
    response->set_fft_order(12);
    response->build_response();
    response->apply(impulse, 1, order_flag);
    response->set_fft_order(order);
    response->build_response();
    // Stored in reverse to suit fir_step. With ahead = 20 and back = 112, taps[112] holds the
    // centre, impulse[2048], and meets the sample 20 steps back, the delay that latency() reports.
    for (int32_t j = 0; j <= total; ++j) fir->taps[j] = impulse[2048 + back - j];

    std::fill(taps_spectrum, taps_spectrum + n + 2, 0.0f);
    std::fill(unit_spectrum, unit_spectrum + n + 2, 0.0f);
    unit_spectrum[0] = 1.0f;
    for (int32_t i = 0; i <= total && i < n; ++i) taps_spectrum[i] = fir->taps[i];
    fft_forward_in_place(taps_spectrum, fft_spec(order), fft_work_buffer());
    fft_forward_in_place(unit_spectrum, fft_spec(order), fft_work_buffer());
    for (int32_t k = 0; k <= n / 2; ++k) {
      // The unit impulse goes through the same transform, so any scaling cancels in the ratio. A
      // bin at 0.8 gets 1.25; one at 0.25 would need 4 and is held to 2.
      const float j_mag = std::hypot(taps_spectrum[2 * k], taps_spectrum[2 * k + 1]);
      const float k_mag = std::hypot(unit_spectrum[2 * k], unit_spectrum[2 * k + 1]);
      correction[k] = j_mag > 0.0f ? std::clamp(k_mag / j_mag, 0.5f, 2.0f) : 2.0f;
    }
    correction[0] = 1.0f;
    // The correction's circular response (bin N/2 stays 1).
    for (int32_t k = 0; k <= n / 2; ++k) {
      correction_response[2 * k] = k < n / 2 ? correction[k] : 1.0f;
      correction_response[2 * k + 1] = 0.0f;
    }
    fft_inverse_in_place(correction_response, fft_spec(order), fft_work_buffer());
    correction_filter->set_response(correction_response, order, true);
  }
  fir->process_block(context, planes, channel_count, order_flag);
  // When the convolver declines the block, the same gains are applied as one circular transform
  // per channel, leaving bin N/2 alone.
  if (correction_filter->process(context, planes, channel_count, order_flag)) return;
  const int32_t channels = std::clamp(channel_count, 0, ImpulseResponseFilter::kChannels);
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channels; ++j) {
    const int32_t c = descending ? channels - 1 - j : j;
    float* x = planes + static_cast<size_t>(c) * 6144;
    fft_forward_in_place(x, fft_spec(order), fft_work_buffer());
    for (int32_t k = 0; k < n / 2; ++k) {
      x[2 * k] *= correction[k];
      x[2 * k + 1] *= correction[k];
    }
    fft_inverse_in_place(x, fft_spec(order), fft_work_buffer());
  }
}

}  // namespace kalvora
