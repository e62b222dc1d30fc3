// The multiband engine block by block: split and recombination, compression,
// the hand-over of bands between two engines, the crossover's change keys
// and the blocks it refuses.

#include "dsp/dynamics/multiband_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "band_stage_rig.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/gain_kernel.h"
#include "settings/compressor_settings.h"
#include "settings/multiband_settings.h"
#include "stage/split_jobs.h"

namespace kalvora {
namespace {

constexpr uint8_t kCompressorEngine = 0;
constexpr uint8_t kNaturalEngine = 1;

std::unique_ptr<MultibandSettings> engine_compressor_record(int32_t type) {
  auto s = std::make_unique<MultibandSettings>(false, 1, kBandsHaveDetectors | kBandsHaveEnvelopes, false);
  s->reset_defaults();
  s->compressor_type = type;
  return s;
}

// Nothing left for the bands to do: ratio 1, no limit, no coupling.
void make_engine_bands_neutral(MultibandSettings& s) {
  s.band_coupling = 0.0f;
  std::fill(std::begin(s.coupling_automatic), std::end(s.coupling_automatic), uint8_t{1});
  for (CompressorSettings* core : s.band_cores) {
    core->ratio = 1.0f;
    core->limit_level = 3000000.0f;
  }
}

void load_engine_noise(test::BandStageRig& rig, int32_t channels, uint32_t seed, float sigma) {
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  for (int32_t c = 0; c < channels; ++c) {
    float* x = plane(rig.planes.data(), c);
    for (int32_t i = 0; i < rig.length(); ++i) x[i] = rig.masks->input_window[i] * noise(generator);
  }
}

struct EngineSplitCase {
  int32_t compressor_type;
  float flat_response;
  uint8_t flat_tops;
};

class EngineUnitySplit : public ::testing::TestWithParam<EngineSplitCase> {};

TEST_P(EngineUnitySplit, BandsAtUnityGainAddUpToTheBlock) {
  const EngineSplitCase p = GetParam();
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(p.compressor_type);
  make_engine_bands_neutral(*s);
  s->flat_frequency_response = p.flat_response;
  s->flat_band_tops = p.flat_tops;
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  for (int block = 0; block < 3; ++block) {
    load_engine_noise(rig, 2, 11 + block, 3000.0f);
    const std::vector<float> before = rig.planes;
    engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
    ASSERT_EQ(engine.band_mode(), p.compressor_type);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < rig.length(); ++i) {
        const size_t k = static_cast<size_t>(c) * kPlaneStride + i;
        ASSERT_NEAR(rig.planes[k], before[k], 3e-2f) << "block " << block << " channel " << c << " sample " << i;
      }
    }
  }
  EXPECT_EQ(rig.pool->claimed_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineUnitySplit,
                         ::testing::Values(EngineSplitCase{1, 0.0f, 0}, EngineSplitCase{1, 0.54f, 0}, EngineSplitCase{1, 0.54f, 1},
                                           EngineSplitCase{2, 0.0f, 0},
                                           EngineSplitCase{2, 0.54f, 0}, EngineSplitCase{2, 0.0f, 1}));

double run_engine_on_sine(int32_t type, double amplitude) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(type);
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  for (int k = 0; k < 40; ++k) {
    rig.load_block(k, 2, [&](int64_t t, int c) {
      return test::sine_at(amplitude, 1000.0, t, 44100.0f) + test::sine_at(0.5 * amplitude, 150.0 + c, t, 44100.0f);
    });
    engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  }
  EXPECT_EQ(rig.pool->claimed_count(), 0);
  return rig.middle_rms(0);
}

class EngineCompression : public ::testing::TestWithParam<int32_t> {};

TEST_P(EngineCompression, LoudAndQuietInputsConvergeInLevel) {
  const double loud = run_engine_on_sine(GetParam(), 60000.0);
  const double quiet = run_engine_on_sine(GetParam(), 6000.0);
  ASSERT_TRUE(std::isfinite(loud) && std::isfinite(quiet));
  ASSERT_GT(quiet, 0.0);
  // 20 dB apart at the input; the bands above their thresholds are
  // compressed, so the outputs lie closer together.
  EXPECT_LT(test::level_db(loud) - test::level_db(quiet), 20.0 - 4.0);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineCompression, ::testing::Values(1, 2));

