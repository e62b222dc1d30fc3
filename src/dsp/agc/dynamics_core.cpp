/*
 * Turns a detector signal into a stereo gain that limits interleaved blocks toward a target level.
 * process takes the block's geometry and weights from the context, detect sums the detector's
 * energy per chunk, and run_block hands the kernel either the whole block or half-overlapping
 * windows of it. The kernel moves the gains and plans a ceiling ramp, then apply_window turns both
 * into envelopes for apply_gain_span. Gains, recent levels and the last envelope carry over from
 * call to call, so the blocks of a stream must arrive in order.
 */
#include "dsp/agc/dynamics_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/agc/gain_span.h"
#include "stage/block_context.h"
#include "stage/math_constants.h"
#include "stage/sample_range.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

// 3.2998314 x RMS is the level a chunk or window is judged by.
constexpr float kLevelFactor = 3.2998314f;

// Weights for a context without window tables: the block as it is.
struct FlatWeights {
  float ones[DynamicsCore::kMaxFrames];
  FlatWeights() {
    for (float& v : ones) v = 1.0f;
  }
};
const FlatWeights flat_weights;

float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// Target corrections for windows shorter than the block (shorter windows
// measure fewer chunks, so their levels run high).
float window_correction(int32_t frames, int32_t window) {
  // The factor raises the target instead of lowering the level: 4096 frames with 512-pair windows
  // turn a target of 32767 into about 42433. Sizes not listed, such as 1536, keep the target as it
  // is.
  if (frames >= 4096) {
    if (window == 512) return 1.295f;
    if (window == 1024) return 1.135f;
    if (window == 2048) return 1.13f;
  } else if (frames == 2048) {
    if (window == 512) return 1.29f;
    if (window == 1024) return 1.19f;
  } else if (frames == 1024) {
    if (window == 512) return 1.29f;
  }
  return 1.0f;
}

}  // namespace

DynamicsCore::DynamicsCore(const StageWorkspace& workspace) {
  set_up({.workspace = &workspace});
  DynamicsCore::reset();
  crossfade_length = -1;
}

// Puts the gains at unity with no release under way: progress at 1 means a release runs at its
// full rate. The carried geometry of -1 matches no block, so the next one cannot replay an
// envelope from before the restart.
void DynamicsCore::restart_gain_tracks() {
  for (int c = 0; c < 2; ++c) {
    gain[c] = fast_gain[c] = combined_gain[c] = 1.0f;
    release_progress[c] = fast_release_progress[c] = 1.0f;
    release_speed[c] = fast_release_speed[c] = 2.0f;
    hold[c] = 0;
    fast_mix[c] = 1.0f;
    fast_mix_memory[c] = 0.0f;
    rate_limit_state[c] = 1.0f;
  }
  carried_frames_ = carried_overlap_ = -1;
}

void DynamicsCore::reset() {
  target_level[0] = target_level[1] = 32767;
  release_rate = 0.00015f;
  attack_rate = 0.015f;
  headroom[0] = headroom[1] = 2.0f;
  restart_gain_tracks();
  for (int w = 0; w < kMaxWindows; ++w) {
    for (int c = 0; c < 2; ++c) {
      window_gain[w][c] = window_fast_gain[w][c] = 0.0f;
      gain_floor[w][c] = fast_gain_floor[w][c] = 0.0f;
      boost_reference[w][c] = 0.0f;
      window_gain_peak[w][c] = window_fast_gain_peak[w][c] = 0.0f;
      gain_ceiling[w][c] = fast_gain_ceiling[w][c] = 0.0f;
      window_limit[w][c] = 1.0f;
    }
    external_limit[w] = nullptr;
  }
  use_gain_floor = use_gain_ceiling = use_boost = 0;
  boost_max = 100.0f;
  boost_range = 0.0f;
  release_level_ref = 0.0f;
  release_scale = 1.0f;
  release_level_ratio = 1.0f;
  dual_gain = 0;
  overload_threshold = 1.75f;
  overload_range = 0.75f;
  limit_scale = 1.0f;
  link = 1.0f;
  use_external_limit = 0;
  soft_ceiling = 1;
  chunk_ceiling_min = 0;
  percent_scale = 0;
  gain_growth = 0.0f;
  stereo_gain_link = mid_side = mid_side_detect = rate_limit = boosted_release_target = 0;
  window_length = 16384;
  detect_max_link = 0;
  cross_feed = 0.1f;
  cross_feed_max = 1;
  std::memset(previous_detector_, 0, sizeof(previous_detector_));
}

// Forgets the signal but keeps the configuration: targets, rates, headroom, gain floors and
// external limits stay, unlike in reset, which returns them to defaults.
void DynamicsCore::restart_running_state() {
  restart_gain_tracks();
  peak_gain[0] = peak_gain[1] = 0.0f;
  std::memset(chunk_peak_gain, 0, sizeof(chunk_peak_gain));
  for (int w = 0; w < kMaxWindows; ++w) {
    for (int c = 0; c < 2; ++c) {
      window_gain[w][c] = window_fast_gain[w][c] = window_combined_gain[w][c] = 0.0f;
      window_gain_peak[w][c] = window_fast_gain_peak[w][c] = 0.0f;
      window_target[w][c] = 0.0f;
    }
  }
  std::memset(chunk_ceiling, 0, sizeof(chunk_ceiling));
  std::memset(level_history, 0, sizeof(level_history));
  history_index = 0;
  std::memset(level_trail, 0, sizeof(level_trail));
  std::memset(previous_detector_, 0, sizeof(previous_detector_));
}

