/*
 * Runs one channel's block through the clipper: the spectral pass prepares it, bass protection and
 * the pre-limiter work on it in result(0), and the highs-gap passes and iterations finish it
 * before emit_output writes it with its energy ratio. The steps share settings_, tables_ and
 * counts_, so begin_block has to come before process, and prepare_block before any spectral step.
 * The pre-limiter is split into a band split and a compose step, with the clipping of the three
 * bands in between.
 */
#include "dsp/clipper/clip_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clipper/channel_clip_kernels.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// A real transform of n samples gives n/2 + 1 complex bins stored as pairs, hence n + 2 floats.
constexpr int kSpectrumFloats = ClipChannel::kMaxSize + 2;
// Frames of the largest order and their Nyquist pair, rounded up to 16 floats
// so that every frame keeps the alignment of the first (FFTW's vector plans
// need 16 bytes).
constexpr int kPrelimitFrameFloats = 2048 + 16;

void copy_floats(const float* source, float* destination, int n) {
  if (n > 0) std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(n));
}

// Starting at 1 keeps a silent block's energy off zero. The sum is in double because one sample
// near 32768 already adds about 1e9, which would swallow small terms in a float.
double energy_plus_one(const float* x, int n) {
  double e = 1.0;
  for (int j = 0; j < n; ++j) e += static_cast<double>(x[j]) * x[j];
  return e;
}

}  // namespace

// Buffers are sized for the largest block rather than the current one, so set_fft_order changes
// two numbers and allocates nothing.
ClipChannel::ClipChannel(const StageWorkspace& workspace)
    : residue_(4 * kMaxSize + 8, 0.0f),
      input_copy_(kMaxSize, 0.0f),
      band_full_(kSpectrumFloats, 0.0f),
      band_low_(kSpectrumFloats, 0.0f),
      band_mid_(kSpectrumFloats, 0.0f),
      band_spectrum_(kSpectrumFloats, 0.0f),
      frame_buffers_(4 * kPrelimitFrameFloats, 0.0f),
      gap_input_(kSpectrumFloats, 0.0f),
      gap_low_clipped_(kSpectrumFloats, 0.0f),
      gap_full_low_(kSpectrumFloats, 0.0f),
      band_pass_ceilings_(static_cast<size_t>(kBandPassMaxFrames) * (kBandPassFrame + 2), 0.0f),
      band_pass_frame_(alloc_filled_floats(kBandPassFrame + 2, 0.0f)),
      band_pass_moment_(alloc_filled_floats(kSpectrumFloats, 0.0f)),
      band_pass_reference_moment_(alloc_filled_floats(kSpectrumFloats, 0.0f)),
      highs_band_(kSpectrumFloats, 0.0f),
      limit_reference_(kSpectrumFloats, 0.0f) {
  set_up({.workspace = &workspace});
  fft_work_ = fft_work_buffer();
  set_fft_order(kMaxOrder);
  reset();
}

// Order, rate and tables survive a reset but the settings fall back to defaults, so begin_block
// must run again before the next block.
void ClipChannel::reset() {
  ProcessingStage::reset();
  settings_ = ClipChannelSettings{};
  output_energy_ratio_ = 1.0f;
  std::fill(residue_.begin(), residue_.end(), 0.0f);
  pass_.reset();
  bass_.reset();
  band_pass_clipper_.reset();
}

// Orders outside 2 to kMaxOrder are clamped: 8 gives 256 samples, 0 gives 4.
void ClipChannel::set_fft_order(int order) {
  order_ = std::clamp(order, 2, kMaxOrder);
  n_ = 1 << order_;
}

// The table struct is copied, but its clip_window is a pointer, so that array must stay valid
// until the block is done.
void ClipChannel::begin_block(float fs, const ClipChannelTables& tables, const ClipChannelSettings& settings) {
  fs_ = fs;
  sample_rate = fs;
  tables_ = tables;
  settings_ = settings;
}

// Returns 1 when the pre-limiter has already written out, otherwise 0. A composite call returning
// 0 leaves out untouched and its block in result(0).
int ClipChannel::process(float* work, const float* in, const float* clean, float* out, bool oversample,
                         const float* excess_curve, bool& curve_rebuilt) {
  const ClipChannelSettings& s = settings_;
  const ClipPassCounts counts = prepare_block(work, in, clean, excess_curve, curve_rebuilt, !s.composite);

  const bool bass_protection = s.advanced_bass_protection;
  if (bass_protection && s.prelimit.after_bass_protection) advanced_bass_protection(work, oversample);
  // Quick mode skips the pre-limiter, and so does a composite block whose bass protection has just
  // run ahead of it.
  if (s.prelimit.enabled && !s.quick &&
      !(s.composite && s.advanced_bass_protection && s.prelimit.after_bass_protection)) {
    if (prelimit(out, counts.reference_energy) != 0) return 1;
  }
  if (bass_protection && !s.prelimit.after_bass_protection) advanced_bass_protection(work, oversample);
  if (s.quick) shaper_.two_band_safety_clip(result(0), tables_.clip_window);
  if (s.composite) return 0;

  pass_.apply_band_levels(counts);
  // Mode 2 becomes three passes when the third is enabled. With no passes a stays 1, so
  // run_iterations receives 1 - a = 0.
  int passes = s.highs_gap_mode;
  if (passes == 2 && s.highs_gap_third_pass) passes = 3;
  const float a = passes > 0 ? highs_gap_passes(work, oversample, counts, passes) : 1.0f;
  const int index = run_iterations(work, oversample, counts, counts.iterations, counts.iterations_2x, counts.iterations,
                                   1.0f - a, false);
  emit_output(out, index, counts.reference_energy);
  return 0;
}

