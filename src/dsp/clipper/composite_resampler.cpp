#include "dsp/clipper/composite_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fft.h"

namespace kalvora {
namespace {

// The split join of an inverse of this length skips the bins from `live` on
// when they are zero; its result has the bits of the plain inverse. Up to
// N/2 live bins fit in the N floats of the inverse's output.
bool skips_dead_bins(int length, int live) { return length >= 16 && live >= 1 && live <= length / 2; }

// The inverse of a spectrum whose values from 2 x live on are zero, into
// `out` (2^order floats): where the join skips the dead bins only the live
// values are copied and transformed there in place, else the spectrum
// (2^order + 2 floats) is cleared past them first.
void inverse_of_live_bins(float* spectrum, int live, float* out, int order) {
  const int length = 1 << order;
  if (skips_dead_bins(length, live)) {
    std::memcpy(out, spectrum, sizeof(float) * 2 * static_cast<size_t>(live));
    fft_inverse_padded_in_place(out, live, fft_spec(order), nullptr);
    return;
  }
  std::fill(spectrum + 2 * live, spectrum + length + 2, 0.0f);
  fft_inverse(spectrum, out, fft_spec(order), nullptr);
}

// The 2^order samples at `in` raised to 2^(order + shift) at `out`. Where the
// inverse leaves the zero padding out, the spectrum is made in `out` itself;
// else in `spare` (2^(order + shift) + 2 floats), cleared past it.
void raise_through_spectrum(const float* in, int order, int shift, float* out, float* spare) {
  const int live = (1 << order) / 2 + 1;
  if (skips_dead_bins(1 << (order + shift), live)) {
    fft_forward(in, out, fft_spec(order), nullptr);
    fft_inverse_padded_in_place(out, live, fft_spec(order + shift), nullptr);
    return;
  }
  fft_forward(in, spare, fft_spec(order), nullptr);
  inverse_of_live_bins(spare, live, out, order + shift);
}

}  // namespace

CompositeResampler::CompositeResampler()
    : pair_{std::vector<float>(4 * kMaxBlock, 0.0f), std::vector<float>(4 * kMaxBlock, 0.0f)},
      fine_(16 * kMaxBlock, 0.0f),
      lower_{std::vector<float>(16 * kMaxBlock + 2, 0.0f), std::vector<float>(16 * kMaxBlock + 2, 0.0f)} {
  for (int h = 0; h < 2; ++h) {
    // A raise's spectrum is cleared past its live bins where the inverse
    // cannot leave them out: room for the raised length.
    raise_[h].assign(16 * kMaxBlock + 2, 0.0f);
    for (int c = 0; c < 2; ++c) {
      up_[h][c].assign(4 * kMaxBlock + 2, 0.0f);
      down_[h][c].assign(4 * kMaxBlock + 2, 0.0f);
    }
  }
}

void CompositeResampler::set_geometry(int order, float fs) {
  order_ = std::clamp(order, 2, kMaxOrder);
  n_ = 1 << order_;
  fs_ = fs;
}

void CompositeResampler::upsample_stereo_4x(BlockPart part, const float* left, const float* right) {
  upsample_channel_4x(part, 0, left);
  upsample_channel_4x(part, 1, right);
}

void CompositeResampler::upsample_channel_4x(BlockPart part, int channel, const float* plane) {
  const bool whole = part == BlockPart::whole;
  const int order = whole ? order_ : order_ - 1;
  const int source = part == BlockPart::second_half ? n_ / 2 : 0;
  const int target = part == BlockPart::second_half ? 2 * n_ : 0;
  const int c = channel & 1;
  raise_through_spectrum(plane + source, order, 2, pair_[c].data() + target, up_[slot(part)][c].data());
}

void CompositeResampler::raise_composite_rate(BlockPart part, int factor) {
  const int r = factor >= 16 ? 4 : 2;
  const int shift = r == 4 ? 2 : 1;
  const bool whole = part == BlockPart::whole;
  const int order = whole ? order_ + 2 : order_ + 1;
  const int source = part == BlockPart::second_half ? 2 * n_ : 0;
  const int target = part == BlockPart::second_half ? r * 2 * n_ : 0;
  raise_through_spectrum(pair_[0].data() + source, order, shift, fine_.data() + target, raise_[slot(part)].data());
}

void CompositeResampler::lower_composite_rate(BlockPart part, int factor) {
  const int r = factor >= 16 ? 4 : 2;
  const int shift = r == 4 ? 2 : 1;
  const bool whole = part == BlockPart::whole;
  const int order = whole ? order_ + 2 : order_ + 1;
  const int source = part == BlockPart::second_half ? 2 * r * n_ : 0;
  const int target = part == BlockPart::second_half ? 2 * n_ : 0;
  float* s = lower_[slot(part)].data();
  // The truncation keeps the first 4N + 2 (or 2N + 2) values.
  fft_forward_low_bins(fine_.data() + source, s, (1 << order) / 2 + 1, fft_spec(order + shift), nullptr);
  fft_inverse(s, pair_[0].data() + target, fft_spec(order), nullptr);
}

CompositeResampler::FadeRange CompositeResampler::fade_values(BlockPart part) const {
  const float r = 1.0f / std::max(fs_, 1.0f);
  const float nf = static_cast<float>(n_);
  const int a = static_cast<int>(std::min(nf * (r * 17500.0f), 4.0f * nf));
  const int b = static_cast<int>(std::min(nf * (r * 18700.0f), 4.0f * nf));
  FadeRange range{4 * (a / 2), 4 * (b / 2)};
  if (part != BlockPart::whole) range = {range.lo / 2, range.hi / 2};
  return range;
}

// Ramp over the values lo .. hi - 2 (two per bin), zeros from hi to zero_to inclusive.
void CompositeResampler::fade(float* spectrum, FadeRange range, int zero_to) const {
  const float scale = 1.0f / static_cast<float>(range.hi - range.lo + 1);
  for (int j = range.lo; j < range.hi && j + 1 <= zero_to + 1; j += 2) {
    const float w = static_cast<float>(range.hi - j) * scale;
    spectrum[j] *= w;
    spectrum[j + 1] *= w;
  }
  for (int j = range.hi; j <= zero_to; ++j) spectrum[j] = 0.0f;
}

void CompositeResampler::downsample_stereo_4x(BlockPart part, float* left, float* right, bool spectrum_out) {
  downsample_channel_4x(part, 0, left, spectrum_out);
  downsample_channel_4x(part, 1, right, spectrum_out);
}

void CompositeResampler::downsample_channel_4x(BlockPart part, int channel, float* plane, bool spectrum_out) {
  const bool whole = part == BlockPart::whole;
  const int order = whole ? order_ + 2 : order_ + 1;
  const int source = part == BlockPart::second_half ? 2 * n_ : 0;
  const int block = whole ? n_ : n_ / 2;
  const int target = part == BlockPart::second_half ? n_ / 2 : 0;
  const int c = channel & 1;
  float* s = down_[slot(part)][c].data();
  // Everything from 18.7 kHz up to the block rate's Nyquist goes; the fade
  // and the inverse read the values below `live` (and the pair's imaginary
  // float of the last), the spectrum out those up to the block's Nyquist.
  const FadeRange range = fade_values(part);
  const int live = std::min(range.hi, block + 1);
  const bool to_spectrum = spectrum_out && whole;
  const int bins_read = to_spectrum ? block / 2 + 1 : (live + 1) / 2;
  fft_forward_low_bins(pair_[c].data() + source, s, bins_read, fft_spec(order), nullptr);
  if (to_spectrum) {
    fade(s, range, block);
    std::memcpy(plane, s, sizeof(float) * static_cast<size_t>(n_ + 1));
    return;
  }
  fade(s, range, live - 1);
  inverse_of_live_bins(s, (live + 1) / 2, plane + target, whole ? order_ : order_ - 1);
}

void CompositeResampler::lowpass_demodulated_4x(BlockPart part) {
  lowpass_demodulated_channel_4x(part, 0);
  lowpass_demodulated_channel_4x(part, 1);
}

void CompositeResampler::lowpass_demodulated_channel_4x(BlockPart part, int channel) {
  const bool whole = part == BlockPart::whole;
  const int order = whole ? order_ + 2 : order_ + 1;
  const int offset = part == BlockPart::second_half ? 2 * n_ : 0;
  const int length = whole ? 4 * n_ : 2 * n_;
  const int c = channel & 1;
  float* s = down_[slot(part)][c].data();
  const FadeRange range = fade_values(part);
  const int live = std::min(range.hi, length + 1);
  fft_forward_low_bins(pair_[c].data() + offset, s, (live + 1) / 2, fft_spec(order), nullptr);
  fade(s, range, live - 1);
  inverse_of_live_bins(s, (live + 1) / 2, pair_[c].data() + offset, order);
}

}  // namespace kalvora
