#pragma once
// Rate changes around the composite clip: the left and right block planes
// raised to 4x the block rate (where the composite is formed), the composite
// raised to 8x or 16x and brought back, and the demodulated channels
// returned to the block rate with a fade from 17.5 to 18.7 kHz. All through
// the FFT: raising by K divides the amplitude by K, lowering restores it.
// Each step runs on the whole block or on one half (a split run), each half
// with buffers of its own.

#include <vector>

#include "stage/block_part.h"

namespace kalvora {

class CompositeResampler {
 public:
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxBlock = 1 << kMaxOrder;

  CompositeResampler();
  // Block order (clamped to 2 .. 12) and the block rate.
  void set_geometry(int order, float fs);
  int block_size() const { return n_; }

  // The composite pair at 4x: left (then the composite) and right.
  float* pair(int channel) { return pair_[channel & 1].data(); }
  // The composite at 8x or 16x.
  float* fine() { return fine_.data(); }

  void upsample_stereo_4x(BlockPart part, const float* left, const float* right);
  // The same for one channel (0 left, 1 right); the channels share nothing,
  // so two threads may raise one each.
  void upsample_channel_4x(BlockPart part, int channel, const float* plane);
  // factor 8 or 16.
  void raise_composite_rate(BlockPart part, int factor);
  void lower_composite_rate(BlockPart part, int factor);
  // The pair back into the planes at the block rate, faded from 17.5 to 18.7
  // kHz; with spectrum_out (whole block only) the planes receive the first
  // N + 1 values of their spectra instead.
  void downsample_stereo_4x(BlockPart part, float* left, float* right, bool spectrum_out);
  void downsample_channel_4x(BlockPart part, int channel, float* plane, bool spectrum_out);
  // The same fade on the pair, which stays at 4x.
  void lowpass_demodulated_4x(BlockPart part);
  void lowpass_demodulated_channel_4x(BlockPart part, int channel);

 private:
  static int slot(BlockPart part) { return part == BlockPart::second_half ? 1 : 0; }
  struct FadeRange {
    int lo;
    int hi;
  };
  FadeRange fade_values(BlockPart part) const;
  void fade(float* spectrum, FadeRange range, int zero_to) const;

  int order_ = kMaxOrder;
  int n_ = kMaxBlock;
  float fs_ = 44100.0f;
  std::vector<float> pair_[2];
  std::vector<float> fine_;
  std::vector<float> up_[2][2];  // [half][channel]
  std::vector<float> raise_[2];  // [half]
  std::vector<float> lower_[2];
  std::vector<float> down_[2][2];
};

}  // namespace kalvora
