/*
 * Turns a curve of delay against frequency into FIR taps and runs blocks through them. Each block
 * passes on its rate and transform order and then asks for a rebuild, which returns at once unless
 * a design input moved. A rebuild rotates the phases of an impulse's spectrum, transforms back,
 * windows the result and hands the taps to the stage. The design size is fixed at 16,384 points,
 * so the block's transform order does not alter the taps.
 */
#include "dsp/fft/equalizers.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/curve_sampling.h"
#include "platform/fft.h"
#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/float_index.h"

namespace kalvora {

namespace {

// Whole samples from a window position computed from settings; NaN and huge
// values stay clear of the integer conversion.
int32_t window_position(double value) { return float_index(value, -1000000, 1000000, 0); }

}  // namespace

// No taps are designed here: the rate stays 0 until process or update_response supplies one.
PhaseEqualizer::PhaseEqualizer(const StageWorkspace* thread_workspaces, PhaseEqualizerSettings* settings_record)
    : settings(settings_record), stage(std::make_unique<PhaseEqualizerStage>(thread_workspaces)) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
  sample_rate = 0.0f;
  set_fft_order(12);
}

PhaseEqualizer::~PhaseEqualizer() = default;

void PhaseEqualizer::set_fft_order(int32_t order) {
  if (order < 1 || order > 12) return;
  set_up({.fft_order = order});
}

void PhaseEqualizer::build_response(const EqCurve& curve) {
  const float lookahead = settings->lookahead;
  const float slope = settings->lookahead_slope;
  // The curve is recognised by its change counter alone, so an edit must move the counter to reach
  // the taps.
  if (sample_rate == cached_rate && curve.change_counter == cached_curve_counter && cached_size == kDesignSize &&
      lookahead == cached_lookahead && slope == cached_slope) {
    return;
  }
  cached_rate = sample_rate;
  cached_curve_counter = curve.change_counter;
  cached_size = kDesignSize;
  cached_lookahead = lookahead;
  cached_slope = slope;

  const int32_t half = kDesignSize / 2;
  const float rate = sample_rate;
  float* c = delay_curve;
  sample_curve_to_bins(curve, rate, kDesignSize, c, false);
  // The rotation loop below also reads bin half, which borrows its neighbour's delay.
  c[half] = c[half - 1];

  // A unit impulse at the centre, turned into the all-pass spectrum.
  std::fill(response, response + kDesignSize + 2, 0.0f);
  response[half] = 1.0f;
  fft_forward_in_place(response, fft_spec(kDesignOrder), fft_work_buffer());
  const double d = 237.34177 / (1.94481e9 / rate);
  // Phase origin: zero phase at the first bin of least delay.
  double sum = 0.0, origin = 0.0;
  float least = c[0];
  for (int32_t k = 0; k < half; ++k) {
    sum -= d * c[k];
    if (c[k] < least) {
      least = c[k];
      origin = sum;
    }
  }
  // Phase is the running sum of delay. With delays 2, 1, 3 in units of d, origin is -3 and z runs
  // -1, 0, 3.
  double z = origin;
  float cmin = 10.0f, cmax = -10.0f;
  const double pi = std::acos(-1.0);
  for (int32_t j = 0; j <= half; ++j) {
    cmin = std::min(cmin, c[j]);
    cmax = std::max(cmax, c[j]);
    z += d * c[j];
    const float co = static_cast<float>(std::cos(pi * z));
    const float si = static_cast<float>(std::sin(pi * z));
    const float re = response[2 * j], im = response[2 * j + 1];
    // Multiplying by cos - i sin turns the phase by -pi z and keeps each bin's magnitude.
    response[2 * j] = re * co + im * si;
    response[2 * j + 1] = im * co - re * si;
  }
  fft_inverse_in_place(response, fft_spec(kDesignOrder), fft_work_buffer());
  float* g = response;
  // After the reversal a longer delay sits at a lower index, hence the largest delay sets g_early
  // and the smallest g_late.
  std::reverse(g, g + kDesignSize);

  const int32_t g_late = window_position(8192.0 - 0.0012500001 * cmin * rate);
  const int32_t g_early = window_position(8192.0 - 0.0012500001 * cmax * rate);
  const int32_t quarter = (g_late - g_early) / 4;
  const int32_t margin = quarter + 16;
  const int32_t m = window_position(margin * static_cast<double>(lookahead) + 0.5);
  const int32_t v = window_position(static_cast<double>(g_late) + m);
  const int32_t fade_in = margin / 2;
  const int32_t fade_out = window_position(m * static_cast<double>(slope) + 0.5);
  const int32_t t = g_early - margin;
  if (t >= 0 && fade_in >= 1) {
    for (int32_t i = 0; i < fade_in && t + i < kDesignSize; ++i)
      g[t + i] *= static_cast<float>(i + 1) / static_cast<float>(fade_in);
  }
  if (v < kDesignSize && fade_out >= 1) {
    for (int32_t i = 0; i < fade_out && v - i >= 0; ++i)
      g[v - i] *= static_cast<float>(i + 1) / static_cast<float>(fade_out);
  }
  // The window runs from first up to but not including last, held inside the response when the
  // delays push either end past it.
  const int32_t first = t >= 2 ? t : 1;
  const int32_t last = std::min(v, kDesignSize - 1);
  // A flat zero curve with lookahead 1 gives margin 16, m 16, t 8176 and v 8208, so 32 taps and a
  // latency of 17.
  const int32_t count = std::clamp(last - first, 0, PhaseEqualizerStage::kMaxTaps);
  stage->tap_offset = 0;
  stage->tap_count = count;
  for (int32_t i = 0; i < count; ++i) stage->taps[i] = g[first + i];
  stage->mark_taps_changed();
  // The convolution plays tap i back A - i samples late; a flat curve leaves
  // its impulse at position half - 1 of the reversed response.
  latency_ = count > 0 ? first + count - (half - 1) : 0;
}

void PhaseEqualizer::update_response(float rate) {
  sample_rate = rate;
  build_response(settings->curve);
}

void PhaseEqualizer::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag) {
  if (context == nullptr || settings == nullptr) return;
  // Must precede build_response, which reads the rate from this member.
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order()) set_fft_order(context->fft_order);
  build_response(settings->curve);
  stage->process(context, planes, channel_count, order_flag, settings->slow_fir != 0, settings->lookahead);
}

}  // namespace kalvora