void DynamicsCore::process(const BlockContext& context, const float* detector, const float* input, float* output,
                           int32_t frames, float blend, bool harmonic_blend) {
  levels_out_of_range = 0;
  frames = std::min(frames, kMaxFrames);
  if (frames <= 0 || detector == nullptr) return;
  overlap_ = std::clamp(context.overlap, 0, frames);
  step_ = context.block_length - context.overlap;
  sample_rate = context.sample_rate;
  const WindowMasks* masks = context.window_masks;
  smooth_weight_ = masks ? masks->input_window : flat_weights.ones;
  overlap_weight_ = masks ? masks->shape_ratio_a : flat_weights.ones;
  detector_weight_ = masks ? masks->inverse_soft_window : flat_weights.ones;
  run_block(detector, input, output, frames, blend, harmonic_blend);
}

// Fills chunk_energy_ with each chunk's sum of squares. Under mid/side detection both channels get
// the same sum, M^2 + S^2 / 2: 0.35355338 is half of 1/sqrt(2), so squaring it halves the side
// energy. The reads of previous_detector_ belong to the overlap, and the loops finish them before
// the first write, so the last block's samples are still intact when they are blended.
void DynamicsCore::detect(const float* det, int32_t frames, int32_t L) {
  const bool ms = (mid_side || mid_side_detect) && !detect_max_link;
  const int32_t tail = frames - overlap_;
  for (int32_t start = 0; start < frames; start += L) {
    const int32_t k = start / kChunk;
    const int32_t end = std::min(start + L, frames);
    // The overlap's samples blend with the previous block's; the rest are
    // kept for the next block.
    const int32_t fresh = std::clamp(overlap_, start, end);
    // The left/right sums start at 1 so that silence never gives a zero level to divide by; the
    // mid/side sum starts at 0, which the kernel handles separately.
    float e0 = 1.0f, e1 = 1.0f, e = 0.0f;
    auto add = [&](float x0, float x1) {
      if (ms) {
        const float m = 0.5f * std::fabs(x0 + x1);
        const float s = 0.35355338f * std::fabs(x0 - x1);
        e += m * m + s * s;
      } else {
        e0 += x0 * x0;
        e1 += x1 * x1;
      }
    };
    for (int32_t j = start; j < fresh; ++j) {
      const int32_t p = j + tail;
      add(det[2 * j] * overlap_weight_[j] + previous_detector_[p][0] * overlap_weight_[p],
          det[2 * j + 1] * overlap_weight_[j] + previous_detector_[p][1] * overlap_weight_[p]);
    }
    for (int32_t j = fresh; j < end; ++j) {
      previous_detector_[j][0] = det[2 * j];
      previous_detector_[j][1] = det[2 * j + 1];
      add(det[2 * j] * detector_weight_[j], det[2 * j + 1] * detector_weight_[j]);
    }
    if (ms) {
      chunk_energy_[k][0] = chunk_energy_[k][1] = e;
    } else if (detect_max_link) {
      chunk_energy_[k][0] = std::max(e0, e1);
      chunk_energy_[k][1] = cross_feed_max ? std::max(e1, cross_feed * e0) : e1 + cross_feed * e0;
    } else {
      chunk_energy_[k][0] = e0;
      chunk_energy_[k][1] = e1;
    }
  }
}

