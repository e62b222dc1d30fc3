// Band splitting and brick-wall low-pass of the FFT band filter, checked
// against responses worked out from the crossover curve's definition.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/fft/fft_band_filter.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// Checks the filter in two ways: tones on exact bins go through the band splitters, and an impulse
// through fft_lowpass shows the gain of each bin. BandFilterRig owns the buffers and the filter; a
// test changes the filter's settings after the rig is built and before the call that should use
// them. The splitters work on interleaved left and right pairs, while fft_lowpass works on
// separate planes kSplitStride floats apart. Expected gains are computed here from bin positions,
// independently of the filter's own table.
constexpr int32_t kSplitStride = 6144;

// Plain DFT bin k of x[0..n).
std::complex<double> naive_bin(const float* x, int32_t n, int32_t k) {
  std::complex<double> sum = 0.0;
  for (int32_t t = 0; t < n; ++t) sum += static_cast<double>(x[t]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
  return sum;
}

// The filter receives the address of shared, which is declared before it and so outlives it. The
// work buffer has room for 4 x (n / 2 + 2) floats, 2056 at order 10, and is handed to route on
// each call.
struct BandFilterRig {
  explicit BandFilterRig(int32_t order, float rate) : shared(65536), work(4 * ((1 << order) / 2 + 2)) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    filter = std::make_unique<FftBandFilter>(workspace, order, shared.data(), nullptr);
    filter->set_fft_order(order, 8);
    filter->sample_rate = rate;
    n = 1 << order;
  }
  // Members are destroyed only after this body has run, so without the reset the filter would
  // still exist when its workspace is freed.
  ~BandFilterRig() {
    filter.reset();
    free_stage_workspace(workspace);
  }
  // Gain of bin k after fft_lowpass, from the response to an impulse.
  std::vector<double> lowpass_gains() {
    // The impulse has the value 1 in every bin, so the real part of each output bin is the curve's
    // gain there. Settings have to be in place before this is called.
    std::vector<float> planes(kSplitStride, 0.0f);
    planes[0] = 1.0f;
    uint8_t order_flag = 0;
    filter->fft_lowpass(planes.data(), 1, &order_flag);
    std::vector<double> gains(n / 2 + 1);
    for (int32_t k = 0; k <= n / 2; ++k) gains[k] = naive_bin(planes.data(), n, k).real();
    return gains;
  }
  std::vector<float> shared, work;
  StageWorkspace workspace{};
  std::unique_ptr<FftBandFilter> filter;
  int32_t n = 0;
};

// Two tones per channel on exact bins, plus a constant.
std::vector<float> band_pairs(int32_t n, int32_t low_bin, int32_t high_bin) {
  // The right channel's high tone lies on twice high_bin, so that must stay below n / 2: 200 gives
  // bins 200 and 400 of 512. Whole periods per block keep each tone in its own bin, so a band
  // either holds it fully or not at all.
  std::vector<float> x(2 * n);
  for (int32_t t = 0; t < n; ++t)
    for (int32_t c = 0; c < 2; ++c) {
      const double w = 2.0 * std::numbers::pi * t / n;
      x[2 * t + c] = static_cast<float>(100.0 * (c + 1) + 1000.0 * std::sin(w * low_bin + c) +
                                        500.0 * std::cos(w * high_bin * (c + 1)));
    }
  return x;
}

