/*
 * Checks that the encoder keeps two copies of its settings in step: the stored one, which its
 * getters return, and the live one, which the group builders and the scheduler send from. A setter
 * that takes a live-only argument writes both copies when it is 0 and only the live one when it is
 * 1, so the two may differ on purpose. Each test builds its own encoder, so no setting carries
 * over, and reads both sides after a call.
 */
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

// The second argument is the keep flag. The first call stores stereo explicitly, so the test does
// not rest on the default; the second changes only what is on air, leaving 1 stored and 0 sent.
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
  // The template holds the text as given, with its "2s:" prefix still in place.
  EXPECT_EQ(rds->scheduler().text_template(RdsEncoder::kPsSlot).text(), "2s:TWO");
  // Null is accepted and clears the stored text; the getter then returns an empty string, not
  // null.
  rds->set_ps_text(nullptr, 0, 0);
  EXPECT_STREQ(rds->ps_text(), "");
}

TEST(RdsEncoder, StoredTextsKeep8191CharactersAndTheTemplateTheWholeText) {
  auto rds = std::make_unique<RdsEncoder>();
  std::string long_text(9000, 'x');
  // Two markers straddle the limit: 'a' at index 8190 is the last character the stored copy keeps,
  // 'b' at 8191 the first it drops. The template must still hold all 9000.
  long_text[8190] = 'a';
  long_text[8191] = 'b';
  rds->set_ps_text(long_text.c_str(), 0, 0);
  // The '?' fill shows which bytes the copy really writes.
  std::string copy(RdsEncoder::kMaxTextLength, '?');
  rds->copy_ps_text(copy.data());
  EXPECT_EQ(copy.substr(0, 8191), long_text.substr(0, 8191));
  EXPECT_EQ(copy[8191], '\0');  // the rest of the buffer is terminators
  EXPECT_EQ(rds->scheduler().text_template(RdsEncoder::kPsSlot).text(), long_text);

  rds->set_radiotext("", 0, 0);
  rds->copy_radiotext(copy.data());
  // The buffer still held the long text, so this passes only if the copy overwrites all
  // kMaxTextLength bytes. Callers must therefore provide a buffer of that full size, even for a
  // short text.
  EXPECT_EQ(copy, std::string(RdsEncoder::kMaxTextLength, '\0'));
  // An empty text is sent as one space.
  EXPECT_EQ(rds->scheduler().text_template(RdsEncoder::kRadiotextSlot).text(), " ");
}

