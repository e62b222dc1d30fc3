#pragma once
// A preset body as data: an ordered list of records, each one assignment by
// parameter id or one closing call, run in order by PresetManager::run_body.
//
// Values travel as settings-file text. A number is written as the shortest
// decimal that reads back as its 32-bit float ("0.925"); the runner reads it
// as a float and hands the parameter that float printed with nine decimals
// ("0.925000012"), exactly as a settings file would carry it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kalvora {

class ParameterRegistry;

enum class RecordKind : uint8_t {
  kFlag,    // yes/no parameter; value "1" or "0"
  kNumber,  // float, scaled-float or integer parameter; value a decimal number
  kText,    // choice by its row's file text, a string, or a number as text
  kPoint,   // point `element` of a frequency curve; value a decimal number
  // Closing calls, no id:
  // crossover defaults of one band-split section re-spaced from the table
  // and applied; value: the four flags "use table, second section, keep,
  // third section" as digits, e.g. "1010".
  kCrossoverUpdate,
  // old RMS detection types moved to the improved detector
  kLegacyDetection,
  // parameter `id` := 0.5 x (1 + value of parameter `element`)
  kHalfOfOnePlus,
};

// Room for the longest value text a body holds ("Follow main Quality
// setting", 27 characters) and its closing NUL.
inline constexpr size_t kBodyValueCapacity = 28;

// The value text sits in the record itself, NUL-padded, rather than behind a
// pointer: the quarter million records of the bodies then need no load-time
// relocation and stay untouched until a preset runs.
struct BodyRecord {
  RecordKind kind;
  int32_t id;
  int32_t element;
  char text[kBodyValueCapacity];

  constexpr std::string_view value() const {
    size_t length = 0;
    while (length < kBodyValueCapacity && text[length] != '\0') ++length;
    return std::string_view(text, length);
  }
};

// A built preset body under the name the dispatch tables use.
struct NamedBody {
  std::string_view name;
  std::span<const BodyRecord> records;
};

// Every body that is built so far.
std::span<const NamedBody> built_preset_bodies();
// The body of that name; none (empty) when it is not built yet.
std::span<const BodyRecord> find_preset_body(std::string_view name);

// Whether the record can run on `registry`: its id is known and of the kind
// the record sets (a closing call always can).
bool record_fits(const ParameterRegistry& registry, const BodyRecord& record);

// The 32-bit float a number text stands for; false for a malformed text.
bool parse_record_number(std::string_view text, float& value);

// "%.9f" of the largest float with its sign needs 50 characters.
inline constexpr size_t kPresetFloatTextLength = 64;
// The text a setter hands over for a float: "%.9f" of it widened to double
// ("0.150000006" for 0.15f). Written into `buffer`, which the result views.
std::string_view preset_float_text(float value, std::span<char, kPresetFloatTextLength> buffer);

}  // namespace kalvora
