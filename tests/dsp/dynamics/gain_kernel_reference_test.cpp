// The gain kernel against a plain scalar model of its general form, in double
// precision with the six switches as run-time values, for all 144 members on
// random peak planes and settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/dynamics/gain_kernel_rig.h"

namespace kalvora::gain_kernel_reference_test {

using test::GainKernelRig;

// ---- The model -------------------------------------------------------------

struct ModelChannel {
  // A fresh channel starts at unity gain with full hold and no inertia. fast_gain_prev is the fast
  // gain from which the previous call started.
  double main_gain = 1, fast_gain = 1, fast_gain_prev = 1;
  double main_hold = 1, fast_hold = 1, main_inertia = 0, fast_inertia = 0, fast_engage = 0;
  // split_main_gain and split_gain are snapshots taken at the block's split point.
  // limiter_gain_min is a running minimum that model_kernel lowers but never resets.
  double limiter_gain = 1, split_main_gain = 1, split_gain = 1, limiter_gain_min = 1;
  std::array<uint64_t, 128> histogram{};
  uint64_t histogram_total = 0;
  // The tracks change meaning within a call: this one holds engagement weights first and, with a
  // positive look-ahead, the mixed gains afterwards.
  std::vector<double> engage_track = std::vector<double>(kGainTrackLength, 1.0);
  std::vector<double> gain_track = std::vector<double>(kGainTrackLength, 1.0);
};

// model_kernel reads raw, overwrites limiter_envelope, raises smooth in place and scales audio in
// place.
struct ModelPlanes {
  std::vector<double> raw, limiter_envelope, smooth, audio;
};

using Curve = std::array<double, kGainCurveLength>;

// Values the kernel carries from sample to sample, and the tables and
// per-call factors that are defined in single precision, are rounded to float;
// everything within one sample's step is computed in double.
double stored(double v) { return static_cast<float>(v); }

// The entries as the tables are defined: a single-precision power, and for
// the attack curves the reciprocal of one fused multiply-add.
Curve model_curve(bool attack, float gamma, float coefficient) {
  Curve t{};
  const float e = 1.0f / std::max(gamma, 1e-6f);
  for (int i = 0; i < kGainCurveLength; ++i) {
    // Entry 64 is x = 0 and each 64 entries add 1, so entry 320 is x = 4. With gamma 2 its power
    // is 2, and an attack coefficient of 0.5 gives 1 / (1 + 0.5 * 2) = 0.5. Entries below 64 stay
    // at x = 0, which gives 1 for attack and 0 for release.
    const float x = i < 64 ? 0.0f : static_cast<float>(i - 64) * 0.015625f;
    const float p = std::pow(x, e);
    t[i] = attack ? stored(1.0 / std::fma(coefficient, p, 1.0f)) : stored(double{coefficient} * p);
  }
  return t;
}

double model_lookup(const Curve& t, double y) {
  // Position 638 and above, negative positions and NaN all use the segment from 638 to 639. At 700
  // the fraction is 62, so that segment is continued as a straight line and no entry past 639 is
  // read.
  const int i = (y >= 0 && y < 638) ? static_cast<int>(y) : 638;
  const double f = y - i;
  return t[i] + f * (t[i + 1] - t[i]);
}

double model_attack(const Curve& t, double y) {
  const double v = model_lookup(t, y);
  return y >= 639 ? std::max(v, 1.0 / 128.0) : v;
}

// Everything the model reads for one call, taken from the settings and the
// kernel's arguments, in double.
struct ModelCall {
  // These are the switches the member is meant to have, passed in by the test and not derived from
  // the settings.
  KernelFlags flags;
  bool gains_only = false;
  double feedback = 0, inertia = 0, ratio = 1, drop = 1, limit = 1, envelope_k = 0;
  double output_gain = 1, hold_step = 1, gate_scale = 1, knee_low = 1, knee_high = 1, threshold = 1;
  double main_release = 0, fast_release = 0, main_drift = 0, fast_drift = 0, limiter_rise = 1;
  double dr_speed = 1, dr_floor = 0;
  int look_ahead = 0;
  bool slope_mode = true;
  int block_length = 0, overlap = 0;
  uint32_t draw = 0;
  Curve main_attack{}, main_release_curve{}, fast_attack{}, fast_release_curve{};
  const float* static_table = nullptr;
  const float* knee_table = nullptr;
};

// Call this after begin_block, since it reads the coefficients and shared tables which that call
// fills in.
ModelCall model_call(const GainKernelRig& rig, const KernelFlags& flags, bool gains_only, int channel) {
  const BandKernelSettings& s = rig.settings;
  const BandKernelArguments& a = rig.coefficients.arguments;
  const BandKernelCoefficients& c = rig.coefficients;
  ModelCall m;
  m.flags = flags;
  m.gains_only = gains_only;
  m.feedback = s.feedback;
  m.inertia = s.inertia;
  m.ratio = s.fast_attack_ratio;
  m.drop = s.loud_burst_minimum_drop;
  m.limit = stored(static_cast<double>(s.limit_level) / std::max(0.01, static_cast<double>(rig.fields.level_correction)));
  // The exponent keeps the decay per second independent of the sample rate. A distortion of 0.19
  // keeps 0.81 per sample at 44100 Hz and 0.9 at 88200 Hz, where two samples again give 0.81.
  m.envelope_k = std::pow(1.0f - s.limiter_attack_distortion, 44100.0f / std::max(1.0f, rig.fields.sample_rate));
  m.output_gain = a.output_gain;
  m.hold_step = a.hold_step;
  m.gate_scale = a.gate_scale;
  m.knee_low = a.knee_low;
  m.knee_high = a.knee_high;
  m.threshold = a.threshold;
  m.main_release = a.main_release_step;
  m.fast_release = a.fast_release_step;
  m.main_drift = c.main_continuous_step;
  m.fast_drift = c.fast_continuous_step;
  m.limiter_rise = c.limiter_release_factor;
  m.dr_speed = c.dynamic_release_speed;
  m.dr_floor = c.dynamic_release_floor;
  // Milliseconds become samples, rounded to the nearest: 1 ms at 44100 Hz is 44.1 and gives 44. A
  // short enough time rounds to 0, which moves the limiter into the main loop of model_kernel.
  m.look_ahead = static_cast<int>(std::trunc(0.001 * s.look_ahead_time * rig.fields.sample_rate + 0.5));
  m.slope_mode = s.slope_mode != 0;
  m.block_length = c.block_length;
  m.overlap = c.overlap_length;
  m.draw = rig.shared.histogram_draw[static_cast<size_t>(channel)];
  m.main_attack = model_curve(true, s.attack_gamma, a.main_attack_coeff);
  m.main_release_curve = model_curve(false, s.release_gamma, a.main_release_step);
  m.fast_attack = model_curve(true, s.attack_gamma, a.fast_attack_coeff);
  m.fast_release_curve = model_curve(false, s.release_gamma, a.fast_release_step);
  // The static curves are the kernel's own tables, not rebuilt here, so an error in them would not
  // show as a difference. The pointers hold only while the rig lives.
  m.static_table = rig.shared.static_gain_table();
  m.knee_table = rig.shared.knee_gain_table();
  return m;
}

double model_static_lookup(const float* t, double y) {
  // The clamp and the cap at 128 keep i + 1 at 129 or below. Position 129 itself reads entry 128
  // with fraction 1, which is exactly entry 129.
  y = std::clamp(y, 0.0, 129.0);
  const int i = std::min(static_cast<int>(y), 128);
  const double f = y - i;
  return (1 - f) * t[i] + f * t[i + 1];
}

// The static compressor gain of a level; the position is a named quantity.
double model_static_gain(const ModelCall& m, double v) {
  // Above the knee the table is indexed by the inverse of the level: twice the threshold reads
  // entry 64. Testing this bound first sends a level equal to both knee limits to the static
  // table.
  if (v >= m.knee_high) return stored(model_static_lookup(m.static_table, stored(128 * m.threshold / v)));
  if (v <= m.knee_low) return m.static_table[128];
  return stored(model_static_lookup(m.knee_table, stored(v * 128 / m.knee_high)));
}

// A working copy of one path's state. It goes back to the channel only at the split point, so
// samples after the split leave no trace in it.
struct ModelPath {
  double gain, hold, inertia;
  const Curve* attack;
  const Curve* release;
  double release_rate, drift;
};

// One sample of one gain path with every switch a run-time value. Every
// quantity the kernel names is a float when formed; each formula is evaluated
// in double.
void model_gain_step(const ModelCall& m, ModelPath& p, double raw, double smooth, bool limit_before_compress) {
  const double f = m.flags.feedback_mode == FeedbackMode::off  ? 0.0
                   : m.flags.feedback_mode == FeedbackMode::on ? 1.0
                                                               : m.feedback;
  // The factor k places the detector before or after the gain: f = 0 measures the input, f = 1 the
  // input times the current gain. With f = 0.5 and a gain of 0.5, k is 0.75.
  const double k = stored(f * p.gain + (1 - f));
  // Levels are held at 1 or more, so silence cannot put a zero into the divisions below.
  const double e = std::max(1.0, raw);
  double attack_level = stored(k * e);
  if (limit_before_compress) {
    const double u = stored(p.gain * e);
    // The level is scaled down as if a limiter had already acted on the compressed peak. With a
    // limit of 8000 and u = 16000 the detector sees half the level; below the limit the factor is
    // 1.
    attack_level = stored(k * e * (std::min(u, m.limit) / u));
  }
  const double attack_target = model_static_gain(m, attack_level);
  const bool release_branch = m.flags.gass_mode != GassMode::on;
  if (p.gain > attack_target) {
    // Position 64 is a ratio of 1, where the attack factor is 1. A gain of 1 with target 0.5 reads
    // entry 128; at coefficient 0.5 that is 0.667, so this sample moves the gain only part of the
    // way.
    const double position = stored(64 * p.gain / attack_target);
    p.gain = stored(p.gain * stored(model_attack(*p.attack, position)));
    // With hold at 0 the release increment is multiplied by zero. The callers raise hold by
    // hold_step after each sample, so release fades back in after an attack.
    p.hold = 0;
    p.inertia = 0;
  } else if (release_branch) {
    // Release looks at the smoothed peak while attack looks at the raw one. If the raw peak asks
    // for no attack and the smoothed one allows no release, the gain stays where it is.
    const double release_target = model_static_gain(m, stored(k * std::max(1.0, smooth)));
    if (release_target > p.gain) {
      const bool dynamic = m.flags.dynamic_release;
      // The goal lies between the target and 1: with a target of 0.5 and dr_floor of 0.5 it is 1 /
      // 1.5 = 0.667. It only speeds up the release through the curve position, as the gain is
      // still capped at release_target.
      const double goal = dynamic ? stored(1.0 / (m.dr_floor + (1 - m.dr_floor) / release_target)) : release_target;
      const double position = stored(64 * goal / p.gain);
      // Quiet passages slow the release by the square of this weight: at half the gate level the
      // increment is a quarter.
      const double w = stored(std::min(1.0, smooth * m.gate_scale));
      const double rel = stored((1 + p.inertia * m.inertia) * stored(model_lookup(*p.release, position)));
      double increment = stored(rel * w * w);
      // The second term is a constant rate without the gate weight, so some release remains in
      // quiet passages when dr_speed is below 1.
      if (dynamic) increment = stored(m.dr_speed * (w * w * rel) + (1 - m.dr_speed) * p.release_rate);
      const double rise = stored(p.hold * increment);
      // Inertia adds up the rises since the last attack and feeds back into rel, so a long release
      // accelerates until the next attack clears it.
      p.inertia = stored(p.inertia + rise);
      p.gain = stored(std::min(p.gain * (1 + rise), release_target));
    }
  }
  // Drift follows the attack or release of the same sample and ends at unity. With gass_mode on it
  // is the one thing that raises the gain, because the release branch is skipped.
  if (m.flags.gass_mode != GassMode::off) p.gain = stored(std::min(1.0, p.gain * stored(1 + p.drift)));
}

int model_bin(double gain, uint32_t draw) {
  // The draw shifts the gain by a fraction of a bin: gain 0.5 with draw 16384 gives 64.5 and lands
  // in bin 64. Unity gain, anything above it, negatives and NaN land in bin 127.
  const double v = gain * 128 + draw / 32768.0;
  return (v >= 0 && v < 127) ? static_cast<int>(v) : 127;
}

void model_slope(std::vector<double>& g, int n, double output_gain, std::vector<double>* audio) {
  const double factor = stored(1.0075);
  // The backward pass makes the gain start falling ahead of a drop, and the forward pass below
  // limits how fast it recovers. A drop to half is spread over about 93 samples, since 1.0075 to
  // the 93rd power is about 2.
  for (int i = n - 2; i >= 0; --i) g[i] = stored(std::min(g[i], factor * g[i + 1]));
  double r = g[0];
  for (int i = 0; i < n; ++i) {
    r = stored(std::min(g[i], factor * r));
    if (audio) {
      (*audio)[i] = stored((*audio)[i] * output_gain * r);
    } else {
      // Without audio the smoothed gains replace the track and output_gain has no effect.
      g[i] = r;
    }
  }
}

void model_kernel(const ModelCall& m, ModelChannel& ch, ModelPlanes& pl) {
  const int n = m.block_length;
  // Samples from split onwards shape this block's output, but the next call resumes from the state
  // saved at split.
  const int split = n - m.overlap;
  // A gain outside this range, NaN included, restarts at unity instead of spreading through the
  // recurrences.
  auto sanitize = [](double v) { return (v >= 1e-11 && v < 1e5) ? v : 1.0; };
  const double main_start = sanitize(ch.main_gain);
  const double fast_start = sanitize(ch.fast_gain);
  // Read this before the next line overwrites it: the fast path measures its drop against the
  // start of the previous call, not of this one.
  const double reference = sanitize(ch.fast_gain_prev);
  ch.fast_gain_prev = fast_start;

  const double s = stored(1 - m.envelope_k);
  double z = 0;
  for (int i = n - 1; i >= 0; --i) {
    // Run backwards, the envelope rises at once and decays towards earlier samples, so it
    // announces a peak before it arrives. With s = 0.1, 1000 ahead of silence becomes 900 one
    // sample earlier.
    z = stored(std::max(pl.raw[i], z - s * std::max(0.0, z - pl.raw[i])));
    pl.limiter_envelope[i] = z;
    pl.smooth[i] = std::max(pl.smooth[i], pl.raw[i]);
  }
  for (int i = 0; i < n; ++i) {
    // The forward sweep goes on from the backward value at sample 0 and feeds smooth alone, adding
    // the decay after each peak. Both sweeps leave smooth at or above raw.
    z = stored(std::max(pl.raw[i], z - s * std::max(0.0, z - pl.raw[i])));
    pl.smooth[i] = std::max(pl.smooth[i], z);
  }

  // The fast path runs over the whole block first, because the main loop reads its gain and
  // engagement tracks.
  if (m.flags.fast_attack) {
    ModelPath p{fast_start, ch.fast_hold, ch.fast_inertia, &m.fast_attack, &m.fast_release_curve, m.fast_release,
                m.fast_drift};
    double hold = ch.fast_engage;
    for (int i = 0; i < n; ++i) {
      // State is saved before sample split is processed. Without overlap the loop never reaches
      // that index, so the save is repeated after it.
      if (i == split) {
        ch.fast_gain = p.gain;
        ch.fast_hold = p.hold;
        ch.fast_engage = hold;
        ch.fast_inertia = p.inertia;
      }
      model_gain_step(m, p, pl.raw[i], pl.smooth[i], false);
      // With a reference of 1, a minimum drop of 2 and a fast gain of 0.4, this is 1 / 0.8 - 1 =
      // 0.25 and asks for an engagement of 0.5. Smaller falls than the minimum drop give 0.
      const double drop = stored(std::clamp(reference / stored(p.gain * m.drop) - 1, 0.0, 0.5));
      hold = std::max(hold, 2 * drop);
      const double excess = stored(main_start / p.gain - 1);
      // Engagement ends once the fast gain is back at the main gain's starting value, where excess
      // reaches 0.
      hold = std::max(0.0, std::min(excess, hold));
      ch.gain_track[i] = p.gain;
      // The first 0.1 of hold is ignored and the rest stretched to 0..1, so a hold of 0.5 gives a
      // weight of 0.444.
      ch.engage_track[i] = stored(std::max(0.0, stored(hold - 0.1f)) * 1.1111112f);
      p.hold = stored(std::min(1.0, p.hold + m.hold_step));
    }
    if (split == n) {
      ch.fast_gain = p.gain;
      ch.fast_hold = p.hold;
      ch.fast_engage = hold;
      ch.fast_inertia = p.inertia;
    }
    // Integer division decides how many last entries stay out of the sweep: an overlap of 448
    // leaves out four, 64 leaves out none. The sweep lets engagement build up ahead of a burst,
    // halving over about 1733 samples.
    const int end = n - m.overlap / 100;
    for (int j = end - 2; j >= 0; --j) ch.engage_track[j] = std::max(ch.engage_track[j], 0.9996 * ch.engage_track[j + 1]);
  }

  ModelPath p{main_start, ch.main_hold, ch.main_inertia, &m.main_attack, &m.main_release_curve, m.main_release,
              m.main_drift};
  double limiter = ch.limiter_gain;
  double mixed = 1;
  const bool in_loop_limit = !m.flags.look_ahead || m.look_ahead == 0;
  auto checkpoint = [&] {
    ch.main_gain = ch.split_main_gain = p.gain;
    // mixed still belongs to the sample before the split; if split is 0 there is no such sample
    // and unity is stored.
    ch.split_gain = split > 0 ? mixed : 1.0;
    ch.main_hold = p.hold;
    ch.limiter_gain = limiter;
    ch.main_inertia = p.inertia;
    ch.histogram[static_cast<size_t>(model_bin(p.gain, m.draw))] += 1;
    ch.histogram_total += 1;
  };
  for (int i = 0; i < n; ++i) {
    if (i == split) checkpoint();
    model_gain_step(m, p, pl.raw[i], pl.smooth[i], m.flags.limit_before_compress);
    mixed = p.gain;
    if (m.flags.fast_attack) {
      const double w = ch.engage_track[i];
      // The outer minimum means the fast path can lower the gain but never raise it. With w = 0.5,
      // a main gain of 0.8, ratio 1 and a fast gain of 0.4, the result is 0.6.
      mixed = stored(std::min(p.gain, (1 - w) * p.gain + w * m.ratio * ch.gain_track[i]));
    }
    if (in_loop_limit) {
      const double recovered = stored(std::min(1.0, limiter * m.limiter_rise));
      const double ceiling = stored(m.limit / std::max(1.0, stored(mixed * pl.limiter_envelope[i])));
      const double floor = stored(m.limit / std::max(m.limit, stored(mixed * pl.smooth[i])));
      // The floor wins over the ceiling. With a limit of 10000, an envelope product of 20000 and a
      // smooth product of 16000, the ceiling is 0.5 but the gain stops at 0.625. Both planes are
      // at least raw, so the limited peak still stays within the limit, rounding aside.
      limiter = std::max(std::min(recovered, ceiling), floor);
      ch.limiter_gain_min = std::min(ch.limiter_gain_min, limiter);
      if (m.flags.look_ahead) {
        ch.gain_track[i] = stored(limiter * mixed);
      } else {
        pl.audio[i] = stored(pl.audio[i] * limiter * m.output_gain * mixed);
      }
    } else {
      // The weight for this sample has been used above, so its slot can take the mixed gain for
      // the look-ahead pass.
      ch.engage_track[i] = mixed;
    }
    p.hold = stored(std::min(1.0, p.hold + m.hold_step));
  }
  if (split == n) checkpoint();
  if (!m.flags.look_ahead) return;

  if (m.look_ahead > 0) {
    // The look-ahead limiter over the mixed gains.
    std::vector<double> limited(static_cast<size_t>(n));
    // The main loop left the limiter untouched in this mode, so this is still the value carried
    // over from the previous call.
    double x = ch.limiter_gain;
    for (int i = 0; i < n; ++i) {
      if (i == split) ch.limiter_gain = x;
      // The partner index stops at the block's last sample: with 1024 samples and a look-ahead of
      // 48, every position from 975 on is paired with 1023.
      const double w = std::min(ch.engage_track[i], ch.engage_track[std::min(i + m.look_ahead, n - 1)]);
      const double recovered = stored(std::min(1.0, x * m.limiter_rise));
      const double ceiling = stored(m.limit / std::max(1.0, stored(w * pl.limiter_envelope[i])));
      const double floor = stored(m.limit / std::max(m.limit, stored(w * pl.smooth[i])));
      x = std::max(std::min(recovered, ceiling), floor);
      ch.limiter_gain_min = std::min(ch.limiter_gain_min, x);
      limited[i] = stored(x * w);
    }
    if (split == n) ch.limiter_gain = x;
    if (m.gains_only) {
      std::copy(limited.begin(), limited.end(), ch.gain_track.begin());
    } else if (m.slope_mode) {
      std::copy(limited.begin(), limited.end(), ch.engage_track.begin());
      model_slope(ch.engage_track, n, m.output_gain, &pl.audio);
    } else {
      for (int i = 0; i < n; ++i) pl.audio[i] = stored(pl.audio[i] * m.output_gain * limited[i]);
    }
    return;
  }
  if (m.gains_only) {
    if (m.slope_mode) model_slope(ch.gain_track, n, 1.0, nullptr);
  } else if (m.slope_mode) {
    model_slope(ch.gain_track, n, m.output_gain, &pl.audio);
  } else {
    for (int i = 0; i < n; ++i) pl.audio[i] = stored(pl.audio[i] * m.output_gain * ch.gain_track[i]);
  }
}

// ---- Random cases ----------------------------------------------------------

// A peak plane with quiet and loud stretches, silence and short bursts.
void fill_peaks(std::mt19937& rng, float* raw, float* smooth, float* audio, int n) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  float level = 2000.0f;
  for (int i = 0; i < n; ++i) {
    // Every 64 samples a new stretch begins: about 10% silent, 30% between 200 and 1700, and 60%
    // between 3000 and 28000. Bursts hit some four samples in a block of 1024.
    if (i % 64 == 0) {
      const float pick = unit(rng);
      level = pick < 0.1f ? 0.0f : pick < 0.4f ? 200.0f + 1500.0f * unit(rng) : 3000.0f + 25000.0f * unit(rng);
    }
    float peak = level * (0.6f + 0.4f * unit(rng));
    if (unit(rng) < 0.004f) peak = 40000.0f + 60000.0f * unit(rng);
    raw[i] = peak;
    smooth[i] = 0.8f * level;
    // The audio has the magnitude of the raw peak, which lets the test divide one by the other to
    // recover the applied gain.
    audio[i] = (unit(rng) < 0.5f ? -1.0f : 1.0f) * peak;
  }
}