void DynamicsCore::run_block(const float* detector, const float* input, float* output, int32_t frames, float blend,
                             bool harmonic_blend) {
  float s = 1.0f;
  // In percent mode gains are kept in hundredths: the target is scaled by 0.01, so a stored gain
  // of 0.01 stands for unity. release_path caps it there, and gain_scale brings it back to the
  // full scale.
  if (percent_scale) {
    gain_scale = 100.0f;
    gain_unit = 0.01f;
    s = 0.01f;
  } else {
    gain_scale = gain_unit = 1.0f;
  }
  for (int c = 0; c < 2; ++c) effective_target[c] = static_cast<float>(target_level[c]) * s;
  const int32_t L = std::min(frames, kChunk);
  // Blocks that overlap by half arrive twice as often as blocks that do not, so each may move the
  // gain half as far: an overlap of 2048 in 4096 gives H = 1, no overlap gives 2.
  const float H = 2.0f - 2.0f * static_cast<float>(overlap_) / static_cast<float>(frames);

  // Windows shorter than the block: at least 512 pairs, half a window a
  // whole number of chunks (the setting is outside input).
  int32_t g = frames;
  if (window_length < frames) g = std::min(std::max(window_length, 512) / 512 * 512, frames);
  const bool windowed = g < frames;
  if (windowed) {
    const float f = window_correction(frames, g);
    effective_target[0] *= f;
    effective_target[1] *= f;
  }
  const float rate = sample_rate > 0.0f ? sample_rate : 44100.0f;
  // The rates are per step at 44.1 kHz; at 88.2 kHz a step lasts half as long and the coefficients
  // halve, which keeps the time constants.
  release_coeff = release_rate * H * 44100.0f / rate;
  attack_coeff = attack_rate * H * 44100.0f / rate;
  for (auto& e : chunk_energy_) e[0] = e[1] = 1.0f;
  detect(detector, frames, L);

  const Form form = blend < kBlendThreshold ? Form::kPlain : (harmonic_blend ? Form::kHarmonic : Form::kLinear);
  whole_block_ = !windowed;
  // The norm undoes the energy a tapered chunk loses to the weights: where their squares average
  // 0.25, the energy is scaled by 4 and the level by 2. It is worked out again only when the frame
  // count or the overlap changes.
  if (frames != norm_frames_ || overlap_ != norm_overlap_) {
    norm_frames_ = frames;
    norm_overlap_ = overlap_;
    for (int32_t start = 0; start < frames; start += L) {
      double sum = 0.0;
      for (int32_t j = start; j < start + L; ++j) {
        const double u = j <= frames - overlap_ ? 1.0 : double(smooth_weight_[j]) * detector_weight_[j];
        sum += u * u;
      }
      chunk_norm_[start / kChunk] = static_cast<float>(L / std::max(sum, 1e-30));
      chunk_level_norm_[start / kChunk] = std::sqrt(chunk_norm_[start / kChunk]);
    }
  }
  if (!windowed) {
    // The block's level stays as its chunks give it, but each chunk's peak
    // ceiling hears the chunk at the signal's own level: the tail's detector
    // leaves the window partly in, so its last chunks, heard low, let the
    // ceiling rise at every block's end, a flutter at the block rate
    // wherever the ceiling holds the gain.
    ceiling_normed_ = true;
    kernel(0, input, output, frames, chunk_energy_, blend, form);
    return;
  }
  // The windows' chunk energies carry the norm already.
  ceiling_normed_ = false;
  for (int32_t k = 0; k < frames / L; ++k) {
    chunk_energy_[k][0] *= chunk_norm_[k];
    chunk_energy_[k][1] *= chunk_norm_[k];
  }
  const int32_t half = g / 2;
  const int32_t n = g / L;
  const int32_t m = g / kChunk;
  Snapshot snapshot;
  bool snapped = false;
  for (int32_t p = 0; p <= frames - g; p += half) {
    float S[2] = {1.0f, 1.0f}, T[2] = {1.0f, 1.0f};
    for (int32_t k = 0; k < n; ++k) {
      for (int c = 0; c < 2; ++c) {
        window_energy_[k][c] = chunk_energy_[p / kChunk + k][c];
        S[c] += window_energy_[k][c];
      }
    }
    for (int c = 0; c < 2; ++c) {
      // A last chunk louder than the one before is pulled down toward it, by at most a factor of
      // 0.707: energies of 80 then 100 give 80, 50 then 100 give 70.7. The rescaling by S / T
      // below spreads the removed energy over the chunks, so the window's level stays nearly the
      // same.
      const float last = window_energy_[m - 1][c];
      const float prev = window_energy_[m - 2][c];
      window_energy_[m - 1][c] = std::min(last, std::max(0.707f * last, prev));
    }
    for (int32_t k = 0; k < n; ++k) {
      T[0] += window_energy_[k][0];
      T[1] += window_energy_[k][1];
    }
    for (int32_t k = 0; k < n; ++k) {
      window_energy_[k][0] *= S[0] / T[0];
      window_energy_[k][1] *= S[1] / T[1];
    }
    // Windows starting in the overlap cover samples the next block brings again, so the gains they
    // move are put back afterwards. With 4096 frames, an overlap of 2048 and 1024-pair windows,
    // the first such start is 2048; the snapshot has to be taken before that window runs.
    if (!snapped && p > frames - overlap_ - 128) {
      take_snapshot(snapshot);
      snapped = true;
    }
    kernel(std::min(p / half, kMaxWindows - 1), input ? input + 2 * p : nullptr, output ? output + 2 * p : nullptr,
           g, window_energy_, blend, form);
  }
  if (snapped) restore_snapshot(snapshot);
  for (auto& chunk : chunk_peak_gain) {
    chunk[0] = peak_gain[0];
    chunk[1] = peak_gain[1];
  }
  // Windows carry their own state across blocks.
  carried_frames_ = carried_overlap_ = -1;
}

void DynamicsCore::release_path(int32_t, float g, float target, float rc, int32_t n, float& progress, float& speed,
                                float boosted_target, float& result) const {
  float d = std::min(gain_scale * g, 1.0f);
  float grow = g;
  float p = progress;
  const float t = boosted_release_target ? boosted_target : 1.0f;
  for (int32_t i = 0; i < n / 2; ++i) {
    p = std::min(p + speed * rc, 1.0f);
    const float k = p * rc;
    d = t * k + (1.0f - k) * d;
  }
  // Without growth every factor is exactly 1 while k stays finite; the steps
  // of p are monotonic, so k lies between its first and last values (or is
  // rc). Otherwise the growth goes through the same steps again.
  const bool flat = gain_growth == 0.0f && std::isfinite(rc) && std::isfinite(progress * rc) &&
                    std::isfinite(p * rc);
  if (!flat) {
    float q = progress;
    for (int32_t i = 0; i < n / 2; ++i) {
      q = std::min(q + speed * rc, 1.0f);
      grow = grow * (1.0f + q * rc * gain_growth);
    }
  }
  progress = p;
  result = std::min(std::min(std::max(d * gain_unit, grow), target), gain_unit);
}

