#include "dsp/output/output_band_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "settings/bs412_settings.h"
#include "stage/stage_workspace.h"

namespace kalvora {
namespace {

std::vector<float> calibration_tone(int32_t n, int32_t bin, float amplitude) {
  std::vector<float> x(n + 2, 0.0f);
  for (int32_t i = 0; i < n; ++i) x[i] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * i / n));
  return x;
}

// (cosine, sine) amplitudes of one bin.
std::pair<double, double> bin_parts(const float* x, int32_t n, int32_t bin) {
  double c = 0.0, s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    c += x[i] * std::cos(2.0 * M_PI * bin * i / n);
    s += x[i] * std::sin(2.0 * M_PI * bin * i / n);
  }
  return {2.0 * c / n, 2.0 * s / n};
}

TEST(OutputBandFilter, DefaultsOnlyRemoveTheNyquistComponent) {
  FmCalibration record;
  OutputBandFilter filter(StageWorkspace{}, &record);
  const int32_t n = 1024;
  std::vector<float> x(n);
  uint32_t seed = 3;
  double nyquist = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[i] = static_cast<float>(seed >> 8) / 16777216.0f * 2000.0f - 1000.0f;
    nyquist += (i % 2 ? -1.0 : 1.0) * x[i];
  }
  std::vector<float> y(n + 2);
  filter.band_step(10, 44100.0f, x.data(), y.data());
  for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], x[i] - (i % 2 ? -1.0 : 1.0) * nyquist / n, 0.01) << i;
}

// Phase of the pilot point (19 kHz) at 0.5: the pilot is delayed by 90
// degrees, a cosine becomes a sine.
TEST(OutputBandFilter, PilotPhaseDelaysThePilot) {
  FmCalibration record;
  record.phases[10] = 0.5f;
  OutputBandFilter filter(StageWorkspace{}, &record);
  const int32_t n = 4096;
  const float rate = 40960.0f;  // 19 kHz at bin 1900
  const std::vector<float> x = calibration_tone(n, 1900, 1000.0f);
  std::vector<float> y(n + 2);
  filter.band_step(12, rate, x.data(), y.data());
  const auto [c, s] = bin_parts(y.data(), n, 1900);
  EXPECT_NEAR(c, 0.0, 0.5);
  EXPECT_NEAR(s, 1000.0, 0.5);
}

// Test mode 4 keeps the lower sideband: 23 to 33 kHz doubled, 43 to 53 kHz
// removed, below 19 kHz and above 57 kHz unchanged.
TEST(OutputBandFilter, TestModeFourIsolatesTheLowerSideband) {
  FmCalibration record;
  record.test_mode = 4;
  OutputBandFilter filter(StageWorkspace{}, &record);
  const int32_t n = 16384;
  const float rate = 4 * 44100.0f;
  struct Case {
    double hz, gain;
  };
  for (const Case& c : {Case{10000.0, 1.0}, Case{28000.0, 2.0}, Case{48000.0, 0.0}, Case{70000.0, 1.0}}) {
    const int32_t bin = static_cast<int32_t>(std::lround(c.hz * n / rate));
    const std::vector<float> x = calibration_tone(n, bin, 1000.0f);
    std::vector<float> y(n + 2);
    filter.band_step(14, rate, x.data(), y.data());
    const auto [cosine, sine] = bin_parts(y.data(), n, bin);
    EXPECT_NEAR(std::hypot(cosine, sine), 1000.0 * c.gain, 1.0) << c.hz;
  }
}

