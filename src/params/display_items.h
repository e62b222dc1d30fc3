#pragma once
// Meters and signal displays of the graphical edition. The console never draws
// them; they keep their ids and declaration positions (scopes and list passes
// address the registry by position), and one waveform display carries a saved
// interval time. Each display answers take_changed (view, x) with whether that
// view must redraw.
//
// Displays see the engine objects they show through small views (pointers to
// the producer's fields), so this file does not depend on the stages.

#include <functional>

#include "params/parameter.h"

namespace kalvora {

// Readings of a meter: three series of 2400 entries written in a ring.
struct MeterHistoryView {
  static constexpr int32_t kLength = 2400;
  const float* series[3] = {nullptr, nullptr, nullptr};
  const int32_t* write_position = nullptr;
  int32_t* read_positions = nullptr;  // one per view
  const float* rate = nullptr;        // entries per second; negative: latest entry only
};

// A sample history: how many samples were written and at what rate.
struct SampleHistoryView {
  const int64_t* written = nullptr;
  const float* rate = nullptr;
};

// Overflow and underflow flags of the stream outputs, one byte per stream.
struct StreamStatusView {
  const uint8_t* overflow = nullptr;
  const uint8_t* underflow = nullptr;
  int32_t stream_count = 0;
};

// Copies the restart message for `index` into out (at most 127 characters) and
// returns true when the stream flags an overflow or an underflow there.
bool stream_restart_text(int32_t index, const StreamStatusView* stream, std::string& out);

// Common part: one redraw byte per view, so one producer flag serves every view.
class DisplayItem : public Parameter {
 public:
  DisplayItem(ViewTextArea& area, int32_t id, int32_t type, const CaptionSet& captions);

  bool take_changed(int32_t view, float x) override;

 protected:
  // Whether new data arrived since the last poll; recorded for all views.
  virtual bool poll_new_data() { return false; }
  void mark_all_views() { redraw_.fill(1); }
  bool take_redraw(int32_t view);
  // "Not implemented": the caption of the meters the console never draws.
  std::optional<std::string_view> placeholder_caption(int32_t view);
  // Reads a producer's new-data byte and clears it.
  static bool take_flag(uint8_t* flag);

  std::array<uint8_t, kViewCount> redraw_{};
};

class BarMeterDisplay : public DisplayItem {
 public:
  BarMeterDisplay(ViewTextArea& area, int32_t id, const MeterHistoryView& history, bool minimum_mode,
                  bool percent_mode, const CaptionSet& captions, int32_t stream_index = -1,
                  const StreamStatusView* stream = nullptr);

  bool take_changed(int32_t view, float x) override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
  const std::string& status_text() const { return status_text_; }

 protected:
  MeterHistoryView history_;
  bool minimum_mode_;
  bool percent_mode_;
  int32_t stream_index_;
  const StreamStatusView* stream_;
  std::array<std::array<float, 3>, kViewCount> drawn_{};
  std::string status_text_;
};

class LevelMeterDisplay : public DisplayItem {
 public:
  static constexpr size_t kLabelLength = 9;

  LevelMeterDisplay(ViewTextArea& area, int32_t id, float floor_level, const MeterHistoryView& history_a,
                    const MeterHistoryView& history_b, bool minimum_mode, bool flag, std::string_view label);

  bool take_changed(int32_t view, float x) override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
  void set_meter_mode(int32_t mode);
  // Prints `format` (program-made, "%d Hz") with n into the label when n is new.
  bool set_label_number(std::string_view format, int32_t n);
  const std::string& label() const { return label_; }
  int32_t meter_mode() const { return meter_mode_; }

 protected:
  float floor_level_;
  MeterHistoryView history_a_;
  MeterHistoryView history_b_;
  bool minimum_mode_;
  bool flag_;
  std::string label_;
  int32_t label_number_ = -1;
  int32_t meter_mode_ = 0;
  int32_t meter_mode_companion_ = 0;
  std::array<std::array<float, 3>, kViewCount> drawn_{};
  std::array<int32_t, kViewCount> hold_{};
};

class MeterScale : public DisplayItem {
 public:
  MeterScale(ViewTextArea& area, int32_t id, float a, float b, bool flag, const CaptionSet& captions);

  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;

 protected:
  float scale_a_;
  float scale_b_;
  bool scale_flag_;
};

// Waveform display; one with a long name saves its interval time (seconds,
// 0.00125 to 10) as "%f".
class WaveformDisplay : public DisplayItem {
 public:
  static constexpr float kMinimumInterval = 0.00125f;
  static constexpr float kMaximumInterval = 10.0f;

