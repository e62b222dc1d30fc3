#include "dsp/output/meter_history.h"

#include <gtest/gtest.h>

#include <memory>

#include "dsp/dynamics/band_median_cache.h"


namespace kalvora {
namespace {

TEST(MeterHistory, BlendGainModes) {
  EXPECT_FLOAT_EQ(MeterHistory::blend_gain(1, 0.5f, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(MeterHistory::blend_gain(2, 0.5f, 0.5f), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(MeterHistory::blend_gain(0, 0.5f, 1.5f), 1.0f);
}

// 2048 samples at twofold oversampling are 1024 at the processing rate: a
// reading every second block. Each reading takes the output limiter's meters
// and sets them back.
TEST(MeterHistory, ReadsEvery2048SamplesAndResetsTheLimiterMeters) {
  auto history = std::make_unique<MeterHistory>();
  float peak_meter = 0.0f, min_gain_meter = 1.0f;
  MeterSources sources;
  sources.limiter_peak = &peak_meter;
  sources.limiter_min_gain = &min_gain_meter;
  history->oversampling = 2.0f;
  history->rate = 44100.0f;
  const HistoryRing& ring = history->ring(MeterHistory::kOutputLimiterRing);
  for (int block = 1; block <= 4; ++block) {
    peak_meter = 16383.5f * static_cast<float>(block);
    min_gain_meter = 0.5f;
    history->update(2048, sources, 1.0f);
    EXPECT_EQ(ring.index, block / 2) << block;
    if (block % 2 == 0) {
      EXPECT_NEAR(ring.a[block / 2 - 1], 0.5f * static_cast<float>(block), 1e-4f);
      EXPECT_FLOAT_EQ(ring.c[block / 2 - 1], 0.5f);
      EXPECT_FLOAT_EQ(ring.interval, 2048.0f / 44100.0f);
      EXPECT_EQ(peak_meter, 0.0f);
      EXPECT_EQ(min_gain_meter, 1.0f);
    }
  }
}

TEST(MeterHistory, RingsWrapAndAnIntervalNeedsARate) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 0.0f;
  for (int i = 0; i < HistoryRing::kEntries; ++i) history->update(2048, MeterSources{}, 1.0f);
  const HistoryRing& ring = history->ring(MeterHistory::kPowerRing);
  EXPECT_EQ(ring.index, 0);
  EXPECT_EQ(ring.interval, -1.0f);
  EXPECT_EQ(history->updated, 1);
}

TEST(MeterHistory, CpuLoadRingsTakeTheThreeTimersShares) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 44100.0f;
  history->cpu_load = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  history->update(2048, MeterSources{}, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const HistoryRing& ring = history->ring(MeterHistory::kCpuLoadRings + k);
    EXPECT_FLOAT_EQ(ring.a[0], 0.1f + 0.2f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(ring.b[0], 0.2f + 0.2f * static_cast<float>(k));
  }
}

// Each stage group: its meter values land in its rings, the meters it owns
// are set back, and a missing stage leaves its rings cleared.
TEST(MeterHistory, StageMetersReachTheirRingsAndAreSetBack) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 44100.0f;
  float clip_peaks[MeterSources::kBandPeaks];
  uint8_t clip_resets[MeterSources::kBandPeaks] = {};
  for (int i = 0; i < MeterSources::kBandPeaks; ++i) clip_peaks[i] = 0.01f * static_cast<float>(i);
  float boost_in[2] = {0.5f, 0.25f}, boost_out[2] = {0.75f, 0.125f};
  uint8_t boost_restart = 0;
  // Processor 1: share 1/4 on channel 0, a missing bass level on channel 1
  // (no entry); processor 2 absent.
  float bass[2] = {3.0f, 0.0f}, added[2] = {1.0f, 2.0f};
  MeterSources sources;
  sources.band_clip_peaks = clip_peaks;
  sources.band_clip_resets = clip_resets;
  sources.gate_present = 1;
  for (int i = 0; i < MeterSources::kGateGains; ++i) sources.gate_gains[i] = 1.0f - 0.05f * static_cast<float>(i);
  sources.gate_gains[13] = 10000.0f;  // a gate that has not run yet
  sources.boost_level_in = boost_in;
  sources.boost_level_out = boost_out;
  sources.boost_restart = &boost_restart;
  sources.bass_level[0] = bass;
  sources.added_level[0] = added;
  history->update(2048, sources, 1.0f);

  for (int i = 0; i < MeterSources::kBandPeaks; ++i) {
    const HistoryRing& ring = history->ring(MeterHistory::kBandPeakRings + i);
    EXPECT_EQ(ring.index, 1);
    EXPECT_FLOAT_EQ(ring.a[0], 0.01f * static_cast<float>(i));
    EXPECT_EQ(clip_resets[i], 1);
  }
  for (int i = 0; i < 13; ++i) {
    EXPECT_NEAR(history->ring(MeterHistory::kGateRings + i).a[0], 0.05f * static_cast<float>(i), 1e-6f);
  }
  EXPECT_EQ(history->ring(MeterHistory::kGateRings + 13).a[0], 0.0f);
  for (int ch = 0; ch < 2; ++ch) {
    const HistoryRing& ring = history->ring(MeterHistory::kBassBoostRings + ch);
    EXPECT_EQ(ring.a[0], boost_in[ch]);
    EXPECT_EQ(ring.b[0], boost_out[ch]);
  }
  EXPECT_EQ(boost_restart, 1);
  EXPECT_FLOAT_EQ(history->ring(MeterHistory::kTrueBassRings).a[0], 0.25f);
  EXPECT_EQ(history->ring(MeterHistory::kTrueBassRings).index, 1);
  EXPECT_EQ(history->ring(MeterHistory::kTrueBassRings + 1).index, 0);
  EXPECT_EQ(history->ring(MeterHistory::kTrueBassRings + 2).index, 0);
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(bass[ch] + added[ch], 0.0f);

  // Stages absent: their rings keep the cleared state.
  auto empty = std::make_unique<MeterHistory>();
  empty->update(2048, MeterSources{}, 1.0f);
  for (int ring : {MeterHistory::kBandPeakRings, MeterHistory::kGateRings, MeterHistory::kBassBoostRings,
                   MeterHistory::kTrueBassRings, MeterHistory::kOutputLimiterRing}) {
    EXPECT_EQ(empty->ring(ring).index, 0) << ring;
  }
}

// The hiss reading is the share the remover kept against a maximum of the
// input level that decays by 5 % a reading: 1 - 25/100, then 1 - 10/95
// (0.95 x 100 beats 50), 1.0 for a silent frame while the maximum decays on
// (90.25), and after it 1 - 8.57375 / 85.7375.
TEST(MeterHistory, HissReadingKeepsADecayingInputMaximum) {
  auto history = std::make_unique<MeterHistory>();
  struct Frame {
    float input, removed, expected;
  };
  const Frame frames[] = {{100.0f, 25.0f, 0.75f},
                          {50.0f, 10.0f, 1.0f - 10.0f / 95.0f},
                          {0.0f, 0.0f, 1.0f},
                          {1.0f, 8.57375f, 0.9f}};
  MeterSources sources;
  sources.hiss_present = 1;
  const HistoryRing& ring = history->ring(MeterHistory::kHissRing);
  for (int i = 0; i < 4; ++i) {
    sources.hiss_input = frames[i].input;
    sources.hiss_removed = frames[i].removed;
    history->update(2048, sources, 1.0f);
    EXPECT_NEAR(ring.a[i], frames[i].expected, 1e-6f) << i;
  }
}

// Stages whose readings are copied: clipper energy ratios one per ring,
// the clipper's bass targets with their raised values, the hole filler's top
// bins in Hz (bin 256 of 1024 at 44.1 kHz is 11025 Hz). Without sources
// every one of these rings stays cleared.
TEST(MeterHistory, CopiedStageReadingsReachTheirRings) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 44100.0f;
  const float bass_target[2] = {0.5f, 0.625f}, bass_raised[2] = {0.75f, 0.875f};
  MeterSources sources;
  sources.clip_present = 1;
  sources.clip_energy_ratio[0] = 0.9f;
  sources.clip_energy_ratio[1] = 0.8f;
  for (int ch = 0; ch < 2; ++ch) {
    sources.clip_bass_target[ch] = bass_target[ch];
    sources.clip_bass_target_raised[ch] = bass_raised[ch];
  }
  sources.hole_filler_present = 1;
  sources.hole_filler_top_bin[0] = 256.0f;
  sources.hole_filler_top_bin[1] = 512.0f;
  history->update(2048, sources, 1.0f);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(history->ring(MeterHistory::kClipRings + ch).a[0], sources.clip_energy_ratio[ch]);
    EXPECT_EQ(history->ring(MeterHistory::kClipBassRings + ch).a[0], bass_target[ch]);
    EXPECT_EQ(history->ring(MeterHistory::kClipBassRings + ch).b[0], bass_raised[ch]);
  }
  EXPECT_FLOAT_EQ(history->ring(MeterHistory::kHoleFillerRings).a[0], 11025.0f);
  EXPECT_FLOAT_EQ(history->ring(MeterHistory::kHoleFillerRings + 1).a[0], 22050.0f);

