#include "dsp/fft/fft_band_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fft.h"
#include "stage/float_index.h"
#include "stage/split_jobs.h"

namespace kalvora {

namespace {

constexpr int32_t kLowpassPlaneStride = 6144;

// Truncates a bin position computed from settings; NaN and huge values must
// not reach the integer conversion.
int32_t bin_index(double position) { return float_index(position, -10000000, 10000000, 0); }

// Weights falling by `slope` a bin from 1 at `start` to `stop`, with `stop`
// held to the half spectrum; a start below bin 0 begins part way down.
// Returns the held stop.
int32_t linear_fade(float* weights, int32_t start, int32_t stop, double slope, int32_t half) {
  double gain = 1.0;
  if (start < 0) {
    gain = 1.0 + start * slope;
    start = 0;
  }
  stop = std::clamp(stop, 0, half);
  for (int32_t i = start; i < stop; ++i) {
    weights[i] = static_cast<float>(gain);
    gain -= slope;
  }
  return stop;
}

}  // namespace

void crossover_low_weights(int32_t n, float sample_rate, float start_hz, float stop_hz, float* weights) {
  const int32_t half = n / 2;
  const double fs = sample_rate;
  std::fill(weights, weights + half + 1, 1.0f);
  if (!(fs > 0.0) || !std::isfinite(fs)) return;
  int32_t stop = bin_index(n / fs * stop_hz);
  int32_t start = bin_index(start_hz * n / fs);
  const double slope = 1.0 / ((static_cast<double>(stop) - start) + 0.00001);
  stop = linear_fade(weights, start, stop, slope, half);
  std::fill(weights + stop, weights + half + 1, 0.0f);
}

FftBandFilter::FftBandFilter(const StageWorkspace& workspace, int32_t order_arg, float* shared_buffer,
                             OutputFilterSettings* settings_record)
    : settings(settings_record ? settings_record : &own_settings), buffer(shared_buffer), order_argument(order_arg) {
  set_up({.workspace = &workspace});
  spectrum = alloc_filled_floats(kSpectrumFloats, 0.0f);
  // The fast splits transform 2N points into the spectrum buffer.
  max_order = std::clamp(std::max(order_arg < 0 ? -order_arg : order_arg, 12), 1, 15);
  curve = alloc_filled_floats(static_cast<size_t>(1 << max_order) / 2 + 1, 1.0f);
  park = alloc_filled_floats(static_cast<size_t>(2) << max_order, 0.0f);
  if (order_arg > 0) framing = std::make_unique<StftFraming>(max_order);
  set_fft_order(11, 8);
}

FftBandFilter::~FftBandFilter() {
  free_aligned_64(park);
  free_aligned_64(curve);
  free_aligned_64(spectrum);
}

void FftBandFilter::set_fft_order(int32_t order, int32_t band_spacing_value) {
  if (order < 1 || order > max_order) return;
  set_up({.fft_order = order, .overlap_shift = 0});
  band_spacing = band_spacing_value;
  if (framing && framing->set_layout(order, hop())) framing->build_delayed_hann_window();
}

void FftBandFilter::process_frame() {
  if (!framing) return;
  framing->analyse_frame(*this, spectrum);
  // The curve's gain at 0 Hz scales the frame means.
  frame_means[0] = framing->means[0];
  frame_means[1] = framing->means[1];
  apply_crossover(spectrum);
  framing->means[0] = frame_means[0];
  framing->means[1] = frame_means[1];
  framing->synthesise_frame(*this, spectrum);
}

float FftBandFilter::push_sample(float value) {
  if (!framing) return 0.0f;
  return framing->push(value, [](void* self) { static_cast<FftBandFilter*>(self)->process_frame(); }, this);
}

bool FftBandFilter::build_curve(bool with_highpass, bool scale_means) {
  const int32_t n = fft_size();
  const int32_t half = half_size();
  const double fs = sample_rate;
  std::fill(curve, curve + half + 1, 1.0f);
  if (!(fs > 0.0) || !std::isfinite(fs)) return false;

  // Low-pass part: a linear fade from start to stop, zero above.
  int32_t stop = bin_index(n / fs * settings->lowpass_frequency);
  int32_t start;
  if (settings->fade_start >= 0.0f) {
    start = bin_index(settings->fade_start * n / fs);
  } else {
    const int32_t width = std::max(2, (10 * n) / 2048);
    start = bin_index(stop - width * 44100.0 / fs);
  }
  if (settings->hard_cut) start = stop;
  const double slope = 1.0 / ((static_cast<double>(stop) - start) + 0.00001);
  if (start <= 0 && scale_means) {
    const double dc = 1.0 - (-static_cast<double>(start)) * slope;
    frame_means[0] = static_cast<float>(frame_means[0] * dc);
    frame_means[1] = static_cast<float>(frame_means[1] * dc);
  }
  stop = linear_fade(curve, start, stop, slope, half);
  for (int32_t i = stop; i < half; ++i) curve[i] = 0.0f;

  // High-pass part: a few steeply falling weights from the cut-off bin down.
  if (with_highpass && settings->linear_phase_highpass) {
    const double x = settings->highpass_frequency * n / fs;
    int32_t k = bin_index(x);
    float g = static_cast<float>(1.0 - (x - k));
    if (!settings->highpass_exact) {
      g = std::min(g, 0.7f);
      if (g < 0.25f) {
        ++k;
        g = std::min(std::max(4.0f * g, 0.75f), 1.0f);
      }
    } else if (settings->highpass_lower_bin) {
      --k;
    }
    const float decay = std::min(102.4f / static_cast<float>(std::max(hop(), 1)), 0.5f);
    k = std::min(k, half);
    for (int32_t i = k; i >= 0; --i) {
      curve[i] *= g;
      g *= decay;
    }
  }
  return true;
}

void FftBandFilter::apply_crossover(float* stereo_spectrum) {
  build_curve(true, true);
  // The Nyquist bin is only touched by the high-pass (the low-pass leaves it).
  const int32_t half = half_size();
  for (int32_t i = 0; i <= half; ++i) {
    const float g = curve[i];
    float* bin = stereo_spectrum + 4 * i;
    bin[0] *= g;
    bin[1] *= g;
    bin[2] *= g;
    bin[3] *= g;
  }
}

void FftBandFilter::fft_lowpass(float* planes, int32_t channel_count, uint8_t* order_flag) {
  fft_lowpass_with_copy(planes, nullptr, channel_count, order_flag, nullptr);
}

void FftBandFilter::fft_lowpass_with_copy(float* planes, float* copy, int32_t channel_count, uint8_t* order_flag,
                                          uint8_t* copy_order_flag) {
  if (planes == nullptr || channel_count < 1) return;
  const int32_t order = fft_order();
  const int32_t half = half_size();
  if (order > 12) return;  // planes hold 6144 floats
  if (!build_curve(true, true)) return;
  // The copy's own call builds the same curve again, scaling the frame means
  // once more.
  if (copy != nullptr) build_curve(true, true);
  curve[half] = 0.0f;
  int32_t live = half + 1;
  while (live > 0 && curve[live - 1] == 0.0f) --live;
  lowpass_live_bins_ = live;
  if (order_flag != nullptr) *order_flag = *order_flag != 0 ? 0 : 1;
  if (copy != nullptr && copy_order_flag != nullptr) *copy_order_flag = *copy_order_flag != 0 ? 0 : 1;
  // Channels share only the curve, which stays as it is until the next call:
  // the order they run in does not change a bit.
  lowpass_planes_ = planes;
  lowpass_copy_ = copy;
  lowpass_channels_ = std::min(channel_count, kSplitJobChannels);
  run_split_channels(split_jobs, job, lowpass_channels_, use_workers, [this](int32_t c) { lowpass_channel(c); });
  // Channels past the lanes (a count no chain uses) in turn.
  for (int32_t c = lowpass_channels_; c < channel_count; ++c) lowpass_channel(c);
}

void FftBandFilter::use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces) {
  split_jobs = jobs;
  job = job_code;
  set_up({.thread_workspaces = thread_workspaces});
}

