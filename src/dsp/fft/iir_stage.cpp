#include "dsp/fft/iir_stage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kIirPlaneStride = 6144;
constexpr int32_t kIirGridSize = 45;
constexpr int32_t kIirOrders = 4;
// Below this block window the overlap's own sample is not taken back out of
// it (the reciprocal would lift what earlier stages left there).
constexpr float kOwnSampleWindow = 0.03f;

// Reference second-order sections at 44.1 kHz, as the bilinear high-pass
// 1 / (1 + K/Q + K^2) (1 - 2z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2): the
// prewarped corner K and 1/Q of each. Corners between them are interpolated
// linearly in K/q; 1/Q is nearly constant (about 1.30317).
struct IirAnchor {
  double quantised;
  double corner;  // K
  double inverse_q;
};
constexpr IirAnchor kIirAnchors[] = {
    {5.0, 0.00023674891823369888, 1.3031704513172064},
    {100.0, 0.004030673504490619, 1.3031704512797633},
    {380.0, 0.015179270860739991, 1.303170451274892},
    {600.0, 0.02404241337671568, 1.3031704512752116},
};

constexpr std::array<int32_t, kIirGridSize> iir_grid() {
  std::array<int32_t, kIirGridSize> grid{};
  int32_t i = 0;
  for (int32_t q = 5; q <= 95; q += 5) grid[i++] = q;
  for (int32_t q = 100; q <= 190; q += 10) grid[i++] = q;
  for (int32_t q = 200; q <= 380; q += 20) grid[i++] = q;
  for (int32_t q = 400; q <= 600; q += 40) grid[i++] = q;
  return grid;
}
constexpr std::array<int32_t, kIirGridSize> kIirGrid = iir_grid();
static_assert(kIirGrid[kIirGridSize - 1] == 600);

// Corner and 1/Q of the order-2 section for a quantised cut-off.
void iir_prototype(double q, double& corner, double& inverse_q) {
  const IirAnchor* upper = std::begin(kIirAnchors) + 1;
  while (upper + 1 != std::end(kIirAnchors) && q > upper->quantised) ++upper;
  const IirAnchor& lower = upper[-1];
  const double t = (q - lower.quantised) / (upper->quantised - lower.quantised);
  if (t == 0.0) {
    corner = lower.corner;
    inverse_q = lower.inverse_q;
    return;
  }
  if (t == 1.0) {
    corner = upper->corner;
    inverse_q = upper->inverse_q;
    return;
  }
  const double ratio = lower.corner / lower.quantised + t * (upper->corner / upper->quantised - lower.corner / lower.quantised);
  corner = ratio * q;
  inverse_q = lower.inverse_q + t * (upper->inverse_q - lower.inverse_q);
}

// One bilinear high-pass section; returns its Nyquist-normalising gain.
double iir_section(double corner, double inverse_q, double& a2, double& a1) {
  const double k2 = corner * corner;
  const double d = 1.0 + corner * inverse_q + k2;
  a1 = 2.0 * (k2 - 1.0) / d;
  a2 = (1.0 - corner * inverse_q + k2) / d;
  return 1.0 / d;
}

// Order 2 is the reference section. Higher orders keep its corner and take
// their section damping from the Butterworth pole angles of that order,
// scaled so that the order-2 case gives the reference damping.
IirCoefficientSet design_iir_set(int32_t order, int32_t quantised) {
  double corner = 0.0, inverse_q = 0.0;
  iir_prototype(quantised, corner, inverse_q);
  IirCoefficientSet set;
  set.gain = 1.0;
  const int32_t sections = order / 2;
  const double butterworth_two = 2.0 * std::cos(std::acos(-1.0) / 4.0);  // sqrt(2)
  for (int32_t s = 0; s < sections; ++s) {
    const double angle = (2.0 * s + 1.0) * std::acos(-1.0) / (2.0 * order);
    const double damping = inverse_q * (2.0 * std::cos(angle)) / butterworth_two;
    set.gain *= iir_section(corner, sections == 1 ? inverse_q : damping, set.a[2 * s], set.a[2 * s + 1]);
  }
  return set;
}

struct IirTable {
  IirCoefficientSet sets[kIirOrders][kIirGridSize];
  IirTable() {
    for (int32_t o = 0; o < kIirOrders; ++o)
      for (int32_t i = 0; i < kIirGridSize; ++i) sets[o][i] = design_iir_set(2 * (o + 1), kIirGrid[i]);
  }
};

const IirTable& iir_table() {
  static const IirTable table;
  return table;
}

}  // namespace

IirStage::IirStage(OutputFilterGroup* settings_record) : settings(settings_record) {
  iir_table();  // built once, before any block runs
  reset();
}

void IirStage::reset() {
  ProcessingStage::reset();
  filter_order = 1;
  for (auto& s : state) std::fill(std::begin(s), std::end(s), 0.0);
  for (auto& t : overlap_store) std::fill(std::begin(t), std::end(t), 0.0f);
}

