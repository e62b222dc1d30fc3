#pragma once
// The reset modes shared by every value class: which stored copy becomes the
// value, and whether the last-loaded copy follows.

#include <cstdint>

#include "params/parameter.h"

namespace kalvora {

// `set` stores a value through the class's own setter (so a real change
// notifies); `differs` compares the preset default with the default for mode 4.
template <class T, class Set, class Differs = bool (*)(const T&, const T&)>
void apply_reset_mode(ResetMode mode, const T& default_value, const T& preset_default, T& last_loaded, Set&& set,
                      Differs&& differs = values_differ<T>) {
  switch (mode) {
    case kResetToDefault:
      set(default_value);
      last_loaded = default_value;
      break;
    case kResetValueToDefault:
      set(default_value);
      break;
    case kRevertToLastLoaded: {
      const T loaded = last_loaded;
      set(loaded);
      break;
    }
    case kResetToPresetDefault:
      set(preset_default);
      last_loaded = preset_default;
      break;
    case kResetChangedPresetDefault:
      if (differs(preset_default, default_value)) {
        set(preset_default);
        last_loaded = preset_default;
      }
      break;
    default:
      break;
  }
}

}  // namespace kalvora
