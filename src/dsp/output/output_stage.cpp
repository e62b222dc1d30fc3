/*
 * Joins overlapping blocks into one continuous signal, applies a rate-limited gain per sample, and
 * delivers the block at the chain's rate, at 2 or 4 times that rate, or at another block length.
 * Samples go from `input` through `current` into `gained`, then, where needed, through
 * `upsampled_block`, `band_filtered` and `resampled`, from which the accessors at the end choose.
 * `current`, `gained`, `band_filtered` and `running_gain` carry state from block to block, so
 * blocks must arrive in order, with the factor, channel count and ceiling switch set beforehand.
 */
#include "dsp/output/output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/fft_resample.h"
#include "fm/mpx_encoder.h"
#include "stage/assertion_log.h"
#include "stage/block_context.h"
#include "stage/math_constants.h"
#include "stage/setup_failure.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr size_t kNarrowFloats = static_cast<size_t>(OutputStage::kMaxChannels) * OutputStage::kPlaneStride;
constexpr size_t kWideFloats = static_cast<size_t>(OutputStage::kMaxChannels) * OutputStage::kWidePlaneStride;
// The longest output block (1.5 x 4096 frames) at the highest factor fills a
// wide plane; its packed spectrum needs the Nyquist pair on top.
constexpr int32_t kMaxResampledLength = OutputStage::kWidePlaneStride;
constexpr int32_t kDftBufferFloats = kMaxResampledLength + 2;

// Multiplies `length` samples of each wide plane.
void scale_output_planes(float* planes, int32_t channel_count, int32_t length, float factor) {
  for (int32_t c = 0; c < channel_count; ++c) {
    float* plane = planes + c * OutputStage::kWidePlaneStride;
    for (int32_t i = 0; i < length; ++i) plane[i] *= factor;
  }
}

// Rounds a request down to 1, 2 or 4: 3 becomes 2, 7 becomes 4, zero and negatives become 1.
int32_t sanitized_factor(int32_t factor) { return factor >= 4 ? 4 : factor >= 2 ? 2 : 1; }

// A notch of 2K - 1 values: 0 in the middle, rising to almost 1 at both ends.
void build_seam_table(float* table, int32_t half) {
  // The raised sine is mirrored around index half - 1; half = 4 gives about 0.85, 0.5, 0.15, 0,
  // 0.15, 0.5, 0.85. `half` must be at least 1, and the 255 entries of seam_table_ cap it at 128.
  const float step = 1.0f / static_cast<float>(half);
  for (int32_t i = 0; i < half; ++i) {
    const float v = 0.5f + 0.5f * std::sin((static_cast<float>(i) * step - 0.5f) * kPi);
    table[half - 1 - i] = v;
    table[half - 1 + i] = v;
  }
}

}  // namespace

OutputStage::OutputStage(const StageWorkspace& workspace, const FmCalibration* calibration)
    : planes_(alloc_filled_floats(2 * kNarrowFloats + 4 * kWideFloats, 0.0f)),
      dft_buffer_(alloc_filled_floats(kDftBufferFloats, 0.0f)) {
  set_up({.workspace = &workspace});
  // These pointers are slices of the single block planes_ owns, two narrow sets and then four wide
  // ones; a set added here must also be added to the allocated size.
  previous = planes_.get();
  current = previous + kNarrowFloats;
  upsampled_block = current + kNarrowFloats;
  band_filtered = upsampled_block + kWideFloats;
  gained = band_filtered + kWideFloats;
  resampled = gained + kWideFloats;
  if (calibration) band_filter = std::make_unique<OutputBandFilter>(workspace, calibration);
  OutputStage::reset();
  set_fft_order(kMaxOrder);
}

void OutputStage::reset() {
  // From zero gain the next limited block fades in, since process lets the gain climb only by a
  // small step per sample. The samples held in `current` and `gained` stay as they are.
  std::fill(std::begin(running_gain), std::end(running_gain), 0.0f);
  upsample_factor = 1;
  tone_level_complement = -1.0f;
  clear_block_counters(*this);
}

void OutputStage::restart_running_state() {
  reset();
  // The next block copies samples from just before its predecessor's look-ahead out of `gained`;
  // zeros here keep the dropped block out of its circular transforms.
  std::fill(gained, gained + kWideFloats, 0.0f);
}

