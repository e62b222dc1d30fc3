/*
 * Clips a frame in four overlapping bands (deep bass, upper bass, mids, highs), alternating
 * time-domain clips with bin clips in the spectrum, then adds the bands up again with the highs
 * entering as a filtered residue. The geometry has to be set before process, which stores the
 * settings and tables, splits and clips the bands, forms the residues and ends in finish. Band
 * buffers double as scratch space, so several steps depend on running before a later one
 * overwrites their input. The asymmetry peaks, overshoot ring, bass history and voice hold carry
 * over between frames until reset.
 */
#include "dsp/clipper/channel_bass_protection.h"
#include "dsp/clipper/voice_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/clip_limits.h"
#include "platform/fft.h"
#include "platform/vector_width.h"

namespace kalvora {
namespace {

// The two extra floats hold the last of the n/2 + 1 complex bins, so a full-size frame can be
// transformed in place.
constexpr int kFrameFloats = ChannelBassProtection::kMaxSize + 2;
constexpr int kFourTimesFloats = 4 * ChannelBassProtection::kMaxSize + 8;
constexpr int kMaxBlocks = 200;  // 25-sample blocks of the highs-vs-bass limiter

// A negative count copies nothing; without the max it would turn into a huge size_t.
void copy_n(const float* source, float* destination, int n) {
  std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(std::max(n, 0)));
}

#if defined(__x86_64__) || defined(__i386__)
// Adds the squares of x in double to e, eight samples widened and squared at
// a time and added one by one in order, as the plain loop does. Returns the
// samples done (a multiple of 8).
[[gnu::target("avx")]] int add_squares_avx(const float* x, int n, double& e) {
  // The aligned stores below need this 32-byte alignment.
  alignas(32) double squares[8];
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 xi = _mm256_loadu_ps(x + i);
    const __m256d x0 = _mm256_cvtps_pd(_mm256_castps256_ps128(xi));
    const __m256d x1 = _mm256_cvtps_pd(_mm256_extractf128_ps(xi, 1));
    _mm256_store_pd(squares, _mm256_mul_pd(x0, x0));
    _mm256_store_pd(squares + 4, _mm256_mul_pd(x1, x1));
    for (int k = 0; k < 8; ++k) e += squares[k];
  }
  return i;
}
#endif

float bin_magnitude(const float* x, int k) { return std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]); }

}  // namespace

// Buffers are sized for the largest frame, so changing the geometry resizes none of them. The
// three four-times buffers are the ones handed to clip_highs_4x, which writes 4N floats.
ChannelBassProtection::ChannelBassProtection()
    : low_bass_(kFrameFloats, 0.0f),
      upper_bass_(kFrameFloats, 0.0f),
      mid_band_(kFrameFloats, 0.0f),
      high_band_(kFourTimesFloats, 0.0f),
      low_bass_unclipped_(kFrameFloats, 0.0f),
      slope_merge_(kFrameFloats, 0.0f),
      input_copy_(kFrameFloats, 0.0f),
      band_sum_(kFourTimesFloats, 0.0f),
      mid_check_(kFrameFloats, 0.0f),
      highs_residue_(kFrameFloats, 0.0f),
      highs_residue_no_bass_(kFourTimesFloats, 0.0f),
      residue_low_(kFrameFloats, 0.0f),
      envelope_(kFrameFloats, 0.0f),
      low_bass_copy_(kFrameFloats, 0.0f),
      limit_ceiling_(kFrameFloats, 0.0f),
      limit_target_(kFrameFloats, 0.0f),
      residue_memory_(kFrameFloats, 0.0f),
      mid_limits_(kFrameFloats, 0.0f),
      overshoot_trace_(608, 0.0f),
      overshoot_ring_(kRingLength, 0.0f),
      level_no_bass_(kMaxBlocks, 0.0f),
      level_with_bass_(kMaxBlocks, 0.0f),
      block_ratio_(kMaxBlocks + 1, 0.0f),
      block_limit_(kMaxBlocks, 1.0f),
      level_table_(kMaxBlocks, 65536.0f),
      histogram_(1024, 0) {
  reset();
}

