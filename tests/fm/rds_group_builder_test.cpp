#include "fm/rds_group_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fm/rds_text_template.h"

namespace kalvora {
namespace {

uint32_t info(uint32_t block) { return block >> 10; }

TEST(RdsGroupBuilder, BlocksCarryTheirCheckwordAndOffset) {
  EXPECT_EQ(rds_block(0, kRdsOffsetA), kRdsOffsetA);
  EXPECT_EQ(rds_block(1, 0), (1u << 10) | 0x1B9u);
  EXPECT_EQ(rds_block(2, 0), (2u << 10) | 0x372u);
  EXPECT_EQ(rds_block(0x8000, 0), (0x8000u << 10) | 0x077u);
  // Linear code: a block's checkword is the XOR of its bits' checkwords.
  EXPECT_EQ(rds_block(3, kRdsOffsetD), (3u << 10) | (0x1B9u ^ 0x372u ^ kRdsOffsetD));
}

TEST(RdsGroupBuilder, CharacterMapping) {
  EXPECT_EQ(rds_character('$'), 0xAB);
  EXPECT_EQ(rds_character(0xE1), 0x80);  // a acute
  EXPECT_EQ(rds_character(0xA4), 0x24);  // currency sign
  EXPECT_EQ(rds_character(0xAA), 0xAA);  // no entry: unchanged
  EXPECT_EQ(rds_character('A'), 'A');
}

struct PsRig {
  PsRig() : list(8, true) { builder.init(RdsGroupBuilder::kModePs, &list, &counter, nullptr); }
  RdsSegmentList list;
  RdsGroupCounter counter;
  RdsGroupBuilder builder;
  uint32_t blocks[4] = {};
};

TEST(RdsGroupBuilder, PsGroupsCarryDecoderIdentificationAndAlternativeFrequencies) {
  PsRig rig;
  rig.list.add_segment("ABCDEFGH", 0);
  rig.list.create_timing();
  RdsGroupBuilder& b = rig.builder;
  b.pi = 0x1234;
  b.music = 1;
  b.stereo = 1;
  b.compressed = 0;
  const int32_t slots[5] = {1, 205 + 4, 30, 40, 50};
  for (int i = 0; i < 5; ++i) b.alternative_frequencies[static_cast<size_t>(i)] = slots[i];
  ASSERT_TRUE(b.advance_segment());
  uint32_t block2[4] = {};
  uint32_t block3[4] = {};
  std::string ps;
  for (int g = 0; g < 4; ++g) {
    ASSERT_TRUE(b.build_group(rig.blocks));
    EXPECT_EQ(rig.blocks[0], rds_block(0x1234, kRdsOffsetA));
    block2[g] = info(rig.blocks[1]);
    block3[g] = info(rig.blocks[2]);
    ps += static_cast<char>(info(rig.blocks[3]) >> 8);
    ps += static_cast<char>(info(rig.blocks[3]) & 0xFF);
  }
  EXPECT_FALSE(b.build_group(rig.blocks));
  EXPECT_EQ(ps, "ABCDEFGH");
  EXPECT_EQ(block2[3], 0x000Fu);  // address 3, music, stereo
  EXPECT_EQ(block2[1], 0x0009u);  // address 1, music, not compressed
  // 224 + 5, 1, 250, 5 (LF/MF), 30, 40, 50, filler 205.
  EXPECT_EQ(block3[0], (229u << 8) | 1u);
  EXPECT_EQ(block3[1], (250u << 8) | 5u);
  EXPECT_EQ(block3[2], (30u << 8) | 40u);
  EXPECT_EQ(block3[3], (50u << 8) | 205u);
  EXPECT_EQ(rig.counter.count, 4);
}

TEST(RdsGroupBuilder, SegmentsStayOnAirForTheirTimeAndPasses) {
  PsRig rig;
  rig.list.add_segment("ONE", 0);
  rig.list.add_segment("TWO", 0);
  rig.list.create_timing();
  rig.list.set_timing(0, 0, -1.0f, 3);  // three passes
  rig.list.set_timing(1, 1, 0.3f, -1);  // four groups' worth of air time
  RdsGroupBuilder& b = rig.builder;
  int passes_of_first = 0;
  ASSERT_TRUE(b.advance_segment());
  while (b.segment == 0) {
    while (b.build_group(rig.blocks)) {
    }
    ++passes_of_first;
    ASSERT_TRUE(b.advance_segment());
  }
  EXPECT_EQ(passes_of_first, 3);
  int passes_of_second = 0;
  for (;;) {
    while (b.build_group(rig.blocks)) {
    }
    ++passes_of_second;
    if (!b.advance_segment()) break;
  }
  // 0.3 s hold for one pass (four groups, 0.35 s counted with the current one).
  EXPECT_EQ(passes_of_second, 1);
  EXPECT_EQ(b.segment, 0);
}

struct RadiotextRig {
  RadiotextRig() : list(64, false), text_template(true) {
    builder.init(RdsGroupBuilder::kModeRadiotext, &list, &counter, nullptr);
  }
  void item(const std::string& text) {
    text_template.set_text(text);
    text_template.restart();
    std::string prefix, body;
    int32_t scroll = 0, split = 0;
    text_template.next_item(prefix, body, scroll, split, RdsClock::fixed(0, 0));
    list.clear();
    list.add_segment(body, 0);
    list.create_timing();
    list.rtplus_tags = text_template.rtplus_tags();
  }
  // One pass: the group types and the text sent.
  std::string pass(std::vector<uint32_t>* types, std::vector<std::array<uint32_t, 4>>* groups = nullptr) {
    std::string text;
    builder.advance_segment();
    uint32_t blocks[4];
    while (builder.build_group(blocks)) {
      types->push_back(info(blocks[1]) >> 11);
      if (groups) groups->push_back({info(blocks[0]), info(blocks[1]), info(blocks[2]), info(blocks[3])});
      if ((info(blocks[1]) >> 11) == 4) {
        for (uint32_t word : {info(blocks[2]), info(blocks[3])}) {
          text += static_cast<char>(word >> 8);
          text += static_cast<char>(word & 0xFF);
        }
      }
    }
    return text;
  }
  RdsSegmentList list;
  RdsGroupCounter counter;
  RdsGroupBuilder builder;
  RdsTextTemplate text_template;
};

TEST(RdsGroupBuilder, RadiotextPassesAnnounceTagsOnceTheyExist) {
  RadiotextRig rig;
  rig.item("plain text");
  std::vector<uint32_t> types;
  const std::string sent = rig.pass(&types);
  EXPECT_EQ(types, std::vector<uint32_t>(16, 0x04));  // 16 2A groups, no 3A or 12A
  EXPECT_EQ(sent, "plain text" + std::string(54, ' '));  // carriage returns go out as blanks
  EXPECT_EQ(rig.builder.ab_flag, 0);  // the first text goes out with flag 0

  rig.item("\\+tiTitle\\-");
  types.clear();
  std::vector<std::array<uint32_t, 4>> groups;
  rig.pass(&types, &groups);
  ASSERT_EQ(types.size(), 18u);
  EXPECT_EQ(types[0], 0x06u);  // 3A
  EXPECT_EQ(groups[0][1] & 31u, 0x18u);
  EXPECT_EQ(groups[0][3], 0x4BD7u);
  EXPECT_EQ(types[1], 0x18u);  // 12A
  EXPECT_EQ(groups[1][1] & 0x1Fu, 0x18u);  // toggle, running, type bits 5..3 = 0
  EXPECT_EQ(groups[1][2], (1u << 13) | (0u << 7) | (4u << 1));  // type 1, start 0, length 5 - 1
  EXPECT_EQ(rig.builder.ab_flag, 1);  // new text: the flag toggles

  rig.item("no tags now");  // announced before: 3A and 12A stay, item running 0
  types.clear();
  groups.clear();
  rig.pass(&types, &groups);
  ASSERT_EQ(types.size(), 18u);
  EXPECT_EQ(groups[1][1] & 0x1Fu, 0u);
}

TEST(RdsGroupBuilder, TagsStartingBeyondCharacter63AreDropped) {
  RadiotextRig rig;
  rig.item(std::string(70, 'x') + "\\+ti far\\-\\+ar near?\\-");
  std::vector<uint32_t> types;
  std::vector<std::array<uint32_t, 4>> groups;
  rig.pass(&types, &groups);
  ASSERT_GE(groups.size(), 2u);
  // Neither tag fits the six-bit start marker: item running 0 and empty fields.
  EXPECT_EQ(groups[1][1] & 0x1Fu, 0u);
  EXPECT_EQ(groups[1][2], 0u);
  EXPECT_EQ(groups[1][3], 0u);

  rig.item(std::string(10, 'x') + "\\+ar A\\-" + std::string(60, 'y') + "\\+ti B\\-");
  groups.clear();
  types.clear();
  rig.pass(&types, &groups);
  // The title starts at 72: only the artist at 10 goes out, in the first field.
  EXPECT_EQ(groups[1][1] & 0x1Fu, 0x18u);
  EXPECT_EQ(groups[1][2], (4u << 13) | (10u << 7) | (1u << 1));
  EXPECT_EQ(groups[1][3], 0u);
}

// Offset words from the RDS standard's table, and the remainder of a 26-bit
// block modulo the generator x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1: for a
// block sent without error it is the block's offset word.
constexpr uint32_t kStandardOffsetA = 0b0011111100;
constexpr uint32_t kStandardOffsetB = 0b0110011000;
constexpr uint32_t kStandardOffsetC = 0b0101101000;
constexpr uint32_t kStandardOffsetCPrime = 0b1101010000;
constexpr uint32_t kStandardOffsetD = 0b0110110100;

uint32_t remainder_of(uint32_t block) {
  for (int bit = 25; bit >= 10; --bit) {
    if (block & (1u << bit)) block ^= 0x5B9u << (bit - 10);
  }
  return block;
}

// Every group the builder writes (0A, 2A, 3A, 12A, 4A) carries offset A, B,
// then C (C' only in a version B group) and D.
TEST(RdsGroupBuilder, EveryGroupCarriesTheStandardOffsetWords) {
  std::vector<std::array<uint32_t, 4>> groups;
  auto collect = [&](RdsGroupBuilder& b) {
    std::array<uint32_t, 4> blocks{};
    while (b.build_group(blocks.data())) groups.push_back(blocks);
  };
  PsRig ps;
  ps.list.add_segment("ABCDEFGH", 0);
  ps.list.create_timing();
  ASSERT_TRUE(ps.builder.advance_segment());
  collect(ps.builder);
  RadiotextRig radiotext;
  radiotext.item("\\+tiTitle\\- text");
  radiotext.builder.advance_segment();
  collect(radiotext.builder);
  const RdsClock clock = RdsClock::fixed(1466431500, 3600);
  RdsGroupCounter counter;
  RdsGroupBuilder clock_builder;
  clock_builder.init(RdsGroupBuilder::kModeClockTime, nullptr, &counter, &clock);
  ASSERT_TRUE(clock_builder.build_group(groups.emplace_back().data()));

  std::set<uint32_t> types;
  for (const auto& g : groups) {
    const uint32_t type = info(g[1]) >> 11;  // four type bits and the version bit
    types.insert(type);
    const bool version_b = (type & 1u) != 0;
    EXPECT_EQ(remainder_of(g[0]), kStandardOffsetA) << type;
    EXPECT_EQ(remainder_of(g[1]), kStandardOffsetB) << type;
    EXPECT_EQ(remainder_of(g[2]), version_b ? kStandardOffsetCPrime : kStandardOffsetC) << type;
    EXPECT_EQ(remainder_of(g[3]), kStandardOffsetD) << type;
  }
  EXPECT_EQ(types, (std::set<uint32_t>{0x00, 0x04, 0x06, 0x08, 0x18}));
}

TEST(RdsGroupBuilder, ClockTimeGroups) {
  struct Case {
    const char* name;
    int64_t now;
    int32_t offset_seconds;
    uint32_t mjd, hour, minute, sign, offset;
    const char* text;
  };
  const Case cases[] = {
      {"one hour east", 1466431500, 3600, 57559, 14, 5, 0, 2, "2016/06/20  14:05 + 01:00"},
      {"5:45 east", 1466431500, 20700, 57559, 14, 5, 0, 12, "2016/06/20  14:05 + 06:00"},
      {"five hours west", 1466431500, -18000, 57559, 14, 5, 1, 10, "2016/06/20  14:05 - 05:00"},
      {"two east across midnight", 1466465400, 7200, 57559, 23, 30, 0, 4, "2016/06/20  23:30 + 02:00"},
      {"January", 1451606400, 0, 57388, 0, 0, 0, 0, "2016/01/01   0:00 + 00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RdsClock clock = RdsClock::fixed(c.now, c.offset_seconds);
    RdsGroupCounter counter;
    RdsGroupBuilder b;
    b.init(RdsGroupBuilder::kModeClockTime, nullptr, &counter, &clock);
    b.pi = 0x1234;
    uint32_t blocks[4];
    ASSERT_TRUE(b.build_group(blocks));
    const uint32_t block2 = info(blocks[1]), block3 = info(blocks[2]), block4 = info(blocks[3]);
    EXPECT_EQ(block2 >> 11, 0x08u);
    EXPECT_EQ(((block2 & 3u) << 15) | (block3 >> 1), c.mjd);
    EXPECT_EQ(((block3 & 1u) << 4) | (block4 >> 12), c.hour);
    EXPECT_EQ((block4 >> 6) & 63u, c.minute);
    EXPECT_EQ((block4 >> 5) & 1u, c.sign);
    EXPECT_EQ(block4 & 31u, c.offset);
    EXPECT_STREQ(b.clock_text, c.text);
    EXPECT_EQ(counter.count, 1);
  }
}

}  // namespace
}  // namespace kalvora
