/*
 * Lowers the level just ahead of sharp onsets in a block stream, or outputs only the part that
 * would be removed. Each channel writes its block into a ring, transforms overlapping 256-sample
 * frames of that ring, and sums their magnitudes into band energies. A gain per frame and band is
 * worked out by comparing earlier and later frames, which is why the output lags the input. The
 * stored spectra are then scaled, transformed back, overlap-added and read out behind the write
 * position. process() fills the shared block members before it starts the channels, and each
 * channel then changes only its own plane, ring, position and lane.
 */
#include "dsp/repair/delossifier.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "settings/repair_group_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr float kDelossPi = 3.14159274f;
constexpr int32_t kDelossFftOrder = 8;
constexpr int32_t kDelossRing = Delossifier::kRingFloats;

// Release weights across the ten frames after a rise.
constexpr float kReleaseWeights[10] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.39999998f, 0.3f, 0.19999999f, 0.099999964f};

// The remainder takes the sign of the dividend in C++, so a position before the ring's start comes
// out negative and is moved up by one ring: -1 becomes the last slot. Look-back and delay offsets
// rely on this.
int32_t deloss_wrap(int32_t index) {
  index %= kDelossRing;
  return index < 0 ? index + kDelossRing : index;
}

float deloss_magnitude(const float* bin) { return std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]); }

}  // namespace

// Energies and gains are rows of 16 floats per frame. `placed` holds one frame plus the second
// half of the frame before it, which has to survive until the next frame is added.
Delossifier::Lane::Lane()
    : spectra(static_cast<size_t>(kMaxFrames) * kSpectrumStride),
      output(kRingFloats),
      energy(kMaxFrames * 16, 1.0f),
      gain(kMaxFrames * 16, 1.0f),
      placed(kFrame + kHop) {}

// Clears the audio held in the rings and outputs and puts energies and gains back to 1. The write
// positions stay where they are; process() resets those when state_flag is zero.
void Delossifier::restart_running_state() {
  std::fill(rings_.begin(), rings_.end(), 0.0f);
  for (Lane& lane : lanes_) {
    std::fill(lane.output.begin(), lane.output.end(), 0.0f);
    std::fill(lane.energy.begin(), lane.energy.end(), 1.0f);
    std::fill(lane.gain.begin(), lane.gain.end(), 1.0f);
  }
}

Delossifier::Delossifier(const StageWorkspace& workspace, DelossifierSettings* settings_record)
    : settings(settings_record),
      window_(kFrame),
      rings_(static_cast<size_t>(kChannels) * kRingFloats, 0.0f),
      lanes_(kChannels) {
  // Order 12 only gives the workspace a valid start; process() switches to the order of the
  // context it receives.
  set_up({.workspace = &workspace});
  set_fft_order(12);
  // Half a frame later this sine is the matching cosine. The window is applied before the forward
  // and again after the inverse transform, so two overlapping frames weigh sin² + cos² = 1 and
  // unchanged spectra add up without ripple.
  for (int32_t i = 0; i < kFrame; ++i) {
    window_[i] = static_cast<float>(std::sin(static_cast<double>(static_cast<float>(i) * kDelossPi / 256.0f)));
  }
}

void Delossifier::use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job_code;
  set_up({.thread_workspaces = thread_workspaces});
}

// order_ keeps the requested value and only the set-up gets the clamped one. process() compares
// order_ with the context, so storing the clamped value would repeat the set-up on every block
// with an out-of-range order.
void Delossifier::set_fft_order(int32_t order) {
  order_ = order;
  set_up({.fft_order = std::clamp(order, 1, 16)});
}