void FftBandFilter::run_lowpass_job(int32_t channel) {
  if (channel < 1 || channel >= lowpass_channels_ || lowpass_planes_ == nullptr) return;
  lowpass_channel(channel);
}

void FftBandFilter::lowpass_channel(int32_t c) {
  lowpass_plane(lowpass_planes_ + static_cast<size_t>(c) * kLowpassPlaneStride, c);
  if (lowpass_copy_ != nullptr) lowpass_plane(lowpass_copy_ + static_cast<size_t>(c) * kLowpassPlaneStride, c);
}

void FftBandFilter::lowpass_plane(float* x, int32_t c) {
  const int32_t order = fft_order();
  const int32_t half = half_size();
  uint8_t* work = c < kStageThreadBuffers && thread_fft_buffer(c) != nullptr ? thread_fft_buffer(c) : fft_work_buffer();
  // The bins above the low-pass end up 0 whatever the transform puts there:
  // the forward transform leaves them out and the inverse reads them as 0.
  // A curve live to the top takes the plain calls, which skip the padded
  // ones' bookkeeping.
  const int32_t live = std::min(lowpass_live_bins_, half + 1);
  const bool padded = live <= half;
  if (padded)
    fft_forward_low_bins(x, x, live, fft_spec(order), work);
  else
    fft_forward_in_place(x, fft_spec(order), work);
  for (int32_t i = 0; i < live; ++i) {
    x[2 * i] *= curve[i];
    x[2 * i + 1] *= curve[i];
  }
  if (padded)
    fft_inverse_padded_in_place(x, live, fft_spec(order), work);
  else
    fft_inverse_in_place(x, fft_spec(order), work);
}

void FftBandFilter::complement_curve() {
  const int32_t half = half_size();
  for (int32_t i = 0; i < half; ++i) curve[i] = 1.0f - curve[i];
  curve[half] = 0.0f;
}