// Order and rate may differ from the last block, so the shaper and the bass stage get them anew
// here. The counts are kept for later spectral_step calls.
const ClipPassCounts& ClipChannel::prepare_block(float* work, const float* in, const float* clean,
                                                 const float* excess_curve, bool& curve_rebuilt,
                                                 bool carries_clip_window) {
  counts_ = pass_.prepare(work, in, clean, settings_.pass, order_, fs_, excess_curve, curve_rebuilt, fft_work_,
                          carries_clip_window ? tables_.clip_window : nullptr);
  shaper_.set_geometry(order_, fs_, fft_work_);
  bass_.set_geometry(order_, fs_, fft_work_);
  return counts_;
}

int ClipChannel::spectral_step(float* work, const ClipStepRequest& request) {
  return pass_.step(work, request, counts_, settings_.pass, fft_work_);
}

BassProtectionTables ClipChannel::bass_protection_tables() const {
  return BassProtectionTables{tables_.clip_window, tables_.inverse_clip_window, tables_.clip_window_ratio,
                              tables_.overlap};
}

// Hands the bass stage the pass's own limits, flags and band levels; the levels go by address, so
// both stages refer to one object.
BassProtectionLinks ClipChannel::bass_protection_links() {
  SpectralClipPass& p = pass_;
  const ClipLimits& limits = p.limits();
  return BassProtectionLinks{limits.bin_limits(),        limits.band_curve(), limits.allowance(),
                             p.bass_protection_limits(), p.tone_flags(),      &p.band_levels()};
}

// process calls this at one of two points, before or after the pre-limiter, never at both.
void ClipChannel::advanced_bass_protection(float* work, bool oversample) {
  bass_.process(work, result(0), oversample, settings_.bass, bass_protection_tables(), bass_protection_links());
}

void ClipChannel::begin_bass_protection() {
  bass_.begin(settings_.bass, bass_protection_tables(), bass_protection_links());
}

// The highs above 5 to 6 kHz limited on their own against the level table
// of the highs-vs-bass limiter.
void ClipChannel::limit_highs_band(float* work, float* x) {
  fft_forward(x, work, spec(), fft_work_);
  float* h = highs_band_.data();
  shaper_.extract_band(work, h, 5000.0f, 6000.0f, -1.0f, -1.0f);
  // Taking the band out first lets only the highs be limited: with x = 10 and h = 4 the rest is 6,
  // and h limited to 3 gives 9.
  for (int j = 0; j < n_; ++j) x[j] -= h[j];
  limit_to_level_table(h, n_, bass_.level_table(), tables_.clip_window);
  for (int j = 0; j < n_; ++j) x[j] += h[j];
}

// reference_energy must not be zero, and out must not overlap the result plane.
void ClipChannel::emit_output(float* out, int index, float reference_energy) {
  copy_floats(result(index), out, n_);
  output_energy_ratio_ = static_cast<float>(energy_plus_one(out, n_) / static_cast<double>(reference_energy));
}

// The pre-limiter pulls protruding bins of the block toward time-clipped
// copies of the full band, the band below about 5 kHz and the band from
// about 800 Hz to 5 kHz.
int ClipChannel::prelimit(float* out, float reference_energy) {
  prelimit_split_bands(PrelimitForm::channel);
  // Samples are on a 16-bit scale, so a level of 0.5 becomes 16384.
  const float level = 32768.0f * settings_.prelimit.level;
  for (int k = 0; k < 3; ++k) clip_envelope(prelimit_band(k), tables_.clip_window, n_, 1, level, settings_.factors);
  return prelimit_compose(out, reference_energy, PrelimitForm::channel);
}

float* ClipChannel::prelimit_band(int k) {
  return k == 0 ? band_full_.data() : k == 1 ? band_low_.data() : band_mid_.data();
}

