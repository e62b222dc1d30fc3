/*
 * Implements the display items of a parameter list, whose main job is to tell a polling caller
 * whether a view has to be redrawn. The caller passes a view to take_changed, which looks for news
 * in meter histories, sample or frame counters, flags or callbacks. Asking consumes the news: read
 * positions move on, flags are cleared and counters are remembered, so a caller must act on a true
 * result. Sources shared by several views are usually turned into one redraw mark per view, which
 * each view then takes for itself. Meters also keep the values last drawn, so that small changes
 * cause no redraw.
 */
#include "params/display_items.h"

#include <algorithm>
#include <cmath>

#include "params/number_text.h"

namespace kalvora {

namespace {

// Extremes of each series over the entries a view has not read yet, up to
// x seconds before the write position; false when there is nothing new.
bool read_meter(const MeterHistoryView& h, int32_t view, float x, bool minimum, std::array<float, 3>& out) {
  constexpr int32_t n = MeterHistoryView::kLength;
  // An unconnected history counts as having nothing new. These checks come before any dereference,
  // and out is still untouched when they fail.
  if (h.write_position == nullptr || h.read_positions == nullptr || h.rate == nullptr) return false;
  for (const float* s : h.series) {
    if (s == nullptr) return false;
  }
  // The remainder of a negative number is negative in C++, so n is added and the remainder taken
  // again. With a ring of 8, position -3 becomes 5 and 11 becomes 3.
  const int32_t write = ((*h.write_position % n) + n) % n;
  // A negative rate switches off the delay and the search for extremes: the newest entry is
  // returned at every call, and the view's read position stays as it is.
  if (*h.rate < 0.0f) {
    // Adding n before the remainder keeps the index valid when write is 0: in a ring of 8 it gives
    // 7, the last slot.
    const int32_t latest = (write + n - 1) % n;
    for (int k = 0; k < 3; ++k) out[k] = h.series[k][latest];
    return true;
  }
  // Turns seconds into entries: 0.5 s at a rate of 100 holds the reader back by 50. A negative
  // delay becomes 0, and one longer than the ring becomes a full turn, which puts end back at the
  // write position.
  const int32_t back = std::clamp(truncate_to_int32(static_cast<double>(x) * *h.rate), 0, n);
  const int32_t end = ((write - back) % n + n) % n;
  // This is a reference into the history's own positions, so the changes below last until the
  // view's next call. The view is used as an index unchecked; callers must have tested it with
  // valid_view.
  int32_t& read = h.read_positions[view];
  read = ((read % n) + n) % n;
  // Unread entries, counted across the wrap: in a ring of 8 with read at 6 and end at 2 the count
  // is 4, covering slots 6, 7, 0 and 1.
  const int32_t count = ((end - read) % n + n) % n;
  if (count == 0) return false;
  // Starting from the opposite infinity lets the first ordinary entry replace it. The count is
  // above 0 here, so the loop runs at least once. A NaN entry loses its comparison and leaves the
  // extreme as it was.
  for (int k = 0; k < 3; ++k) out[k] = minimum ? INFINITY : -INFINITY;
  for (int32_t i = 0, p = read; i < count; ++i, p = (p + 1) % n) {
    for (int k = 0; k < 3; ++k) {
      out[k] = minimum ? std::min(out[k], h.series[k][p]) : std::max(out[k], h.series[k][p]);
    }
  }
  // Marks the entries as read, so the next call for this view starts where this one stopped and a
  // short peak between two polls is still reported.
  read = end;
  return true;
}

// A new reading a is visibly different from the drawn value b.
bool visibly_different(float a, float b) {
  // Needed for equal values outside 0 to 1: with both at 2, the last test below would compare -1
  // with -0.75 and report a difference.
  if (a == b) return false;
  // A fixed step of 0.0025 covers the middle of the range, and the two ratio tests add finer steps
  // near its ends. A rise from 0.002 to 0.004 is below the fixed step, but 0.002 is less than 0.75
  // * 0.004, so it counts. The last test does the same for a fall away from 1.
  return b > a + 0.0025f || b < a - 0.0025f || b < 0.75f * a || 1.0f - b < 0.75f * (1.0f - a);
}

// Compares with the value last drawn, not the last reading, so a slow drift adds up until it
// shows. With 0.5 drawn, readings of 0.501 and 0.502 change nothing, while 0.503 is taken over.
bool update_drawn(std::array<float, 3>& drawn, const std::array<float, 3>& reading) {
  bool changed = false;
  for (int k = 0; k < 3; ++k) {
    if (visibly_different(reading[k], drawn[k])) {
      drawn[k] = reading[k];
      changed = true;
    }
  }
  return changed;
}

}  // namespace

// Overflow is tested first and wins when both flags are set. On false, out is left unchanged, so
// the caller has to pass in a string that already holds what it wants for the normal case.
bool stream_restart_text(int32_t index, const StreamStatusView* stream, std::string& out) {
  if (stream == nullptr || index < 0 || index >= stream->stream_count) return false;
  if (stream->overflow != nullptr && stream->overflow[index]) {
    out = "Stream restarted after BUFFER OVERFLOW";
    return true;
  }
  if (stream->underflow != nullptr && stream->underflow[index]) {
    out = "Stream restarted after BUFFER UNDERFLOW";
    return true;
  }
  return false;
}

// Clears persisted_ after the Parameter base is built, since a display normally has no value to
// save. WaveformDisplay sets it again in its own constructor for items that do.
DisplayItem::DisplayItem(ViewTextArea& area, int32_t id, int32_t type, const CaptionSet& captions)
    : Parameter(area, id, "", "", "", captions) {
  type_ = type;
  persisted_ = false;
}

// The poll may consume its source, so the news is first spread to all views and only then is this
// view's own mark taken. The other views find their marks at their own next call.
bool DisplayItem::take_changed(int32_t view, float) {
  if (!valid_view(view)) return false;
  if (poll_new_data()) mark_all_views();
  return take_redraw(view);
}

// Reads and clears the mark in one go, so a mark leads to a single redraw of that view.
bool DisplayItem::take_redraw(int32_t view) {
  if (!valid_view(view)) return false;
  const bool due = redraw_[view] != 0;
  redraw_[view] = 0;
  return due;
}

// The returned view points into the view's caption buffer, so it holds only until that buffer is
// next written.
std::optional<std::string_view> DisplayItem::placeholder_caption(int32_t view) {
  if (!valid_view(view)) return std::nullopt;
  std::string& buffer = caption_buffer(view);
  buffer = "Not implemented";
  return buffer;
}

// Clears a raised flag as it reports it, so several raises between two polls count as one. A null
// flag reads as never raised.
bool DisplayItem::take_flag(uint8_t* flag) {
  if (flag == nullptr || *flag == 0) return false;
  *flag = 0;
  return true;
}

// The stream pointer is kept, not the data behind it, so that object must outlive the meter. It
// may be null, in which case no restart text appears.
BarMeterDisplay::BarMeterDisplay(ViewTextArea& area, int32_t id, const MeterHistoryView& history, bool minimum_mode,
                                 bool percent_mode, const CaptionSet& captions, int32_t stream_index,
                                 const StreamStatusView* stream)
    : DisplayItem(area, id, kTypeBarMeterDisplay, captions),
      history_(history),
      minimum_mode_(minimum_mode),
      percent_mode_(percent_mode),
      stream_index_(stream_index),
      stream_(stream) {}

bool BarMeterDisplay::take_changed(int32_t view, float x) {
  if (!valid_view(view)) return false;
  std::array<float, 3> reading{};
  // The order matters: reading still holds zeros when read_meter finds nothing new, and the short
  // circuit keeps those from being drawn.
  bool due = read_meter(history_, view, x, minimum_mode_, reading) && update_drawn(drawn_[view], reading);
  std::string status;
  // The result can be ignored because status starts empty and stays so when there is no restart.
  // Comparing texts then triggers a redraw both when a message appears and when it goes away.
  stream_restart_text(stream_index_, stream_, status);
  if (status != status_text_) {
    status_text_ = status;
    due = true;
  }
  return due;
}

std::optional<std::string_view> BarMeterDisplay::caption_text(int32_t view, int32_t) {
  if (!percent_mode_) return placeholder_caption(view);
  if (!valid_view(view)) return std::nullopt;
  std::string& buffer = caption_buffer(view);
  buffer.clear();
  // Uses the drawn value rather than the newest reading, so text and bar agree. A drawn 0.256
  // gives "25.6 %".
  append_formatted_caption(buffer, "%.1f %%", {CaptionArg::of_float(100.0 * drawn_[view][0])});
  return buffer;
}

LevelMeterDisplay::LevelMeterDisplay(ViewTextArea& area, int32_t id, float floor_level,
                                     const MeterHistoryView& history_a, const MeterHistoryView& history_b,
                                     bool minimum_mode, bool flag, std::string_view label)
    : DisplayItem(area, id, kTypeLevelMeterDisplay, CaptionSet()),
      floor_level_(floor_level),
      history_a_(history_a),
      history_b_(history_b),
      minimum_mode_(minimum_mode),
      flag_(flag),
      label_(cut_text(label, kLabelLength)) {}

// Takes the view's redraw mark first, because set_label_number reports its change through that
// mark, then feeds both histories into the same drawn values. A history with nothing new, or one
// that is not connected, is skipped without affecting the other.
bool LevelMeterDisplay::take_changed(int32_t view, float x) {
  if (!valid_view(view)) return false;
  bool due = take_redraw(view);
  std::array<float, 3> reading{};
  for (const MeterHistoryView* history : {&history_a_, &history_b_}) {
    if (!read_meter(*history, view, x, minimum_mode_, reading)) continue;
    if (update_drawn(drawn_[view], reading)) due = true;
    const float peak = reading[0];
    if (meter_mode_ == 1 && peak >= 0.9999542f) hold_[view] = 30;
    // The hold grows with the overshoot above 1, up to 30 polls: a peak of 1.0005 gives 0.0005 *
    // 32768, cut to 16, while 1.001 would give 32 and is limited to 30.
    if (meter_mode_ == 2 && peak > 1.0f) hold_[view] = std::min(truncate_to_int32((peak - 1.0f) * 32768.0), 30);
  }
  // The hold is counted in polls of this view, not in time. The step that reaches 0 also reports a
  // redraw, so the view is drawn once more after the hold has ended.
  if (hold_[view] > 0) {
    --hold_[view];
    due = true;
  }
  return due;
}

std::optional<std::string_view> LevelMeterDisplay::caption_text(int32_t view, int32_t) {
  return placeholder_caption(view);
}

// The companion value is always set to 16 along with the mode. The early return needs both to
// match, so repeated calls with the same mode send no further notifications.
void LevelMeterDisplay::set_meter_mode(int32_t mode) {
  if (meter_mode_ == mode && meter_mode_companion_ == 16) return;
  meter_mode_ = mode;
  meter_mode_companion_ = 16;
  notify_parameter_changed();
}

// Only the number decides whether anything happens; a new format with the same n is ignored.
// Otherwise the text is rebuilt, cut to kLabelLength, and every view is marked so that
// take_changed reports it.
bool LevelMeterDisplay::set_label_number(std::string_view format, int32_t n) {
  if (n == label_number_) return false;
  label_number_ = n;
  std::string text;
  append_formatted_caption(text, format, {CaptionArg::of_integer(n)});
  label_ = cut_text(text, kLabelLength);
  mark_all_views();
  return true;
}

MeterScale::MeterScale(ViewTextArea& area, int32_t id, float a, float b, bool flag, const CaptionSet& captions)
    : DisplayItem(area, id, kTypeMeterScale, captions), scale_a_(a), scale_b_(b), scale_flag_(flag) {
  layout_width_ = 0;
  layout_offset_ = 7;
}

std::optional<std::string_view> MeterScale::caption_text(int32_t view, int32_t) { return placeholder_caption(view); }

WaveformDisplay::WaveformDisplay(ViewTextArea& area, int32_t id, const SampleHistoryView& history_a,
                                 const SampleHistoryView& history_b, WaveformDisplay* linked, bool flag,
                                 float interval, int32_t, int32_t, std::string_view short_key,
                                 std::string_view section, std::string_view long_name)
    : DisplayItem(area, id, kTypeWaveformDisplay, CaptionSet("")),
      history_a_(history_a),
      history_b_(history_b),
      linked_(linked),
      flag_(flag),
      interval_(interval) {
  section_ = cut_text(section, kNameLength);
  long_name_ = cut_text(long_name, kNameLength);
  short_key_ = cut_text(short_key, kShortKeyLength);
  // Only a display with a long name saves its interval and offers it as a value. This must follow
  // the assignment of long_name_ and overrides the false set by the DisplayItem constructor.
  persisted_ = holds_value_ = !long_name_.empty();
  layout_height_ = 100;
  // Starts each view at the current interval, so the first poll does not report a change of
  // interval that never took place.
  view_intervals_.fill(interval);
}

// Follows the links to the last display in the chain and uses its interval. The links must not
// form a loop, or the recursion would not end.
float WaveformDisplay::effective_value() const {
  return linked_ != nullptr ? linked_->effective_value() : interval_;
}

// Infinity and NaN are dropped and the old interval stays; the test is needed because std::clamp
// would let NaN through. The constructor stores its interval directly, without these limits.
void WaveformDisplay::set_interval(float x) {
  if (std::isfinite(x)) interval_ = std::clamp(x, kMinimumInterval, kMaximumInterval);
}

// Each reset halves the interval instead of restoring one fixed value. A linked display passes the
// request on and raises its own update flags only if the other display's interval really changed.
void WaveformDisplay::reset_to_default(ResetMode mode) {
  if (linked_ != nullptr) {
    const float before = linked_->interval_;
    linked_->reset_to_default(mode);
    if (linked_->interval_ != before) update_a_ = update_b_ = true;
    return;
  }
  // Long intervals drop to 10 at once, and a half close to 5 is replaced by 6.4. Repeated resets
  // from 40 thus give 10, 6.4, 3.2, 1.6 and so on, until a half falls below kMinimumInterval and
  // nothing changes any more.
  float b = std::min(10.0f, interval_ * 0.5f);
  if (b > 4.9f && b < 5.1f) b = 6.4f;
  if (b >= kMinimumInterval && b < 12.5f && b != interval_) {
    interval_ = b;
    update_a_ = update_b_ = true;
    // Must come after interval_ is stored, since effective_value reads it. Any interval of 0.03333
    // or more gives 2.03333.
    step_value_ = std::min(std::fabs(effective_value()), 0.03333f) + 2.0f;
  }
}

bool WaveformDisplay::take_changed(int32_t view, float) {
  if (!valid_view(view)) return false;
  if (linked_ != nullptr) return linked_->take_redraw(view);
  bool due = false;
  const float shown = effective_value();
  for (const SampleHistoryView* history : {&history_a_, &history_b_}) {
    if (history->written == nullptr || history->rate == nullptr) continue;
    // Samples that must arrive before a redraw, covering the interval but at most 0.03333 s: at a
    // rate of 48000 and an interval of 5 that is about 1600. The absolute value is needed because
    // OutputWaveformDisplay uses a negative interval.
    const double step = static_cast<double>(*history->rate) * std::min(std::fabs(shown), 0.03333f);
    if (static_cast<double>(*history->written - view_positions_[view]) > step) {
      view_positions_[view] = *history->written;
      due = true;
    }
  }
  // Catches an interval changed by any route, such as a reset or a typed value, even when no
  // samples arrive. The last seen interval is kept per view, so each view redraws once for it.
  if (!(shown == view_intervals_[view])) {
    view_intervals_[view] = shown;
    due = true;
  }
  return due;
}

std::optional<std::string_view> WaveformDisplay::value_text(int32_t) {
  if (!persisted_) return std::nullopt;
  return put_value_text(fixed_text(interval_, 6));
}

// Empty text leaves the interval alone; anything else is parsed and passes through the limits of
// set_interval.
void WaveformDisplay::set_value_text(int32_t, std::string_view text) {
  if (!text.empty()) set_interval(static_cast<float>(parse_float_text(text)));
}

float WaveformDisplay::normalised_value(int32_t) const { return interval_ / 1024.0f; }

// Reverses the division by 1024 in normalised_value: 0.5 asks for an interval of 512. The result
// is still limited by set_interval, so reading it back may give another number.
void WaveformDisplay::set_normalised_value(int32_t, float x) { set_interval(1024.0f * x); }

OutputWaveformDisplay::OutputWaveformDisplay(ViewTextArea& area, const SampleHistoryView& history)
    : WaveformDisplay(area, kId, history, SampleHistoryView(), nullptr, false, -8192.0f, 0, 0, "", "", "") {
  // The base constructor has already stored the plain waveform type, so the specific one can only
  // be set here in the body.
  type_ = kTypeOutputWaveformDisplay;
}

SignalDisplay::SignalDisplay(ViewTextArea& area, int32_t id, uint8_t* new_data, Parameter* control,
                             SignalDisplay* linked, const CaptionSet& captions)
    : DisplayItem(area, id, kTypeSignalDisplay, captions), new_data_(new_data), control_(control), linked_(linked) {}

// A linked display hands the whole question to its partner and never looks at its own flag.
// Otherwise one raised flag is turned into marks for all views, so clearing it does not hide the
// news from the others.
bool SignalDisplay::take_changed(int32_t view, float x) {
  if (linked_ != nullptr) return linked_->take_changed(view, x);
  if (take_flag(new_data_)) mark_all_views();
  return take_redraw(view);
}

NewDataDisplay::NewDataDisplay(ViewTextArea& area, int32_t id, int32_t type, uint8_t* new_data,
                               std::function<void()> before_check)
    : DisplayItem(area, id, type, CaptionSet()), new_data_(new_data), before_check_(std::move(before_check)) {}

// The callback runs before the flag is read, so a flag that it raises is noticed in the same poll.
// It is optional.
bool NewDataDisplay::poll_new_data() {
  if (before_check_) before_check_();
  return take_flag(new_data_);
}

PolledDisplay::PolledDisplay(ViewTextArea& area, int32_t id, int32_t type, std::function<bool()> changed)
    : DisplayItem(area, id, type, CaptionSet()), changed_(std::move(changed)) {}

// Calling an empty std::function would throw, so a display without a callback simply reports no
// change.
bool PolledDisplay::poll_new_data() { return changed_ && changed_(); }

PreLimiterEffectDisplay::PreLimiterEffectDisplay(ViewTextArea& area, uint8_t* ready)
    : DisplayItem(area, kId, kTypePreLimiterEffectDisplay, CaptionSet()), ready_(ready) {}

bool PreLimiterEffectDisplay::take_changed(int32_t, float) { return take_flag(ready_); }

SpectrumDisplay::SpectrumDisplay(ViewTextArea& area, int32_t id, const int32_t* frame_counter, bool flag)
    : DisplayItem(area, id, kTypeSpectrumDisplay, CaptionSet()), frame_counter_(frame_counter), flag_(flag) {}

// Tests for a different count, not a higher one, so a counter that restarts or wraps still causes
// a redraw. Several frames between two polls lead to one redraw, and each view remembers its own
// count.
bool SpectrumDisplay::take_changed(int32_t view, float) {
  if (!valid_view(view) || frame_counter_ == nullptr || *frame_counter_ == seen_[view]) return false;
  seen_[view] = *frame_counter_;
  return true;
}

RfSpectrumDisplay::RfSpectrumDisplay(ViewTextArea& area, const int32_t* frame_counter,
                                     std::function<void()> clear_accumulators)
    : DisplayItem(area, kId, kTypeRfSpectrumDisplay, CaptionSet()),
      frame_counter_(frame_counter),
      clear_accumulators_(std::move(clear_accumulators)) {}

// Stepping the remembered count back by 2 makes it differ from the current one: if 7 was seen, it
// becomes 5, and a counter at 7 or 8 triggers the redraw. The subtraction is unsigned so that it
// wraps at the lower limit instead of overflowing a signed integer.
void RfSpectrumDisplay::reset_to_default(ResetMode) {
  if (clear_accumulators_) clear_accumulators_();
  // Forces a redraw at the next poll.
  seen_ = static_cast<int32_t>(static_cast<uint32_t>(seen_) - 2u);
}

// One remembered count serves the whole display, and the view argument plays no part.
bool RfSpectrumDisplay::take_changed(int32_t, float) {
  if (frame_counter_ == nullptr || *frame_counter_ == seen_) return false;
  seen_ = *frame_counter_;
  return true;
}

}  // namespace kalvora
