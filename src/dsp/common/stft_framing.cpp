/*
 * Runs a windowed transform over interleaved stereo floats. push fills input_ and, once enough has
 * arrived, calls the frame step, which is to run analyse_frame, work on the spectrum and run
 * synthesise_frame; the result leaves the ring one float per push. Two buffers link neighbouring
 * frames: saved_hop_ keeps raw input for the next head, tail_ keeps processed output for the next
 * overlap. set_layout comes first, then the window, whose length is the hop.
 */
#include "dsp/common/stft_framing.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

StftFraming::StftFraming(int32_t max_order) : max_order_(std::clamp(max_order, 1, 15)) {
  const size_t n = size_t{1} << max_order_;
  frame_ = alloc_filled_floats(2 * n + 8, 0.0f);
  input_ = alloc_filled_floats(2 * n, 0.0f);
  saved_hop_ = alloc_filled_floats(n, 0.0f);
  tail_ = alloc_filled_floats(n, 0.0f);
  ring_ = alloc_filled_floats(2 * n + 2, 0.0f);
  window = alloc_filled_floats(n / 2 + 1, 0.0f);
}

StftFraming::~StftFraming() {
  for (float* p : {frame_, input_, saved_hop_, tail_, ring_, window}) free_aligned_64(p);
}

bool StftFraming::set_layout(int32_t order, int32_t hop) {
  if (order < 1 || order > max_order_) return false;
  const int32_t n = 1 << order;
  // A hop of at most n / 2 keeps a frame's head and tail from overlapping, and fits the n floats
  // of saved_hop_ and tail_.
  if (hop < 1 || hop > n / 2) return false;
  order_ = order;
  n_ = n;
  hop_ = hop;
  threshold_ = 2 * n - 2 * hop;
  // The ring takes one frame's output, threshold_ floats, plus two: the last float of the previous
  // output is still unread when the next is written and must not be overwritten. With n = 2048 and
  // hop = 512 the two values are 3072 and 3074.
  capacity_ = threshold_ + 2;
  push_count_ = 0;
  write_position_ = 0;
  read_position_ = capacity_ - 1;
  read_step_ = 0;
  return true;
}

void StftFraming::build_delayed_hann_window() {
  const int32_t h = hop_;
  const double pi = std::acos(-1.0);
  for (int32_t i = 0; i < h; ++i) {
    // With h = 100 the window is 0 up to i = 10, 0.5 at i = 50 and 1 from i = 90.
    const double c = std::clamp((i - 0.1 * h) / (0.8 * h), 0.0, 1.0);
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(pi * c));
  }
}

void StftFraming::analyse_frame(ProcessingStage& stage, float* spectrum) {
  const int32_t n = n_, hop = hop_;
  const float* input = input_;
  float sum[2] = {0.0f, 0.0f};
  for (int32_t d = 0; d < hop; ++d) {
    sum[0] += saved_hop_[2 * d];
    sum[1] += saved_hop_[2 * d + 1];
  }
  for (int32_t d = 0; d < n - hop; ++d) {
    sum[0] += input[2 * d];
    sum[1] += input[2 * d + 1];
  }
  means[0] = sum[0] / static_cast<float>(n);
  means[1] = sum[1] / static_cast<float>(n);
  for (int32_t d = 0; d < hop; ++d) {
    const float w = window[d];
    for (int32_t c = 0; c < 2; ++c) {
      const float x = saved_hop_[2 * d + c];
      const float y = input[2 * (n - 2 * hop + d) + c];
      frame_[2 * d + c] = (x - means[c]) * w;
      frame_[2 * (n - hop + d) + c] = (y - means[c]) * (1.0f - w);
      // Kept unwindowed, because the next frame weighs these samples by w where this one used 1 -
      // w; the two weights add up to 1.
      saved_hop_[2 * d + c] = y;
    }
  }
  for (int32_t d = 0; d < n - 2 * hop; ++d) {
    frame_[2 * (hop + d)] = input[2 * d] - means[0];
    frame_[2 * (hop + d) + 1] = input[2 * d + 1] - means[1];
  }
  stage.forward_fft_stereo(spectrum, order_, frame_);
}

void StftFraming::synthesise_frame(ProcessingStage& stage, const float* spectrum) {
  const int32_t n = n_, hop = hop_;
  stage.inverse_fft_stereo(spectrum, order_, frame_);
  // Fades against the circular wrap; they fall where the window is 0.
  const int32_t fade = static_cast<int32_t>(static_cast<float>(hop) * 0.085f);
  for (int32_t i = 0; i < fade; ++i) {
    const float g = static_cast<float>(i + 1) / static_cast<float>(fade);
    for (int32_t c = 0; c < 2; ++c) {
      frame_[2 * i + c] *= g;
      frame_[2 * (n - 1 - i) + c] *= g;
    }
  }
  // The mean returns under the same weights its samples had, so across an overlap the means of
  // both frames cross-fade as well.
  if (means[0] != 0.0f || means[1] != 0.0f) {
    for (int32_t c = 0; c < 2; ++c) {
      const float mean = means[c];
      for (int32_t i = 0; i < hop; ++i) {
        frame_[2 * (n - hop + i) + c] += mean * (1.0f - window[i]);
        frame_[2 * i + c] += mean * window[i];
      }
      for (int32_t i = hop; i < n - hop; ++i) frame_[2 * i + c] += mean;
    }
    means[0] = means[1] = 0.0f;
  }
  auto append = [&](float v) {
    ring_[write_position_] = v;
    if (++write_position_ == capacity_) write_position_ = 0;
  };
  for (int32_t i = 0; i < hop; ++i) {
    append(tail_[2 * i] + frame_[2 * i]);
    append(tail_[2 * i + 1] + frame_[2 * i + 1]);
  }
  for (int32_t i = hop; i < n - hop; ++i) {
    append(frame_[2 * i]);
    append(frame_[2 * i + 1]);
  }
  for (int32_t i = 0; i < hop; ++i) {
    tail_[2 * i] = frame_[2 * (n - hop + i)];
    tail_[2 * i + 1] = frame_[2 * (n - hop + i) + 1];
  }
}

float StftFraming::push(float value, void (*frame_step)(void*), void* context) {
  if (n_ == 0) return 0.0f;
  input_[push_count_++] = value;
  if (push_count_ >= threshold_) {
    if (!first_frame_done_) {
      // The first frame is processed as silence.
      std::fill(input_, input_ + 2 * n_, 0.0f);
      std::fill(ring_, ring_ + capacity_, 0.0f);
      first_frame_done_ = true;
    }
    // The step must synthesise exactly one frame: the write position moves only there, by
    // threshold_ floats, as many as were pushed since the last frame.
    frame_step(context);
    push_count_ = 0;
    // The read position rests until the first frame is in the ring; from here on it moves one
    // float per push.
    read_step_ = 1;
  }
  const float out = ring_[read_position_];
  read_position_ += read_step_;
  if (read_position_ >= capacity_) read_position_ = 0;
  return out;
}

}  // namespace kalvora
