/*
 * Keeps the average power of the output over 60 seconds near a limit. process_stage1 amplifies a
 * block and limits it with several DynamicsCore limiters whose targets follow the gain left by the
 * previous process_stage2; process_stage2 then works out how much of the 60-second energy is still
 * free and scales the block. The loop closes through feed_output_pair or feed_output_sample, which
 * add the samples sent out to a running total, the source of long_term_level, and to the energy
 * that the next process_stage2 stores in its power ring. Without that feed the history stays
 * silent.
 */
#include "dsp/agc/bs412_stage.h"

#include "dsp/common/emphasis_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/fft/emphasis_filter.h"
#include "settings/bs412_settings.h"
#include "stage/block_context.h"
#include "stage/sample_range.h"
#include "stage/setup_failure.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

// Level targets become integers here; a NaN or huge product must not reach
// the conversion.
int32_t level_target(float x) {
  if (!(x > 0.0f)) return 0;
  return x >= 2.0e9f ? 2000000000 : static_cast<int32_t>(x);
}

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

}  // namespace

Bs412Stage::Bs412Stage(const StageWorkspace& workspace, float* shared, Bs412Settings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  // The cores have fixed roles: 0 is the main limiter, 1 to 3 serve the pre-emphasis branch, and 4
  // and 5 the de-basser.
  for (auto& c : core) {
    c = std::make_unique<DynamicsCore>(workspace);
    c->release_level_ref = 0.0f;
    c->link = 1.0f;
    c->soft_ceiling = 0;
    c->percent_scale = 1;
  }
  // Both the 24-hour display history and the largest power ring are
  // allocated here, so no block ever allocates.
  for (auto& h : history_) h.reset(alloc_filled_floats(kHistoryLength, 0.0f));
  fill_history_ahead();
  // Zero pages rather than filled blocks.
  power_ring_.reset(alloc_filled_floats(kMaxRingLength, 0.0f));
  output_history_ = ZeroedVector<int64_t>(kMaxOutputLength);
  weighted_.reset(alloc_filled_floats(2 * kMaxPairs, 0.0f));
  plain_limited_.reset(alloc_filled_floats(2 * kMaxPairs, 0.0f));
  weighted_limited_.reset(alloc_filled_floats(2 * kMaxPairs, 0.0f));
  spectrum_.reset(alloc_filled_floats(2 * kMaxPairs + 8, 0.0f));
  for (auto& b : branch_) b.reset(alloc_filled_floats(2 * kMaxPairs, 0.0f));
  // The reset below copies this into cached_sample_rate_, so the first real rate differs from it
  // and makes process_stage2 start a fresh power history.
  sample_rate = -1.0f;
  Bs412Stage::reset();
}

void Bs412Stage::reset() {
  reset_power_history();
  output_total_ = 0;
  // No real length equals -1, so add_output_power clears the old entries before it uses them
  // again.
  output_length_ = -1;
  output_position_ = 0;
  output_energy_ = 0.0f;
  output_count_ = 0;
  output_partial_ = 0.0f;
  level_reference = 32768.0f;
  ceiling_speed = 0.0f;
}

void Bs412Stage::reset_power_history() {
  // In the same way this makes process_stage2 clear the ring before it next reads it.
  power_ring_length_ = -1;
  power_ring_pos_ = 0;
  recovery_gain = 1.0f;
  long_term_gain = 1.0f;
  cached_power_rate_ = settings->measurement_rate;
  cached_sample_rate_ = sample_rate;
  candidate_limit = 1.0f;
  gain_ceiling_state = 1.0f;
}

// Restarts the gains, the limiters and the power ring but leaves the 60-second output total alone,
// so energy already sent out still counts in long_term_level.
void Bs412Stage::restart_running_state() {
  reset_power_history();
  for (auto& c : core) c->restart_running_state();
  long_term_level = 0.0f;
  applied_gain = 1.0f;
  ceiling_speed = 0.0f;
}

bool Bs412Stage::levels_out_of_range() const { return any_levels_out_of_range(core); }

void Bs412Stage::update_geometry(const BlockContext& context) {
  sample_rate = context.sample_rate;
  if (context.fft_order != fft_order()) set_up({.fft_order = context.fft_order});
}

