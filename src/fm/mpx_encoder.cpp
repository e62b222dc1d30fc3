/*
 * Builds the stereo multiplex of a block and takes a clipped one apart again. process_block()
 * adopts the block's order and rate before it encodes the frame. The composite then has two
 * routes: build_oversampled_composite() writes it over the left input and fades the tables towards
 * the block's end, while modulate_composite() and demodulate_composite() delegate to the composite
 * modem with the geometry of composite_context. Both routes share ssb_sideband_filter(), whose
 * masks are cached by rate, type and length.
 */
#include "fm/mpx_encoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fm/rds_encoder.h"
#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/window_masks.h"

namespace kalvora {

MpxEncoder::MpxEncoder(const StageWorkspace& first, const StageWorkspace& second)
    : sideband_spectra_(alloc_filled_floats(2 * (kMaxSidebandLength + 2), 0.0f)) {
  whole_mask_.entries.reset(alloc_filled_floats(kMaxSidebandLength, 0.0f));
  half_mask_.entries.reset(alloc_filled_floats(kMaxSidebandLength / 2, 0.0f));
  constexpr size_t kWorkBlock = kMaxSidebandLength + 2;
  // One allocation is cut into four work blocks, so the pointers below own nothing and live as
  // long as composite_work_. The last block must stay zero because composite_tables() hands it out
  // in place of real tables.
  composite_work_.reset(alloc_filled_floats(4 * kWorkBlock, 0.0f));
  hilbert_left_ = composite_work_.get();
  hilbert_right_ = hilbert_left_ + kWorkBlock;
  difference_block_ = hilbert_right_ + kWorkBlock;
  zero_table_ = difference_block_ + kWorkBlock;
  set_up({.workspace = &first});
  // A second FFT work buffer lets the second half of a split block be transformed while the first
  // half uses this stage's own.
  second_fft_buffer = second.fft_work_buffer;
  init_stereo(second);
  // The frame arrays are fresh zero pages: only what a reset sets besides.
  reset_modes();
  reset_carriers();
}

MpxEncoder::~MpxEncoder() = default;

void MpxEncoder::reset() {
  reset_modes();
  reset_stereo();
}

void MpxEncoder::reset_modes() {
  ssb_mode = 0;
  multipath_clipper = 0;
  multipath_level = 1.0f;
  ssb_type = 3;
  mask_enabled = 0;
  composite_clip_on = 0;
  polar_stereo = 0;
  audio_bandwidth = 16000.0f;
  clip_setting = 22;
}

void MpxEncoder::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

// A null block is stored as well, but order and sample rate then keep their last values. The
// set-up runs again only when the order has changed.
void MpxEncoder::adopt_context(BlockContext* block_context) {
  context = block_context;
  if (!block_context) return;
  if (block_context->fft_order != fft_order()) set_fft_order(block_context->fft_order);
  sample_rate = block_context->sample_rate;
}

namespace {

// Without a block the geometry keeps its defaults, and without window masks so does its window.
MpxEncoder::FrameGeometry geometry_of(const BlockContext* block_context) {
  MpxEncoder::FrameGeometry geometry;
  if (!block_context) return geometry;
  geometry.fft_order = block_context->fft_order;
  geometry.sample_rate = block_context->sample_rate;
  geometry.overlap = block_context->overlap;
  if (block_context->window_masks) geometry.window = block_context->window_masks->input_window;
  return geometry;
}

}  // namespace

void MpxEncoder::process_block(BlockContext* block_context, RdsEncoder* rds, const float* sca) {
  adopt_context(block_context);
  encode_frame(geometry_of(block_context), rds, sca);
}

// Takes over a frame already encoded by another encoder instead of encoding it again.
void MpxEncoder::copy_block_from(BlockContext* block_context, const MpxEncoder& source) {
  adopt_context(block_context);
  copy_frame_from(geometry_of(block_context), source);
  // A quadrature signal lives for one block.
  composite.clear_block();
}

// A length of 0 is the signal for no usable block, and the composite methods below then return
// without touching their buffers. Orders from 2 to 14 are accepted, so 14 gives 16384 samples.
CompositeGeometry MpxEncoder::composite_geometry() const {
  const BlockContext* c = composite_context;
  if (!c || c->fft_order < 2 || c->fft_order > CompositeModem::kMaxOrder) return {};
  return {1 << c->fft_order, c->fft_order, c->sample_rate};
}

void MpxEncoder::modulate_composite(BlockPart part, float* u, const float* v, bool asymmetry) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  CompositeSideband sideband = CompositeSideband::both;
  // Type 4 removes the sideband by phase, through Hilbert transforms; the other types remove it
  // with the spectral mask.
  if (ssb_mode && composite_on) sideband = ssb_type == 4 ? CompositeSideband::hilbert : CompositeSideband::filtered;
  composite.modulate(part, u, v, geometry, asymmetry, sideband, &MpxEncoder::filter_sideband_part, this);
}