// Clears what carries over from frame to frame and leaves geometry, settings and band buffers
// alone. The asymmetry peaks start at 1, not 0, because the large one limits a divisor in
// three_band_pass.
void ChannelBassProtection::reset() {
  asym_small_peak_ = asym_large_peak_ = 1.0f;
  bass_target_ = 1.0f;
  bass_target_raised_ = 0.0f;
  bass_pass_count_ = 0;
  voice_hold_ = 1.0f;
  std::fill(overshoot_trace_.begin(), overshoot_trace_.end(), 0.0f);
  std::fill(overshoot_ring_.begin(), overshoot_ring_.end(), 0.0f);
  overshoot_ring_pos_ = 0;
  std::fill(std::begin(overshoot_followers_), std::end(overshoot_followers_), 0.0f);
  std::fill(std::begin(bass_rms_history_), std::end(bass_rms_history_), 0.0f);
  bass_rms_index_ = 0;
  std::fill(level_table_.begin(), level_table_.end(), 65536.0f);
}

// The order is held to 2..kMaxOrder, so a frame has at least 4 samples; order 11 gives 2048. The
// work buffer is borrowed, not copied, and must outlive the calls that transform.
void ChannelBassProtection::set_geometry(int order, float fs, uint8_t* fft_work) {
  order_ = std::clamp(order, 2, kMaxOrder);
  n_ = 1 << order_;
  fs_ = fs;
  fft_work_ = fft_work;
  shaper_.set_geometry(order_, fs, fft_work);
}

void ChannelBassProtection::begin(const ClipBassSettings& s, const BassProtectionTables& tables,
                                  const BassProtectionLinks& links) {
  s_ = s;
  // Strictness is the number of deep-bass passes, and each costs a forward and an inverse
  // transform, so the clamp also bounds the work per frame.
  s_.strictness = std::clamp(s.strictness, 0, 20);
  t_ = tables;
  links_ = links;
}

double ChannelBassProtection::energy(const float* x) const {
  double e = 0.0;
  int done = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) done = add_squares_avx(x, n_, e);
