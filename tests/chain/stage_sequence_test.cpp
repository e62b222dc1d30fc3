// Order, gating and status labels of both halves of the stage sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "chain/difference_monitor.h"
#include "chain_fixture.h"
#include "dsp/repair/declipper.h"
#include "platform/random.h"

namespace kalvora::testing {
namespace {

using Labels = std::vector<std::string>;
using StageSetup = std::function<void(ProcessingChain&, SettingsBlock&)>;

// Pins down which stages run, in what order and under which switches, by reading the status labels
// the chain stores as it goes. Most tests set switches on a chain, run the input or main half
// through the fixture, and compare the labels, the channel-order flag stored with each label, or
// the output flags. Tests with several cases call SetUp and TearDown themselves around each one,
// so that switches from one case don't leak into the next. Other tests check the noise added at
// the input, the buffers returned to the pool and the lowpass frequency in use.
std::string pc(const char* code) { return std::string("Voviz_ED PC ") + code; }

// Expands short codes into full labels: "IN" becomes "Voviz_ED PC IN". A leading '!' marks a label
// stored without that prefix, so "!Multipath Stereo" becomes "Multipath Stereo".
Labels pcs(std::initializer_list<const char*> codes) {
  Labels labels;
  for (const char* code : codes) labels.push_back(code[0] == '!' ? std::string(code + 1) : pc(code));
  return labels;
}

struct SequenceCase {
  const char* name;
  StageSetup setup;
  int32_t channels;
  Labels expected;
};

using StageSequenceTest = ChainFixture;

TEST_F(StageSequenceTest, InputHalfOrderAndGates) {
  const SequenceCase cases[] = {
      {"all gates off", [](ProcessingChain&, SettingsBlock&) {}, 2, pcs({"IN", "NG ETC"})},
      {"later R128 pass",
       [](ProcessingChain& c, SettingsBlock&) {
         // The declipper is switched on to show that this pass ignores it: neither DC nor the
         // closing NG ETC is stored.
         c.run_mode = RunMode::kLaterLoudnessPass;
         c.repair.dc_on = 1;
       },
       2, pcs({"IN"})},
      {"PNR before the declipper", [](ProcessingChain& c, SettingsBlock&) { c.repair.pn_on = 1; }, 2,
       pcs({"IN", "PN", "NG ETC"})},
      {"PNR after the declipper, repair off",
       [](ProcessingChain& c, SettingsBlock&) { c.repair.pn_on = c.repair.pn_after_declipper = 1; }, 2,
       pcs({"IN", "PN2", "NG ETC"})},
      {"every stage, PNR first",
       [](ProcessingChain& c, SettingsBlock&) {
         c.repair.pn_on = c.repair.dc_on = c.repair.dq_on = c.repair.dl_on = c.repair.fh_on = c.repair.ng_on = 1;
       },
       2, pcs({"IN", "PN", "DC", "DQ", "DL", "FH", "NG ETC"})},
      {"every stage, PNR after the declipper",
       [](ProcessingChain& c, SettingsBlock&) {
         // PN2 comes after DQ as well as DC, so the option moves the stage behind both repair
         // stages, not just behind the declipper.
         c.repair.pn_on = c.repair.pn_after_declipper = c.repair.dc_on = c.repair.dq_on = c.repair.dl_on =
             c.repair.fh_on = c.repair.ng_on = 1;
       },
       1, pcs({"IN", "DC", "DQ", "PN2", "DL", "FH", "NG ETC"})},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup(*chain, *settings);
    EXPECT_EQ(run_input(c.channels), c.expected);
    // The status pointer must end on the label stored last.
    EXPECT_EQ(std::string(last_status), c.expected.back());
    EXPECT_EQ(pool->claimed_count(), 0);
    TearDown();
  }
}

// With both repair stages on, the declipper runs first and gets option_byte_a, while
// declip_option_b shows up on the dequantizer that follows it, not on the declipper.
TEST_F(StageSequenceTest, RepairStageOptionsFollowTheFirstRepairStage) {
  chain->repair.dc_on = chain->repair.dq_on = 1;
  chain->repair.declip_option_b = 1;
  chain->use_workers = 1;
  run_input();
  EXPECT_EQ(chain->repair.declipper_wrapper->option_byte_a, 1);
  EXPECT_EQ(chain->repair.declipper_wrapper->option_byte_b, 0);
  EXPECT_EQ(chain->repair.dequantizer_wrapper->option_byte_a, 0);
  EXPECT_EQ(chain->repair.dequantizer_wrapper->option_byte_b, 1);
  EXPECT_EQ(chain->repair.declipper_wrapper->use_workers, 1);
  // dl_on is not set here, and the hole filler's result then reads -1.
  EXPECT_EQ(chain->repair.dl_hole_filler_result, -1.0f);
}

TEST_F(StageSequenceTest, MainHalfOrderAndGates) {
  // Every case starts with all gates off and the Vuriviza Vuzer step at
  // position 1, where its label is stored in any case.
  const StageSetup base = [](ProcessingChain& c, SettingsBlock&) { c.filters.absolute_highs_position = 1; };
  const SequenceCase cases[] = {
      {"all gates off", base, 2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "HIYF1", "LP ETC", "SB1", "ICN2", "ILDP", "LP2 ETC", "C/L",
            "END"})},
      {"later R128 pass skips II to ICN2",
       [&](ProcessingChain& c, SettingsBlock& s) { base(c, s); c.run_mode = RunMode::kLaterLoudnessPass; c.dynamics.ag_on = c.filters.sd_on = 1; }, 2,
       pcs({"ILDP", "LP2 ETC", "C/L", "END"})},
      {"stereo stages and Razediz Uvazaduv",
       [&](ProcessingChain& c, SettingsBlock& s) { base(c, s); c.filters.sd_on = c.filters.channel_delay_on = c.dynamics.nd_on = 1; }, 2,
       pcs({"II", "PR ETC", "ST", "SD", "DL", "ND", "PE", "ICN1", "AG2", "HIYF1", "LP ETC", "SB1", "ICN2", "ILDP",
            "LP2 ETC", "C/L", "END"})},
      {"mono skips the two-channel stages",
       [&](ProcessingChain& c, SettingsBlock& s) { base(c, s); c.filters.sd_on = c.filters.channel_delay_on = c.dynamics.nd_on = 1; }, 1,
       pcs({"II", "PR ETC", "ST", "ND", "PE", "ICN1", "AG2", "HIYF1", "LP ETC", "SB1", "ICN2", "ILDP", "LP2 ETC",
            "C/L", "END"})},
      {"AGC and the dynamics after it",
       [&](ProcessingChain& c, SettingsBlock& s) {
         base(c, s);
         // AG runs before ICN1, while AG-C, AG-C2, EQ and ZA2 come after AG2 in that order. The
         // dual-band switch adds no label of its own.
         c.dynamics.ag_on = c.dynamics.ag_dual_band = c.dynamics.agc_comp_a_on = c.dynamics.agc_comp_b_on = c.filters.eq_on = c.dynamics.za2_on = 1;
       },
       2,
       pcs({"II", "PR ETC", "ST", "PE", "AG", "ICN1", "AG2", "AG-C", "AG-C2", "EQ", "ZA2", "HIYF1", "LP ETC", "SB1",
            "ICN2", "ILDP", "LP2 ETC", "C/L", "END"})},
      {"enhancers around the multiband engines",
       [](ProcessingChain& c, SettingsBlock&) {
         // This case leaves out base because it moves the highs step to position 2. HIYF1 is
         // stored all the same, followed by HIYF2. The three MB3 switches together give a single
         // MB3 label.
         c.filters.true_bass_on_1 = 1;
         c.filters.true_bass_position = 1;
         c.filters.absolute_highs_position = 2;
         c.dynamics.mb3_on = c.dynamics.mb3b_on = c.dynamics.mb3_linked = 1;
       },
       2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "MB3", "BIYF1", "HIYF1", "HIYF2", "LP ETC", "SB1", "ICN2",
            "ILDP", "LP2 ETC", "C/L", "END"})},
      {"enhancers first, Duro Zizi off stores no label",
       [](ProcessingChain& c, SettingsBlock&) { c.filters.true_bass_position = 0; c.filters.absolute_highs_position = 0; }, 2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "HIYF0", "HIYF1", "LP ETC", "SB1", "ICN2", "ILDP", "LP2 ETC",
            "C/L", "END"})},
      {"Duro Zizi last",
       [](ProcessingChain& c, SettingsBlock&) {
         // At position 2 the BIYF2 label follows HIYF1, whereas at position 1 BIYF1 comes before
         // it.
         c.filters.true_bass_on_0 = c.filters.true_bass_on_1 = 1;
         c.filters.true_bass_position = 2;
         c.filters.absolute_highs_position = 1;
       },
       2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "HIYF1", "BIYF2", "LP ETC", "SB1", "ICN2", "ILDP", "LP2 ETC",
            "C/L", "END"})},
      {"BS.412 and the single-band stages",
       [&](ProcessingChain& c, SettingsBlock& s) {
         // BS.412 shows up twice, as 412-1 before the single-band stages and 412-2 after the
         // second lowpass. Both singleband_2 switches share the label SB2, and bass protection
         // stores none.
         base(c, s);
         c.dynamics.bs412_on = c.dynamics.singleband_on = c.dynamics.singleband_2_on = c.dynamics.singleband_2b_on = c.dynamics.bass_protection_on = 1;
       },
       2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "HIYF1", "LP ETC", "412-1", "SB1", "SB2", "ICN2", "ILDP",
            "LP2 ETC", "412-2", "C/L", "END"})},
      {"extra loudness with de-esser and final clip",
       [&](ProcessingChain& c, SettingsBlock& s) {
         base(c, s);
         // ES needs a de-esser limit other than the default besides extra loudness, which is why
         // 5000 is set below; FC comes from the final limiter. The hard limiter has no label.
         c.clipper.extra_loudness_on = c.clipper.hard_limit_on = 1;
         s.deesser_limit = 5000.0f;
         s.final_limiter.enabled = 1;
       },
       2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "HIYF1", "LP ETC", "SB1", "ICN2", "ILDP", "LP2 ETC", "ES",
            "FC", "C/L", "!Multipath Stereo", "END"})},
      {"de-esser limit at its default keeps ES off",
       [&](ProcessingChain& c, SettingsBlock& s) {
         base(c, s);
         // Extra loudness alone still brings the Multipath Stereo label between C/L and END, but
         // neither ES nor FC.
         c.clipper.extra_loudness_on = 1;
         c.filters.fm_preemphasis_on = 1;
       },
       2,
       pcs({"II", "PR ETC", "ST", "PE", "ICN1", "AG2", "HIYF1", "LP ETC", "SB1", "ICN2", "ILDP", "LP2 ETC", "C/L",
            "!Multipath Stereo", "END"})},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup(*chain, *settings);
    EXPECT_EQ(run_main(c.channels), c.expected);
    EXPECT_EQ(std::string(last_status), pc("END"));
    EXPECT_EQ(pool->claimed_count(), 0);
    TearDown();
  }
}

