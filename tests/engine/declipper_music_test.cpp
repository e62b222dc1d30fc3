// The declipper through the engine on music: a dense song cut flat at several
// fractions of its peak comes out closer to the song as it was, measured round
// the cut samples against the uncut song through the same settings with the
// declipper off, while the uncut song leaves it as it came. Before, music cut
// at 0.85 of its peak was left as it came (0.2 dB closer): a tilt measured on
// the song's unclipped frames turned the later frames' flat tops into slopes
// that showed no clip spike. Then, on a song whose tops a bus compressor had
// flattened, the uncut samples round and between the cut runs were rebuilt
// with them, and the longer gaps overshot: 0.74 dB closer on one song, -0.31
// on another. And a song whose drum hits vary, cut at 0.85 of its peak, lost
// a handful of words in each block its loudest hits reach: too few to pile up
// in the level histograms, so most blocks rebuilt none of them. The words
// beside a cut are the song's own and come out nearly as they came, on a side
// cut alone as well as with both cut; with analog input the few cut words of
// the hardest hits are left as they came; and a lone steep cut is rebuilt
// wherever the wave crossed the cut between two samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/declipper_settings.h"
#include "support/declipper_rows.h"
#include "support/engine_driver.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::declipper_music_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 3.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A second-order low pass (bilinear Butterworth) run in place.
void low_pass(std::vector<double>& x, double hz) {
  const double k = std::tan(std::numbers::pi * hz / kRate);
  const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
  const double a0 = k * k * norm, a1 = 2.0 * a0, b1 = 2.0 * (k * k - 1.0) * norm;
  const double b2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (double& v : x) {
    const double y = a0 * v + a1 * x1 + a0 * x2 - b1 * y1 - b2 * y2;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = y;
    v = y;
  }
}

// A bus compressor as mastering uses it: a 6 ms peak hold of both channels,
// followed with a 2 ms attack and an 80 ms release, and above the level that
// 3 % of the song's held peaks pass, 4 dB in for 1 dB out. Its smooth gain
// flattens the loud tops without piling any level up, so that much of the
// song lies just below its peak.
void compress_peaks(std::vector<double>& left, std::vector<double>& right) {
  const size_t n = left.size();
  constexpr size_t kHold = 132;  // 3 ms either side
  std::vector<double> level(n), held(n);
  for (size_t i = 0; i < n; ++i) level[i] = std::max(std::fabs(left[i]), std::fabs(right[i]));
  // The largest level within kHold of each sample, from a queue of the
  // samples that can still be the largest of a later window.
  std::deque<size_t> candidates;
  for (size_t j = 0; j < n + kHold; ++j) {
    if (j < n) {
      while (!candidates.empty() && level[candidates.back()] <= level[j]) candidates.pop_back();
      candidates.push_back(j);
    }
    if (j < kHold) continue;
    const size_t i = j - kHold;
    while (candidates.front() + kHold < i) candidates.pop_front();
    held[i] = level[candidates.front()];
  }
  std::vector<double> sorted = held;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(0.97 * n), sorted.end());
  const double threshold = sorted[static_cast<size_t>(0.97 * n)];
  const double attack = std::exp(-1.0 / (0.002 * kRate)), release = std::exp(-1.0 / (0.08 * kRate));
  double envelope = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double a = held[i] > envelope ? attack : release;
    envelope = a * envelope + (1.0 - a) * held[i];
    const double gain = envelope <= threshold ? 1.0 : std::pow(threshold / envelope, 0.75);
    left[i] *= gain;
    right[i] *= gain;
  }
}

