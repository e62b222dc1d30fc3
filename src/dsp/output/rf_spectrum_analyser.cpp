#include "dsp/output/rf_spectrum_analyser.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/fft_resample.h"
#include "platform/fft.h"
#include "stage/float_index.h"
#include "stage/sample_range.h"

namespace kalvora {

RfSpectrumAnalyser::RfSpectrumAnalyser(const StageWorkspace& workspace)
    : ring_(new float[kFrame]()), frame_(new float[kModulated + 8]()), modulated_(new float[kModulated]()) {
  set_up({.workspace = &workspace, .fft_order = 12});
}

void RfSpectrumAnalyser::feed(float x) {
  if (window_width_ < 0.0f) window_width_ = sample_rate * 9.369141e-07f;
  ring_[write_index_] = x;
  write_index_ = (write_index_ + 1) & (kFrame - 1);
  if (++sample_count_ < kHop) return;
  sample_count_ = 0;
  analyse();
}

void RfSpectrumAnalyser::analyse() {
  // The last frame, oldest first, with ramps over its outer quarters.
  constexpr int32_t q = kFrame / 4;
  float* frame = frame_.get();
  for (int32_t i = 0; i < kFrame; ++i) {
    float ramp = 1.0f;
    if (i < q) ramp = std::min(2.0f * static_cast<float>(i) / q, 1.0f);
    if (i >= kFrame - q) ramp = std::min(2.0f * static_cast<float>(kFrame - i) / q, 1.0f);
    frame[i] = ring_[(write_index_ + i) & (kFrame - 1)] * ramp;
  }
  if (!upsample_in_place(frame, 4, 12, fft_work_buffer())) return;

  // FM model: the carrier at a quarter of the raised rate; the raised frame
  // carries a quarter of the level, so full scale deviates by 75 kHz.
  const float rate = sample_rate > 0.0f ? sample_rate : 1.0f;
  const float k = (75000.0f / (4.0f * rate)) * 0.0001220703125f;
  const float* sine = weights_.sine_table();
  float phase = 0.0f;  // cycles
  for (int32_t i = 0; i < kModulated; ++i) {
    // An extreme frame value can leave the phase non-finite: entry 0 then.
    modulated_[i] = sine[float_index(4096.0f * phase, 0, 4095)];
    const float y = finite_or(frame[i], 0.0f);
    phase += 0.25f - k * y;
    phase -= std::floor(phase);  // keeps the table index exact over the frame
  }

  weights_.build(2, window_width_, rate, kFrame);
  const float* window = weights_.kernel();
  const int32_t length = weights_.frame_length();
  const FftSpec* spec = fft_spec(8);
  if (length != 256 || !spec) return;
  std::fill(std::begin(bin_maxima_), std::end(bin_maxima_), 0.0f);
  for (int32_t start = kFrame - 64; start < kModulated - kFrame + 64; start += 32) {
    for (int32_t i = 0; i < 256; ++i) spectrum_[i] = modulated_[start + i] * window[i];
    fft_forward_in_place(spectrum_, spec, fft_work_buffer());
    for (int32_t b = 0; b < kBins; ++b)
      bin_maxima_[b] = std::max(bin_maxima_[b], spectrum_[2 * b] * spectrum_[2 * b] + spectrum_[2 * b + 1] * spectrum_[2 * b + 1]);
  }
  update_view();
}

void RfSpectrumAnalyser::update_view() {
  const float norm = weights_.kernel_sum() > 0.0f ? weights_.kernel_sum() : 1.0f;
  for (int32_t u = 0; u < kDisplayPoints; ++u) {
    const int32_t j = std::min(weights_.monitor_index(u), kBins - 2);
    const float t = weights_.monitor_fraction(u);
    const float a = std::sqrt(bin_maxima_[j]);
    const float b = std::sqrt(bin_maxima_[j + 1]);
    const float value = (b * t + (1.0f - t) * a) * 2.0f / norm;
    for (auto& peaks : display_peaks_) peaks[u] = std::max(peaks[u], value);
  }
  ++view_count_;
}

}  // namespace kalvora
