// Setting parameters by id from preset bodies, and the runner of body records.

#include <charconv>
#include <cmath>
#include <cstdio>

#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "presets/preset_manager.h"

namespace kalvora {

namespace {

// The eleven compressors with a detection-type choice and a threshold, in the
// order they are converted.
struct DetectionPair {
  int32_t detection_type;
  int32_t threshold;
};
constexpr DetectionPair kDetectionPairs[] = {
    {873, 893}, {874, 894}, {875, 895}, {876, 896}, {877, 897}, {878, 898},
    {879, 899}, {880, 900}, {881, 901},  // Multiband Compressor 3, bands 1 to 9
    {1532, 1262},                        // Post Agc Compressor
    {822, 552},                          // Singleband Compressor 2
};
constexpr int32_t kDetectionRmsLegacy = 1;
constexpr int32_t kDetectionRmsImproved = 4;
// About +1.40 dB on the linear threshold.
constexpr float kRmsThresholdFactor = 1.175f;

// A null registry or an id with no parameter makes this a silent no-op, so the setters built on it
// need no lookup checks of their own.
void set_text(ParameterRegistry* registry, int32_t id, int32_t index, std::string_view text) {
  if (registry == nullptr) return;
  if (Parameter* item = registry->find_parameter(id)) item->set_value_text(index, text);
}

// The text view points into the local buffer and is valid only for the duration of this call.
void set_float_text(ParameterRegistry* registry, int32_t id, int32_t index, float value) {
  char text[kPresetFloatTextLength];
  set_text(registry, id, index, preset_float_text(value, text));
}

bool is_number_kind(int32_t type) {
  return type == kTypeFloat || type == kTypeScaledFloat || type == kTypeTimeConstant || type == kTypeInt ||
         type == kTypeHexMask || type == kTypeFixedDigitInt;
}

}  // namespace

// Only a flag of exactly 1 turns the parameter on; 2, for instance, writes "0".
void PresetManager::set_param_bool(int32_t id, uint8_t flag) { set_text(registry, id, 0, flag == 1 ? "1" : "0"); }

void PresetManager::set_param_float(int32_t id, float value) { set_float_text(registry, id, 0, value); }

void PresetManager::set_param_float_at(int32_t id, int32_t element, float value) {
  set_float_text(registry, id, element, value);
}

void PresetManager::set_param_text(int32_t id, std::string_view text) { set_text(registry, id, 0, text); }

// Only rows whose selected value is 1 are converted. They then hold 4, so a repeated run skips
// them and does not scale their threshold twice. A threshold of 2.0 becomes 2.35.
void PresetManager::convert_legacy_detection_types() {
  if (registry == nullptr) return;
  for (const DetectionPair& pair : kDetectionPairs) {
    ListParameter* detection = registry->find_list(pair.detection_type);
    if (detection == nullptr || detection->selected_value() != kDetectionRmsLegacy) continue;
    detection->set_selected_value(kDetectionRmsImproved);
    if (FloatParameter* threshold = registry->find_float(pair.threshold))
      threshold->set_value(threshold->value() * kRmsThresholdFactor);
  }
}

// The result points into the caller's buffer, which must outlive it. Nine decimals turn 0.15f into
// "0.150000006", while 1e-10 prints as zero.
std::string_view preset_float_text(float value, std::span<char, kPresetFloatTextLength> buffer) {
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.9f", static_cast<double>(value));
  // snprintf returns the length it wanted, so a value equal to or above the buffer size means the
  // text was cut. A cut number is dropped rather than passed on.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  return std::string_view(buffer.data(), static_cast<size_t>(length));
}

// The whole text must be one finite number: "1.5x" stops early and fails, and "inf" parses but is
// refused. Use value only after a true result, since "1.5x" has already stored 1.5 in it.
bool parse_record_number(std::string_view text, float& value) {
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && last == end && std::isfinite(value);
}

bool record_fits(const ParameterRegistry& registry, const BodyRecord& record) {
  switch (record.kind) {
    case RecordKind::kCrossoverUpdate:
    case RecordKind::kLegacyDetection:
      return true;
    // Here element is the id of the source parameter, not an index. Both lookups must succeed
    // because run_body dereferences them unchecked.
    case RecordKind::kHalfOfOnePlus:
      return registry.find_float(record.id) != nullptr && registry.find_float(record.element) != nullptr;
    default:
      break;
  }
  const Parameter* item = registry.find_parameter(record.id);
  if (item == nullptr) return false;
  const int32_t type = item->type_code();
  switch (record.kind) {
    case RecordKind::kFlag:
      return type == kTypeBool;
    case RecordKind::kNumber:
      return is_number_kind(type);
    case RecordKind::kText:
      // A text goes to the item as it stands: a row's file text, a string, or
      // a number for a number item to read.
      return type == kTypeList || type == kTypeString || is_number_kind(type);
    // The type test has to come first, as the cast is valid only for a curve item. With 64 points,
    // elements 0 to 63 pass.
    case RecordKind::kPoint:
      return type == kTypeEqCurve && record.element >= 0 &&
             record.element < static_cast<const EqCurveParameter*>(item)->point_count();
    default:
      return false;
  }
}

// Records run in order and act on the values left by earlier ones, so reordering a body can change
// its result. One that does not fit is skipped and the rest still run.
void PresetManager::run_body(std::span<const BodyRecord> records) {
  if (registry == nullptr) return;
  for (const BodyRecord& record : records) {
    if (!record_fits(*registry, record)) continue;
    float number = 0.0f;
    switch (record.kind) {
      case RecordKind::kFlag:
        set_param_bool(record.id, record.value() == "1" ? 1 : 0);
        break;
      case RecordKind::kNumber:
        // Text that does not parse leaves the parameter at its present value.
        if (parse_record_number(record.value(), number)) set_param_float(record.id, number);
        break;
      case RecordKind::kText:
        set_param_text(record.id, record.value());
        break;
      case RecordKind::kPoint:
        if (parse_record_number(record.value(), number)) set_param_float_at(record.id, record.element, number);
        break;
      case RecordKind::kCrossoverUpdate: {
        // Each character is one switch, and positions past the end count as off: "101" gives on,
        // off, on, off.
        const auto flag = [&](size_t i) { return i < record.value().size() && record.value()[i] == '1'; };
        registry->update_crossover_frequencies(flag(0), flag(1), flag(2), flag(3));
        break;
      }
      case RecordKind::kLegacyDetection:
        // This converts what the registry holds at this point; a detection type set to 1 by a
        // later record stays 1.
        convert_legacy_detection_types();
        break;
      case RecordKind::kHalfOfOnePlus: {
        // The sum and product are exact in double; only the result is narrowed.
        const double source = registry->find_float(record.element)->value();
        // Takes the midpoint between 1 and the source: 0.5 gives 0.75, and 1 stays 1.
        registry->find_float(record.id)->set_value(static_cast<float>(0.5 * (1.0 + source)));
        break;
      }
    }
  }
}

}  // namespace kalvora
