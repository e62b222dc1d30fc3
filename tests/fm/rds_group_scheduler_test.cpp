#include "fm/rds_group_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kalvora {
namespace {

// Sends one whole group and returns its type and version bits (0x00 = 0A,
// 0x04 = 2A, 0x06 = 3A, 0x08 = 4A, 0x18 = 12A); the bits go to `bits`.
uint32_t send_group(RdsGroupScheduler& s, std::vector<int>* bits = nullptr) {
  for (int i = 0; i < 104; ++i) {
    const int bit = s.next_bit();
    if (bits) bits->push_back(bit);
  }
  return (s.blocks()[1] >> 10) >> 11;
}

std::unique_ptr<RdsGroupScheduler> make_scheduler(const RdsClock& clock) {
  auto s = std::make_unique<RdsGroupScheduler>();
  s->set_clock(clock);
  return s;
}

const RdsClock kMidMinute = RdsClock::fixed(1466431530, 0);  // second 30

TEST(RdsGroupScheduler, BitsLeaveTheBlocksMostSignificantFirst) {
  auto s = make_scheduler(kMidMinute);
  s->set_text(0, "ABCDEFGH", 0);
  std::vector<int> bits;
  send_group(*s, &bits);
  for (int block = 0; block < 4; ++block) {
    uint32_t word = 0;
    for (int i = 0; i < 26; ++i) word = (word << 1) | static_cast<uint32_t>(bits[static_cast<size_t>(26 * block + i)]);
    EXPECT_EQ(word, s->blocks()[static_cast<size_t>(block)]);
  }
}

TEST(RdsGroupScheduler, SourcesInterleaveByThePsPassCount) {
  auto s = make_scheduler(kMidMinute);
  s->set_text(0, "ABCDEFGH", 0);
  s->set_text(1, "radio text", 0);
  std::vector<uint32_t> types;
  for (int g = 0; g < 64; ++g) types.push_back(send_group(*s));
  // Seven PS groups, then RadioText (no tags: its pass starts with 2A).
  EXPECT_EQ(std::vector<uint32_t>(types.begin(), types.begin() + 7), std::vector<uint32_t>(7, 0x00));
  EXPECT_EQ(types[7], 0x04u);
  // Once the PS has gone out six times, every other group is RadioText.
  for (size_t g = 54; g < 63; ++g) {
    EXPECT_TRUE(types[g] == 0x00u || types[g] == 0x04u);
    EXPECT_NE(types[g], types[g + 1]);
  }

  auto ps_only = make_scheduler(kMidMinute);
  ps_only->radiotext_enabled = 0;
  for (int g = 0; g < 40; ++g) EXPECT_EQ(send_group(*ps_only), 0x00u);
}

TEST(RdsGroupScheduler, ClockTimeOncePerMinuteAtSecondZero) {
  auto s = make_scheduler(RdsClock::fixed(1466431500, 0));  // 14:05:00
  EXPECT_EQ(send_group(*s), 0x08u);
  for (int g = 0; g < 20; ++g) EXPECT_NE(send_group(*s), 0x08u);
  s->set_clock(RdsClock::fixed(1466431560, 0));  // 14:06:00
  EXPECT_EQ(send_group(*s), 0x08u);
  s->set_clock(RdsClock::fixed(1466431620, 0));
  s->clock_time_enabled = 0;
  for (int g = 0; g < 20; ++g) EXPECT_NE(send_group(*s), 0x08u);
}

TEST(RdsGroupScheduler, ANewRadiotextRestartsOnlyAOneSegmentTextThatHasNotPassedASeparator) {
  struct Case {
    const char* name;
    const char* running;
    const char* next;
    uint8_t force;
    bool pending;
  };
  const Case cases[] = {
      {"one segment, new text", "NEWS AT NINE", "WEATHER", 0, true},
      {"same text", "NEWS AT NINE", "NEWS AT NINE", 0, false},
      {"rotation past its separator", "ONE/TWO", "WEATHER", 0, false},
      {"forced", "ONE/TWO", "WEATHER", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make_scheduler(kMidMinute);
    s->set_text(1, c.running, 0);
    for (int g = 0; g < 8; ++g) send_group(*s);  // the eighth group starts the RadioText
    ASSERT_EQ(s->segment_list(1).count(), 1);
    s->set_text(1, c.next, c.force);
    EXPECT_EQ(s->restart_pending[1] != 0, c.pending);
    EXPECT_EQ(s->text_template(1).text(), c.next);
  }
}

TEST(RdsGroupScheduler, ARestartWaitsForTheSegmentBoundaryThenSendsTheNewText) {
  auto s = make_scheduler(kMidMinute);
  s->radiotext_enabled = 0;
  s->set_text(0, "5s:FIRST/5s:SECOND", 0);
  send_group(*s);
  s->set_text(0, "NEW", 1);
  EXPECT_EQ(s->restart_pending[0], 1);
  // The running segment ends its pass (three more groups), then the new text starts.
  for (int g = 0; g < 3; ++g) send_group(*s);
  EXPECT_EQ(s->restart_pending[0], 1);
  send_group(*s);
  EXPECT_EQ(s->restart_pending[0], 0);
  EXPECT_EQ(std::string(s->segment_list(0).segment(0)), "  NEW   ");
}

}  // namespace
}  // namespace kalvora