TEST_F(StageSequenceTest, ChannelOrderFlagAlternatesAndIsCleared) {
  // PN copies the planes in one channel loop (flag flips to 1), DC does not
  // take the flag and is followed by a clear.
  chain->repair.pn_on = chain->repair.dc_on = 1;
  run_input();
  // The four labels are IN, PN, DC and NG ETC, so the indices below count from IN at 0. Each
  // stored flag is the value at the moment its label was stored, before that stage's own loops.
  ASSERT_EQ(last_trace.count, 4);
  EXPECT_EQ(last_trace.order_flags[1], 0);  // PN
  EXPECT_EQ(last_trace.order_flags[2], 1);  // DC sees the flipped flag
  EXPECT_EQ(last_trace.order_flags[3], 0);  // NG ETC after the clear

  // Duro Zizi at position 1 mixes in one loop (flag 1 at HIYF1); with its
  // difference on and a clean copy it refreshes the copy in a second loop,
  // which brings the flag back to 0.
  struct Case {
    uint8_t difference;
    uint8_t flag_at_hiyf1;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.difference));
    SetUp();
    chain->filters.true_bass_on_0 = 1;
    chain->filters.true_bass_position = 1;
    chain->filters.absolute_highs_position = 1;
    chain->dynamics.za2_on = 1;  // makes the clean copy
    settings->duro_zizi.bands[0].difference = c.difference;
    const Labels labels = run_main();
    const auto at = std::find(labels.begin(), labels.end(), pc("HIYF1")) - labels.begin();
    // If HIYF1 were missing, find would return the end and at would equal the label count, so this
    // stops the test before the arrays are read there.
    ASSERT_LT(at, last_trace.count);
    // BIYF1 has to sit directly before HIYF1; only then does the change in the flag between the
    // two come from the Duro Zizi step alone.
    EXPECT_EQ(labels[at - 1], pc("BIYF1"));
    EXPECT_EQ(last_trace.order_flags[at - 1], 0);
    EXPECT_EQ(last_trace.order_flags[at], c.flag_at_hiyf1);
    TearDown();
  }
}

