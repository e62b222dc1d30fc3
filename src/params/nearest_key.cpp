#include "params/nearest_key.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

namespace kalvora {

namespace {

// Edits a key of this length may be off by and still be named: one for
// short keys, up to three for the long ones of this system.
size_t edits_allowed(size_t length) { return std::clamp<size_t>(length / 4, 1, 3); }

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Keys of the definitions are at most 127 bytes: a longer text is no typo.
constexpr size_t kLongestKey = 160;

// The edit distance of a and b with adjacent swaps (optimal string
// alignment), or limit + 1 when it is above limit. Only the band of cells
// within limit of the diagonal is computed.
size_t distance_within(std::string_view a, std::string_view b, size_t limit) {
  const size_t n = a.size();
  const size_t m = b.size();
  if ((n > m ? n - m : m - n) > limit || n > kLongestKey || m > kLongestKey) return limit + 1;
  constexpr size_t kFar = std::numeric_limits<size_t>::max() / 2;
  // Three rows of the table: two back, one back, this one.
  std::array<std::array<size_t, kLongestKey + 1>, 3> rows;
  for (size_t j = 0; j <= m; ++j) rows[1][j] = j <= limit ? j : kFar;
  for (size_t i = 1; i <= n; ++i) {
    std::array<size_t, kLongestKey + 1>& row = rows[(i + 1) % 3];
    const std::array<size_t, kLongestKey + 1>& up = rows[i % 3];
    const std::array<size_t, kLongestKey + 1>& up2 = rows[(i + 2) % 3];
    const size_t from = i > limit ? i - limit : 1;
    const size_t to = std::min(m, i + limit);
    std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(m + 1), kFar);
    row[0] = i <= limit ? i : kFar;
    size_t best = row[0];
    for (size_t j = from; j <= to; ++j) {
      const bool same = folded(a[i - 1]) == folded(b[j - 1]);
      size_t cell = std::min({up[j] + 1, row[j - 1] + 1, up[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) && folded(a[i - 2]) == folded(b[j - 1])) {
        cell = std::min(cell, up2[j - 2] + 1);
      }
      row[j] = cell;
      best = std::min(best, cell);
    }
    if (best > limit) return limit + 1;
  }
  return std::min(rows[(n + 1) % 3][m], limit + 1);
}

}  // namespace

std::optional<std::string_view> nearest_key(std::string_view key, const std::vector<std::string_view>& known) {
  if (key.empty()) return std::nullopt;
  const size_t limit = edits_allowed(key.size());
  std::optional<std::string_view> nearest;
  size_t nearest_distance = limit + 1;
  bool tied = false;
  for (const std::string_view candidate : known) {
    const size_t d = distance_within(key, candidate, nearest_distance);
    if (d < nearest_distance) {
      nearest = candidate;
      nearest_distance = d;
      tied = false;
    } else if (d == nearest_distance && nearest) {
      tied = true;
    }
  }
  if (tied) return std::nullopt;
  return nearest;
}

}  // namespace kalvora