// The windowed frame of the ring from `start` on, transformed into `spectrum`.
void Delossifier::extract(Lane& lane, const float* ring, int32_t start, float* spectrum) const {
  // The frame may straddle the ring's end, so it is read in two stretches. The transform works in
  // place and needs lane.fft_work, which process() assigns before the channels start.
  const int32_t from = deloss_wrap(start);
  const int32_t before_wrap = std::min(kFrame, kDelossRing - from);
  for (int32_t i = 0; i < before_wrap; ++i) spectrum[i] = ring[from + i] * window_[i];
  for (int32_t i = before_wrap; i < kFrame; ++i) spectrum[i] = ring[from + i - kDelossRing] * window_[i];
  fft_forward_in_place(spectrum, fft_spec(kDelossFftOrder), lane.fft_work);
}

void Delossifier::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag,
                          uint8_t difference) {
  // Blocks turned away here or by the length check below leave the planes, the rings and the order
  // flag as they were.
  if (context == nullptr || context->window_masks == nullptr || order_flag == nullptr) return;
  const int32_t length = context->block_length;
  // The frame arrays hold 64 frames: F = (L + 3201) / 128 keeps L at 5118 or less.
  if (length < 2 * kHop || length > std::min(5118, kPlaneStride)) return;
  if (context->fft_order != order_) set_fft_order(context->fft_order);
  // A zero state_flag asks for a fresh start: silent rings and all channels writing from position
  // 0 again.
  if (!state_flag) {
    state_flag = 1;
    std::fill(rings_.begin(), rings_.end(), 0.0f);
    std::fill_n(positions_, kChannels, 0);
  }
  const int32_t channels = std::clamp(channel_count, 1, kChannels);
  const WindowMasks& masks = *context->window_masks;
  *order_flag = *order_flag == 0 ? 1 : 0;
  planes_ = planes;
  length_ = length;
  // At most half the block, so the head and the tail never overlap and the middle stretch in
  // channel_steps() cannot get a negative count.
  blend_ = std::clamp(context->second_overlap, 0, length / 2);
  smooth_ = masks.input_window;
  overlap_ = masks.shape_ratio_a;
  tail_ = masks.inverse_window;
  difference_ = difference != 0;
  for (int32_t c = 0; c < channels; ++c) {
    uint8_t* work = thread_fft_buffer(c);
    lanes_[c].fft_work = work != nullptr ? work : fft_work_buffer();
  }
  // The channels read the members set above, so planes_ is cleared only after this call; from then
  // on run_lane_job() does nothing.
  run_split_channels(split_jobs_, job_, channels, use_workers != 0, [this](int32_t c) { process_channel(c); });
  planes_ = nullptr;
}

void Delossifier::run_lane_job(int32_t channel) {
  if (planes_ == nullptr || channel < 0 || channel >= kChannels) return;
  process_channel(channel);
}