float Bs412Stage::power_rate() const {
  // Before the first refresh the rate is -1: measure at the block's rate.
  const float r = settings->measurement_rate;
  if (r > 0.0f) return r;
  return sample_rate > 0.0f ? sample_rate : 44100.0f;
}

namespace {

// NaN and absurd samples count as silence; the rest is held to 16 bits.
float fed_sample(float x) {
  if (!(std::fabs(x) < 4.0e8f)) return 0.0f;
  return std::clamp(x, -32768.0f, 32767.0f);
}

}  // namespace

// The side signal counts with half its power. Two equal samples of 10000 give 1e8, opposite ones
// 5e7, and 10000 on one side alone gives 2.5e7 + 1.25e7 = 3.75e7.
void Bs412Stage::feed_output_pair(float left, float right) {
  const float l = fed_sample(left);
  const float r = fed_sample(right);
  const float m = std::fabs(l + r) * 0.5f;
  const float d = std::fabs(l - r) * 0.5f * 0.70710677f;
  add_output_power(m * m + d * d);
}

void Bs412Stage::feed_output_sample(float x) {
  const float v = fed_sample(x);
  add_output_power(v * v);
}

void Bs412Stage::add_output_power(float power) {
  // Two tallies run side by side: output_energy_ collects until process_stage2 takes it,
  // output_partial_ until one history entry is complete.
  output_energy_ += power;
  output_count_ = (output_count_ + 1) % kOutputEntrySamples;
  const float entry = output_partial_ + power;
  if (output_count_ != 0) {
    output_partial_ = entry;
    return;
  }
  output_partial_ = 0.0f;
  // 60 seconds of entries at the rate the samples come in, which may be above
  // the stage's own rate (an oversampled or undecimated output).
  const double rate = std::clamp(static_cast<double>(power_rate()), 0.0, 384000.0);
  const auto length = static_cast<int32_t>((rate * 60.0 + kOutputEntrySamples / 2) / kOutputEntrySamples);
  if (length < 1) return;
  if (length != output_length_) {
    std::fill_n(output_history_.data(), length, int64_t{0});
    output_length_ = length;
    output_position_ = 0;
    output_total_ = 0;
  }
  const auto value = static_cast<int64_t>(entry);
  int64_t& slot = output_history_[output_position_];
  // Swapping the oldest entry for the new one and correcting the total by the difference avoids
  // summing the whole history. The integers make this exact, so no rounding error builds up in the
  // total however long it runs; the fraction of each entry is dropped.
  output_total_ += value - slot;
  slot = value;
  output_position_ = (output_position_ + 1) % output_length_;
}

void Bs412Stage::update_history(float level, int32_t new_samples) {
  // A combined gain of 0.005 or more counts as 1, so 0.0025 with an applied gain of 0.8 is
  // recorded as 0.5 * 0.8 = 0.4.
  const float q = std::min(core[0]->combined_gain[0], 0.005f) * 200.0f * applied_gain;
  auto slot = [&](int32_t a) -> float& { return history_[a][history_index_]; };
  slot(3) = std::min(slot(3), q);
  slot(4) = std::max(slot(4), q);
  history_time_ += static_cast<float>(new_samples);
  const float quarter = sample_rate / 4.0f;
  if (quarter > 0.0f && history_time_ >= quarter) {
    // Subtracting instead of clearing carries the excess into the next slot. At 48000 Hz a slot is
    // due after 12000 samples.
    history_time_ -= quarter;
    history_index_ = (history_index_ + 1) % kHistoryLength;
    if (history_index_ >= history_filled_) fill_history_ahead();
    slot(0) = level;
    slot(1) = std::max(long_term_level, 1e-11f);
    slot(2) = applied_gain;
    slot(3) = slot(4) = q;
    // The minimum starts high and the maximum at 0, so the first ordinary ratio replaces both.
    // preemphasis_branch writes slots 5 and 6 and debass 7 and 8 later in the same block.
    slot(5) = 100.0f;
    slot(6) = 0.0f;
    slot(7) = 100.0f;
    slot(8) = 0.0f;
    slot(9) = 0.0f;
  }
  slot(0) = std::min(slot(0), level);
  slot(1) = std::max(slot(1), long_term_level);
  slot(2) = std::min(slot(2), applied_gain);
  slot(3) = std::min(slot(3), q);
  slot(4) = std::max(slot(4), q);
  history_updated[0] = history_updated[1] = 1;
}

