#include "settings/clipper_settings.h"

namespace kalvora {

void ClipperSettings::reset_defaults(bool full) {
  const ClipperConstructionSettings construction = *this;
  const EqCurve kept_curve = curve;
  const int32_t kept_composite_strictness = composite_clipping_strictness;
  const uint8_t kept_not_for_low = composite_not_for_low_frequencies;

  *this = ClipperSettings{};
  static_cast<ClipperConstructionSettings&>(*this) = construction;
  curve = kept_curve;
  if (!full) {
    // A preset change keeps what a settings file gave these two.
    composite_clipping_strictness = kept_composite_strictness;
    composite_not_for_low_frequencies = kept_not_for_low;
  }
}

}  // namespace kalvora
