#include "dsp/clipper/stereo_bass_protection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/stereo_channel_finish.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

constexpr int kStereoFrameFloats = StereoBassProtection::kMaxSize + 2;
constexpr float kStereoPi = 3.14159265358979f;

float stereo_bin_magnitude(const float* x, int k) {
  return std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
}

void stereo_copy(const float* source, float* destination, int n) {
  std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(std::max(n, 0)));
}

class ThreeBandTask final : public StereoChannelTask {
 public:
  ThreeBandTask(ChannelBassProtection* const ch[2], const float* s0, const float* s1, int offset)
      : ch_{ch[0], ch[1]}, spectra_{s0, s1}, offset_(offset) {}
  void run(int c) override { ch_[c]->three_band_pass(spectra_[c], offset_); }

 private:
  ChannelBassProtection* ch_[2];
  const float* spectra_[2];
  int offset_;
};

}  // namespace

StereoBassProtection::StereoBassProtection()
    : mean_envelope_(kStereoFrameFloats, 0.0f), blended_envelope_(kStereoFrameFloats, 0.0f) {
  for (int c = 0; c < 2; ++c) {
    for (std::vector<float>* v : {&spectrum_[c], &difference_copy_[c], &low_bass_unclipped_[c], &slope_merge_[c],
                                  &gap_saved_[c], &partial_sum_[c]}) {
      v->assign(kStereoFrameFloats, 0.0f);
    }
  }
  reset();
}

void StereoBassProtection::reset() {
  voice_hold_ = 1.0f;
  edge_length_ = -1;
  edge_flat_ = -1;
}

// The ends of the mean envelope take the values around the middle of the
// frame and fade back to their own: the split halves of a composite pass
// start and end there.
void StereoBassProtection::blend_envelope(int order, int n, bool single_sideband) {
  float* e = blended_envelope_.data();
  stereo_copy(mean_envelope_.data(), e, n);
  const int base = order < 10 ? 16 : (order == 10 ? 24 : 32);
  int length = single_sideband ? 2 * base : base;
  int flat = single_sideband ? base : base / 4;
  // Small frames: the fade stays inside each half.
  length = std::min(length, n / 2);
  flat = std::min(flat, length);
  if (length != edge_length_ || flat != edge_flat_) {
    const float step = length > flat ? 1.0f / static_cast<float>(length - flat) : 0.0f;
    for (int j = 0; j < length; ++j) {
      const float u = std::min(1.0f, std::max(0.0f, static_cast<float>(j - flat) * step));
      edge_table_[j] = length > flat ? 0.5f + 0.5f * std::cos(kStereoPi * u) : 1.0f;
    }
    edge_length_ = length;
    edge_flat_ = flat;
  }
  const float* t = edge_table_;
  for (int j = 0; j < length; ++j) e[j] = (1.0f - t[j]) * e[j] + t[j] * e[n / 2 + j];
  for (int j = 0; j < length; ++j) e[n - 1 - j] = (1.0f - t[j]) * e[n - 1 - j] + t[j] * e[n / 2 - 1 - j];
}

