/*
 * Stores fixed-width segments in one string, so that segment i starts at i * width, with tags and
 * timing in parallel arrays. Add all segments first and set timing afterwards: the timing arrays
 * are sized from count_, and sizing them resets every entry to 0.
 */
#include "fm/rds_segment_list.h"

namespace kalvora {

namespace {
// Room kept from construction so that ordinary rotations never grow the
// buffers while groups are built.
constexpr size_t kReservedSegments = 1024;
}  // namespace

RdsSegmentList::RdsSegmentList(int32_t width, bool pad_with_space) : width_(width), pad_with_space_(pad_with_space) {
  text_.reserve(kReservedSegments * static_cast<size_t>(width));
  tags_.reserve(kReservedSegments);
  display_times_.reserve(kReservedSegments);
  pass_counts_.reserve(kReservedSegments);
}

void RdsSegmentList::clear() {
  text_.clear();
  tags_.clear();
  display_times_.clear();
  pass_counts_.clear();
  count_ = 0;
}

// With width 8 and blank padding, "AB" is stored as "AB" and six blanks; a text of 10 characters
// loses its last two.
void RdsSegmentList::add_segment(std::string_view text, int32_t tag) {
  tags_.push_back(tag);
  const size_t width = static_cast<size_t>(width_);
  const std::string_view kept = text.substr(0, width);
  text_.append(kept);
  text_.append(width - kept.size(), pad_with_space_ ? ' ' : '\r');
  ++count_;
}

void RdsSegmentList::set_timing(int32_t first, int32_t last, float seconds, int32_t passes) {
  if (first < 0 || first > last || last >= count_) return;
  // Segments added since the last sizing make the arrays too short; creating them again discards
  // the times set before.
  if (display_times_.size() < static_cast<size_t>(count_)) create_timing();
  for (int32_t i = first; i <= last; ++i) {
    display_times_[static_cast<size_t>(i)] = seconds;
    pass_counts_[static_cast<size_t>(i)] = passes;
  }
}

void RdsSegmentList::create_timing() {
  display_times_.assign(static_cast<size_t>(count_), 0.0f);
  pass_counts_.assign(static_cast<size_t>(count_), 0);
}

}  // namespace kalvora
