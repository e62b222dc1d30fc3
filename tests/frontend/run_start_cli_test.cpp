// The start of a run, through the program: the engine is primed on silence
// before the first sample is read, so a row starts as it runs later. From
// digital silence every written word stays near zero from the first one on,
// and a signal that starts at the first sample comes out as it does after
// seconds of silence: neither a burst nor a muted or faded head. The AM rows
// amplify the engine's anti-denormal noise so much that an engine which took
// its own output as input while primed grew it to full scale; so did the FM
// multiplex rows at the rates that carry it, and the later passes of an R128
// run that raise quiet music a long way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/steady_tones.h"

namespace kalvora::test {
namespace {

// What a run from silence may write: the output dither and the noise a row
// makes of nothing stay far below it.
constexpr int kSilenceBound = 200;

struct Row {
  const char* preset;  // "<category>/<title>" for -p, UTF-8; empty: the default preset
  int rate;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << (*row.preset != '\0' ? row.preset : "default preset") << " at " << row.rate << " Hz";
}

// The words the program writes for `input` (interleaved stereo words).
std::vector<int16_t> process(const Row& row, const std::vector<int16_t>& input) {
  std::string failure;
  const std::vector<float> written = run_preset_row(row.preset, to_float(input), row.rate, failure);
  EXPECT_TRUE(failure.empty()) << failure;
  return to_pcm16(written);
}

constexpr const char* kAmRows[] = {
    "AM RADIO STATIONS/AM Transmitter - Europe",
    "AM RADIO STATIONS/AM Transmitter - Europe - More bass",
    "AM RADIO STATIONS/AM Transmitter - North America",
    "AM RADIO STATIONS/AM Transmitter - North America - More bass",
    "AM RADIO STATIONS/Soft AM Transmitter - Europe",
    "AM RADIO STATIONS/Soft AM Transmitter - North America",
};

std::vector<Row> silence_rows() {
  std::vector<Row> rows;
  for (const char* am : kAmRows) rows.push_back({am, 44100});
  // Other kinds of row: the default preset, direct engine writes and bodies
  // of each category.
  for (const char* other : {"", "GENERIC PRESETS/Constant volume, increased stereo",
                            "GENERIC PRESETS/Ostrid - ZA2 Urban (soft)",
                            "WEB/DAB/HD RADIO STATIONS/Doruvel - Expression",
                            "FM RADIO STATIONS - EUROPE (50 µs)/Brenlow - Vava Rirovi Warm FM (50 µs)",
                            "FM RADIO STATIONS - US (75 µs)/Ulmstead - P2GL FM (75 µs)"})
    rows.push_back({other, 44100});
  for (const int rate : {48000, 32000}) {
    rows.push_back({kAmRows[0], rate});
    rows.push_back({kAmRows[5], rate});
  }
  return rows;
}

class RunFromSilence : public testing::TestWithParam<Row> {};

TEST_P(RunFromSilence, EveryWordStaysNearZeroFromTheFirst) {
  const Row& row = GetParam();
  // Half a second: the start of a run is its first tenth of a second.
  const std::vector<int16_t> silence(static_cast<size_t>(row.rate), 0);
  const std::vector<int16_t> out = process(row, silence);
  ASSERT_FALSE(out.empty());
  size_t first_beyond = out.size();
  int peak = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const int magnitude = std::abs(static_cast<int>(out[i]));
    if (magnitude > kSilenceBound && first_beyond == out.size()) first_beyond = i;
    peak = std::max(peak, magnitude);
  }
  EXPECT_LE(peak, kSilenceBound) << "first beyond " << kSilenceBound << " at frame " << first_beyond / 2 << " ("
                                 << 1000.0 * static_cast<double>(first_beyond / 2) / row.rate << " ms)";
}

// A sanitized build runs every fourth row: AM and others, at each rate.
INSTANTIATE_TEST_SUITE_P(Rows, RunFromSilence, testing::ValuesIn(sanitized_sample(silence_rows(), 4)));

// The largest word of `words` from word `from` up to word `to`.
int peak_of(const std::vector<int16_t>& words, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, words.size()); ++i)
    peak = std::max(peak, std::abs(static_cast<int>(words[i])));
  return peak;
}

// The words of the first `seconds` of interleaved stereo at `rate`.
size_t words_in(double seconds, int rate) { return 2 * static_cast<size_t>(seconds * rate); }

// The rows' "Pilot signal volume" of 9 % of full scale.
constexpr double kPilotWords = 9.0 * 32767.0 / 100.0;

class MultiplexFromSilence : public testing::TestWithParam<Row> {};

