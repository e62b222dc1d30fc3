#pragma once
// Owner of every Parameter, in one fixed declaration order, with lookup by id
// and by position. The list passes, the load and save scopes and the settings
// file all depend on that order.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/list_parameter.h"
#include "params/parameter.h"

namespace kalvora {

class AudioEngine;
class BoolParameter;
class FloatParameter;
class IntParameter;
class StringParameter;
class WaveformDisplay;
struct ReaderWait;
struct ReplaceFailure;
struct SettingsFileChoice;
class ParameterGroup;

// Scope codes: stretches of registry positions between scope markers.
inline constexpr int32_t kScopeAudio = 10384;        // "---AUDIO START---" to "---AUDIO END---"
inline constexpr int32_t kScopeAudioFm = 10385;      // "---AUDIO/FM START---" to "---AUDIO/FM END---"
inline constexpr int32_t kScopeAllSettings = 10386;  // "---ALLSETTINGS START---" to "---ALLSETTINGS END---"
inline constexpr int32_t kScopeEverything = 10387;   // position 0 to the end of the processing settings
inline constexpr int32_t kScopeRepair = 10708;       // "---REPAIR START---" to "---REPAIR END---"
inline constexpr int32_t kScopeProcessing = 10709;   // "---PROCESSING START---" to "---PROCESSING END---"

// Scope marker ids.
inline constexpr int32_t kMarkerAudioStart = 10378;
inline constexpr int32_t kMarkerAudioEnd = 10379;
inline constexpr int32_t kMarkerAudioFmStart = 10380;
inline constexpr int32_t kMarkerAudioFmEnd = 10381;
inline constexpr int32_t kMarkerAllSettingsStart = 10382;
inline constexpr int32_t kMarkerAllSettingsEnd = 10383;
inline constexpr int32_t kMarkerRepairStart = 10710;
inline constexpr int32_t kMarkerRepairEnd = 10711;
inline constexpr int32_t kMarkerProcessingStart = 10712;
inline constexpr int32_t kMarkerProcessingEnd = 10713;

// Group ids with extra work in loads and resets.
inline constexpr int32_t kGroupAgc = 10212;
inline constexpr int32_t kGroupOldMultiband = 10223;
inline constexpr int32_t kGroupLimitAndClip = 10234;
inline constexpr int32_t kGroupClipper = 10236;
inline constexpr int32_t kGroupDynamics = 10555;
inline constexpr int32_t kGroupPnr = 10699;

class ParameterRegistry {
 public:
  // One definition list: creates its items in declaration order, adding each
  // at the running position and advancing it.
  using DefinitionList =
      std::function<void(ParameterRegistry&, AudioEngine&, int32_t& position, int32_t& list_state)>;
  struct DefinitionLists {
    DefinitionList configuration;
    DefinitionList repair_and_dynamics;
    DefinitionList bass_multiband_limiter;
    DefinitionList gui_items;
    // The program's own four lists.
    static DefinitionLists built_in();
  };

  static constexpr int32_t kFormatBufferCount = 8;
  static constexpr size_t kFormatBufferLength = 128;
  static constexpr int32_t kTranslationNoticeId = 10669;

  explicit ParameterRegistry(AudioEngine& engine);
  // Builds the registry from other definition lists (tests and benchmarks).
  ParameterRegistry(AudioEngine& engine, const DefinitionLists& lists);
  ~ParameterRegistry();
  ParameterRegistry(const ParameterRegistry&) = delete;
  ParameterRegistry& operator=(const ParameterRegistry&) = delete;

  // --- Items --------------------------------------------------------------
  // Appends item; unless id is -1 or the item is a reference (type 42), id
  // maps to `position` (a later item with the same id replaces the mapping).
  void add_item(int32_t id, std::unique_ptr<Parameter> item, int32_t position);
  // Constructs an item on this registry's text area, adds it at `position`
  // and advances the position.
  template <class T, class... Args>
  T& emplace(int32_t& position, Args&&... args) {
    auto item = std::make_unique<T>(view_text_area_, std::forward<Args>(args)...);
    T& ref = *item;
    add_item(ref.id(), std::move(item), position);
    ++position;
    return ref;
  }
  void add_scope_marker(int32_t id, std::string_view name, int32_t& position);

  int32_t size() const { return static_cast<int32_t>(items_.size()); }
  Parameter* at(int32_t position) const;
  int32_t index_of_id(int32_t id) const;
  Parameter* find_parameter(int32_t id) const;
  // Typed finds: none when the id is unknown or the item is of another class.
  BoolParameter* find_bool(int32_t id) const;
  FloatParameter* find_float(int32_t id) const;
  IntParameter* find_int(int32_t id) const;
  ListParameter* find_list(int32_t id) const;
  StringParameter* find_string(int32_t id) const;
  WaveformDisplay* find_waveform_display(int32_t id) const;
  Parameter* find_display_control(int32_t id) const;
  ParameterGroup* find_group(int32_t id) const;
  Parameter* find_translation_notice() const;

