/*
 * Takes out of a stereo signal, bin by bin, what left and right do not share, up to limits drawn
 * from the signal's own recent frames. process() transforms a small block whole in process_direct,
 * or streams a larger one float by float through push_input and pop_output, where each full hop
 * runs frame_step. Both paths end in process_frame, which measures the bins, sets the limits and
 * subtracts. The level history and the learning and hold counters carry over between frames and
 * blocks, so blocks must come in stream order, and a change of FFT order starts these statistics
 * afresh.
 */
#include "dsp/repair/fm_hiss_remover.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/sort_floats.h"
#include "settings/repair_group_settings.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kHissMaxSize = 1 << FmHissRemover::kRingOrder;
constexpr int32_t kHissSortFloats = 4096;

// The negated comparison sends NaN to 0 along with the negatives; 150 becomes 100.
float hiss_percent(float x) {
  if (!(x >= 0.0f)) return 0.0f;
  return x <= 100.0f ? x : 100.0f;
}

float hiss_magnitude(float re, float im) { return std::sqrt(re * re + im * im); }

}  // namespace

// The buffers are sized for the largest order here, so set_fft_order can switch to a smaller one
// and back without allocating.
FmHissRemover::FmHissRemover(const StageWorkspace& workspace, float* shared, FmHissSettings* settings_record)
    : shared_area(shared),
      settings(settings_record),
      input_ring_(2 * kHissMaxSize, 0.0f),
      output_ring_(2 * kHissMaxSize + 2, 0.0f),
      ramp_(kHissMaxSize / 2, 0.0f),
      frame_(2 * kHissMaxSize, 0.0f),
      saved_hop_(kHissMaxSize, 0.0f),
      tail_(kHissMaxSize, 0.0f),
      spectrum_(4 * kHissMaxSize + 8, 0.0f),
      average_(kHissSortFloats, 0.0f),
      side_(kHissSortFloats, 0.0f),
      strong_(kHissSortFloats, 0.0f),
      sorted_side_(kHissSortFloats, 0.0f),
      sorted_strong_(kHissSortFloats, 0.0f),
      history_(kMaxHistory, 0.0f),
      sorted_history_(kMaxHistory, 0.0f),
      sort_scratch_(kHissSortFloats, 0.0f) {
  set_up({.workspace = &workspace});
  set_fft_order(kRingOrder);
}

// The ramp must stay because it depends only on the order; the frame and spectrum buffers may stay
// because each frame overwrites them before reading.
void FmHissRemover::restart_running_state() {
  for (std::vector<float>* buffer : {&input_ring_, &output_ring_, &saved_hop_, &tail_, &average_, &side_, &strong_,
                                     &sorted_side_, &sorted_strong_, &history_, &sorted_history_})
    std::fill(buffer->begin(), buffer->end(), 0.0f);
  mean_[0] = mean_[1] = 0.0f;
  smoothed_level_ = 0.0f;
  learning_ = 1;
  learning_frames_ = 0;
  hold_ = 0;
  suppression_ = 0;
  measurement_ = Measurement{};
}

void FmHissRemover::ensure_fft_order(int32_t order) {
  if (order != order_) set_fft_order(order);
}

void FmHissRemover::set_fft_order(int32_t order) {
  order_ = std::clamp(order, 2, kRingOrder);
  n_ = 1 << order_;
  hop_ = n_ / 2;
  // Counted in floats, not pairs: at order 10 a hop of 512 pairs is 1024 floats.
  fill_ = 2 * (n_ - hop_);
  // The extra pair is needed because a frame is written before the last float of the previous hop
  // has been popped; with no slack that float would be overwritten.
  capacity_ = fill_ + 2;
  count_ = 0;
  write_pos_ = 0;
  // Reading starts on the ring's last slot and stands still until the first hop is full. The step
  // then wraps it to slot 0, where the stream's first float was written.
  read_pos_ = n_ + 1;
  read_step_ = 0;
  set_up({.fft_order = order_});
  // Rising edge of the analysis frames: 0 for the first twelfth of the hop,
  // so the synthesis edge fades fall where the frame is already 0.
  for (int32_t j = 0; j < hop_; ++j) {
    ramp_[j] = std::min(std::max(1.2f * static_cast<float>(j) / static_cast<float>(hop_) - 0.1f, 0.0f), 1.0f);
  }
  smoothed_level_ = 0.0f;
  learning_ = 1;
  learning_frames_ = 0;
  hold_ = 0;
  suppression_ = 0;
  std::fill(history_.begin(), history_.end(), 0.0f);
  std::fill(sorted_strong_.begin(), sorted_strong_.end(), 0.0f);
}

