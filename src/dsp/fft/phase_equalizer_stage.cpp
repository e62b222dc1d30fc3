/*
 * Convolves overlapping blocks of each channel with one shared set of taps, by a single FFT
 * product per block or, when slow is set, sample by sample. process settles the transform size,
 * refreshes the tap spectrum and fills pass_ before filter_channel runs. A block's last overlap
 * samples return as the head of the next block, so both paths treat them as provisional: the slow
 * path rewinds its history, the fast one corrects what it fed in earlier.
 */
#include "dsp/fft/phase_equalizer_stage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {
constexpr int32_t kPhaseEqPlaneStride = 6144;
constexpr int32_t kHistoryMask = PhaseEqualizerStage::kHistory - 1;
}  // namespace

PhaseEqualizerStage::PhaseEqualizerStage(const StageWorkspace* thread_workspaces) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
  // The buffers are fresh zero pages and the tap window has its defaults.
  ProcessingStage::reset();
}

// The large arrays have no initialisers and count on this zeroed block; a local instance would
// start with indeterminate contents.
void* PhaseEqualizerStage::operator new(std::size_t size) {
  void* block = alloc_zeroed_aligned_64(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void PhaseEqualizerStage::operator delete(void* block) noexcept { free_aligned_64(block); }

void PhaseEqualizerStage::reset() {
  ProcessingStage::reset();
  for (auto& c : input_copy) std::fill(std::begin(c), std::end(c), 0.0f);
  std::fill(tap_spectrum, tap_spectrum + 16384, 0.0f);
  for (auto& c : work) std::fill(c, c + 16384, 0.0f);
  for (auto& c : overlap_input) std::fill(c, c + 16384, 0.0f);
  for (auto& c : tail) std::fill(c, c + 16384, 0.0f);
  tap_offset = 20;
  tap_count = 112;
}

void PhaseEqualizerStage::prepare_tap_spectrum() {
  const int32_t a = std::clamp(tap_count, 0, kMaxTaps);
  std::fill(tap_spectrum, tap_spectrum + transform_size + 2, 0.0f);
  // Coefficient k delays by k samples; the first tap sits one sample late.
  for (int32_t k = 1; k <= a && k < transform_size; ++k) tap_spectrum[k] = taps[a - k];
  fft_forward_in_place(tap_spectrum, fft_spec(transform_order), fft_work_buffer());
}

float PhaseEqualizerStage::fir_step(int32_t channel, float x) {
  float* h = history[channel];
  int32_t& p = position[channel];
  h[p] = x;
  const int32_t a = std::clamp(tap_count, 0, kMaxTaps);
  float y = 0.0f;
  // The taps are stored in reverse: taps[a - 1] weighs the sample just before x, and lower indices
  // reach further back. Starting at k = 1 matches tap_spectrum, whose entry 0 is zero before the
  // transform.
  for (int32_t k = 1; k <= a; ++k) y += taps[a - k] * h[(p - k) & kHistoryMask];
  p = (p + 1) & kHistoryMask;
  return y;
}

void PhaseEqualizerStage::save_state(int32_t channel) {
  std::memcpy(saved_history[channel], history[channel], sizeof(history[channel]));
  saved_position[channel] = position[channel];
}

void PhaseEqualizerStage::restore_state(int32_t channel) {
  std::memcpy(history[channel], saved_history[channel], sizeof(history[channel]));
  position[channel] = saved_position[channel];
}

void PhaseEqualizerStage::process(const BlockContext* context, float* planes, int32_t channel_count,
                                  uint8_t* order_flag, bool slow, float lookahead) {
  if (context == nullptr || planes == nullptr || context->window_masks == nullptr) return;
  const int32_t length = std::clamp(context->block_length, 0, kMaxBlockLength);
  const int32_t overlap = std::clamp(context->overlap, 0, length / 2);
  const int32_t channels = std::clamp(channel_count, 0, kChannels);
  const WindowMasks& masks = *context->window_masks;
  const int32_t a = std::clamp(tap_count, 0, kMaxTaps);
  // The flag still toggles as for a stage that runs its channels in turn.
  if (order_flag != nullptr) *order_flag = *order_flag != 0 ? 0 : 1;

  if (!slow) {
    // Yields the smallest power of two that holds length + a + tap_offset, capped at 2^14. For
    // 2048 + 112 + 20 = 2180, span is 4359 with bit width 13, so the order is 12 and the size
    // 4096.
    const uint32_t span = static_cast<uint32_t>(2 * (length + a + tap_offset) - 1);
    transform_order = std::min(static_cast<int32_t>(std::bit_width(span)) - 1, kMaxOrder);
    transform_size = 1 << transform_order;
    // lookahead is only a key here. New taps or a new tap_count at the same size and lookahead
    // reach the spectrum only after mark_taps_changed().
    if (transform_size != cached_transform_size || lookahead != cached_lookahead || taps_changed) {
      cached_transform_size = transform_size;
      cached_lookahead = lookahead;
      taps_changed = 0;
      prepare_tap_spectrum();
    }
  }
  const int32_t h = transform_size;
  // The carried tail spans the overlap plus the filter's reach, but no more than the transform
  // holds past tail_start, rounded up to a multiple of 8: 112 + 20 + 512 = 644 becomes 648.
  int32_t k_tail = std::min(a + tap_offset + overlap, h - length + overlap);
  k_tail = std::max((k_tail + 7) & ~7, 0);

  pass_ = Pass{.planes = planes,
               .channels = channels,
               .length = length,
               .overlap = overlap,
               .k_tail = k_tail,
               .slow = slow,
               .wx = masks.shape_ratio_a,
               .wo = masks.input_window,
               .wi = masks.inverse_window};
  // Channels share only the taps and their spectrum, which stay as they are
  // until the next call: the order they run in does not change a bit.
  run_split_channels(split_jobs, job, channels, use_workers, [this](int32_t ch) { filter_channel(ch); });
}

void PhaseEqualizerStage::run_channel_job(int32_t channel) {
  if (channel < 1 || channel >= pass_.channels || pass_.planes == nullptr) return;
  filter_channel(channel);
}

void PhaseEqualizerStage::filter_channel(int32_t ch) {
  const int32_t length = pass_.length;
  const int32_t overlap = pass_.overlap;
  const int32_t tail_start = length - overlap;
  const int32_t k_tail = pass_.k_tail;
  const int32_t h = transform_size;
  const float* wx = pass_.wx;
  const float* wo = pass_.wo;
  const float* wi = pass_.wi;
  float* x = pass_.planes + static_cast<size_t>(ch) * kPhaseEqPlaneStride;
  float* copy = input_copy[ch];
  if (pass_.slow) {
    for (int32_t i = 0; i < overlap; ++i)
      x[i] = fir_step(ch, x[i] * wx[i] + copy[tail_start + i] * wx[tail_start + i]) * wo[i];
    for (int32_t i = overlap; i < tail_start; ++i) x[i] = fir_step(ch, x[i]);
    // The next block begins at tail_start, so the state is kept here. The tail is then filtered
    // for this block's output only, and restore_state undoes its effect on the history.
    save_state(ch);
    for (int32_t i = tail_start; i < length; ++i) {
      copy[i] = x[i];
      x[i] = fir_step(ch, x[i] * wi[i]) * wo[i];
    }
    restore_state(ch);
    return;
  }
  uint8_t* fft_buffer = thread_fft_buffer(ch) != nullptr ? thread_fft_buffer(ch) : fft_work_buffer();
  float* big_x = work[ch];
  float* previous = overlap_input[ch];
  // The carried tail already holds the response to the last block's provisional samples, so only
  // the difference goes in. If 0.5 went in then and the cross-fade now gives 0.6, 0.1 is filtered
  // and the two responses add up to that of 0.6. This must run before the tail loop overwrites
  // copy and previous.
  for (int32_t i = 0; i < overlap; ++i)
    big_x[i] = x[i] * wx[i] + copy[tail_start + i] * wx[tail_start + i] - previous[tail_start + i];
  for (int32_t i = overlap; i < tail_start; ++i) big_x[i] = x[i];
  for (int32_t i = tail_start; i < length; ++i) {
    copy[i] = x[i];
    big_x[i] = x[i] * wi[i];
    previous[i] = big_x[i];
  }
  // The zeros give the response room to run past length; without them the circular convolution
  // would fold it onto the block's start.
  std::fill(big_x + length, big_x + h + 2, 0.0f);
  fft_forward_in_place(big_x, fft_spec(transform_order), fft_buffer);
  for (int32_t b = 0; b <= h / 2; ++b) {
    const float re = big_x[2 * b], im = big_x[2 * b + 1];
    const float tr = tap_spectrum[2 * b], ti = tap_spectrum[2 * b + 1];
    big_x[2 * b] = re * tr - im * ti;
    big_x[2 * b + 1] = re * ti + im * tr;
  }
  fft_inverse_in_place(big_x, fft_spec(transform_order), fft_buffer);
  float* carried = tail[ch];
  if (k_tail >= 1) {
    // Adding before storing lets a response longer than one block step keep moving on from block
    // to block.
    for (int32_t i = 0; i < k_tail && i < h; ++i) big_x[i] += carried[i];
    // Samples past the transform are 0.
    for (int32_t i = 0; i < k_tail; ++i) carried[i] = tail_start + i < h ? big_x[tail_start + i] : 0.0f;
  }
  for (int32_t i = 0; i < length; ++i) x[i] = big_x[i] * wo[i];
}

}  // namespace kalvora
