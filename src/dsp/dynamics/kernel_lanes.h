#pragma once
// Lane vectors of the band processor A kernels' joined loops: four lanes in
// SSE registers, or eight, built for AVX only inside the wide kernels. The
// loops are written with the compiler's vector operations, each select
// spelled as the comparison of the scalar step (maxps(a, b) is a > b ? a : b
// and minps(a, b) a < b ? a : b, NaN included), so every lane has the
// operations and rounding of a call of its own. No build has FMA: nothing
// is contracted.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// Eight lanes cross no function boundary in a baseline build (the helpers and
// the loops are always inlined into the AVX kernels), so the compiler's note
// on how such a build would pass them does not apply. Only the kernel and
// band processor A files include this header; the note comes where their
// templates are instantiated, at the end of each file, so it stays off for
// the whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kalvora::gain_kernel_detail {

typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

template <class T>
struct LaneShape;
template <>
struct LaneShape<float> {
  using Ints = int32_t;
  static constexpr int32_t kWidth = 1;
};
template <>
struct LaneShape<Lanes4> {
  using Ints = Ints4;
  static constexpr int32_t kWidth = 4;
};
template <>
struct LaneShape<Lanes8> {
  using Ints = Ints8;
  static constexpr int32_t kWidth = 8;
};
template <class T>
using LaneInts = typename LaneShape<T>::Ints;
template <class T>
inline constexpr int32_t kWidthOf = LaneShape<T>::kWidth;
// The widest joined call.
inline constexpr int32_t kMostLanes = 8;

template <class T>
[[gnu::always_inline]] inline T splat(float v) {
  return T{} + v;
}
template <class T>
[[gnu::always_inline]] inline T lane_min(T a, T b) {
  return a < b ? a : b;
}
template <class T>
[[gnu::always_inline]] inline T lane_max(T a, T b) {
  return a > b ? a : b;
}
template <class T>
[[gnu::always_inline]] inline T load_lanes(const float* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
[[gnu::always_inline]] inline void store_lanes(float* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// tables[j][index[j]] and tables[j][index[j] + 1] of every lane: each lane's
// pair in one 8-byte load, the pairs then sorted into the two vectors
// within 128-bit halves (a vector cast keeps the bits). The floats are those
// the reads one at a time give.
typedef double Pairs2 __attribute__((vector_size(16)));
typedef double Pairs4 __attribute__((vector_size(32)));

// The indices are never negative: read as unsigned, a lane's index goes
// from its vector lane to the address without a sign extension.
[[gnu::always_inline]] inline double table_pair(const float* table, int32_t index) {
  double pair;
  std::memcpy(&pair, table + static_cast<uint32_t>(index), sizeof pair);
  return pair;
}

[[gnu::always_inline]] inline void gather_pairs(const float* const* tables, Ints4 index, Lanes4& low, Lanes4& high) {
  const Pairs2 a{table_pair(tables[0], index[0]), table_pair(tables[1], index[1])};
  const Pairs2 b{table_pair(tables[2], index[2]), table_pair(tables[3], index[3])};
  const Lanes4 x = (Lanes4)a;
  const Lanes4 y = (Lanes4)b;
  low = __builtin_shufflevector(x, y, 0, 2, 4, 6);
  high = __builtin_shufflevector(x, y, 1, 3, 5, 7);
}

[[gnu::always_inline]] inline void gather_pairs(const float* const* tables, Ints8 index, Lanes8& low, Lanes8& high) {
  // Lanes 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other, so that the
  // sorting stays within halves.
  const Pairs4 a{table_pair(tables[0], index[0]), table_pair(tables[1], index[1]), table_pair(tables[4], index[4]),
                 table_pair(tables[5], index[5])};
  const Pairs4 b{table_pair(tables[2], index[2]), table_pair(tables[3], index[3]), table_pair(tables[6], index[6]),
                 table_pair(tables[7], index[7])};
  const Lanes8 x = (Lanes8)a;
  const Lanes8 y = (Lanes8)b;
  low = __builtin_shufflevector(x, y, 0, 2, 8, 10, 4, 6, 12, 14);
  high = __builtin_shufflevector(x, y, 1, 3, 9, 11, 5, 7, 13, 15);
}

// Sample i of each lane's plane.
template <class T, size_t... kLane>
[[gnu::always_inline]] inline T lanes_at(const float* const* planes, int32_t i, std::index_sequence<kLane...>) {
  return T{planes[kLane][i]...};
}
template <class T>
[[gnu::always_inline]] inline T lanes_at(const float* const* planes, int32_t i) {
  return lanes_at<T>(planes, i, std::make_index_sequence<kWidthOf<T>>{});
}

}  // namespace kalvora::gain_kernel_detail