  WaveformDisplay(ViewTextArea& area, int32_t id, const SampleHistoryView& history_a,
                  const SampleHistoryView& history_b, WaveformDisplay* linked, bool flag, float interval,
                  int32_t reserved_a, int32_t reserved_b, std::string_view short_key, std::string_view section,
                  std::string_view long_name);

  // Halves the interval (10 steps to 6.4, not 5); the mode is not used.
  void reset_to_default(ResetMode mode) override;
  bool take_changed(int32_t view, float x) override;
  std::optional<std::string_view> value_text(int32_t i) override;
  void set_value_text(int32_t i, std::string_view text) override;
  float normalised_value(int32_t i) const override;
  void set_normalised_value(int32_t i, float x) override;

  float effective_value() const;
  float interval() const { return interval_; }
  bool update_pending() const { return update_a_ || update_b_; }

 protected:
  void set_interval(float x);

  SampleHistoryView history_a_;
  SampleHistoryView history_b_;
  WaveformDisplay* linked_;
  bool flag_;
  float interval_;
  std::array<int64_t, kViewCount> view_positions_{};
  std::array<float, kViewCount> view_intervals_{};
  bool update_a_ = false;
  bool update_b_ = false;
  float step_value_ = 0.0f;
};

// The output signal waveform (id 10251).
class OutputWaveformDisplay : public WaveformDisplay {
 public:
  static constexpr int32_t kId = 10251;
  OutputWaveformDisplay(ViewTextArea& area, const SampleHistoryView& history);
};

// Multi-signal display with a control parameter.
class SignalDisplay : public DisplayItem {
 public:
  SignalDisplay(ViewTextArea& area, int32_t id, uint8_t* new_data, Parameter* control, SignalDisplay* linked,
                const CaptionSet& captions);

  bool take_changed(int32_t view, float x) override;
  Parameter* control() const { return control_; }

 protected:
  uint8_t* new_data_;
  Parameter* control_;
  SignalDisplay* linked_;
};

// Displays fed by one producer's new-data byte (azimuth, FM hiss remover,
// level history); `before_check`, when given, runs first (the phase rotator
// has its filter rebuild its response).
class NewDataDisplay : public DisplayItem {
 public:
  NewDataDisplay(ViewTextArea& area, int32_t id, int32_t type, uint8_t* new_data,
                 std::function<void()> before_check = {});

 protected:
  bool poll_new_data() override;

 protected:
  uint8_t* new_data_;
  std::function<void()> before_check_;
};

// Displays that ask their object whether it changed (the RDS status, the
// curve graph of a band-split engine).
class PolledDisplay : public DisplayItem {
 public:
  PolledDisplay(ViewTextArea& area, int32_t id, int32_t type, std::function<bool()> changed);

 protected:
  bool poll_new_data() override;

 protected:
  std::function<bool()> changed_;
};

// The pre-limiter effect display (id 10696): one ready flag for all views.
class PreLimiterEffectDisplay : public DisplayItem {
 public:
  static constexpr int32_t kId = 10696;
  PreLimiterEffectDisplay(ViewTextArea& area, uint8_t* ready);

  bool take_changed(int32_t view, float x) override;

 protected:
  uint8_t* ready_;
};

// Spectrum displays that redraw when the analyser's frame counter moves; the
// RF analyser (one remembered counter) clears its accumulators on reset.
class SpectrumDisplay : public DisplayItem {
 public:
  SpectrumDisplay(ViewTextArea& area, int32_t id, const int32_t* frame_counter, bool flag);

  bool take_changed(int32_t view, float x) override;

 protected:
  const int32_t* frame_counter_;
  bool flag_;
  std::array<int32_t, kViewCount> seen_{};
};

class RfSpectrumDisplay : public DisplayItem {
 public:
  static constexpr int32_t kId = 10521;
  RfSpectrumDisplay(ViewTextArea& area, const int32_t* frame_counter, std::function<void()> clear_accumulators);

  void reset_to_default(ResetMode mode) override;
  bool take_changed(int32_t view, float x) override;

 protected:
  const int32_t* frame_counter_;
  std::function<void()> clear_accumulators_;
  int32_t seen_ = 0;
};

// Fixed ids of the single-instance displays.
inline constexpr int32_t kPhaseRotatorDisplayId = 10253;
inline constexpr int32_t kAzimuthDisplayId = 10254;
inline constexpr int32_t kRdsStatusDisplayId = 10260;
inline constexpr int32_t kFmHissDisplayId = 10322;

}  // namespace kalvora