// Takes one float and must be followed by one pop_output. The first hop only primes the ring and
// is copied straight to the output; from then on each full hop runs a frame.
void FmHissRemover::push_input(float value) {
  const int32_t old = count_;
  input_ring_[count_++] = value;
  if (primed_) {
    if (count_ >= fill_) {
      if (!cleared_) {
        // The first frame after construction is processed as silence.
        std::fill(input_ring_.begin(), input_ring_.end(), 0.0f);
        std::fill(output_ring_.begin(), output_ring_.end(), 0.0f);
        cleared_ = 1;
      }
      frame_step();
      count_ = 0;
      read_step_ = 1;
    }
    return;
  }
  int32_t source = old;
  if (source >= fill_) source -= fill_;
  output_ring_[write_pos_] = input_ring_[source];
  if (++write_pos_ >= capacity_) write_pos_ = 0;
  if (count_ >= fill_) {
    count_ = 0;
    primed_ = 1;
    read_step_ = 1;
  }
}

float FmHissRemover::pop_output() {
  const float value = output_ring_[read_pos_];
  read_pos_ += read_step_;
  if (read_pos_ >= capacity_) read_pos_ = 0;
  return value;
}

void FmHissRemover::frame_step() {
  const int32_t n = n_;
  const int32_t hop = hop_;
  const float* input = input_ring_.data();
  // Means of the whole frame, removed before the transform and put back after.
  for (int32_t c = 0; c < 2; ++c) {
    float sum = 0.0f;
    for (int32_t d = 0; d < hop; ++d) sum += saved_hop_[2 * d + c];
    for (int32_t d = 0; d < n - hop; ++d) sum += input[2 * d + c];
    mean_[c] = sum / static_cast<float>(n);
  }
  // Each hop enters two frames, first as the end of one with weight 1 - w, then from saved_hop_ as
  // the start of the next with weight w. The weights add up to 1, so unchanged frames overlap back
  // to the input. The saved value must be read before y replaces it.
  for (int32_t d = 0; d < hop; ++d) {
    const float w = ramp_[d];
    for (int32_t c = 0; c < 2; ++c) {
      const float x = saved_hop_[2 * d + c];
      const float y = input[2 * (n - 2 * hop + d) + c];
      frame_[2 * d + c] = (x - mean_[c]) * w;
      frame_[2 * (n - hop + d) + c] = (y - mean_[c]) * (1.0f - w);
      saved_hop_[2 * d + c] = y;
    }
  }
  for (int32_t d = 0; d < n - 2 * hop; ++d) {
    for (int32_t c = 0; c < 2; ++c) frame_[2 * (hop + d) + c] = input[2 * d + c] - mean_[c];
  }
  forward_fft_stereo(spectrum_.data(), order_, frame_.data());
  process_frame(spectrum_.data());
  inverse_fft_stereo(spectrum_.data(), order_, frame_.data());

  // Wrap-around of the circular filtering is faded where the frame was 0.
  const int32_t fade = static_cast<int32_t>(static_cast<float>(hop) * 0.085f);
  // At hop 512 the fade is 43 pairs long, and the ramp is 0 for j = 0 to 42. The innermost factor
  // is exactly 1, so the first pair with any weight is not touched.
  for (int32_t i = 0; i < fade; ++i) {
    const float g = static_cast<float>(i + 1) / static_cast<float>(fade);
    for (int32_t c = 0; c < 2; ++c) {
      frame_[2 * i + c] *= g;
      frame_[2 * (n - 1 - i) + c] *= g;
    }
  }
  for (int32_t c = 0; c < 2; ++c) {
    const float mean = mean_[c];
    if (mean == 0.0f) continue;
    // The mean returns under the same ramps as the samples, so two overlapping frames with equal
    // means add up to that mean once.
    for (int32_t d = 0; d < hop; ++d) {
      frame_[2 * (n - hop + d) + c] += mean * (1.0f - ramp_[d]);
      frame_[2 * d + c] += mean * ramp_[d];
    }
    for (int32_t d = hop; d < n - hop; ++d) frame_[2 * d + c] += mean;
    mean_[c] = 0.0f;
  }
  for (int32_t i = 0; i < 2 * (n - hop); ++i) {
    const float v = i < 2 * hop ? tail_[i] + frame_[i] : frame_[i];
    output_ring_[write_pos_] = v;
    if (++write_pos_ >= capacity_) write_pos_ = 0;
  }
  // The second half is kept until the next frame, whose first half covers the same samples.
  for (int32_t i = 0; i < 2 * hop; ++i) tail_[i] = frame_[2 * (n - hop) + i];
}

