// The composite encoder's own frame: pilot, stereo subcarrier and its
// quadrature twin, RDS on 57 kHz and the side channels, per position of the
// current composite frame.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"

namespace kalvora {

namespace {

// Holds the additive signal and the two 38 kHz subcarrier signals for every position of the
// current composite frame. A new block shifts the old frame back, keeps its tail as the overlap
// and fills the rest one carrier step per position; from this come the windowed and wrapped
// copies. The running carrier values outlive the block, so the next one continues where this one
// stopped. A second instance takes the finished arrays by copying and generates nothing. The
// arrays must be set up before a frame is encoded or copied.
constexpr int kFrameArrays = 13;
constexpr float kRdsFilterUpperHz = 2430.0f;

}  // namespace

// Cuts one zeroed allocation into consecutive slices of kFrameCapacity floats. kFrameArrays must
// equal the number of pointers in the list: a longer list would point past the storage. The slices
// belong to frame_storage_ and are never freed singly.
void MpxEncoder::init_stereo(const StageWorkspace& second) {
  const size_t capacity = static_cast<size_t>(kFrameCapacity);
  frame_storage_.reset(alloc_filled_floats(capacity * kFrameArrays, 0.0f));
  float* next = frame_storage_.get();
  for (float** array : {&additive_windowed, &additive_windowed_wrapped, &subcarrier, &subcarrier_wrapped,
                        &subcarrier_previous, &quadrature, &quadrature_wrapped, &quadrature_previous, &additive,
                        &additive_previous, &clip_frame, &clip_frame_previous, &clip_quadrature}) {
    *array = next;
    next += capacity;
  }
  rds_filter = std::make_unique<BandLimitFilter>(second);
  rds_filter->upper_cutoff = kRdsFilterUpperHz;
  rds_filter->lower_cutoff = 0.0f;
  // Lengths no real fade can have, so the first build_fade call always fills the table.
  fade_length = -1;
  fade_flat = -1;
}

// Zeroing the arrays matters beyond the current frame: the next encode_frame moves the old tail
// into its overlap, which then starts silent.
void MpxEncoder::reset_stereo() {
  if (frame_storage_) std::fill(frame_storage_.get(), frame_storage_.get() + kFrameCapacity * kFrameArrays, 0.0f);
  reset_carriers();
}

void MpxEncoder::reset_carriers() {
  pilot_value = 0.0f;
  subcarrier_value = 0.0f;
  quadrature_value = 0.0f;
  rds_carrier_value = 0.0f;
  rds_symbol_value = 0.0f;
  rds_sample = 0.0f;
}

// An order outside 1 to 14 leaves the earlier one in force; 2^14 is 16384, exactly kFrameCapacity.
// The window is borrowed, not copied, and may be null.
void MpxEncoder::adopt_geometry(const FrameGeometry& geometry) {
  // The order comes from settings-driven geometry: keep the frame inside the arrays.
  if (geometry.fft_order >= 1 && geometry.fft_order <= 14 && geometry.fft_order != fft_order())
    set_fft_order(geometry.fft_order);
  if (geometry.sample_rate > 0.0f) sample_rate = geometry.sample_rate;
  window = geometry.window;
}

// The fade is 1 up to index `flat`, then falls along a half cosine towards 0. At order 12 without
// the wide form, length is 128 and flat 32, so index 80 gives x = 48/96 and a weight of 0.5. The
// wide form reaches 256 entries, the full kMaxFade.
void MpxEncoder::build_fade() {
  const int32_t unit = fft_order() < 10 ? 16 : fft_order() == 10 ? 24 : 32;
  const bool wide = ssb_mode && composite_clip_on;
  const int32_t length = wide ? 8 * unit : 4 * unit;
  const int32_t flat = wide ? 4 * unit : unit;
  if (length == fade_length && flat == fade_flat) return;
  for (int32_t k = 0; k < length; ++k) {
    const float x = std::clamp(static_cast<float>(k - flat) / static_cast<float>(length - flat), 0.0f, 1.0f);
    fade[k] = 0.5f + 0.5f * std::cos(static_cast<float>(M_PI) * x);
  }
  fade_length = length;
  fade_flat = flat;
}

void MpxEncoder::encode_frame(const FrameGeometry& geometry, RdsEncoder* rds, const float* sca) {
  adopt_geometry(geometry);
  if (!frame_storage_) return;
  const float rate = geometry.sample_rate > 0.0f ? geometry.sample_rate : sample_rate;
  if (rds_filter && rate > 0.0f) rds_filter->rate = rate;

  float pilot_gate = rate > kPilotMinRate ? 1.0f : 0.0f;
  float subcarrier_gate = rate > kSubcarrierMinRate ? 1.0f : 0.0f;
  float rds_gate = rate > kRdsMinRate ? 1.0f : 0.0f;
  // The stored values are cleared as well as the gates, because the first new position writes them
  // before any gate is applied.
  if (!stereo_on) {
    pilot_gate = 0.0f;
    subcarrier_gate = 0.0f;
    pilot_value = 0.0f;
    subcarrier_value = 0.0f;
    quadrature_value = 0.0f;
  }
  if (!rds_on) {
    rds_gate = 0.0f;
    rds_carrier_value = 0.0f;
  }

  const int32_t n = std::min(fft_size(), kFrameCapacity);
  // With n = 4096 and an overlap of 1024, positions 1024 to 4095 are new and `sca` must hold 3072
  // samples.
  const int32_t kept = std::clamp(geometry.overlap, 0, n);
  // Each frame array is copied or filled in runs of its own, with the
  // values one pass over the positions gives: the previous frame first, then
  // the kept tail moved to the front (every position reads its source before
  // the source is overwritten), then the new positions.
  const auto copy = [](float* to, const float* from, int32_t count) {
    if (count > 0) std::memmove(to, from, sizeof(float) * static_cast<size_t>(count));
  };
  copy(subcarrier_previous, subcarrier, n);
  copy(quadrature_previous, quadrature, n);
  copy(additive_previous, additive, n);
  // An overlap above half the frame makes source and destination intersect, which is why the copy
  // helper uses memmove.
  copy(subcarrier, subcarrier + n - kept, kept);
  copy(quadrature, quadrature + n - kept, kept);
  copy(additive, additive + n - kept, kept);
  std::fill(clip_frame, clip_frame + n, 0.0f);

  const float pilot_scale = pilot_level * kLevelScale;
  const float rds_scale = kRdsScale * rds_level;
  const bool generate = (stereo_on || rds_on) && rds != nullptr;
  const bool with_rds = rds_on && rds_filter;
  // Locals: the arrays never overlap, and the carriers stay in registers.
  float* __restrict sub = subcarrier;
  float* __restrict quad = quadrature;
  float* __restrict add = additive;
  float pilot_now = pilot_value;
  float sub_now = subcarrier_value;
  float quad_now = quadrature_value;
  float carrier_now = rds_carrier_value;
  float symbol_now = rds_symbol_value;
  float rds_last = rds_sample;
  // Each position stores the current carriers first and then advances them, so the values left
  // after the loop belong to the first new position of the next block.
  for (int32_t j = kept; j < n; ++j) {
    sub[j] = sub_now;
    quad[j] = quad_now;
    float rds_term = 0.0f;
    if (with_rds) {
      symbol_now = rds_filter->process_sample(symbol_now);
      rds_last = symbol_now * rds_scale * carrier_now;
      rds_term = rds_last;
    }
    add[j] = (sca ? sca[j - kept] : 0.0f) + rds_term + pilot_scale * pilot_now;
    if (generate) {
      rds->next_carriers(&pilot_now, &sub_now, &carrier_now, &symbol_now, &quad_now);
      pilot_now *= pilot_gate;
      sub_now *= subcarrier_gate;
      quad_now *= subcarrier_gate;
      carrier_now *= rds_gate;
    }
  }
  copy(subcarrier_wrapped, subcarrier, n);
  copy(quadrature_wrapped, quadrature, n);
  float* __restrict add_windowed = additive_windowed;
  // The window covers the kept positions too. It goes into a separate array because `additive` is
  // carried into the next frame and would otherwise be weighted twice.
  if (window) {
    for (int32_t j = 0; j < n; ++j) add_windowed[j] = 0.5f * window[j] * add[j];
  } else {
    for (int32_t j = 0; j < n; ++j) add_windowed[j] = 0.5f * 1.0f * add[j];
  }
  copy(additive_windowed_wrapped, additive_windowed, n);
  pilot_value = pilot_now;
  subcarrier_value = sub_now;
  quadrature_value = quad_now;
  rds_carrier_value = carrier_now;
  rds_symbol_value = symbol_now;
  rds_sample = rds_last;

  build_fade();
  const int32_t half = n / 2;
  // Limiting the blend to half a frame keeps half + k below n and half - 1 - k at or above 0.
  const int32_t blend = std::min(fade_length, half);
  // Both ends fade towards the middle of the frame, so that it closes on itself. With n = 4096,
  // position 4095 takes the value of 2047 and position 0 that of 2048, which are neighbours.
  for (float* wrapped : {subcarrier_wrapped, quadrature_wrapped, additive_windowed_wrapped}) {
    for (int32_t k = 0; k < blend; ++k) wrapped[k] = fade[k] * wrapped[half + k] + (1.0f - fade[k]) * wrapped[k];
    for (int32_t k = 0; k < blend; ++k)
      wrapped[n - 1 - k] = fade[k] * wrapped[half - 1 - k] + (1.0f - fade[k]) * wrapped[n - 1 - k];
  }
  if (rds) polar_stereo = rds->polar_stereo() ? 1 : 0;
  block_flag = 0;
}

// The geometry comes first because it sets n, the count copied from each array. The source must
// run at the same FFT order for the frames to match. The running carriers stay as they are, and
// the window is this instance's own.
void MpxEncoder::copy_frame_from(const FrameGeometry& geometry, const MpxEncoder& source) {
  adopt_geometry(geometry);
  if (geometry.sample_rate > 0.0f) sample_rate = geometry.sample_rate;
  const size_t n = static_cast<size_t>(std::min(fft_size(), kFrameCapacity));
  if (frame_storage_ && source.frame_storage_) {
    const size_t bytes = n * sizeof(float);
    std::memcpy(subcarrier, source.subcarrier, bytes);
    std::memcpy(quadrature, source.quadrature, bytes);
    std::memcpy(additive_windowed, source.additive_windowed, bytes);
    std::memcpy(subcarrier_wrapped, source.subcarrier_wrapped, bytes);
    std::memcpy(quadrature_wrapped, source.quadrature_wrapped, bytes);
    std::memcpy(additive_windowed_wrapped, source.additive_windowed_wrapped, bytes);
    std::memcpy(subcarrier_previous, source.subcarrier_previous, bytes);
    // The consumers read the previous block's quadrature at each position.
    std::memcpy(quadrature_previous, source.quadrature_previous, bytes);
    std::memcpy(additive, source.additive, bytes);
    std::memcpy(additive_previous, source.additive_previous, bytes);
    std::fill(clip_frame, clip_frame + n, 0.0f);
  }
  polar_stereo = source.polar_stereo;
  block_flag = 0;
}

}  // namespace kalvora
