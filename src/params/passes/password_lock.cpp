// The interface lock of the graphical edition: a password the user sets hides
// the settings pages until the user logs in. It only shows and hides items;
// nothing in this program logs in, so the lock never changes processing.

#include <array>

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/int_parameter.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"

namespace kalvora {

namespace {

constexpr int32_t kLockPasswordId = 3003;
constexpr int32_t kLockProtectionId = 3004;
constexpr int32_t kStartupWindowTopId = 527;
constexpr int32_t kConfigurationGroupId = 10178;
constexpr int32_t kProtectionLabelId = 10715;
constexpr int32_t kLogInLabelId = 10716;
constexpr int32_t kLogInEntryId = 10717;
constexpr int32_t kLogInButtonId = 10718;
constexpr int32_t kLogOutButtonId = 10719;

// Shown only while the settings are unlocked: the configuration page's items
// and groups, the processing pages' headers and overview, a few processing
// values and the menu buttons.
constexpr std::array<int32_t, 90> kProtectedIds = {
    10076, 237,   10611, 2607,  10612, 3963,  3952,  10649, 10660, 1545,  3817,  10077, 416,   263,   264,
    1,     3826,  3827,  10695, 3005,  2846,  3006,  2847,  3009,  2854,  3010,  2855,  10182, 10183, 10184,
    10245, 10525, 10699, 10194, 10764, 10642, 10206, 6,     10081, 7,     540,   1890,  1891,  228,   8,
    3914,  3949,  10978, 10979, 10985, 10987, 10980, 10981, 10983, 10984, 10982, 10988, 10989, 10990, 10991,
    10992, 10994, 10996, 10997, 10998, 10995, 10999, 11000, 11001, 11002, 10555, 10212, 10218, 10480, 10223,
    10461, 10781, 10880, 10898, 10228, 10229, 10231, 10507, 10442, 10234, 10236, 10371, 10372, 10373, 10374,
};

void show_item(ParameterRegistry& registry, int32_t id, bool visible) {
  // The lock names items of every list; one the registry lacks has nothing to show.
  if (Parameter* item = registry.find_parameter(id)) {
    item->set_visible(visible);
  } else {
    registry.report_missing_item(id);
  }
}

bool password_empty(const ParameterRegistry& registry) {
  const StringParameter* password = registry.find_string(kLockPasswordId);
  if (password == nullptr) return true;
  const auto live = password->engine_text();
  return live ? live->empty() : password->text().empty();
}

bool protection_on(const ParameterRegistry& registry) {
  const BoolParameter* protection = registry.find_bool(kLockProtectionId);
  if (protection == nullptr) return false;
  return protection->engine_value().value_or(protection->value());
}

}  // namespace

void ParameterRegistry::update_password_lock(AudioEngine& engine, int32_t) {
  if (!engine.taps) return;
  AudioTapSet& record = *engine.taps;
  const bool protection = protection_on(*this);
  const bool unlocked = record.logged_in != 0 || password_empty(*this) || !protection;
  if (unlocked == (record.interface_unlocked != 0)) return;
  if (!unlocked) {
    if (IntParameter* top = find_int(kStartupWindowTopId)) top->set_value(kConfigurationGroupId);
    view_state_.current_page_id = kConfigurationGroupId;
  }
  record.interface_unlocked = unlocked ? 1 : 0;
  show_item(*this, kProtectionLabelId, unlocked);
  show_item(*this, kLockPasswordId, unlocked);
  show_item(*this, kLockProtectionId, unlocked);
  show_item(*this, kLogInLabelId, protection);
  show_item(*this, kLogInEntryId, protection && !unlocked);
  show_item(*this, kLogInButtonId, protection && !unlocked);
  show_item(*this, kLogOutButtonId, protection && unlocked);
  for (const int32_t id : kProtectedIds) show_item(*this, id, unlocked);
  view_state_.view_flags.fill(1);
}

}  // namespace kalvora