TEST(OutputBandFilter, TestToneModes) {
  const int32_t n = 256;
  std::vector<float> planes(2 * OutputBandFilter::kPlaneStride, 123.0f);
  FmCalibration record;
  OutputBandFilter filter(StageWorkspace{}, &record);
  EXPECT_EQ(filter.write_test_tone(planes.data(), 2, n, 64, 1.0f), 0);
  EXPECT_EQ(planes[0], 123.0f) << "mode 0 writes nothing";

  // Mode 3 at 33 kHz: the tone sits at its baseband 5 kHz, anti-phase.
  record.test_mode = 3;
  record.test_frequency_index = 14;
  std::vector<float> dummy(n + 2, 0.0f), out(n + 2);
  filter.band_step(8, 48000.0f, dummy.data(), out.data());  // sets the rate
  EXPECT_EQ(filter.write_test_tone(planes.data(), 2, n, 64, 0.5f), 1);
  for (int32_t q = 16; q < n; ++q) ASSERT_EQ(planes[OutputBandFilter::kPlaneStride + q], -planes[q]) << q;
  // Step i sits at ring position i - 32; where consecutive steps meet
  // consecutive positions, a sine of 5 kHz at 48 kHz satisfies
  // s[q - 1] + s[q + 1] = 2 cos(w) s[q].
  const double two_cos = 2.0 * std::cos(2.0 * M_PI * 5000.0 / 48000.0);
  for (int32_t q = 17; q < 222; ++q)
    ASSERT_NEAR(planes[q - 1] + planes[q + 1], two_cos * planes[q], 0.05) << q;
  double peak = 0.0;
  for (int32_t q = 0; q < n; ++q) peak = std::max(peak, std::fabs(static_cast<double>(planes[q])));
  EXPECT_NEAR(peak, 0.5 * 32767.0, 0.05 * 32767.0);

  // Mode 1 generates 33 kHz directly, above half the rate: the phase is held
  // and both planes carry a constant.
  record.test_mode = 1;
  filter.write_test_tone(planes.data(), 2, n, 64, 1.0f);
  const float held = static_cast<float>(std::sin(0.707) * 32767.0);
  EXPECT_FLOAT_EQ(planes[100], held);
  EXPECT_FLOAT_EQ(planes[OutputBandFilter::kPlaneStride + 100], held);
}

// Runs the test signal over consecutive blocks and stitches the samples each
// block contributes (steps 16 .. n - a - 1 sit at ring positions
// 16 - a/2 .. n - 3a/2 - 1, after the start cross-fade) into one stream with
// the time of each sample.
struct StitchedSignal {
  std::vector<double> time, value;
};

StitchedSignal stitched_test_signal(OutputBandFilter& filter, int32_t blocks, int32_t n, int32_t a, float level,
                                    float rate, int32_t plane = 0) {
  StitchedSignal out;
  std::vector<float> planes(2 * OutputBandFilter::kPlaneStride, 0.0f);
  for (int32_t b = 0; b < blocks; ++b) {
    filter.generate_test_signal(planes.data(), 2, n, a, level, rate);
    for (int32_t i = 16; i < n - a; ++i) {
      const int32_t q = ((i - a / 2) % n + n) % n;
      out.time.push_back(static_cast<double>(b) * (n - a) + i);
      out.value.push_back(planes[plane * OutputBandFilter::kPlaneStride + q]);
    }
  }
  return out;
}

