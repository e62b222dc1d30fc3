// The known key a mistyped one most likely meant: named only when it is a
// few edits away and no other key is as near.

#include "params/nearest_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora {
namespace {

const std::vector<std::string_view> kFinalLimiter = {"Enabled", "Difference", "Pre-amp", "Post-amp", "Release",
                                                      "Ratio band 1", "Ratio band 2", "Headroom"};

struct NearCase {
  const char* typed;
  const char* meant;  // "": none named
};

TEST(NearestKey, NamesTheOneKeyAFewEditsAway) {
  const NearCase cases[] = {
      {"Pre-ampp", "Pre-amp"},       // a character added
      {"Pre-am", "Pre-amp"},         // one lost
      {"Pre amp", "Pre-amp"},        // one changed
      {"Enabeld", "Enabled"},        // neighbours swapped
      {"enabled", "Enabled"},        // case only
      {"HEADROOM", "Headroom"},
      {"Ratio band1", "Ratio band 1"},
      {"Headrom ", "Headroom"},      // two edits in a key of eight
      {"Ratio band 3", ""},          // as near to band 1 as to band 2
      {"Pre-amplifier", ""},         // six edits away
      {"Raleese", ""},               // two edits: too many for a key of seven
      {"Xy", ""},
      {"", ""},
  };
  for (const NearCase& c : cases) {
    const std::optional<std::string_view> meant = nearest_key(c.typed, kFinalLimiter);
    EXPECT_EQ(meant.value_or(""), c.meant) << c.typed;
  }
}

TEST(NearestKey, ATextLongerThanAnyKeyCostsNothingAndNamesNothing) {
  const std::string huge(1 << 20, 'a');
  const std::vector<std::string_view> known = {std::string_view(huge).substr(0, huge.size() - 1)};
  EXPECT_FALSE(nearest_key(huge, known).has_value());
}

// Optimal string alignment distance over the whole table, letters compared
// without case: the reference for the banded search.
size_t full_distance(std::string_view a, std::string_view b) {
  const auto low = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (low(a[i - 1]) == low(b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(NearestKey, AgreesWithTheWholeEditTable) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> letter(0, 3);
  std::uniform_int_distribution<size_t> length(1, 14);
  const auto word = [&] {
    std::string w(length(random), ' ');
    for (char& c : w) c = "abAB"[letter(random)];
    return w;
  };
  // Keys a few random edits away from the typed one, so that most rounds
  // have keys near it, some tied.
  std::uniform_int_distribution<int> edits(0, 4);
  const auto edited = [&](std::string w) {
    for (int e = edits(random); e > 0; --e) {
      const size_t at = std::uniform_int_distribution<size_t>(0, w.size())(random);
      const char c = "abAB"[letter(random)];
      switch (letter(random)) {
        case 0: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < w.size()) w.erase(at, 1); break;
        case 2: if (at < w.size()) w[at] = c; break;
        default: if (at + 1 < w.size()) std::swap(w[at], w[at + 1]); break;
      }
    }
    return w;
  };
  int named = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string typed = word();
    std::vector<std::string> keys(6);
    for (size_t k = 0; k < keys.size(); ++k) keys[k] = k < 4 ? edited(typed) : word();
    const std::vector<std::string_view> known(keys.begin(), keys.end());
    // The reference: the one nearest within the allowance, else none.
    const size_t allowed = std::clamp<size_t>(typed.size() / 4, 1, 3);
    size_t best = allowed + 1;
    std::vector<std::string_view> nearest;
    for (const std::string_view k : known) {
      const size_t d = full_distance(typed, k);
      if (d > allowed) continue;
      if (d < best) {
        best = d;
        nearest = {k};
      } else if (d == best) {
        nearest.push_back(k);
      }
    }
    const std::optional<std::string_view> expected =
        nearest.size() == 1 ? std::optional<std::string_view>(nearest[0]) : std::nullopt;
    ASSERT_EQ(nearest_key(typed, known), expected) << typed;
    named += expected.has_value() ? 1 : 0;
  }
  // Both outcomes are well exercised.
  EXPECT_GT(named, 100);
  EXPECT_LT(named, 500);
}

}  // namespace
}  // namespace kalvora
