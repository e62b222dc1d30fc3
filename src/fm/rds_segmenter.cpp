/*
 * Turns one item's text into segments and then times them. split_text forms the frames, add_text
 * turns each into one static segment (tag 0) or a scroll run (tags 1, 2, 3 and on), and
 * apply_timing uses those tags to find the runs that the prefix addresses. list_ is set only while
 * build_segments runs, and the helpers depend on it.
 */
#include "fm/rds_segmenter.h"

#include <algorithm>
#include <cstdlib>

namespace kalvora {

namespace {

// A decimal integer as atoi reads it; `fallback` for an empty text.
int32_t selector_value(const std::string& text, int32_t fallback) {
  // Text that does not start with a number gives 0, not the fallback.
  if (text.empty()) return fallback;
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

RdsSegmenter::RdsSegmenter() {
  frame_.reserve(8192);
  centred_.reserve(8192);
}

void RdsSegmenter::build_segments(RdsSegmentList& list, std::string_view prefix, std::string_view text,
                                  int32_t scroll, int32_t split, float default_time, bool single_item, bool is_ps) {
  list_ = &list;
  list.clear();
  split_text(text, scroll, split, is_ps);
  // This only replaces the default, so a timing prefix can still give the lone segment another
  // time.
  if (single_item && list.count() == 1) default_time = 0.0f;
  apply_timing(prefix, default_time);
  list_ = nullptr;
}

void RdsSegmenter::split_text(std::string_view text, int32_t scroll, int32_t split, bool is_ps) {
  const bool word_mode = is_ps && scroll == 0 && split == 0;
  // Blanks beyond the eighth character would otherwise end a frame and add an empty segment.
  if (word_mode)
    while (text.size() > 8 && text.back() == ' ') text.remove_suffix(1);
  if (!word_mode && split != 1 && split != 2) {
    add_text(text, scroll);
    list_->create_timing();
    return;
  }
  frame_.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ') {
      frame_.push_back(c);
      continue;
    }
    if (word_mode || split == 1) {
      size_t word_end = i + 1;
      while (word_end < text.size() && text[word_end] != ' ') ++word_end;
      const size_t word = word_end - (i + 1);
      // The next word joins if frame, blank and word fit in 8 characters. "MY RADIO ONE" gives "MY
      // RADIO" (2 + 1 + 5 = 8), then "ONE" in a frame of its own. With split 2, each blank ends a
      // frame.
      if (frame_.size() <= 7 && frame_.size() + 1 + word <= 8) {
        frame_.push_back(' ');
        continue;
      }
      if (word_mode) center_frame();
    }
    add_text(frame_, scroll);
    frame_.clear();
  }
  if (word_mode) center_frame();
  add_text(frame_, scroll);
  list_->create_timing();
}

void RdsSegmenter::center_frame() {
  if (frame_.size() >= 7) return;
  // "ONE" gets (8 - 3) / 2 = 2 blanks in front; add_segment pads the right side. From 7 characters
  // on there is nothing to put in front.
  const size_t lead = (8 - frame_.size()) / 2;
  centred_.assign(lead, ' ');
  centred_.append(frame_);
  frame_.swap(centred_);
}

void RdsSegmenter::add_text(std::string_view text, int32_t scroll) {
  const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), 1u << 20));
  const int32_t w = list_->width();
  if (scroll > 0) {
    // For 10 characters, width 8 and scroll 2, g is 4: frames start at offsets 0 and 2, the last
    // one ending with the text. A text too short to give g >= 1 becomes a static segment below.
    const int32_t g = n - w + scroll;
    if (g >= 1) {
      int32_t tag = 1;
      for (int32_t offset = 0; offset < g; offset += scroll)
        list_->add_segment(text.substr(static_cast<size_t>(offset)), tag++);
      return;
    }
  } else if (scroll < 0) {
    const int32_t step = -scroll;
    // Rounds the start of the last frame up to a multiple of the step, then walks back to 0. With
    // 10 characters, width 8 and scroll -2, c goes from 3 to 2 and the offsets are 2 and 0.
    int32_t c = n - w + step - 1;
    c -= c % step;
    if (c >= 0) {
      int32_t tag = 1;
      for (int32_t offset = c; offset >= 0; offset -= step)
        list_->add_segment(text.substr(static_cast<size_t>(offset)), tag++);
      return;
    }
  }
  list_->add_segment(text, 0);
}

