#pragma once
// Sanitized builds run the tests many times slower. The widest tables take a
// fixed sample of their cases there: the memory and thread checks still see
// every kind of case, and the Release stage runs them all.

#include <cstddef>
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

}  // namespace kalvora::test