void FftBandFilter::split(const float* data, float* output, bool high) {
  const int32_t order = fft_order();
  const int32_t n = fft_size();
  const int32_t half = half_size();
  if (high) {
    build_curve(false, false);
    complement_curve();
  } else {
    build_curve(true, false);
    curve[half] = 0.0f;
  }
  // The pairs as one real sequence of 2N points: a channel's content at
  // k fs/N lies in bins k and N - k.
  forward_fft(order + 1, data, spectrum);
  for (int32_t i = 0; i <= half; ++i) {
    const float g = curve[i];
    spectrum[2 * i] *= g;
    spectrum[2 * i + 1] *= g;
    const int32_t mirror = n - i;
    if (mirror != i) {
      spectrum[2 * mirror] *= g;
      spectrum[2 * mirror + 1] *= g;
    }
  }
  inverse_fft(order + 1, spectrum, output);
}

void FftBandFilter::split_low_in_place(float* data) { split(data, data, false); }
void FftBandFilter::split_low(const float* data, float* output) { split(data, output, false); }
void FftBandFilter::split_high_in_place(float* data) { split(data, data, true); }
void FftBandFilter::split_high(const float* data, float* output) { split(data, output, true); }

void FftBandFilter::route(float* work, float* data, float* second_output, float* third_output, int32_t count,
                          int32_t mode, int32_t part, int32_t third_selector) {
  if (data == nullptr) return;
  const int32_t n = fft_size();
  const int32_t half = half_size();
  const bool highpass = settings->linear_phase_highpass != 0;
  if (third_selector == 1) {
    if (mode == 2 && part == 1) return split_low_in_place(data);
    if (mode == 3 && part == 1 && !highpass) return split_high_in_place(data);
    if (mode == 3 && part == 2 && second_output != nullptr) {
      split_low(data, second_output);
      for (int32_t i = 0; i < 2 * n; ++i) data[i] -= second_output[i];
      return;
    }
    if (mode == 0 && part == 3 && !highpass && second_output != nullptr) return split_high(data, second_output);
    if (mode == 0 && part == 2 && second_output != nullptr) return split_low(data, second_output);
  }
  if (work == nullptr || buffer == nullptr) return;
  const int32_t floats = 2 * std::clamp(count, 0, n);

  if (mode == 4 || mode == 5) {
    std::memmove(work, data, sizeof(float) * 4 * static_cast<size_t>(half));
    std::fill(work + 4 * half, work + 4 * half + 4, 0.0f);
    if (mode == 5) inverse_fft_stereo(work, fft_order(), data);
  } else {
    forward_fft_stereo(work, fft_order(), data);
  }
  const bool parked = part == 3 || third_selector == 3;
  if (mode == 7) {
    std::memcpy(parked ? park : data, work, sizeof(float) * 4 * static_cast<size_t>(half));
    if (part == 7 && second_output != nullptr)
      std::memcpy(second_output, work, sizeof(float) * 4 * static_cast<size_t>(half));
  }
  if (mode == 0 && part == 7 && third_selector == 1) return;

  float* low = buffer;
  apply_crossover(work);
  inverse_fft_stereo(work, fft_order(), low);

  auto deliver = [&](float* out, int32_t selector) {
    if (out == nullptr) return;
    if (selector == 2) std::memcpy(out, low, sizeof(float) * static_cast<size_t>(floats));
    if (selector == 3)
      for (int32_t i = 0; i < floats; ++i) out[i] = data[i] - low[i];
  };
  deliver(second_output, part);
  deliver(third_output, third_selector);
  if (mode == 2) std::memcpy(data, low, sizeof(float) * static_cast<size_t>(floats));
  if (mode == 3)
    for (int32_t i = 0; i < floats; ++i) data[i] -= low[i];
  if (mode == 7 && parked) std::memcpy(data, park, sizeof(float) * static_cast<size_t>(floats));
}

void FftBandFilter::resample_band_limited(const float* source, int32_t input_order, float* destination,
                                          int32_t output_order, float cutoff, float rate) {
  if (input_order < kMinFftOrder || input_order > kMaxFftOrder || output_order < kMinFftOrder ||
      output_order > kMaxFftOrder) {
    return;
  }
  forward_fft(input_order, source, spectrum);
  const int32_t g = 1 << output_order;
  const int32_t input_size = 1 << input_order;
  // The cut-off comes from settings: a NaN or huge value must not become the index.
  float cutoff_bin = static_cast<float>(input_size) * cutoff / rate;
  if (!(cutoff_bin == cutoff_bin)) cutoff_bin = 0.0f;
  cutoff_bin = std::clamp(cutoff_bin, -1.0e6f, 1.0e6f);
  int32_t h = static_cast<int32_t>(cutoff_bin) + 12;
  h = std::min(h, g / 2 - 1);
  h = std::max(h, 0);
  // The spectrum buffer holds bins up to 2^15, so every g/2 fits.
  for (int32_t k = h; k <= g / 2; ++k) spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
  last_cutoff_bin = h;
  last_half_output_length = g / 2;
  inverse_fft(output_order, spectrum, destination);
}

}  // namespace kalvora