void FmHissRemover::process(const BlockContext* context, float* workspace, float** interleaved, int32_t,
                            uint8_t difference) {
  if (context == nullptr || interleaved == nullptr || *interleaved == nullptr) return;
  sample_rate = context->sample_rate;
  const int32_t b = context->fft_order;
  if (b < 2 || b > 12) return;
  float* block = *interleaved;
  if (b < kRingOrder) {
    ensure_fft_order(b);
    process_direct(workspace != nullptr ? workspace : spectrum_.data(), block, 1 << b, difference != 0);
    return;
  }
  ensure_fft_order(kRingOrder);
  if (context->window_masks == nullptr || context->scratch_pool == nullptr) return;
  const int32_t floats = 2 << b;
  const int32_t mask = floats - 1;
  // Block and lead are both whole numbers of hops, so every call begins with an empty hop and the
  // frames fall on the same places in the block.
  const int32_t lead = 2 * n_;
  float* out = claim_ss(context->scratch_pool);  // "in_between_result"
  if (out == nullptr) return;
  const float* unwindow = context->window_masks->inverse_floored_window_pairs;
  const float* rewindow = context->window_masks->floored_window_pairs;
  // The ring answers each float 2N floats later; the block's first 2N floats
  // are pushed again at the end, so output float i is the answer to push i.
  for (int32_t s = 0; s < floats + lead; ++s) {
    const int32_t in = s & mask;
    push_input(block[in] * unwindow[in]);
    // The first answers still belong to the previous call. They land at the end of the slot and
    // are overwritten later: with 4096 floats, push 0 writes out[2048] and push 4096 writes it
    // again.
    const int32_t at = (s - lead) & mask;
    out[at] = pop_output() * rewindow[at];
  }
  if (!difference) {
    release_ss(context->scratch_pool, block);
    *interleaved = out;
  } else {
    for (int32_t i = 0; i < floats; ++i) block[i] -= out[i];
    release_ss(context->scratch_pool, out);
  }
}

void FmHissRemover::process_direct(float* spectrum, float* block, int32_t length, bool difference) {
  forward_fft_stereo(spectrum, order_, block);
  process_frame(spectrum);
  if (!difference) {
    inverse_fft_stereo(spectrum, order_, block);
    return;
  }
  // The difference needs the untouched input, so the result goes to the shared area instead of
  // over the block.
  inverse_fft_stereo(spectrum, order_, shared_area);
  for (int32_t k = 0; k < 2 * length; ++k) block[k] -= shared_area[k];
}

// Sorts a copy, because process_frame still needs the source in its own order: by bin for the
// estimates, by age for the history.
void FmHissRemover::sorted_copy(const float* source, float* destination, int32_t count) {
  std::copy(source, source + count, destination);
  sort_floats(destination, sort_scratch_.data(), count);
}

