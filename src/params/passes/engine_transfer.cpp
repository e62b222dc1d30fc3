// Transfer between the parameters and the engine's live fields: one pass per
// list in each direction, walking the list's positions in declaration order.
// Plain items copy themselves through their bindings; the items in the
// exception table below are handled by id, and each list's own statements
// follow its items.

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/repair_and_dynamics_rows.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/passes/configuration_transfer.h"
#include "params/string_parameter.h"
#include "fm/rds_encoder.h"
#include "params/passes/list_statements.h"
#include "params/passes/pass_lookup.h"

namespace kalvora {

namespace {

// How an item departs from the plain copy through its binding.
enum class TransferRule : uint8_t {
  kNone,              // not transferred in either direction
  kReadBackYes,       // nothing written; read back as YES
  kReadBackNo,        // nothing written; read back as NO
  kReadBackAlways,    // nothing written; list read back as the row "Always" (2)
  kReadBackCapNine,   // nothing written; read back as min(value, 9)
  kZeroExtended,      // plain write; the 32-bit field reads back zero-extended
  kUecpConnected,     // nothing written; both ways set from the UECP record's connected byte
  kPasswordProtection,  // plain; a changed byte updates the interface lock
  kLanguage,          // plain; a changed row reloads the captions
  kAboveOne,          // the field holds the value minus 1.0
  kFlatResponse,      // nothing written; read back from the newer setting's field; hidden
  kRdsText,           // the RDS encoder's PS text (9041) or RadioText (9042)
};



struct TransferException {
  int32_t id;
  TransferRule rule;
};

// Sorted by id.
constexpr std::array<TransferException, 24> kTransferExceptions = {{
    {8, TransferRule::kAboveOne},                // "Common" / "Extra loudness": the engine holds value - 1
    {14, TransferRule::kReadBackYes},            // "Stereo" / "Enabled": no live field
    {26, TransferRule::kReadBackNo},             // "Pre Compressor" / "Difference"
    {161, TransferRule::kReadBackAlways},        // "FM Transmitter" / "MPX Oversampling mode"
    {1866, TransferRule::kFlatResponse},         // "Multiband Compressor 3" / "Flat frequency response"
    {2588, TransferRule::kReadBackNo},           // "Extra loudness - Bravikmask - CPU - skip smoothing"
    {2589, TransferRule::kReadBackNo},           // "Extra loudness - Bravikmask - CPU - faster smoothing"
    {2607, TransferRule::kLanguage},             // "Kalvora Configuration" / "Language"
    {2612, TransferRule::kNone},                 // "Main waveform displays interval time"
    {2732, TransferRule::kReadBackNo},           // "New style bass AGC - Ignore side chain"
    {2846, TransferRule::kZeroExtended},         // "Affinity Processing main"
    {2847, TransferRule::kZeroExtended},         // "Affinity Processing secondary"
    {2854, TransferRule::kZeroExtended},         // "Affinity GUI"
    {2855, TransferRule::kZeroExtended},         // "Affinity Server"
    {2878, TransferRule::kReadBackNo},           // "PNR" / "External PNR data available"
    {3004, TransferRule::kPasswordProtection},   // "Password protection enabled"
    {3194, TransferRule::kFlatResponse},         // "Multiband Compressor 5" / "Flat frequency response"
    {9041, TransferRule::kRdsText},              // "FM Transmitter" / "RDS PS text"
    {9042, TransferRule::kRdsText},              // "FM Transmitter" / "RDS RadioText text"
    {10321, TransferRule::kNone},                // "Tilt correction - waveform display"
    {10483, TransferRule::kReadBackCapNine},     // "Multiband Compressor 3" shown band count
    {10569, TransferRule::kReadBackCapNine},     // "Razediz Uvazaduv 2" shown band count
    {10805, TransferRule::kReadBackCapNine},     // "Multiband Compressor 5" shown band count
    {10864, TransferRule::kUecpConnected},       // "UECP is connected"
}};

static_assert(std::is_sorted(kTransferExceptions.begin(), kTransferExceptions.end(),
                             [](const TransferException& a, const TransferException& b) { return a.id < b.id; }));

std::optional<TransferRule> transfer_rule(const Parameter& item) {
  if (item.type_code() == kTypeReference) return std::nullopt;
  const int32_t id = item.id();
  const auto* found = std::lower_bound(kTransferExceptions.begin(), kTransferExceptions.end(), id,
                                       [](const TransferException& e, int32_t key) { return e.id < key; });
  if (found == kTransferExceptions.end() || found->id != id) return std::nullopt;
  return found->rule;
}

void set_switch_value(Parameter& item, bool v) {
  if (auto* b = dynamic_cast<BoolParameter*>(&item)) b->set_value(v);
}

void set_uecp_connected(ParameterRegistry& registry, AudioEngine& engine, Parameter& item) {
  const bool connected = engine.uecp.connected != 0;
  // Once found by id and once at its place, as every walk of the list does.
  if (BoolParameter* by_id = registry.find_bool(item.id())) by_id->set_value(connected);
  set_switch_value(item, connected);
}

// The old flat-response amount, derived from the newer setting's live field.
void read_flat_response(ParameterRegistry& registry, Parameter& item) {
  auto* flat = dynamic_cast<FloatParameter*>(&item);
  const int32_t source_id = item.id() == 1866 ? 2480 : 3196;
  const FloatParameter* source = registry.find_float(source_id);
  if (flat == nullptr || source == nullptr || source->engine_field() == nullptr) {
    registry.report_missing_item(source_id);
  } else {
    const float f = *source->engine_field();
    const float scaled = f * f * 1.3157895f * 1.3157895f;
    flat->set_value(f == 0.0f ? 0.0f : std::min(1.0f, std::max(0.01f, scaled)));
  }
  item.set_visible(false);
}

// The encoder's stored text of an RDS text item, as a view of at most the
// encoder's length.
std::string_view rds_text(const RdsEncoder& rds, int32_t id) {
  const char* text = id == 9041 ? rds.ps_text() : rds.radiotext();
  return std::string_view(text, strnlen(text, RdsEncoder::kMaxTextLength));
}

// Handed to the encoder only when it differs within the encoder's length,
// so an unchanged text does not restart the rotation.
void store_rds_text(AudioEngine& engine, Parameter& item) {
  auto* text = dynamic_cast<StringParameter*>(&item);
  RdsEncoder* rds = engine.rds_encoder.get();
  if (text == nullptr || rds == nullptr) return;
  const std::string_view mine = std::string_view(text->text()).substr(0, RdsEncoder::kMaxTextLength);
  if (mine == rds_text(*rds, item.id())) return;
  const std::string copy(mine);
  if (item.id() == 9041) {
    rds->set_ps_text(copy.c_str(), 0, 0);
  } else {
    rds->set_radiotext(copy.c_str(), 0, 0);
  }
}

void load_rds_text(AudioEngine& engine, Parameter& item) {
  auto* text = dynamic_cast<StringParameter*>(&item);
  const RdsEncoder* rds = engine.rds_encoder.get();
  if (text != nullptr && rds != nullptr) text->set_text(rds_text(*rds, item.id()));
}

void reload_language(ParameterRegistry& registry, ListParameter& language) {
  const int32_t n = language.selected_value();
  std::optional<std::string> name;
  if (n >= 1) name = std::string(language.item_text(n));
  registry.load_language(registry.language_directory(), name);
  if (n != 0 && registry.language_index() == 0) {
    if (auto* notice = dynamic_cast<MessageItem*>(registry.find_translation_notice())) notice->show(true);
  }
  registry.set_language_index(n);
}

void store_item(ParameterRegistry& registry, AudioEngine& engine, Parameter& item) {
  const auto rule = transfer_rule(item);
  if (!rule) {
    item.store_to_engine();
    return;
  }
  switch (*rule) {
    case TransferRule::kZeroExtended:
      item.store_to_engine();
      break;
    case TransferRule::kAboveOne:
      if (auto* number = dynamic_cast<FloatParameter*>(&item); number != nullptr && number->engine_field()) {
        *number->engine_field() = number->value() - 1.0f;
      }
      break;
    case TransferRule::kFlatResponse:
      item.set_visible(false);
      break;
    case TransferRule::kRdsText:
      store_rds_text(engine, item);
      break;
    case TransferRule::kUecpConnected:
      set_uecp_connected(registry, engine, item);
      break;
    case TransferRule::kPasswordProtection: {
      auto* protection = dynamic_cast<BoolParameter*>(&item);
      const auto before = protection != nullptr ? protection->engine_value() : std::nullopt;
      item.store_to_engine();
      const auto after = protection != nullptr ? protection->engine_value() : std::nullopt;
      if (before != after) registry.update_password_lock(engine, 0);
      break;
    }
    case TransferRule::kLanguage: {
      auto* language = dynamic_cast<ListParameter*>(&item);
      const auto before = language != nullptr ? language->engine_value() : std::nullopt;
      item.store_to_engine();
      const auto after = language != nullptr ? language->engine_value() : std::nullopt;
      if (language != nullptr && before != after) reload_language(registry, *language);
      break;
    }
    default:
      break;  // nothing written
  }
}

void load_item(ParameterRegistry& registry, AudioEngine& engine, Parameter& item) {
  const auto rule = transfer_rule(item);
  if (!rule) {
    item.load_from_engine();
    return;
  }
  switch (*rule) {
    case TransferRule::kReadBackYes:
      set_switch_value(item, true);
      break;
    case TransferRule::kReadBackNo:
      set_switch_value(item, false);
      break;
    case TransferRule::kReadBackAlways:
      if (auto* list = dynamic_cast<ListParameter*>(&item)) list->set_selected_value(2);
      break;
    case TransferRule::kReadBackCapNine:
      if (auto* count = dynamic_cast<IntParameter*>(&item)) count->set_value(std::min<int64_t>(count->value(), 9));
      break;
    case TransferRule::kZeroExtended:
      if (auto* mask = dynamic_cast<IntParameter*>(&item)) mask->load_from_engine_unsigned();
      break;
    case TransferRule::kUecpConnected:
      set_uecp_connected(registry, engine, item);
      break;
    case TransferRule::kAboveOne:
      if (auto* number = dynamic_cast<FloatParameter*>(&item); number != nullptr && number->engine_field()) {
        number->set_value(*number->engine_field() + 1.0f);
        *number->engine_field() = number->value() - 1.0f;
      }
      break;
    case TransferRule::kFlatResponse:
      read_flat_response(registry, item);
      break;
    case TransferRule::kRdsText:
      load_rds_text(engine, item);
      break;
    case TransferRule::kPasswordProtection:
    case TransferRule::kLanguage:
      item.load_from_engine();  // the field is only read: nothing to react to
      break;
    default:
      break;
  }
}

enum class Direction : uint8_t { kToEngine, kFromEngine };

// Walks list k's positions from `position`, copying every item, and leaves
// `position` at the list's end.
void transfer_list(ParameterRegistry& registry, AudioEngine& engine, int32_t list, int32_t& position,
                   Direction direction) {
  const int32_t end = registry.list_end(list);
  for (; position < end; ++position) {
    Parameter* item = registry.at(position);
    if (item == nullptr) continue;
    if (direction == Direction::kToEngine) {
      store_item(registry, engine, *item);
    } else {
      load_item(registry, engine, *item);
    }
  }
}

}  // namespace

void ParameterRegistry::list_pass_to_engine_configuration(AudioEngine& engine, int32_t& position,
                                                          int32_t& layout_class) {
  position = 0;
  layout_class = layout_class_;
  transfer_list(*this, engine, 0, position, Direction::kToEngine);
  transfer_configuration_specials_to_engine(*this, engine);
  repeat_configuration_statements(*this, engine);
}

void ParameterRegistry::list_pass_from_engine_configuration(AudioEngine& engine, int32_t& position,
                                                            int32_t& layout_class) {
  position = 0;
  layout_class = layout_class_;
  transfer_list(*this, engine, 0, position, Direction::kFromEngine);
  read_configuration_specials_from_engine(*this, engine);
  repeat_configuration_statements(*this, engine);
}

void ParameterRegistry::list_pass_to_engine_repair_and_dynamics(AudioEngine& engine, int32_t& position,
                                                                int32_t&) {
  const int32_t first = position;
  transfer_list(*this, engine, 1, position, Direction::kToEngine);
  repeat_repair_and_dynamics_list_statements(*this, engine, first);
}

void ParameterRegistry::list_pass_from_engine_repair_and_dynamics(AudioEngine& engine, int32_t& position,
                                                                  int32_t&) {
  const int32_t first = position;
  transfer_list(*this, engine, 1, position, Direction::kFromEngine);
  repeat_repair_and_dynamics_list_statements(*this, engine, first);
}

void ParameterRegistry::list_pass_to_engine_bass_multiband_limiter(AudioEngine& engine, int32_t& position,
                                                                   int32_t&) {
  take_automatic_couplings(*this, engine);
  transfer_list(*this, engine, 2, position, Direction::kToEngine);
  repeat_bass_multiband_limiter_statements(*this, engine);
}

void ParameterRegistry::list_pass_from_engine_bass_multiband_limiter(AudioEngine& engine, int32_t& position,
                                                                     int32_t&) {
  take_automatic_couplings(*this, engine);
  transfer_list(*this, engine, 2, position, Direction::kFromEngine);
  repeat_bass_multiband_limiter_statements(*this, engine);
}

void ParameterRegistry::list_pass_to_engine_gui_items(int32_t& position) {
  // Nothing of this list reaches the engine; a message the user answered
  // passes its choice to its switch, which the next transfer carries on.
  repeat_gui_items_statements(*this);
  const int32_t end = list_end(3);
  for (; position < end; ++position) {
    auto* message = dynamic_cast<MessageItem*>(at(position));
    if (message == nullptr) continue;
    const bool raised = message->take_event();
    const int32_t switch_id = message_switch_id(message->id());
    if (!raised || switch_id == 0) continue;
    // A missing switch is skipped: the copy has nowhere to go.
    if (BoolParameter* choice = find_bool(switch_id)) choice->set_value(message->dont_show_again());
  }
}

void ParameterRegistry::list_pass_from_engine_gui_items(AudioEngine&, int32_t& position) {
  repeat_gui_items_statements(*this);
  const int32_t end = list_end(3);
  for (; position < end; ++position) {
    auto* message = dynamic_cast<MessageItem*>(at(position));
    if (message == nullptr) continue;
    const int32_t switch_id = message_switch_id(message->id());
    if (switch_id == 0) {
      message->set_dont_show_again(false);
      continue;
    }
    if (!message_choice_reads_back(message->id())) continue;
    BoolParameter* choice = find_bool(switch_id);
    if (choice == nullptr) continue;
    const auto live = choice->engine_value();
    message->set_dont_show_again(live.value_or(choice->value()));
  }
}

void ParameterRegistry::transfer_parameters_to_engine(AudioEngine& engine) {
  int32_t position = 0;
  int32_t layout_class = -1;
  list_pass_to_engine_configuration(engine, position, layout_class);
  list_pass_to_engine_repair_and_dynamics(engine, position, layout_class);
  list_pass_to_engine_bass_multiband_limiter(engine, position, layout_class);
  list_pass_to_engine_gui_items(position);
  if (agc_start_pending_) {
    agc_start_pending_ = false;
    engine.update_agc_startup_gain();
  }
}

void ParameterRegistry::read_parameters_from_engine(AudioEngine& engine) {
  int32_t position = 0;
  int32_t layout_class = -1;
  list_pass_from_engine_configuration(engine, position, layout_class);
  list_pass_from_engine_repair_and_dynamics(engine, position, layout_class);
  list_pass_from_engine_bass_multiband_limiter(engine, position, layout_class);
  list_pass_from_engine_gui_items(engine, position);
  update_enabled_flags(engine);
}

}  // namespace kalvora
