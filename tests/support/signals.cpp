/*
 * Builds repeatable test audio sample by sample and converts it between float and 16-bit words.
 * The generators return interleaved left and right floats on the 16-bit scale, and their levels in
 * dB are relative to kFullScale. Random parts draw from a generator seeded in each call, so no
 * state passes between calls. Only to_pcm16 limits the range; the other functions may return
 * values beyond 16 bits.
 */
#include "support/signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kalvora::test {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Equal temperament around note 69 at 440 Hz: 12 notes up doubles the frequency, and note 60 gives
// about 261.6 Hz.
double note_frequency(int midi_note) { return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0); }

// Uniform in [-1, 1) from the engine-independent Mersenne twister.
double uniform(std::mt19937& generator) { return generator() / 2147483648.0 - 1.0; }

}  // namespace

std::vector<float> stereo_tone(double frequency, const std::vector<ToneSegment>& segments, int sample_rate) {
  std::vector<float> out;
  // Declared outside the segment loop and advanced through silent segments too, so a change of
  // level never makes the sine jump in phase.
  double phase = 0.0;
  const double step = kTwoPi * frequency / sample_rate;
  for (const ToneSegment& segment : segments) {
    // A level of -20 gives an amplitude of 3276.8; at -200 or below it is exactly zero, not merely
    // tiny.
    const double amplitude = segment.dbfs <= -200.0 ? 0.0 : kFullScale * std::pow(10.0, segment.dbfs / 20.0);
    const auto frames = static_cast<size_t>(std::llround(segment.seconds * sample_rate));
    for (size_t i = 0; i < frames; ++i) {
      const auto value = static_cast<float>(amplitude * std::sin(phase));
      out.push_back(value);
      out.push_back(value);
      // Wrapping keeps the phase small, so long tones do not lose precision in the sine.
      phase = std::fmod(phase + step, kTwoPi);
    }
  }
  return out;
}