#endif
  for (int i = done; i < n_; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// Symmetric limit at the window's height: a window value of 0.5 allows -16384 to 16384. Unlike
// clip_to it ignores the settings' separate positive and negative factors.
float ChannelBassProtection::clamp_full_scale(float x, int i) const {
  const float c = 32768.0f * t_.clip_window[i];
  return std::max(-c, std::min(c, x));
}

// Above the f1..f2 slope the deep bass takes, bin by bin, whichever of the
// clipped and unclipped versions is stronger there.
void ChannelBassProtection::smooth_slope_merge(float* unclipped, float* merge) {
  const int n = n_;
  const float f1 = s_.strict_frequency_1;
  const float f2 = s_.strict_frequency_2;
  const FftSpec* spec = fft_spec(order_);
  float* b1 = low_bass_.data();
  shaper_.low_pass_to(b1, merge, f1, f2);
  shaper_.move_highs(unclipped, merge, f1, f2);
  fft_forward_in_place(b1, spec, fft_work_);
  fft_forward_in_place(merge, spec, fft_work_);
  // Compares squared magnitudes, which orders the bins as their magnitudes would without the
  // roots. On a tie the clipped bin stays, and a stronger bin is taken whole, so its phase comes
  // along.
  for (int k = 0; k <= n / 2; ++k) {
    const float pm = merge[2 * k] * merge[2 * k] + merge[2 * k + 1] * merge[2 * k + 1];
    const float pl = b1[2 * k] * b1[2 * k] + b1[2 * k + 1] * b1[2 * k + 1];
    if (pm > pl) {
      b1[2 * k] = merge[2 * k];
      b1[2 * k + 1] = merge[2 * k + 1];
    }
  }
  // Just b1 returns to samples; merge is left holding a spectrum.
  fft_inverse_in_place(b1, spec, fft_work_);
}

void ChannelBassProtection::clip_bins(float* x, bool transform, bool keep_dc) {
  clip_bins_to(x, links_.bin_limits, transform, keep_dc);
}

// With transform false, x must already be a spectrum and stays one; otherwise samples go in and
// samples come out.
void ChannelBassProtection::clip_bins_to(float* x, const float* limits, bool transform, bool keep_dc) {
  const FftSpec* spec = fft_spec(order_);
  if (transform) fft_forward_in_place(x, spec, fft_work_);
  bin_clipper_.clip(x, limits, nullptr, nullptr, n_, 1.0f, keep_dc, BinClipGeometry{fs_, n_, 0.0f});
  if (transform) fft_inverse_in_place(x, spec, fft_work_);
}

// The block's limits are measured before the pre-limiter, which lifts a
// steady tone's bins by an amount that differs from block to block; cut back
// to the limits, only the lifted bins of each tone's lobe were lowered, which
// reshaped each block's copy of the tone and moved its level at the block
// rate. The mids' bin clip is there for what the band clips add, so the
// frame's own bins as they reach the step stand as a floor; the clipper's
// steps after this one hold the frame to the limits.
void ChannelBassProtection::set_mid_limits(const float* spectrum) {
  const float* limits = links_.bin_limits;
  float* z = mid_limits_.data();
  // Limits come in pairs per bin, laid out like the spectrum, and both are raised to the bin's
  // magnitude. Limits of 100 on a bin of 120 become 120, while limits of 200 stay.
  for (int k = 0; k <= n_ / 2; ++k) {
    const float m = bin_magnitude(spectrum, k);
    z[2 * k] = std::max(limits[2 * k], m);
    z[2 * k + 1] = std::max(limits[2 * k + 1], m);
  }
}

// Needs set_mid_limits to have run for this frame, or the previous frame's limits would apply.
void ChannelBassProtection::clip_mid_bins(float* x) { clip_bins_to(x, mid_limits_.data(), true, !s_.clip_dc); }

float ChannelBassProtection::level_after_highs_share(double highs_energy, double rest_energy, float level) {
  // At digital silence (0 / 0) the highs count as none.
  const double share =
      rest_energy > 0.0 ? highs_energy / rest_energy : (highs_energy > 0.0 ? 1.0e30 : 0.0);
  // Ramps from 0 at a share of 0.1 to 1 at 0.35, so weak highs bring the level back to 1. A level
  // of 0.8 at a share of 0.225 gives a = 0.5 and returns 0.9.
  const float a = static_cast<float>(std::min(1.0, std::max(0.0, 4.0 * (share - 0.1))));
  return 1.0f + a * (level - 1.0f);
}

// Expects the clipped sum without highs in frame and the filtered residues in their buffers. The
// order matters: the first step uses frame as scratch and leaves its result in band_sum_, and the
// last rebuilds frame from that and the limited residue.
void ChannelBassProtection::finish(float* spectrum, float* frame) {
  scale_low_residue(frame);
  if (s_.highs_vs_bass_strictness > 0) limit_highs_vs_bass(highs_residue_no_bass_.data(), highs_residue_.data());
  reassemble_and_limit(spectrum, frame);
}

void ChannelBassProtection::spectral_pass(float* x, bool keep_dc) {
  clip_bins(x, true, keep_dc);
}

void ChannelBassProtection::clip_to(float* x, float level) {
  clip_envelope(x, t_.clip_window, n_, 1, level, s_.factors);
}

// 4x clip of the highs at a quarter of the level; the downsampling leaves the
// spectrum when asked. Each phase is clipped from the oversampler's raised
// block straight into x (4N floats), which saves copying the raise back.
void ChannelBassProtection::clip_highs_4x(float* x, float level, bool spectrum_only) {
  const float* raised = oversampler_.raise(x, 4, order_);
  if (!raised) return;
  // The four phases lie one after another, not interleaved, so each is a block of N samples that
  // shares the one window.
  for (int p = 0; p < 4; ++p) clip_to_envelope(raised + p * n_, x + p * n_, t_.clip_window, n_, level, s_.factors);
  oversampler_.downsample(x, spectrum_only);
}

void ChannelBassProtection::process(float* spectrum, float* frame, bool oversample, const ClipBassSettings& s,
                                    const BassProtectionTables& tables, const BassProtectionLinks& links) {
  begin(s, tables, links);
  const int n = n_;
  const float* w = t_.clip_window;
  const float f1 = s_.strict_frequency_1;
  const float f2 = s_.strict_frequency_2;
  // Widens the band edges for short frames, whose bins are coarse: order 11 gives 60 Hz, order 8
  // and below 150, order 13 and above 0.
  const int kf = std::min(150, std::max(0, 30 * (13 - order_)));
  const FftSpec* spec = fft_spec(order_);
  float* b1 = low_bass_.data();
  float* b2 = upper_bass_.data();
  float* b3 = mid_band_.data();
  float* b4 = high_band_.data();

  // Saved now because frame is overwritten before the difference is taken at the end.
  if (s_.difference) copy_n(frame, input_copy_.data(), n);
  fft_forward(frame, spectrum, spec, fft_work_);
  three_band_pass(spectrum, kf);
  // Has to be copied before the loop below clips b1.
  if (s_.smooth_slope) copy_n(b1, low_bass_unclipped_.data(), n);

  const int iterations = s_.strictness;
  for (int j = 0; j < iterations; ++j) {
    MemoryClip m;
    m.level = 32768.0f;
    m.floor = 32768.0f;
    m.count = j + 1;
    m.force = true;
    // Runs from 0 on the first pass to 1 on the last: five passes give 0, 0.25, 0.5, 0.75, 1. The
    // max keeps a single pass from dividing by zero.
    m.progress = static_cast<float>(j) / static_cast<float>(std::max(1, iterations - 1));
    m.block_sum = bass_dc_only_;
    clip_with_memory(b1, envelope_.data(), n, 1, BlockPart::whole, m, s_.factors, residue_memory_.data());
    spectral_pass(b1, !s_.clip_dc);
  }
  // Bin clipping can push samples back over the envelope, so a time clip comes last. At strictness
  // 0 it is the sole clip of the deep bass.
  if (bass_dc_only_) {
    clip_block_sum(b1, envelope_.data(), n, 32768.0f, s_.factors);
  } else {
    clip_envelope(b1, envelope_.data(), n, 1, 32768.0f, s_.factors);
  }

  if (s_.smooth_slope) smooth_slope_merge(low_bass_unclipped_.data(), slope_merge_.data());
  // Comes before the upper-bass clip, so whatever moves over from b1 is clipped there too.
  shaper_.move_highs(b1, b2, std::max(0.0f, f1 - 50.0f), f1);

  const int upper_iterations = std::min(iterations, 2);
  const float bass_level = 32768.0f * s_.clip_level;
  for (int j = 0; j < upper_iterations; ++j) {
    MemoryClip m;
    m.level = bass_level;
    m.floor = bass_level;
    m.count = j + 1;
    m.force = true;
    m.progress = static_cast<float>(j) / static_cast<float>(std::max(1, upper_iterations - 1));
    clip_with_memory(b2, w, n, 1, BlockPart::whole, m, s_.factors, residue_memory_.data());
    spectral_pass(b2, !s_.clip_dc);
  }
  clip_to(b2, bass_level);

  // These three steps hand the low part of b2 to b1 without changing their sum. With b1 = 100, b2
  // = 30 and 20 left of b2 after the filter, b1 becomes 110 and the sum stays 130.
  for (int i = 0; i < n; ++i) b1[i] += b2[i];
  shaper_.band_pass_in_place(b2, f1, f2, -1.0f, -1.0f);
  for (int i = 0; i < n; ++i) b1[i] -= b2[i];

  // Starts on the same slope, kf + 500 to 800 Hz, where three_band_pass ended the bass.
  shaper_.extract_band(spectrum, b3, static_cast<float>(kf + 500), 800.0f, 5000.0f, 6000.0f);
  float mids_level = s_.mids_level;
  // Must run before the highs are extracted, since it borrows high_band_ as scratch.
  if (s_.voice_vibrations || s_.sloppy_level > 1.0f) mids_level = voice_check(mids_level);
  shaper_.move_highs(b2, b3, static_cast<float>(400 - kf), static_cast<float>(kf + 500));
  set_mid_limits(spectrum);
  clip_to(b3, 32768.0f * mids_level);
  // Each round ends in the time clip, so the mids leave the loop held to their level whatever the
  // bin clip did to the peaks.
  for (int pass = 0; pass < 2; ++pass) {
    clip_mid_bins(b3);
    clip_to(b3, 32768.0f * mids_level);
  }
  if (s_.composite) return;  // the frame is untouched; the stereo stage goes on from the bands

  shaper_.extract_band(spectrum, b4, 5000.0f, 6000.0f, -1.0f, -1.0f);
  shaper_.move_highs(b3, b4, 3600.0f, 5000.0f);
  const bool highs_4x = oversample && !s_.oversampling_shortcuts;
  // When oversampling is asked for but the shortcuts are on, the highs get a plain clip at 95% of
  // their level.
  const float x = oversample ? 0.95f : 1.0f;
  if (highs_4x) {
    // 8192 is a quarter of 32768, matching the raised block's scale. Both branches leave a
    // spectrum in b4 for the bin clip that follows.
    clip_highs_4x(b4, 8192.0f * s_.highs_level, true);
  } else {
    clip_to(b4, x * 32768.0f * s_.highs_level);
    fft_forward_in_place(b4, spec, fft_work_);
  }
  bin_clipper_.clip(b4, links_.bin_limits, nullptr, nullptr, n, 1.0f, true, BinClipGeometry{fs_, n, 0.0f});
  // Takes out what clipping the highs put below their band, before the final time clip.
  shaper_.band_pass_bins(b4, static_cast<float>(kf + 500), 1000.0f, -1.0f, -1.0f);
  fft_inverse_in_place(b4, spec, fft_work_);
  if (highs_4x) {
    clip_highs_4x(b4, 8192.0f * s_.highs_level, false);
  } else {
    clip_to(b4, x * 32768.0f * s_.highs_level);
  }

  // Splits the whole bass anew: b1 becomes the low-passed sum and b2 the remainder, so together
  // they still add up to the same signal.
  for (int i = 0; i < n; ++i) b2[i] += b1[i];
  shaper_.low_pass_to(b2, b1, f1, f2);
  for (int i = 0; i < n; ++i) b2[i] -= b1[i];

  double eh = 0.0;
  double er = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = static_cast<double>(b1[i]) + b2[i] + b3[i];
    eh += static_cast<double>(b4[i]) * b4[i];
    er += r * r;
  }
  BandLevels& levels = *links_.band_levels;
  levels.high = level_after_highs_share(eh, er, levels.high);

  // Reads the four bands and fills the buffers finish works on. The highs are left out of the next
  // line's sum because they return through the residue.
  residues(oversample);
  for (int i = 0; i < n; ++i) frame[i] = clamp_full_scale(b1[i] + b2[i] + b3[i], i);
  finish(spectrum, frame);
  if (s_.difference) {
    for (int i = 0; i < n; ++i) frame[i] -= input_copy_[i];
  }
}

