#pragma once
// Sanitized builds run the tests many times slower. The widest tables take a
// fixed sample of their cases there: the memory and thread checks still see
// every kind of case, and the Release stage runs them all.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kalvora::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Every case in a plain build; in a sanitized build every `stride`-th,
// starting with the first.
template <class Case>
std::vector<Case> sanitized_sample(const std::vector<Case>& cases, size_t stride) {
  if (!kSanitizedBuild || stride <= 1) return cases;
  std::vector<Case> sample;
  for (size_t i = 0; i < cases.size(); i += stride) sample.push_back(cases[i]);
  return sample;
}

// Every case in a plain build; in a sanitized build the first case of each
// kind, as `kind_of` names it, so that a table that grows keeps one case of
// every kind there.
template <class Case, class KindOf>
std::vector<Case> sanitized_sample_of_kinds(const std::vector<Case>& cases, KindOf kind_of) {
  if (!kSanitizedBuild) return cases;
  std::vector<Case> sample;
  std::vector<std::string> kinds;
  for (const Case& c : cases) {
    std::string kind = kind_of(c);
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;
    kinds.push_back(std::move(kind));
    sample.push_back(c);
  }
  return sample;
}

}  // namespace kalvora::test