  auto empty = std::make_unique<MeterHistory>();
  empty->update(2048, MeterSources{}, 1.0f);
  for (int ring = 34; ring < 70; ++ring) {
    if (ring >= 43 && ring <= 46) continue;  // band stages, tested above
    EXPECT_EQ(empty->ring(ring).index, 0) << ring;
  }
  for (int ring : {MeterHistory::kHissRing, MeterHistory::kNaturalDynamicsRings, MeterHistory::kAgcExtraGainRings,
                   MeterHistory::kHeldRatioRings, MeterHistory::kSpectralStereoReadingRings,
                   MeterHistory::kStereoDelayRings, MeterHistory::kHoleFillerRings}) {
    EXPECT_EQ(empty->ring(ring).index, 0) << ring;
  }
}

// Meters of one band processor, channels 0 and 1, as a stage keeps them.
struct FakeBand {
  float level1[2] = {0.9f, 0.8f};
  float level2[2] = {0.7f, 0.6f};
  float level3[2] = {0.45f, 0.2f};
  float held[2] = {0.75f, 0.5f};
  uint64_t histogram[2][BandMeterSource::kHistogramBins] = {};
  uint64_t total[2] = {};
  BandMedianCache cache;

  BandMeterSource source(uint8_t kind_b) {
    BandMeterSource s;
    for (int ch = 0; ch < 2; ++ch) {
      s.level1[ch] = &level1[ch];
      s.level2[ch] = &level2[ch];
      if (!kind_b) s.level3[ch] = &level3[ch];
      s.held_gain[ch] = &held[ch];
      s.histogram[ch] = histogram[ch];
      s.histogram_total[ch] = &total[ch];
    }
    s.median = &cache;
    s.kind_b = kind_b;
    return s;
  }
};

// A held gain of 0.75 / 0.5 is a reduction of 0.25 / 0.5 in the third
// series; the reading sets the held gain back to 1.
TEST(MeterHistory, BandStageReductionsReachTheirRingsAndAreSetBack) {
  struct Case {
    int stage;
    int ring;
    uint8_t kind_b;
  };
  const Case cases[] = {{0, 43, 0}, {1, 45, 1}, {2, 76, 0}, {3, 78, 1}};
  for (const Case& c : cases) {
    auto history = std::make_unique<MeterHistory>();
    FakeBand band;
    MeterSources sources;
    sources.band_stages[c.stage] = band.source(c.kind_b);
    history->update(2048, sources, 1.0f);
    for (int ch = 0; ch < 2; ++ch) {
      const HistoryRing& ring = history->ring(c.ring + ch);
      ASSERT_EQ(ring.index, 1) << c.ring;
      EXPECT_EQ(ring.a[0], band.level1[ch]);
      EXPECT_EQ(ring.b[0], band.level2[ch]);
      EXPECT_FLOAT_EQ(ring.c[0], ch == 0 ? 0.25f : 0.5f);
      EXPECT_EQ(ring.kind_b, c.kind_b);
      EXPECT_EQ(ring.aux, -1.0f);
      EXPECT_EQ(band.held[ch], 1.0f);
    }
    // The other stages' rings stay cleared.
    for (int other : {43, 45, 76, 78}) {
      if (other != c.ring) {
        EXPECT_EQ(history->ring(other).index, 0) << other;
      }
    }
  }
}

// 10 counts in bin 20 and 10 in bin 40: half the total (10) is reached
// after summing bins 0..20, 21 bins. The walk happens on the ninth call;
// before it the cached start value 0 is returned.
TEST(MeterHistory, BandGainMedianWalksOnEveryNinthCall) {
  FakeBand band;
  band.histogram[0][20] = 10;
  band.histogram[0][40] = 10;
  band.total[0] = 20;
  const BandMeterSource source = band.source(0);
  for (int call = 1; call <= 8; ++call) EXPECT_EQ(MeterHistory::band_gain_median(source, 0), 0.0f) << call;
  EXPECT_FLOAT_EQ(MeterHistory::band_gain_median(source, 0), 21.0f / 128.0f);
  band.histogram[0][0] = 100;
  band.total[0] = 120;
  EXPECT_FLOAT_EQ(MeterHistory::band_gain_median(source, 0), 21.0f / 128.0f);  // cached
  // An empty histogram gives 0; channel 1 counts its own calls.
  for (int call = 1; call <= 9; ++call) EXPECT_EQ(MeterHistory::band_gain_median(source, 1), 0.0f);
}

// Multiband rings: band k of channel 0 in ring first + k, channel 1 in
// first + 9 + k. A linked kind-A band shows its linked gain (level 3) in
// place of level 1, with level 2 scaled alike.
TEST(MeterHistory, MultibandBandsReachTheirRings) {
  struct Case {
    int engine;
    uint8_t kind_b;
    uint8_t linked;
    uint8_t hide_median;
  };
  const Case cases[] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 1}, {1, 1, 0, 0}};
  for (const Case& c : cases) {
    auto history = std::make_unique<MeterHistory>();
    FakeBand band;
    band.histogram[1][64] = 4;
    band.total[1] = 4;
    band.cache.calls[1] = 8;  // the next reading walks channel 1's histogram
    MeterSources sources;
    MultibandMeterSource& engine = sources.multiband[c.engine];
    engine.present = 1;
    engine.kind_b = c.kind_b;
    engine.hide_median = c.hide_median;
    engine.band_linked[3] = c.linked;
    engine.bands[3] = band.source(c.kind_b);
    history->update(2048, sources, 1.0f);
    const int first = 80 + 18 * c.engine;
    for (int ch = 0; ch < 2; ++ch) {
      const HistoryRing& ring = history->ring(first + 9 * ch + 3);
      ASSERT_EQ(ring.index, 1);
      const float f = !c.kind_b && c.linked ? band.level3[ch] / band.level1[ch] : 1.0f;
      EXPECT_FLOAT_EQ(ring.a[0], f * band.level1[ch]);
      EXPECT_FLOAT_EQ(ring.b[0], f * band.level2[ch]);
      EXPECT_FLOAT_EQ(ring.c[0], ch == 0 ? 0.25f : 0.5f);
      EXPECT_EQ(ring.kind_b, c.kind_b);
      EXPECT_EQ(band.held[ch], 1.0f);
      // Channel 1's median: bins 0..64 reach half of 4, 65 / 128.
      const float median = ch == 0 ? 0.0f : 65.0f / 128.0f;
      EXPECT_EQ(ring.aux, c.hide_median ? -1.0f : median);
    }
    EXPECT_EQ(history->ring(first + 2).index, 0);  // bands without a processor
  }
}

}  // namespace
}  // namespace kalvora
