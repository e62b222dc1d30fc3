/*
 * Each longer constructor delegates to the next shorter one, then raises the count and stores its
 * own variant, so slots not given stay empty strings.
 */
#include "params/caption_set.h"

namespace kalvora {

CaptionSet::CaptionSet(std::string_view first) : count(1) { variants[0] = cut_text(first, kDeclaredLength); }

CaptionSet::CaptionSet(std::string_view first, std::string_view second) : CaptionSet(first) {
  count = 2;
  variants[1] = cut_text(second, kDeclaredLength);
}

CaptionSet::CaptionSet(std::string_view first, std::string_view second, std::string_view third)
    : CaptionSet(first, second) {
  count = 3;
  variants[2] = cut_text(third, kDeclaredLength);
}

}  // namespace kalvora