TEST(MultibandEngine, BandsHandedOnAreWhatTheSecondEngineAddsUp) {
  test::BandStageRig rig(11);
  auto first = engine_compressor_record(2);
  auto second = engine_compressor_record(2);
  make_engine_bands_neutral(*first);
  make_engine_bands_neutral(*second);
  second->drive = 2.0f;
  // Each engine's flat-response correction would reshape the bands again.
  first->flat_frequency_response = 0.0f;
  second->flat_frequency_response = 0.0f;
  MultibandEngine a(rig.workspaces, kCompressorEngine, first.get(), nullptr, 30);
  MultibandEngine b(rig.workspaces, kCompressorEngine, second.get(), nullptr, 60);
  MultibandLink link;
  load_engine_noise(rig, 2, 5, 3000.0f);
  a.process(rig.context.get(), rig.planes.data(), 2, nullptr, &link);
  const std::vector<float> first_out = rig.planes;
  // The second engine ignores its own input when it is handed bands.
  load_engine_noise(rig, 2, 6, 3000.0f);
  b.process(rig.context.get(), rig.planes.data(), 2, &link, nullptr);
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t i = 0; i < rig.length(); ++i) {
      const size_t k = static_cast<size_t>(c) * kPlaneStride + i;
      ASSERT_NEAR(rig.planes[k], 2.0f * first_out[k], 5e-2f) << c << " " << i;
    }
  }
}

// Nine compressing bands of band processor A, coupled or not, give the same
// words whether their kernels run in eight lanes or in groups of four.
TEST(MultibandEngine, NineBandsGiveTheSameWordsInEveryLaneWidth) {
  struct BaselineKernels {
    ~BaselineKernels() { use_baseline_band_kernels(false); }
  } restore;
  constexpr float kCentres[9] = {60.0f, 120.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 14000.0f};
  struct Run {
    std::vector<float> words;
    double rms = 0.0;
  };
  const auto run = [&](bool coupled, bool baseline, double amplitude) {
    use_baseline_band_kernels(baseline);
    test::BandStageRig rig(11);
    auto s = engine_compressor_record(1);
    s->number_of_bands = 9;
    std::copy(std::begin(kCentres), std::end(kCentres), s->center_frequency);
    s->band_coupling = coupled ? 0.5f : 0.0f;
    std::fill(std::begin(s->coupling_automatic), std::end(s->coupling_automatic), uint8_t{1});
    // Each band's threshold below its tone, so that every band compresses.
    for (int b = 0; b < 9; ++b) s->band_cores[b]->threshold = 1000.0f + 100.0f * static_cast<float>(b);
    MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
    Run out;
    for (int k = 0; k < 6; ++k) {
      rig.load_block(k, 2, [&](int64_t t, int c) {
        double v = 0.0;
        for (int b = 0; b < 9; ++b) v += test::sine_at(amplitude, kCentres[b] * (1.0 + 0.01 * c), t, 44100.0f);
        return static_cast<float>(v);
      });
      engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
      out.words.insert(out.words.end(), rig.planes.begin(), rig.planes.begin() + 2 * kPlaneStride);
    }
    out.rms = rig.middle_rms(0);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
    return out;
  };
  for (const bool coupled : {false, true}) {
    const char* what = coupled ? "coupled" : "independent";
    // Nine tones of 3500 each: peaks near full scale.
    const Run wide = run(coupled, false, 3500.0);
    const Run four = run(coupled, true, 3500.0);
    ASSERT_EQ(wide.words.size(), four.words.size());
    EXPECT_EQ(std::memcmp(wide.words.data(), four.words.data(), sizeof(float) * wide.words.size()), 0) << what;
    // The bands compressed: 20 dB less input comes out less than 20 dB lower.
    const Run quiet = run(coupled, false, 350.0);
    EXPECT_LT(test::level_db(wide.rms) - test::level_db(quiet.rms), 20.0 - 3.0) << what;
  }
}