// Mids ceiling under voice-like intermodulation of bass and mids.
float ChannelBassProtection::voice_check(float mids_level) {
  const int n = n_;
  const float* w = t_.clip_window;
  const float* b1 = low_bass_.data();
  const float* b3 = mid_band_.data();
  float* v = band_sum_.data();
  // Nearest bin to the frequency, rounded up to a multiple of 8 and capped at n/2. At 48 kHz and n
  // = 2048, 1000 Hz falls on bin 43 and gives 48; 3000 Hz gives 128.
  const auto multiple_of_8_above = [&](float hz) {
    const int k = std::min(n / 2, static_cast<int>(hz * static_cast<float>(n) / fs_ + 0.5f));
    return std::min((k + 7) & ~7, n / 2);
  };
  const int ka = multiple_of_8_above(1000.0f);
  const int kb = multiple_of_8_above(3000.0f);
  float peak = 0.0f;
  float s1 = 0.0f;
  float sw = 0.0f;
  for (int i = 0; i < n; ++i) {
    peak = std::max(peak, std::fabs(b1[i]));
    s1 += std::fabs(b1[i]);
    sw += w[i];
    v[i] = b3[i] + b1[i];
  }
  // Headroom the bass leaves for the mids: full scale less the mean bass level measured against
  // the window. A mean of 8192 leaves 24576.
  const float g = 32768.0f - s1 / sw;
  // The mids are clipped at this headroom alone and together with the bass, so comparing the two
  // spectra with the unclipped mids tells what the bass adds.
  clip_to_envelope(b3, mid_check_.data(), w, n, g, s_.factors);
  clip_to(v, g);
  const FftSpec* spec = fft_spec(order_);
  // Borrowed buffers: the highs and the residues are written later in process, so nothing needed
  // is lost here.
  float* x3 = high_band_.data();
  float* xw = highs_residue_.data();
  float* xv = highs_residue_no_bass_.data();
  fft_forward(b3, x3, spec, fft_work_);
  fft_forward(mid_check_.data(), xw, spec, fft_work_);
  fft_forward(v, xv, spec, fft_work_);
  VoiceCheckSums sums;
  sums.add(x3, xw, xv, ka, kb);
  const float r = sums.ratio();
  BandLevels& levels = *links_.band_levels;
  // A blend of 0 sets the mid level to 1, and a blend of 1 leaves it as it was.
  levels.mid = 1.0f + VoiceCheckSums::mid_blend(r) * (levels.mid - 1.0f);
  return voice_checked_mids_level(r, voice_hold_, s_.voice_vibrations, mids_level, peak);
}

