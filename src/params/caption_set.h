#pragma once
// Up to four caption variants of an item, each "label|value format" or a
// plain label ("Sigma (variance multiplier)|%+.2f", "Sigma|%+.2f").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvora {

struct CaptionSet {
  // Declared variants keep 128 characters; display variants 127.
  static constexpr size_t kDeclaredLength = 128;
  static constexpr size_t kDisplayLength = 127;
  static constexpr int32_t kVariantCount = 4;

  // Number of given variants (0 to 3; translations may raise the display count to 4).
  int32_t count = 0;
  std::array<std::string, kVariantCount> variants;

  CaptionSet() = default;
  explicit CaptionSet(std::string_view first);
  CaptionSet(std::string_view first, std::string_view second);
  CaptionSet(std::string_view first, std::string_view second, std::string_view third);
};

// At most `length` leading characters of `text`.
inline std::string cut_text(std::string_view text, size_t length) {
  return std::string(text.substr(0, length));
}

}  // namespace kalvora