// Runs each job the engine starts at once on the calling thread, so that
// every channel's band gains are a job of their own.
class JobsInPlace final : public SplitJobs {
 public:
  explicit JobsInPlace(MultibandEngine& engine) : engine_(engine) {}
  bool start(int32_t worker, int32_t job) override {
    const int32_t step = job - engine_.job_base;
    if (step == 1) engine_.split_channel_into_bands(worker);
    if (step == 2) engine_.compute_channel_band_gains(worker);
    if (step == 3) engine_.run_finish_lane(worker);
    return true;
  }
  void wait(int32_t /*worker*/) override {}

 private:
  MultibandEngine& engine_;
};

// With all channels on one thread the kernel calls of different channels
// join as those of different bands do (five bands of two channels: eight
// lanes and two calls alone, or four, four and two alone); the words are
// those of one job a channel in either lane width, also with bands of other
// switches and bands that only make gains for a neighbour link among them.
TEST(MultibandEngine, ChannelsJoinedOnOneThreadGiveTheWordsOfOneJobAChannel) {
  struct BaselineKernels {
    ~BaselineKernels() { use_baseline_band_kernels(false); }
  } restore;
  constexpr int32_t kBands = 5;
  constexpr int32_t kChannels = 2;
  constexpr float kCentres[kBands] = {100.0f, 400.0f, 1200.0f, 3500.0f, 9000.0f};
  struct Run {
    std::vector<float> words;
    double rms = 0.0;
  };
  const auto run = [&](bool baseline, bool mixed, bool job_a_channel, double amplitude) {
    use_baseline_band_kernels(baseline);
    test::BandStageRig rig(11);
    auto s = engine_compressor_record(1);
    s->number_of_bands = kBands;
    std::copy(std::begin(kCentres), std::end(kCentres), s->center_frequency);
    for (int b = 0; b < kBands; ++b) s->band_cores[b]->threshold = 1500.0f + 200.0f * static_cast<float>(b);
    if (mixed) {
      CompressorDetectorSettings& other = *s->band_detectors[3];
      other.fast_attack_enabled = other.fast_attack_enabled != 0 ? 0 : 1;
      s->band_detectors[4]->look_ahead_time = 0.0f;
      s->band_detectors[4]->slope_mode = 0;
      s->coupling_2_to_1 = 0.5f;
    }
    MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
    JobsInPlace jobs(engine);
    engine.split_jobs = job_a_channel ? &jobs : nullptr;
    Run out;
    for (int k = 0; k < 6; ++k) {
      rig.load_block(k, kChannels, [&](int64_t t, int c) {
        double v = 0.0;
        for (int b = 0; b < kBands; ++b) v += test::sine_at(amplitude, kCentres[b] * (1.0 + 0.02 * c), t, 44100.0f);
        return static_cast<float>(v);
      });
      engine.process(rig.context.get(), rig.planes.data(), kChannels, nullptr, nullptr);
      out.words.insert(out.words.end(), rig.planes.begin(), rig.planes.begin() + kChannels * kPlaneStride);
    }
    out.rms = rig.middle_rms(1);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
    return out;
  };
  for (const bool baseline : {false, true}) {
    for (const bool mixed : {false, true}) {
      const std::string what = std::string(baseline ? "four lanes" : "eight lanes") + (mixed ? ", mixed" : "");
      // Five tones of 6000 each: peaks near full scale.
      const Run joined = run(baseline, mixed, false, 6000.0);
      const Run apart = run(baseline, mixed, true, 6000.0);
      ASSERT_EQ(joined.words.size(), apart.words.size());
      EXPECT_EQ(std::memcmp(joined.words.data(), apart.words.data(), sizeof(float) * joined.words.size()), 0) << what;
      // The bands compressed: 20 dB less input comes out less than 20 dB lower.
      const Run quiet = run(baseline, mixed, false, 600.0);
      EXPECT_LT(test::level_db(joined.rms) - test::level_db(quiet.rms), 20.0 - 3.0) << what;
    }
  }
}