void MpxEncoder::demodulate_composite(BlockPart part, float* u, float* v, bool asymmetry, float level,
                                      bool quadrature_only) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  // A null window is passed on and turns off the level limit of the quadrature signal.
  const float* window = composite_context->window_masks ? composite_context->window_masks->input_window : nullptr;
  composite.demodulate(part, u, v, geometry, asymmetry, level, quadrature_only, window, audio_bandwidth);
}

void MpxEncoder::lowpass_quadrature(BlockPart part) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  composite.lowpass_quadrature(part, geometry, audio_bandwidth);
}

void MpxEncoder::finish_block_output(const float* head_window, const float* tail_window) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  composite.finish_block_output(geometry, composite_context->overlap, head_window, tail_window, audio_bandwidth);
}

namespace {

// Samples H' .. M - 1 cross-fade into the following block's tables, which
// sit the overlap (at the composite rate) earlier.
struct CompositeFade {
  int32_t head;     // H'
  int32_t length;   // M
  int32_t shift;    // f x k
  float step;       // of t per sample
};

}  // namespace

// The first mode that applies is the only one run.
MpxEncoder::CompositeMode MpxEncoder::composite_mode(bool plain) const {
  // The shelf wins over every other mode, even in a plain run, since plain only rules out the two
  // single-sideband modes.
  if (difference_shelf_on) return CompositeMode::difference_shelf;
  if (!plain && ssb_mode && composite_clip_on)
    return ssb_type == 4 ? CompositeMode::hilbert_sideband : CompositeMode::filtered_sideband;
  if (!stereo_on) return CompositeMode::separate;
  return extra_term_on ? CompositeMode::stereo_extra : CompositeMode::stereo;
}

// True when the composite ends up in left alone. In separate mode both buffers receive a result
// and both are needed.
bool MpxEncoder::joins_channels(bool plain) const { return composite_mode(plain) != CompositeMode::separate; }

// With the zero tables the stereo modes reduce to left + right, so a block whose length does not
// match still gives a usable sum.
MpxEncoder::CompositeTables MpxEncoder::composite_tables(int32_t length) const {
  // The frame's positions match the block's only at the frame's own length.
  if (!frame_storage_ || length > kFrameCapacity || length != fft_size())
    return {zero_table_, zero_table_, zero_table_, zero_table_, zero_table_};
  return {subcarrier, quadrature, additive, clip_quadrature, additive_windowed};
}

// Multiplies the spectrum by (1 + jw) / (5 + jw) with w = 6.4 times the frequency in kHz. The gain
// is 0.2 at 0 Hz, about 0.8 at 1 kHz and approaches 1 above. The order is rounded down, so only
// the largest power of two within m is filtered.
void MpxEncoder::apply_difference_shelf(float* d, int32_t m) {
  const int32_t order = static_cast<int32_t>(std::floor(std::log2(static_cast<double>(m))));
  const FftSpec* spec = fft_spec(order);
  if (!spec || !(sample_rate > 0.0f)) return;
  uint8_t* work = second_fft_buffer;
  fft_forward_in_place(d, spec, work);
  const int32_t size = 1 << order;
  for (int32_t q = 0; q <= size / 2; ++q) {
    const float khz = static_cast<float>(q) * sample_rate / (1000.0f * static_cast<float>(size));
    const float x = 40.96f * khz * khz;
    const float c = (x + 5.0f) / (x + 25.0f);
    const float s = 25.6f * khz / (x + 25.0f);
    const float re = d[2 * q];
    const float im = d[2 * q + 1];
    // Complex product with c + js; both parts come from the saved re and im because d is
    // overwritten in place.
    d[2 * q] = re * c - im * s;
    d[2 * q + 1] = im * c + re * s;
  }
  fft_inverse_in_place(d, spec, work);
}