TEST(FftBandFilterSplit, LowAndHighBandsAddUpToTheInputOnBothPaths) {
  BandFilterRig rig(10, 44100.0f);
  rig.filter->cutoff() = 5000.0f;  // stop bin 116, automatic fade over bins 111..115
  const int32_t n = rig.n;
  const std::vector<float> input = band_pairs(n, 20, 200);
  std::vector<float> low(2 * n), high(2 * n);

  // General path: second output low, third output high.
  std::vector<float> data = input;
  // The last three arguments choose what goes to data, to the second and to the third output: 2 is
  // the low band and 3 the high band. With 0 data stays as it was, and 1 is used below where the
  // output pointer is null.
  rig.filter->route(rig.work.data(), data.data(), low.data(), high.data(), n, 0, 2, 3);
  EXPECT_EQ(data, input);
  for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(low[i] + high[i], input[i], 2e-3) << i;
  // Fast path: one transform over the pairs.
  std::vector<float> fast_low(2 * n), fast_high(2 * n);
  rig.filter->split_low(input.data(), fast_low.data());
  rig.filter->split_high(input.data(), fast_high.data());
  for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(fast_low[i] + fast_high[i], input[i], 2e-3) << i;

  // The low band is the constant and the bin-20 tone; the high band the rest.
  for (int32_t t = 0; t < n; ++t)
    for (int32_t c = 0; c < 2; ++c) {
      const double w = 2.0 * std::numbers::pi * t / n;
      const double expected_low = 100.0 * (c + 1) + 1000.0 * std::sin(w * 20 + c);
      ASSERT_NEAR(low[2 * t + c], expected_low, 2e-2) << t;
      ASSERT_NEAR(fast_low[2 * t + c], expected_low, 2e-2) << t;
      ASSERT_NEAR(fast_high[2 * t + c], input[2 * t + c] - expected_low, 2e-2) << t;
    }

  // Modes that write data: in place low band and high band.
  std::vector<float> in_place = input;
  rig.filter->route(rig.work.data(), in_place.data(), nullptr, nullptr, n, 2, 1, 1);
  for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(in_place[i], fast_low[i], 1e-3);
  in_place = input;
  rig.filter->route(rig.work.data(), in_place.data(), low.data(), nullptr, n, 3, 2, 1);
  for (int32_t i = 0; i < 2 * n; ++i) {
    ASSERT_NEAR(low[i], fast_low[i], 1e-3);
    ASSERT_NEAR(in_place[i], fast_high[i], 1e-3);
  }
}

TEST(FftBandFilterSplit, FastPathsDropTheNyquistComponentWhichTheGeneralLowBandKeeps) {
  BandFilterRig rig(9, 48000.0f);
  const int32_t n = rig.n;
  std::vector<float> input(2 * n);
  // Alternating signs put the whole signal in bin n / 2. With the cut-off above every bin, the
  // general path returns it all as low band, while split_low returns silence; the two paths agree
  // only for input without this component.
  for (int32_t t = 0; t < n; ++t) input[2 * t] = input[2 * t + 1] = (t % 2 ? -1.0f : 1.0f) * 50.0f;
  rig.filter->cutoff() = 100000.0f;
  std::vector<float> low(2 * n), high(2 * n), fast(2 * n);
  std::vector<float> data = input;
  rig.filter->route(rig.work.data(), data.data(), low.data(), high.data(), n, 0, 2, 3);
  rig.filter->split_low(input.data(), fast.data());
  for (int32_t i = 0; i < 2 * n; ++i) {
    ASSERT_NEAR(low[i], input[i], 1e-3);
    ASSERT_NEAR(high[i], 0.0f, 1e-3);
    ASSERT_NEAR(fast[i], 0.0f, 1e-3);
  }
}