// Bands whose signal is still the split band at the flat-response
// correction (band processor A making gains only, band processor B before
// its gains) take the correction from the known spectrum: the words agree
// with transforming each band again to rounding, and the correction does
// change them.
TEST(MultibandEngine, FlatResponseFromTheSpectrumMatchesTheTransform) {
  for (const int32_t type : {1, 2}) {
    std::vector<float> out[3];
    for (int run = 0; run < 3; ++run) {
      test::BandStageRig rig(11);
      auto s = engine_compressor_record(type);
      s->band_coupling = 0.5f;
      s->flat_frequency_response = run < 2 ? 0.54f : 0.0f;
      MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
      engine.flat_from_spectrum = run == 0 ? 1 : 0;
      for (int k = 0; k < 4; ++k) {
        rig.load_block(k, 2, [](int64_t t, int c) {
          return test::sine_at(20000.0, 180.0 + c, t, 44100.0f) + test::sine_at(9000.0, 2500.0, t, 44100.0f);
        });
        engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
        out[run].insert(out[run].end(), rig.planes.begin(), rig.planes.begin() + 2 * kPlaneStride);
      }
    }
    float largest = 0.0f, change = 0.0f;
    for (size_t i = 0; i < out[0].size(); ++i) {
      largest = std::max(largest, std::fabs(out[0][i] - out[1][i]));
      change = std::max(change, std::fabs(out[1][i] - out[2][i]));
    }
    EXPECT_LT(largest, 0.05f) << type;  // 16-bit words near full scale: far below one word
    EXPECT_GT(change, 10.0f) << type;
  }
}

TEST(MultibandEngine, CrossoverIsRebuiltOnlyWhenAnInputChanges) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(1);
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  EXPECT_EQ(engine.weights_rebuilt, 1);
  engine.weights_rebuilt = 0;
  EXPECT_FALSE(engine.update_settings());
  s->center_frequency[2] *= 1.1f;
  EXPECT_TRUE(engine.update_settings());
  EXPECT_EQ(engine.weights_rebuilt, 1);
  EXPECT_EQ(engine.rebuild_count, 0);
  EXPECT_FALSE(engine.update_settings());
}

TEST(MultibandEngine, RefusedBlocksAndNoBandsLeaveThePlanes) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(1);
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  load_engine_noise(rig, 2, 3, 3000.0f);
  const std::vector<float> before = rig.planes;
  s->number_of_bands = 0;
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  EXPECT_EQ(rig.planes, before);
  s->number_of_bands = 5;
  rig.context->fft_order = 13;
  rig.context->block_length = 8192;
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  EXPECT_EQ(rig.planes, before);
  EXPECT_EQ(rig.pool->claimed_count(), 0);
}

TEST(MultibandEngine, ClearBandStatesClearsOnlyTheRunningKind) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(1);
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  load_engine_noise(rig, 2, 4, 10000.0f);
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  s->compressor_type = 2;
  load_engine_noise(rig, 2, 5, 10000.0f);
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  ASSERT_EQ(engine.band_b(0)->output_channel(0).gain_histogram_total, 1u);
  ASSERT_EQ(engine.band_a(0)->kernel_channel(0).gain_histogram_total, 1u);
  engine.clear_band_states();
  EXPECT_EQ(engine.band_b(0)->output_channel(0).gain_histogram_total, 0u);
  EXPECT_EQ(engine.band_a(0)->kernel_channel(0).gain_histogram_total, 1u);
}