// The Candium rows switch on the stereo encoder (RDS off): at a rate that
// carries the multiplex, silence comes out as the pilot alone, a steady sine
// on both channels. From the first word on nothing may stand above what the
// pilot reaches once the run has settled, beyond what a run makes of
// nothing.
TEST_P(MultiplexFromSilence, NoWordAboveThePilotFromTheFirst) {
  const Row& row = GetParam();
  const std::vector<int16_t> silence(words_in(0.5, row.rate), 0);
  const std::vector<int16_t> out = process(row, silence);
  ASSERT_EQ(out.size(), silence.size());
  const int steady_peak = peak_of(out, words_in(0.25, row.rate), out.size());
  // What the test stands on: the settled output is the pilot at the row's level.
  ASSERT_NEAR(steady_peak, kPilotWords, kSilenceBound) << "the settled output is not the pilot alone";
  const size_t head_words = words_in(0.1, row.rate);
  size_t first_beyond = head_words;
  for (size_t i = 0; i < head_words && first_beyond == head_words; ++i)
    if (std::abs(static_cast<int>(out[i])) > steady_peak + kSilenceBound) first_beyond = i;
  EXPECT_LE(peak_of(out, 0, head_words), steady_peak + kSilenceBound)
      << "settled pilot peaks at " << steady_peak << "; the first 10 ms peak at "
      << peak_of(out, 0, words_in(0.01, row.rate)) << "; first beyond at "
      << 1000.0 * static_cast<double>(first_beyond / 2) / row.rate << " ms";
}

// The 50 µs row at 192 kHz, the 75 µs row at 176.4 kHz. A sanitized build
// runs the first.
std::vector<Row> multiplex_rows() {
  return {{"FM RADIO STATIONS - EUROPE (50 µs)/Lumvik - Candium FM (50 µs)", 192000},
          {"FM RADIO STATIONS - US (75 µs)/Lumvik - Candium FM (75 µs)", 176400}};
}

INSTANTIATE_TEST_SUITE_P(Rows, MultiplexFromSilence, testing::ValuesIn(sanitized_sample(multiplex_rows(), 2)));

// 1 kHz at -36 dBFS, at -3 dBFS, or music peaking near full scale.
enum class Signal { kQuietTone, kLoudTone, kMusic };

struct StartCase {
  Row row;
  Signal signal;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  PrintTo(c.row, out);
  static const char* const kNames[] = {"tone at -36 dBFS", "tone at -3 dBFS", "music"};
  *out << ", " << kNames[static_cast<int>(c.signal)];
}

constexpr int kRate = 44100;
constexpr double kSignalSeconds = 0.3;
// Three times the priming (2.2 s): the signal meets the blocks of the chain
// where it meets them at the first sample, so that only the start differs.
constexpr size_t kLeadFrames = 3 * 32768;
constexpr size_t kWindowFrames = kRate / 100;  // 10 ms
constexpr size_t kHeadWindows = 10;            // the first 100 ms

// The signal after `lead_frames` of silence.
std::vector<int16_t> start_signal(Signal signal, size_t lead_frames) {
  const double tone_dbfs = signal == Signal::kQuietTone ? -36.0 : -3.0;
  const std::vector<int16_t> signal_words =
      to_pcm16(signal == Signal::kMusic ? music_like(kSignalSeconds, kRate)
                                        : stereo_tone(1000.0, {{tone_dbfs, kSignalSeconds}}, kRate));
  std::vector<int16_t> words(2 * lead_frames, 0);
  words.insert(words.end(), signal_words.begin(), signal_words.end());
  return words;
}

double energy(const std::vector<int16_t>& words, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(words[i]) * words[i];
  return sum;
}

