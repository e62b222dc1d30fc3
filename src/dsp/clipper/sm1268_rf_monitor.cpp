// The output monitor's RF spectrum view on the SM.1268 mask filter.

#include <algorithm>
#include <cmath>

#include "dsp/clipper/sm1268_mask_filter.h"
#include "dsp/common/fft_resample.h"
#include "platform/fft.h"
#include "stage/float_index.h"
#include "stage/sample_range.h"

namespace kalvora {

void Sm1268MaskFilter::feed_rf_monitor(float x) {
  if (rf_.window_width < 0.0f) rf_.window_width = sample_rate * 9.369141e-07f;
  rf_.ring[static_cast<size_t>(rf_.write_index)] = x;
  rf_.write_index = (rf_.write_index + 1) & (kRfFrame - 1);
  if (++rf_.sample_count < kRfHop) return;
  rf_.sample_count = 0;
  analyse_rf_frame();
}

void Sm1268MaskFilter::analyse_rf_frame() {
  // The last frame, oldest first, with ramps over its outer quarters.
  constexpr int32_t q = kRfFrame / 4;
  float* frame = rf_.frame.data();
  for (int32_t i = 0; i < kRfFrame; ++i) {
    float ramp = 1.0f;
    if (i < q) ramp = std::min(2.0f * static_cast<float>(i) / q, 1.0f);
    if (i >= kRfFrame - q) ramp = std::min(2.0f * static_cast<float>(kRfFrame - i) / q, 1.0f);
    frame[i] = rf_.ring[static_cast<size_t>((rf_.write_index + i) & (kRfFrame - 1))] * ramp;
  }
  if (!upsample_in_place(frame, 4, 12, fft_work_buffer())) return;

  // FM model: the carrier at a quarter of the raised rate; the raised frame
  // carries a quarter of the level, so full scale deviates by 75 kHz.
  const float rate = sample_rate > 0.0f ? sample_rate : 1.0f;
  const float k = (75000.0f / (4.0f * rate)) * 0.0001220703125f;
  const float* sine = weights_.sine_table();
  float* modulated = rf_.modulated.data();
  float phase = 0.0f;  // cycles
  for (int32_t i = 0; i < kRfModulated; ++i) {
    // An extreme frame value can leave the phase non-finite: entry 0 then.
    modulated[i] = sine[float_index(4096.0f * phase, 0, 4095)];
    const float y = finite_or(frame[i], 0.0f);
    phase += 0.25f - k * y;
    phase -= std::floor(phase);  // keeps the table index exact over the frame
  }

  weights_.build(2, rf_.window_width, rate, kRfFrame);
  const float* window = weights_.kernel();
  const FftSpec* spec = fft_spec(8);
  if (weights_.frame_length() != 256 || !spec) return;
  std::fill(std::begin(rf_.bin_maxima), std::end(rf_.bin_maxima), 0.0f);
  float* spectrum = rf_.spectrum;
  for (int32_t start = kRfFrame - 64; start < kRfModulated - kRfFrame + 64; start += 32) {
    for (int32_t i = 0; i < 256; ++i) spectrum[i] = modulated[start + i] * window[i];
    fft_forward_in_place(spectrum, spec, fft_work_buffer());
    for (int32_t b = 0; b < kRfBins; ++b)
      rf_.bin_maxima[b] =
          std::max(rf_.bin_maxima[b], spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1]);
  }
  update_rf_view();
}

void Sm1268MaskFilter::update_rf_view() {
  const float norm = weights_.kernel_sum() > 0.0f ? weights_.kernel_sum() : 1.0f;
  for (int32_t u = 0; u < kRfDisplayPoints; ++u) {
    const int32_t j = std::min(weights_.monitor_index(u), kRfBins - 2);
    const float t = weights_.monitor_fraction(u);
    const float a = std::sqrt(rf_.bin_maxima[j]);
    const float b = std::sqrt(rf_.bin_maxima[j + 1]);
    const float value = (b * t + (1.0f - t) * a) * 2.0f / norm;
    for (auto& peaks : rf_.display_peaks) peaks[u] = std::max(peaks[u], value);
  }
  ++rf_.view_count;
}

}  // namespace kalvora