void FmHissRemover::process_frame(float* spectrum) {
  const FmHissSettings& s = *settings;
  const int32_t n = n_ / 2;
  const float position = hiss_percent(s.median_position);
  const float multiplier = s.measure_max_multiplier;
  const float strength = 0.01f * s.reduction;
  const float seconds = s.delay;
  const float history_position = hiss_percent(s.delay_median);
  // Position 0 picks next to the last sorted entry, position 50 gives 0.50049, near the middle,
  // and position 100 next to the first.
  const float q = 0.99999f - 0.00999f * position;

  for (int32_t k = 0; k < n; ++k) {
    const float* bin = spectrum + 4 * k;
    const float ml = hiss_magnitude(bin[0], bin[1]);
    const float mr = hiss_magnitude(bin[2], bin[3]);
    average_[k] = 0.5f * (ml + mr);
    const float mid = hiss_magnitude(0.5f * (bin[0] + bin[2]), 0.5f * (bin[1] + bin[3]));
    const float low = std::min(ml, mr);
    // Near 0 when both sides are in phase, whatever their levels, and near 1 when they are equal
    // and opposite. For equal sides 90 degrees apart it is 1 - 0.707 = 0.293.
    const float spread = (average_[k] + (1e-7f - mid)) / (low + 1e-7f);
    side_[k] = spread * low;
    // The cube favours strong disagreement: a spread of 0.5 gives 0.25 of the weaker side, and
    // from about 0.8 the whole of it.
    strong_[k] = std::min(2.0f * spread * spread * spread, 1.0f) * low;
  }
  sorted_copy(side_.data(), sorted_side_.data(), n);
  sorted_copy(strong_.data(), sorted_strong_.data(), n);

  const int32_t pick = float_index(static_cast<float>(n) * q, 0, n - 1);
  const float level1 = sorted_side_[pick] * multiplier;
  float level2 = sorted_strong_[pick] * multiplier;
  measurement_.frame_level = level1;

  const int32_t frames = float_index(static_cast<double>(seconds) * sample_rate / (n_ - hop_), 0, 1 << 20);
  float level = level1;
  if (frames < 1) {
    measurement_.history_floor = measurement_.limited_level = measurement_.final_level = level1;
    measurement_.spread_ratio = 0.0f;
  } else {
    // One slot is kept free because the shift below writes up to index f.
    const int32_t f = std::min(frames, kMaxHistory - 1);
    for (int32_t j = f - 1; j >= 0; --j) history_[j + 1] = history_[j];
    history_[0] = level1;
    sorted_copy(history_.data(), sorted_history_.data(), f);
    const int32_t j2 = float_index(history_position * 0.00999f * static_cast<float>(f), 0, f - 1);
    const float floor = sorted_history_[j2] * 1.5f;
    measurement_.history_floor = floor;
    // A floor that does not compare wins.
    level = level1 < floor ? level1 : floor;
    measurement_.limited_level = measurement_.final_level = level;

    const float a = seconds > 0.0f ? std::min(0.025f / seconds, 1.0f) : 1.0f;
    smoothed_level_ = a * level + (1.0f - a) * smoothed_level_;
    float sum = 0.0f;
    for (int32_t j = 0; j < f; ++j) sum += history_[j];
    const float mean = sum / static_cast<float>(f);
    float spread = 0.0f;
    for (int32_t j = 0; j < f; ++j) {
      const float d = std::max(history_[j] - smoothed_level_, 0.0f);
      spread += d * d / (mean + 1e-7f);
    }
    // Measures how far the history rises above the smoothed level, relative to its own size, so
    // overall loudness cancels out.
    const float r = spread * 0.33333334f / (sum + 1e-7f);
    const float t = 0.01f * history_position;
    measurement_.spread_ratio = t > 0.0f ? r / t : 1.0f;
    if (r > t) {
      const float t2 = 0.02f * history_position;
      // Fades the limit from full at r = t to zero at r = 2t. At position 50, t is 0.5, so r =
      // 0.75 halves the level.
      level = (t2 > r && t2 != 0.0f) ? level * (t2 - r) / (t + 1e-7f) : 0.0f;
    }
    measurement_.final_level = level;
  }

  // Bursts of the strong estimate within the hold time are suppressed.
  const int32_t hold_frames = 2 * frames;
  measurement_.removed_sum = measurement_.input_sum = measurement_.out_of_phase_sum = 0.0f;
  // A burst during the hold renews it and mutes the strong estimate, starting with this frame;
  // once the hold has run out, a burst starts a new learning run instead.
  if (level2 > 1.5f * level) {
    if (hold_ > 0) {
      hold_ = suppression_ = hold_frames;
    } else {
      learning_ = 1;
    }
  }
  // Learning lasts about 2.5 delay times and then opens the hold. With a delay of zero frames it
  // ends at once.
  if (learning_) {
    const int32_t c = learning_frames_ + 1;
    if (c > static_cast<int32_t>(2.5f * static_cast<float>(frames))) {
      learning_ = 0;
      learning_frames_ = 0;
      hold_ = hold_frames;
    } else {
      learning_frames_ = c;
    }
  }
  if (suppression_ > 0) {
    --suppression_;
    level2 = 0.0f;
  }
  if (hold_ > 0) --hold_;

  const float balance = std::max(strength, 1.0f);
  for (int32_t k = 0; k < n; ++k) {
    strong_[k] = std::min(strong_[k], level2);
    side_[k] = std::min(side_[k], level);
    const float e = std::max(side_[k], strong_[k]);
    const float avg = average_[k];
    const float est = std::min(e * strength, avg);
    side_[k] = est;
    if (std::fabs(avg) < 1e-12f) continue;
    float* bin = spectrum + 4 * k;
    // Close to est / avg, the share of the bin proposed for removal: 0.2 of 0.8 gives 0.25.
    const float g = 1.0f - (avg - est + 1e-7f) / (avg + 1e-7f);
    float rl[2] = {g * bin[0], g * bin[1]};
    float rr[2] = {g * bin[2], g * bin[3]};
    const float ml = hiss_magnitude(rl[0], rl[1]);
    const float mr = hiss_magnitude(rr[0], rr[1]);
    // Neither side may lose more than balance times the other. A bin with one silent side
    // therefore loses nothing, as both parts become zero.
    if (ml > balance * mr) {
      const float scale = balance * mr / ml;
      rl[0] *= scale;
      rl[1] *= scale;
    } else if (balance * ml < mr) {
      const float scale = balance * ml / mr;
      rr[0] *= scale;
      rr[1] *= scale;
    }
    const float al = hiss_magnitude(rl[0], rl[1]);
    const float ar = hiss_magnitude(rr[0], rr[1]);
    if (al > 0.0f && ar > 0.0f) {
      // Deliberate form: the common part is weighted by the removal sizes'
      // ratio, so the mid is kept exactly only where the two sizes match
      // (which the balance step above pulls them towards).
      const float rho = al / ar;
      const float w = 1.0f / (1.0f + rho);
      // Takes the shared part out of the proposal. Equal parts of 0.2 and 0.2 cancel and nothing
      // is removed; 0.2 and -0.2 share nothing and are removed whole.
      const float c0 = (rho * rr[0] + rl[0]) * w;
      const float c1 = (rho * rr[1] + rl[1]) * w;
      rl[0] -= c0;
      rl[1] -= c1;
      rr[0] -= c0;
      rr[1] -= c1;
    }
    measurement_.removed_sum += hiss_magnitude(rl[0], rl[1]) + hiss_magnitude(rr[0], rr[1]);
    // The meters need the bin as it came in, so they are taken before the subtraction below.
    const float in_l = hiss_magnitude(bin[0], bin[1]);
    const float in_r = hiss_magnitude(bin[2], bin[3]);
    measurement_.input_sum += in_l + in_r;
    measurement_.out_of_phase_sum += in_l + in_r - hiss_magnitude(bin[0] + bin[2], bin[1] + bin[3]);
    bin[0] -= rl[0];
    bin[1] -= rl[1];
    bin[2] -= rr[0];
    bin[3] -= rr[1];
  }
  measurement_.measured = 1;
}

}  // namespace kalvora