void StereoBassProtection::process(float* const frames[2], bool oversample, ChannelBassProtection* const channels[2],
                                   const StereoBassFlags& flags, const StereoBassWindows& windows,
                                   StereoBandHost& host) {
  ChannelBassProtection* const ch[2] = {channels[0], channels[1]};
  const ClipBassSettings& s = ch[0]->settings();
  const int order = ch[0]->order();
  const int n = ch[0]->size();
  const FftSpec* spec = fft_spec(order);
  StereoChannelFinish pair(ch, host);
  const float* w = windows.clip_window;
  const float* ws = windows.clip_window_split;
  const bool pc = flags.per_channel_clip;
  const bool keep_dc = !s.clip_dc;
  const float f1 = s.strict_frequency_1;
  const float f2 = s.strict_frequency_2;
  const int kf = std::min(150, std::max(0, 30 * (13 - order)));
  const float full = 32768.0f;
  const float bass_level = full * s.clip_level;
  float* b1[2] = {ch[0]->low_bass(), ch[1]->low_bass()};
  float* b2[2] = {ch[0]->upper_bass(), ch[1]->upper_bass()};
  float* b3[2] = {ch[0]->mid_band(), ch[1]->mid_band()};
  float* b4[2] = {ch[0]->high_band(), ch[1]->high_band()};
  float* sum[2] = {ch[0]->band_sum(), ch[1]->band_sum()};
  float* r1[2] = {ch[0]->highs_residue(), ch[1]->highs_residue()};
  float* r2[2] = {ch[0]->highs_residue_no_bass(), ch[1]->highs_residue_no_bass()};
  float* partial[2] = {partial_sum_[0].data(), partial_sum_[1].data()};
  float* spectra[2] = {spectrum_[0].data(), spectrum_[1].data()};

  for (int c = 0; c < 2; ++c) {
    if (s.difference) stereo_copy(frames[c], difference_copy_[c].data(), n);
    fft_forward(frames[c], spectra[c], spec, ch[c]->fft_work());
  }

  if (flags.all_bands) {
    ThreeBandTask three_band(ch, spectra[0], spectra[1], kf);
    host.run_channels(StereoBandHost::kThreeBandJob, three_band);
    const float* e0 = ch[0]->low_bass_envelope();
    const float* e1 = ch[1]->low_bass_envelope();
    for (int i = 0; i < n; ++i) mean_envelope_[i] = 0.5f * (e0[i] + e1[i]);
    if (!pc) blend_envelope(order, n, flags.single_sideband);
    const float* em = mean_envelope_.data();
    const float* eb = blended_envelope_.data();
    if (s.smooth_slope) {
      for (int c = 0; c < 2; ++c) stereo_copy(b1[c], low_bass_unclipped_[c].data(), n);
    }

    const int iterations = s.strictness;
    for (int j = 0; j < iterations; ++j) {
      const float progress = static_cast<float>(j) / static_cast<float>(std::max(1, iterations - 1));
      host.composite_clip_shaped(b1, em, eb, full, full, pc, j + 1, progress, 1.0f, false);
      pair.clip_bins_both(true, b1, keep_dc);
    }
    host.composite_clip(b1, em, eb, full, pc);

    if (s.smooth_slope) {
      for (int c = 0; c < 2; ++c) ch[c]->smooth_slope_merge(low_bass_unclipped_[c].data(), slope_merge_[c].data());
    }
    pair.move_highs_both(b1, b2, std::max(0.0f, f1 - 50.0f), f1);

    const int upper_iterations = std::min(iterations, 2);
    for (int j = 0; j < upper_iterations; ++j) {
      const float progress = static_cast<float>(j) / static_cast<float>(std::max(1, upper_iterations - 1));
      host.composite_clip_shaped(b2, w, ws, bass_level, bass_level, pc, j + 1, progress, 1.0f, false);
      pair.clip_bins_both(true, b2, keep_dc);
    }
    host.composite_clip(b2, w, ws, bass_level, pc);

    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) b1[c][i] += b2[c][i];
    }
    pair.high_pass_both(b2, f1, f2);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) b1[c][i] -= b2[c][i];
      ch[c]->shaper().extract_band(spectra[c], b3[c], static_cast<float>(kf + 500), 800.0f, 5000.0f, 6000.0f);
    }

    float mids_level = s.mids_level;
    if (s.voice_vibrations || ch[0]->band_levels().mid > 1.0f) {
      mids_level = voice_check(ch, windows, host, mids_level, s.voice_vibrations, n);
    }
    pair.move_highs_both(b2, b3, static_cast<float>(400 - kf), static_cast<float>(kf + 500));
    const float mids = full * mids_level;
    host.composite_clip(b3, w, ws, mids, pc);
    for (int pass = 0; pass < 2; ++pass) {
      pair.clip_bins_both(true, b3, keep_dc);
      host.composite_clip(b3, w, ws, mids, pc);
    }
  }

  // The highs, always clipped as the multiplex.
  for (int c = 0; c < 2; ++c) {
    ch[c]->shaper().extract_band(spectra[c], b4[c], 5000.0f, 6000.0f, -1.0f, -1.0f);
  }
  pair.move_highs_both(b3, b4, 3600.0f, 5000.0f);
  const float h = full * s.highs_level * (oversample ? 0.95f : 1.0f);
  host.composite_clip(b4, w, ws, h, false);
  for (int c = 0; c < 2; ++c) fft_forward_in_place(b4[c], spec, ch[c]->fft_work());
  pair.clip_bins_both(false, b4, true);
  for (int c = 0; c < 2; ++c) {
    ch[c]->shaper().band_pass_bins(b4[c], static_cast<float>(kf + 500), 1000.0f, -1.0f, -1.0f);
    fft_inverse_in_place(b4[c], spec, ch[c]->fft_work());
  }
  host.composite_clip(b4, w, ws, h, false);

  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) b2[c][i] += b1[c][i];
  }
  pair.low_pass_to_both(b2, b1, f1, f2);
  double eh = 0.0;
  double er = 0.0;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) {
      b2[c][i] -= b1[c][i];
      const double r = static_cast<double>(b1[c][i]) + b2[c][i] + b3[c][i];
      eh += static_cast<double>(b4[c][i]) * b4[c][i];
      er += r * r;
    }
  }
  const float high = ChannelBassProtection::level_after_highs_share(eh, er, ch[0]->band_levels().high);
  ch[0]->band_levels().high = high;
  ch[1]->band_levels().high = high;

  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) {
      sum[c][i] = b1[c][i] + b2[c][i] + b3[c][i] + b4[c][i];
      r2[c][i] = b2[c][i] + b3[c][i] + b4[c][i];
    }
  }
  if (s.upsampled_highs_clipping) {
    host.composite_clip_16x(sum, w);
    host.composite_clip_16x(r2, w);
  } else {
    host.composite_clip(sum, w, ws, full, false);
    host.composite_clip(r2, w, ws, full, false);
  }
  // What the highs add when the full sum is clipped, with and without the deep bass.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) partial[c][i] = b1[c][i] + b2[c][i] + b3[c][i];
  }
  host.composite_clip(partial, w, ws, full, false);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) {
      r1[c][i] = sum[c][i] - partial[c][i];
      partial[c][i] = b2[c][i] + b3[c][i];
    }
  }
  host.composite_clip(partial, w, ws, full, false);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) r2[c][i] -= partial[c][i];
    ch[c]->filter_residues();
    for (int i = 0; i < n; ++i) frames[c][i] = b1[c][i] + b2[c][i] + b3[c][i];
  }
  host.composite_clip(frames, w, ws, bass_level, pc);
  pair.channel_pass_both(spectra, frames);

  if (s.difference) {
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) frames[c][i] -= difference_copy_[c][i];
    }
  }
}