void Bs412Stage::fill_history_ahead() {
  // Each call marks at most kHistoryFillStretch more slots with -1, which bounds the work done
  // within one block. Once the whole length is filled, the index can no longer reach
  // history_filled_ and the calls from update_history stop.
  const int32_t end = std::min(history_filled_ + kHistoryFillStretch, kHistoryLength);
  for (auto& h : history_) std::fill(h.get() + history_filled_, h.get() + end, -1.0f);
  history_filled_ = end;
}

void Bs412Stage::weighted_copy(const float* block, float* weighted) {
  const int32_t n = fft_size();
  const int32_t half = n / 2;
  if (work_area() == nullptr || n > kMaxPairs) {
    std::copy(block, block + 2 * n, weighted);
    return;
  }
  const int32_t mode = settings->debasser_compatibility ? 1 : 0;
  if (sample_rate != weights_rate_ || n != weights_size_ || mode != weights_mode_) {
    weights_rate_ = sample_rate;
    weights_size_ = n;
    weights_mode_ = mode;
    if (mode == 1) {
      // The high part of a linear fade from 0 Hz to 300 Hz.
      for (int32_t i = 0; i < half; ++i) weights_[i] = std::min(float(i) * sample_rate / float(n) / 300.0f, 1.0f);
    } else {
      // The bass half of the loudness weighting, no emphasis.
      EmphasisCurveOptions options;
      options.loudness_weighting = options.bass_weighting = true;
      build_emphasis_gains(emphasis_constants(false, true, 0.0f, -1), options, sample_rate, n, nullptr, weights_);
    }
  }
  float* spectrum = spectrum_.get();
  forward_fft_stereo(spectrum, fft_order(), block);
  for (int32_t k = 0; k < half; ++k)
    for (int32_t q = 0; q < 4; ++q) spectrum[4 * k + q] *= weights_[k];
  inverse_fft_stereo(spectrum, fft_order(), weighted);
}

