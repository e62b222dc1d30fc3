/*
 * Keeps one set of window tables in step with the block geometry. An update compares its arguments
 * with those of the last build and returns at once when nothing changed. Otherwise it clamps the
 * sizes, makes the two base windows, derives every table from them sample by sample, and then runs
 * the steps that need finished tables: the sum, the edge blend and the trimmed copy. A rebuild
 * overwrites the tables in place, so no stage may be reading them during an update.
 */
#include "stage/window_masks.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/math_constants.h"
#include "stage/window.h"

namespace kalvora {

namespace {

struct OrderFloors {
  float f;  // scales the floors a and b
  float g;  // floor of the inverse soft window
};

// Lower orders get higher floors, which limits how far the inverse window lifts the block's ends.
// Where s is near 0, v is 0.001: order 8 gives a = 0.2 and 1 / q_a of about 5, order 12 gives a =
// 0.025 and about 38.5.
OrderFloors floors_for_order(int32_t order) {
  if (order <= 8) return {8.0f, 0.5f};
  if (order == 9) return {4.0f, 0.35f};
  if (order == 10) return {2.0f, 0.15f};
  if (order == 11) return {1.5f, 0.05f};
  return {1.0f, 0.033f};
}

constexpr int kTrimmedEdge = 32;
// Where the guarded inverse window stops following 1 / v: a thirtieth.
constexpr float kGuardedWindowFloor = 0.03f;

}  // namespace

// The tables start as zero pages (see operator new, and the engine's storage
// that holds its sets), so building the object writes none of its 2 MB.
WindowMasks::WindowMasks() = default;

// The alignas(64) members need this alignment as well as the zeros. This declaration hides the
// global placement form, so code that builds the object in its own storage with placement new must
// write ::new.
void* WindowMasks::operator new(std::size_t size) {
  void* block = alloc_zeroed_aligned_64(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void WindowMasks::operator delete(void* block) noexcept { free_aligned_64(block); }

void WindowMasks::update(const BlockContext& context, uint8_t variant) {
  update(context.block_length, context.overlap, context.second_overlap, context.fft_order, variant);
}

void WindowMasks::update(int32_t block_length, int32_t overlap, int32_t second_overlap, int32_t fft_order,
                         uint8_t variant) {
  // Any non-zero flag counts as 1, so a change from 1 to 2 causes no rebuild.
  variant = variant ? 1 : 0;
  if (block_length == built_length && overlap == built_overlap && second_overlap == built_second_overlap &&
      fft_order == built_fft_order && variant == built_variant)
    return;
  // The arguments are recorded as given, before clamping: an oversized block length asked for
  // again matches and is not rebuilt each time. second_overlap serves only this check; no table is
  // derived from it.
  built_length = block_length;
  built_overlap = overlap;
  built_second_overlap = second_overlap;
  built_fft_order = fft_order;
  built_variant = variant;
  const int32_t length = std::clamp(block_length, 0, kMaxLength);
  rebuild(length, std::clamp(overlap, 0, length), fft_order, variant);
}

// Only the first n entries (2n in pair tables) are written. After a longer block the entries
// beyond keep their old values, so readers must stay within the current length.
void WindowMasks::rebuild(int32_t n, int32_t overlap, int32_t fft_order, uint8_t variant) {
  const OrderFloors floors = floors_for_order(fft_order);
  const float a = 0.025f * floors.f;
  const float b = 0.000025f * floors.f;
  const float g = floors.g;
  floor_a = a;

  make_window(window_shape_, n, overlap);
  make_hann_flank_window(window_shape_smooth_, n, overlap);

  // Every table at one sample from s and w; the second half differs only in
  // the guard and the mixed inverse.
  auto store = [&](int32_t k, float s, float w, bool second_half) {
    // s lies between 0 and 1, so v stays within 0.001 to 1 and u within 0.04 to 1, and the
    // divisions by them below stay finite.
    const float v = 0.999f * s + 0.001f;
    const float u = 0.96f * s + 0.04f;
    const float qa = (1.0f - a) * v + a;
    const float qb = (1.0f - b) * v + b;
    const float inverse_qa = 1.0f / qa;
    // A block already multiplied by v and then by this ratio carries w, the window whose overlaps
    // sum to one.
    const float ratio = w / v;
    const float inverse_v = 1.0f / std::max(v, 1e-10f);
    const float pair_values[6] = {inverse_qa, second_half ? 1.0f / std::max(v, 0.1f) : 1.0f, qa, v, ratio, ratio};
    float* pair_tables[6] = {inverse_floored_window_pairs, second_half_guard_pairs, floored_window_pairs,
                             input_window_pairs, shape_ratio_a_pairs, shape_ratio_b_pairs};
    for (int t = 0; t < 6; ++t) {
      pair_tables[t][2 * k] = pair_values[t];
      pair_tables[t][2 * k + 1] = pair_values[t];
    }
    input_window[k] = v;
    shape_ratio_a[k] = ratio;
    shape_ratio_b[k] = ratio;
    inverse_floored_window[k] = inverse_qa;
    inverse_soft_window[k] = 1.0f / ((1.0f - g) * v + g);
    // The smaller floor b lets the second half rise much further: at order 10 with v = 0.001, 1 /
    // q_a is about 19.6 and 1 / q_b about 952.
    inverse_floored_window_mixed[k] = second_half ? 1.0f / qb : inverse_qa;
    window_ratio[k] = v / u;
    inverse_window_ratio[k] = u / v;
    floored_window[k] = qa;
    inverse_window[k] = inverse_v;
    guarded_inverse_window[k] = 1.0f / std::max(v, kGuardedWindowFloor);
    edge_blended_window[k] = v;
    edge_blended_inverse_window[k] = inverse_v;
    raised_window[k] = u;
    clamped_window[k] = std::max(v, 1e-10f);
    inverse_floored_raised_window[k] = 1.0f / ((1.0f - a) * u + a);
    inverse_raised_window[k] = 1.0f / std::max(u, 1e-10f);
  };
  const int32_t half = n / 2;
  for (int32_t i = 0; i < half; ++i) store(i, window_shape_smooth_[i], window_shape_[i], false);
  if (n & 1) store(half, window_shape_smooth_[half], window_shape_[half], false);
  // The second half reads the base windows' first half mirrored, so the tables stay symmetric even
  // when a long overlap made the falling Hann flank overwrite the rising one. For n = 5 the loops
  // store 0 and 1, the middle 2, then 3 and 4.
  for (int32_t i = half - 1; i >= 0; --i) store(n - 1 - i, window_shape_smooth_[i], window_shape_[i], true);

  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += input_window[i];
  input_window_sum = static_cast<float>(sum);

  // This must come before the blend, which reads edge_fade and its length.
  rebuild_edge_fade(fft_order, variant);
  // The blend mixes each end with the block's middle; it needs the middle to
  // lie beyond the fade.
  const int32_t fade = std::min(edge_fade_length, half);
  for (float* table : {edge_blended_window, edge_blended_inverse_window}) {
    // Weight 1 replaces the end value by the one half a block away, weight 0 keeps it. Limiting
    // the fade to half the block keeps both partner indices inside the table.
    for (int32_t k = 0; k < fade; ++k) table[k] = (1.0f - edge_fade[k]) * table[k] + edge_fade[k] * table[half + k];
    for (int32_t k = 0; k < fade; ++k)
      table[n - 1 - k] = (1.0f - edge_fade[k]) * table[n - 1 - k] + edge_fade[k] * table[half - 1 - k];
  }

  std::fill(trimmed_inverse_floored_window, trimmed_inverse_floored_window + n, 0.0f);
  // A block of 64 samples or fewer has nothing left between the trimmed ends and stays all zero.
  if (n > 2 * kTrimmedEdge)
    std::copy(inverse_floored_window + kTrimmedEdge, inverse_floored_window + n - kTrimmedEdge,
              trimmed_inverse_floored_window + kTrimmedEdge);

  std::fill(half_ones, half_ones + n, 0.0f);
  std::fill(half_ones, half_ones + half, 1.0f);
}

// Order 10 gives length 24 and start 6, so weights 0 to 6 are 1.0 and weight 15 is 0.5; with the
// variant it is 48 and 24. The longest case, 64, just fills edge_fade.
void WindowMasks::rebuild_edge_fade(int32_t fft_order, uint8_t variant) {
  int32_t length = fft_order < 10 ? 16 : fft_order == 10 ? 24 : 32;
  int32_t start;
  if (variant) {
    length *= 2;
    start = length / 2;
  } else {
    start = length / 4;
  }
  // Both values must match: order 9 with the variant and order 11 without it share length 32 but
  // start at 16 and 8.
  if (length == edge_fade_length && start == edge_fade_start) return;
  for (int32_t k = 0; k < length; ++k) {
    const float x = std::clamp(static_cast<float>(k - start) / static_cast<float>(length - start), 0.0f, 1.0f);
    edge_fade[k] = 0.5f + 0.5f * std::cos(kPi * x);
  }
  edge_fade_length = length;
  edge_fade_start = start;
}

}  // namespace kalvora
