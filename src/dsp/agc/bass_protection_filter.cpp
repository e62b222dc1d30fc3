/*
 * Scales the bins of one spectrum by gains that depend on the same bins of a reference spectrum,
 * one channel at a time. A caller either hands a whole stereo frame to process_stereo_frame, which
 * transforms it, limits one side after the other and writes it out, or packs the records itself
 * and calls update_fade_table and then filter_bins. limit_bins derives a level and a bass factor
 * for the whole frame and cuts the spectrum into segments; limit_segment computes the gain of each
 * bin. The limiting reads the fade table as it stands, so the table must be updated first.
 */
#include "dsp/agc/bass_protection_filter.h"

#include <algorithm>
#include <cmath>

#include "stage/float_index.h"
#include "stage/scratch_pool.h"

namespace kalvora {

namespace {

constexpr int32_t kOrder = 11;

float magnitude(float re, float im) { return std::sqrt(re * re + im * im + 1e-9f); }

void zero_record(float* bins, int32_t k) {
  float* record = bins + 4 * k;
  record[0] = record[1] = record[2] = record[3] = 0.0f;
}

// Truncates toward zero; settings and rates are outside input, so the index
// stays finite and bounded (NaN gives 0).
int32_t truncate_index(float value) { return float_index(value, -1048576, 1048576, 0); }

// Width of the automatic fades in bins at 44.1 kHz: about 215 Hz.
int32_t fade_width(int32_t n) { return std::max(2, 10 * n / 2048); }

}  // namespace

BassProtectionFilter::BassProtectionFilter(const StageWorkspace& workspace) {
  set_up({.workspace = &workspace, .fft_order = kOrder});
  reset();
}

void BassProtectionFilter::reset() {
  ProcessingStage::reset();
  strength = 2.0f;
  boost_ceiling = 2.0f;
  floor_mix = 1.0f;
  ratio = 1.0f;
  dc_ratio_factor = 1.0f;
  low_ratio_a = low_ratio_b = 1.0f;
  channel_weight[0] = channel_weight[1] = 0.0f;
  limit_on = 0;
  reduced_range = 0;
  low_band_extra = 0.0f;
  output_lowpass_on = 0;
  output_lowpass_hz = 0.0f;
  dc_segment_on = 0;
  fade_start_hz = fade_end_hz = 0.0f;
  // At a valid rate no frequency from zero up maps to an end bin of -1, so the next
  // update_fade_table rebuilds the table.
  fade_start_bin = fade_end_bin = -1;
}

int32_t BassProtectionFilter::bin_of(float hz) const {
  return truncate_index(hz * static_cast<float>(fft_size()) / sample_rate);
}

void BassProtectionFilter::process_stereo_frame(ScratchPool* pool, float* bins, const float* input_a,
                                                float* output, const float* input_b, int32_t output_mode,
                                                uint8_t input_b_is_spectrum) {
  if (!pool || !work_area() || half_size() > kMaxHalfSize || !(sample_rate > 0.0f)) return;
  float* x = claim_ss(pool);
  float* y = claim_ss(pool);
  if (x && y) {
    const int32_t half = half_size();
    forward_fft_stereo(x, fft_order(), input_a);
    const float* reference = input_b;
    if (!input_b_is_spectrum) {
      forward_fft_stereo(y, fft_order(), input_b);
      reference = y;
    }
    // side 0 = left, side 1 = right: limit one channel's bins at a time.
    for (int32_t side = 0; side < 2; ++side) {
      for (int32_t k = 0; k <= half; ++k) {
        bins[4 * k] = x[4 * k + 2 * side];
        bins[4 * k + 1] = x[4 * k + 2 * side + 1];
        bins[4 * k + 2] = reference[4 * k + 2 * side];
        bins[4 * k + 3] = reference[4 * k + 2 * side + 1];
      }
      // The last bin takes no part: it goes in as zero and is copied back as zero, in spectrum
      // output too.
      zero_record(bins, half);
      // process_bins takes its weight from current_weight, so this has to change with the side
      // before the call.
      current_weight = channel_weight[side];
      process_bins(bins);
      for (int32_t k = 0; k <= half; ++k) {
        x[4 * k + 2 * side] = bins[4 * k];
        x[4 * k + 2 * side + 1] = bins[4 * k + 1];
      }
    }
    if (output_mode == kOutputSpectrum) {
      std::copy(x, x + 4 * (half + 1), output);
    } else {
      zero_record(x, half);
      inverse_fft_stereo(x, fft_order(), output);
    }
  }
  release_ss(pool, y);
  release_ss(pool, x);
}

void BassProtectionFilter::process_bins(float* bins) {
  update_fade_table();
  filter_bins(bins, current_weight);
}

void BassProtectionFilter::update_fade_table() {
  const int32_t n = fft_size();
  const int32_t half = half_size();
  const int32_t width = fade_width(n);
  // Keeps the fade about equally wide in Hz at other rates: with N = 2048 it is 10 bins at 44100
  // Hz and 10 * 44100 / 48000, truncated to 9, at 48000 Hz.
  const int32_t width_bins = truncate_index(static_cast<float>(width) * 44100.0f / sample_rate);

  int32_t end = bin_of(fade_end_hz);
  int32_t start = fade_start_hz >= 0.0f ? bin_of(fade_start_hz) : end - width_bins;
  if (start != fade_start_bin || end != fade_end_bin) {
    fade_start_bin = start;
    fade_end_bin = end;
    // The small term keeps equal start and end bins from dividing by zero.
    const float slope = 1.0f / (static_cast<float>(end - start) + 0.00001f);
    float g = 1.0f;
    if (start < 0) {
      // A fade that begins below bin 0 is entered part of the way down: start -5 and end 5 give a
      // slope of 0.1 and a first gain of 0.5.
      g = 1.0f - static_cast<float>(-start) * slope;
      start = 0;
    } else {
      std::fill(fade_table, fade_table + std::min(start, half), 1.0f);
    }
    // Clamped after the slope is taken, so a fade that runs past N/2 keeps its steepness and is
    // cut off there.
    end = std::clamp(end, 0, half);
    for (int32_t k = start; k < end; ++k) {
      fade_table[k] = g;
      g -= slope;
    }
    if (end < half) std::fill(fade_table + end, fade_table + half, 0.0f);
  }
}

void BassProtectionFilter::filter_bins(float* bins, float weight) const {
  const int32_t n = fft_size();
  const int32_t half = half_size();
  const int32_t width = fade_width(n);
  const int32_t width_bins = truncate_index(static_cast<float>(width) * 44100.0f / sample_rate);
  limit_bins(bins, weight);

  if (output_lowpass_on) {
    int32_t end2 = bin_of(output_lowpass_hz);
    int32_t start2 = end2 - width_bins;
    const float slope2 = 1.0f / (static_cast<float>(end2 - start2) + 0.00001f);
    float g = 1.0f;
    if (start2 < 0) {
      // With N = 2048 at 44100 Hz and the lowpass at 100 Hz, end2 is 4 and start2 is -6, so bins 0
      // to 3 get 0.4, 0.3, 0.2 and 0.1 and the rest are cleared.
      g = 1.0f + static_cast<float>(start2) * slope2;
      start2 = 0;
    }
    end2 = std::clamp(end2, 0, half);
    for (int32_t k = start2; k < end2; ++k) {
      float* record = bins + 4 * k;
      for (int32_t i = 0; i < 4; ++i) record[i] *= g;
      g -= slope2;
    }
    for (int32_t k = end2; k < half; ++k) zero_record(bins, k);
  }
}

void BassProtectionFilter::limit_bins(float* bins, float weight) const {
  if (!limit_on) return;
  const int32_t n = fft_size();
  const int32_t half = half_size();
  int32_t range_end = reduced_range ? n / 32 : half;
  // filter_bins clears the bins past the lowpass corner afterwards, so limiting them would be
  // wasted work.
  if (output_lowpass_on) range_end = std::min(range_end, bin_of(output_lowpass_hz) + 1);
  range_end = std::clamp(range_end, 0, half);

  float level = 0.0f;
  // The level is used by ratio mode alone. Adding neighbouring reference bins catches a tone whose
  // energy falls between two of them.
  if (ratio != 1.0f) {
    float peak = 0.0f;
    float previous = 0.0f;
    for (int32_t k = 0; k < half; ++k) {
      const float b = magnitude(bins[4 * k + 2], bins[4 * k + 3]);
      peak = std::max(peak, b + previous);
      previous = b;
    }
    level = std::max(15000.0f, 0.025f * peak);
  }

  const float t = strength;
  float bass_factor = 0.0f;
  if (t > 0.0f) {
    float bass_level = 0.0f;
    for (int32_t k = 0; k < 10; ++k) {
      const float re = bins[4 * k];
      const float im = bins[4 * k + 1];
      // Weights of 1, 1/4, 1/9 and so on let the lowest bins dominate the bass level.
      const float weight = static_cast<float>(1.0 / ((k + 1) * (k + 1)));
      bass_level += std::sqrt(re * re + im * im) * weight;
    }
    float reference = 2.0f * bass_level;
    // The bass is compared with sums over octaves from bin 20 up. The guard and the exit test keep
    // these sums inside range_end: at N = 2048 with the full range the octaves start at 20, 40,
    // 80, 160 and 320, and the last one stops before bin 640 of 1024.
    if (range_end / 2 >= 21) {
      for (int32_t i = 20;; i *= 2) {
        float sum = 0.0f;
        for (int32_t j = i; j < 2 * i; ++j) sum += magnitude(bins[4 * j], bins[4 * j + 1]);
        reference = std::min(reference, sum);
        if (!(2 * i < range_end / 2)) break;
      }
    }
    // The weakest octave sets the reference, so bass that outweighs it lowers the factor. At N =
    // 2048 the divisor is 12582912 and an excess of half that gives 0.5. If no octave is below
    // twice the bass level, the factor is 1.
    const float excess = std::max(0.0f, bass_level - reference / 2.0f);
    bass_factor = std::min(1.0f, std::max(0.0f, 1.0f - excess / (6144.0f * static_cast<float>(n))));
  }

  const bool strength_mode = t > 0.0f;
  const int32_t low_end = half / 256;   // N/512
  const int32_t mid_end = half / 128;   // N/256
  const int32_t bin_5500 = bin_of(5500.0f);
  const int32_t bin_11000 = bin_of(11000.0f);
  if (dc_segment_on)
    limit_segment(bins, 0, 1, ratio * dc_ratio_factor, level, 0.0f, false, bass_factor, weight);
  // With N = 2048 at 44100 Hz and the full range, the segments from here on are bins 1 to 3, 4 to
  // 7, 8 to 254, 255 to 509 and 510 to 1023. Bin 0 belongs to the DC segment and passes unlimited
  // when that is off. The extra strength counts fully in the first of these and by half in the
  // second, where it divides the boost down.
  limit_segment(bins, 1, std::min(low_end, range_end), ratio, level, t * (1.0f + low_band_extra),
                strength_mode, bass_factor, weight);
  limit_segment(bins, std::max(low_end, 1), std::min(mid_end, range_end), ratio, level,
                t * (1.0f + 0.5f * low_band_extra), strength_mode, bass_factor, weight);
  limit_segment(bins, std::max(mid_end, 1), std::min(bin_5500, range_end), ratio, level, t,
                strength_mode, bass_factor, weight);
  limit_segment(bins, bin_5500, std::min(bin_11000, range_end), ratio, level, t, strength_mode,
                bass_factor, weight);
  limit_segment(bins, bin_11000, range_end, ratio, level, t, strength_mode, bass_factor, weight);
}

void BassProtectionFilter::limit_segment(float* bins, int32_t first, int32_t end, float b, float c,
                                         float s, bool strength_mode, float u, float weight) const {
  const int32_t n = fft_size();
  const int32_t half = half_size();
  first = std::max(first, 0);
  end = std::min(end, half);
  if (first >= end) return;
  const float full_fade = 6000.0f * static_cast<float>(n);
  const int32_t bin_2250 = bin_of(2250.0f);
  const int32_t bin_12500 = bin_of(12500.0f);
  const float delta = std::min(low_ratio_a, low_ratio_b) - 1.0f;
  const int32_t sixth = std::max(half / 6, 1);
  for (int32_t k = first; k < end; ++k) {
    float* record = bins + 4 * k;
    const float a_mag = magnitude(record[0], record[1]);
    const float b_mag = magnitude(record[2], record[3]);
    const float q = b_mag / a_mag;
    const float f = std::max(0.0f, 1.0f - static_cast<float>(k) * sample_rate / full_fade);
    // With a weight of 0.5 a bin at 3000 Hz has f = 0.5 and may reach 1.25 times its reference:
    // 200 against 100 gets a gain of 0.625 and ends at 125.
    const float allowance = q * (1.0f + f * weight);
    float gain;
    if (b != 1.0f) {
      float m = allowance;
      // Between 2250 and 12500 Hz the ratio fades in with the bin's own level, from nothing at c /
      // 2 to all of it at c, so a rising bin meets no jump. With b = 1.5, c = 20000 and a bin of
      // 15000 the factor is 1 + 2 * 0.5 * 5000 / 20000 = 1.25.
      if (k > bin_2250 && k < bin_12500 && a_mag < c) {
        if (a_mag > c / 2.0f) m *= 1.0f + 2.0f * (b - 1.0f) * (a_mag - c / 2.0f) / (c + 1e-9f);
      } else {
        m = b * m;
      }
      gain = std::min(1.0f, m);
    } else if (strength_mode) {
      // Stays at 1 up to a sixth of N/2 and falls to 0 at a third of it; above that, floor_mix
      // decides how much of the boost ceiling remains.
      const float lambda =
          std::min(1.0f, std::max(0.0f, 2.0f - static_cast<float>(k) / static_cast<float>(sixth)));
      const float limit = std::min(1.0f, allowance);
      // This mode can raise a bin. With u = 1, s = 2, delta = 0 and a reference five times the
      // bin, the boost is 2.5 and the limit 1, so the bin grows 2.5 times. Heavy bass lowers u and
      // with it the boost.
      float boost = u / (s * (1.0f + delta * fade_table[k])) * q;
      const float ceiling = 1.0f + boost_ceiling * (lambda + (1.0f - lambda) * floor_mix);
      if (!(boost >= 1.0f)) boost = 1.0f;  // also catches NaN
      if (boost > ceiling) boost = ceiling;
      gain = limit * boost;
    } else {
      gain = std::min(1.0f, allowance);
    }
    record[0] *= gain;
    record[1] *= gain;
  }
}

}  // namespace kalvora