// Mixes every voice in double at an arbitrary scale and sets the final level only at the end, so
// the voice gains matter only relative to each other.
std::vector<float> music_like(double seconds, int sample_rate, uint32_t seed) {
  std::mt19937 generator(seed);
  const auto frames = static_cast<size_t>(std::llround(seconds * sample_rate));
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  const double beat = 0.5;  // 120 beats per minute
  // Four chords of one bar each: C, A minor, F, G (MIDI notes).
  const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int lead[16] = {72, 74, 76, 79, 76, 74, 72, 69, 72, 76, 77, 81, 79, 77, 76, 74};
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const int beat_index = static_cast<int>(t / beat);
    const double in_beat = t - beat_index * beat;
    // Four beats make a bar of 2 s, and the four chords repeat after 8 s. At t = 5.3 the beat
    // index is 10, and 10 / 4 = 2 picks the third chord.
    const int* chord = chords[(beat_index / 4) % 4];
    // Pad: three notes with four harmonics, slow swell per bar.
    const double swell = 0.6 + 0.4 * std::sin(kTwoPi * t / (4 * beat));
    // Each note runs 1 ms ahead of the one before it. The first note is stronger on the left and
    // the last on the right, while the middle one is equal on both.
    for (int n = 0; n < 3; ++n) {
      double note = 0.0;
      for (int k = 1; k <= 4; ++k) note += std::sin(kTwoPi * k * note_frequency(chord[n]) * (t + 0.001 * n)) / k;
      left[i] += 0.05 * swell * note * (n == 0 ? 1.2 : 0.8);
      right[i] += 0.05 * swell * note * (n == 2 ? 1.2 : 0.8);
    }
    // Bass on every beat, root an octave and a half down.
    const double bass_envelope = std::exp(-in_beat * 6.0);
    const double bass_frequency = note_frequency(chord[0] - 24);
    const double bass = bass_envelope * (std::sin(kTwoPi * bass_frequency * t) + 0.3 * std::sin(kTwoPi * 2 * bass_frequency * t));
    left[i] += 0.2 * bass;
    right[i] += 0.2 * bass;
    // Kick on every beat: a falling sine.
    const double kick_frequency = 45.0 + 75.0 * std::exp(-in_beat * 30.0);
    const double kick = std::exp(-in_beat * 14.0) * std::sin(kTwoPi * kick_frequency * in_beat);
    left[i] += 0.3 * kick;
    right[i] += 0.3 * kick;
    // Snare on beats 2 and 4, hi-hat on the off-beats.
    const double noise = uniform(generator);
    // The index counts from zero, so odd values are beats 2 and 4. The noise value is drawn for
    // every frame, used or not, so its sequence depends only on the frame number.
    if (beat_index % 2 == 1) {
      const double snare = std::exp(-in_beat * 18.0) * (0.7 * noise + 0.3 * std::sin(kTwoPi * 200.0 * in_beat));
      left[i] += 0.15 * snare;
      right[i] += 0.15 * snare;
    }
    const double off_beat = in_beat - beat / 2;
    if (off_beat >= 0.0) {
      const double hat = std::exp(-off_beat * 60.0) * noise;
      left[i] += 0.04 * hat;
      right[i] += 0.07 * hat;
    }
    // Lead: eighth notes with vibrato, panned right.
    const int step_index = static_cast<int>(t / (beat / 2));
    const double in_step = t - step_index * (beat / 2);
    const double vibrato = 1.0 + 0.004 * std::sin(kTwoPi * 5.5 * t);
    // The note fades in over 25 ms (0.025 x 40 = 1), which avoids a click at each step, while the
    // exponential lets it decay. The 16 steps last 4 s, half the chord cycle.
    const double lead_note = std::sin(kTwoPi * note_frequency(lead[step_index % 16]) * vibrato * t) *
                             std::min(1.0, in_step * 40.0) * std::exp(-in_step * 3.0);
    left[i] += 0.06 * lead_note;
    right[i] += 0.12 * lead_note;
  }
  // The small floor keeps the division below finite when there are no frames or only silence.
  double peak = 1e-9;
  for (size_t i = 0; i < frames; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  // One gain for both channels keeps the panning; the loudest sample lands at about 29200.
  const double gain = kFullScale * std::pow(10.0, -1.0 / 20.0) / peak;
  std::vector<float> out(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = static_cast<float>(left[i] * gain);
    out[2 * i + 1] = static_cast<float>(right[i] * gain);
  }
  return out;
}

std::vector<float> stereo_noise(double rms_dbfs, double seconds, int sample_rate, uint32_t seed) {
  std::mt19937 generator(seed);
  // Uniform noise in [-a, a) has RMS a / sqrt(3); a full-scale sine's RMS is
  // full scale / sqrt(2).
  const double rms = kFullScale / std::sqrt(2.0) * std::pow(10.0, rms_dbfs / 20.0);
  // At -20 dB the RMS is about 2317 and the amplitude about 4013. Above roughly -1.8 dB the
  // amplitude passes full scale, and nothing is clamped here.
  const double amplitude = rms * std::sqrt(3.0);
  std::vector<float> out(2 * static_cast<size_t>(std::llround(seconds * sample_rate)));
  // Each word takes its own draw, so left and right are independent noise.
  for (float& sample : out) sample = static_cast<float>(amplitude * uniform(generator));
  return out;
}

std::vector<float> scaled(std::vector<float> samples, double gain) {
  for (float& sample : samples) sample = static_cast<float>(sample * gain);
  return samples;
}

std::vector<int16_t> to_pcm16(const std::vector<float>& samples) {
  std::vector<int16_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Halves round away from zero (0.5 to 1, -0.5 to -1). The clamp comes before the narrowing
    // cast, so 32768 becomes 32767 and does not wrap.
    out[i] = static_cast<int16_t>(std::clamp(std::lround(samples[i]), -32768L, 32767L));
  }
  return out;
}

std::vector<float> to_float(const std::vector<int16_t>& samples) {
  // Values keep the 16-bit scale and each one fits a float exactly, so to_pcm16 gives the same
  // words back.
  return std::vector<float>(samples.begin(), samples.end());
}

}  // namespace kalvora::test