// One limiter pass over n pairs: it measures levels, derives targets, moves the gains and plans
// the ramp, in that order, since each part reads what the one before wrote. E arrives as chunk
// energies and is overwritten with the chunks' shares of the gain's fall, so the caller must
// refill it before another pass.
void DynamicsCore::kernel(int32_t w, const float* input, float* output, int32_t n, float (*E)[2], float blend,
                          Form form) {
  const int32_t nch = std::max(n / kChunk, 1);
  const int32_t L = std::min(n, kChunk);
  const float N = static_cast<float>(n);
  const float inf = std::numeric_limits<float>::infinity();
  float a[kMaxChunks][2];
  float Etot[2], R[2], M[2], lvl[2], lvlT[2], tgt[2], G[2], bf[2] = {1.0f, 1.0f};
  const float s = kLevelFactor / std::sqrt(static_cast<float>(L));

  for (int c = 0; c < 2; ++c) {
    const float T = effective_target[c];
    const float h = headroom[c];
    Etot[c] = 1.0f;
    R[c] = 1.0f;
    M[c] = 1.0f;
    for (int32_t k = 0; k < nch; ++k) {
      Etot[c] += E[k][c];
      a[k][c] = std::sqrt(std::max(E[k][c], 0.0f));
      R[c] += a[k][c];
      // Digital silence under mid/side detection: an unbounded ceiling.
      const float heard = ceiling_normed_ ? a[k][c] * chunk_level_norm_[k] : a[k][c];
      float ceiling = heard > 0.0f ? T * h / (heard * s) : inf;
      if (use_external_limit && external_limit[w] != nullptr)
        ceiling = std::min(ceiling, external_limit[w][2 * k + c] * limit_scale);
      chunk_ceiling[w][k][c] = ceiling;
      M[c] = std::max(M[c], a[k][c]);
    }
    float run = 0.0f;
    for (int32_t k = 0; k < nch; ++k) {
      // Only a chunk that exceeds the ones before it gets an attack share, in proportion to the
      // rise: roots of 10, 30, 20 and 40 give 1/4, 1/2, 0 and 1/4, each spread over the chunk's L
      // samples. The shares in E follow each chunk's own root instead.
      const float rise = std::max(a[k][c] - run, 0.0f);
      run += rise;
      E[k][c] = a[k][c] / R[c] / static_cast<float>(L);
      attack_share_[k][c] = rise / M[c] / static_cast<float>(L);
    }
    lvl[c] = kLevelFactor * std::sqrt(Etot[c] / N);
  }

  // Short windows level over the last 4096 / n windows.
  if (n < 4096) {
    // A window of 1024 keeps 4 levels, one of 512 keeps 8. The index wraps by mask, which needs q
    // to be a power of two; window lengths in steps of 512 give only 8, 4, 2 or 1.
    const int32_t q = std::min(4096 / n, 8);
    const float qf = std::pow(static_cast<float>(q), 1.0f / 16.0f);
    for (int c = 0; c < 2; ++c) {
      lvl[c] *= qf;
      level_history[history_index][c] = lvl[c];
    }
    history_index = (history_index + 1) & (q - 1);
    for (int c = 0; c < 2; ++c) {
      float sum = 0.0f;
      for (int32_t i = 0; i < q; ++i) sum += level_history[i][c] * level_history[i][c];
      lvlT[c] = std::sqrt(sum / static_cast<float>(q));
    }
  } else {
    lvlT[0] = lvl[0];
    lvlT[1] = lvl[1];
  }

  const float cm = (n <= 512 && !chunk_ceiling_min) ? 0.0f : 1.0f;
  float start[2];
  // At link 1 each channel is judged by its own level, at 0 both by the RMS of the two: levels of
  // 30000 and 40000 then count as about 35355 for either.
  const float rms = std::sqrt((lvl[0] * lvl[0] + lvl[1] * lvl[1]) / 2.0f) * (1.0f - link);
  for (int c = 0; c < 2; ++c) {
    const float T = effective_target[c];
    const float h = headroom[c];
    tgt[c] = std::min(h / std::max(lvlT[c], 1e-30f) * T, 1.0f);
    if (use_external_limit) tgt[c] = std::min(tgt[c], window_limit[w][c] * limit_scale);
    if (use_boost) {
      const float b = boost_max - 1.0f;
      if (boost_range > 1.0001f) {
        const float r = std::max(h * boost_reference[w][c] / std::max(tgt[c], 1e-30f), 1.0f);
        tgt[c] = tgt[c] * (1.0f + b * (r - 1.0f) / (boost_range - 1.0f));
      } else {
        tgt[c] = tgt[c] * boost_max;
      }
    }
    window_target[w][c] = tgt[c];
    // A chunk multiplier of 0 takes the ceiling out, including an unbounded one.
    const float c0 = cm == 0.0f ? 0.0f : chunk_ceiling[w][0][c];
    start[c] = chunk_ceiling_min ? std::min(chunk_ceiling[w][0][c], tgt[c]) : std::max(c0, tgt[c]);

    const float mix = link * lvl[c] + rms;
    // The negated comparison also catches NaN, which would fail a plain one.
    if (!(std::fabs(mix) < kLevelFactor * kSampleRangeGuard)) levels_out_of_range = 1;
    float Gc = T / std::max(std::max(lvl[c] / ((h + 1.0f) / 2.0f), mix), 1e-30f);
    if (soft_ceiling) {
      // The soft curve starts to reduce the gain at half the target level: Gc = 2 gives 1, Gc = 1
      // gives 0.75 and Gc = 0.5 gives 0.4375.
      const float x = std::min(Gc / 2.0f, 1.0f);
      Gc = x * (2.0f - x);
    } else {
      Gc = std::min(Gc, 1.0f);
    }
    G[c] = Gc;
  }

  float r = 1.0f;
  if (release_level_ref != 0.0f) r = std::min(std::max(lvl[0], lvl[1]) / release_level_ref, 1.0f);
  release_level_ratio = r;
  release_coeff = release_coeff * r * release_scale;
  const float rc = release_coeff;

  float pc[2] = {combined_gain[0], combined_gain[1]};
  for (int i = 4; i > 0; --i) {
    level_trail[i][0] = level_trail[i - 1][0];
    level_trail[i][1] = level_trail[i - 1][1];
  }
  level_trail[0][0] = lvl[0];
  level_trail[0][1] = lvl[1];

  const float rr = clampf(5.001e-6f / release_rate, 0.5f, 2.0f);
  for (int c = 0; c < 2; ++c) {
    // An attack sets hold, so this runs in the pass after one. It compares the latest three levels
    // with the present and the two oldest: a peak that stands out from both sides was short, and
    // the release speeds up. At the default release rate rr is 0.5, so a ratio of 2 gives a speed
    // of 6, and 8 is the limit.
    if (hold[c] > 0) {
      --hold[c];
      const float aa = std::max({level_trail[0][c], level_trail[1][c], level_trail[2][c]});
      const float bb = std::max({lvl[c], level_trail[3][c], level_trail[4][c]});
      const float sp = std::min(16.0f * rr * std::max(aa / bb - 1.5f, 0.0f) + 2.0f, 16.0f * rr);
      release_speed[c] = std::max(release_speed[c], sp);
      fast_release_speed[c] = std::max(fast_release_speed[c], sp);
    }
  }
  // How far a gain may fall in one pass before its envelope starts to leave the energy shares for
  // the attack shares. With N 4096 and attack_coeff 0.015 it is 1.35; a fall by a ratio of 1.4
  // then moves the shares by 0.75, and the move is complete at about 1.417.
  const float thr = std::max(std::min(0.03f * N * attack_coeff + 1.0f, 1.5f) - 10.0f * attack_coeff, 1.0f);

  if (use_boost) {
    for (int c = 0; c < 2; ++c) {
      // The boost reaches boost_max when the reference stands boost_range times above the gain:
      // range 3, maximum 5 and a ratio of 2 give 1 + 0.5 * 4 = 3. A range near 1 would divide by
      // almost nothing, so there the full boost applies throughout.
      bf[c] = boost_range > 1.0001f ? (std::max(boost_reference[w][c] / G[c], 1.0f) - 1.0f) / (boost_range - 1.0f)
                                    : 1.0f;
      bf[c] = bf[c] * (boost_max - 1.0f) + 1.0f;
      G[c] *= bf[c];
    }
  }

  auto move_shares = [&](int c, float f) {
    for (int32_t k = 0; k < nch; ++k) E[k][c] = attack_share_[k][c] * f + E[k][c] * (1.0f - f);
  };

  for (int c = 0; c < 2; ++c) {
    const float Gc = G[c];
    const float g = gain[c];
    if (g <= Gc) {
      release_path(c, g, Gc, rc, n, release_progress[c], release_speed[c], 100.0f * std::min(2.0f * g, Gc), gain[c]);
    } else {
      // The attack closes a fraction k of the distance to Gc, larger for longer windows and deeper
      // overshoot. With N 4096 and attack_coeff 0.001, a gain of 1 over a Gc of 0.5 gives k = 0.4
      // and a new gain of 0.8. The 0.975 cap keeps one pass from going all the way.
      const float k = std::min(0.048828125f * N * attack_coeff * g / Gc, 0.975f);
      hold[c] = 1;
      const float nw = Gc * k + (1.0f - k) * g;
      gain[c] = nw;
      release_progress[c] = 0.0f;
      release_speed[c] = 2.0f;
      move_shares(c, std::min(15.0f * std::max(g / nw - thr, 0.0f), 1.0f));
    }

    if (dual_gain) {
      const float rate = sample_rate > 0.0f ? sample_rate : 44100.0f;
      const float dm = fast_mix_memory[c] * std::pow(0.95f, static_cast<float>(step_) * 21.533203f / rate);
      const float g2 = fast_gain[c];
      if (g2 <= Gc) {
        fast_mix_memory[c] = dm;
        release_path(c, g2, Gc, rc, n, fast_release_progress[c], fast_release_speed[c],
                     100.0f * std::min(2.0f * gain[c], Gc), fast_gain[c]);
      } else {
        // With the default threshold and range, o is 0 up to a ratio of 1.75 and 1 from 2.5 on,
        // where the fast gain jumps straight to Gc.
        const float o = clampf((g2 / Gc - overload_threshold) / overload_range, 0.0f, 1.0f);
        if (o > 0.0f) {
          const float mn = std::min({level_trail[1][c], level_trail[2][c], level_trail[3][c], level_trail[4][c]});
          // At the default threshold v is 1 for a steady level and about 0.375 when the quietest
          // of the four levels before was a quarter of this one. A low fast_mix lets the fast gain
          // through, while dm near 1 shortly after an overload keeps the mix from changing much
          // again.
          const float v = clampf((mn + 1.0f) * 2.0f / (lvl[c] + 1.0f) * overload_threshold - 0.5f, 0.0f, 1.0f);
          fast_mix[c] = fast_mix[c] * dm + v * (1.0f - dm);
          fast_mix_memory[c] = 1.0f;
        } else {
          fast_mix_memory[c] = dm;
        }
        const float k = std::min(0.048828125f * N * (g2 / Gc) * attack_coeff, 0.975f);
        hold[c] = 1;
        const float nw = Gc * o + (Gc * k + (1.0f - k) * g2) * (1.0f - o);
        fast_gain[c] = nw;
        fast_release_progress[c] = 0.0f;
        fast_release_speed[c] = 2.0f;
        move_shares(c, std::min(15.0f * std::max(g2 / nw - thr, 0.0f), 1.0f));
      }
    }
  }

  float fl[2];
  for (int c = 0; c < 2; ++c) {
    if (use_gain_floor) {
      gain[c] = std::max(gain[c], gain_floor[w][c]);
      fast_gain[c] = std::max(fast_gain[c], fast_gain_floor[w][c]);
    }
    if (use_gain_ceiling) {
      gain[c] = std::min(gain[c], gain_ceiling[w][c]);
      fast_gain[c] = std::min(fast_gain[c], fast_gain_ceiling[w][c]);
    }
    if (dual_gain) {
      const float x = std::max(fast_gain[c], std::min(G[c], gain[c]));
      combined_gain[c] = (1.0f - fast_mix[c]) * x + fast_mix[c] * gain[c];
    } else {
      combined_gain[c] = gain[c];
    }
    if (rate_limit) {
      // A falling gain passes at once, while a rising one climbs by about 0.035 percent per 2048
      // samples, with 5 percent of slack on top. The floor of 0.0025 matters because a state of 0
      // could never grow by multiplication.
      const float rise = rate_limit_state[c] * std::pow(1.00035f, static_cast<float>(step_) / 2048.0f);
      const float lim = rise < combined_gain[c] ? rise : combined_gain[c];
      combined_gain[c] = std::min(combined_gain[c], 1.05f * lim);
      rate_limit_state[c] = std::max(lim, 0.0025f);
    }
    window_gain[w][c] = gain[c];
    window_fast_gain[w][c] = fast_gain[c];
    window_combined_gain[w][c] = combined_gain[c];
    window_gain_peak[w][c] = std::max(gain[c], pc[c]);
    window_fast_gain_peak[w][c] = std::max(fast_gain[c], pc[c]);
    fl[c] = std::max(gain[c], pc[c]);
  }
  // A head that runs the last block's envelope again keeps it under this
  // block's ceiling, but not under this block's end gains: where the gain
  // falls, that envelope lies above them over the whole head, and the two
  // blocks would meet in the cross-fade at different gains.
  if (runs_carried_head(n)) {
    for (int c = 0; c < 2; ++c) fl[c] = std::max(fl[c], carried_overlap_env_[c]);
  }
  if (stereo_gain_link) fl[0] = fl[1] = std::max(fl[0], fl[1]);

  const float Lf = static_cast<float>(L);
  for (int c = 0; c < 2; ++c) {
    start[c] = std::min(start[c], fl[c]);
    float v = start[c];
    for (int32_t k = 0; k < nch; ++k) {
      // Each chunk's ramp looks at the lower of its own ceiling and the next one's, so the ramp is
      // already down when a loud chunk begins.
      const int32_t k1 = std::min(k + 1, nch - 1);
      float x = cm == 0.0f ? 0.0f : std::min(chunk_ceiling[w][k][c], chunk_ceiling[w][k1][c]);
      x = chunk_ceiling_min ? std::min(x, tgt[c]) : std::max(x, tgt[c]);
      x = std::min(x, fl[c]);
      float la = 1.0f;
      // Looks past the next chunk: a low ceiling further on holds the ramp back, though a rise of
      // 0.05 percent per sample stays allowed.
      for (int32_t j = k + 2; j < nch; ++j) la = std::min(la, chunk_ceiling[w][j][c]);
      la = std::max(la, (1.0f + 0.0005f * Lf) * v);
      x = std::min(x, la);
      if (n == 1024) x = (x + std::min(tgt[c], fl[c])) / 2.0f;
      x = std::min(x, fl[c]);
      ramp_step_[k][c] = (x - std::min(v, fl[c])) / Lf;
      v = v + Lf * ramp_step_[k][c];
    }
    start[c] *= bf[c];
    for (int32_t k = 0; k < nch; ++k) ramp_step_[k][c] *= bf[c];
  }

  if (output == nullptr || input == nullptr) {
    carried_frames_ = carried_overlap_ = -1;
    return;
  }
  apply_window(w, input, output, n, E, pc, start, blend, form);
}

