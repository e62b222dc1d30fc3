/*
 * Makes steady tones, runs the kalvora program on them and measures how much the level of their
 * partials fluctuates in what it wrote. A test would pass the words from steady_tone_words through
 * run_preset_row and hand the result to one of the modulation functions. Those round to 16 bits,
 * take the mono sum and cut off both ends before measuring. Words stay interleaved stereo on the
 * 16-bit scale throughout, and the sample rate must be the same at each step.
 */
#include "support/steady_tones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "support/band_lag.h"
#include "support/level_modulation.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {

const char* steady_tone_name(SteadyTone tone) {
  switch (tone) {
    case SteadyTone::k1kHz:
      return "1 kHz";
    case SteadyTone::k2kHz:
      return "2 kHz";
    case SteadyTone::kHarmonic220:
      return "220 Hz harmonic";
    case SteadyTone::kEqualPartials220:
      return "220 Hz equal partials";
  }
  return "";
}

std::vector<float> steady_tone_words(SteadyTone tone, double seconds, int rate) {
  const double peak = kFullScale * std::pow(10.0, -10.0 / 20.0);
  // The cast drops a fraction of a frame: 0.00015 s at 10000 gives 1 frame.
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> words(2 * frames);
  for (size_t t = 0; t < frames; ++t) {
    const double s = static_cast<double>(t) / rate;
    double x = 0.0;
    if (tone == SteadyTone::kHarmonic220) {
      // The sum of 1/k up to 20 is about 3.598, so dividing by 3.6 keeps the tone below `peak`
      // however the partials line up. The added k is a phase in radians that sets them apart.
      for (int k = 1; k <= 20; ++k) x += peak / (3.6 * k) * std::sin(2.0 * std::numbers::pi * 220.0 * k * s + k);
    } else if (tone == SteadyTone::kEqualPartials220) {
      // Twenty partials of peak / sqrt(20) carry the sine's power.
      for (int k = 1; k <= 20; ++k) {
        x += peak / std::sqrt(20.0) *
             std::cos(2.0 * std::numbers::pi * 220.0 * k * s + std::numbers::pi * k * (k - 1) / 20.0);
      }
    } else {
      x = peak * std::sin(2.0 * std::numbers::pi * (tone == SteadyTone::k1kHz ? 1000.0 : 2000.0) * s);
    }
    words[2 * t] = words[2 * t + 1] = static_cast<float>(x);
  }
  // The round trip leaves exactly the values a 16-bit file can hold, so converting them again in
  // run_preset_row changes nothing.
  return to_float(to_pcm16(words));
}

std::vector<double> steady_tone_partials(SteadyTone tone) {
  if (tone == SteadyTone::k1kHz) return {1000.0};
  if (tone == SteadyTone::k2kHz) return {2000.0};
  if (tone == SteadyTone::kEqualPartials220) {
    std::vector<double> partials;
    // Only the lower ten of the twenty partials, up to 2200 Hz, are listed for measuring.
    for (int k = 1; k <= 10; ++k) partials.push_back(220.0 * k);
    return partials;
  }
  return {660.0, 880.0, 1100.0, 1320.0, 1540.0, 1760.0, 1980.0, 2200.0};
}

namespace {

// The mono sum of the written words from `from_seconds` on, less the last
// tenth of a second (empty when the words end within half a second of
// `from_seconds`).
std::vector<double> settled_mono(const std::vector<float>& words, int rate, double from_seconds) {
  const std::vector<double> mono = mono_sum(to_float(to_pcm16(words)));
  // A negative start counts as zero, which also keeps the cast to an unsigned type valid.
  const auto first = static_cast<size_t>(std::max(0.0, from_seconds) * rate);
  // Half a second must remain, so at least 0.4 s is left after the tail is cut. At 48000 and a
  // start of 0.5 s, one second of words just passes and keeps frames 24000 to 43199.
  if (mono.size() < first + static_cast<size_t>(rate / 2)) return {};
  return std::vector<double>(mono.begin() + static_cast<std::ptrdiff_t>(first), mono.end() - rate / 10);
}

}  // namespace

double steady_tone_modulation(const std::vector<float>& words, int rate, SteadyTone tone, double modulation_hz,
                              double from_seconds) {
  const std::vector<double> settled = settled_mono(words, rate, from_seconds);
  // Words too short to measure also give 0.0, so a caller must check their length to tell that
  // from a steady level.
  if (settled.empty()) return 0.0;
  double worst = 0.0;
  // The worst partial counts, so a flutter in one of them is not averaged away by the others.
  for (const double hz : steady_tone_partials(tone))
    worst = std::max(worst, level_modulation(settled, rate, hz, modulation_hz));
  return worst;
}

double steady_tone_partial_modulation(const std::vector<float>& words, int rate, double partial_hz,
                                      double modulation_hz, double from_seconds) {
  const std::vector<double> settled = settled_mono(words, rate, from_seconds);
  return settled.empty() ? 0.0 : level_modulation(settled, rate, partial_hz, modulation_hz);
}

// `failure` is written only when something went wrong and is otherwise left as the caller had it.
std::vector<float> run_preset_row(const std::string& preset, const std::vector<float>& words, int rate,
                                  std::string& failure, const std::vector<std::string>& options,
                                  std::string* messages) {
  // Input and output live here until the function returns, so the output has to be read back
  // before then.
  ScratchDirectory dir;
  WavLayout layout;
  layout.sample_rate = rate;
  write_file(dir.file("in.wav"), make_wav(to_pcm16(words), layout));
  ProgramRun program;
  program.args = {dir.file("in.wav"), dir.file("out.wav"), "-q"};
  if (preset.empty()) {
    program.args.insert(program.args.end(), {"-s", ""});
  } else {
    program.args.insert(program.args.end(), {"-p", preset});
  }
  // The caller's options come last on the command line, after the preset.
  program.args.insert(program.args.end(), options.begin(), options.end());
  const ProgramResult result = run_kalvora(program);
  // Copied before the checks, so the caller gets the messages of a failed run too.
  if (messages != nullptr) *messages = result.err;
  // A warning fails the run even with exit status 0. A program ended by a signal shows up as "exit
  // -1".
  if (result.exit_code != 0 || result.err.find("Warning") != std::string::npos) {
    failure = "exit " + std::to_string(result.exit_code) + ": " + result.err;
    return {};
  }
  const auto written = parse_wav(read_file(dir.file("out.wav")));
  // Both sizes count single words of both channels, not frames.
  if (!written.has_value() || written->samples.size() != words.size()) {
    failure = "the output is missing or of another length";
    return {};
  }
  return to_float(written->samples);
}

}  // namespace kalvora::test