// Expects left and right already at the raised rate, n times factor samples each. In the joined
// modes left becomes the composite and right is only read. Missing buffers, non-positive sizes or
// a block above the maximum length leave both unchanged.
void MpxEncoder::build_oversampled_composite(float* left, float* right, int32_t n, int32_t overlap, int32_t factor,
                                             bool plain, bool half_overlap) {
  if (!left || !right || n <= 0 || factor <= 0) return;
  const int32_t m = n * factor;
  if (m > kMaxSidebandLength) return;
  const int32_t f = std::clamp(overlap, 0, n);
  const int32_t f_used = half_overlap ? f / 2 : f;
  // With n = 4096, overlap 1024 and factor 4 the fade starts at 12288, the shift is 4096 and the
  // step 1/4095, so t runs from 0 to exactly 1 at sample 16383. Half overlap moves the start to
  // 14336 but keeps the shift. A fade of one sample or none would divide by zero, hence the fixed
  // step of 1.
  CompositeFade fade{(n - f_used) * factor, m, f * factor,
                     f_used * factor > 1 ? 1.0f / static_cast<float>(f_used * factor - 1) : 1.0f};
  const CompositeTables tb = composite_tables(m);

  const CompositeMode mode = composite_mode(plain);

  // Per position: t of the cross-fade (0 before it) and the next block's
  // position; each mode below is one pass over the block.
  auto fade_at = [&](int32_t i) {
    return static_cast<float>(i - fade.head) * fade.step;
  };
  // An overlap above half the block would make the shifted position negative, so it stops at 0.
  auto next = [&](int32_t i) { return std::max(i - fade.shift, 0); };
  const float* S = tb.difference;
  const float* Q = tb.quadrature;
  const float* P = tb.pilot;
  const float* X = tb.extra;
  const float* B = tb.block_end;
  const int32_t head = std::clamp(fade.head, 0, m);

  switch (mode) {
    case CompositeMode::difference_shelf: {
      float* d = difference_block_;
      // The difference gets its own block because the sum below still needs left and right
      // unfiltered.
      for (int32_t i = 0; i < m; ++i) d[i] = left[i] - right[i];
      apply_difference_shelf(d, m);
      for (int32_t i = 0; i < head; ++i) left[i] = 0.5f * P[i] + left[i] + right[i] + d[i] * S[i];
      for (int32_t i = head; i < m; ++i) {
        const float t = fade_at(i);
        const int32_t j = next(i);
        // P is halved but B is not, here and in the other joined modes; S fades from its value at
        // i to the one at the shifted position.
        left[i] = 0.5f * t * P[j] + (1.0f - t) * B[i] + (t * S[j] + (1.0f - t) * S[i]) * d[i] + left[i] + right[i];
      }
      break;
    }
    case CompositeMode::hilbert_sideband: {
      const int32_t order = static_cast<int32_t>(std::lround(std::log2(static_cast<double>(m))));
      // The transform needs a power of two; with another length left keeps its input.
      if ((1 << order) != m) break;
      // Must run before left is overwritten, as the turned signals belong to the original
      // channels. Mode 3 selects the second FFT buffer.
      hilbert_pair(3, left, hilbert_left_, right, hilbert_right_, order, m);
      const float* hl = hilbert_left_;
      const float* hr = hilbert_right_;
      for (int32_t i = 0; i < head; ++i)
        left[i] = 0.5f * P[i] + (left[i] - right[i]) * S[i] + left[i] + right[i] - (hl[i] - hr[i]) * Q[i];
      for (int32_t i = head; i < m; ++i) {
        const float t = fade_at(i);
        const int32_t j = next(i);
        left[i] = 0.5f * t * P[j] + (t * S[j] + (1.0f - t) * S[i]) * (left[i] - right[i]) + left[i] + right[i] -
                  (t * Q[j] + (1.0f - t) * Q[i]) * (hl[i] - hr[i]) + (1.0f - t) * B[i];
      }
      break;
    }
    case CompositeMode::filtered_sideband: {
      // First the bare double-sideband signal without P or B, so that the filter below works on
      // the audio alone.
      for (int32_t i = 0; i < head; ++i) left[i] = (left[i] - right[i]) * S[i] + left[i] + right[i];
      for (int32_t i = head; i < m; ++i) {
        const float t = fade_at(i);
        left[i] = (t * S[next(i)] + (1.0f - t) * S[i]) * (left[i] - right[i]) + left[i] + right[i];
      }
      // P and B join after the filter, which would otherwise change whatever they hold in its
      // band.
      ssb_sideband_filter(3, left, m);
      for (int32_t i = 0; i < head; ++i) left[i] += 0.5f * P[i];
      for (int32_t i = head; i < m; ++i) {
        const float t = fade_at(i);
        left[i] = (1.0f - t) * B[i] + 0.5f * t * P[next(i)] + left[i];
      }
      break;
    }
    case CompositeMode::separate: {
      // Each channel becomes a composite of its own at twice the joined scale. For left = right =
      // 1 and P = 0.2 the stereo mode gives 2.1 where this one gives 4.2, which is also why B is
      // doubled and P taken whole in the fade.
      for (int32_t i = 0; i < head; ++i) {
        left[i] = 4.0f * left[i] + P[i];
        right[i] = 4.0f * right[i] + P[i];
      }
      for (int32_t i = head; i < m; ++i) {
        const float t = fade_at(i);
        const float carried = 2.0f * (1.0f - t) * B[i] + t * P[next(i)];
        left[i] = 4.0f * left[i] + carried;
        right[i] = 4.0f * right[i] + carried;
      }
      break;
    }
    case CompositeMode::stereo:
    case CompositeMode::stereo_extra: {
      const bool extra = mode == CompositeMode::stereo_extra;
      for (int32_t i = 0; i < head; ++i) {
        left[i] = 0.5f * P[i] + (left[i] - right[i]) * S[i] + left[i] + right[i];
        // Works as a second statement because X and Q do not depend on left, which already holds
        // the composite.
        if (extra) left[i] += X[i] * Q[i];
      }
      for (int32_t i = head; i < m; ++i) {
        const float t = fade_at(i);
        const int32_t j = next(i);
        left[i] = 0.5f * t * P[j] + (t * S[j] + (1.0f - t) * S[i]) * (left[i] - right[i]) + left[i] + right[i] +
                  (1.0f - t) * B[i];
        if (extra) left[i] += (t * Q[j] + (1.0f - t) * Q[i]) * X[i];
      }
      break;
    }
  }
}