// A dense song at 122 beats a minute: a kick on every beat whose first swing
// sets the peaks, an eighth-note bass, a sawtooth chord loop, a voice-like
// line of harmonics weighted by moving formants, a snare and quiet hats.
// With `accented`, the kick's strength changes from beat to beat, so that
// only the hardest hits reach the song's top. Interleaved stereo words, peak
// 32000.
std::vector<float> dense_song(uint32_t seed, bool compressed = false, bool accented = false) {
  const auto frames = static_cast<size_t>(kSeconds * kRate);
  // Gaussian noise by Box and Muller from the generator's own words, the same
  // with every standard library.
  std::mt19937 generator(seed);
  const auto uniform = [&generator] { return (static_cast<double>(generator()) + 0.5) / 4294967296.0; };
  std::vector<double> noise(frames);
  for (double& v : noise) v = std::sqrt(-2.0 * std::log(uniform())) * std::cos(kTwoPi * uniform());
  std::vector<double> click = noise;
  low_pass(click, 4000.0);
  std::vector<double> strength(static_cast<size_t>(kSeconds * 122.0 / 60.0) + 1, 1.0);
  if (accented) {
    for (double& v : strength) v = 0.5 + 0.5 * uniform();
  }
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  const double beat = 60.0 / 122.0;
  const int chords[4][4] = {{57, 60, 64, 69}, {53, 57, 60, 65}, {48, 52, 55, 60}, {55, 59, 62, 67}};
  const int melody[8] = {69, 72, 74, 72, 69, 67, 69, 64};
  const double formants[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {300, 870, 2240}, {660, 1720, 2410}};
  double kick_phase = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const int b = static_cast<int>(t / beat);
    const double d = t - b * beat;
    const int* chord = chords[(b / 4) % 4];
    // Kick: a sine falling from 135 to 45 Hz with a short low-passed click.
    if (d < 1.0 / kRate) kick_phase = 0.0;
    kick_phase += kTwoPi * (45.0 + 90.0 * std::exp(-d / 0.03)) / kRate;
    const double kick = strength[static_cast<size_t>(b)] *
                        (std::sin(kick_phase) * std::exp(-d / 0.16) + 0.03 * click[i] * std::exp(-d / 0.003));
    // Bass: eighths on the chord's root two octaves down.
    const double e = std::fmod(d, beat / 2);
    const double f = note_hz(chord[0] - 24);
    const double bass = 0.45 * std::exp(-e / 0.25) * std::min(1.0, e / 0.003) *
                        (std::sin(kTwoPi * f * e) + 0.4 * std::sin(2 * kTwoPi * f * e + 0.5) +
                         0.2 * std::sin(3 * kTwoPi * f * e));
    // Chords: four sawtooth voices of twelve partials.
    double pad_l = 0.0, pad_r = 0.0;
    for (int v = 0; v < 4; ++v) {
      const double fv = note_hz(chord[v]) * (1.0 + 0.002 * (v - 1.5));
      double saw = 0.0;
      for (int k = 1; k <= 12; ++k) saw += std::sin(kTwoPi * k * fv * t + 0.3 * k) / k;
      pad_l += (v < 2 ? 0.12 : 0.07) * saw;
      pad_r += (v < 2 ? 0.07 : 0.12) * saw;
    }
    // Voice: a note every two beats, harmonics weighted by its vowel's formants.
    const int q = static_cast<int>(t / (2 * beat));
    const double dq = t - q * 2 * beat;
    const double f0 = note_hz(melody[q % 8]) * (1.0 + 0.01 * std::sin(kTwoPi * 5.5 * dq));
    const double* vowel = formants[q % 5];
    double voice = 0.0;
    for (int k = 1; k * f0 < 8000.0; ++k) {
      double w = 0.0;
      for (int m = 0; m < 3; ++m) w += (1.0 - 0.3 * m) / (1.0 + std::pow((k * f0 - vowel[m]) / (0.12 * vowel[m]), 2));
      voice += w / k * std::sin(kTwoPi * k * f0 * dq + k);
    }
    voice *= 0.25 * std::min({1.0, dq / 0.05, (2 * beat - dq) / 0.05});
    // Snare on beats 2 and 4, hats on the sixteenths.
    const double snare = b % 2 == 1 ? 0.3 * std::exp(-d / 0.05) * std::sin(kTwoPi * 190.0 * d) +
                                          0.08 * std::exp(-d / 0.07) * (noise[i] - click[i])
                                    : 0.0;
    const double h = std::fmod(d, beat / 4);
    const double hat = 0.01 * std::exp(-h / 0.015) * (noise[i] - click[i]);
    left[i] = kick + bass + pad_l + voice + 0.9 * snare + 0.6 * hat;
    right[i] = kick + bass + pad_r + voice + snare + 0.9 * hat;
  }
  if (compressed) compress_peaks(left, right);
  double peak = 0.0;
  for (size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  std::vector<float> words(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    words[2 * i] = static_cast<float>(left[i] / peak * 32000.0);
    words[2 * i + 1] = static_cast<float>(right[i] / peak * 32000.0);
  }
  return test::to_float(test::to_pcm16(words));
}