// Leaves the block itself unchanged and fills the three band buffers. The mid band is cut from the
// spectrum already faded for the low band, so the low inverse has to come first.
void ClipChannel::prelimit_split_bands(PrelimitForm form) {
  const PrelimiterSettings& p = settings_.prelimit;
  const int n = n_;
  const int half = n / 2;
  float* x = result(0);
  // Saved before prelimit_compose overwrites the block, which it later subtracts.
  if (p.difference) copy_floats(x, input_copy_.data(), n);
  float* full = band_full_.data();
  float* low = band_low_.data();
  float* mid = band_mid_.data();
  float* s = band_spectrum_.data();
  copy_floats(x, full, n);

  fft_forward(x, s, spec(), fft_work_);
  const float nf = static_cast<float>(n);
  // At 48000 Hz and n = 2048, b1 is 193 and b2 is 235: 42 bins fade from 42/43 down to 1/43,
  // between untouched bin 192 and zeroed bin 235. The cap at half keeps low sample rates inside
  // the spectrum.
  const int b1 = static_cast<int>(std::min(static_cast<float>(half), nf * 4500.0f / fs_ + 1.0f));
  const int b2 = static_cast<int>(std::min(static_cast<float>(half), nf * 5500.0f / fs_ + 1.0f));
  for (int j = 0; j < b2 - b1; ++j) {
    const float g = 1.0f - static_cast<float>(j + 1) / static_cast<float>(b2 - b1 + 1);
    s[2 * (b1 + j)] *= g;
    s[2 * (b1 + j) + 1] *= g;
  }
  for (int k = std::max(b2, 0); k <= half; ++k) s[2 * k] = s[2 * k + 1] = 0.0f;
  fft_inverse(s, low, spec(), fft_work_);

  // The mid band's rise: bins below c0 go, bins c0 .. c1 - 1 ramp up.
  auto bin_at = [&](float hz) {
    return static_cast<int>(std::max(0.0f, std::min(static_cast<float>(half), nf * hz / fs_)));
  };
  // The channel form ramps up from bin 0, so DC is reduced, not removed. At 48000 Hz and n = 2048,
  // c1 is 34 and bin 0 gets 1/35; the stereo form clears bins 0 to 16 and starts bin 17 at 1/18.
  const int c0 = form == PrelimitForm::stereo ? bin_at(400.0f) : 0;
  const int c1 = bin_at(800.0f);
  for (int k = 0; k < c0; ++k) s[2 * k] = s[2 * k + 1] = 0.0f;
  for (int k = c0; k < c1; ++k) {
    const float g = static_cast<float>(k - c0 + 1) / static_cast<float>(c1 - c0 + 1);
    s[2 * k] *= g;
    s[2 * k + 1] *= g;
  }
  fft_inverse(s, mid, spec(), fft_work_);
}

// Expects the bands from prelimit_split_bands, limits result(0) in place and returns 1 only if it
// also wrote out.
int ClipChannel::prelimit_compose(float* out, float reference_energy, PrelimitForm form) {
  const PrelimiterSettings& p = settings_.prelimit;
  const int n = n_;
  const float nf = static_cast<float>(n);
  float* x = result(0);
  float* full = band_full_.data();
  float* low = band_low_.data();
  float* mid = band_mid_.data();
  const int bands = std::clamp(p.bands, 1, kMaxOrder);
  PrelimitShape shape = p.shape;
  shape.fs = fs_;
  // bands acts as an order, not a count: a block of larger order is worked in frames, any other as
  // a single spectrum.
  if (order_ > bands) {
    float* f = frame_buffers_.data();
    const PrelimitFrameBuffers frames{f, f + kPrelimitFrameFloats, f + 2 * kPrelimitFrameFloats,
                                      f + 3 * kPrelimitFrameFloats};
    const PrelimitFraming framing{
        bands, n, p.level, p.threshold, pass_.prelimiter_window(bands), tables_.clip_window, fft_work_};
    prelimit_framed(frames, framing, full, low, mid, x, result(1), shape);
    // Later steps read result(0), so the framed result is moved back there.
    copy_floats(result(1), x, n);
  } else {
    float window_sum = 0.0f;
    if (form == PrelimitForm::stereo) {
      for (int j = 0; j < n; ++j) window_sum += std::sqrt(tables_.clip_window[j]);
    } else {
      for (int j = 0; j < n; ++j) window_sum += tables_.clip_window[j];
    }
    // The sum over n is the window's mean: level 1, threshold 0.5 and a mean of 0.5 give a floor
    // of 8192.
    const float floor = 32768.0f * p.level * p.threshold * window_sum / nf;
    // In place, so each plane needs n + 2 floats, and the three bands are left as spectra: they
    // must be split again before another compose.
    fft_forward_in_place(x, spec(), fft_work_);
    fft_forward_in_place(full, spec(), fft_work_);
    fft_forward_in_place(low, spec(), fft_work_);
    fft_forward_in_place(mid, spec(), fft_work_);
    prelimit_spectrum(full, low, mid, x, n, floor, shape);
    fft_inverse_in_place(x, spec(), fft_work_);
  }

  if (!p.monitor && !p.difference) return 0;
  emit_output(out, 0, reference_energy);
  // The energy ratio was measured on the limited block before this. An input of 100 limited to 80
  // comes out as -20.
  if (p.difference) {
    for (int j = 0; j < n; ++j) out[j] -= input_copy_[j];
  }
  return 1;
}

}  // namespace kalvora