TEST(FftBandFilterSplit, BrickWallCornersFollowTheCurve) {
  struct Case {
    const char* name;
    float stop;
    float start;
    uint8_t hard_cut;
  };
  // Order 9 at 44.1 kHz: bin spacing 86.13 Hz.
  const Case cases[] = {
      {"hard cut", 10000.0f, -1.0f, 1},
      {"automatic fade of two bins", 10000.0f, -1.0f, 0},
      {"explicit start", 10000.0f, 5000.0f, 0},
      {"stop above the last bin", 100000.0f, -1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandFilterRig rig(9, 44100.0f);
    rig.filter->cutoff() = c.stop;
    rig.filter->settings->fade_start = c.start;
    rig.filter->settings->hard_cut = c.hard_cut;
    const int32_t n = rig.n;
    // 512 / 44100 x 10000 is 116.1, cut to bin 116.
    const int32_t stop_raw = static_cast<int32_t>(n / 44100.0 * c.stop);
    // A negative start asks for the automatic fade. Its two bins belong to this block length; the
    // order 10 test above has five for its 5 kHz stop.
    int32_t start = c.start >= 0 ? static_cast<int32_t>(c.start * n / 44100.0) : stop_raw - 2;
    if (c.hard_cut) start = stop_raw;
    // The automatic fade from 114 to 116 gives 1 at bin 114, 0.5 at 115 and 0 at 116. From 5000 Hz
    // it starts at bin 58 and reaches 0.5 at bin 87. A hard cut has start equal to stop, and the
    // small term keeps the division finite.
    const double slope = 1.0 / ((stop_raw - start) + 0.00001);
    // Limited only after the slope is taken: a stop of 100 kHz is raw bin 1160 with its fade from
    // 1158, so the fade stays out of range instead of moving down to bin 256.
    const int32_t stop = std::min(stop_raw, n / 2);
    const std::vector<double> gains = rig.lowpass_gains();
    for (int32_t k = 0; k <= n / 2; ++k) {
      double expected = 1.0;
      // The low-pass clears bin n / 2 whatever the stop, so the open curve expects zero there too.
      if (k >= stop || k == n / 2) {
        expected = 0.0;
      } else if (k >= start) {
        expected = 1.0 - (k - start) * slope;
      }
      ASSERT_NEAR(gains[k], expected, 1e-5) << "bin " << k;
    }
  }
}

TEST(FftBandFilterSplit, HighPassStepsDownFromItsCutoffBin) {
  struct Case {
    float frequency_bins;  // cut-off as a bin position
    uint8_t exact;
    uint8_t lower_bin;
    int32_t first_bin;
    double first_gain;
  };
  const Case cases[] = {
      {3.5f, 0, 1, 3, 0.5},     // g = 0.5
      {3.1f, 0, 1, 3, 0.7},     // g = 0.9, capped at 0.7
      {3.9f, 0, 1, 4, 0.75},    // g = 0.1 < 0.25: one bin up, raised to 0.75
      {3.25f, 1, 1, 2, 0.75},   // exact: g kept, one bin lower
      {3.25f, 1, 0, 3, 0.75},   // exact, same bin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency_bins);
    BandFilterRig rig(9, 51200.0f);  // 100 Hz per bin; hop 256
    // Keeps the low-pass out of the way, so that below n / 2 only the high-pass shapes the gains.
    rig.filter->cutoff() = 100000.0f;
    rig.filter->highpass_on() = 1;
    rig.filter->highpass_frequency() = c.frequency_bins * 100.0f;
    rig.filter->second_flag() = c.exact;
    rig.filter->third_flag() = c.lower_bin;
    const std::vector<double> gains = rig.lowpass_gains();
    // Each bin below the first keeps 0.4 of the one above. A cut-off at bin 3.5 gives 0.5, 0.2,
    // 0.08 and 0.032 for bins 3 down to 0.
    const double decay = 102.4 / 256;
    double g = c.first_gain;
    for (int32_t k = c.first_bin; k >= 0; --k, g *= decay) ASSERT_NEAR(gains[k], g, 1e-5) << k;
    for (int32_t k = c.first_bin + 1; k < rig.n / 2; ++k) ASSERT_NEAR(gains[k], 1.0, 1e-5) << k;
  }
}

TEST(FftBandFilterSplit, LowpassWithoutARateOrWithNaNSettingsStaysSafe) {
  BandFilterRig rig(9, 0.0f);
  std::vector<float> planes(kSplitStride, 3.0f);
  uint8_t order_flag = 0;
  rig.filter->fft_lowpass(planes.data(), 1, &order_flag);
  // With a rate of 0 there is no bin spacing, and the call must leave the whole plane as it was.
  EXPECT_EQ(planes, std::vector<float>(kSplitStride, 3.0f));
  rig.filter->sample_rate = 44100.0f;
  rig.filter->cutoff() = NAN;
  rig.filter->highpass_on() = 1;
  // This frequency gives a bin position far beyond the int32_t range. Together with the NaN
  // cut-off, only finite output is required, not a certain curve.
  rig.filter->highpass_frequency() = 1e30f;
  rig.filter->fft_lowpass(planes.data(), 1, &order_flag);
  for (int32_t i = 0; i < rig.n; ++i) ASSERT_TRUE(std::isfinite(planes[i]));
}

}  // namespace
}  // namespace kalvora