// Its loops are plain float steps, so every width gives their bits.
[[gnu::always_inline]] inline void Delossifier::channel_steps(int32_t channel) {
  Lane& lane = lanes_[channel];
  float* x = plane(planes_, channel);
  const int32_t length = length_;
  const int32_t blend = blend_;
  const float* smooth = smooth_;
  const float* overlap = overlap_;
  const float* tail = tail_;
  float* ring = rings_.data() + static_cast<size_t>(channel) * kRingFloats;
  const int32_t block_start = positions_[channel];
  // body(i, at) for i = first .. first + count - 1 at ring position at, in
  // the stretches between the ring's wrap; returns the position after them.
  const auto along_ring = [ring](int32_t at, int32_t first, int32_t count, auto&& body) {
    while (count > 0) {
      const int32_t stretch = std::min(count, kDelossRing - at);
      float* to = ring + at;
      for (int32_t j = 0; j < stretch; ++j) body(first + j, to[j]);
      first += stretch;
      count -= stretch;
      at = at + stretch == kDelossRing ? 0 : at + stretch;
    }
    return at;
  };
  // The head merges with the previous block's stored tail.
  int32_t p = along_ring(block_start, 0, blend, [&](int32_t i, float& r) {
    // `t` is the matching sample in the previous block's tail. That tail was stored with its
    // window taken off, so smooth[t] puts the window back before overlap[t] weights it for the
    // cross-fade.
    const int32_t t = length - blend + i;
    r = x[i] * overlap[i] + smooth[t] * overlap[t] * r;
  });
  p = along_ring(p, blend, length - 2 * blend, [&](int32_t i, float& r) { r = x[i]; });
  // The position moves on by length - blend only, so the tail written next lies exactly where the
  // next block's head will merge with it. With 2048 samples and a blend of 256 it advances 1792,
  // and the tail fills the 256 slots after that.
  positions_[channel] = p;
  // The tail is stored as the true signal (the input window fully taken
  // off), so that the next head's cross-fade rebuilds the stream exactly; a
  // floored inverse here would leave a ripple of a few per cent in every
  // overlap.
  along_ring(p, length - blend, blend, [&](int32_t i, float& r) { r = x[i] * tail[i]; });

  // Frames begin kLookBack before this block, so older audio is analysed again together with the
  // new. A block of 2048 gives (2048 + 3201) / 128 = 41 frames.
  const int32_t start = deloss_wrap(block_start - kLookBack);
  const int32_t frames = std::min((length + 3201) / kHop, kMaxFrames);

  // Each frame's spectrum is kept for the second pass, which would make the
  // same transform again.
  float magnitudes[kBands * 10];
  for (int32_t k = 0; k < frames; ++k) {
    float* spectrum = lane.spectra.data() + static_cast<size_t>(k) * kSpectrumStride;
    extract(lane, ring, start + kHop * k, spectrum);
    for (int32_t bin = 0; bin < kBands * 10; ++bin) magnitudes[bin] = deloss_magnitude(&spectrum[2 * bin]);
    for (int32_t b = 0; b < kBands; ++b) {
      // Starting from 1 keeps every energy at 1 or more even in silence, which the many divisions
      // in build_gain_map() depend on.
      float e = magnitudes[10 * b] + 1.0f;
      for (int32_t i = 1; i < 10; ++i) e += magnitudes[10 * b + i];
      lane.energy[k * 16 + b] = e;
    }
  }
  const DelossifierSettings& s = *settings;
  build_gain_map(lane, frames, s.max_reduction);

  float* output = lane.output.data();
  if (s.left_only && channel != 0) {
    // An unprocessed channel still goes through the output ring, so it gets the same delay as the
    // processed one and stays aligned with it.
    std::copy(ring, ring + kRingFloats, output);
  } else {
    const bool difference = difference_;
    float factors[kFrame / 2 + 1];
    float* placed = lane.placed.data();
    for (int32_t k = 0; k < frames; ++k) {
      float* frame = lane.spectra.data() + static_cast<size_t>(k) * kSpectrumStride;
      const float* gains = lane.gain.data() + k * 16;
      for (int32_t b = 0; b < kBands; ++b) {
        const float g = gains[b];
        const float h = gains[std::min(b + 1, kBands - 1)];
        // Gains run linearly from one band's first bin to the next band's: with g = 1 and h = 0.5,
        // bin 2 gets (8 x 1 + 2 x 0.5) x 0.1 = 0.9. The last band has itself as neighbour and
        // stays flat. The cases for bins 0 and 5 can differ from the general formula only in
        // rounding.
        for (int32_t i = 0; i < 10; ++i) {
          float factor;
          if (i == 0) {
            factor = g * 10.0f * 0.1f;
          } else if (i == 5) {
            factor = (g + h) * 5.0f * 0.1f;
          } else {
            factor = (static_cast<float>(10 - i) * g + static_cast<float>(i) * h) * 0.1f;
          }
          factors[10 * b + i] = factor;
        }
      }
      for (int32_t bin = kBands * 10; bin <= kFrame / 2; ++bin) factors[bin] = gains[kBands - 1];
      if (difference) {
        // The complement of each gain leaves just what the processing would take away.
        for (int32_t bin = 0; bin <= kFrame / 2; ++bin) factors[bin] = 1.0f - factors[bin];
      }
      for (int32_t bin = 0; bin <= kFrame / 2; ++bin) {
        frame[2 * bin] *= factors[bin];
        frame[2 * bin + 1] *= factors[bin];
      }
      fft_inverse_in_place(frame, fft_spec(kDelossFftOrder), lane.fft_work);
      // The first half overlaps the previous frame's second half.
      for (int32_t i = 0; i < kFrame; ++i) placed[i] = frame[i] * window_[i];
      // For the first frame, placed[kFrame ..] still holds the end of the previous block's run,
      // which must not be mixed in.
      if (k > 0) {
        for (int32_t i = 0; i < kHop; ++i) placed[i] += placed[kFrame + i];
      }
      // placed[kFrame ..] keeps this frame's second half for the next one.
      std::copy_n(placed + kHop, kHop, placed + kFrame);
      const int32_t at = deloss_wrap(start + kHop * k);
      const int32_t before_wrap = std::min(kHop, kDelossRing - at);
      // The output is overwritten, not added to: the overlap was already summed in `placed`, and
      // frames analysed again in a later block replace their earlier result.
      std::copy_n(placed, before_wrap, output + at);
      std::copy_n(placed + before_wrap, kHop - before_wrap, output + at + before_wrap - kDelossRing);
    }
    // The last frame's second half stands alone.
    if (frames > 0) {
      const int32_t at = deloss_wrap(start + kHop * frames);
      const int32_t before_wrap = std::min(kHop, kDelossRing - at);
      std::copy_n(placed + kFrame, before_wrap, output + at);
      std::copy_n(placed + kFrame + before_wrap, kHop - before_wrap, output + at + before_wrap - kDelossRing);
    }
  }
  // The block is read kDelay behind its own write position and windowed again, because the plane
  // is handed back as a windowed block.
  const int32_t from = deloss_wrap(block_start - kDelay);
  const int32_t before_wrap = std::min(length, kDelossRing - from);
  for (int32_t i = 0; i < before_wrap; ++i) x[i] = output[from + i] * smooth[i];
  for (int32_t i = before_wrap; i < length; ++i) x[i] = output[from + i - kDelossRing] * smooth[i];
}

