/*
 * Feeds windowed stereo frames of synthetic tones to the stereo bass protection step and checks
 * the frames, level factors and envelopes it leaves behind. The fixture owns the input, the
 * per-channel states and the arrays they point into. A run first hands settings and links to both
 * channel states, then lets the step process the frames in place while it calls back into a host
 * for its clip passes. The three hosts differ in how they clip: channel by channel, as a scaled
 * mid/side pair, or through the real composite passes. Frames are overwritten by a run, so tests
 * that run repeatedly copy the untouched input back first.
 */
#include "dsp/clipper/stereo_bass_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "clip_rig.h"
#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/composite_clip_passes.h"

namespace kalvora {
namespace {

constexpr int kStereoOrder = 12;
constexpr int kStereoN = 1 << kStereoOrder;
constexpr float kStereoTwoPi = 6.2831853f;

// Clips each channel by itself at the block rate and records what it was asked.
class SeparateChannelsHost final : public StereoBandHost {
 public:
  explicit SeparateChannelsHost(int n) : n_(n) {}
  void composite_clip(float* const planes[2], const float* window, const float*, float level, bool) override {
    levels.push_back(level);
    for (int c = 0; c < 2; ++c) clip_envelope(planes[c], window, n_, 1, level, ClipFactors{});
  }
  // This pass has no level argument, so full scale is used. It is counted apart and kept out of
  // `levels`, which leaves the level counts in the ceilings test to composite_clip calls alone.
  void composite_clip_16x(float* const planes[2], const float* window) override {
    ++passes_16x;
    for (int c = 0; c < 2; ++c) clip_envelope(planes[c], window, n_, 1, 32768.0f, ClipFactors{});
  }
  void composite_clip_shaped(float* const planes[2], const float* window, const float*, float level, float, bool,
                             int, float, float, bool) override {
    ++shaped_passes;
    for (int c = 0; c < 2; ++c) clip_envelope(planes[c], window, n_, 1, level, ClipFactors{});
  }
  // Levels in call order, from composite_clip only; the shaped passes show up just in their
  // counter.
  std::vector<float> levels;
  int shaped_passes = 0;
  int passes_16x = 0;

 private:
  int n_;
};

// Clips the pair as a multiplex would, mid and side together: a mono pair
// stays mono only if the routine treats both channels alike.
class MidSideHost final : public StereoBandHost {
 public:
  explicit MidSideHost(int n) : n_(n) {}
  void composite_clip(float* const p[2], const float* w, const float*, float level, bool) override { clip(p, w, level); }
  void composite_clip_16x(float* const p[2], const float* w) override { clip(p, w, 32768.0f); }
  void composite_clip_shaped(float* const p[2], const float* w, const float*, float level, float, bool, int, float,
                             float, bool) override {
    clip(p, w, level);
  }

