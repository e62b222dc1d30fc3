/*
 * Defaults come in two layers: the header's member initialisers, then five overrides when
 * fine_mode is nonzero.
 */
#include "settings/highs_fill_settings.h"

namespace kalvora {

HighsFillSettings::HighsFillSettings(bool fine) : fine_mode(fine ? 1 : 0) { apply_kind_defaults(); }

void HighsFillSettings::reset_defaults() {
  // Saved first, since the whole-record assignment below sets fine_mode to 0.
  const uint8_t kind = fine_mode;
  *this = HighsFillSettings(false);
  fine_mode = kind;
  apply_kind_defaults();
}

void HighsFillSettings::apply_kind_defaults() {
  if (fine_mode == 0) return;  // the member defaults are the exciter's
  enabled = 1;
  strength = 1.41f;
  band_distance = 0.25f;
  upper_freq = 800.0f;
  lower_freq = 600.0f;
}

}  // namespace kalvora
