#include "fm/rds_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kalvora {
namespace {

TEST(RdsEncoder, PolarStereoMovesTheSubcarrierBase) {
  auto rds = std::make_unique<RdsEncoder>();
  EXPECT_EQ(rds->subcarrier_base_hz(), 19000);
  rds->set_polar_stereo(1);
  EXPECT_EQ(rds->polar_stereo(), 1);
  EXPECT_EQ(rds->subcarrier_base_hz(), 31250);
  rds->set_polar_stereo(0);
  EXPECT_EQ(rds->subcarrier_base_hz(), 19000);
}

TEST(RdsEncoder, KeepFlagLeavesTheStoredStereoSettingAlone) {
  auto rds = std::make_unique<RdsEncoder>();
  rds->set_stereo_flag(1, 0);
  EXPECT_EQ(rds->stereo(), 1);
  rds->set_stereo_flag(0, 1);
  EXPECT_EQ(rds->stereo(), 1);
  EXPECT_EQ(rds->on_air_stereo(), 0);
}

TEST(RdsEncoder, LiveOnlyTextsLeaveTheStoredTextAlone) {
  auto rds = std::make_unique<RdsEncoder>();
  rds->set_ps_text("2s:ONE", 0, 0);
  rds->set_ps_text("2s:TWO", 0, 1);
  EXPECT_STREQ(rds->ps_text(), "2s:ONE");
  EXPECT_EQ(rds->text_slot(RdsEncoder::kPsSlot).text_template.text(), "2s:TWO");
  rds->set_ps_text(nullptr, 0, 0);
  EXPECT_STREQ(rds->ps_text(), "");
}

TEST(RdsEncoder, StoredTextsKeep8191CharactersAndTheTemplateTheWholeText) {
  auto rds = std::make_unique<RdsEncoder>();
  std::string long_text(9000, 'x');
  long_text[8190] = 'a';
  long_text[8191] = 'b';
  rds->set_ps_text(long_text.c_str(), 0, 0);
  std::string copy(RdsEncoder::kMaxTextLength, '?');
  rds->copy_ps_text(copy.data());
  EXPECT_EQ(copy.substr(0, 8191), long_text.substr(0, 8191));
  EXPECT_EQ(copy[8191], '\0');  // the rest of the buffer is terminators
  EXPECT_EQ(rds->text_slot(RdsEncoder::kPsSlot).text_template.text(), long_text);

  rds->set_radiotext("", 0, 0);
  rds->copy_radiotext(copy.data());
  EXPECT_EQ(copy, std::string(RdsEncoder::kMaxTextLength, '\0'));
  // An empty text is sent as one space.
  EXPECT_EQ(rds->text_slot(RdsEncoder::kRadiotextSlot).text_template.text(), " ");
}

TEST(RdsEncoder, ValueSettersWriteTheStoredCopyUnlessLiveOnlyAndAllThreeSources) {
  struct Case {
    const char* name;
    void (*set)(RdsEncoder&, uint8_t live_only);
    int32_t (RdsEncoder::*get)() const;
    int32_t (*live)(const RdsGroupSourceFields&);
    int32_t reset_value;
    int32_t new_value;
  };
  const Case cases[] = {
      {"pi", [](RdsEncoder& r, uint8_t l) { r.set_pi_code(0x1234, l); }, &RdsEncoder::pi_code,
       [](const RdsGroupSourceFields& s) { return s.pi; }, 0xFFFF, 0x1234},
      {"pty", [](RdsEncoder& r, uint8_t l) { r.set_pty(10, l); }, &RdsEncoder::pty,
       [](const RdsGroupSourceFields& s) { return s.pty; }, 0, 10},
      {"tp", [](RdsEncoder& r, uint8_t l) { r.set_tp_flag(1, l); }, &RdsEncoder::tp_flag,
       [](const RdsGroupSourceFields& s) -> int32_t { return s.tp; }, 0, 1},
      {"ta", [](RdsEncoder& r, uint8_t l) { r.set_ta_flag(1, l); }, &RdsEncoder::ta_flag,
       [](const RdsGroupSourceFields& s) -> int32_t { return s.ta; }, 0, 1},
      {"music", [](RdsEncoder& r, uint8_t l) { r.set_music_flag(0, l); }, &RdsEncoder::music_flag,
       [](const RdsGroupSourceFields& s) -> int32_t { return s.music; }, 1, 0},
      {"artificial head", [](RdsEncoder& r, uint8_t l) { r.set_artificial_head_flag(1, l); },
       &RdsEncoder::artificial_head_flag, [](const RdsGroupSourceFields& s) -> int32_t { return s.artificial_head; }, 0,
       1},
      // The sources start compressed; the stored copy does not.
      {"compressed", [](RdsEncoder& r, uint8_t l) { r.set_compressed_flag(0, l); }, &RdsEncoder::compressed_flag,
       [](const RdsGroupSourceFields& s) -> int32_t { return s.compressed; }, 0, 0},
      {"dynamic pty", [](RdsEncoder& r, uint8_t l) { r.set_dynamic_pty(1, l); }, &RdsEncoder::dynamic_pty,
       [](const RdsGroupSourceFields& s) -> int32_t { return s.dynamic_pty; }, 0, 1},
  };
  for (const Case& c : cases) {
    for (uint8_t live_only : {uint8_t{1}, uint8_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + (live_only ? " live only" : " stored"));
      auto rds = std::make_unique<RdsEncoder>();
      c.set(*rds, live_only);
      EXPECT_EQ(((*rds).*c.get)(), live_only ? c.reset_value : c.new_value);
      for (int source = 0; source < RdsEncoder::kGroupSources; ++source) {
        EXPECT_EQ(c.live(rds->group_source(source)), c.new_value);
      }
    }
  }
}

TEST(RdsEncoder, SwitchesWithoutAStoredCopy) {
  auto rds = std::make_unique<RdsEncoder>();
  EXPECT_EQ(rds->decode_windows_1252(), 1);
  rds->set_decode_windows_1252(0);
  EXPECT_EQ(rds->decode_windows_1252(), 0);
  EXPECT_EQ(rds->group_source(1).decode_windows_1252, 0);
  EXPECT_EQ(rds->group_source(2).decode_windows_1252, 1);  // the third source keeps its flag

  EXPECT_EQ(rds->clock_time_enabled(), 1);
  rds->set_clock_time_enabled(0);
  EXPECT_EQ(rds->clock_time_enabled(), 0);

  rds->set_radiotext_enabled(1, 1);
  EXPECT_EQ(rds->radiotext_enabled(), 0);
  EXPECT_EQ(rds->scheduler_radiotext_enabled(), 1);
  rds->set_radiotext_enabled(0, 0);
  EXPECT_EQ(rds->radiotext_enabled(), 0);
  EXPECT_EQ(rds->scheduler_radiotext_enabled(), 0);
}

TEST(RdsEncoder, AlternativeFrequencySlotsAreBounded) {
  auto rds = std::make_unique<RdsEncoder>();
  rds->set_alternative_frequency(24, 219, 0);
  rds->set_alternative_frequency(0, 1, 1);
  rds->set_alternative_frequency(25, 7, 0);
  rds->set_alternative_frequency(0xFFFFFFFFu, 7, 0);
  EXPECT_EQ(rds->alternative_frequency(24), 219);
  EXPECT_EQ(rds->alternative_frequency(0), 0);
  EXPECT_EQ(rds->alternative_frequency(25), 0);
  EXPECT_EQ(rds->alternative_frequency(0xFFFFFFFFu), 0);
  for (int source = 0; source < RdsEncoder::kGroupSources; ++source) {
    EXPECT_EQ(rds->group_source(source).alternative_frequencies[24], 219);
    EXPECT_EQ(rds->group_source(source).alternative_frequencies[0], 1);
  }
}

// A RadioText whose running copy has been read from, with `frames` frames.
void start_radiotext(RdsEncoder& rds, const char* text, int32_t frames, int32_t characters_read) {
  rds.set_radiotext(text, 0, 0);
  RdsTextSlot& slot = rds.text_slot(RdsEncoder::kRadiotextSlot);
  for (int32_t i = 0; i < characters_read; ++i) slot.text_template.read_next();
  slot.frame_count = frames;
  slot.restart_pending = 0;
}

TEST(RdsEncoder, ANewRadiotextRestartsOnlyAOneFrameTextThatHasNotPassedASeparator) {
  struct Case {
    const char* name;
    const char* running;
    int32_t frames;
    int32_t characters_read;
    const char* next;
    uint8_t force;
    bool pending;
  };
  const Case cases[] = {
      {"one frame, new text", "10s:NEWS AT NINE", 1, 3, "10s:WEATHER", 0, true},
      {"same text", "10s:NEWS AT NINE", 1, 3, "10s:NEWS AT NINE", 0, false},
      {"rotation past its separator", "2s:ONE/2s:TWO", 1, 7, "10s:WEATHER", 0, false},
      {"two frames", "2s:ONE/2s:TWO", 2, 3, "10s:WEATHER", 0, false},
      {"forced", "2s:ONE/2s:TWO", 2, 7, "10s:WEATHER", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rds = std::make_unique<RdsEncoder>();
    start_radiotext(*rds, c.running, c.frames, c.characters_read);
    rds->set_radiotext(c.next, c.force, 0);
    const RdsTextSlot& slot = rds->text_slot(RdsEncoder::kRadiotextSlot);
    EXPECT_EQ(slot.restart_pending != 0, c.pending);
    // The running copy is kept until the scheduler restarts the template.
    EXPECT_EQ(slot.text_template.running(), c.running);
    EXPECT_EQ(slot.text_template.text(), c.next);
  }
}

TEST(RdsEncoder, TextsWaitForTheRunningCopyUnlessNothingOfItWasRead) {
  auto rds = std::make_unique<RdsEncoder>();
  RdsTextSlot& ps = rds->text_slot(RdsEncoder::kPsSlot);
  rds->set_ps_text("2s:ONE", 0, 0);
  rds->set_ps_text("2s:TWO", 0, 0);  // nothing read yet: taken at once
  EXPECT_EQ(ps.text_template.running(), "2s:TWO");
  ps.frame_count = 1;
  ps.text_template.read_next();
  rds->set_ps_text("2s:THREE", 0, 0);
  EXPECT_EQ(ps.text_template.running(), "2s:TWO");
  EXPECT_EQ(ps.restart_pending, 0);  // the PS slot is never marked by a new text
  ps.text_template.restart();
  EXPECT_EQ(ps.text_template.running(), "2s:THREE");
}

}  // namespace
}  // namespace kalvora