TEST(MultibandEngine, NaturalDynamicsBandsChangeTheSoundAndStayFinite) {
  test::BandStageRig rig(11);
  MultibandSettings s(true, 1, kBandsHaveDetectors, false);
  s.reset_defaults();
  MultibandEngine engine(rig.workspaces, kNaturalEngine, &s, nullptr, 20);
  ASSERT_EQ(engine.band_b(0), nullptr);
  bool changed = false;
  for (int k = 0; k < 8; ++k) {
    rig.load_block(k, 2, [](int64_t t, int c) {
      const double burst = (t / 4000) % 2 == 0 ? 1.0 : 0.1;
      return test::sine_at(20000.0 * burst, 220.0 * (c + 1), t, 44100.0f);
    });
    const std::vector<float> before = rig.planes;
    engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
    for (size_t i = 0; i < 2 * kPlaneStride; ++i) {
      ASSERT_TRUE(std::isfinite(rig.planes[i]));
      changed = changed || std::fabs(rig.planes[i] - before[i]) > 1.0f;
    }
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(rig.pool->claimed_count(), 0);
}

// With one band the band's gain is the mean, so the compensation factor is 1
// in every 64-sample step and the stepped loop gives the unstepped bits.
TEST(MultibandEngine, SpectralBalanceWithOneBandChangesNothing) {
  std::vector<float> out[2];
  for (int on = 0; on < 2; ++on) {
    test::BandStageRig rig(11);
    auto s = engine_compressor_record(2);
    s->number_of_bands = 1;
    s->spectral_balance_compensation = static_cast<uint8_t>(on);
    s->sbc_threshold[0] = 0.5f;
    s->sbc_slope[0] = 1.0f;
    s->sbc_power[0] = 2.0f;
    MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
    for (int block = 0; block < 4; ++block) {
      load_engine_noise(rig, 2, 21 + block, 20000.0f);
      engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
      out[on].insert(out[on].end(), rig.planes.begin(), rig.planes.begin() + 2 * kPlaneStride);
    }
  }
  EXPECT_EQ(out[0], out[1]);
}

// Band mode A with neighbour links (coupling off, no flat-response
// correction), a second of two tones.
struct LinkRun {
  float two_to_one = 0.0f;
  float three_to_two = 0.0f;
  double low_amplitude = 0.0;  // 30 Hz, band 1
  double mid_amplitude = 0.0;  // 500 Hz, band 3
};

struct LinkResult {
  std::vector<double> output;    // the middle of channel 0's last block
  std::vector<double> low_tone;  // the 30 Hz tone there, as it went in
  double band3_gain_db = 0.0;    // band 3's own gain there, in the mean
};

constexpr int kLinkBlocks = 24;

LinkResult run_linked_engine(const LinkRun& r) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(1);
  s->band_coupling = 0.0f;
  std::fill(std::begin(s->coupling_automatic), std::end(s->coupling_automatic), uint8_t{1});
  s->flat_frequency_response = 0.0f;
  s->coupling_2_to_1 = r.two_to_one;
  s->coupling_3_to_2 = r.three_to_two;
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  for (int k = 0; k < kLinkBlocks; ++k) {
    rig.load_block(k, 2, [&](int64_t t, int) {
      return test::sine_at(r.low_amplitude, 30.0, t, 44100.0f) + test::sine_at(r.mid_amplitude, 500.0, t, 44100.0f);
    });
    engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  }
  const int32_t overlap = rig.context->overlap;
  const int32_t end = rig.length() - overlap;
  LinkResult result;
  result.output.assign(rig.planes.begin() + overlap, rig.planes.begin() + end);
  for (int32_t i = overlap; i < end; ++i) {
    result.low_tone.push_back(test::sine_at(r.low_amplitude, 30.0, (kLinkBlocks - 1) * rig.step() + i, 44100.0f));
  }
  const float* band3 = engine.band_a(2)->gain_track(0);
  double sum = 0.0;
  for (int32_t i = overlap; i < end; ++i) sum += band3[i];
  result.band3_gain_db = test::level_db(sum / (end - overlap));
  return result;
}

double rms_of(const std::vector<double>& x) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

double rms_of_difference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d(a.size());
  for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return rms_of(d);
}

// Links 3 -> 2 and 2 -> 1 at 100 % run in that order, so that a loud tone in
// band 3 alone pulls band 1 down with it through band 2. Band 3, where the
// links start, keeps its own gain, applied once.
TEST(MultibandEngine, NeighbourLinksCarryBandThreesGainDownToBandOne) {
  const double loud = 30000.0, quiet = 1000.0;
  const LinkRun linked{1.0f, 1.0f, 0.0, loud};
  const LinkResult mid_only = run_linked_engine(linked);
  LinkRun with_low = linked;
  with_low.low_amplitude = quiet;
  const LinkResult both = run_linked_engine(with_low);
  // What the quiet low tone adds to the output is band 1's gain times the tone.
  const double band1_gain_db =
      test::level_db(rms_of_difference(both.output, mid_only.output) / rms_of(both.low_tone));
  ASSERT_LT(mid_only.band3_gain_db, -3.0);
  EXPECT_NEAR(band1_gain_db, mid_only.band3_gain_db, 0.2);
  // Unlinked, band 2 keeps the part of the tone it holds at its own gain.
  const LinkResult unlinked = run_linked_engine(LinkRun{0.0f, 0.0f, 0.0, loud});
  EXPECT_NEAR(unlinked.band3_gain_db, mid_only.band3_gain_db, 0.05);
  EXPECT_NEAR(test::level_db(rms_of(mid_only.output)), test::level_db(rms_of(unlinked.output)), 0.5);
}