// The settings a run takes, every other stage off: the program's default
// declipper, or the declipper of a row with analog input.
enum class Row { kDefault, kAnalog };

void configure_declipper(AudioEngine& engine, bool on, Row row) {
  DeclipperSettings& d = engine.settings.declipper;
  if (row == Row::kAnalog) {
    test::set_fat_bastard_declipper(d, on);
    return;
  }
  d.enabled = on ? 1 : 0;
  d.quality = 30.0f;
  d.reduction_precision = 0.9f;
  d.maximum_expected_distortion = 0.165f;
  d.maximum_restored_peak = 2.0f;
  d.resemblance_threshold = 0.91f;
  d.resemblance_texture_threshold = 0.91f;
}

struct EngineRun {
  std::vector<float> words;
  int32_t delay = 0;
};

EngineRun run_declipper(const std::vector<float>& input, bool on, Row row = Row::kDefault) {
  EngineRun run;
  run.words = test::run_configured_engine(
      input, [on, row](AudioEngine& engine) { configure_declipper(engine, on, row); },
      [&run](AudioEngine& engine) { run.delay = engine.reported_delay; });
  return run;
}

// RMS of (words - ideal) over the output words within 20 ms of a cut input
// word, the engine's delay taken into account.
double error_round_cuts(const EngineRun& out, const std::vector<float>& ideal, const std::vector<float>& song,
                        const std::vector<float>& cut) {
  constexpr int64_t kReach = 2 * kRate / 50;  // 20 ms in interleaved words, either side
  const auto n = static_cast<int64_t>(song.size());
  std::vector<char> near(song.size(), 0);
  for (int64_t w = 0; w < n; ++w) {
    if (song[w] == cut[w]) continue;
    for (int64_t v = std::max<int64_t>(0, w - kReach); v <= std::min(n - 1, w + kReach); ++v) near[v] = 1;
  }
  double sum = 0.0;
  int64_t count = 0;
  for (int64_t w = 0; w + out.delay < n; ++w) {
    if (!near[w]) continue;
    const double e = out.words[w + out.delay] - ideal[w + out.delay];
    sum += e * e;
    ++count;
  }
  return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// A side cut at this fraction of the peak is not cut.
constexpr double kUncut = 2.0;

// The song cut flat at top and -bottom, and how many words the cut changed.
std::vector<float> cut_flat(const std::vector<float>& song, float top, float bottom, int64_t* cut_words) {
  std::vector<float> cut = song;
  *cut_words = 0;
  for (float& w : cut) {
    *cut_words += w > top || w < -bottom;
    w = std::clamp(w, -bottom, top);
  }
  return cut;
}

// What the declipper makes of the cut song: how many dB closer to the ideal
// round the cuts it brings it, and the most it changes a word beside a cut
// one (the same channel's word before or after, not cut itself) as a share of
// the most it changes a cut word.
struct CutRepair {
  double closer_db = 0.0;
  double beside_share = 0.0;
};

CutRepair repair_of(const std::vector<float>& song, const EngineRun& ideal, const std::vector<float>& cut) {
  const EngineRun off = run_declipper(cut, false);
  const EngineRun on = run_declipper(cut, true);
  CutRepair repair;
  repair.closer_db = 20.0 * std::log10(error_round_cuts(off, ideal.words, song, cut) /
                                       error_round_cuts(on, ideal.words, song, cut));
  const auto n = static_cast<int64_t>(song.size());
  const auto is_cut = [&](int64_t w) { return w >= 0 && w < n && song[w] != cut[w]; };
  float beside = 0.0f, rebuilt = 0.0f;
  for (int64_t w = 0; w + on.delay < n; ++w) {
    const float change = std::fabs(on.words[w + on.delay] - off.words[w + off.delay]);
    if (is_cut(w)) {
      rebuilt = std::max(rebuilt, change);
    } else if (is_cut(w - 2) || is_cut(w + 2)) {
      beside = std::max(beside, change);
    }
  }
  repair.beside_share = beside / std::max(rebuilt, 1.0f);
  return repair;
}

// The words beside a cut are the song's own: the rebuild moves them by under
// a fifth of the most it moves a cut word (an eighth at most; a repaired
// block moves all its words a little). Rebuilt with the cut words, they moved
// by a quarter to a half of it; and a song cut on its positive side alone,
// its gaps widened by the samples beside them as an uncut side's are, came
// out 0.6 dB closer instead of 1.6.
constexpr double kBesideShare = 0.2;

TEST(DeclipperOnMusic, CutPeaksComeBackTowardsTheSong) {
  const std::vector<float> song = dense_song(2);
  float peak = 0.0f;
  for (const float w : song) peak = std::max(peak, std::fabs(w));
  const EngineRun ideal = run_declipper(song, false);
  const EngineRun clean = run_declipper(song, true);
  double clean_difference = 0.0, ideal_level = 0.0;
  for (size_t w = 0; w < song.size(); ++w) {
    clean_difference += std::pow(clean.words[w] - ideal.words[w], 2);
    ideal_level += std::pow(ideal.words[w], 2);
  }
  const double clean_db = 10.0 * std::log10(clean_difference / ideal_level + 1e-30);
  EXPECT_LT(clean_db, -40.0);
  // Cut at these fractions of the peak, above and below, or on one side
  // alone; lightly and deeply cut music must not come out further from it.
  struct Cut {
    double top, bottom;
    double closer_db;  // at least this much closer to the ideal
  };
  // A sanitized build runs every other one: the three moderate cuts and the
  // positive side cut alone.
  const std::vector<Cut> cuts = {{0.85, 0.85, 1.0}, {0.95, 0.95, -0.1},  {0.7, 0.7, 1.0},     {0.5, 0.5, -0.1},
                                 {0.7, 0.85, 1.0},  {kUncut, 0.85, 1.0}, {0.85, kUncut, 1.0}, {0.7, kUncut, 1.0}};
  for (const Cut& c : test::sanitized_sample(cuts, 2)) {
    const float top = std::round(static_cast<float>(c.top) * peak);
    const float bottom = std::round(static_cast<float>(c.bottom) * peak);
    int64_t cut_words = 0;
    const std::vector<float> cut = cut_flat(song, top, bottom, &cut_words);
    SCOPED_TRACE(::testing::Message() << "cut at " << c.top << " / " << c.bottom << " of the peak, " << cut_words
                                      << " words cut");
    const CutRepair repair = repair_of(song, ideal, cut);
    EXPECT_GT(repair.closer_db, c.closer_db);
    EXPECT_LT(repair.beside_share, kBesideShare);
  }
}

// Cut at 0.85 of the peak, songs come out at least 1 dB closer: songs whose
// loud tops a bus compressor flattened, so that much of them lies just below
// the cut, and songs whose drum hits vary in strength, so that only the
// hardest are cut, 16 and 55 words in 3 s (0.61 and 0.27 dB closer before).
TEST(DeclipperOnMusic, SongsCutAtTheirLoudestComeBackCloser) {
  struct Song {
    uint32_t seed;
    bool compressed, accented;
  };
  // A sanitized build runs one of each kind.
  const std::vector<Song> songs = {{3, true, false}, {5, false, true}, {4, true, false}, {20, false, true}};
  for (const Song& s : test::sanitized_sample(songs, 2)) {
    SCOPED_TRACE(s.seed);
    const std::vector<float> song = dense_song(s.seed, s.compressed, s.accented);
    float peak = 0.0f;
    for (const float w : song) peak = std::max(peak, std::fabs(w));
    const EngineRun ideal = run_declipper(song, false);
    const float top = std::round(0.85f * peak);
    int64_t cut_words = 0;
    const std::vector<float> cut = cut_flat(song, top, top, &cut_words);
    SCOPED_TRACE(::testing::Message() << cut_words << " words cut");
    const CutRepair repair = repair_of(song, ideal, cut);
    EXPECT_GT(repair.closer_db, 1.0);
    EXPECT_LT(repair.beside_share, kBesideShare);
  }
}

// With analog input every gap takes a sample more either side, and beside an
// exact cut those are the song's own samples; so a cut is rebuilt only where
// the level histograms show it, and one they do not show is left as it came:
// songs whose drum hits vary, cut at 0.85 of their peak (16 and 55 words in
// 3 s), through a row with analog input move by no word more than 500 (258
// at most). Rebuilt all the same, their words moved by up to 2426.
TEST(DeclipperOnMusic, AnalogInputLeavesCutsTheHistogramsMissAsTheyCame) {
  // A sanitized build runs the first.
  const std::vector<uint32_t> seeds = {5, 20};
  for (const uint32_t seed : test::sanitized_sample(seeds, 2)) {
    SCOPED_TRACE(seed);
    const std::vector<float> song = dense_song(seed, false, true);
    float peak = 0.0f;
    for (const float w : song) peak = std::max(peak, std::fabs(w));
    const float top = std::round(0.85f * peak);
    int64_t cut_words = 0;
    const std::vector<float> cut = cut_flat(song, top, top, &cut_words);
    const EngineRun off = run_declipper(cut, false, Row::kAnalog);
    const EngineRun on = run_declipper(cut, true, Row::kAnalog);
    ASSERT_EQ(on.delay, off.delay);
    float largest = 0.0f;
    for (size_t w = 0; w < cut.size(); ++w) largest = std::max(largest, std::fabs(on.words[w] - off.words[w]));
    EXPECT_LE(largest, 500.0f) << cut_words << " words cut";
  }
}

// A slow steady tone whose tops round to one word three and more samples
// running, every period alike, is no cut: the declipper leaves it as it came.
TEST(DeclipperOnMusic, SlowTonesWhoseTopsRoundToOneWordAreLeftAlone) {
  // 30 Hz repeats every 1470 samples exactly; at 16000 its top bends by
  // 16000 (2 pi 30 / 44100)^2 / 2 = 0.15 of a word a sample squared, so about
  // four samples round to the top word, and every period gives the same ones.
  const auto frames = static_cast<size_t>(kRate);
  std::vector<float> tone(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double v = 16000.0 * std::sin(kTwoPi * 30.0 * static_cast<double>(i) / kRate + 0.4);
    tone[2 * i] = static_cast<float>(v);
    tone[2 * i + 1] = static_cast<float>(-v);
  }
  tone = test::to_float(test::to_pcm16(tone));
  int32_t longest_top_run = 0;
  for (size_t i = 0, run = 0; i < frames; ++i) {
    run = tone[2 * i] == 16000.0f ? run + 1 : 0;
    longest_top_run = std::max(longest_top_run, static_cast<int32_t>(run));
  }
  ASSERT_GE(longest_top_run, 3);
  const EngineRun off = run_declipper(tone, false);
  const EngineRun on = run_declipper(tone, true);
  float largest = 0.0f;
  for (size_t w = 0; w < tone.size(); ++w) largest = std::max(largest, std::fabs(on.words[w] - off.words[w]));
  EXPECT_EQ(largest, 0.0f);
}

// A programme's first cut, with no earlier frames to show its level, is found
// by its steep flanks alone: one hit over a quiet 100 Hz tone, a 1 kHz cosine
// under a 0.5 ms bell whose top, 30000 on the tone's crest, is cut to four
// samples. Wherever the wave crosses the cut between the samples beside the
// run, the cut words come back within a fifth of the error the cut left
// (0.08 of it). A flank is read two samples out from the run: where the wave
// rises past the cut just after a sample, the sample beside the run lies a
// few words under the cut (8 here) as a smooth top's does, and read there
// the hit was left as it came (0.97 of the error).
struct SteepCut {
  const char* name;
  double centre;  // the hit's centre, in samples after a whole sample
  bool close_before, close_after;  // the word before, after the run within 16 of the cut
};

void PrintTo(const SteepCut& c, std::ostream* out) { *out << c.name; }

class DeclipperSteepCut : public ::testing::TestWithParam<SteepCut> {};

TEST_P(DeclipperSteepCut, LoneCutIsRebuilt) {
  const SteepCut& c = GetParam();
  constexpr double kHz = 1000.0, kBell = 22.05, kTop = 30000.0, kTone = 3000.0;
  // 0.1 s in, on a crest of the tone, which bends by under two words over
  // the hit's top.
  constexpr int kWhole = 4410 + 110;
  const double omega = kTwoPi * kHz / kRate;
  const auto hit = [&](double d) {
    return (kTop - kTone) * std::cos(omega * d) * std::exp(-d * d / (2.0 * kBell * kBell));
  };
  // The run holds the samples within 2.25 of the centre.
  const float level = static_cast<float>(std::round(hit(2.25) + kTone));
  const auto frames = static_cast<size_t>(kRate / 2);
  std::vector<float> tone(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    double v = kTone * std::sin(kTwoPi * 100.0 * t / kRate);
    if (std::fabs(t - kWhole) < 200.0) v += hit(t - kWhole - c.centre);
    tone[2 * i] = tone[2 * i + 1] = static_cast<float>(v);
  }
  tone = test::to_float(test::to_pcm16(tone));
  int64_t cut_words = 0;
  const std::vector<float> cut = cut_flat(tone, level, level, &cut_words);
  ASSERT_EQ(cut_words, 8);
  ASSERT_GT(tone[2 * (kWhole + 1)], level);
  ASSERT_EQ(level - tone[2 * (kWhole - 2)] < 16.0f, c.close_before);
  ASSERT_EQ(level - tone[2 * (kWhole + 3)] < 16.0f, c.close_after);
  const EngineRun ideal = run_declipper(tone, false);
  const EngineRun off = run_declipper(cut, false);
  const EngineRun on = run_declipper(cut, true);
  double left = 0.0, rebuilt = 0.0;
  for (size_t w = 0; w + on.delay < cut.size(); ++w) {
    if (tone[w] == cut[w]) continue;
    left += std::pow(off.words[w + off.delay] - ideal.words[w + ideal.delay], 2);
    rebuilt += std::pow(on.words[w + on.delay] - ideal.words[w + ideal.delay], 2);
  }
  EXPECT_LT(std::sqrt(rebuilt), 0.2 * std::sqrt(left));
}

const std::vector<SteepCut> kSteepCuts = {
    {"rises_just_after_a_sample", 0.255, true, false},
    {"falls_just_before_a_sample", 0.745, false, true},
    {"crosses_midway", 0.5, false, false},
};

INSTANTIATE_TEST_SUITE_P(Hits, DeclipperSteepCut, ::testing::ValuesIn(kSteepCuts),
                         [](const ::testing::TestParamInfo<SteepCut>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::declipper_music_test