float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

bool unit_pick(std::mt19937& rng) { return std::uniform_int_distribution<int>(0, 1)(rng) != 0; }

// Settings that select `flags`, with every other value drawn at random.
BandKernelSettings random_settings(std::mt19937& rng, const KernelFlags& flags) {
  // Each draw advances the shared generator, so adding, removing or reordering one changes all
  // later values of that member's case.
  BandKernelSettings s;
  s.threshold = uniform(rng, 1000.0f, 8000.0f);
  s.ratio = uniform(rng, 1.5f, 12.0f);
  s.knee = uniform(rng, 0.0f, 6.0f);
  s.attack = uniform(rng, 0.3f, 30.0f);
  s.release = uniform(rng, 5.0f, 400.0f);
  s.attack_gamma = uniform(rng, 0.5f, 5.0f);
  s.release_gamma = uniform(rng, 0.5f, 5.0f);
  s.inertia = uniform(rng, 0.0f, 2.0f);
  s.gate_level = unit_pick(rng) ? 0.0f : uniform(rng, 100.0f, 3000.0f);
  s.soft_release_start = unit_pick(rng) ? 0.0f : uniform(rng, 1.0f, 50.0f);
  s.fast_attack = uniform(rng, 0.1f, 3.0f);
  s.fast_release_speedup = uniform(rng, 1.0f, 4.0f);
  s.fast_attack_ratio = uniform(rng, 0.5f, 2.0f);
  s.loud_burst_minimum_drop = uniform(rng, 1.2f, 4.0f);
  s.limiter_attack_distortion = uniform(rng, 0.005f, 0.3f);
  s.limit_level = uniform(rng, 4000.0f, 40000.0f);
  s.limiter_maximum_release = uniform(rng, 10.0f, 200.0f);
  s.feedback = flags.feedback_mode == FeedbackMode::off  ? 0.0f
               : flags.feedback_mode == FeedbackMode::on ? 1.0f
                                                         : uniform(rng, 0.1f, 0.9f);
  s.gass_mode = flags.gass_mode == GassMode::off  ? 0.0f
                : flags.gass_mode == GassMode::on ? 1.0f
                                                  : uniform(rng, 0.05f, 0.95f);
  s.fast_attack_enabled = flags.fast_attack ? 1 : 0;
  if (flags.dynamic_release) {
    s.dynamic_release_speed = uniform(rng, 0.0f, 0.97f);
    s.dynamic_release_to_0db = uniform(rng, 0.0f, 1.0f);
  } else {
    // These ranges sit close to speed 1 and 0 dB amount 0 so that the member without dynamic
    // release is selected; the test asserts that selection.
    s.dynamic_release_speed = uniform(rng, 0.98f, 1.0f);
    s.dynamic_release_to_0db = uniform(rng, 0.0f, 0.02f);
  }
  s.limit_before_compress = flags.limit_before_compress ? 1 : 0;
  if (flags.look_ahead) {
    s.slope_mode = unit_pick(rng) ? 1 : 0;
    // Slope mode alone also selects the look-ahead member, so a zero time is drawn only together
    // with it. This covers the path that limits in the main loop and then smooths the slope.
    s.look_ahead_time = (s.slope_mode && unit_pick(rng)) ? 0.0f : uniform(rng, 0.2f, 3.0f);
  } else {
    s.slope_mode = 0;
    s.look_ahead_time = 0.0f;
  }
  return s;
}

