/*
 * Full resets assign a freshly constructed record, so the header's member initialisers are the
 * sole source of defaults.
 */
#include "settings/fm_transmitter_settings.h"

namespace kalvora {

void FmTransmitterSettings::reset_defaults(bool full) {
  if (full) {
    *this = FmTransmitterSettings{};
  } else {
    enabled = 0;
  }
}

void AmTransmitterSettings::reset_defaults(bool full) {
  if (full) {
    *this = AmTransmitterSettings{};
  } else {
    am_enabled = 0;
  }
}

}  // namespace kalvora
