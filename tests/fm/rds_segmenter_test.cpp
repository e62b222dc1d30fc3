/*
 * Turns short texts into fixed-width segments and checks their characters, order, tags and timing.
 * Each test calls build_segments with a timing prefix, a text, a scroll step, a split mode and a
 * default display time, then reads the RdsSegmentList back by index. Lists of width 8 are built
 * with both the constructor flag and the last argument true, lists of width 64 with both false.
 * One list serves several calls, so a build must replace what the previous one left.
 */
#include "fm/rds_segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvora {
namespace {

std::vector<std::string> segments_of(const RdsSegmentList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count(); ++i) out.emplace_back(list.segment(i));
  return out;
}

TEST(RdsSegmenter, PsWordsAreCentredAndPacked) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Words share a segment while they fit: "AND MORE" is exactly 8, but HELLO and WORLD would need
  // 11. An odd number of spare blanks puts the extra one on the right: HELLO leaves 3, one before
  // and two after. A word longer than 8 is cut, not continued.
  const Case cases[] = {
      {"HELLO WORLD AND MORE", {" HELLO  ", " WORLD  ", "AND MORE"}},
      {"A  B", {"  A  B  "}},
      {"ABCDEFGHIJ", {"ABCDEFGH"}},
      {"", {"        "}},
      {"X", {"   X    "}},
  };
  RdsSegmenter segmenter;
  RdsSegmentList list(8, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    segmenter.build_segments(list, "", c.text, 0, 0, 3.0f, false, true);
    EXPECT_EQ(segments_of(list), c.expected);
  }
  // An empty text still yields one segment, filled here with carriage returns instead of blanks.
  RdsSegmentList radiotext(64, false);
  segmenter.build_segments(radiotext, "", "", 0, 0, 30.0f, false, false);
  EXPECT_EQ(segments_of(radiotext), std::vector<std::string>{std::string(64, '\r')});
}

TEST(RdsSegmenter, ScrollFramesRunInTheirDirection) {
  RdsSegmenter segmenter;
  RdsSegmentList list(8, true);
  const std::string text = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
  // A step of 1 gives one frame per window position: 20 - 8 + 1 = 13. Tags count the frames from
  // 1.
  segmenter.build_segments(list, "", text, 1, 0, 3.0f, false, true);
  ASSERT_EQ(list.count(), 13);
  for (int32_t k = 0; k < 13; ++k) {
    EXPECT_EQ(list.segment(k), text.substr(static_cast<size_t>(k), 8));
    EXPECT_EQ(list.tag(k), k + 1);
  }
  // A negative step plays the same windows backwards, from offset 12 down to 0.
  segmenter.build_segments(list, "", text, -1, 0, 3.0f, false, true);
  ASSERT_EQ(list.count(), 13);
  EXPECT_EQ(list.segment(0), text.substr(12, 8));
  EXPECT_EQ(list.segment(12), text.substr(0, 8));

  struct Case {
    const char* text;
    int32_t scroll;
    int32_t count;
    int32_t first_tag;
  };
  // Texts shorter than the width give a single frame, whose tag depends on length and direction:
  // at step 2, seven characters get tag 1 and six get tag 0, while six at step -2 get tag 1.
  const Case cases[] = {{"ABCDEFG", 2, 1, 1}, {"ABCDEF", 2, 1, 0}, {"ABCDEF", -2, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " scroll " + std::to_string(c.scroll));
    segmenter.build_segments(list, "", c.text, c.scroll, 0, 3.0f, false, true);
    ASSERT_EQ(list.count(), c.count);
    EXPECT_EQ(list.tag(0), c.first_tag);
  }
}

TEST(RdsSegmenter, SplitModes) {
  RdsSegmenter segmenter;
  RdsSegmentList list(8, true);
  segmenter.build_segments(list, "", "ONE  TWO", 0, 2, 3.0f, false, true);  // every word, two blanks an empty one
  EXPECT_EQ(segments_of(list), (std::vector<std::string>{"ONE     ", "        ", "TWO     "}));
  RdsSegmentList radiotext(64, false);
  segmenter.build_segments(radiotext, "", "AAA BBBB CCCC", 0, 1, 30.0f, false, false);  // wraps at 8
  ASSERT_EQ(radiotext.count(), 2);
  EXPECT_EQ(radiotext.segment(0).substr(0, 9), "AAA BBBB\r");
}

TEST(RdsSegmenter, TimingDefaultsAndPrefixes) {
  RdsSegmenter segmenter;
  RdsSegmentList list(8, true);
  const std::string text = "WWW.EXAMPLE.ORG";  // 15 characters: 8 frames
  // Negative selectors count from the end: of 8 frames, -2 is the seventh, so 2..-2 covers indices
  // 1 to 6. A time in seconds leaves the pass count at -1, and a pass count leaves the time at -1.
  segmenter.build_segments(list, "1=1.5s,2..-2=2t,-1=1.5s", text, 1, 0, 3.0f, false, true);
  ASSERT_EQ(list.count(), 8);
  EXPECT_FLOAT_EQ(list.display_time(0), 1.5f);
  EXPECT_EQ(list.pass_count(0), -1);
  for (int32_t k = 1; k < 7; ++k) {
    EXPECT_FLOAT_EQ(list.display_time(k), -1.0f);
    EXPECT_EQ(list.pass_count(k), 2);
  }
  EXPECT_FLOAT_EQ(list.display_time(7), 1.5f);

  segmenter.build_segments(list, "2s", text, 1, 0, 3.0f, false, true);  // the whole run
  for (int32_t k = 0; k < 8; ++k) {
    EXPECT_FLOAT_EQ(list.display_time(k), 2.0f);
    EXPECT_EQ(list.pass_count(k), -1);
  }

  segmenter.build_segments(list, "", "STATIC", 0, 0, 3.0f, false, true);
  EXPECT_FLOAT_EQ(list.display_time(0), 3.0f);
  segmenter.build_segments(list, "1=5s", "STATIC", 0, 0, 3.0f, false, true);  // selector 1: not a run
  EXPECT_FLOAT_EQ(list.display_time(0), 3.0f);
  segmenter.build_segments(list, "0=5s,4T", "STATIC", 0, 0, 3.0f, false, true);
  EXPECT_FLOAT_EQ(list.display_time(0), -1.0f);  // the later item overwrites both values
  EXPECT_EQ(list.pass_count(0), 4);
  segmenter.build_segments(list, "", "STATIC", 0, 0, 3.0f, true, true);  // a lone segment follows the clock
  EXPECT_FLOAT_EQ(list.display_time(0), 0.0f);
}

}  // namespace
}  // namespace kalvora