TEST(RdsEncoder, ValueSettersWriteTheStoredCopyUnlessLiveOnlyAndAllThreeSources) {
  struct Case {
    const char* name;
    void (*set)(RdsEncoder&, uint8_t live_only);
    int32_t (RdsEncoder::*get)() const;
    int32_t (*live)(const RdsGroupBuilder&);
    int32_t reset_value;
    int32_t new_value;
  };
  // The captureless lambdas convert to the plain function pointers above. That conversion needs
  // the exact return type, hence the explicit int32_t where a field may have another one.
  const Case cases[] = {
      {"pi", [](RdsEncoder& r, uint8_t l) { r.set_pi_code(0x1234, l); }, &RdsEncoder::pi_code,
       [](const RdsGroupBuilder& s) { return s.pi; }, 0xFFFF, 0x1234},
      {"pty", [](RdsEncoder& r, uint8_t l) { r.set_pty(10, l); }, &RdsEncoder::pty,
       [](const RdsGroupBuilder& s) { return s.pty; }, 0, 10},
      {"tp", [](RdsEncoder& r, uint8_t l) { r.set_tp_flag(1, l); }, &RdsEncoder::tp_flag,
       [](const RdsGroupBuilder& s) -> int32_t { return s.traffic_programme; }, 0, 1},
      {"ta", [](RdsEncoder& r, uint8_t l) { r.set_ta_flag(1, l); }, &RdsEncoder::ta_flag,
       [](const RdsGroupBuilder& s) -> int32_t { return s.traffic_announcement; }, 0, 1},
      {"music", [](RdsEncoder& r, uint8_t l) { r.set_music_flag(0, l); }, &RdsEncoder::music_flag,
       [](const RdsGroupBuilder& s) -> int32_t { return s.music; }, 1, 0},
      {"artificial head", [](RdsEncoder& r, uint8_t l) { r.set_artificial_head_flag(1, l); },
       &RdsEncoder::artificial_head_flag, [](const RdsGroupBuilder& s) -> int32_t { return s.artificial_head; }, 0,
       1},
      {"compressed", [](RdsEncoder& r, uint8_t l) { r.set_compressed_flag(0, l); }, &RdsEncoder::compressed_flag,
       [](const RdsGroupBuilder& s) -> int32_t { return s.compressed; }, 0, 0},
      {"dynamic pty", [](RdsEncoder& r, uint8_t l) { r.set_dynamic_pty(1, l); }, &RdsEncoder::dynamic_pty,
       [](const RdsGroupBuilder& s) -> int32_t { return s.dynamic_pty; }, 0, 1},
  };
  for (const Case& c : cases) {
    for (uint8_t live_only : {uint8_t{1}, uint8_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + (live_only ? " live only" : " stored"));
      auto rds = std::make_unique<RdsEncoder>();
      c.set(*rds, live_only);
      // For "pi", the live-only run reads 0xFFFF here while each source already has 0x1234; the
      // stored run reads 0x1234 in both places.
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

  // Live only: the scheduler switches on while the stored setting stays 0, which shows that the
  // two getters read separate state.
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
  // Slots run from 0 to 24. Writes beyond them are ignored and reads return 0. The largest
  // unsigned index is tried too because, taken as signed, it is -1 and would pass a check of the
  // upper bound alone.
  rds->set_alternative_frequency(25, 7, 0);
  rds->set_alternative_frequency(0xFFFFFFFFu, 7, 0);
  EXPECT_EQ(rds->alternative_frequency(24), 219);
  EXPECT_EQ(rds->alternative_frequency(0), 0);
  EXPECT_EQ(rds->alternative_frequency(25), 0);
  EXPECT_EQ(rds->alternative_frequency(0xFFFFFFFFu), 0);
  for (int source = 0; source < RdsEncoder::kGroupSources; ++source) {
    EXPECT_EQ(rds->group_source(source).alternative_frequencies[24], 219);
    // Slot 0 was written live only, so the sources carry 1 while the stored value above is still
    // 0.
    EXPECT_EQ(rds->group_source(source).alternative_frequencies[0], 1);
  }
}

// What goes on air follows the stored settings from construction and after
// every reset: RadioText among them, off until it is switched on.
TEST(RdsEncoder, BuildersAndSchedulerStartFromTheStoredSettings) {
  auto rds = std::make_unique<RdsEncoder>();
  EXPECT_EQ(rds->radiotext_enabled(), 0);
  EXPECT_EQ(rds->scheduler_radiotext_enabled(), 0);
  for (int source = 0; source < RdsEncoder::kGroupSources; ++source) {
    const RdsGroupBuilder& builder = rds->group_source(source);
    EXPECT_EQ(builder.stereo, rds->stereo());
    EXPECT_EQ(builder.compressed, rds->compressed_flag());
    EXPECT_EQ(builder.music, rds->music_flag());
    EXPECT_EQ(builder.pi, rds->pi_code());
  }
  EXPECT_EQ(rds->stereo(), 1);
  EXPECT_EQ(rds->compressed_flag(), 0);

  // Move settings away from their defaults first, so the checks after the reset cannot pass on
  // values left from construction. At 44100 Hz, for instance, the table period is no longer 192.
  rds->set_pi_code(0x1234, 0);
  rds->set_radiotext_enabled(1, 0);
  rds->set_ps_text("X", 0, 0);
  rds->set_sample_rate(44100.0f);
  rds->set_rds_output_enabled(1);
  rds->reset_settings();
  EXPECT_EQ(rds->pi_code(), 0xFFFF);
  EXPECT_EQ(rds->group_source(2).pi, 0xFFFF);
  EXPECT_EQ(rds->scheduler_radiotext_enabled(), 0);
  EXPECT_STREQ(rds->ps_text(), "");
  EXPECT_EQ(rds->rds_output_enabled(), 0);
  EXPECT_EQ(rds->table_period(), 192);  // back at 192 kHz, in table mode
}

}  // namespace
}  // namespace kalvora