  int32_t settings_item_count() const { return settings_item_count_; }
  void set_settings_item_count(int32_t count) { settings_item_count_ = count; }
  ViewTextArea& view_text_area() { return view_text_area_; }

  // Rotating buffers for names and captions built by the definitions; a text
  // stays valid until eight further buffers have been handed out.
  std::string& next_format_buffer();
  const char* format_with_int(const char* format, int64_t value);
  const char* format_with_text(const char* format, std::string_view text);

  // --- Scopes, resets, passes ----------------------------------------------
  // The stretch [first, end) of positions of a scope code or group id; empty
  // when the scope is neither.
  void scope_index_range(int32_t scope, int32_t& first, int32_t& end) const;
  void reset_scope_to_defaults(int32_t scope, AudioEngine& engine, ResetMode mode);
  // Three rounds of the enable pass over the four lists, so chains of
  // switches settle.
  void update_enabled_flags(AudioEngine& engine);
  void enforce_constraints(AudioEngine& engine, bool force);
  void read_parameters_from_engine(AudioEngine& engine);
  void transfer_parameters_to_engine(AudioEngine& engine);

  // --- Crossover frequencies -------------------------------------------------
  void update_all_crossover_frequencies(bool use_table);
  void update_crossover_frequencies(bool use_table, bool natural_dynamics, bool keep_frequency_values,
                                    bool multiband_5);

  // --- Settings files ---------------------------------------------------------
  // Reads the file chosen and read for a name (choose_settings_file: the name
  // or its ".bak" copy) into the items of `scope`; true when a file was read.
  // With verbose, lists every assigned value on standard error.
  bool load_settings_file(const SettingsFileChoice& file, int32_t scope, AudioEngine& engine, bool verbose);
  // The same for the bytes of a settings file already in memory.
  bool load_settings_text(std::string_view bytes, int32_t scope, AudioEngine& engine, bool verbose);
  // Writes scope 10387 to `path` through "<path>.NEW" and "<path>.bak"; true
  // when the new file is in place. On false `failure` (when given) tells
  // which step failed on which file, and why. `wait` limits how long a
  // stream written in place waits for its reader (replace_file_contents).
  bool write_settings_file(const std::string& path, AudioEngine& engine, ReplaceFailure* failure = nullptr,
                           const ReaderWait* wait = nullptr);
  // The text write_settings_file stores.
  std::string settings_text(AudioEngine& engine);
  // "PNR" / "External PNR data available" is on: only then does a load take
  // the noise profiles of its file (a load sets it to 0 before the file's
  // values are assigned).
  bool noise_profiles_available() const;

  // --- Languages ----------------------------------------------------------------
  // Fills the translations from a built-in text or from "<directory>/<name>.kvl"
  // and re-derives every item's display captions. No name: no translation.
  void load_language(const std::string& directory, const std::optional<std::string>& name);
  const ListRow* language_table() const { return language_table_.data(); }
  int32_t language_count() const { return language_count_; }
  const std::string& language_directory() const { return language_directory_; }
  const std::map<std::string, std::string, std::less<>>& translations() const { return translations_; }

