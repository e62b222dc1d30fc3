/*
 * Samples a dB curve into one linear gain per FFT bin and filters the channel planes with it.
 * process takes over the block's rate and order, refreshes the gains through update_gains,
 * rebuilds the kernel if they moved or the convolver holds another order, and hands the block to
 * the convolver; apply is the fallback when the convolver turns it down. The flag carried_stale,
 * raised by skip_block, links the calls: add_carried_energy only reads it and process clears it,
 * so a block's energies have to be added before process runs.
 */
#include "dsp/fft/fft_equalizer.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/curve_sampling.h"
#include "dsp/fft/block_convolver.h"
#include "platform/fft.h"
#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/sample_range.h"

namespace kalvora {

namespace {
constexpr int32_t kEqualizerPlaneStride = 6144;
}  // namespace

FftEqualizer::FftEqualizer(const StageWorkspace* thread_workspaces, EqualizerSettings* settings_record)
    : settings(settings_record), convolver(std::make_unique<BlockConvolver>(thread_workspaces[0])) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
  sample_rate = 0.0f;
  set_fft_order(12);
}

FftEqualizer::~FftEqualizer() = default;

void FftEqualizer::reset() { restart_running_state(); }

void FftEqualizer::restart_running_state() {
  convolver->restart_running_state();
  for (auto& channel : previous_energy) channel[0] = channel[1] = 0.0;
}

void FftEqualizer::add_carried_energy(double* energies, int32_t channel_count) {
  if (energies == nullptr) return;
  if (carried_stale)
    for (auto& channel : previous_energy) channel[0] = channel[1] = 0.0;
  for (int32_t c = 0; c < std::min(channel_count, 2); ++c) {
    // Blocks with energies 4, 0, 0, 0 come out as 4, 4, 4, 0. The block's own energy is saved
    // before the sum is written, so the history holds raw energies and an old sum never feeds a
    // later one.
    const double own = energies[c];
    energies[c] += previous_energy[c][0] + previous_energy[c][1];
    previous_energy[c][1] = previous_energy[c][0];
    previous_energy[c][0] = own;
  }
}

void FftEqualizer::set_fft_order(int32_t order) {
  if (order < 1 || order > kMaxOrder) return;
  set_up({.fft_order = order});
}

void FftEqualizer::update_gains(const EqCurve& curve) {
  const int32_t n = fft_size();
  if (sample_rate == cached_rate && curve.change_counter == cached_curve_counter && n == cached_n) return;
  cached_rate = sample_rate;
  cached_curve_counter = curve.change_counter;
  cached_n = n;
  sample_curve_to_bins(curve, sample_rate, n, curve_db, false);
  float largest = 0.0f;
  for (int32_t i = 0; i <= n / 2; ++i) {
    // Amplitude decibels: 20 dB gives a gain of 10, -20 dB gives 0.1.
    const float g = std::pow(10.0f, 0.05f * curve_db[i]);
    gains[i] = finite_or(g, 0.0f);
    largest = std::max(largest, gains[i]);
  }
  gain = largest;
  kernel_stale = true;
}

void FftEqualizer::build_kernel() {
  const int32_t order = fft_order();
  const int32_t n = fft_size();
  // The circular response: the gains on a unit impulse's flat spectrum,
  // real and even about time 0.
  for (int32_t k = 0; k <= n / 2; ++k) {
    frame[2 * k] = gains[k];
    frame[2 * k + 1] = 0.0f;
  }
  fft_inverse_in_place(frame, fft_spec(order), fft_work_buffer());
  convolver->set_response(frame, order, true);
  kernel_stale = false;
}

void FftEqualizer::apply(float* planes, int32_t channel_count, uint8_t* order_flag) {
  const int32_t order = fft_order();
  const int32_t half = half_size();
  const bool descending = order_flag != nullptr && *order_flag != 0;
  // Flipping the flag sends the next call through the channels the other way: with two channels
  // and a flag of 0, this call runs 0, 1 and the next runs 1, 0.
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channel_count; ++j) {
    const int32_t c = descending ? channel_count - 1 - j : j;
    float* x = planes + static_cast<size_t>(c) * kEqualizerPlaneStride;
    fft_forward_in_place(x, fft_spec(order), fft_work_buffer());
    for (int32_t k = 0; k <= half; ++k) {
      x[2 * k] *= gains[k];
      x[2 * k + 1] *= gains[k];
    }
    fft_inverse_in_place(x, fft_spec(order), fft_work_buffer());
  }
}

void FftEqualizer::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag) {
  if (context == nullptr || planes == nullptr || settings == nullptr) return;
  sample_rate = context->sample_rate;
  // set_fft_order ignores an order outside 1 to 12, which leaves the previous size in force.
  if (context->fft_order != fft_order()) set_fft_order(context->fft_order);
  update_gains(settings->curve);
  if (kernel_stale || convolver->response_order() != fft_order()) build_kernel();
  if (carried_stale) convolver->restart_running_state();
  carried_stale = false;
  if (!convolver->process(context, planes, channel_count, order_flag)) apply(planes, channel_count, order_flag);
}

}  // namespace kalvora