double difference_energy(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

class SignalAtFirstSample : public testing::TestWithParam<StartCase> {};

// The same signal after seconds of silence is the reference: by then the
// row runs as it does on silence, whatever its start. Its output, with
// the lead dropped, lines up word for word with the run that starts at once.
TEST_P(SignalAtFirstSample, StartsWithItsLevel) {
  const StartCase& c = GetParam();
  const std::vector<int16_t> at_once = process(c.row, start_signal(c.signal, 0));
  const std::vector<int16_t> after_lead = process(c.row, start_signal(c.signal, kLeadFrames));
  const size_t lead_words = 2 * kLeadFrames;
  const size_t head_words = 2 * kWindowFrames * kHeadWindows;
  ASSERT_GE(at_once.size(), head_words);
  ASSERT_GE(after_lead.size(), lead_words + head_words);
  const std::vector<int16_t> reference(after_lead.begin() + static_cast<std::ptrdiff_t>(lead_words),
                                       after_lead.begin() + static_cast<std::ptrdiff_t>(lead_words + head_words));
  const std::vector<int16_t> head(at_once.begin(), at_once.begin() + static_cast<std::ptrdiff_t>(head_words));

  // Each 10 ms of the head within 1 dB of the reference: no burst, no dip.
  for (size_t w = 0; w < kHeadWindows; ++w) {
    const size_t from = 2 * kWindowFrames * w;
    const double ratio_db =
        10.0 * std::log10(energy(head, from, 2 * kWindowFrames) / energy(reference, from, 2 * kWindowFrames));
    EXPECT_NEAR(ratio_db, 0.0, 1.0) << "level of the window from " << 10 * w << " ms against the reference";
  }
  // And the waveform itself: what differs is 30 dB below the signal.
  const double difference_db =
      10.0 * std::log10(difference_energy(head, reference) / energy(reference, 0, head_words));
  EXPECT_LT(difference_db, -30.0) << "the first 100 ms differ from the reference";
}

std::vector<StartCase> start_cases() {
  std::vector<StartCase> cases;
  // A quiet tone shows a head the primed state pulled down, a loud one and
  // music a burst on top of the signal.
  for (const char* am : kAmRows) cases.push_back({{am, kRate}, Signal::kQuietTone});
  for (const char* am : {kAmRows[0], kAmRows[4]}) {
    cases.push_back({{am, kRate}, Signal::kLoudTone});
    cases.push_back({{am, kRate}, Signal::kMusic});
  }
  cases.push_back({{"", kRate}, Signal::kMusic});
  cases.push_back({{"FM RADIO STATIONS - US (75 µs)/Ulmstead - P2GL FM (75 µs)", kRate}, Signal::kMusic});
  return cases;
}

// A sanitized build runs every third case.
INSTANTIATE_TEST_SUITE_P(Rows, SignalAtFirstSample, testing::ValuesIn(sanitized_sample(start_cases(), 3)));

// Quiet music for an R128 run to -10 LUFS on the default preset: it peaks
// at `music_dbfs` and fades in over its first 100 ms from `fade_from_db`
// below that, in even steps of dB, so that its first 10 ms peak at one word.
struct QuietStart {
  double music_dbfs;
  double fade_from_db;
};

void PrintTo(const QuietStart& c, std::ostream* out) {
  *out << "music at " << c.music_dbfs << " dBFS, fading in from " << c.fade_from_db << " dB";
}

std::vector<int16_t> fading_in_music(const QuietStart& c) {
  constexpr double kFadeSeconds = 0.1;
  // music_like peaks at -1 dBFS.
  std::vector<float> music = scaled(music_like(2.0, kRate), std::pow(10.0, (c.music_dbfs + 1.0) / 20.0));
  for (size_t i = 0; i < music.size(); ++i) {
    const double t = static_cast<double>(i / 2) / kRate;
    music[i] *= static_cast<float>(std::pow(10.0, c.fade_from_db * (1.0 - std::min(t / kFadeSeconds, 1.0)) / 20.0));
  }
  return to_pcm16(music);
}

// Each engine pass of an R128 run ends with one verdict line.
int engine_passes(const std::string& messages) {
  int passes = 0;
  for (const std::string_view verdict : {"R128 output is too", "R128 target level reached"})
    for (size_t at = messages.find(verdict); at != std::string::npos; at = messages.find(verdict, at + 1)) ++passes;
  return passes;
}

class R128QuietStart : public testing::TestWithParam<QuietStart> {};

// The later passes of an R128 run raise quiet music by up to eight times;
// an engine primed on its own output there started with a burst near full
// scale. The bound: in the input the first 10 ms lie 59 to 69 dB below the
// music's peak. The run raises both, the quiet start more (compressors and
// AGC rest at their largest gain after silence), but it does not close half
// of that distance in dB: the first 10 ms of output stay at least half as
// far below the music's peak as they were in the input, some 30 dB (the run
// keeps them about 70 dB below).
TEST_P(R128QuietStart, FirstWordsStayFarBelowTheMusic) {
  const std::vector<int16_t> input = fading_in_music(GetParam());
  const size_t start_words = words_in(0.01, kRate);
  ASSERT_EQ(peak_of(input, 0, start_words), 1) << "the input's first 10 ms";
  std::string failure;
  std::string messages;
  const std::vector<int16_t> out =
      to_pcm16(run_preset_row("", to_float(input), kRate, failure, {"-1", "--r128-target", "10"}, &messages));
  ASSERT_TRUE(failure.empty()) << failure;
  ASSERT_GE(engine_passes(messages), 2) << "no later pass ran:\n" << messages;
  const double input_distance_db = 20.0 * std::log10(peak_of(input, 0, input.size()));
  const int music_peak = peak_of(out, words_in(0.1, kRate), out.size());
  const double bound = music_peak * std::pow(10.0, -0.5 * input_distance_db / 20.0);
  EXPECT_LE(peak_of(out, 0, start_words), std::lround(bound))
      << "music peaks at " << music_peak << "; the input's first 10 ms lay " << std::lround(input_distance_db)
      << " dB below its music";
}

// At -31 dBFS one later pass at the largest gain, then the final scaling; at
// -21 dBFS several later passes that close in on the target. A sanitized
// build runs the first.
std::vector<QuietStart> quiet_starts() { return {{-31.0, -60.0}, {-21.0, -70.0}}; }

INSTANTIATE_TEST_SUITE_P(Runs, R128QuietStart, testing::ValuesIn(sanitized_sample(quiet_starts(), 2)));

}  // namespace
}  // namespace kalvora::test