// A link whose source band never pulls down (nothing in band 2) leaves the
// band it links to as it was: a loud tone in band 1 alone.
TEST(MultibandEngine, LinkFromABandThatDoesNotPullDownChangesNothing) {
  const double loud = 30000.0;
  const LinkResult unlinked = run_linked_engine(LinkRun{0.0f, 0.0f, loud, 0.0});
  const LinkResult linked = run_linked_engine(LinkRun{1.0f, 0.0f, loud, 0.0});
  ASSERT_LT(test::level_db(rms_of(unlinked.output) / rms_of(unlinked.low_tone)), -3.0);
  EXPECT_LT(rms_of_difference(linked.output, unlinked.output), 0.01 * rms_of(unlinked.output));
}

// Coupling switched off after it ran writes the identity into the settings
// matrix once and tells the parameter side.
TEST(MultibandEngine, CouplingSwitchedOffLeavesTheIdentityInTheSettings) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(1);
  MultibandEngine engine(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  s->band_coupling = 0.4f;
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  EXPECT_EQ(engine.band_linked_copy[0], 1);
  EXPECT_NE(s->coupling_matrix[0][1], 0.0f);
  s->band_coupling = 0.0f;
  std::fill(std::begin(s->coupling_automatic), std::end(s->coupling_automatic), uint8_t{1});
  s->matrix_changed = 0;
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  EXPECT_EQ(engine.band_linked_copy[0], 0);
  EXPECT_EQ(s->matrix_changed, 1);
  for (int r = 0; r < kMaxBands; ++r) {
    for (int k = 0; k < kMaxBands; ++k) EXPECT_EQ(s->coupling_matrix[r][k], r == k ? 1.0f : 0.0f) << r << " " << k;
  }
  s->matrix_changed = 0;
  engine.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  EXPECT_EQ(s->matrix_changed, 0);
}

// An infinite sample drives the band states non-finite; the engine leaves
// those bands out of its output (silence, not NaN) and starts them over, and
// then runs on as a fresh engine would.
class EngineRestart : public ::testing::TestWithParam<int32_t> {};

TEST_P(EngineRestart, RestartAfterNonFiniteStateRunsAsAFreshEngine) {
  test::BandStageRig rig(11);
  auto s = engine_compressor_record(GetParam());
  MultibandEngine upset(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  MultibandEngine fresh(rig.workspaces, kCompressorEngine, s.get(), nullptr, 30);
  load_engine_noise(rig, 2, 5, 20000.0f);
  plane(rig.planes.data(), 0)[rig.length() / 2] = INFINITY;
  upset.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
  const auto finite = [&] {
    return std::all_of(rig.planes.begin(), rig.planes.begin() + 2 * kPlaneStride,
                       [](float v) { return std::isfinite(v); });
  };
  ASSERT_TRUE(finite());
  EXPECT_NE(upset.non_finite_bands(), 0u);
  for (int block = 0; block < 3; ++block) {
    load_engine_noise(rig, 2, 20 + block, 20000.0f);
    const std::vector<float> input = rig.planes;
    upset.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
    ASSERT_TRUE(finite()) << "block " << block;
    const std::vector<float> restarted = rig.planes;
    rig.planes = input;
    fresh.process(rig.context.get(), rig.planes.data(), 2, nullptr, nullptr);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < rig.length(); ++i) {
        const size_t k = static_cast<size_t>(c) * kPlaneStride + i;
        ASSERT_NEAR(restarted[k], rig.planes[k], 1e-3f * std::fabs(rig.planes[k]) + 1e-2f)
            << "block " << block << " channel " << c << " sample " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineRestart, ::testing::Values(1, 2));

}  // namespace
}  // namespace kalvora