 private:
  // Scales both channels by one gain. |mid| + |side| equals the larger of |p[0]| and |p[1]|, so
  // with level * w at 32768 a pair of 40000 and 20000 gives m = 30000, s = 10000, peak 40000 and g
  // = 0.8192, and comes out as 32768 and 16384.
  void clip(float* const p[2], const float* w, float level) {
    for (int i = 0; i < n_; ++i) {
      // The multiplex peaks at |mid| + |side|: scale both down together.
      const float limit = std::max(0.0f, level * w[i]);
      const float m = 0.5f * (p[0][i] + p[1][i]);
      const float s = 0.5f * (p[0][i] - p[1][i]);
      const float peak = std::fabs(m) + std::fabs(s);
      const float g = peak > limit ? limit / peak : 1.0f;
      // With equal finite inputs s is exactly 0, so both lines yield the same value and a mono
      // test may compare with ASSERT_EQ.
      p[0][i] = g * m + g * s;
      p[1][i] = g * m - g * s;
    }
  }
  int n_;
};

// The clipper's own composite passes over the whole block, as a stage
// without a worker runs them.
class MultiplexHost final : public StereoBandHost {
 public:
  // The composite runs at four times the block rate: 4 * n_ samples, order + 2, rate 4 * fs. The
  // port keeps raw pointers into modem_ and quadrature_window_, so both must live as long as the
  // host and the vector must not be resized.
  MultiplexHost(int order, float fs) : n_(1 << order), quadrature_window_(4 << order, 1.0f) {
    passes_->set_geometry(order, fs);
    port_.modem = modem_.get();
    port_.geometry = CompositeGeometry{4 * n_, order + 2, 4.0f * fs};
    port_.quadrature_window = quadrature_window_.data();
    // Both table sets get the same 38 kHz carrier, which lies above the 22.05 kHz Nyquist limit of
    // a 44.1 kHz block but fits at 176.4 kHz. The phase is computed in double because it grows to
    // about 22000 radians over 16384 samples, where a float step is already near 0.002.
    for (const CompositeTables& t : {modem_->whole_tables(), modem_->split_tables()}) {
      for (int m = 0; m < 4 * n_; ++m) {
        const double phase = 2.0 * M_PI * 38000.0 * m / (4.0 * fs);
        t.subcarrier[m] = static_cast<float>(std::cos(phase));
        t.quadrature[m] = static_cast<float>(-std::sin(phase));
        t.added[m] = 0.0f;
      }
    }
  }
  // The per_channel flag decides the route: set, the channels are clipped separately at the block
  // rate; clear, both go through the 4x composite pass together.
  void composite_clip(float* const p[2], const float* w, const float*, float level, bool per_channel) override {
    if (per_channel) {
      for (int c = 0; c < 2; ++c) clip_envelope(p[c], w, n_, 1, level, ClipFactors{});
      return;
    }
    passes_->clip_pass_4x(BlockPart::whole, p[0], p[1], w, level, port_);
  }
  void composite_clip_16x(float* const p[2], const float* w) override {
    passes_->clip_pass_16x(BlockPart::whole, p[0], p[1], w, port_);
  }
  void composite_clip_shaped(float* const p[2], const float* w, const float*, float level, float, bool per_channel,
                             int count, float progress, float softness, bool) override {
    if (per_channel) {
      for (int c = 0; c < 2; ++c) clip_envelope(p[c], w, n_, 1, level, ClipFactors{});
      return;
    }
    // Only level, count, progress and softness are passed on; the unnamed arguments are ignored
    // and the other ShapedPassInputs fields keep their defaults.
    ShapedPassInputs in;
    in.level = level;
    in.count = count;
    in.progress = progress;
    in.softness = softness;
    passes_->clip_pass_shaped(4, BlockPart::whole, p[0], p[1], w, in, port_, nullptr);
  }

 private:
  int n_;
  std::unique_ptr<CompositeClipPasses> passes_ = std::make_unique<CompositeClipPasses>();
  std::unique_ptr<CompositeModem> modem_ = std::make_unique<CompositeModem>();
  CompositePort port_;
  std::vector<float> quadrature_window_;
};

// Owns the per-channel arrays that a channel state is linked to. Bin limits have n + 2 entries,
// like a spectrum of n / 2 + 1 complex bins; the other arrays have one entry per bin, 2049 for n =
// 4096. The limits start at 1.0e9, above the 57000 * 4096 = 2.3e8 that the unwindowed samples of
// loud_mono could add up to.
struct StereoChannelLinks {
  StereoChannelLinks(int n)  // implicit: the fixture builds two in an array
      : bin_limits(n + 2, 1.0e9f),
        band_curve(n / 2 + 1, 1.0f),
        allowance(n / 2 + 1, 1.0f),
        protection_limits(n / 2 + 1, 0.0f),
        tone_flags(n / 2 + 1, 0) {}
  // Hands out raw pointers, so this object must stay in place while a channel state uses them. The
  // levels go by address, which is how tests see the factors the step changes.
  BassProtectionLinks links() {
    return {bin_limits.data(), band_curve.data(), allowance.data(), protection_limits.data(), tone_flags.data(),
            &levels};
  }
  std::vector<float> bin_limits, band_curve, allowance, protection_limits;
  std::vector<uint8_t> tone_flags;
  BandLevels levels;
};

class StereoBassProtectionTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: n must stay declared before links, which are
  // sized from it. The channel states borrow FFT work buffers from rig, and rig is declared before
  // them so that it is destroyed after them.
  explicit StereoBassProtectionTest(int order = kStereoOrder)
      : n(1 << order), rig(order), stereo(std::make_unique<StereoBassProtection>()), links{{n}, {n}} {
    for (int c = 0; c < 2; ++c) {
      states[c] = std::make_unique<ChannelBassProtection>();
      states[c]->set_geometry(order, 44100.0f, rig.workspaces[c].fft_work_buffer);
      frames[c].assign(n + 2, 0.0f);
      input[c].assign(n + 2, 0.0f);
    }
    settings.strictness = 2;
    settings.highs_priority = 0.0f;
    windows = {rig.masks->input_window, rig.masks->input_window};
  }