// The index is a mixed-radix number, 2 * 2 * 2 * 2 * 3 * 3 = 144 values. Index 100 gives
// feedback_mode value 2, gass_mode value 0, fast attack on and the other switches off.
KernelFlags flags_of_index(int index) {
  KernelFlags f;
  f.limit_before_compress = index % 2 != 0;
  f.dynamic_release = (index / 2) % 2 != 0;
  f.fast_attack = (index / 4) % 2 != 0;
  f.look_ahead = (index / 8) % 2 != 0;
  f.gass_mode = static_cast<GassMode>((index / 16) % 3);
  f.feedback_mode = static_cast<FeedbackMode>(index / 48);
  return f;
}

// Difference in units of the model's magnitude, with a floor for values
// that pass through zero (engagement, inertia) or cancel.
double scaled_difference(double model, double kernel, double floor) {
  return std::abs(model - kernel) / std::max(std::abs(model), floor);
}

// The model rounds what the kernel carries or names to float, as the kernel
// is defined, and evaluates each formula in double; the kernel evaluates the
// same formulas in float, in its defined order of operations. Per sample they
// differ by a few float ulps; the recurrences (three blocks of 1024 samples,
// drift and release steps that keep a relative error rather than damp it)
// carry that to at most about 2e-5 (some 150 ulps) over the 144 members.
// 1e-4 leaves room for other maths libraries; a wrong step, order or switch
// shows as 1e-3 and more.
constexpr double kTolerance = 1e-4;