void RdsSegmenter::apply_timing(std::string_view prefix, float default_time) {
  const int32_t count = list_->count();
  for (int32_t i = 0; i < count; ++i) {
    // Static segments start with a time and no pass count, scroll frames with two passes and no
    // time; -1 stands for the value not given.
    if (list_->tag(i) == 0)
      list_->set_timing(i, i, default_time, -1);
    else
      list_->set_timing(i, i, -1.0f, 2);
  }
  // The prefix is applied to each static segment or whole scroll run separately: tags 1 2 3 0 1 2
  // give the ranges 0..2, 3..3 and 4..5.
  for (int32_t first = 0; first < count;) {
    int32_t last = first;
    if (list_->tag(first) >= 1)
      while (last + 1 < count && list_->tag(last + 1) >= 2) ++last;
    parse_timing(prefix, first, last);
    first = last + 1;
  }
}

// Reads items separated by commas, each a bare value or a selector, "=" and a value, where the
// selector is one number or a range with "..". Items apply in order, so a later one overrides an
// earlier one on the same segments.
void RdsSegmenter::parse_timing(std::string_view prefix, int32_t first, int32_t last) {
  std::string selector_start;
  std::string selector_end;
  std::string value;
  std::string* current = &selector_start;
  bool has_selector = false;
  bool has_range = false;

  auto finish_item = [&]() {
    const std::string& values = has_selector ? value : selector_start;
    if (!values.empty()) {
      float seconds = -1.0f;
      int32_t passes = -1;
      std::string number;
      // "5S2T" gives 5 seconds and 2 passes. A value with only one of them sets the other to -1,
      // replacing its default too.
      for (size_t i = 0; i < values.size() && i < 32; ++i) {
        const char c = values[i];
        if ((c >= '0' && c <= '9') || c == '.') {
          number.push_back(c);
        } else if (c == 'S' || c == 's') {
          seconds = std::strtof(number.c_str(), nullptr);
          number.clear();
        } else if (c == 'T' || c == 't') {
          passes = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
          number.clear();
        }
      }
      if (!has_selector) {
        list_->set_timing(first, last, seconds, passes);
      } else {
        const int32_t a = has_range ? selector_value(selector_start, 1) : selector_value(selector_start, 0);
        const int32_t b = has_range ? selector_value(selector_end, -1) : a;
        // Selector 0 means a segment standing alone; other numbers apply only to runs of several
        // frames.
        if (a == 0) {
          if (b == 0 && first == last) list_->set_timing(first, last, seconds, passes);
        } else if (b != 0 && last > first) {
          // Positive numbers count from 1 at the start of the run, negative ones from its end. For
          // segments 0..9, "-2.." becomes -2 to -1 and selects 8 and 9. Numbers outside the run
          // are clamped, and set_timing ignores a reversed range.
          int32_t from = a > 0 ? a - 1 + first : a + last + 1;
          int32_t to = b > 0 ? b - 1 + first : b + last + 1;
          from = std::clamp(from, first, last);
          to = std::clamp(to, first, last);
          list_->set_timing(from, to, seconds, passes);
        }
      }
    }
    selector_start.clear();
    selector_end.clear();
    value.clear();
    current = &selector_start;
    has_selector = false;
    has_range = false;
  };

  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = prefix[i];
    if (c == ' ') continue;
    if (c == '.' && i + 1 < prefix.size() && prefix[i + 1] == '.') {
      ++i;
      current = &selector_end;
      has_range = true;
    } else if (c == '=') {
      has_selector = true;
      current = &value;
    } else if (c == ',') {
      finish_item();
    } else {
      current->push_back(c);
    }
  }
  // The last item has no comma after it.
  finish_item();
}

}  // namespace kalvora