// The destinations must be two different buffers with room for length + 2 floats, since they hold
// the spectrum before the inverse transform. On a length that does not fit the order nothing is
// written.
void MpxEncoder::hilbert_pair(int32_t mode, const float* source1, float* destination1, const float* source2,
                              float* destination2, int32_t order, int32_t length) {
  const FftSpec* spec = fft_spec(order);
  if (!spec || length != (1 << order)) return;
  uint8_t* work = mode < 2 ? fft_work_buffer() : second_fft_buffer;
  for (float* destination : {destination1, destination2}) {
    const float* source = destination == destination1 ? source1 : source2;
    fft_forward(source, destination, spec, work);
    // Times -j below the Nyquist bin: the DC bin turns imaginary and drops out.
    for (int32_t q = 0; q < (length + 1) / 2; ++q) {
      const float re = destination[2 * q];
      destination[2 * q] = destination[2 * q + 1];
      destination[2 * q + 1] = -re;
    }
    fft_inverse_in_place(destination, spec, work);
  }
}

// Shapes a vestigial sideband around 38 kHz: weight 1 close to the carrier, falling to 0 above it
// and rising to 2 below it. Bins at equal distance on both sides add up to about 2, so the lower
// sideband makes up for what the upper one loses.
void MpxEncoder::build_sideband_mask(SidebandMask& mask, int32_t l) {
  mask.rate = sample_rate;
  mask.type = ssb_type;
  mask.length = l;
  float* m = mask.entries.get();
  std::fill(m, m + l, 1.0f);
  // Bins per hertz: 16384 samples at 192000 Hz give 0.0853, which puts the carrier t near bin
  // 3242.7.
  const float v = static_cast<float>(l) / sample_rate;
  const float t = 38000.0f * v;
  const float u = 18000.0f * v;
  float w = 500.0f * v;
  float k = 12666.67f * v;
  // Type 1 has the narrowest transition, from 250 to 1000 Hz off the carrier. Type 3 starts its
  // transition only at 10 kHz, and the remaining types at 500 Hz; these end at about 12.7 kHz.
  if (ssb_type == 1) {
    w = 250.0f * v;
    k = 1000.0f * v;
  } else if (ssb_type == 3) {
    w = 10000.0f * v;
  }
  if (!(k > w)) return;
  auto bin = [&](float x) { return float_index(std::floor(x), -1, l); };
  auto set = [&](int32_t b, float value) {
    // At low rates the band can reach past the mask, and such bins are dropped here.
    if (b >= 0 && b < l) m[b] = value;
  };
  for (int32_t b = bin(t + w) + 1; b <= bin(t + k); ++b) {
    const float e = std::clamp(1.0f - (static_cast<float>(b) - (t + w)) / (k - w), 0.0f, 1.0f);
    set(b, std::pow(e, 1.5f));
  }
  for (int32_t b = bin(t + k) + 1; b <= bin(t + u); ++b) set(b, 0.0f);
  // Full double weight from 18 kHz below the carrier up to the transition; bins further out keep
  // the 1 from the initial fill.
  for (int32_t b = bin(t - u); b <= bin(t - k) - 1; ++b) set(b, 2.0f);
  float s = 0.0f;
  // s climbs from 0 towards 1 as the bins near the carrier, mirroring e on the upper side, so the
  // weight drops from 2 towards 1.
  for (int32_t b = bin(t - k); b <= bin(t - w) - 1; ++b, s += 1.0f / (k - w)) set(b, 2.0f - std::pow(s, 1.5f));
}

