#pragma once
// One declaration of the interface list as data, and the interpreter that
// turns a row into its registry items. Rows say what an item is, what it
// shows and when it is visible; the band loops and the single-band panel
// choice are rows of their own.

#include <cstdint>

#include "params/definitions/configuration_rows.h"

namespace kalvora {

class AudioEngine;
class ParameterRegistry;

namespace gui_items {

enum class Kind : uint8_t {
  kGroup,  // hidden header of level 0
  kSeparator,
  kLabel,       // caption and the two group ids it names
  kMenuButton,  // `area` picks the registry's drop-down rows, or `rows` a static table
  kPresetMenuButton,
  kReference,
  kReferenceRun,   // references to ids id .. id + count - 1
  kBandLoop,       // nine references to id .. id + 8, the first `band count` visible
  kBandCountItem,  // item 10482; the band counts are read right after it
  kLevelMeter,
  kBarMeter,
  kMeterScale,
  kWaveform,  // linked to the main waveform display 2612
  kPanelSpacer,
  kSwitch,            // item 10689
  kSinglebandChoice,  // no item: picks the single-band panel variant
  kNumberText,
  kPlainText,
  kRangeText,
  kNameText,
  kStatusText,
};

// When an item is visible, decided as it is declared.
enum class Shown : uint8_t {
  kAsBuilt,
  kHidden,  // hidden from views altogether
  kInvisible,
  kMultiband,  // the first multiband panel: band count 10482 is 0
  kNotMultiband,
  kBarOrMeters,  // vertical bar meter shown, or vertical level meters not hidden
  kMeters,       // vertical level meters not hidden
  kBar,          // vertical bar meter shown
  kVariant1,
  kVariant2Or3,
  kVariant2,
  kVariant3,
  kTargetShown,  // a reference shown while the item it shows is
  kFmPanel,      // the FM panel: while the switch 10689 holds YES
};

enum class BandCount : uint8_t { kDynamics, kMultiband, kMultiband2 };

struct Row {
  Kind kind;
  int32_t id = -1;
  const char* caption = nullptr;
  const char* caption2 = nullptr;
  int32_t group_a = -1;
  int32_t group_b = -1;
  float value_a = 0.0f;  // meter floor, scale values, bar float
  float value_b = 0.0f;
  int32_t mode = 0;   // meter mode; bar meters: mode number
  bool flag = false;  // scale flag; bar meters: shows the largest reading
  int32_t count = 0;  // reference runs
  BandCount band = BandCount::kDynamics;
  Shown shown = Shown::kAsBuilt;
  // Enabled while the waveform interval of this display is at least 0.0025.
  int32_t interval_source = 0;
  const char* name = "";  // menu button long name; level meter label
  const ListRow* rows = nullptr;
  int32_t area = -1;
};

struct MessageRow {
  int32_t id;
  const char* title;
  const char* text;
  int32_t trailing_spaces;  // room the text keeps for a longer one
  int32_t width;
  int32_t height;
  int32_t switch_id;                          // 0: none
  configuration_items::FieldOf switch_field;  // its live value gives the first choice
  bool info;
  bool dont_show;
  bool confirm;
  // 0 every edition; 1 only without, 2 only with the sound-card edition.
  uint8_t edition = 0;
};

// State the rows of one walk of the list share.
struct WalkState {
  int32_t band_counts[3] = {0, 0, 0};  // 10569, 10482, 10805, each within 0..9
  bool multiband = true;                // 10482 holds exactly 0
};

void declare_gui_row(ParameterRegistry& registry, AudioEngine& engine, const Row& row, WalkState& walk,
                     int32_t& position);
// A walk of the declared list: the row's items are the next positions; their
// visibility, persisted flags and interval-enabled flags are set again from
// the values of the moment. False (and nothing touched) once an item does
// not stand where its row says.
bool repeat_gui_row(ParameterRegistry& registry, const Row& row, WalkState& walk, int32_t& position);
// Every row of the list from its first position; messages are left alone.
void repeat_gui_rows(ParameterRegistry& registry);
void declare_message(ParameterRegistry& registry, AudioEngine& engine, const MessageRow& row, int32_t& position);

// Band counts above 9 or below 0 would change how many references a band
// loop adds and shift every later position.
int32_t clamped_band_count(int64_t value);

// Which single-band panel the interface shows: 1 with the classic compressor
// on, else 3 or 2 by the second compressor's type while it is on or before a
// first choice; with both off the last choice stays.
void choose_singleband_variant(ParameterRegistry& registry);

}  // namespace gui_items
}  // namespace kalvora