int32_t IirStage::quantise_cutoff(float x) {
  const double v = x;
  if (!(v == v)) return 5;
  double q;
  if (v < 100.0) {
    q = std::max(5.0 * std::trunc(0.5 + 0.2 * v), 5.0);
  } else if (v < 200.0) {
    q = 10.0 * std::trunc(0.5 + 0.1 * v);
  } else if (v < 400.0) {
    q = 20.0 * std::trunc(0.5 + 0.05 * v);
  } else {
    q = 40.0 * std::trunc(0.5 + 0.025 * v);
  }
  return static_cast<int32_t>(std::min(q, 600.0));
}

const IirCoefficientSet& IirStage::table_set(int32_t order, int32_t quantised) {
  const int32_t o = std::clamp(order / 2, 1, kIirOrders) - 1;
  const int32_t* found = std::lower_bound(kIirGrid.begin(), kIirGrid.end(), quantised);
  const int32_t i = found == kIirGrid.end() ? kIirGridSize - 1 : static_cast<int32_t>(found - kIirGrid.begin());
  return iir_table().sets[o][i];
}

void IirStage::design_iir_coefficients(float cutoff, int32_t order) {
  // The order is a settings value: only 2, 4, 6 and 8 have sets.
  filter_order = std::clamp(order, 2, 8) & ~1;
  const float x = 44100.0f * cutoff / sample_rate;
  coefficients = table_set(filter_order, quantise_cutoff(x));
}

float IirStage::filter_sample(float x, double* s) const {
  const int32_t sections = filter_order / 2;
  const double* a = coefficients.a;
  // Section 1.
  double p = s[0], c = s[1];
  double w = coefficients.gain * static_cast<double>(x) - a[0] * p - a[1] * c;
  s[0] = c;
  s[1] = w;
  float y = static_cast<float>(p - 2.0 * c + w);
  for (int32_t k = 1; k < sections; ++k) {
    p = s[2 * k];
    c = s[2 * k + 1];
    w = static_cast<double>(y) - a[2 * k] * p - a[2 * k + 1] * c;
    s[2 * k] = c;
    s[2 * k + 1] = w;
    y = static_cast<float>(p - 2.0 * c + w);
  }
  return y;
}

void IirStage::save_state(int32_t channel) {
  std::copy(std::begin(state[channel]), std::end(state[channel]), std::begin(saved_state[channel]));
}

void IirStage::restore_state(int32_t channel) {
  // A state that ran away (or became NaN) restarts from silence.
  for (int32_t k = 0; k < kStateSize; ++k) {
    const double v = saved_state[channel][k];
    state[channel][k] = (v > -4e14 && v < 4e14) ? static_cast<double>(static_cast<float>(v)) : 0.0;
  }
}

void IirStage::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag) {
  if (context == nullptr || context->window_masks == nullptr) return;
  sample_rate = context->sample_rate;
  const int32_t order_setting = settings != nullptr ? settings->nonlinear_highpass_order : 2;
  design_iir_coefficients(frequency, order_setting);
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  if (planes == nullptr) return;
  const int32_t channels = std::clamp(channel_count, 0, kChannels);
  const int32_t length = std::clamp(context->block_length, 0, kMaxBlockLength);
  const WindowMasks& masks = *context->window_masks;
  call_ = Call{planes, channels, length, std::clamp(context->overlap, 0, length / 2), masks.input_window,
               masks.inverse_window, masks.shape_ratio_a};
  // Each channel has its own state, so they may run in any order, or at once.
  run_split_channels(split_jobs, job, channels, use_workers, [this](int32_t c) { filter_channel(c); });
  call_ = Call{};
}

void IirStage::run_channel_job(int32_t channel) {
  if (channel >= 1 && channel < call_.channels) filter_channel(channel);
}

void IirStage::filter_channel(int32_t ch) {
  const Call& k = call_;
  const int32_t m = k.length - k.overlap;
  const float* b = k.input_window;
  const float* r = k.inverse_window;
  const float* v = k.shape_ratio;
  float* p = k.planes + static_cast<size_t>(ch) * kIirPlaneStride;
  double* s = state[ch];
  float* t = overlap_store[ch];
  // The overlap filters the block's own samples, the window taken back out,
  // from the state the last block left where this one begins; the output
  // stage then cross-fades the two blocks once. Filtering the cross-fade of
  // both blocks here faded them twice, and a steady tone whose blocks an
  // earlier stage left slightly apart fluttered at the block rate. Where the
  // window is too small to take out, the cross-fade stands in. It stands in
  // too for planes that carry no window to take out (the bass enhancer's
  // added bass, made from the windowed bass): divided by the window, their
  // head came out reshaped, and at the 1024-sample latency, where the head
  // is half the block, the low bass came out 0.3 to 0.6 dB down.
  for (int32_t i = 0; i < k.overlap; ++i) {
    const bool own_sample = windowed_input && b[i] >= kOwnSampleWindow;
    const float x = own_sample ? p[i] * r[i] : p[i] * v[i] + t[m + i];
    p[i] = filter_sample(x, s) * b[i] + 1e-10f;
  }
  for (int32_t i = k.overlap; i < m; ++i) p[i] = filter_sample(p[i] * r[i], s) * b[i] + 1e-10f;
  save_state(ch);
  for (int32_t i = m; i < k.length; ++i) {
    t[i] = p[i] * v[i];
    p[i] = filter_sample(p[i] * r[i], s) * b[i] + 1e-10f;
  }
  restore_state(ch);
}

}  // namespace kalvora