// Voice-like intermodulation of bass and mids, measured over both channels:
// sets both channels' mid level and may lower the mids ceiling.
float StereoBassProtection::voice_check(ChannelBassProtection* const ch[2], const StereoBassWindows& windows,
                                        StereoBandHost& host, float mids_level, bool reduce_vibrations, int n) {
  const float fs = ch[0]->sample_rate();
  const float* w = windows.clip_window;
  const auto multiple_of_8_above = [&](float hz) {
    const int k = std::min(n / 2, static_cast<int>(hz * static_cast<float>(n) * (1.0f / fs) + 0.5f));
    return std::min((k + 7) & ~7, n / 2);
  };
  const int ka = multiple_of_8_above(1000.0f);
  const int kb = multiple_of_8_above(3000.0f);
  float* v[2] = {ch[0]->band_sum(), ch[1]->band_sum()};
  float peak = 0.0f;
  float sums[2] = {0.0f, 0.0f};
  float sw = 0.0f;
  for (int i = 0; i < n; ++i) sw += w[i];
  for (int c = 0; c < 2; ++c) {
    const float* b1 = ch[c]->low_bass();
    const float* b3 = ch[c]->mid_band();
    for (int i = 0; i < n; ++i) {
      peak = std::max(peak, std::fabs(b1[i]));
      sums[c] += std::fabs(b1[i]);
      v[c][i] = b3[i] + b1[i];
    }
  }
  const float g = 32768.0f - std::max(sums[0], sums[1]) / sw;
  for (int c = 0; c < 2; ++c) {
    clip_to_envelope(ch[c]->mid_band(), gap_saved_[c].data(), w, n, g, ch[c]->settings().factors);
  }
  host.composite_clip(v, w, windows.clip_window_split, g, true);

  const FftSpec* spec = fft_spec(ch[0]->order());
  float a3 = 1.0f, aw = 1.0f, av = 1.0f, dw = 1.0f, dv = 1.0f;
  for (int c = 0; c < 2; ++c) {
    float* x3 = ch[c]->high_band();
    float* xw = ch[c]->highs_residue();
    float* xv = ch[c]->highs_residue_no_bass();
    fft_forward(ch[c]->mid_band(), x3, spec, ch[c]->fft_work());
    fft_forward(gap_saved_[c].data(), xw, spec, ch[c]->fft_work());
    fft_forward(v[c], xv, spec, ch[c]->fft_work());
    for (int k = ka; k < kb; ++k) {
      const float m3 = stereo_bin_magnitude(x3, k);
      const float mw = stereo_bin_magnitude(xw, k);
      const float mv = stereo_bin_magnitude(xv, k);
      a3 += m3;
      aw += mw;
      av += mv;
      dw += std::max(0.0f, mw - m3);
      dv += std::max(0.0f, mv - m3);
    }
  }
  const float qv = std::max(0.0f, 1.0f - av / a3);
  const float r = (dv / dw) * (qv > 0.0f ? std::max(0.0f, 1.0f - aw / a3) / qv : 0.0f);
  const float a1 = std::min(1.0f, std::max(0.0f, 1.0f - 0.4f * (r - 1.5f)));
  const float mid = 1.0f + a1 * (ch[0]->band_levels().mid - 1.0f);
  ch[0]->band_levels().mid = mid;
  ch[1]->band_levels().mid = mid;
  const float c = std::max(std::min(1.0f, std::max(0.5f, 1.0f - (r - 6.0f) / 6.0f)), voice_hold_);
  voice_hold_ = std::min(1.0f, std::max(0.5f, 1.0f - 0.4f * (r - 2.5f)));
  if (!reduce_vibrations) return mids_level;
  return std::min(mids_level, std::max(c * mids_level, std::min(1.0f, std::max(0.0f, 1.0f - peak / 32768.0f))));
}

}  // namespace kalvora