// What the highs add to the clipped sum, with and without the low bass.
void ChannelBassProtection::residues(bool oversample) {
  const int n = n_;
  const float* b1 = low_bass_.data();
  const float* b2 = upper_bass_.data();
  const float* b3 = mid_band_.data();
  const float* b4 = high_band_.data();
  float* r1 = highs_residue_.data();
  float* r2 = highs_residue_no_bass_.data();
  float* v = band_sum_.data();
  if (oversample) {
    for (int i = 0; i < n; ++i) {
      v[i] = b1[i] + b2[i] + b3[i] + b4[i];
      r2[i] = b2[i] + b3[i] + b4[i];
    }
    for (float* x : {v, r2}) {
      if (s_.upsampled_highs_clipping) {
        clip_highs_4x(x, 8192.0f, false);
      } else {
        clip_to(x, 32768.0f);
      }
    }
    for (int i = 0; i < n; ++i) {
      r1[i] = v[i] - clamp_full_scale(b1[i] + b2[i] + b3[i], i);
      r2[i] = r2[i] - clamp_full_scale(b2[i] + b3[i], i);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      // The residue is what the highs still add once the sum is limited. At window 1, with the
      // other bands at 30000 and highs of 5000, it is 32768 - 30000 = 2768.
      r1[i] = clamp_full_scale(b1[i] + b2[i] + b3[i] + b4[i], i) - clamp_full_scale(b1[i] + b2[i] + b3[i], i);
      r2[i] = clamp_full_scale(b2[i] + b3[i] + b4[i], i) - clamp_full_scale(b2[i] + b3[i], i);
    }
  }
  // Overwrites band_sum_, so it can run only after v has been used above.
  filter_residues();
}

