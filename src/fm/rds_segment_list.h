#pragma once
// The segments of one RDS text item, back to back at a fixed width (8 for PS,
// 64 for RadioText), each with its scroll index, minimum display time and
// minimum number of transmissions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora {

struct RtPlusTagSlot;

class RdsSegmentList {
 public:
  RdsSegmentList(int32_t width, bool pad_with_space);

  void clear();
  // Appends exactly `width` characters: the text, cut or padded (blank or
  // carriage return).
  void add_segment(std::string_view text, int32_t tag);
  // Gives segments first..last the time and pass count; an invalid range
  // changes nothing.
  void set_timing(int32_t first, int32_t last, float seconds, int32_t passes);
  // One timing entry per segment, all 0.
  void create_timing();

  int32_t width() const { return width_; }
  int32_t count() const { return count_; }
  bool pad_with_space() const { return pad_with_space_; }
  std::string_view segment(int32_t index) const {
    return std::string_view(text_).substr(static_cast<size_t>(index) * static_cast<size_t>(width_),
                                          static_cast<size_t>(width_));
  }
  int32_t tag(int32_t index) const { return tags_[static_cast<size_t>(index)]; }
  float display_time(int32_t index) const {
    return static_cast<size_t>(index) < display_times_.size() ? display_times_[static_cast<size_t>(index)] : -1.0f;
  }
  int32_t pass_count(int32_t index) const {
    return static_cast<size_t>(index) < pass_counts_.size() ? pass_counts_[static_cast<size_t>(index)] : -1;
  }
  const std::string& text() const { return text_; }

  // The RadioText Plus tag slots of the item the segments came from, or null.
  const RtPlusTagSlot* rtplus_tags = nullptr;

 private:
  int32_t width_;
  bool pad_with_space_;
  int32_t count_ = 0;
  std::string text_;
  std::vector<int32_t> tags_;
  std::vector<float> display_times_;
  std::vector<int32_t> pass_counts_;
};

}  // namespace kalvora