  // Called by each run(), so settings changed by a test between two runs reach both channel
  // states.
  void begin() {
    const BassProtectionTables tables{rig.masks->input_window, rig.masks->inverse_window, rig.masks->shape_ratio_a,
                                      rig.context.overlap};
    for (int c = 0; c < 2; ++c) states[c]->begin(settings, tables, links[c].links());
  }
  template <class F>
  void load(int c, F&& f) {
    // The tone is multiplied by the input window, since the step works on windowed frames. The
    // copy in `input` stays as the reference for error measures and for restoring `frames`.
    for (int i = 0; i < n; ++i) input[c][i] = f(static_cast<float>(i) / 44100.0f) * w()[i];
    frames[c] = input[c];
  }
  // Leaves the step and the channel states as they are afterwards; a test that needs a fresh start
  // has to reset both itself.
  void run(StereoBandHost& host, bool oversample = false) {
    begin();
    ChannelBassProtection* ch[2] = {states[0].get(), states[1].get()};
    float* f[2] = {frames[0].data(), frames[1].data()};
    stereo->process(f, oversample, ch, flags, windows, host);
  }
  const float* w() const { return rig.masks->input_window; }
  // Largest |x| / window over the middle half of the frame, where the window is not small.
  float middle_peak(const std::vector<float>& x) const {
    // Dividing by the window recovers the unwindowed amplitude, which can be compared with 32768.
    // For n = 4096 this looks at samples 1024 to 3071.
    float p = 0.0f;
    for (int i = n / 4; i < 3 * n / 4; ++i) p = std::max(p, std::fabs(x[i]) / w()[i]);
    return p;
  }
  // RMS of the change divided by RMS of the input, so 0.01 means a change of 1 %, or -40 dB. The
  // channel must not be silent, or this is 0 / 0.
  double relative_error(int c) const {
    double e = 0.0, r = 0.0;
    for (int i = 0; i < n; ++i) {
      e += double(frames[c][i] - input[c][i]) * (frames[c][i] - input[c][i]);
      r += double(input[c][i]) * input[c][i];
    }
    return std::sqrt(e / r);
  }

