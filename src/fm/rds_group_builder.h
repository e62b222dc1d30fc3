#pragma once
// Builds the RDS groups of one source: PS (0A, with alternative frequencies
// and decoder identification), RadioText (2A, announced RadioText Plus in 3A
// and its tags in 12A) or clock time (4A), as four 26-bit blocks with their
// checkwords. Holds the on-air copies of the station settings.

#include <array>
#include <cstdint>

#include "fm/rds_clock.h"
#include "fm/rds_group_counter.h"
#include "fm/rds_segment_list.h"

namespace kalvora {

// The offset words of blocks A, B, C, C' and D.
inline constexpr uint32_t kRdsOffsetA = 0x0FC;
inline constexpr uint32_t kRdsOffsetB = 0x198;
inline constexpr uint32_t kRdsOffsetC = 0x168;
inline constexpr uint32_t kRdsOffsetCPrime = 0x350;
inline constexpr uint32_t kRdsOffsetD = 0x1B4;

// 16 information bits, then their checkword XOR the offset word.
uint32_t rds_block(uint32_t information, uint32_t offset);
// The RDS character code sent for a Windows-1252 byte.
uint8_t rds_character(uint8_t windows_1252);

class RdsGroupBuilder {
 public:
  static constexpr int kAlternativeFrequencySlots = 25;
  static constexpr int kModePs = 0;
  static constexpr int kModeRadiotext = 1;
  static constexpr int kModeClockTime = 2;

  void init(int32_t mode, RdsSegmentList* list, RdsGroupCounter* counter, const RdsClock* clock);

  // True when it wrote a new group; false when the current segment is done.
  bool build_group(uint32_t blocks[4]);
  // True when a segment is current for the next pass; false when the list is
  // used up (the index is then 0).
  bool advance_segment();
  bool at_segment_boundary() const;

  // Mirrors of the station settings.
  int32_t pi = 0xFFFF;
  uint8_t traffic_programme = 0;
  uint8_t traffic_announcement = 0;
  int32_t pty = 0;
  std::array<int32_t, kAlternativeFrequencySlots> alternative_frequencies{};
  uint8_t stereo = 0;
  uint8_t music = 1;
  uint8_t artificial_head = 0;
  uint8_t compressed = 1;
  uint8_t dynamic_pty = 0;
  uint8_t decode_windows_1252 = 1;

  char clock_text[64] = {};
  uint8_t clock_text_changed = 0;
  int32_t passes = 0;
  int32_t mode = 0;
  int32_t segment = -1;
  int32_t position = 99999;
  uint8_t oda_announced = 0;
  char current_text[129] = {};
  int32_t segment_start = 0;
  uint8_t text_changed = 0;
  int32_t ab_flag = 1;
  int32_t af_index = 0;
  int32_t af_count = 0;
  std::array<int32_t, 52> af_codes{};
  char last_radiotext[64] = {};

  RdsSegmentList* list() const { return list_; }

 private:
  uint8_t map_character(char c) const;
  void build_af_codes();
  void build_rtplus(uint32_t blocks[4]);
  void build_clock_time(uint32_t blocks[4]);
  uint32_t header() const;

  RdsSegmentList* list_ = nullptr;
  RdsGroupCounter* counter_ = nullptr;
  const RdsClock* clock_ = nullptr;
};

}  // namespace kalvora