TEST_F(StageSequenceTest, InputGainAddsOneSmallNoiseValuePerSampleToEveryChannel) {
  // The C library generator seeded with 1 starts 41, 18467, 6334, 26500,
  // 19169, 15724; each draw r becomes r x 2^-16 x 1e-9.
  const double draws[] = {41, 18467, 6334, 26500, 19169, 15724};
  // Seeded right before the run, so that the first draw belongs to sample 0: 41 / 65536 x 1e-9 is
  // about 6.3e-13. Each sample takes one draw that all channels share; a draw per channel would
  // shift the sequence.
  random_seed(1);
  run_main(3);
  for (int32_t i = 0; i < 6; ++i) {
    const double expected = draws[i] / 65536.0 * 1e-9;
    for (int32_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(plane(planes.data(), c)[i], expected) << i << " " << c;
  }
  for (int32_t i = 0; i < kLength; ++i) {
    ASSERT_GE(plane(planes.data(), 0)[i], 0.0f);
    // Draws stay at or below 32767, so the noise stays under 32768 / 65536 x 1e-9 = 5e-10.
    ASSERT_LT(plane(planes.data(), 0)[i], 5e-10f);
    ASSERT_EQ(plane(planes.data(), 1)[i], plane(planes.data(), 0)[i]);
    ASSERT_EQ(plane(planes.data(), 2)[i], plane(planes.data(), 0)[i]);
  }
}

TEST_F(StageSequenceTest, OutputFlagsFollowTheLimiterAndDeemphasis) {
  struct Case {
    const char* name;
    uint8_t hard_limit, deemphasis, strict;
    uint8_t limited, second_valid, third_valid;
  };
  // The fixture presets the output flags to 9, so the zeros expected in the first case show that
  // the chain writes all four even with everything off. Plain de-emphasis makes the second output
  // valid, the strict kind the third instead.
  const Case cases[] = {
      {"limiter off", 0, 0, 0, 0, 0, 0},
      {"limiter on", 1, 0, 0, 1, 0, 0},
      {"de-emphasised second output", 0, 1, 0, 0, 1, 0},
      {"strict de-emphasis in place", 0, 1, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    chain->clipper.hard_limit_on = c.hard_limit;
    chain->output.deemphasis_on = c.deemphasis;
    chain->output.deemphasis_strict_on = c.strict;
    run_main();
    EXPECT_EQ(main_limited, c.limited);
    EXPECT_EQ(second_limited, c.limited);
    EXPECT_EQ(second_valid, c.second_valid);
    EXPECT_EQ(third_valid, c.third_valid);
    TearDown();
  }
}

TEST_F(StageSequenceTest, CleanCopyPathsReleaseEveryBuffer) {
  // No clean copy at order 10, one at order 11; either way the Duro Zizi mix
  // stays finite and every buffer goes back to the pool.
  for (int32_t order : {10, 11}) {
    SCOPED_TRACE(order);
    SetUp();
    // SetUp has built the rig at order 11, so the other order is written into the chain
    // afterwards.
    chain->latency_order = order;
    chain->dynamics.za2_on = 1;
    chain->filters.true_bass_on_0 = 1;
    chain->filters.true_bass_position = 0;
    run_main();
    EXPECT_EQ(pool->claimed_count(), 0);
    for (int32_t i = 0; i < kLength; ++i) ASSERT_TRUE(std::isfinite(plane(planes.data(), 0)[i]));
    TearDown();
  }
}

TEST_F(StageSequenceTest, OutputLowpassInUseFollowsTheTransmitter) {
  struct Case {
    const char* name;
    uint8_t output_filter, fm, am;
    float expected;
  };
  const Case cases[] = {
      {"no filter", 0, 0, 0, 100000.0f},
      {"output filter", 1, 0, 0, 20000.0f},
      {"FM replaces it", 1, 1, 0, 15500.0f},
      {"AM replaces FM", 0, 1, 1, 4500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Set in each case, also with the filter off, to show that the frequency counts only once a
    // switch selects it. FM gives 15500 although the filter asks for 20000, AM gives 4500 although
    // FM is on, and with no switch the value is 100000.
    chain->filters.lowpass_settings->lowpass_frequency = 20000.0f;
    chain->output.output_filter_on = c.output_filter;
    chain->output.fm_enabled = c.fm;
    chain->output.am_active = c.am;
    run_main();
    EXPECT_EQ(chain->output.output_lowpass_in_use, c.expected);
    TearDown();
  }
}

}  // namespace
}  // namespace kalvora::testing