  // --- Definition lists and passes (filled by the definition and pass code) --
  void define_configuration_parameters(AudioEngine& engine, int32_t& position, int32_t reserved,
                                       int32_t& list_state);
  void define_repair_and_dynamics_parameters(AudioEngine& engine, int32_t& position, int32_t reserved,
                                             int32_t& list_state);
  void define_bass_multiband_limiter_parameters(AudioEngine& engine, int32_t& position, int32_t reserved,
                                                int32_t& list_state);
  void define_gui_items(AudioEngine& engine, int32_t& position, int32_t reserved);
  void list_pass_enable_configuration(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_enable_repair_and_dynamics(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_enable_bass_multiband_limiter(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_enable_gui_items(AudioEngine& engine, int32_t& position);
  void list_pass_constrain_configuration(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_constrain_repair_and_dynamics(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_constrain_bass_multiband_limiter(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_constrain_gui_items(AudioEngine& engine, int32_t& position);
  void list_pass_to_engine_configuration(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_to_engine_repair_and_dynamics(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_to_engine_bass_multiband_limiter(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_to_engine_gui_items(int32_t& position);
  void list_pass_from_engine_configuration(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_from_engine_repair_and_dynamics(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_from_engine_bass_multiband_limiter(AudioEngine& engine, int32_t& position, int32_t& layout_class);
  void list_pass_from_engine_gui_items(AudioEngine& engine, int32_t& position);
  // Shows or hides the protected items when the interface lock engages or
  // releases; callers pass 0 as the second argument. Only shows and hides: nothing
  // in this program logs in.
  void update_password_lock(AudioEngine& engine, int32_t reserved);
  // First position of list k.
  int32_t list_begin(int32_t list) const { return list <= 0 ? 0 : list_end(list - 1); }
  // A failed internal check for an id the passes need but the registry does
  // not hold (or holds as another kind); logged once per id.
  void report_missing_item(int32_t id) const;
  // Whether the repair and dynamics list stands at the positions its row
  // tables give (it does unless the registry was built from other lists).
  bool repair_and_dynamics_rows_in_step() const;
  // First position after list k (0 configuration, 1 repair and dynamics,
  // 2 bass, multiband and limiter, 3 graphical items).
  int32_t list_end(int32_t list) const;

  // --- Shared state -----------------------------------------------------------
  bool agc_start_pending() const { return agc_start_pending_; }
  void set_agc_start_pending(bool flag) { agc_start_pending_ = flag; }
  int32_t language_index() const { return language_index_; }
  void set_language_index(int32_t row) { language_index_ = row; }
  bool engine_mode_copy() const { return engine_mode_copy_; }
  // Set while a settings file is read; a constraint pass without force then does nothing.
  bool loading_settings() const { return loading_settings_.load(); }
  // Layout class of the graphical edition: -1, never changed here.
  int32_t layout_class() const { return layout_class_; }
  // Which singleband compressor's meters the graphical list shows (0 none yet).
  // Which single-band panel the interface shows (the view state's variant).
  int32_t compressor_meter_choice() const { return view_state_.singleband_panel_variant; }
  // Band count for which the band-link captions of the third (0) or fifth (1)
  // multiband compressor were last built; -1 before the first walk.
  int32_t& link_caption_bands(int32_t compressor) { return link_caption_bands_[compressor != 0 ? 1 : 0]; }
  // Set while the constraint pass runs; a settings load waits for it.
  bool constraints_running() const { return constraints_running_.load(); }

  // State of the graphical edition, kept with its initial values for the
  // definitions and passes that touch it.
  struct ViewState {
    std::array<uint8_t, kViewCount> view_flags;
    std::array<uint8_t, kViewCount> view_flags_b;
    int32_t view_word = 0;
    int32_t view_index_a = -1;
    int32_t caption_view_a = -1;
    int32_t caption_view_b = -1;
    int32_t view_word_b = 0;
    int32_t view_word_c = 0;
    bool view_byte = true;
    int32_t current_page_id = 10707;   // the group "Processing"
    int32_t current_panel_id = 10340;  // the panel "BOTTOM 1"
    std::array<uint8_t, 5> view_bytes = {1, 1, 0, 0, 0};
    int32_t view_word_d = 10;
    int32_t view_word_e = 1;
    // Which single-band compressor panel the interface shows: 0 not chosen
    // yet, 1 the classic one, 2 or 3 the second one with its "Old" or "New"
    // meter.
    int32_t singleband_panel_variant = 0;
    bool vertical_bar_meter_shown = false;
    bool vertical_level_meters_hidden = false;
    // Drop-down rows of the menu buttons RESET, LOAD, SAVE and PRESET; the
    // console offers none.
    std::array<std::array<ListRow, 5>, 4> menu_button_rows{};
    ViewState() {
      view_flags.fill(1);
      view_flags_b.fill(1);
    }
  };
  ViewState& view_state() { return view_state_; }

  // Band count for which the link captions of multiband section 0
  // ("Multiband Compressor 3") or 1 ("Multiband Compressor 5") were last
  // written; -1 after construction and after every language load.
  int32_t& link_caption_band_count(int32_t section) { return link_caption_band_counts_[section & 1]; }

 private:
  void build_language_table();
  void begin_settings_load(int32_t scope);
  // `source` names the file in the warnings of what it holds that could not
  // be taken as written; empty: no warnings.
  void apply_settings_text(std::string_view bytes, int32_t scope, AudioEngine& engine, bool verbose,
                           std::string_view source);

  std::map<int32_t, int32_t> id_positions_;
  std::vector<std::unique_ptr<Parameter>> items_;
  ViewTextArea view_text_area_;
  std::array<std::string, kFormatBufferCount> format_buffers_;
  int32_t next_format_index_ = 0;
  int32_t settings_item_count_ = 0;
  std::vector<std::string> language_names_;
  std::vector<ListRow> language_table_;
  int32_t language_count_ = 0;
  std::string language_directory_;
  bool agc_start_pending_ = false;
  int32_t language_index_ = -1;
  bool engine_mode_copy_ = false;
  std::map<std::string, std::string, std::less<>> translations_;
  std::atomic<bool> loading_settings_{false};
  std::atomic<bool> constraints_running_{false};
  std::array<int32_t, 4> list_ends_{};
  int32_t layout_class_ = -1;
  std::array<int32_t, 2> link_caption_bands_ = {-1, -1};
  mutable std::vector<int32_t> reported_missing_ids_;
  mutable int8_t repair_rows_in_step_ = -1;
  ViewState view_state_;
  std::array<int32_t, 2> link_caption_band_counts_ = {-1, -1};
};

}  // namespace kalvora