// Mode 3 filters the whole block, 1 its first half and 2 its second half. The length passed in is
// that of the whole block in each mode. Lengths that are no power of two and a missing rate leave
// the data unfiltered.
void MpxEncoder::ssb_sideband_filter(int32_t mode, float* data, int32_t length) {
  const int32_t l = mode == 3 ? length : length / 2;
  if (l < 2 || l > kMaxSidebandLength || (l & (l - 1)) != 0 || !(sample_rate > 0.0f)) return;
  const int32_t order = static_cast<int32_t>(std::lround(std::log2(static_cast<double>(l))));
  const FftSpec* spec = fft_spec(order);
  if (!spec) return;
  SidebandMask& mask = mode == 3 ? whole_mask_ : half_mask_;
  // Both halves share one mask, so mode 2 only reads it; a rebuild there could collide with the
  // first half on the other thread.
  if (mode != 2 && (mask.rate != sample_rate || mask.type != ssb_type || mask.length != l))
    build_sideband_mask(mask, l);
  if (mask.length != l) return;  // mode 2 before any mode 1 of this length
  // Each half has its own spectrum area and FFT work buffer, which lets modes 1 and 2 run at the
  // same time.
  float* block = mode == 2 ? data + l : data;
  float* spectrum = sideband_spectra_.get() + (mode == 2 ? kMaxSidebandLength + 2 : 0);
  uint8_t* work = mode == 1 ? fft_work_buffer() : second_fft_buffer;
  fft_forward(block, spectrum, spec, work);
  // Only the bins between about 20 and 56 kHz, rounded outwards to 8, and
  // never beyond the Nyquist bin.
  const float v = static_cast<float>(l) / sample_rate;
  // At 16384 samples and 192000 Hz the edges fall at 1706.7 and 4778.7, so bins 1704 to 4783 are
  // weighted. The mask holds 1 outside its band, so skipping the other bins does not change the
  // result.
  const int32_t low = std::max(0, 8 * (static_cast<int32_t>(std::floor(38000.0f * v - 18000.0f * v)) / 8));
  const int32_t high = std::min(l / 2 + 1, 8 * (static_cast<int32_t>(std::floor(38000.0f * v + 18000.0f * v)) / 8) + 8);
  const float* m = mask.entries.get();
  for (int32_t b = low; b < high; ++b) {
    spectrum[2 * b] *= m[b];
    spectrum[2 * b + 1] *= m[b];
  }
  fft_inverse(spectrum, block, spec, work);
}

// Builds both masks ahead of a split run, so that mode 1 finds a matching mask and does not
// rewrite it while mode 2 reads. A change of sample rate, type or length calls for a new run
// first.
void MpxEncoder::prepare_sideband_masks(int32_t length) {
  if (length < 4 || length > kMaxSidebandLength || (length & (length - 1)) != 0 || !(sample_rate > 0.0f)) return;
  const int32_t half = length / 2;
  for (auto [mask, l] : {std::pair{&whole_mask_, length}, std::pair{&half_mask_, half}})
    if (mask->rate != sample_rate || mask->type != ssb_type || mask->length != l) build_sideband_mask(*mask, l);
}

// Adapts the modem's plain function pointer to a method call; encoder must be the MpxEncoder that
// modulate_composite() passes as the owner.
void MpxEncoder::filter_sideband_part(void* encoder, BlockPart part, float* composite, int length) {
  const int32_t mode = part == BlockPart::first_half ? 1 : part == BlockPart::second_half ? 2 : 3;
  static_cast<MpxEncoder*>(encoder)->ssb_sideband_filter(mode, composite, length);
}

bool MpxEncoder::uses_hilbert_sideband() const { return ssb_mode && composite_clip_on && ssb_type == 4; }

bool MpxEncoder::uses_filtered_sideband() const { return ssb_mode && composite_on && ssb_type != 4; }

}  // namespace kalvora