void DynamicsCore::apply_window(int32_t w, const float* input, float* output, int32_t n, const float (*share_in)[2],
                                const float pc[2], const float ramp_start[2], float blend, Form form) {
  const int32_t nch = std::max(n / kChunk, 1);
  const int32_t L = std::min(n, kChunk);
  float share[kMaxChunks][2];
  for (int32_t k = 0; k < nch; ++k) {
    share[k][0] = share_in[k][0];
    share[k][1] = share_in[k][1];
  }
  float env[2], d[2], ramp[2] = {ramp_start[0], ramp_start[1]};
  for (int c = 0; c < 2; ++c) {
    d[c] = combined_gain[c] - pc[c];
    // A rising gain takes its new value from the first sample, a falling one starts from the old
    // gain and spends d along the shares. A replayed head replaces both further down.
    if (d[c] >= 0.0f) {
      env[c] = combined_gain[c];
      d[c] = 0.0f;
    } else {
      env[c] = pc[c];
    }
  }
  // The gain falls one chunk before the energy that causes it.
  if (n / kChunk > 2) {
    for (int c = 0; c < 2; ++c) {
      env[c] += share[0][c] * static_cast<float>(L) * d[c];
      for (int32_t k = 0; k + 1 < nch; ++k) share[k][c] = share[k + 1][c];
      share[nch - 1][c] = 0.0f;
    }
  }
  const float cap = mid_side ? 0.5f : 1.0f;
  if (n != crossfade_length) {
    crossfade_length = n;
    const int32_t half = std::min(n / 2, kCrossfadeMax);
    for (int32_t i = 0; i < half; ++i)
      crossfade_[i] = static_cast<float>(0.5 - 0.5 * std::cos(i * kPi / (n / 2)));
  }
  // Window 0 has no predecessor in this block to fade from; later ones start half a window in and
  // fade over the half they share, up to kCrossfadeMax.
  const int32_t xf = w == 0 ? 0 : std::min(n / 2, kCrossfadeMax);
  const bool linked = stereo_gain_link != 0;
  const GainForm gain_form =
      form == Form::kLinear ? GainForm::kLinear : (form == Form::kHarmonic ? GainForm::kHarmonic : GainForm::kPlain);
  const SpanArgs args{gain_scale, cap, blend, crossfade_, input, output};

  // A block that is one window meets the next block's head in the output's
  // cross-fade, so both must give those samples the same gain envelope: a
  // gain that moved from block to block otherwise came out as a staircase
  // smoothed by the cross-fade, a flutter at the block rate on a steady
  // tone. The head runs again the envelope the last block ran there (under
  // this block's own ceiling), and the block's own move, from where that
  // envelope ended to its new gain, runs over the rest of the block: shaped
  // by the chunks' energy as it falls, straight as it rises.
  const int32_t head = std::clamp(overlap_, 0, n);
  const int32_t step = n - head;
  // The head must not be longer than the step: the envelope kept for the next block starts at
  // step, and that has to lie after the replayed head. With 4096 pairs an overlap of 2048
  // qualifies, one of 3072 does not.
  const bool carry = whole_block_ && head > 0 && head <= step;
  const bool carried = runs_carried_head(n);
  GainTrack track{{env[0], env[1]}, {d[0], d[1]}, {ramp[0], ramp[1]}, {0.0f, 0.0f}};
  // Each span lies within one chunk; its own peak goes to that chunk.
  std::memset(chunk_peak_gain, 0, sizeof(chunk_peak_gain));
  auto span = [&](bool fade, const float* span_share, const float* ramp_step, int32_t begin, int32_t end) {
    const float before[2] = {track.peak[0], track.peak[1]};
    track.peak[0] = track.peak[1] = 0.0f;
    apply_gain_span(gain_form, linked, fade, track, span_share, ramp_step, args, begin, end);
    float* chunk = chunk_peak_gain[std::min(begin / kChunk, kMaxChunks - 1)];
    for (int c = 0; c < 2; ++c) {
      chunk[c] = std::max(chunk[c], track.peak[c]);
      track.peak[c] = std::max(before[c], track.peak[c]);
    }
  };
  int32_t from = 0;
  if (carried) {
    track.env[0] = carried_overlap_env_[0];
    track.env[1] = carried_overlap_env_[1];
    track.d[0] = carried_move_[0];
    track.d[1] = carried_move_[1];
    for (int32_t i = 0; i < head;) {
      const int32_t k = i / kChunk;         // this block's chunk: the ceiling's ramp
      const int32_t m = (i + step) / kChunk;  // the last block's chunk: the envelope's share
      // Sample i of this block was sample i + step of the last. A span ends at whichever chunk
      // border comes first, this block's or the last one's shifted by step.
      const int32_t end = std::min({(k + 1) * kChunk, (m + 1) * kChunk - step, head});
      const float ramp_step[2] = {ramp_step_[k][0], ramp_step_[k][1]};
      span(false, carried_share_[m], ramp_step, i, end);
      i = end;
    }
    const float rest = static_cast<float>(step);
    for (int c = 0; c < 2; ++c) {
      track.env[c] = carried_env_[c];
      track.d[c] = combined_gain[c] - carried_env_[c];
      // Only samples after the head count toward sum, so dividing by it makes the remaining shares
      // add up to 1 and the envelope lands on combined_gain at the block's end. A rise, or shares
      // that sum to nothing or to no finite value, is spread evenly over the rest.
      float sum = 0.0f;
      for (int32_t k = 0; k < nch; ++k) {
        const int32_t to = std::min(k * kChunk + L, n);
        const int32_t begin = std::max(k * kChunk, head);
        if (to > begin) sum += share[k][c] * static_cast<float>(to - begin);
      }
      const bool shaped = track.d[c] < 0.0f && sum > 0.0f && std::isfinite(sum);
      for (int32_t k = 0; k < nch; ++k) share[k][c] = shaped ? share[k][c] / sum : 1.0f / rest;
    }
    from = head;
  }
  for (int32_t k = 0; k * kChunk < n; ++k) {
    const int32_t end = std::min(k * kChunk + kChunk, n);
    const float ramp_step[2] = {ramp_step_[k][0], ramp_step_[k][1]};
    for (int32_t i = std::max(k * kChunk, from); i < end;) {
      int32_t next = end;
      // Splits at the end of the fade and at step, so that a span is wholly faded or wholly not
      // and the envelope is caught exactly at step. When head equals step the loop begins there
      // and catches it at once.
      if (xf > i && xf < next) next = xf;
      if (carry && step > i && step < next) next = step;
      if (carry && i == step) {
        carried_overlap_env_[0] = track.env[0];
        carried_overlap_env_[1] = track.env[1];
      }
      span(i < xf, share[k], ramp_step, i, next);
      i = next;
    }
  }
  peak_gain[0] = track.peak[0];
  peak_gain[1] = track.peak[1];
  if (carry) {
    carried_frames_ = n;
    carried_overlap_ = head;
    for (int c = 0; c < 2; ++c) {
      carried_env_[c] = track.env[c];
      carried_move_[c] = track.d[c];
      for (int32_t k = 0; k < nch; ++k) carried_share_[k][c] = share[k][c];
    }
  } else {
    carried_frames_ = carried_overlap_ = -1;
  }
}

