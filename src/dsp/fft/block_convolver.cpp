#include "dsp/fft/block_convolver.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

BlockConvolver::BlockConvolver(const StageWorkspace& workspace) { set_up({.workspace = &workspace}); }

void BlockConvolver::reset() { restart_running_state(); }

void BlockConvolver::restart_running_state() {
  for (ChannelState& state : channel_state) clear_channel(state);
}

void BlockConvolver::clear_channel(ChannelState& state) {
  std::fill(std::begin(state.overlap_input), std::end(state.overlap_input), 0.0f);
  std::fill(std::begin(state.history), std::end(state.history), 0.0f);
  std::fill(std::begin(state.tail_output), std::end(state.tail_output), 0.0f);
  state.tail_valid = false;
}

void BlockConvolver::set_response(const float* circular, int32_t order, bool symmetric) {
  if (circular == nullptr || order < 1 || order > 12) return;
  const int32_t n = 1 << order;
  kernel_order = order;
  const int32_t causal = history_length();
  const int32_t size = 2 * n;
  // The lead reaches past the block's end into what has not arrived, where
  // the frame holds silence: the block's last samples come out short of it,
  // and only the cross-fade's small weight there hides that. So the lead is
  // kept to the block's last eighth, the cross-fade's tail, fading out over
  // its second half. The rotator's curves lead by a few hundred samples at
  // most (the wobble's pre-echoes and the tail of a turn that is no whole
  // number of half turns); a curve that asks for more delay than the block
  // holds wraps round the block and lands there, and that is what the fade
  // removes. A real response (a magnitude correction) is kept to the block's
  // quarter on either side, fading over its second half: its taps gather
  // round the centre, and a shorter reach would blur the correction.
  const int32_t kept = n / (symmetric ? 8 : 16);
  const int32_t faded = n / (symmetric ? 4 : 8);
  const double pi = std::acos(-1.0);
  const auto reach = [&](int32_t t) {
    if (t <= kept) return 1.0;
    if (t >= faded) return 0.0;
    return 0.5 + 0.5 * std::cos(pi * (t - kept) / (faded - kept));
  };
  std::fill(kernel, kernel + size + 2, 0.0f);
  for (int32_t t = 0; t < causal; ++t)
    kernel[t] = static_cast<float>(circular[t] * (symmetric ? reach(t) : 1.0));
  for (int32_t t = 1; t <= n - causal; ++t) kernel[size - t] = static_cast<float>(circular[n - t] * reach(t));
  fft_forward_in_place(kernel, fft_spec(order + 1), fft_work_buffer());
}

bool BlockConvolver::process(const BlockContext* context, float* planes, int32_t channel_count,
                             uint8_t* order_flag) {
  if (context == nullptr || planes == nullptr || channel_count < 1) return false;
  const WindowMasks* masks = context->window_masks;
  const int32_t n = kernel_order < 0 ? -1 : 1 << kernel_order;
  if (masks == nullptr || context->block_length != n || masks->built_length != n) {
    for (ChannelState& state : channel_state) state.tail_valid = false;
    return false;
  }
  const int32_t overlap = std::clamp(context->overlap, 0, n / 2);
  const int32_t hop = n - overlap;
  const int32_t past = history_length();
  const int32_t size = 2 * n;
  if (n != state_size || overlap != state_overlap) {
    restart_running_state();
    state_size = n;
    state_overlap = overlap;
  }
  const float* window = masks->input_window;
  const float* cross_fade = masks->shape_ratio_a;  // cross-fade weight over the window
  const float* unwindow = masks->inverse_window;
  const FftSpec* spec = fft_spec(kernel_order + 1);
  const int32_t channels = std::clamp(channel_count, 0, kChannels);
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channels; ++j) {
    const int32_t c = descending ? channels - 1 - j : j;
    float* x = planes + static_cast<size_t>(c) * 6144;
    ChannelState& state = channel_state[c];

    // The frame in time order: the past, the block's signal and silence for
    // what has not arrived. Over the overlap the previous block's input and
    // this one's cross-fade as the chain's output joins them.
    float* signal = frame + past;
    std::copy(state.history, state.history + past, frame);
    for (int32_t k = 0; k < overlap; ++k)
      signal[k] = state.overlap_input[k] * cross_fade[hop + k] + x[k] * cross_fade[k];
    for (int32_t k = overlap; k < n; ++k) signal[k] = x[k] * unwindow[k];
    std::fill(signal + n, frame + size + 2, 0.0f);
    std::copy(x + hop, x + n, state.overlap_input);
    std::copy(frame + hop, frame + hop + past, state.history);

    fft_forward_in_place(frame, spec, fft_work_buffer());
    for (int32_t k = 0; k <= n; ++k) {
      const float re = frame[2 * k], im = frame[2 * k + 1];
      const float kr = kernel[2 * k], ki = kernel[2 * k + 1];
      frame[2 * k] = re * kr - im * ki;
      frame[2 * k + 1] = re * ki + im * kr;
    }
    fft_inverse_in_place(frame, spec, fft_work_buffer());

    // The previous block's end was filtered from that block's own signal,
    // not from the cross-faded one this block now has: stages before leave
    // blocks that disagree near their ends, which the cross-fade hides, but
    // filtered the disagreement spreads to where the previous block's weight
    // is large, and the chain's output would flutter at the block rate. This
    // block's start takes over what the previous end got wrong, so that the
    // two cross-fade to the filtered chain output. The share is the ratio of
    // the two weights; the difference it scales grows with this block's
    // weight, so the start moves from the filtered signal by no more than the
    // blocks disagreed. Where this block's weight is below a thousandth of
    // the previous one's the share stays at 1000.
    if (state.tail_valid) {
      for (int32_t k = 0; k < overlap; ++k) {
        const float previous_weight = cross_fade[hop + k] * window[hop + k];
        const float own_weight = cross_fade[k] * window[k];
        const float share =
            own_weight * kMaxTakeOver > previous_weight ? previous_weight / own_weight : kMaxTakeOver;
        signal[k] += share * (signal[k] - state.tail_output[k]);
      }
    }
    std::copy(signal + hop, signal + n, state.tail_output);
    state.tail_valid = true;
    for (int32_t k = 0; k < n; ++k) x[k] = signal[k] * window[k];

    // A value out of range would otherwise stay in the next blocks' frames.
    float probe = 0.0f;
    for (int32_t k = 0; k < past; ++k) probe += state.history[k] * 0.0f;
    for (int32_t k = 0; k < overlap; ++k) probe += (state.overlap_input[k] + state.tail_output[k]) * 0.0f;
    if (probe != 0.0f) clear_channel(state);
  }
  return true;
}

}  // namespace kalvora
