#pragma once
// Feeds the RDS encoder one bit at a time from the group being sent and
// chooses the source of each new group: PS, RadioText or, once a minute,
// clock time. A source whose segments are used up gets the next item of its
// rotation, cut into segments.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fm/rds_clock.h"
#include "fm/rds_group_builder.h"
#include "fm/rds_group_counter.h"
#include "fm/rds_segment_list.h"
#include "fm/rds_segmenter.h"
#include "fm/rds_text_template.h"

namespace kalvora {

class RdsGroupScheduler {
 public:
  static constexpr int kPsSource = 0;
  static constexpr int kRadiotextSource = 1;
  static constexpr int kClockTimeSource = 2;

  RdsGroupScheduler();
  RdsGroupScheduler(const RdsGroupScheduler&) = delete;
  RdsGroupScheduler& operator=(const RdsGroupScheduler&) = delete;

  // The clock of clock-time groups and of the templates' date and time.
  void set_clock(const RdsClock& clock) { clock_ = clock; }

  int next_bit();
  bool take_bit(int* bit);
  bool build_group_from(int source);
  // Replaces the template of slot 0 (PS) or 1 (RadioText); `force` restarts
  // it at the source's next segment boundary.
  void set_text(int slot, std::string_view text, uint8_t force);

  RdsGroupBuilder& builder(int source) { return builders_[source]; }
  const RdsGroupBuilder& builder(int source) const { return builders_[source]; }
  RdsTextTemplate& text_template(int source) { return templates_[source]; }
  const RdsTextTemplate& text_template(int source) const { return templates_[source]; }
  const RdsSegmentList& segment_list(int source) const { return source == 0 ? ps_list_ : radiotext_list_; }
  const std::array<uint32_t, 4>& blocks() const { return blocks_; }
  const RdsGroupCounter& group_counter() const { return counter_; }

  std::array<uint8_t, 3> restart_pending{};
  uint8_t clock_time_enabled = 1;
  uint8_t radiotext_enabled = 1;

 private:
  RdsSegmentList* list_of(int source) { return source == 0 ? &ps_list_ : source == 1 ? &radiotext_list_ : nullptr; }

  RdsClock clock_ = RdsClock::system();
  RdsSegmenter segmenter_;
  RdsSegmentList ps_list_{8, true};
  RdsSegmentList radiotext_list_{64, false};
  std::array<RdsGroupBuilder, 3> builders_{};
  std::array<RdsTextTemplate, 3> templates_{RdsTextTemplate(false), RdsTextTemplate(true), RdsTextTemplate(false)};
  std::array<uint32_t, 4> blocks_{};
  int32_t block_index_ = 9999;
  int32_t bit_index_ = 0;
  RdsGroupCounter counter_;
  int32_t interleave_count_ = 0;
  int32_t last_clock_minute_ = -1;
  std::string prefix_;
  std::string item_text_;
};

}  // namespace kalvora
