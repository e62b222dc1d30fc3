/*
 * Corrects the volume and phase of a signal in the frequency domain, interpolating between 21
 * points, and writes test tones and test signals into ring buffers. The correction has two
 * entrances: band_step transforms one whole block, while push_sample feeds a sliding transform
 * whose frames pass through process_frame and apply_calibration. Both ask correction_points for
 * their values each time, so a changed record takes effect at the next block or frame. The sliding
 * path and the tone generator work with the stored sample rate, which starts at 0 and which
 * band_step sets. Each generator keeps its own phase from block to block.
 */
#include "dsp/output/output_band_filter.h"

#include <algorithm>
#include <cmath>

#include "settings/bs412_settings.h"
#include "platform/fft.h"

namespace kalvora {

namespace {

constexpr float kBandEdges[20] = {0.0f,    20.0f,   40.0f,   80.0f,   160.0f,  320.0f,  640.0f,
                                  1280.0f, 2560.0f, 5120.0f, 10240.0f, 19000.0f, 23000.0f, 28000.0f,
                                  33000.0f, 38000.0f, 43000.0f, 48000.0f, 53000.0f, 57000.0f};
constexpr float kCalibrationPi = 3.1415927f;
constexpr double kToneTwoPi = 6.2831855;  // 2 pi as the float nearest it
constexpr double kToneTwoPiWrap = 6.2831854820251465;

struct FixedTestFrequency {
  int32_t type;
  float hz;
};
constexpr FixedTestFrequency kFixedTestFrequencies[] = {
    {3, 400.0f}, {4, 5023.11f}, {5, 6360.78f}, {6, 8665.62f}, {7, 13587.0f}, {8, 31189.4f}};

// Types 3 to 8 override the record: type 4 gives 5023.11 Hz whatever test_signal_frequency holds.
// Other types take the record's value unchecked, so the caller has to deal with a value that is
// not finite.
float test_signal_frequency_hz(const FmCalibration& record) {
  for (const FixedTestFrequency& f : kFixedTestFrequencies)
    if (f.type == record.test_signal_type) return f.hz;
  return record.test_signal_frequency;
}

// Ramp rising from -Ln to +Lp with rounded turns at both ends (levels in
// units of full scale).
float shaped_ramp(int32_t type, float phase, float positive, float negative) {
  // The first tenth of the cycle rests at zero; the remaining nine tenths are stretched to u =
  // 0..1.
  float u = std::max((phase - 0.1f) * 1.1111112f, 0.0f);
  float knee;
  float span;
  if (type == 9) {
    // The knee splits the ramp in the ratio of the two levels, so one slope reaches both. With
    // positive 1.25 and negative 1.0 the span is 2.25 and the knee 0.556: u rises to 1.25 / 2.25,
    // then jumps to -1.0 / 2.25.
    span = negative + positive;
    knee = span > 0.0f ? positive / span : 0.5f;
  } else {
    knee = 0.5f;
    // Here the ramp is symmetric and sized for the larger level; the smaller side is cut flat by
    // the clamp at the end.
    span = 2.0f * std::max(negative, positive);
  }
  if (u > knee) u -= 1.0f;
  auto quarter_cos = [](float v) { return std::cos(1.5707964f * v); };
  float y;
  if (u <= knee - 0.03333333f) {
    if (u < knee - 1.0f + 0.03333333f) {
      // Over the last thirtieth on either side of the jump, v runs from 0 to 1 and blends the
      // straight line into a cosine that ends at 0. Both sides of the jump therefore meet at zero
      // instead of stepping from peak to peak.
      float v = ((knee - 0.9666667f) - u) * 30.000002f;
      v *= v;
      y = 32767.0f * span * ((1.0f - v) * u + v * (knee - 1.0f) * quarter_cos(v));
    } else {
      y = 32767.0f * span * u;
    }
  } else {
    float v = 1.0f - (knee - u) * 30.000002f;
    v *= v;
    y = 32767.0f * span * ((1.0f - v) * u + knee * quarter_cos(v) * v);
  }
  return std::max(std::min(1.0280299f * y, 32767.0f * positive), -32767.0f * negative);
}

// Square wave from its odd harmonics below the half period H, tapered, with
// the flat parts cut straight.
float band_limited_square(float phase, float step, int32_t half_period) {
  const double s0 = std::sin(2.0 * M_PI * static_cast<double>(phase));
  float y;
  // For very long periods the plain sign of the sine is used. Of the two square types only type 2
  // gets here, because type 1 comes in with a step of at least 0.002.
  if (step < 5.6689343e-05f) {
    y = s0 >= 0.0 ? 1.0f : -1.0f;
  } else {
    // The sine level beyond which the output is simply held at its limit, saving the harmonic sum
    // there. A half period of 32 or less gives 1, so nothing is cut; 512 gives 2 * (1 - 0.9) =
    // 0.2.
    const float flat = std::clamp(
        2.0f * (1.0f - std::log2(static_cast<float>(std::max(half_period, 1))) * 0.1f), 0.025f, 1.0f);
    if (s0 < -flat) {
      y = -1.0f;
    } else if (s0 > flat) {
      y = 1.0f;
    } else {
      y = static_cast<float>(s0);
      if (half_period > 3) {
        // The weights fall in a straight line to nearly zero at the last harmonic, which softens
        // the ringing of a sum that stops abruptly. For a half period of 20 they run from 0.9 at k
        // = 3 to 0.1 at k = 19, and are squared because 20 is below 51.
        const float fall = 2.0f / static_cast<float>(half_period);
        float weight = 1.0f - fall;
        for (int32_t k = 3; k < half_period; k += 2) {
          const float w = half_period < 51 ? weight * weight : weight;
          y += std::sin(6.2831855f * static_cast<float>(k) * phase) / static_cast<float>(k) * w;
          weight -= fall;
        }
      }
    }
  }
  // 1.2732395 is 4 / pi, the factor that turns the sum of sin(kx) / k over odd k into a square of
  // height 1. The held parts exceed full scale by it and are clamped back.
  return std::clamp(32767.0f * y * 1.2732395f, -32767.0f, 32767.0f);
}

// Square with sine-shaped edges, for periods too long for the additive form.
float soft_square(float phase) {
  // 62.831856 * 0.025 is pi / 2, so each edge is a quarter sine that meets the flat part at full
  // level.
  if (phase < 0.025f) return 32767.0f * std::sin(62.831856f * phase);
  if (phase > 0.475f && phase < 0.525f) return 32767.0f * std::sin((0.5f - phase) * 62.831856f);
  if (phase > 0.975f) return 32767.0f * std::sin((phase - 1.0f) * 62.831856f);
  return phase < 0.5f ? 32767.0f : -32768.0f;
}

// The factor v e^(-i phi) of the calibration bands on every bin below N/2 of
// a spectrum whose bin records hold `channels` complex values: the volume and
// the phase (in units of pi) interpolated linearly between the 21 points.
void apply_correction(float* bins, int32_t channels, int32_t n, float rate, const float* v, const float* p) {
  const float spacing = static_cast<float>(n) / rate;
  const float half = static_cast<float>(n / 2);
  auto edge_bin = [&](int32_t i) {
    // With a rate of 0 the spacing is infinite: edge 0 becomes NaN and so bin 0, the others land
    // on N/2, and the first band covers the whole spectrum.
    const float b = std::min(OutputBandFilter::band_edge_hz(i) * spacing, half);
    return b >= 0.0f ? static_cast<int32_t>(b) : 0;  // NaN and negatives give 0
  };
  const int32_t record = 2 * channels;
  for (int32_t i = 0; i < 20; ++i) {
    const int32_t lo = edge_bin(i);
    const int32_t hi = edge_bin(i + 1);
    // At low frequencies several edges can share a bin. With 8192 samples at 192000 Hz, 20 Hz
    // falls at 0.85 and thus in bin 0, so the first band is empty; skipping it also avoids
    // dividing by zero.
    if (hi <= lo) continue;
    const float step = 1.0f / static_cast<float>(hi - lo);
    for (int32_t b = lo; b < hi; ++b) {
      const float t = static_cast<float>(b - lo) * step;
      const float volume = v[i] * (1.0f - t) + v[i + 1] * t;
      const float phi = (p[i + 1] * t + p[i] * (1.0f - t)) * kCalibrationPi;
      const float c = std::cos(phi);
      const float s = std::sin(phi);
      for (int32_t ch = 0; ch < channels; ++ch) {
        float* value = bins + record * b + 2 * ch;
        const float x = volume * value[0];
        const float y = volume * value[1];
        value[0] = x * c + y * s;
        value[1] = y * c - x * s;
      }
    }
  }
}

}  // namespace

OutputBandFilter::OutputBandFilter(const StageWorkspace& workspace, const FmCalibration* calibration_record)
    : calibration(calibration_record) {
  sample_rate = 0.0f;
  set_up({.workspace = &workspace, .overlap_shift = 0});
  frame_spectrum = alloc_filled_floats((size_t{1} << kMaxFrameOrder) * 2 + 8, 0.0f);
  framing = std::make_unique<StftFraming>(kMaxFrameOrder);
  set_fft_order(13);
  OutputBandFilter::reset();
}

OutputBandFilter::~OutputBandFilter() { free_aligned_64(frame_spectrum); }

void OutputBandFilter::reset() { tone_phase = 0.0; }

void OutputBandFilter::set_fft_order(int32_t order) {
  set_up({.fft_order = order, .overlap_shift = 0});
  // An order above kMaxFrameOrder still serves band_step, but the sliding transform keeps its old
  // layout, since frame_spectrum has no room for more. An unchanged layout is left alone.
  if (order > kMaxFrameOrder || (framing->order() == order && framing->hop() == hop())) return;
  if (framing->set_layout(order, hop())) framing->build_delayed_hann_window();
}

float OutputBandFilter::push_sample(float value) {
  return framing->push(value, [](void* self) { static_cast<OutputBandFilter*>(self)->process_frame(); }, this);
}

void OutputBandFilter::process_frame() {
  // The two sizes differ after an order the framing did not take; correcting such a frame would
  // place the bands on the wrong bins.
  if (framing->size() != fft_size()) return;
  framing->analyse_frame(*this, frame_spectrum);
  apply_calibration(frame_spectrum);
  framing->synthesise_frame(*this, frame_spectrum);
}

void OutputBandFilter::apply_calibration(float* spectrum) {
  const int32_t n = fft_size();
  float v[kPoints];
  float p[kPoints];
  correction_points(v, p);
  // The means are held apart from the bins, so the bin loop does not reach them. They take the
  // volume alone, without a phase turn.
  framing->means[0] *= v[0];
  framing->means[1] *= v[0];
  apply_correction(spectrum, 2, n, sample_rate, v, p);
  std::fill(spectrum + 2 * n, spectrum + 2 * n + 4, 0.0f);
}

float OutputBandFilter::band_edge_hz(int32_t index) {
  return index >= 0 && index < 20 ? kBandEdges[index] : 192000.0f;
}

void OutputBandFilter::correction_points(float* v, float* p) const {
  std::fill(v, v + kPoints, 1.0f);
  std::fill(p, p + kPoints, 0.0f);
  if (!calibration) return;
  const FmCalibration& c = *calibration;
  // 0 Hz takes the 20 Hz correction, everything above 57 kHz the 57 kHz one.
  v[0] = c.volumes[0];
  p[0] = c.phases[0];
  for (int32_t i = 1; i < 20; ++i) {
    v[i] = c.volumes[i - 1];
    p[i] = c.phases[i - 1];
  }
  v[20] = v[19];
  p[20] = p[19];
  const int32_t mode = c.test_mode;
  const int32_t index = c.test_frequency_index;
  if (mode == 3) {
    // Phases are in units of pi, so this adds 45 degrees at 19 kHz, fading linearly to nothing at
    // the neighbouring points, 10240 and 23000 Hz. The next line clears the phase at 33, 38, 43
    // and 48 kHz.
    p[11] += 0.25f;
    p[14] = p[15] = p[16] = p[17] = 0.0f;
  }
  const bool keep_lower = mode == 4 || (mode == -1 && index == -2);
  const bool keep_upper = mode == 5 || (mode == -1 && index == -3);
  if (keep_lower) {
    // Points 12 to 14 are 23, 28 and 33 kHz, points 16 to 18 are 43, 48 and 53 kHz. Point 15, at
    // 38 kHz, keeps its volume, so the silenced side fades out between 38 and 43 kHz and returns
    // between 53 and 57 kHz.
    for (int32_t i : {12, 13, 14}) v[i] *= 2.0f;
    for (int32_t i : {16, 17, 18}) v[i] = 0.0f;
  } else if (keep_upper) {
    for (int32_t i : {16, 17, 18}) v[i] *= 2.0f;
    for (int32_t i : {12, 13, 14}) v[i] = 0.0f;
  }
}

void OutputBandFilter::band_step(int32_t order, float rate, const float* source, float* destination) {
  if (order != fft_order()) set_fft_order(order);
  sample_rate = rate;
  const FftSpec* spec = fft_spec(order);
  // Without a transform for this order the destination stays unwritten, though the new order and
  // rate have already been taken over.
  if (!spec) return;
  const int32_t n = fft_size();
  fft_forward(source, destination, spec, fft_work_buffer());
  float v[kPoints];
  float p[kPoints];
  correction_points(v, p);
  apply_correction(destination, 1, n, rate, v, p);
  destination[n] = 0.0f;
  destination[n + 1] = 0.0f;
  fft_inverse_in_place(destination, spec, fft_work_buffer());
}

float OutputBandFilter::next_tone_sample(float frequency) {
  const int32_t mode = calibration ? calibration->test_mode : 0;
  // Carried on the 38 kHz subcarrier, a baseband tone lands at the
  // calibration frequency.
  if (mode != 1 && frequency >= 23000.0f && frequency <= 53000.0f) frequency = std::fabs(38000.0f - frequency);
  if (frequency < sample_rate * 0.5f) {
    // The step stays below half a turn because the frequency is below half the rate, so one
    // subtraction is enough to wrap the phase. At or above half the rate the phase is parked
    // instead, and the output is a constant rather than an aliased tone.
    tone_phase += static_cast<double>(frequency / sample_rate) * kToneTwoPi;
    if (tone_phase > kToneTwoPiWrap) tone_phase -= kToneTwoPiWrap;
  } else {
    tone_phase = 0.707;
  }
  return static_cast<float>(std::sin(tone_phase) * 32767.0);
}

int32_t OutputBandFilter::write_test_tone(float* planes, int32_t count, int32_t n, int32_t overlap, float level) {
  if (!calibration || calibration->test_mode == 0 || n <= 0) return 0;
  const int32_t mode = calibration->test_mode;
  const float frequency = band_edge_hz(calibration->test_frequency_index);
  const int32_t channels = std::clamp(count, 0, 8);
  double next_phase = tone_phase;
  for (int32_t i = 0; i < n + 16; ++i) {
    const int32_t q = (((i - overlap / 2) % n) + n) % n;
    // The next block starts n - overlap samples later, so the phase it must resume from is the one
    // reached here, not the one at the end of the loop. With n = 4096 and overlap = 1024 it is
    // taken at step 3072.
    if (i == n - overlap) next_phase = tone_phase;
    const float tone = mode == -1 ? 0.0f : next_tone_sample(frequency);
    for (int32_t j = 0; j < channels; ++j) {
      float& slot = planes[static_cast<size_t>(j) * kPlaneStride + q];
      const float w = slot;
      float value = w;
      // Mode -1 generates no tone: it silences plane 1 and passes the others on, scaled by the
      // level. In the other modes plane 0 carries the tone, and the mode decides whether further
      // planes get it, its inverse or silence.
      if (mode == -1) {
        if (j == 1) value = 0.0f;
      } else if (j == 0) {
        value = tone;
      } else if (mode == 1) {
        value = tone;
      } else if (mode == 3) {
        value = -tone;
      } else if (mode == 2 || mode == 4 || mode == 5) {
        value = 0.0f;
      }
      value *= level;
      if (i >= n) {
        // The last 16 steps revisit the first positions: fade back to what
        // was written there.
        const float a = static_cast<float>(i - n + 1) * 0.0625f;
        value = w * a + value * (1.0f - a);
      }
      slot = value;
    }
  }
  tone_phase = next_phase;
  return 1;
}

float OutputBandFilter::test_signal_sample(int32_t type, float phase, float step, int32_t half_period) const {
  if (type == 9 || type == 10) return shaped_ramp(type, phase, test_level_positive, test_level_negative);
  // Near 40 samples per period and below, a square has too few harmonics left, so types 1 and 2
  // fall through to the sine. At 192000 Hz the limits 0.002 and 0.025 lie at 384 and 4800 Hz.
  if ((type == 2 && step < 0.025f) || (type == 1 && step >= 0.002f && step < 0.025f))
    return band_limited_square(phase, step, half_period);
  if (type == 1 && step < 0.002f) return soft_square(phase);
  return std::sin(6.2831855f * phase) * 32767.0f;
}

void OutputBandFilter::generate_test_signal(float* planes, int32_t count, int32_t n, int32_t overlap, float level,
                                            float rate) {
  if (!calibration || !calibration->test_signal_enabled || n <= 0) return;
  if (!(rate > 0.0f)) return;
  const int32_t type = calibration->test_signal_type;
  float frequency = test_signal_frequency_hz(*calibration);
  if (!std::isfinite(frequency)) frequency = 0.0f;
  const float period = std::min(std::trunc(rate / std::max(frequency, 0.01f)), 1.0e7f);
  // The cap bounds the harmonic loop, which runs once per output sample, to about 2500 sines.
  const int32_t half_period = std::min(static_cast<int32_t>(period) / 2, 5000);
  const float step = frequency / rate;
  const float gain = (test_scale_on ? test_scale * 0.5f : 1.0f) * level;
  const int32_t channels = std::clamp(count, 0, 8);
  float next_phase = test_phase;
  for (int32_t i = 0; i < n + 16; ++i) {
    const int32_t q = (((i - overlap / 2) % n) + n) % n;
    // As with the tone, the phase is noted where the next block begins, so the overlapping parts
    // of two blocks carry the same signal.
    if (i == n - overlap) next_phase = test_phase;
    test_phase += step;
    if (test_phase > 1.0f) test_phase -= 1.0f;
    // Negative or above-rate frequencies would leave the phase unbounded.
    if (test_phase > 1.0f || test_phase < 0.0f) test_phase -= std::floor(test_phase);
    const float y = test_signal_sample(type, test_phase, step, half_period) * gain;
    for (int32_t j = 0; j < channels; ++j) {
      float& slot = planes[static_cast<size_t>(j) * kPlaneStride + q];
      if (i >= n) {
        const float a = static_cast<float>(i - n + 1) * 0.0625f;
        slot = slot * a + y * (1.0f - a);
      } else {
        slot = y;
      }
    }
  }
  test_phase = next_phase;
}

}  // namespace kalvora