class GainKernelReference : public testing::TestWithParam<int> {};

TEST_P(GainKernelReference, KernelAgreesWithScalarModel) {
  const KernelFlags flags = flags_of_index(GetParam());
  // Seeding from the index lets one member be run alone with the same data.
  std::mt19937 rng(1234u + static_cast<uint32_t>(GetParam()));
  GainKernelRig rig;
  rig.settings = random_settings(rng, flags);
  rig.fields.level_correction = uniform(rng, 0.7f, 1.4f);
  // Gains-only output is tried just for look-ahead members, since the others apply the gain to the
  // audio inside the main loop.
  const bool gains_only = flags.look_ahead && unit_pick(rng);
  constexpr int kBlock = 1024;
  const int overlap = std::uniform_int_distribution<int>(0, 3)(rng) * 128 + 64;
  constexpr int kChannel = 1;

  // The model's state lives across all three blocks, as the rig's channel does, so carried
  // differences can build up.
  ModelChannel model;
  double worst = 0;
  std::string worst_what;
  auto compare = [&](const char* what, double m, double k, double floor = 1e-3) {
    const double d = scaled_difference(m, k, floor);
    if (d > worst) {
      worst = d;
      worst_what = what;
    }
  };
  for (int block = 0; block < 3; ++block) {
    fill_peaks(rng, rig.raw_plane(kChannel), rig.smooth_plane(kChannel), rig.audio_plane(kChannel), kBlock);
    ModelPlanes planes;
    const float* raw = rig.raw_plane(kChannel);
    // Copy the planes before run_channel, which works on the rig's own buffers; the model must
    // start from the same input.
    planes.raw.assign(raw, raw + kBlock);
    planes.smooth.assign(rig.smooth_plane(kChannel), rig.smooth_plane(kChannel) + kBlock);
    planes.audio.assign(rig.audio_plane(kChannel), rig.audio_plane(kChannel) + kBlock);
    planes.limiter_envelope.assign(kBlock, 0.0);

    rig.begin_block(kBlock, overlap, 2);
    // If the settings selected another member, the comparison would test the wrong one, so the
    // test stops here.
    ASSERT_EQ(kernel_flags_for_call(rig.coefficients, gains_only), flags);
    const ModelCall call = model_call(rig, flags, gains_only, kChannel);
    model_kernel(call, model, planes);
    rig.run_channel(kChannel, gains_only);

    const GainKernelChannel& ch = rig.channels[kChannel];
    for (int i = 0; i < kBlock; ++i) {
      compare("smooth peak", planes.smooth[i], rig.smooth_plane(kChannel)[i]);
      compare("limiter envelope", planes.limiter_envelope[i], rig.limiter_plane(kChannel)[i]);
      if (!gains_only) {
        // Dividing by the peak compares gains instead of sample values; silent samples divide by
        // 1.
        compare("audio", planes.audio[i] / std::max(1.0, planes.raw[i]),
                rig.audio_plane(kChannel)[i] / std::max(1.0, planes.raw[i]));
      } else {
        compare("gain track", model.gain_track[i], ch.gain_track[i]);
      }
    }
    const GainKernelChannelState& s = ch.state;
    compare("main gain", model.main_gain, s.main_gain);
    compare("fast gain", model.fast_gain, s.fast_gain);
    // Hold, inertia and engagement may be near zero, so with a floor of 1 their differences count
    // as absolute.
    compare("main hold", model.main_hold, s.main_hold, 1.0);
    compare("fast hold", model.fast_hold, s.fast_hold, 1.0);
    compare("main inertia", model.main_inertia, s.main_inertia, 1.0);
    compare("fast inertia", model.fast_inertia, s.fast_inertia, 1.0);
    compare("fast engage", model.fast_engage, s.fast_engage, 1.0);
    compare("limiter gain", model.limiter_gain, s.limiter_gain);
    compare("split gain", model.split_gain, s.split_gain);
    compare("limiter minimum", model.limiter_gain_min, s.limiter_gain_min);
    EXPECT_EQ(model.histogram_total, ch.gain_histogram_total);
  }
  // The dither can put a gain just at a bin edge into the neighbouring bin.
  for (int b = 0; b < 128; ++b) {
    uint64_t near = 0;
    // A bin the kernel has filled needs a model count in itself or a direct neighbour.
    for (int d = std::max(0, b - 1); d <= std::min(127, b + 1); ++d) near += model.histogram[static_cast<size_t>(d)];
    if (rig.channels[kChannel].gain_histogram[static_cast<size_t>(b)] > 0) {
      EXPECT_GT(near, 0u) << "bin " << b;
    }
  }
  EXPECT_LT(worst, kTolerance) << "worst: " << worst_what;
  RecordProperty("worst_relative_difference", std::to_string(worst));
}

std::string member_name(const testing::TestParamInfo<int>& info) {
  const KernelFlags f = flags_of_index(info.param);
  const char* modes = "01p";
  std::string name = "fb";
  // The enum value picks the character, and all six switches appear, so every member gets a unique
  // name. Index 100 becomes fbp_cr0_la0_fa1_dr0_lim0.
  name += modes[static_cast<int>(f.feedback_mode)];
  name += "_cr";
  name += modes[static_cast<int>(f.gass_mode)];
  name += f.look_ahead ? "_la1" : "_la0";
  name += f.fast_attack ? "_fa1" : "_fa0";
  name += f.dynamic_release ? "_dr1" : "_dr0";
  name += f.limit_before_compress ? "_lim1" : "_lim0";
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllMembers, GainKernelReference, testing::Range(0, 144), member_name);

}  // namespace kalvora::gain_kernel_reference_test
