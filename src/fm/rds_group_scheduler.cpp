/*
 * Hands out the RDS stream bit by bit and, once the four blocks of a group are used up, picks a
 * source and builds its next group. When the source's builder has no segment left, its template
 * yields the next item, the segmenter cuts that into the source's list, and the build is tried
 * again. A block_index_ outside 0..3 means that no group is ready.
 */
#include "fm/rds_group_scheduler.h"

#include <ctime>

namespace kalvora {

RdsGroupScheduler::RdsGroupScheduler() {
  counter_.reset();
  // The builders get pointers to members of this object, so it must stay at its address; set_clock
  // assigns into the same clock_.
  builders_[kPsSource].init(RdsGroupBuilder::kModePs, &ps_list_, &counter_, &clock_);
  builders_[kRadiotextSource].init(RdsGroupBuilder::kModeRadiotext, &radiotext_list_, &counter_, &clock_);
  builders_[kClockTimeSource].init(RdsGroupBuilder::kModeClockTime, nullptr, &counter_, &clock_);
  prefix_.reserve(RdsTextTemplate::kMaxPrefix + 1);
  item_text_.reserve(RdsTextTemplate::kMaxText + 1);
}

bool RdsGroupScheduler::take_bit(int* bit) {
  if (block_index_ > 3 || block_index_ < 0) return false;
  *bit = static_cast<int>((blocks_[static_cast<size_t>(block_index_)] >> (25 - bit_index_)) & 1u);
  // Bits go out highest first: bit_index_ 0 shifts by 25. After the last bit of block 3,
  // block_index_ is 4 and the next call returns false.
  if (++bit_index_ >= 26) {
    bit_index_ = 0;
    ++block_index_;
  }
  return true;
}

bool RdsGroupScheduler::build_group_from(int source) {
  block_index_ = 0;
  RdsGroupBuilder& builder = builders_[static_cast<size_t>(source)];
  if (builder.build_group(blocks_.data())) return true;
  if (builder.advance_segment()) return builder.build_group(blocks_.data());
  block_index_ = 9999;
  return false;
}

int RdsGroupScheduler::next_bit() {
  int bit = 0;
  if (take_bit(&bit)) return bit;

  const int32_t ps_passes = builders_[kPsSource].passes;
  // Ratio 8 gives seven PS groups, then one RadioText group; from 3 PS passes it is three to one,
  // from 6 one to one.
  const int32_t ratio = ps_passes < 3 ? 8 : ps_passes < 6 ? 4 : 2;
  int source = kPsSource;
  if (interleave_count_ + 1 < ratio) {
    ++interleave_count_;
  } else {
    interleave_count_ = 0;
    source = radiotext_enabled ? kRadiotextSource : kPsSource;
  }
  if (clock_time_enabled) {
    std::tm local{};
    // Several groups can start within second 0, so the minute is remembered to choose clock time
    // just once. It replaces the source picked above, whose turn is lost.
    if (clock_.local(clock_.now(), &local) && local.tm_sec == 0 && local.tm_min != last_clock_minute_) {
      last_clock_minute_ = local.tm_min;
      source = kClockTimeSource;
    }
  }

  RdsGroupBuilder& builder = builders_[static_cast<size_t>(source)];
  bool text_round = false;
  if (restart_pending[static_cast<size_t>(source)] && source != kClockTimeSource && builder.at_segment_boundary()) {
    restart_pending[static_cast<size_t>(source)] = 0;
    templates_[static_cast<size_t>(source)].restart();
    builder.position = 99999;
    builder.segment = -1;
    text_round = true;
  } else if (build_group_from(source)) {
    take_bit(&bit);
    return bit;
  } else {
    text_round = true;
  }

  if (text_round && source != kClockTimeSource) {
    RdsTextTemplate& text_template = templates_[static_cast<size_t>(source)];
    int32_t scroll = 0;
    int32_t split = 0;
    bool have_item = text_template.next_item(prefix_, item_text_, scroll, split, clock_);
    if (!have_item) {
      text_template.restart();
      have_item = text_template.next_item(prefix_, item_text_, scroll, split, clock_);
    }
    if (have_item) {
      RdsSegmentList& list = *list_of(source);
      segmenter_.build_segments(list, prefix_, item_text_, scroll, split, source == kRadiotextSource ? 30.0f : 3.0f,
                                text_template.single_item(), source == kPsSource);
      // The list's clear() leaves this pointer alone, so it is set anew with each item.
      list.rtplus_tags = text_template.rtplus_tags();
    }
  }
  if (build_group_from(source)) take_bit(&bit);
  return bit;
}

void RdsGroupScheduler::set_text(int slot, std::string_view text, uint8_t force) {
  if (slot < 0 || slot > 1) return;
  const size_t index = static_cast<size_t>(slot);
  const int32_t segments = list_of(slot)->count();
  RdsTextTemplate& text_template = templates_[index];
  // Read before set_text, which may restart the template and thereby clear this flag.
  const bool separator = text_template.ended_by_separator();
  text_template.set_text(text);
  if (slot == kRadiotextSource && text_template.pending_change() && segments == 1 && !separator)
    restart_pending[index] = 1;
  else
    restart_pending[index] = restart_pending[index] || force;
}

}  // namespace kalvora
