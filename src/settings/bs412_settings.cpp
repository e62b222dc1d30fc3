/*
 * Resets the BS.412 settings by assigning a fresh object, then puts back the four members that
 * have to survive a reset.
 */
#include "settings/bs412_settings.h"

namespace kalvora {

void Bs412Settings::reset_defaults() {
  const float kept_deesser = deesser_factor;
  const float kept_debasser = debasser_factor;
  const float kept_rate = measurement_rate;
  const FmCalibration kept_calibration = fm_calibration;
  *this = Bs412Settings{};
  deesser_factor = kept_deesser;
  debasser_factor = kept_debasser;
  measurement_rate = kept_rate;
  fm_calibration = kept_calibration;
}

}  // namespace kalvora