  int n;
  test::ClipRig rig;
  std::unique_ptr<StereoBassProtection> stereo;
  std::unique_ptr<ChannelBassProtection> states[2];
  StereoChannelLinks links[2];
  ClipBassSettings settings;
  StereoBassFlags flags{true, false, false};
  StereoBassWindows windows;
  std::vector<float> frames[2], input[2];
};

// At most 900 + 600 + 300 = 1800, about 5 % of full scale, so clipping has nothing to remove.
float quiet_left(float t) {
  return 900.0f * std::sin(kStereoTwoPi * 60.0f * t) + 600.0f * std::sin(kStereoTwoPi * 1000.0f * t) +
         300.0f * std::sin(kStereoTwoPi * 7000.0f * t);
}
float quiet_right(float t) {
  return 700.0f * std::sin(kStereoTwoPi * 90.0f * t + 1.0f) + 500.0f * std::sin(kStereoTwoPi * 2500.0f * t) +
         200.0f * std::sin(kStereoTwoPi * 9000.0f * t + 2.0f);
}
// The 50 Hz part alone exceeds 32768, while the other two parts together reach only 12000; the
// overload is in the bass.
float loud_mono(float t) {
  return 45000.0f * std::sin(kStereoTwoPi * 50.0f * t) + 8000.0f * std::sin(kStereoTwoPi * 700.0f * t) +
         4000.0f * std::sin(kStereoTwoPi * 6500.0f * t);
}

TEST_F(StereoBassProtectionTest, QuietStereoComesBackNearlyUnchanged) {
  load(0, quiet_left);
  load(1, quiet_right);
  for (bool all_bands : {true, false}) {
    SCOPED_TRACE(all_bands ? "all bands" : "from the highs");
    flags.all_bands = all_bands;
    frames[0] = input[0];
    frames[1] = input[1];
    if (!all_bands) {
      // The channel paths leave the unclipped bands; nothing here clips them.
      ChannelBassProtection* ch[2] = {states[0].get(), states[1].get()};
      // run() calls begin() again later, so this test relies on the bands prepared here surviving
      // that second call.
      begin();
      for (int c = 0; c < 2; ++c) {
        std::vector<float> spectrum(n + 2);
        fft_forward(input[c].data(), spectrum.data(), fft_spec(kStereoOrder), rig.workspaces[c].fft_work_buffer);
        ch[c]->three_band_pass(spectrum.data(), 30);
        ch[c]->shaper().extract_band(spectrum.data(), ch[c]->mid_band(), 530.0f, 800.0f, 5000.0f, 6000.0f);
        // The 370 to 530 slope ends where the mid band's 530 to 800 slope begins; change the two
        // calls together.
        ch[c]->shaper().move_highs(ch[c]->upper_bass(), ch[c]->mid_band(), 370.0f, 530.0f);
      }
    }
    SeparateChannelsHost host(n);
    run(host);
    for (int c = 0; c < 2; ++c) EXPECT_LT(relative_error(c), 0.01) << "channel " << c;
  }
}

// Inputs of 50000 and 40000 must end between 0.7 and 1.05 of full scale, about 22938 to 34406. The
// lower bound catches a step that meets the ceiling by throwing the bass away.
TEST_F(StereoBassProtectionTest, LoudBassIsHeldAtFullScale) {
  load(0, [](float t) { return 50000.0f * std::sin(kStereoTwoPi * 50.0f * t); });
  load(1, [](float t) { return 40000.0f * std::sin(kStereoTwoPi * 70.0f * t + 0.5f); });
  for (bool mid_side : {false, true}) {
    SCOPED_TRACE(mid_side ? "mid/side" : "separate");
    frames[0] = input[0];
    frames[1] = input[1];
    SeparateChannelsHost separate(n);
    MidSideHost ms(n);
    // The cast gives both branches the common base type; the two host classes do not convert to
    // each other.
    run(mid_side ? static_cast<StereoBandHost&>(ms) : separate);
    for (int c = 0; c < 2; ++c) {
      EXPECT_LT(middle_peak(frames[c]), 1.05f * 32768.0f) << c;
      EXPECT_GT(middle_peak(frames[c]), 0.7f * 32768.0f) << "the bass is held, not removed; channel " << c;
    }
  }
}

TEST_F(StereoBassProtectionTest, MonoStaysMono) {
  load(0, loud_mono);
  load(1, loud_mono);
  settings.voice_vibrations = true;
  settings.smooth_slope = true;
  settings.highs_vs_bass_strictness = 3;
  links[0].levels.mid = links[1].levels.mid = 1.3f;
  links[0].levels.high = links[1].levels.high = 1.2f;
  MidSideHost host(n);
  run(host);
  // Exact equality: any operation done differently on one channel, even in its rounding, fails
  // here.
  for (int i = 0; i < n; ++i) ASSERT_EQ(frames[0][i], frames[1][i]) << i;
  EXPECT_EQ(links[0].levels.mid, links[1].levels.mid);
  EXPECT_EQ(links[0].levels.high, links[1].levels.high);
  // Guards against passing trivially with a step that leaves the frames alone.
  EXPECT_GT(relative_error(0), 0.01) << "the deep bass was clipped";
}

TEST_F(StereoBassProtectionTest, ThroughTheMultiplexMonoStaysMonoAndLoudBassIsHeld) {
  load(0, [](float t) { return 50000.0f * std::sin(kStereoTwoPi * 50.0f * t); });
  load(1, [](float t) { return 50000.0f * std::sin(kStereoTwoPi * 50.0f * t); });
  settings.smooth_slope = true;
  MultiplexHost host(kStereoOrder, 44100.0f);
  // The real composite passes do not keep the channels identical, so the mono check allows 1 % of
  // full scale, about 328.
  run(host);
  // Clip products near the subcarrier demodulate into a faint side signal.
  for (int i = 0; i < n; ++i) ASSERT_NEAR(frames[0][i], frames[1][i], 0.01f * 32768.0f) << i;
  // A mono multiplex at full modulation is a full-scale channel.
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(middle_peak(frames[c]), 1.05f * 32768.0f) << c;
    EXPECT_GT(middle_peak(frames[c]), 0.7f * 32768.0f) << c;
  }
}

