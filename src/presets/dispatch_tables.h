#pragma once
// What the dispatcher does per command id: which body runs, the post
// amplifier it sets before the transfer, and the live settings it writes
// directly afterwards. A body named here but not built yet is skipped; the
// rest of the row still applies.

#include <cstdint>
#include <limits>
#include <span>

namespace kalvora {

// A level column without a value.
inline constexpr float kNoLevel = std::numeric_limits<float>::quiet_NaN();

// Flags of an FM row.
enum FmRowFlag : uint8_t {
  kFmFixupFor75us = 1u << 0,     // adapt a 50 us body to 75 us in the US category
  kFmBs412On = 1u << 1,          // live BS412 on
  kFmPrepareForBs412 = 1u << 2,  // live "Prepare for BS412" on
  kFmLowpass16400 = 1u << 3,     // live output low-pass at 16400 Hz
};

struct FmRow {
  int32_t command_id;
  const char* body;       // FM Europe, and FM US unless body_75us is set
  const char* body_75us;  // null: the same body
  float post_amplifier;   // kNoLevel: not set
  float bs412_input;      // kNoLevel: no live write
  uint8_t flags;
};

// Flags of a GENERIC or WEB row.
enum GenericWebFlag : uint16_t {
  kNoWebRow = 1u << 0,
  kNoGenericRow = 1u << 1,
  kGenericFmOffFirst = 1u << 2,  // live FM Enabled off before the other writes
  kWebFmOff = 1u << 3,           // live FM Enabled off
  kWebHardLimitOn = 1u << 4,     // live Hard limit output on
  kGenericTwoWrites = 1u << 5,   // only the post amplifier and hard limit writes
  kGenericNoWrites = 1u << 6,
  kConstantVolume = 1u << 7,     // engine reset and direct writes, no body
  kReducedNoise = 1u << 8,
};

struct GenericWebRow {
  int32_t command_id;
  const char* web_body;
  const char* generic_body;     // null: the same as web_body
  float web_post_amplifier;     // kNoLevel: not set
  float generic_post_amplifier; // kNoLevel: not set
  float generic_final_pre_amp;  // live Final Limiter pre-amp
  uint16_t flags;
};

std::span<const FmRow> fm_dispatch_rows();
std::span<const GenericWebRow> generic_web_dispatch_rows();
const FmRow* find_fm_row(int32_t command_id);
const GenericWebRow* find_generic_web_row(int32_t command_id);

}  // namespace kalvora
