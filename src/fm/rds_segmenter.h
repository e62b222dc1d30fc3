#pragma once
// Cuts one RDS text item into segments of its list's width (static texts,
// PS words, scroll frames) and gives each its display time and pass count
// from the defaults and the item's timing prefix.

#include <cstdint>
#include <string>
#include <string_view>

#include "fm/rds_segment_list.h"

namespace kalvora {

class RdsSegmenter {
 public:
  RdsSegmenter();

  // `scroll` and `split` are the counts of the item's "<" ">" and "|";
  // `default_time` the seconds a static segment stays (0 for a single-item
  // rotation of one segment, which then follows the clock).
  void build_segments(RdsSegmentList& list, std::string_view prefix, std::string_view text, int32_t scroll,
                      int32_t split, float default_time, bool single_item, bool is_ps);

 private:
  void split_text(std::string_view text, int32_t scroll, int32_t split, bool is_ps);
  void center_frame();
  void add_text(std::string_view text, int32_t scroll);
  void apply_timing(std::string_view prefix, float default_time);
  void parse_timing(std::string_view prefix, int32_t first, int32_t last);

  RdsSegmentList* list_ = nullptr;
  std::string frame_;
  std::string centred_;
};

}  // namespace kalvora