// Lowers what the weighting removes (the bass) by the ratio of the plain
// limiter's output to the weighted limiter's; returns the ratio at the
// block's middle.
float Bs412Stage::debass(float* block, int32_t frames) {
  float* W = weighted_.get();
  float* N2 = plain_limited_.get();
  float* K = weighted_limited_.get();
  weighted_copy(block, W);
  // Both limiters process the same block with the same target and rates, and the second is also
  // given the weighted copy. The ratio of their outputs therefore shows what the bass costs.
  core[4]->process(*current_context_, block, block, N2, frames, 0.0f, false);
  core[5]->process(*current_context_, W, block, K, frames, 0.0f, false);
  const float p = settings->debasser_pumping;
  float r = 1.0f;
  float r_mid = 1.0f;
  for (int32_t j = 0; j < 2 * frames; ++j) {
    // The ratio is held while the divisor is 1 or less, because near a zero crossing the quotient
    // would say nothing about the gain.
    if (std::fabs(K[j]) > 1.0f) r = std::fabs(N2[j]) / std::fabs(K[j]);
    const float d = std::min(1.0f, r);
    // With a sample of 1000, a weighted one of 600 and d = 0.5, a pumping of 0 gives 600 + 400 *
    // 0.5 = 800, lowering just the bass; a pumping of 1 gives 500, lowering the whole signal.
    block[j] = (1.0f - p) * (W[j] + (block[j] - W[j]) * d) + p * block[j] * d;
    // j counts interleaved samples, so this is the first one of the block's second half.
    if (j == frames) {
      r_mid = r;
      float& lo = history_[7][history_index_];
      float& hi = history_[8][history_index_];
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
  }
  return r_mid;
}

void Bs412Stage::preemphasis_branch(float* block, int32_t frames, EmphasisFilter& preemphasis) {
  const Bs412Settings& s = *settings;
  const BlockContext& context = *current_context_;
  // The de-basser's buffers are free again here.
  float* T = branch_[0].get();
  float* L = plain_limited_.get();
  float* P = weighted_limited_.get();
  float* TP = branch_[1].get();
  float* IP = branch_[2].get();
  float* spectrum = spectrum_.get();

  DynamicsCore& main = *core[0];
  for (int i = 0; i < 2; ++i) {
    core[i]->release_rate = s.attack_speed;
    core[i]->attack_rate = s.decay_speed;
  }
  core[1]->target_level[0] = core[1]->target_level[1] = main.target_level[0];
  core[1]->process(context, block, block, T, frames, 0.0f, false);
  for (int i = 2; i < 4; ++i) {
    // The two de-esser limiters work at a lower level than the main one: a main target of 20000
    // with a factor of 0.8 gives 8000.
    core[i]->target_level[0] = core[i]->target_level[1] =
        level_target(static_cast<float>(main.target_level[0]) * 0.5f * s.deesser_factor);
    // Equals three steps at the main limiter's rate taken at once: 0.1 becomes 1 - 0.9 * 0.9 * 0.9
    // = 0.271.
    core[i]->release_rate = 1.0f - std::pow(1.0f - main.release_rate, 3.0f);
    core[i]->attack_rate = 1.0f - std::pow(1.0f - main.attack_rate, 3.0f);
  }
  preemphasis.weighted_copy(spectrum, T, TP);
  core[2]->process(context, T, T, L, frames, 0.0f, false);
  // Limits the same T as core 2 but is also given its pre-emphasised copy, so P drops against L
  // where pre-emphasis raises the level.
  core[3]->process(context, TP, T, P, frames, 0.0f, false);
  preemphasis.weighted_copy(spectrum, block, IP);

  float e = 1.0f;
  for (int32_t j = 0; j < 2 * frames; ++j) {
    if (std::fabs(L[j]) > 1.0f) e = std::fabs(P[j]) / std::fabs(L[j]);
    // An e of 1 leaves the block fully pre-emphasised and 0 leaves it plain, so the amount of
    // pre-emphasis shrinks as the ratio falls.
    block[j] += e * (IP[j] - block[j]);
  }
  float& lo = history_[5][history_index_];
  float& hi = history_[6][history_index_];
  lo = std::min(lo, e);
  hi = std::max(hi, e);
}

void Bs412Stage::process_stage1(const BlockContext* context, float*, float* block, EmphasisFilter* preemphasis,
                                EmphasisFilter* deemphasis) {
  const Bs412Settings& s = *settings;
  update_geometry(*context);
  const int32_t frames = std::min(context->block_length, DynamicsCore::kMaxFrames);
  if (frames <= 0) return;

  for (auto& c : core) {
    c->release_rate = s.attack_speed;
    c->attack_rate = s.decay_speed;
    c->headroom[0] = c->headroom[1] = s.remove_peaks_above;
    c->mid_side = 1;
  }
  // An input_amplification of 0.5 leaves the level unchanged.
  const float amplification = 2.0f * s.input_amplification;
  for (int32_t j = 0; j < 2 * frames; ++j) block[j] *= amplification;

  // The target follows the long-term gain and drops by up to 0.02 more as long_term_level goes
  // from 0.95 to 1. With a gain of 0.81, a shape of 0.5 and a level of 0.975, G is 0.81, z is 0.5
  // and lvl is 0.80.
  const float G = std::pow(std::max(long_term_gain, 0.0f), 2.0f * s.volume_dropping_shape);
  const float z = clamp01((long_term_level - 0.95f) * 20.0f);
  const float lvl = std::max(0.0001f, G - 0.02f * z);
  // Has to run before the de-basser and the pre-emphasis branch, because they write their ratios
  // into the slot it selects.
  update_history(lvl, context->block_length - context->second_overlap);

  DynamicsCore& main = *core[0];
  main.release_rate = s.attack_speed;
  main.attack_rate = std::max(0.0f, s.decay_speed);
  main.target_level[0] = main.target_level[1] = level_target(lvl * s.dynamic_power_limit * 3.012f);
  // These targets and rates are derived from the main limiter's, so the main ones have to be set
  // first.
  for (int i = 4; i < 6; ++i) {
    core[i]->target_level[0] = core[i]->target_level[1] =
        level_target(static_cast<float>(main.target_level[0]) * s.debasser_factor);
    core[i]->release_rate = 1.0f - std::pow(1.0f - main.release_rate, 3.0f);
    core[i]->attack_rate = 1.0f - std::pow(1.0f - main.attack_rate, 3.0f);
  }

  current_context_ = context;
  const float r_mid = frames == fft_size() ? debass(block, frames) : 1.0f;
  // The emphasis filters transform whole blocks of their own order.
  const bool branch = preemphasis_mode && preemphasis != nullptr && deemphasis != nullptr &&
                      frames == fft_size() && preemphasis->fft_size() == frames &&
                      deemphasis->fft_size() == frames;
  if (branch) preemphasis_branch(block, frames, *preemphasis);

  // Main limiter; its gating follows the de-basser's ratio.
  main.release_level_ref = r_mid * r_mid * 3.012f * s.power_limit;
  main.rate_limit = s.rate_limit;
  main.process(*context, block, block, block, frames, 0.0f, false);
  // Takes back the pre-emphasis that the branch left in the block, once the main limiter has
  // worked on the emphasised signal.
  if (branch) deemphasis->weighted_copy(spectrum_.get(), block, block);
}

void Bs412Stage::process_stage2(const BlockContext* context, float* block) {
  const Bs412Settings& s = *settings;
  update_geometry(*context);
  const float fs = sample_rate;
  const float H = s.headroom;
  const float R = power_rate();
  const float U = std::max(level_reference, 1e-3f);
  const int32_t N = fft_size();

  if (s.measurement_rate != cached_power_rate_ || sample_rate != cached_sample_rate_) reset_power_history();

  const int32_t hop = std::max(N - std::max(context->overlap, 0), 1);
  // Counts the hops in 60 seconds: 48000 Hz with a hop of 1024 gives 2812, one ring entry for
  // each.
  const double blocks = fs > 0.0f ? std::floor(double(fs) * 60.0 / hop) : 0.0;
  if (blocks < 1.0) {
    // The message goes out once per object, and the block leaves this stage unscaled.
    if (!low_rate_reported_) {
      low_rate_reported_ = true;
      char message[160];
      std::snprintf(message, sizeof message,
                    "BS412: a sample rate of %g Hz is too low for the 60-second power history.", double(fs));
      report_setup_failure(message);
    }
    return;
  }
  const int32_t B = static_cast<int32_t>(std::min(blocks, double(kMaxRingLength)));
  if (B != power_ring_length_) {
    std::fill_n(power_ring_.get(), B, 0.0f);
    power_ring_length_ = B;
    power_ring_pos_ = 0;
  }

  const double U2 = double(U) * U;
  const double power_sum = std::max(static_cast<double>(output_total_), 0.0);
  // The RMS level of the last 60 seconds relative to the reference; at 1 the budget is exactly
  // used up.
  long_term_level = static_cast<float>(std::sqrt(power_sum / 60.0 / R) / U);

  const float* w = context->window_masks ? context->window_masks->inverse_floored_window : nullptr;
  double P = 0.0;
  for (int32_t n = 0; n < N; ++n) {
    const double l = block[2 * n], r = block[2 * n + 1];
    const double wn = w ? w[n] : 1.0;
    // Uses the same weights as feed_output_pair, 0.35355338 being 0.5 * 0.70710677, so the block
    // and the fed history can be compared. The inverse window first undoes the fade of the block's
    // ends.
    const double m = 0.5 * (l + r) * wn;
    const double d = 0.35355338 * (l - r) * wn;
    P += m * m + d * d;
  }
  const double mean = P / N;
  const double b = clamp01((long_term_level - 0.96f) * 25.0f);
  // The block counts with 1.25 times its power, rising to 2 times as long_term_level goes from
  // 0.96 to 1, so the estimate is more cautious close to the limit.
  const double Pw = mean * (1.25 + 0.75 * b);
  const double m = std::max(std::floor(double(R) * hop / fs), 1.0);

  // This block's slot takes the energy the output fed since the last block.
  power_ring_[power_ring_pos_] = finite_or(output_energy_, 0.0f);
  output_energy_ = 0.0f;

  // Look back over the ring, newest entry first.
  float t = 1.0f;
  float c9 = 1.0f;
  for (int i = 0; i < 10; ++i) {
    // Ten target levels, from (1 - 0.09 * H) * U at i = 0 up to U itself at i = 9; with H = 1 they
    // run from 0.91 to 1 times U.
    const double v = (1.0 - 0.09 * H + 0.01 * H * i) * U;
    const double budget = v * v * B * m;
    double g_sum = 0.0;
    int counts = 0;
    for (int o = 0; o <= 9; ++o) {
      // The lowest target is tried with all ten values of o, the others with the two extremes,
      // which makes 28 passes over the ring instead of 100.
      if (i != 0 && o != 0 && o != 9) continue;
      // Starts with this block's energy plus a margin of o samples per ring entry at the level
      // recovery_gain * U.
      double used = Pw * m + double(U) * recovery_gain * double(U) * recovery_gain * B * o;
      double g = 1.0;
      int32_t pos = power_ring_pos_;
      for (int32_t k = 0; k < B; ++k) {
        // Spreads what the k newest entries leave of the budget over the other B - k. If the newer
        // half of the ring has used three quarters of it, D is 0.25 / 0.5 = 0.5 times v * v and g
        // is 0.707. The minimum over k finds the tightest stretch.
        const double D = (budget - used) / ((B - k) * m);
        g = std::min(g, std::sqrt(std::max(D, 1.0)) / v);
        used += power_ring_[pos];
        pos = pos == 0 ? B - 1 : pos - 1;
      }
      g_sum += g;
      ++counts;
    }
    const float c = static_cast<float>(std::min(1.0, std::max(0.01, g_sum / counts)));
    // Limits how far the stored value may fall per block, from 3e-6 of itself for the lowest
    // target to 3e-4 for the full one. A rise is not slowed here.
    const float limit = (1.0f - float((i + 1) * (i + 1)) * 3e-6f) * candidate_limit;
    t = std::min(t, std::max(limit, c));
    if (i == 9) c9 = c;
  }
  candidate_limit = t;
  // Taken after candidate_limit is stored, so the result for the full target acts on this block at
  // once without pulling the slow value down with it.
  t = std::min(t, c9);
  power_ring_pos_ = (power_ring_pos_ + 1) % B;

  const double remaining = std::max(60.0 * R - power_sum / U2, 1e-9);
  // A is the lowest gain to aim for, and the cube root matches the cubing of the candidate further
  // down.
  const double A = std::min({1.0, std::sqrt((P / U2) / remaining), double(recovery_gain) * U * std::sqrt(N / (1.0 + P))});
  const float candidate = std::max(t, static_cast<float>(std::cbrt(A)));

  const double v0 = (1.0 - 0.09 * H) * U;
  const float d = static_cast<float>(std::max(0.0, (v0 - std::sqrt(Pw)) / v0));
  // Closes part of the gap to 1: 2 percent of it per block in silence, where d is 1, but 0.002
  // percent once the block reaches v0 and d is 0. process_stage1 reads the result with the next
  // block.
  recovery_gain = std::min(candidate_limit, recovery_gain + 0.02f * (1.0f - recovery_gain) * (0.999f * d + 0.001f));
  long_term_gain = recovery_gain;

  // The ceiling moves only for blocks longer than twice the base hop of 1024
  // (integer steps), so it cannot run away on short blocks.
  const int32_t k = (N - 1024) / 2048;
  // At N = 4096 k is 1 and at 8192 it is 3. Per step the ceiling may rise by 0.05 percent at speed
  // 0 and by 0.02 percent at speed 1.
  const float sp = 1.0005f - 0.0003f * ceiling_speed * ceiling_speed;
  const float gain = std::min(candidate * candidate * candidate, gain_ceiling_state * std::pow(sp, float(k)));
  applied_gain = gain;
  // The ceiling falls toward a lower gain by at most 1 percent per step, so one loud block does
  // not pull it all the way down.
  const float state = std::max(gain, gain_ceiling_state * (1.0f - 0.01f * float(k)));
  // Needs the old gain_ceiling_state, so it comes before the assignment. A ceiling that drops by
  // 0.01 takes 0.16 off the speed, which lets the next rise go faster.
  ceiling_speed = clamp01(ceiling_speed + 0.00125f * float(k) + 16.0f * (state - gain_ceiling_state));
  gain_ceiling_state = state;
  for (int32_t j = 0; j < 2 * N; ++j) block[j] *= gain;
}

}  // namespace kalvora
