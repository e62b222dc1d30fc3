/*
 * Turns station settings and text segments into RDS groups of four 26-bit blocks. One class serves
 * three modes: programme service name, RadioText with its tag groups, and clock time. After init a
 * text builder needs advance_segment to choose a segment; build_group then sends it piece by
 * piece, moving `position`, and returns false when the segment is used up. Groups built are
 * counted in the shared counter, which is also how a segment's display time is measured.
 */
#include "fm/rds_group_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fm/rds_text_template.h"

namespace kalvora {

namespace {

// Per RDS character code, the Windows-1252 code of that character (or of a
// near look-alike); 0 where there is none.
constexpr uint8_t kRdsCharset[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x2D, 0x5F,
    0x7C, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0xAF, 0x7F,
    0xE1, 0xE0, 0xE9, 0xE8, 0xED, 0xEC, 0xF3, 0xF2, 0xFA, 0xF9, 0xD1, 0xC7, 0x00, 0xDF, 0x00, 0x00,
    0xE2, 0xE4, 0xEA, 0xEB, 0xEE, 0xEF, 0xF4, 0xF6, 0xFB, 0xFC, 0xF1, 0xE7, 0x00, 0x00, 0xA1, 0x00,
    0x00, 0x00, 0xA9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA3, 0x24, 0x00, 0x00, 0x00, 0x00,
    0xBA, 0xB9, 0xB2, 0xB3, 0xB1, 0x00, 0x00, 0x00, 0xB5, 0xBF, 0xF7, 0xBA, 0xBC, 0xBD, 0xBE, 0xA7,
    0xC1, 0xC0, 0xC9, 0xC8, 0xCD, 0xCC, 0xD3, 0xD2, 0xDA, 0xD9, 0x00, 0x00, 0x8A, 0x8E, 0xD0, 0x00,
    0xC2, 0xC4, 0xCA, 0xCB, 0xCE, 0xCF, 0xD4, 0xD6, 0xDB, 0xDC, 0x00, 0x00, 0x9A, 0x9E, 0xF0, 0x00,
    0xC3, 0xC5, 0xC6, 0x8C, 0x00, 0x00, 0xD5, 0xD8, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xE3, 0xE5, 0xE6, 0x9C, 0x00, 0x00, 0xF5, 0xF8, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Inverts kRdsCharset at compile time. A byte without a counterpart stays as it is, and if several
// RDS codes share a look-alike the lowest one wins through the break. Byte 0 leaves at the
// `continue`, so the table's 0 entries are not taken for matches.
struct RdsCharacterMap {
  uint8_t code[256];
  constexpr RdsCharacterMap() : code() {
    for (int c = 0; c < 256; ++c) {
      code[c] = static_cast<uint8_t>(c);
      if (kRdsCharset[c] == c) continue;
      for (int i = 0; i < 256; ++i) {
        if (kRdsCharset[i] == c) {
          code[c] = static_cast<uint8_t>(i);
          break;
        }
      }
    }
  }
};

constexpr RdsCharacterMap kRdsCharacterMap{};

// x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr uint32_t kCheckPolynomial = 0x5B9;

// Long division in binary: the 16 information bits move up by 10 and the remainder is the
// checkword. For information 1 the start value is 0x400, bit 10 is set, and 0x400 ^ 0x5B9 = 0x1B9.
constexpr uint32_t checkword(uint32_t information) {
  uint32_t remainder = (information & 0xFFFFu) << 10;
  for (int bit = 25; bit >= 10; --bit)
    if (remainder & (1u << bit)) remainder ^= kCheckPolynomial << (bit - 10);
  return remainder & 0x3FFu;
}

// The division is linear, so words combine by XOR: checkword(3) is 0x1B9 ^ 0x372 = 0x2CB.
static_assert(checkword(1) == 0x1B9 && checkword(2) == 0x372 && checkword(0x8000) == 0x077);

}  // namespace

// Information sits in the upper 16 bits and the checkword in the lower 10. The offset is mixed
// into the checkword so that a receiver can tell which block of the group it has. Information bits
// above 16 are cut off, which callers rely on.
uint32_t rds_block(uint32_t information, uint32_t offset) {
  return ((information & 0xFFFFu) << 10) ^ checkword(information) ^ offset;
}

uint8_t rds_character(uint8_t windows_1252) { return kRdsCharacterMap.code[windows_1252]; }

// The pointers are kept, so what they point to must outlive the builder's use. `list` and `clock`
// may be null, but `counter` is used without a test. Station settings such as pi and pty are not
// touched.
void RdsGroupBuilder::init(int32_t builder_mode, RdsSegmentList* list, RdsGroupCounter* counter,
                           const RdsClock* clock) {
  mode = builder_mode;
  list_ = list;
  counter_ = counter;
  clock_ = clock;
  clock_text[0] = '\0';
  clock_text_changed = 0;
  passes = 0;
  decode_windows_1252 = 1;
  segment = -1;
  // Lies past the end of a segment, so a text builder sends nothing until advance_segment has run;
  // segment -1 makes that first call move to segment 0.
  position = 99999;
  oda_announced = 0;
  current_text[0] = '\0';
  segment_start = 0;
  text_changed = 0;
  ab_flag = 1;
  af_index = 0;
  af_count = 0;
  std::memset(last_radiotext, 0, sizeof(last_radiotext));
}

// The cast comes first because a plain char may be negative and the value indexes a table.
uint8_t RdsGroupBuilder::map_character(char c) const {
  const uint8_t byte = static_cast<uint8_t>(c);
  return decode_windows_1252 ? rds_character(byte) : byte;
}

// The part of block 2 that the group types share: traffic programme in bit 10 and programme type
// in bits 5 to 9. Programme type 10 with the flag set gives 1024 + 320 = 1344. The five lower bits
// are left to the group.
uint32_t RdsGroupBuilder::header() const {
  return (traffic_programme & 1u) * 1024u + (static_cast<uint32_t>(pty) & 31u) * 32u;
}

// The list opens with 224 plus the number of frequencies. A value above 204 takes two codes, 250
// and then the value less 204. Since build_group sends codes in pairs, 205 fills up an odd count:
// values 50 and 60 give 226, 50, 60, 205, and an empty list gives 224, 205.
void RdsGroupBuilder::build_af_codes() {
  int32_t n = 0;
  for (int32_t value : alternative_frequencies)
    if (value != 0) ++n;
  af_count = 0;
  af_codes[af_count++] = 224 + n;
  for (int32_t value : alternative_frequencies) {
    if (value == 0) continue;
    if (value <= 204) {
      af_codes[af_count++] = value;
    } else {
      af_codes[af_count++] = 250;
      af_codes[af_count++] = value - 204;
    }
  }
  if (af_count % 2 != 0) af_codes[af_count++] = 205;
}

bool RdsGroupBuilder::at_segment_boundary() const {
  const int32_t width = list_ ? list_->width() : 0;
  return position == 0 || position >= width;
}

// Stays on the segment until it has had its passes and its display time has run out; both must be
// met. With two passes and no display time, the text goes out, is repeated once, and then the next
// segment follows. At the end of the list it returns to segment 0 and reports false, which tells
// the caller that the rotation is complete.
bool RdsGroupBuilder::advance_segment() {
  // RadioText starts two steps early to leave room for the announcement at -2 and the tag group at
  // -1.
  position = mode == kModeRadiotext ? -2 : 0;
  ++passes;
  if (segment >= 0 && list_ &&
      (passes < list_->pass_count(segment) ||
       list_->display_time(segment) > counter_->seconds_since(segment_start)))
    return true;
  ++segment;
  segment_start = counter_->count;
  if (!list_ || segment >= list_->count()) {
    segment = 0;
    return false;
  }
  return true;
}

bool RdsGroupBuilder::build_group(uint32_t blocks[4]) {
  if (mode == kModeClockTime) {
    build_clock_time(blocks);
    counter_->increment();
    return true;
  }
  if (!list_) return false;
  const int32_t width = list_->width();
  // The zero fill pads short segments, so the fixed-length reads and comparisons below see defined
  // bytes.
  char segment_text[129] = {};
  if (segment >= 0 && segment < list_->count()) {
    const std::string_view view = list_->segment(segment);
    std::memcpy(segment_text, view.data(), std::min<size_t>(view.size(), 128));
  }
  const size_t n = static_cast<size_t>(std::min(width, 128));
  // The segment is read anew for each group, so a text that changes while on air is noticed here
  // and its passes are counted afresh.
  if (std::strncmp(segment_text, current_text, n) != 0) {
    std::memcpy(current_text, segment_text, n);
    current_text[n] = '\0';
    passes = 0;
    text_changed = 1;
  }
  const uint32_t pi_block = static_cast<uint32_t>(pi);

  if (mode == kModePs) {
    // Eight characters go out two per group, at positions 0, 2, 4 and 6.
    if (position >= 8 || position < 0) return false;
    const uint32_t c1 = map_character(segment_text[position]);
    const uint32_t c2 = map_character(segment_text[position + 1]);
    // Codes are rebuilt only at the start of a round, so the announced count and the frequencies
    // after it belong to the same list.
    if (af_index == 0) build_af_codes();
    const int32_t address = position / 2;
    // The four identification flags share one bit, and the address tells which is being sent:
    // position 6 gives address 3 and so the stereo flag.
    const uint8_t flags[4] = {dynamic_pty, compressed, artificial_head, stereo};
    const uint32_t di = flags[address] & 1u;
    blocks[0] = rds_block(pi_block, kRdsOffsetA);
    blocks[1] = rds_block(static_cast<uint32_t>(address) + header() + (traffic_announcement & 1u) * 16u +
                              (music & 1u) * 8u + di * 4u,
                          kRdsOffsetB);
    blocks[2] = rds_block(static_cast<uint32_t>(af_codes[af_index]) * 256u + static_cast<uint32_t>(af_codes[af_index + 1]),
                          kRdsOffsetC);
    blocks[3] = rds_block(c1 * 256u + c2, kRdsOffsetD);
    // The frequency list runs on its own cycle, independent of the text position, and continues
    // across segments.
    af_index += 2;
    if (af_index >= af_count) af_index = 0;
    position += 2;
    counter_->increment();
    return true;
  }

  if (position >= 64) return false;
  // Without tags the two early steps are skipped. Once tags have been announced they stay in, so
  // that receivers learn from a cleared running bit that the tags have ended.
  if (position == -2 && list_->rtplus_tags == nullptr && !oda_announced) position = 0;
  if (position == -2) {
    blocks[0] = rds_block(pi_block, kRdsOffsetA);
    // 0x18 is 12 * 2, naming group type 12, the type in the top four bits of 0xC000 in
    // build_rtplus.
    blocks[1] = rds_block(0x3000u + header() + 0x18u, kRdsOffsetB);
    blocks[2] = rds_block(0, kRdsOffsetC);
    blocks[3] = rds_block(0x4BD7u, kRdsOffsetD);
    oda_announced = 1;
    position = -1;
  } else if (position == -1) {
    build_rtplus(blocks);
    position = 0;
  } else {
    if (position < 0) position = 0;
    uint32_t c[4];
    for (int k = 0; k < 4; ++k) {
      c[k] = map_character(segment_text[position + k]);
      // A carriage return marks the end of RadioText for receivers, so one inside the text would
      // cut it short.
      if (c[k] == 0x0D) c[k] = ' ';
    }
    // Flipping the A/B flag tells receivers to clear the old text. It is decided at the start of a
    // pass, and a plain repeat leaves it alone.
    if (position == 0 && std::memcmp(segment_text, last_radiotext, 64) != 0) {
      std::memcpy(last_radiotext, segment_text, 64);
      ab_flag = 1 - ab_flag;
    }
    blocks[0] = rds_block(pi_block, kRdsOffsetA);
    blocks[1] = rds_block(0x2000u + header() + static_cast<uint32_t>(ab_flag & 1) * 16u +
                              static_cast<uint32_t>(position / 4),
                          kRdsOffsetB);
    blocks[2] = rds_block(c[0] * 256u + c[1], kRdsOffsetC);
    blocks[3] = rds_block(c[2] * 256u + c[3], kRdsOffsetD);
    position += 4;
  }
  counter_->increment();
  return true;
}

// Sends up to two tags, the first usable ones in slot order; the slot number is the content type.
// Lengths go out less one, so a tag of 10 characters is sent as 9.
void RdsGroupBuilder::build_rtplus(uint32_t blocks[4]) {
  uint32_t type[2] = {0, 0};
  uint32_t start[2] = {0, 0};
  uint32_t length[2] = {0, 0};
  int taken = 0;
  bool toggle = false;
  if (const RtPlusTagSlot* slots = list_->rtplus_tags) {
    for (int slot = 0; slot < RdsTextTemplate::kTagSlots && taken < 2; ++slot) {
      const RtPlusTagSlot& tag = slots[slot];
      // The start marker has six bits: a tag further on cannot be sent.
      if (!tag.seen || tag.start < 0 || tag.start > 63) continue;
      type[taken] = static_cast<uint32_t>(slot);
      start[taken] = static_cast<uint32_t>(tag.start);
      length[taken] = static_cast<uint32_t>(std::max(tag.length - 1, 0));
      if (tag.changed) toggle = true;
      ++taken;
    }
  }
  // The first tag has six bits for its length and the second five, so the longer one moves to the
  // front. Lengths 9 and 39 become 39 and 9; for 35 and 40 the result is 40 and, after the limit
  // below, 31.
  if (length[1] > 31 && length[1] > length[0]) {
    std::swap(type[0], type[1]);
    std::swap(start[0], start[1]);
    std::swap(length[0], length[1]);
  }
  length[1] = std::min(length[1], 31u);
  const uint32_t running = taken > 0 ? 1u : 0u;
  blocks[0] = rds_block(static_cast<uint32_t>(pi), kRdsOffsetA);
  // The first type is split: its upper three bits go here and its lower three open the next block.
  // The second type is split likewise between blocks 3 and 4.
  blocks[1] = rds_block(0xC000u + header() + (toggle ? 16u : 0u) + running * 8u + ((type[0] >> 3) & 7u), kRdsOffsetB);
  blocks[2] = rds_block(((type[0] & 7u) << 13) | ((start[0] & 63u) << 7) | ((length[0] & 63u) << 1) |
                            ((type[1] >> 5) & 1u),
                        kRdsOffsetC);
  blocks[3] = rds_block(((type[1] & 31u) << 11) | ((start[1] & 63u) << 5) | (length[1] & 31u), kRdsOffsetD);
}

void RdsGroupBuilder::build_clock_time(uint32_t blocks[4]) {
  const RdsClock fallback = RdsClock::system();
  const RdsClock& clock = clock_ ? *clock_ : fallback;
  const int64_t t = clock.now();
  std::tm u{};
  std::tm l{};
  clock.utc(t, &u);
  clock.local(t, &l);
  const int64_t diff = clock.standard_offset(t);
  // Counts half hours, rounding up within 450 seconds of the next step: 3600 gives 4050 / 1800 =
  // 2. Truncation toward zero makes the negative side mirror this.
  int64_t offset = diff > 0 ? (diff + 450) / 1800 : diff < 0 ? (diff - 450) / 1800 : 0;
  // Compares local time with UTC plus the standard offset; a surplus of one to four half hours is
  // taken as summer time. At 10:15 UTC with offset 2 the standard time is 11:15, so a local 12:15
  // gives dh = 2 and offset 4.
  if (offset >= 0 && offset <= 47) {
    const int64_t m = u.tm_min + 30 * offset;
    int64_t local_minute = m;
    int64_t local_hour = u.tm_hour;
    if (m >= 60) {
      local_minute = m - 60 * (m / 60);
      local_hour = u.tm_hour + m / 60;
    }
    int64_t dm = l.tm_min - local_minute;
    dm = dm < -45 ? -60 : dm < -15 ? -30 : dm < 15 ? 0 : dm < 45 ? 30 : 60;
    int64_t dh = ((l.tm_hour - local_hour) * 60 + dm) / 30;
    // The remainder by 48 half hours handles midnight: standard 23:30 against local 00:30 gives
    // -46, which becomes 2.
    dh = ((dh % 48) + 48) % 48;
    if (dh >= 1 && dh <= 4) offset += dh;
  }
  uint32_t sign = 0;
  if (offset < 0) {
    sign = 1;
    offset = -offset;
  }
  offset &= 31;
  const int64_t year = u.tm_year + 1900;
  const int64_t month = u.tm_mon + 1;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counting year. Day 1 of month 1 with year - 1900 = 100 gives 14956 + 1 + 36159
  // + 428 = 51544.
  const int64_t leap = month <= 2 ? 1 : 0;
  const int64_t mjd = 14956 + u.tm_mday + static_cast<int64_t>((year - 1900 - leap) * 365.25) +
                      static_cast<int64_t>((month + 1 + 12 * leap) * 30.6001);
  const uint32_t day = static_cast<uint32_t>(mjd);
  const uint32_t hour = static_cast<uint32_t>(u.tm_hour);
  const uint32_t minute = static_cast<uint32_t>(u.tm_min);
  blocks[0] = rds_block(static_cast<uint32_t>(pi), kRdsOffsetA);
  // The day number has 17 bits: two here and 15 in the next block, whose last bit is the top bit
  // of the hour. rds_block cuts off what was already sent, so hour 17 leaves 1 here in block 3 and
  // 1 in the top four bits of block 4.
  blocks[1] = rds_block(0x4000u + header() + ((day >> 15) & 3u), kRdsOffsetB);
  blocks[2] = rds_block((day << 1) + (hour >> 4), kRdsOffsetC);
  blocks[3] = rds_block(hour * 4096u + minute * 64u + sign * 32u + static_cast<uint32_t>(offset), kRdsOffsetD);
  // Shows UTC followed by the offset, turned back from half hours: 11 reads 05:30.
  std::snprintf(clock_text, sizeof(clock_text), "%4d/%02d/%02d  %2d:%02d %s %02d:%02d", static_cast<int>(year),
                static_cast<int>(month), u.tm_mday, u.tm_hour, u.tm_min, sign ? "-" : "+",
                static_cast<int>(offset / 2), offset % 2 ? 30 : 0);
  clock_text_changed = 1;
}

}  // namespace kalvora