// Least-squares amplitude of a sine of `hz` in the stream, and the largest
// residual after removing it.
std::pair<double, double> fitted_sine(const StitchedSignal& s, double hz, double rate) {
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (size_t i = 0; i < s.time.size(); ++i) {
    const double w = 2.0 * M_PI * hz * s.time[i] / rate;
    const double c = std::cos(w), sn = std::sin(w);
    cc += c * c;
    ss += sn * sn;
    cs += c * sn;
    yc += s.value[i] * c;
    ys += s.value[i] * sn;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  double residual = 0.0;
  for (size_t i = 0; i < s.time.size(); ++i) {
    const double w = 2.0 * M_PI * hz * s.time[i] / rate;
    residual = std::max(residual, std::fabs(s.value[i] - a * std::cos(w) - b * std::sin(w)));
  }
  return {std::hypot(a, b), residual};
}

TEST(OutputTestSignal, OffLeavesThePlanesAlone) {
  FmCalibration record;
  record.test_signal_type = 5;
  OutputBandFilter filter(StageWorkspace{}, &record);
  std::vector<float> planes(2 * OutputBandFilter::kPlaneStride, 77.0f);
  filter.generate_test_signal(planes.data(), 2, 512, 128, 1.0f, 44100.0f);
  for (int32_t q = 0; q < 512; ++q) ASSERT_EQ(planes[q], 77.0f);
}

// Fixed and set frequencies come out as one continuous sine across blocks,
// at 32767 times the level, on every channel.
TEST(OutputTestSignal, SineFrequenciesAndLevelsRunOnAcrossBlocks) {
  struct Case {
    int32_t type;
    float set_hz;
    double expected_hz;
    float level;
    float rate;
  };
  const Case cases[] = {{3, 0.0f, 400.0, 1.0f, 44100.0f},      {5, 0.0f, 6360.78, 0.5f, 176400.0f},
                        {8, 0.0f, 31189.4, 1.0f, 176400.0f},   {7, 0.0f, 13587.0, 0.25f, 48000.0f},
                        {0, 1234.5f, 1234.5, 1.0f, 48000.0f}};
  for (const Case& c : cases) {
    FmCalibration record;
    record.test_signal_enabled = 1;
    record.test_signal_type = c.type;
    record.test_signal_frequency = c.set_hz;
    OutputBandFilter filter(StageWorkspace{}, &record);
    for (int32_t plane : {0, 1}) {
      filter.test_phase = 0.0f;
      const StitchedSignal s = stitched_test_signal(filter, 3, 2048, 512, c.level, c.rate, plane);
      const auto [amplitude, residual] = fitted_sine(s, c.expected_hz, c.rate);
      EXPECT_NEAR(amplitude, 32767.0 * c.level, 0.001 * 32767.0) << c.type << " plane " << plane;
      EXPECT_LT(residual, 0.002 * 32767.0) << c.type;
    }
  }
}

TEST(OutputTestSignal, ScaleHalvesWhenSwitchedOn) {
  FmCalibration record;
  record.test_signal_enabled = 1;
  record.test_signal_type = 3;
  OutputBandFilter filter(StageWorkspace{}, &record);
  filter.test_scale_on = 1;
  filter.test_scale = 0.8f;
  const StitchedSignal s = stitched_test_signal(filter, 2, 2048, 512, 1.0f, 44100.0f);
  EXPECT_NEAR(fitted_sine(s, 400.0, 44100.0).first, 0.4 * 32767.0, 0.001 * 32767.0);
}

// A square wave of amplitude A has a fundamental of 4A/pi; the additive
// square sits at about full scale with that fundamental.
TEST(OutputTestSignal, SquaresHaveTheSquareWavesFundamental) {
  for (const auto& [type, hz] : {std::pair{2, 300.0f}, std::pair{1, 60.0f}, std::pair{1, 500.0f}}) {
    FmCalibration record;
    record.test_signal_enabled = 1;
    record.test_signal_type = type;
    record.test_signal_frequency = hz;
    OutputBandFilter filter(StageWorkspace{}, &record);
    const StitchedSignal s = stitched_test_signal(filter, 8, 4096, 1024, 1.0f, 44100.0f);
    const double fundamental = fitted_sine(s, hz, 44100.0).first;
    EXPECT_NEAR(fundamental, 4.0 / M_PI * 32767.0, 0.03 * 32767.0) << type << " " << hz;
    double peak = 0.0;
    for (double v : s.value) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 32768.0);
    EXPECT_GT(peak, 32700.0);
  }
}

// The ramps stay within -Ln .. +Lp of full scale and reach both ends.
TEST(OutputTestSignal, RampsSpanTheirLevels) {
  for (int32_t type : {9, 10}) {
    FmCalibration record;
    record.test_signal_enabled = 1;
    record.test_signal_type = type;
    record.test_signal_frequency = 100.0f;
    OutputBandFilter filter(StageWorkspace{}, &record);
    filter.test_level_positive = 0.8f;
    filter.test_level_negative = 0.4f;
    const StitchedSignal s = stitched_test_signal(filter, 4, 4096, 1024, 1.0f, 44100.0f);
    double low = 0.0, high = 0.0;
    for (double v : s.value) {
      ASSERT_TRUE(std::isfinite(v));
      low = std::min(low, v);
      high = std::max(high, v);
    }
    EXPECT_NEAR(high, 0.8 * 32767.0, 0.02 * 32767.0) << type;
    EXPECT_NEAR(low, -0.4 * 32767.0, 0.02 * 32767.0) << type;
  }
}