#if defined(__x86_64__) || defined(__i386__)
// channel_steps() is forced inline so that its body is compiled here with AVX enabled;
// process_channel() must check the vector width before calling this.
[[gnu::target("avx")]] void Delossifier::process_channel_avx(int32_t channel) { channel_steps(channel); }
#else
void Delossifier::process_channel_avx(int32_t channel) { channel_steps(channel); }
#endif

void Delossifier::process_channel(int32_t channel) {
  if (vector_width() >= 256) {
    process_channel_avx(channel);
  } else {
    channel_steps(channel);
  }
}

// Works on the energies already held in the first lane, with the reduction limit from the
// settings.
void Delossifier::build_gain_map(int32_t frames) { build_gain_map(lanes_[0], frames, settings->max_reduction); }

// Every step works band by band on its own band's rows, so the bands run side
// by side (each band's row of a frame holds 16 floats): the innermost loops
// go over the bands and each band takes the steps of a band-at-a-time loop in
// their order.
void Delossifier::build_gain_map(Lane& lane, int32_t frames, float max_reduction) {
  constexpr int32_t kRow = 16;
  const float* energy = lane.energy.data();
  float* gain = lane.gain.data();
  const auto e_row = [energy](int32_t frame) { return energy + frame * kRow; };
  const auto g_row = [gain](int32_t frame) { return gain + frame * kRow; };
  const int32_t f_count = std::clamp(frames, 0, kMaxFrames);
  for (int32_t u = 0; u < f_count; ++u) {
    // Frames too close to either end start at 0 instead of 1, because they lack a full set of
    // neighbours. With 41 frames, 9 to 32 start at 1.
    const float v = (u >= 9 && u <= f_count - 9) ? 1.0f : 0.0f;
    for (int32_t b = 0; b < kBands; ++b) g_row(u)[b] = v;
  }

  // Lower bands 3..9 in the nine frames before a sharp onset.
  if (f_count >= 28) {
    for (int32_t k = 0; k <= f_count - 28; ++k) {
      // Frame c is the candidate onset, k to k + 8 are the reference before it, and k + 9 to k +
      // 17 are the nine frames to lower. The furthest frame read is k + 26, which the loop limit
      // keeps in range.
      const int32_t c = k + 18;
      float m[kBands], r[kBands], before[kBands], g[kBands];
      for (int32_t b = 0; b < kBands; ++b) {
        m[b] = std::max(e_row(c)[b], e_row(c + 1)[b]);
        r[b] = e_row(c + 3)[b] / e_row(c)[b];
        before[b] = 1.0f;
      }
      for (int32_t j = 4; j <= 8; ++j) {
        for (int32_t b = 0; b < kBands; ++b) r[b] = std::max(r[b], e_row(c + j)[b] / m[b]);
      }
      for (int32_t j = k; j <= k + 8; ++j) {
        for (int32_t b = 0; b < kBands; ++b) before[b] = std::max(before[b], e_row(j)[b]);
      }
      for (int32_t b = 0; b < kBands; ++b) {
        // Growth of more than three times after the candidate weakens its effect, since the real
        // peak is then still to come: r = 6 gives a = 0.5.
        const float a = std::clamp(3.0f / r[b], 0.0f, 1.0f);
        const float e = e_row(c)[b];
        // The depth grows with the rise over both the reference maximum and the frame three
        // earlier. Energy 900 after 100 in both, with a = 1, gives x = 8 x 8 x 0.25 = 16 and a
        // gain of 1/17, about 0.06.
        float x = (e / before[b] - 1.0f) * a * (e / e_row(c - 3)[b] - 1.0f) * 0.25f;
        if (x < 0.0f) x = 0.0f;
        g[b] = 1.0f / (x + 1.0f);
      }
      for (int32_t f = k + 9; f <= k + 17; ++f) {
        // Neighbouring candidates cover the same frames, so the deepest lowering wins.
        for (int32_t b = 3; b < kBands; ++b) g_row(f)[b] = std::min(g_row(f)[b], g[b]);
      }
    }
  }

  float rise[kBands] = {};
  if (f_count >= 9) {
    for (int32_t k = 0; k <= f_count - 9; ++k) {
      for (int32_t b = 0; b < kBands; ++b) {
        const float up = std::max(e_row(k + 4)[b], e_row(k + 5)[b]);
        const float down = std::max(std::max(e_row(k)[b], e_row(k + 1)[b]), e_row(k + 2)[b]);
        // The band's steepest rise over the whole span becomes the yardstick for the release
        // below. It ends above 0 because all energies are positive, so it can be divided by.
        rise[b] = std::max(rise[b], up / down);
      }
    }
  }
  if (f_count >= 19) {
    // Release the lowering where the band itself keeps rising.
    for (int32_t k = 0; k <= f_count - 19; ++k) {
      float rs[kBands];
      for (int32_t b = 0; b < kBands; ++b) {
        const float r = std::max(e_row(k + 9)[b], e_row(k + 10)[b]) / e_row(k + 7)[b];
        // Only a rise of more than half the band's steepest one releases anything. With a steepest
        // rise of 8 and r = 6, s is 0.5 and rs is 3, enough to bring the gain straight back to 1.
        float s = 2.0f * r * (1.0f / rise[b]) - 1.0f;
        if (s < 0.0f) s = 0.0f;
        rs[b] = r * s;
      }
      for (int32_t j = 0; j < 10; ++j) {
        float* row = g_row(std::min(k + 9 + j, kMaxFrames - 1));
        for (int32_t b = 0; b < kBands; ++b) {
          const float add = j == 0 ? rs[b] : rs[b] * kReleaseWeights[j];
          row[b] = std::min(row[b] + add, 1.0f);
        }
      }
    }
    // Keep a lowering only before a big rise.
    for (int32_t k = 0; k <= f_count - 19; ++k) {
      float after[kBands], prior[kBands];
      for (int32_t b = 0; b < kBands; ++b) {
        after[b] = e_row(k + 9)[b] + 1.0f;
        prior[b] = e_row(k)[b] + 1.0f;
      }
      for (int32_t j = k + 10; j <= k + 17; ++j) {
        for (int32_t b = 0; b < kBands; ++b) after[b] += e_row(j)[b];
      }
      for (int32_t j = k + 1; j <= k + 8; ++j) {
        for (int32_t b = 0; b < kBands; ++b) prior[b] += e_row(j)[b];
      }
      float* row = g_row(k + 9);
      for (int32_t b = 0; b < kBands; ++b) {
        // Compares nine frames from k + 9 on with the nine before. Up to twice the energy cancels
        // the lowering, three times or more keeps it whole; at 2.5 times a gain of 0.4 becomes 1 -
        // 0.6 x 0.5 = 0.7.
        const float q = std::clamp(after[b] / prior[b] - 2.0f, 0.0f, 1.0f);
        row[b] = std::min(1.0f - (1.0f - row[b]) * q, 1.0f);
      }
    }
  }

  // Smooth across bands 2..9, renormalised at the ends.
  for (int32_t u = 0; u < f_count; ++u) {
    float* row = g_row(u);
    float g[kBands];
    // The copy lets each band average its neighbours' unsmoothed gains. Each factor is one over
    // the sum of its weights, such as 1 / 1.6925 for band 3, so equal gains stay as they are.
    for (int32_t b = 0; b < kBands; ++b) g[b] = row[b];
    row[3] = (g[3] + 0.25f * (g[2] + g[4]) + 0.125f * g[5] + 0.0675f * g[6]) * 0.59084195f;
    row[4] = (g[4] + 0.25f * (g[3] + g[5]) + 0.125f * (g[2] + g[6]) + 0.0675f * g[7]) * 0.5502063f;
    row[5] = (g[5] + 0.25f * (g[4] + g[6]) + 0.125f * (g[3] + g[7]) + 0.0675f * (g[2] + g[8])) * 0.530504f;
    row[6] = (g[6] + 0.25f * (g[5] + g[7]) + 0.125f * (g[4] + g[8]) + 0.0675f * (g[3] + g[9])) * 0.530504f;
    row[7] = (g[7] + 0.25f * (g[6] + g[8]) + 0.125f * (g[5] + g[9]) + 0.0675f * g[4]) * 0.5502063f;
    row[8] = (g[8] + 0.25f * (g[7] + g[9]) + 0.125f * g[6] + 0.0675f * g[5]) * 0.59084195f;
    row[9] = (g[9] + 0.25f * g[8] + 0.125f * g[7] + 0.0675f * g[6]) * 0.6932409f;
  }

  if (f_count >= 28) {
    const float limit = max_reduction;
    const float mr = limit >= 1.0f ? limit : 1.0f;  // NaN counts as 1 too
    for (int32_t k = 0; k <= f_count - 28; ++k) {
      float v[kBands] = {};
      for (int32_t j = k; j <= k + 8; ++j) {
        for (int32_t b = 0; b < kBands; ++b) v[b] += e_row(j)[b];
      }
      for (int32_t b = 0; b < kBands; ++b) v[b] *= 0.11111111f;
      for (int32_t j = 0; j <= 8; ++j) {
        const float* e = e_row(k + 9 + j);
        float* row = g_row(k + 9 + j);
        // A floor on the gain: it may not push a frame's energy below the mean of the nine
        // reference frames divided by mr. A mean of 100, an energy of 400 and mr = 2 give 0.125.
        // It comes after the smoothing, so that neighbouring bands cannot pull a gain back under
        // it, and the highest floor among overlapping spans holds.
        for (int32_t b = 0; b < kBands; ++b) row[b] = std::max(row[b], std::min(v[b] / (e[b] * mr), 1.0f));
      }
    }
  }
}

}  // namespace kalvora