// The kernel asks this before it caps the ramp and apply_window asks again; both get the same
// answer because the carried geometry changes only as a pass ends. A new block length or overlap
// fails the match, and that block starts from its own envelope.
bool DynamicsCore::runs_carried_head(int32_t n) const {
  const int32_t head = std::clamp(overlap_, 0, n);
  return whole_block_ && head > 0 && head <= n - head && carried_frames_ == n && carried_overlap_ == head;
}

void DynamicsCore::take_snapshot(Snapshot& s) const {
  for (int c = 0; c < 2; ++c) {
    s.gain[c] = gain[c];
    s.fast_gain[c] = fast_gain[c];
    s.combined_gain[c] = combined_gain[c];
    s.release_progress[c] = release_progress[c];
    s.fast_release_progress[c] = fast_release_progress[c];
    s.release_speed[c] = release_speed[c];
    s.fast_release_speed[c] = fast_release_speed[c];
    s.hold[c] = hold[c];
    s.fast_mix_memory[c] = fast_mix_memory[c];
    s.rate_limit_state[c] = rate_limit_state[c];
  }
  // The level trail is included because the hold logic compares levels by position and would
  // otherwise count the repeated windows twice.
  std::memcpy(s.level_trail, level_trail, sizeof(level_trail));
}

void DynamicsCore::restore_snapshot(const Snapshot& s) {
  for (int c = 0; c < 2; ++c) {
    gain[c] = s.gain[c];
    fast_gain[c] = s.fast_gain[c];
    combined_gain[c] = s.combined_gain[c];
    release_progress[c] = s.release_progress[c];
    fast_release_progress[c] = s.fast_release_progress[c];
    release_speed[c] = s.release_speed[c];
    fast_release_speed[c] = s.fast_release_speed[c];
    hold[c] = s.hold[c];
    fast_mix_memory[c] = s.fast_mix_memory[c];
    rate_limit_state[c] = s.rate_limit_state[c];
  }
  std::memcpy(level_trail, s.level_trail, sizeof(level_trail));
}

}  // namespace kalvora