TEST_F(StereoBassProtectionTest, BothChannelsTakeChannelZerosFactors) {
  load(0, loud_mono);
  load(1, quiet_right);
  settings.voice_vibrations = true;
  // The channels start with opposite factors, so equal values afterwards show that one pair was
  // used for both. The range 1.0 to 1.4 shows it came from channel 0, whose factor may be lowered
  // but not below 1.
  links[0].levels.mid = 1.4f;
  links[1].levels.mid = 0.6f;
  links[0].levels.high = 1.5f;
  links[1].levels.high = 0.5f;
  SeparateChannelsHost host(n);
  run(host);
  EXPECT_EQ(links[0].levels.mid, links[1].levels.mid);
  EXPECT_EQ(links[0].levels.high, links[1].levels.high);
  EXPECT_GE(links[0].levels.mid, 1.0f);
  EXPECT_LE(links[0].levels.mid, 1.4f);
  EXPECT_LE(stereo->voice_hold(), 1.0f);
  EXPECT_GE(stereo->voice_hold(), 0.5f);
}

TEST_F(StereoBassProtectionTest, FromTheHighsLeavesTheBassWorkAlone) {
  load(0, loud_mono);
  load(1, loud_mono);
  flags.all_bands = false;
  settings.voice_vibrations = true;
  links[0].levels.mid = links[1].levels.mid = 1.3f;
  SeparateChannelsHost host(n);
  run(host);
  EXPECT_EQ(host.shaped_passes, 0);
  EXPECT_EQ(links[0].levels.mid, 1.3f);
  // The hold stays at 1 although voice_vibrations is on, because that work belongs to the bass
  // part skipped here.
  EXPECT_EQ(stereo->voice_hold(), 1.0f);
  EXPECT_EQ(stereo->edge_length(), -1) << "no deep-bass envelope";
}

TEST_F(StereoBassProtectionTest, CeilingsFollowTheSettings) {
  load(0, quiet_left);
  load(1, quiet_right);
  settings.strictness = 3;
  settings.highs_level = 0.5f;
  settings.mids_level = 0.8f;
  settings.clip_level = 0.9f;
  struct Case {
    bool oversample;
    bool upsampled;
    float highs;
  };
  // Highs are expected at 32768 * 0.5 = 16384, or 0.95 of that, 15564.8, when upsampled clipping
  // adds its two 16x passes. Comparing floats exactly works because multiplying by a power of two
  // does not round. The clip_level of 0.9 enters neither the highs nor the mids ceiling.
  for (const Case& k : {Case{false, false, 16384.0f}, Case{true, true, 0.95f * 16384.0f}}) {
    settings.upsampled_highs_clipping = k.upsampled;
    frames[0] = input[0];
    frames[1] = input[1];
    SeparateChannelsHost host(n);
    run(host, k.oversample);
    // With strictness 3 the deep bass takes 3 shaped passes and the upper bass min(3, 2) = 2.
    EXPECT_EQ(host.shaped_passes, 3 + 2) << "deep bass n, upper bass min(n, 2)";
    EXPECT_EQ(std::count(host.levels.begin(), host.levels.end(), k.highs), 2);
    EXPECT_EQ(std::count(host.levels.begin(), host.levels.end(), 32768.0f * 0.8f), 3) << "mids";
    EXPECT_EQ(host.passes_16x, k.upsampled ? 2 : 0);
  }
}

TEST_F(StereoBassProtectionTest, DifferenceIsWhatTheStepChanged) {
  load(0, loud_mono);
  load(1, quiet_right);
  SeparateChannelsHost plain(n);
  run(plain);
  const std::vector<float> processed[2] = {frames[0], frames[1]};
  // The first run left history in the step and both channel states; without these resets the
  // second run would not start from the same point.
  stereo->reset();
  for (int c = 0; c < 2; ++c) {
    states[c]->reset();
    frames[c] = input[c];
  }
  settings.difference = true;
  SeparateChannelsHost host(n);
  run(host);
  for (int c = 0; c < 2; ++c) {
    // The sign is output minus input. The tolerance covers rounding: floats between 32768 and
    // 65536 are 1/256, about 0.004, apart.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(frames[c][i], processed[c][i] - input[c][i], 0.02f) << c << " " << i;
  }
}

