#pragma once
// The analysis, synthesis and weighting windows that the block stages share
// for one block geometry, all derived from two base windows of the block
// length: s, Hann flanks over the overlap ("WindowMasks::window_shape_smooth"),
// and w, the cross-fade window of make_window ("WindowMasks::window_shape").
// With v = 0.999 s + 0.001 (the window the input ring applies), u = 0.96 s +
// 0.04 and the floors a = 0.025 F, b = 0.000025 F (F by FFT order),
// q_a = (1 - a) v + a and q_b = (1 - b) v + b.
//
// Pair tables hold every value twice (interleaved stereo work). Tables are
// symmetric about the block's middle unless noted; they are rebuilt only when
// the geometry or the variant flag changes and are read-only in between.

#include <cstddef>
#include <cstdint>

namespace kalvora {

class BlockContext;

class WindowMasks {
 public:
  // Longest block the tables serve: the chain's 4096 at 4x oversampling.
  static constexpr int kMaxLength = 16384;
  static constexpr int kMaxEdgeFade = 64;

  // Every table reads as zero until its first build. The constructor writes
  // none of them: the object must live in zeroed storage, as it does from
  // its own operator new or inside the engine.
  WindowMasks();

  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  // Rebuilds the tables for the context's block length, overlap, second
  // overlap and FFT order when they or the variant flag changed. Out-of-range
  // lengths and overlaps are clamped to what the tables hold.
  void update(const BlockContext& context, uint8_t variant);
  // The same from plain values (the context's fields).
  void update(int32_t block_length, int32_t overlap, int32_t second_overlap, int32_t fft_order, uint8_t variant);

  // Pair tables (2 x length floats).
  alignas(64) float inverse_floored_window_pairs[2 * kMaxLength];  // 1 / q_a
  alignas(64) float second_half_guard_pairs[2 * kMaxLength];       // 1.0, then 1 / max(v, 0.1)
  alignas(64) float floored_window_pairs[2 * kMaxLength];          // q_a
  alignas(64) float input_window_pairs[2 * kMaxLength];            // v
  alignas(64) float shape_ratio_a_pairs[2 * kMaxLength];           // w / v
  alignas(64) float shape_ratio_b_pairs[2 * kMaxLength];           // w / v
  // Mono tables (length floats).
  alignas(64) float input_window[kMaxLength];                    // v, applied by the input ring
  alignas(64) float shape_ratio_a[kMaxLength];                   // w / v
  alignas(64) float shape_ratio_b[kMaxLength];                   // w / v
  alignas(64) float inverse_floored_window[kMaxLength];          // 1 / q_a
  alignas(64) float inverse_soft_window[kMaxLength];             // 1 / ((1 - G) v + G)
  alignas(64) float inverse_floored_window_mixed[kMaxLength];    // 1 / q_a, then 1 / q_b
  alignas(64) float window_ratio[kMaxLength];                    // v / u
  alignas(64) float inverse_window_ratio[kMaxLength];            // u / v
  alignas(64) float floored_window[kMaxLength];                  // q_a
  alignas(64) float inverse_window[kMaxLength];                  // 1 / max(v, 1e-10)
  alignas(64) float edge_blended_window[kMaxLength];             // v, ends blended with the middle
  alignas(64) float edge_blended_inverse_window[kMaxLength];     // 1 / max(v, 1e-10), likewise
  alignas(64) float raised_window[kMaxLength];                   // u
  alignas(64) float clamped_window[kMaxLength];                  // max(v, 1e-10)
  alignas(64) float inverse_floored_raised_window[kMaxLength];   // 1 / ((1 - a) u + a)
  alignas(64) float inverse_raised_window[kMaxLength];           // 1 / max(u, 1e-10)
  alignas(64) float trimmed_inverse_floored_window[kMaxLength];  // 0 for 32 samples at each end
  alignas(64) float half_ones[kMaxLength];                       // 1.0 over the first half, then 0
  // 1 / max(v, 0.03): the window taken back out of a block whose edges also
  // carry what a circular filter spread there, which the bare reciprocal
  // would lift up to a thousandfold.
  alignas(64) float guarded_inverse_window[kMaxLength];

  float floor_a = 0.0f;
  float input_window_sum = 0.0f;

  // The geometry the tables were built for; -1 and 0 until the first build.
  int32_t built_length = -1;
  int32_t built_overlap = -1;
  int32_t built_second_overlap = -1;
  uint8_t spare_flag = 0;
  int32_t built_fft_order = -1;
  uint8_t built_variant = 0;

  // Cross-fade weights of the edge blend: 1.0 up to edge_fade_start, falling
  // to 0 at edge_fade_length.
  int32_t edge_fade_length = -1;
  int32_t edge_fade_start = -1;
  float edge_fade[kMaxEdgeFade] = {};

 private:
  void rebuild(int32_t length, int32_t overlap, int32_t fft_order, uint8_t variant);
  void rebuild_edge_fade(int32_t fft_order, uint8_t variant);

  // The two base windows, kept between builds only as work space.
  alignas(64) float window_shape_[kMaxLength];
  alignas(64) float window_shape_smooth_[kMaxLength];
};

}  // namespace kalvora