// The sliding frame step: stereo pairs pushed one float at a time come back
// N pairs later with the calibration applied, on both channels.
struct FrameStepRun {
  std::complex<double> left_gain;   // output over input, at the tone
  std::complex<double> right_gain;
  double dc_gain = 0.0;
};

// A tone of `hz` on both channels (the right one on a DC offset) through
// the frame step at 48 kHz in frames of 4096 pairs; the tone's complex
// amplitude over the last frames against the input's N pairs earlier.
FrameStepRun run_frame_step(const FmCalibration& record, double hz) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  FrameStepRun run;
  {
    const double rate = 48000.0;
    auto filter = std::make_unique<OutputBandFilter>(workspace, &record);
    filter->set_fft_order(12);
    filter->sample_rate = static_cast<float>(rate);
    const int32_t n = 4096;
    const int32_t pairs = 8 * n;
    const double dc = 500.0;
    std::vector<float> in(2 * pairs), out(2 * pairs);
    for (int32_t t = 0; t < pairs; ++t) {
      const double tone = 8000.0 * std::sin(2.0 * M_PI * hz * t / rate + 0.3);
      in[2 * t] = static_cast<float>(tone);
      in[2 * t + 1] = static_cast<float>(0.5 * tone + dc);
    }
    for (size_t i = 0; i < in.size(); ++i) out[i] = filter->push_sample(in[i]);
    std::complex<double> sums[4] = {};
    double dc_out = 0.0;
    const int32_t first = 4 * n;
    for (int32_t t = first; t < pairs; ++t) {
      const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * hz * t / rate);
      for (int32_t c = 0; c < 2; ++c) {
        sums[c] += static_cast<double>(out[2 * t + c]) * turn;
        sums[2 + c] += static_cast<double>(in[2 * (t - n) + c]) * turn;
      }
      dc_out += out[2 * t + 1];
    }
    run.left_gain = sums[0] / sums[2];
    run.right_gain = sums[1] / sums[3];
    // The tone's whole periods leave the DC alone.
    run.dc_gain = dc_out / (pairs - first) / dc;
  }
  free_stage_workspace(workspace);
  return run;
}

TEST(OutputBandFilterFrameStep, VolumeAtOneCalibrationFrequency) {
  FmCalibration record;
  record.volumes[6] = 0.5f;  // 1280 Hz
  for (const auto& [hz, expected_db] : {std::pair{1280.0, -6.02}, std::pair{2560.0, 0.0}, std::pair{640.0, 0.0}}) {
    SCOPED_TRACE(hz);
    const FrameStepRun run = run_frame_step(record, hz);
    EXPECT_NEAR(20.0 * std::log10(std::abs(run.left_gain)), expected_db, 0.1);
    EXPECT_NEAR(20.0 * std::log10(std::abs(run.right_gain)), expected_db, 0.1);
    EXPECT_NEAR(std::arg(run.left_gain), 0.0, 0.01);
    EXPECT_NEAR(run.dc_gain, 1.0, 0.01);
  }
}

TEST(OutputBandFilterFrameStep, PhaseDelaysByAQuarterPeriod) {
  FmCalibration record;
  record.phases[6] = 0.5f;  // 1280 Hz, half of pi
  const FrameStepRun run = run_frame_step(record, 1280.0);
  EXPECT_NEAR(std::abs(run.left_gain), 1.0, 0.01);
  // A lag of a quarter period turns the tone back by 90 degrees.
  EXPECT_NEAR(std::arg(run.left_gain), -M_PI / 2.0, 0.03);
  EXPECT_NEAR(std::arg(run.right_gain), -M_PI / 2.0, 0.03);
}

// The frame means take the correction of the lowest frequencies.
TEST(OutputBandFilterFrameStep, DcTakesTheLowestVolume) {
  FmCalibration record;
  record.volumes[0] = 0.25f;  // 20 Hz, and with it 0 Hz
  const FrameStepRun run = run_frame_step(record, 2560.0);
  EXPECT_NEAR(run.dc_gain, 0.25, 0.01);
  EXPECT_NEAR(std::abs(run.left_gain), 1.0, 0.01);
}

}  // namespace
}  // namespace kalvora