void OutputStage::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void OutputStage::process(const BlockContext& context, const BlockContext& output_context, const float* input,
                          const float* gain_limits, FftBandFilter*, uint8_t composite_on, uint8_t composite_clip_on,
                          MpxEncoder* mpx, float composite_level, uint8_t band_step_on) {
  // A block without masks or with an unsupported order still counts and is marked done, but the
  // planes keep their earlier contents.
  ++block_counter;
  const WindowMasks* masks = context.window_masks;
  if (!masks || context.fft_order < kMinFftOrder || context.fft_order > kMaxOrder) {
    block_done = 1;
    return;
  }
  if (context.fft_order != fft_order()) set_fft_order(context.fft_order);
  sample_rate = context.sample_rate;
  output_block_length = output_context.block_length;
  const int32_t n = fft_size();
  // Capping the overlap at half the block keeps hop >= overlap. The three stretches of the join
  // then stay apart, and prev[hop + k] falls in the range from `overlap` on, which is the part
  // saved below.
  const int32_t overlap = std::clamp(context.overlap, 0, n / 2);
  const int32_t hop = n - overlap;
  const int32_t factor = sanitized_factor(upsample_factor);
  const float scale = static_cast<float>(factor);
  const int32_t channel_count = std::clamp(channels, 1, kMaxChannels);
  const float* frame_weight = masks->shape_ratio_a;
  const float* detector_weight = masks->inverse_floored_window;

  // Headroom under the gain ceiling while the composite is clipped.
  float margin = 1.0f;
  if (composite_on && composite_clip_on) {
    // Shorter transforms get more headroom. At order 10 the margin is 0.9996; ssb_mode cubes it to
    // about 0.9988, and type 4 lowers that to about 0.9889.
    margin = fft_order() >= 12 ? 0.9999f : fft_order() == 11 ? 0.9998f : fft_order() == 10 ? 0.9996f : 0.9992f;
    if (mpx && mpx->ssb_mode) {
      margin = margin * margin * margin;
      if (mpx->ssb_type == 4) margin *= 0.99f;
    }
  }
  const int32_t second_overlap = std::clamp(context.second_overlap, 0, n / 2);
  // The band step and the test tone exist on the main path only.
  const bool band_step = band_step_on && band_filter;
  const bool composite = composite_on && mpx && channel_count >= 2;

  // The last R output samples before the previous block's look-ahead precede
  // the new block in time; kept at the end of `gained` they make the circular
  // transforms below continuous at the wrap.
  const int32_t seam = (overlap / 2) & ~7;
  for (int32_t c = 0; c < channel_count; ++c) {
    const float* in = input + c * kPlaneStride;
    float* prev = previous + c * kPlaneStride;
    float* cur = current + c * kPlaneStride;
    float* out = gained + c * kWidePlaneStride;
    for (int32_t k = 0; k < overlap; ++k) cur[k] = in[k] * frame_weight[k];
    // Save the old sample before overwriting it: the tail of the last block is what the new one is
    // cross-faded with.
    for (int32_t k = overlap; k < n; ++k) {
      prev[k] = cur[k];
      cur[k] = in[k];
    }
    // Must run before the join overwrites the last block's output. With n = 4096 and overlap =
    // 1024, hop is 3072 and seam 512, so samples 2560 to 3071 move to 3584 to 4095; the two ranges
    // cannot overlap.
    if (seam > 0) std::memmove(out + n - seam, out + hop - seam, sizeof(float) * static_cast<size_t>(seam));

    // The joined block in its three stretches (plain loops that vectorise),
    // then the ceiling's gain, whose sample-to-sample chain is all that runs
    // one sample at a time.
    for (int32_t k = 0; k < overlap; ++k) out[k] = (prev[hop + k] * frame_weight[hop + k] + cur[k]) * scale;
    for (int32_t k = overlap; k < hop; ++k) out[k] = cur[k] * scale;
    // The look-ahead has no following block to be joined with yet, so its window is undone by
    // weighting instead. It stops short of the carried samples at the end.
    for (int32_t k = hop; k < n - seam; ++k) out[k] = cur[k] * detector_weight[k] * scale;
    if (ceiling_enabled && gain_limits) {
      const float* limit = gain_limits + c * kGainLimitStride;
      // The most the gain may rise per sample: 0.00025 at 44100 Hz, or 4000 samples from 0 to 1.
      // The 8000 Hz floor bounds the step when the rate is zero or very low.
      const float step = 11.0250006f / std::max(sample_rate, 8000.0f);
      float g = running_gain[c] > 0.0001f ? running_gain[c] : 0.0001f;
      running_gain[c] = g;
      for (int32_t k = 0; k < n - seam; ++k) {
        // The gain drops to a lower limit at once but recovers gradually.
        g = std::min(g + step, margin * limit[k]);
        out[k] *= g;
        // The next block starts at this block's hop, so it resumes from the gain reached just
        // before it; gains over the look-ahead are computed again.
        if (k == hop - 1) running_gain[c] = g;
      }
    }
  }

  // Set where the composite of both channels replaced the left plane: only
  // that plane then carries the block.
  bool composite_in_left = false;
  if (factor <= 1 && composite) {
    const uint8_t tone_written =
        band_step ? static_cast<uint8_t>(band_filter->write_test_tone(gained, channel_count, n, second_overlap,
                                                                      1.0f - tone_level_complement))
                  : 0;
    scale_output_planes(gained, channel_count, n, composite_level * 0.25f);
    mpx->build_oversampled_composite(gained, gained + kWidePlaneStride, n, second_overlap, factor, tone_written != 0,
                                     band_step);
    composite_in_left = mpx->joins_channels(tone_written != 0);
  }

  if (factor >= 2) {
    // A seam of 512 gives 128, a seam of 8 gives 8, and no seam gives no notch. Since seam + notch
    // never exceeds the overlap, the notch stays at or beyond hop and spares the samples the next
    // block carries over.
    const int32_t notch = std::max(std::min(seam / 2, 128), std::min(seam, 16));
    if (notch != seam_half_) {
      seam_half_ = notch;
      if (notch >= 1) build_seam_table(seam_table_, notch);
    }
    for (int32_t c = 0; c < channel_count; ++c) {
      float* out = gained + c * kWidePlaneStride;
      // The zero of the table lands on n - seam - 1, where the look-ahead meets the carried older
      // samples, and so hides the jump between them from the transform.
      if (notch >= 1)
        for (int32_t j = 0; j <= 2 * notch - 2; ++j) out[n - seam - notch + j] *= seam_table_[j];
      float* up = upsampled_block + c * kWidePlaneStride;
      // Upsample a copy, because the next block still needs `gained` at the chain's rate.
      std::copy(out, out + n, up);
      if (!upsample_in_place(up, factor, fft_order(), fft_work_buffer()))
        report_setup_failure("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    }
    const int32_t up_length = factor * n;
    const uint8_t tone_written =
        band_step ? static_cast<uint8_t>(band_filter->write_test_tone(upsampled_block, channel_count, up_length,
                                                                      factor * second_overlap,
                                                                      1.0f - tone_level_complement))
                  : 0;
    if (composite) {
      // The tone is already in the planes, so it is scaled and encoded with them. The encoder
      // takes chain-rate lengths plus the factor, whereas the tone writer took lengths already
      // multiplied.
      scale_output_planes(upsampled_block, channel_count, up_length, composite_level * 0.25f);
      mpx->build_oversampled_composite(upsampled_block, upsampled_block + kWidePlaneStride, n, second_overlap,
                                       factor, tone_written != 0, band_step);
      composite_in_left = mpx->joins_channels(tone_written != 0);
    }
  }

  // The test signal goes into the block this path delivers at F times the
  // chain's rate.
  if (band_filter) {
    // Placed after the encoder and before the band step, so the signal is not encoded but does
    // pass through the calibration filter when that runs.
    float* target = factor > 1 ? upsampled_block : gained;
    band_filter->generate_test_signal(target, channel_count, factor * n, factor * second_overlap,
                                      composite_on ? 0.5f : 1.0f, static_cast<float>(factor) * sample_rate);
  }

  if (band_step) run_band_step(factor, overlap, second_overlap, channel_count);
  band_step_ran_ = band_step ? 1 : 0;

  if (n != output_block_length) {
    float* source = band_step ? band_filtered : factor > 1 ? upsampled_block : gained;
    // With a higher factor the notch was applied before upsampling; at factor 1 it is still due.
    if (factor <= 1) {
      int32_t notch = std::clamp(seam / 4, 16, 128);
      // Rounds to the nearest multiple of 8, so 86 becomes 88; the result stays within 16 to 128
      // and fits the table.
      notch = (notch + 4) & ~7;
      if (notch != resample_seam_half_) {
        resample_seam_half_ = notch;
        build_seam_table(resample_seam_table_, notch);
      }
      const int32_t first = n - seam - notch;
      for (int32_t c = 0; c < channel_count; ++c) {
        float* s = source + c * kWidePlaneStride;
        for (int32_t j = std::max(0, -first); j <= 2 * notch - 2; ++j) s[first + j] *= resample_seam_table_[j];
      }
    }
    const float rate_ratio = output_context.sample_rate / sample_rate;
    resample(source, fft_order() + rate_factor_shift(factor), factor, rate_ratio,
             composite_in_left ? 1 : channel_count);
    if (composite_in_left)
      for (int32_t c = 1; c < channel_count; ++c)
        std::copy(resampled, resampled + std::min(output_block_length * factor, kWidePlaneStride),
                  resampled + c * kWidePlaneStride);
  }
  block_done = 1;
}

// The calibration filter per channel, its first samples cross-faded with what
// the previous block's filtered output held for the same instants.
void OutputStage::run_band_step(int32_t factor, int32_t overlap, int32_t second_overlap, int32_t channel_count) {
  const int32_t n = fft_size();
  const int32_t shift = rate_factor_shift(factor);
  // seam_keep_ holds 64 samples, hence the cap. With no overlap the fade is 0 and both loops below
  // are skipped, including the division.
  const int32_t fade = std::min(overlap * factor / 4, 64);
  // Without upsampling the joined block is the source.
  const float* sources = factor > 1 ? upsampled_block : gained;
  for (int32_t c = 0; c < channel_count; ++c) {
    float* filtered = band_filtered + c * kWidePlaneStride;
    // Must precede band_step, which overwrites this plane.
    for (int32_t j = 0; j < fade; ++j) seam_keep_[j] = filtered[factor * (n - second_overlap) + j];
    band_filter->band_step(fft_order() + shift, static_cast<float>(factor) * sample_rate,
                           sources + c * kWidePlaneStride, filtered);
    for (int32_t j = 0; j < fade; ++j) {
      // With a fade of 64 the first sample is 1/64 new and 63/64 old, and the last is entirely
      // new.
      const float t = static_cast<float>(j + 1) / static_cast<float>(fade);
      filtered[j] = filtered[j] * t + seam_keep_[j] * (1.0f - t);
    }
  }
}

void OutputStage::resample(const float* source, int32_t order, int32_t factor, float rate_ratio,
                           int32_t channel_count) {
  const int32_t in_length = 1 << order;
  const int32_t out_length = output_block_length * factor;
  if (out_length < 1) return;
  if (out_length > kMaxResampledLength) {
    // Never reached by a geometry the refresh makes; should it happen, the
    // path still carries audio, only less cleanly resampled.
    log_assert_failure(false, "OutputStage::resample: out_length <= kMaxResampledLength");
    resample_linear(source, in_length, out_length, channel_count);
    return;
  }
  const FftSpec* spec = fft_spec(order);
  if (!spec) {
    report_setup_failure("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    return;
  }
  if (!dft_.ensure(out_length)) return;
  float* spectrum = dft_buffer_.get();
  for (int32_t c = 0; c < channel_count; ++c) {
    fft_forward(source + c * kWidePlaneStride, spectrum, spec, fft_work_buffer());
    // For a longer output the added bins must be zero, as the buffer is reused. Going from 4096 to
    // 6144 clears floats 4096 to 6145, which also drops the input's Nyquist pair. A shorter output
    // simply leaves the upper bins out.
    if (out_length >= in_length) std::fill(spectrum + in_length, spectrum + out_length + 2, 0.0f);
    float* out = resampled + c * kWidePlaneStride;
    dft_.inverse(spectrum, out);
    for (int32_t i = 0; i < out_length; ++i) out[i] *= rate_ratio;
  }
}

void OutputStage::resample_linear(const float* source, int32_t in_length, int32_t out_length,
                                  int32_t channel_count) {
  // The step follows the full output length even when fewer samples are written, so a cut block
  // keeps its pitch.
  const double step = static_cast<double>(in_length) / static_cast<double>(out_length);
  const int32_t written = std::min(out_length, kWidePlaneStride);
  for (int32_t c = 0; c < channel_count; ++c) {
    const float* in = source + c * kWidePlaneStride;
    float* out = resampled + c * kWidePlaneStride;
    for (int32_t i = 0; i < written; ++i) {
      const double position = step * i;
      const int32_t k = std::min(static_cast<int32_t>(position), in_length - 1);
      const float fraction = static_cast<float>(position - k);
      // The last sample interpolates towards the first, treating the block as circular as the
      // transforms do.
      const float next = in[k + 1 < in_length ? k + 1 : 0];
      out[i] = in[k] + fraction * (next - in[k]);
    }
  }
}

void clear_block_counters(OutputStage& stage) {
  stage.block_counter = 0;
  stage.block_done = 0;
}

const float* OutputStage::result() const {
  // Resampled output already includes the band step if it ran; at equal lengths this accessor
  // returns the block from before that filter.
  if (output_block_length != fft_size()) return resampled;
  return upsample_factor > 1 ? upsampled_block : gained;
}

const float* OutputStage::output_rate_result() const {
  if (output_block_length != fft_size() || !band_step_ran_) return result();
  return band_filtered;
}

}  // namespace kalvora