void ChannelBassProtection::filter_residues() {
  float* r1 = highs_residue_.data();
  // Both low parts are taken first, since the band pass further down strips the lows from r1 in
  // place.
  shaper_.low_pass_to(r1, residue_low_.data(), 125.0f, 275.0f);
  shaper_.low_pass_to(r1, band_sum_.data(), 200.0f, 250.0f);
  shaper_.band_pass_in_place(r1, 1200.0f, 3600.0f, -1.0f, -1.0f);
  shaper_.band_pass_in_place(highs_residue_no_bass_.data(), 1200.0f, 3600.0f, -1.0f, -1.0f);
}

// Holds the low part of the highs residue to a small share of the clipped
// bands' own low-frequency level.
void ChannelBassProtection::scale_low_residue(float* frame) {
  const int n = n_;
  float* v = band_sum_.data();
  // The clipped sum in frame is reduced to its lows to measure them; its samples are not needed
  // again, as reassembly adds the bands anew.
  shaper_.band_pass_in_place(frame, 0.0f, 0.0f, 200.0f, 250.0f);
  // The added 1 keeps the ratios below finite in silence.
  const double ef = 1.0 + energy(frame);
  const double ev = 1.0 + energy(v);
  shaper_.low_pass_to(v, frame, 0.0f, 200.0f);
  const double eg = 1.0 + energy(frame);
  const double rho = std::min(1.0, std::sqrt(eg) / std::max(1.0, std::sqrt(ev) - std::sqrt(eg)));
  const double r = std::sqrt(ev / ef);
  // Each factor is allowance / max(allowance, r), so it stays 1 until the residue's ratio r passes
  // the allowance. With rho = 1 and r = 0.4, alpha is 0.1 / 0.4 = 0.25 and beta 0.2 / 0.4 = 0.5:
  // the lowest part may be twice as strong.
  const float alpha = static_cast<float>(0.05 * (1.0 + rho) / std::max(0.05 * (1.0 + rho), r));
  const float beta = static_cast<float>(0.1 * (1.0 + rho) / std::max(0.1 * (1.0 + rho), r));
  for (int i = 0; i < n; ++i) v[i] = alpha * (v[i] - frame[i]) + beta * frame[i];
}