TEST_F(StereoBassProtectionTest, EdgeBlendFadesFromTheMiddleOfTheFrame) {
  load(0, loud_mono);
  load(1, quiet_left);
  struct Case {
    bool ssb;
    int length, flat;
  };
  for (const Case& k : {Case{false, 32, 8}, Case{true, 64, 32}}) {
    flags.single_sideband = k.ssb;
    frames[0] = input[0];
    frames[1] = input[1];
    SeparateChannelsHost host(n);
    run(host);
    EXPECT_EQ(stereo->edge_length(), k.length);
    EXPECT_EQ(stereo->edge_flat(), k.flat);
    const float* m = stereo->mean_envelope();
    const float* b = stereo->blended_envelope();
    // The frame edges take the envelope from the middle: with n = 4096, b[0] is m[2048] and
    // b[4095] is m[2047]. From k.length inward the mean envelope is untouched, and the fade
    // between flat and length is not checked.
    for (int j = 0; j <= k.flat; ++j) {
      ASSERT_EQ(b[j], m[n / 2 + j]) << j;
      ASSERT_EQ(b[n - 1 - j], m[n / 2 - 1 - j]) << j;
    }
    for (int j = k.length; j < n - k.length; ++j) ASSERT_EQ(b[j], m[j]) << j;
  }
}

TEST_F(StereoBassProtectionTest, SilenceStaysSilentAndFactorsFinite) {
  // Starts away from 1 so that the final value of exactly 1 has to be written by the step.
  links[0].levels.high = links[1].levels.high = 1.5f;
  SeparateChannelsHost host(n);
  run(host);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(frames[c][i], 0.0f);
  }
  EXPECT_EQ(links[0].levels.high, 1.0f) << "no highs share at 0 / 0";
  EXPECT_EQ(links[1].levels.high, 1.0f);
}

TEST_F(StereoBassProtectionTest, ExtremeInputStaysFinite) {
  load(0, [](float t) { return 3.0e8f * std::sin(kStereoTwoPi * 40.0f * t); });
  // Filled directly because the sign alternates by sample index, which puts the signal at the
  // Nyquist frequency; load() passes only a time.
  for (int i = 0; i < n; ++i) input[1][i] = (i % 2 ? 1.0e9f : -1.0e9f) * w()[i];
  frames[1] = input[1];
  settings.voice_vibrations = true;
  settings.smooth_slope = true;
  settings.highs_vs_bass_strictness = 5;
  for (bool mid_side : {false, true}) {
    frames[0] = input[0];
    frames[1] = input[1];
    SeparateChannelsHost separate(n);
    MidSideHost ms(n);
    run(mid_side ? static_cast<StereoBandHost&>(ms) : separate);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(frames[c][i])) << c << " " << i;
    }
    EXPECT_TRUE(std::isfinite(links[0].levels.mid));
    EXPECT_TRUE(std::isfinite(links[0].levels.high));
  }
}

class StereoBassProtectionSmallTest : public StereoBassProtectionTest {
 protected:
  // Order 10 gives 1024 samples; the rig, links and frames all follow from this one argument.
  StereoBassProtectionSmallTest() : StereoBassProtectionTest(10) {}
};

TEST_F(StereoBassProtectionSmallTest, ShortFramesUseTheShorterBlend) {
  load(0, [](float t) { return 40000.0f * std::sin(kStereoTwoPi * 80.0f * t); });
  load(1, quiet_right);
  SeparateChannelsHost host(n);
  run(host);
  // Shorter than the 32 and 8 of the 4096 frame, with the same 4 to 1 ratio.
  EXPECT_EQ(stereo->edge_length(), 24);
  EXPECT_EQ(stereo->edge_flat(), 6);
  for (int c = 0; c < 2; ++c) EXPECT_LT(middle_peak(frames[c]), 1.05f * 32768.0f) << c;
}

}  // namespace
}  // namespace kalvora