void ChannelBassProtection::reassemble_and_limit(float* spectrum, float* frame) {
  const int n = n_;
  const float* b1 = low_bass_.data();
  const float* b2 = upper_bass_.data();
  const float* b3 = mid_band_.data();
  float* r1 = highs_residue_.data();
  float* rl = residue_low_.data();
  float* v = band_sum_.data();
  for (int i = 0; i < n; ++i) {
    // Bounds the low residue by a share of the other bands at the same sample: a priority of 0.1
    // and a sum of 20000 allow 2000 either way.
    const float c = s_.highs_priority * std::fabs(b1[i] + b2[i] + b3[i]);
    rl[i] = std::max(-c, std::min(c, rl[i]));
    r1[i] += rl[i];
  }
  for (int i = 0; i < n; ++i) {
    const float x = b1[i] + b2[i] + b3[i] + r1[i];
    // The frame takes the scaled low residue from v before v is overwritten with the sum without
    // it, so the limits below are measured without that part.
    frame[i] = v[i] + x;
    v[i] = x;
  }
  // Has to read the input spectrum before the next transform replaces it.
  const float e = s_.loud_highs_only ? ClipLimits::highs_dominance(spectrum, n, fs_) : 1.0f;
  fft_forward(v, spectrum, fft_spec(order_), fft_work_);
  float* z = links_.protection_limits;
  const float* d = links_.band_curve;
  const float* a = links_.allowance;
  // e fades the band curve in: a magnitude of 1000 with d = 1.5, e = 0.5 and allowance 2 gives
  // 1000 x 1.25 x 2 = 2500.
  for (int k = 0; k <= n / 2; ++k) z[k] = bin_magnitude(spectrum, k) * (1.0f + e * (d[k] - 1.0f)) * a[k] + 1e-8f;
  // Decay per bin, scaled by the bin width so the slope in Hz is alike for all frame sizes.
  // Steepness 1 at 48 kHz and n = 2048 gives about 0.77; the max stops wide bins from turning it
  // negative.
  const float decay = std::max(0.0f, 1.0f - 0.01f * s_.peak_steepness * fs_ / static_cast<float>(n));
  uint8_t* flags = links_.tone_flags;
  float env = 0.0f;
  for (int k = 0; k <= n / 2; ++k) {
    flags[k] = z[k] >= env ? 1 : 0;
    if (z[k] >= env) env = z[k];
    env *= decay;
  }
  // The downward sweep can only clear flags, so a tone must stand above the decaying envelope from
  // both sides. With decay 0.5, limits 10, 4, 6 end as 1, 0, 1: the 4 falls under the 5 left by
  // the 10.
  for (int k = n / 2; k >= 0; --k) {
    if (z[k] >= env) {
      env = z[k];
    } else {
      flags[k] = 0;
    }
    env *= decay;
  }
}

}  // namespace kalvora
