#include "dsp/fft/true_bass.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft/bass_limits.h"
#include "platform/fft.h"
#include "settings/duro_zizi_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/float_index.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kBiyfPlaneStride = 6144;

}  // namespace

BiyfProcessor::BiyfProcessor(const StageWorkspace* thread_workspaces, BiyfBandSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
  reset();
  sample_rate = 0.0f;
  set_up({.fft_order = 12});
}

void BiyfProcessor::reset() {
  ProcessingStage::reset();
  std::fill(std::begin(bass_envelope), std::end(bass_envelope), 1.0f);
  std::fill(std::begin(voice_envelope), std::end(voice_envelope), 1.0f);
  for (auto& h : bass_history) std::fill(std::begin(h), std::end(h), 0.0f);
  for (auto& h : voice_history) std::fill(std::begin(h), std::end(h), 0.0f);
  bass_level[0] = bass_level[1] = added_level[0] = added_level[1] = 0.0f;
}

int32_t BiyfProcessor::fill_roll_off(float* gains, int32_t first_bin, float g, float ratio) const {
  const int32_t first = std::max(first_bin, 0);
  const int32_t bins = half_size() + 1;
  for (int32_t k = first; k < bins; ++k) {
    gains[k] = g;
    g *= ratio;
  }
  // A steep roll-off underflows to 0 long before the top bin; a NaN gain is
  // not 0 and stays live.
  int32_t live = bins;
  while (live > first && gains[live - 1] == 0.0f) --live;
  return std::max(live, std::min(first, bins));
}

void BiyfProcessor::roll_off(float* spectrum, int32_t first_bin, int32_t live_bins, const float* gains) const {
  const int32_t end = std::min(live_bins, half_size() + 1);
  for (int32_t k = std::max(first_bin, 0); k < end; ++k) {
    spectrum[2 * k] *= gains[k];
    spectrum[2 * k + 1] *= gains[k];
  }
}

// Bins from live_bins on end up 0 whatever the transform puts there: the
// forward transforms leave them out and the inverse ones read them as 0.
void BiyfProcessor::roll_off_pair(float* a, float* b, int32_t first_bin, int32_t live_bins, const float* gains,
                                  uint8_t* fft_buffer) const {
  const FftSpec* spec = fft_spec(fft_order());
  if (live_bins > half_size()) {
    // Live to the top: the plain calls skip the padded ones' bookkeeping.
    fft_forward_in_place(a, spec, fft_buffer);
    fft_forward_in_place(b, spec, fft_buffer);
    roll_off(a, first_bin, live_bins, gains);
    roll_off(b, first_bin, live_bins, gains);
    fft_inverse_in_place(a, spec, fft_buffer);
    fft_inverse_in_place(b, spec, fft_buffer);
    return;
  }
  fft_forward_low_bins(a, a, live_bins, spec, fft_buffer);
  fft_forward_low_bins(b, b, live_bins, spec, fft_buffer);
  roll_off(a, first_bin, live_bins, gains);
  roll_off(b, first_bin, live_bins, gains);
  fft_inverse_padded_in_place(a, live_bins, spec, fft_buffer);
  fft_inverse_padded_in_place(b, live_bins, spec, fft_buffer);
}

void BiyfProcessor::process(const BlockContext* context, const float* planes, float* output, int32_t channel_count,
                            uint8_t* order_flag) {
  if (context == nullptr || planes == nullptr || output == nullptr || settings == nullptr ||
      context->window_masks == nullptr)
    return;
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order() && context->fft_order >= 1 && context->fft_order <= 12)
    set_up({.fft_order = context->fft_order});
  BlockValues& v = block_;
  v.n = fft_size();
  v.half = half_size();
  const int32_t length = std::clamp(context->block_length, 0, v.n);
  v.m = std::clamp(context->overlap, 0, length / 2);
  v.d = length - v.m;
  const BiyfBandSettings& st = *settings;

  const float b = static_cast<float>(v.n) / std::max(sample_rate, 1.0f);
  const float x = b * st.peak_frequency;
  v.k1 = float_index(x, 0, v.half);
  const float p = std::pow(0.1f, 0.025f * st.upper_slope);
  v.q = std::pow(p, 1.0f / std::max(x, 1.0f));
  v.a = std::pow(v.q, static_cast<float>(v.k1 + 1) - x);
  const float look = std::min(x * st.look_up_factor, static_cast<float>(v.half - 1));
  v.k2 = float_index(look, 0, v.half - 1);
  v.s = std::sqrt(v.q);
  v.c = std::pow(v.s, static_cast<float>(v.k2 + 1) - look);
  // The voice start is a settings value that becomes a bin index.
  v.kv = float_index(b * st.voice_start, 0, v.half);
  v.decay = std::pow(0.9995f, 44100.0f / std::max(sample_rate, 1.0f));
  v.steepness = 1.575f * st.drop_steepness;
  v.rumble = st.voice_rumble;
  v.level = st.pre_ringing_level;
  // Every channel rolls off by the same gains, four times over for the harmonics.
  v.bass_live = fill_roll_off(bass_roll_off_, v.k2 + 1, v.c, v.s);
  v.harmonics_live = fill_roll_off(harmonics_roll_off_, v.k1 + 1, v.a, v.q);

  const WindowMasks& masks = *context->window_masks;
  v.bw = masks.input_window;
  v.fw = masks.shape_ratio_a;
  v.tw = masks.shape_ratio_a;
  v.planes = planes;
  v.output = output;
  v.channels = std::clamp(channel_count, 0, kChannels);
  // The flag alternates the channel order of the stages that run channels in
  // turn; here the channels share nothing, so the order changes no result.
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  run_split_channels(split_jobs, job, std::min(v.channels, kLanes), use_workers,
                     [this](int32_t lane) { run_lane(lane); });
  v.planes = nullptr;
}

void BiyfProcessor::run_lane_job(int32_t lane) {
  if (lane < 1 || lane >= kLanes || block_.planes == nullptr) return;
  run_lane(lane);
}

void BiyfProcessor::run_lane(int32_t lane) {
  uint8_t* fft_buffer = lane == 0 ? fft_work_buffer() : thread_fft_buffer(lane);
  for (int32_t ch = lane; ch < block_.channels; ch += kLanes) process_channel(ch, lanes_[lane], fft_buffer);
}

void BiyfProcessor::process_channel(int32_t ch, Lane& scratch, uint8_t* fft_buffer) {
  const BlockValues& v = block_;
  const int32_t n = v.n;
  const int32_t half = v.half;
  const int32_t m = v.m;
  const int32_t d = v.d;
  const int32_t k1 = v.k1;
  const int32_t k2 = v.k2;
  const int32_t kv = v.kv;
  const float decay = v.decay;
  const float rumble = v.rumble, level = v.level;
  const float* bw = v.bw;
  const float* fw = v.fw;
  const float* tw = v.tw;
  const BiyfBandSettings& st = *settings;
  const FftSpec* spec = fft_spec(fft_order());
  float* limit = scratch.limit;

  const float* in = v.planes + static_cast<size_t>(ch) * kBiyfPlaneStride;
  float* out = v.output + static_cast<size_t>(ch) * kBiyfPlaneStride;
  float* t = scratch.bass;
  float* u = scratch.voice;
  // The bass, the voice and the drop limits all start from the input's
  // spectrum: one transform, whose bits a second one of the same array would
  // repeat, serves them all.
  const bool drop = st.drop_steepness > 0.0f;
  const int32_t last_drop_bin = std::min(2 * k2 + 1, half);
  // The voice keeps the bins up to kv + 1 only: the padded inverse reads
  // none above them, so they are neither copied nor cleared.
  const int32_t voice_bins = std::min(kv + 2, half + 1);
  const int32_t read_bins = std::max({voice_bins, drop ? last_drop_bin + 1 : 0, v.bass_live});
  std::copy(in, in + n, t);
  fft_forward_low_bins(t, t, read_bins, spec, fft_buffer);
  std::copy(t, t + 2 * voice_bins, u);
  if (drop) std::copy(t, t + 2 * (last_drop_bin + 1), scratch.input_spectrum);
  roll_off(t, k2 + 1, v.bass_live, bass_roll_off_);
  fft_inverse_padded_in_place(t, v.bass_live, spec, fft_buffer);
  if (kv + 1 <= half) {
    u[2 * (kv + 1)] *= 0.5f;
    u[2 * (kv + 1) + 1] *= 0.5f;
  }
  fft_inverse_padded_in_place(u, voice_bins, spec, fft_buffer);

  // The envelopes first, sample after sample (the bass one into `limit`),
  // then from them the limits, in plain loops free of the recurrences.
  float eb = bass_envelope[ch], ev = voice_envelope[ch];
  float* hb = bass_history[ch];
  float* hv = voice_history[ch];
  float* voice_level = scratch.voice_level;
  for (int32_t i = 0; i < m; ++i) {
    eb = std::max(eb * decay, std::fabs(t[i] + hb[d + i]) * fw[i]);
    ev = std::max(ev * decay, std::fabs(u[i] + hv[d + i]) * fw[i]);
    limit[i] = eb;
    voice_level[i] = ev;
  }
  for (int32_t i = m; i < d; ++i) {
    eb = std::max(eb * decay, std::fabs(t[i]));
    ev = std::max(ev * decay, std::fabs(u[i]));
    limit[i] = eb;
    voice_level[i] = ev;
  }
  bass_envelope[ch] = eb;
  voice_envelope[ch] = ev;
  for (int32_t i = d; i < n; ++i) {
    hb[i] = t[i];
    hv[i] = u[i];
    eb = std::max(eb * decay, std::fabs(t[i]) * tw[i]);
    ev = std::max(ev * decay, std::fabs(u[i]) * tw[i]);
    limit[i] = eb;
    voice_level[i] = ev;
  }
  write_bass_limits(limit, voice_level, bw, 0, m, rumble, level);
  write_bass_limits(limit, voice_level, nullptr, m, d, rumble, level);
  write_bass_limits(limit, voice_level, bw, d, n, rumble, level);

  for (int32_t i = 0; i < n; ++i) u[i] = t[i] * std::fabs(t[i]);
  roll_off_pair(u, t, k1 + 1, v.harmonics_live, harmonics_roll_off_, fft_buffer);
  for (int32_t i = 0; i < n; ++i)
    u[i] = t[i] + std::clamp(u[i] / std::sqrt(1.0f + std::fabs(u[i])) - t[i], -limit[i], limit[i]);
  roll_off_pair(u, t, k1 + 1, v.harmonics_live, harmonics_roll_off_, fft_buffer);
  float bass_sum = 0.0f, added_sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    u[i] -= t[i];
    bass_sum += t[i] * t[i];
    added_sum += u[i] * u[i];
  }
  if (ch < 2) {
    bass_level[ch] += std::sqrt(1.0f + bass_sum);
    added_level[ch] += std::sqrt(1.0f + added_sum);
  }

  if (drop) {
    fft_forward_in_place(u, spec, fft_buffer);
    const float* x = scratch.input_spectrum;
    for (int32_t j = 0; j <= last_drop_bin; ++j) {
      const float magnitude = std::hypot(x[2 * j], x[2 * j + 1]);
      // (k / j)^steepness lies in [0, 1] here, so the product cannot pass a
      // limit the magnitude does not pass: the power is skipped there.
      for (int32_t k = 1; k < std::min(j, k2 + 1); ++k) {
        if (!(magnitude > limit[k])) continue;
        limit[k] = std::max(limit[k], magnitude * std::pow(static_cast<float>(k) / static_cast<float>(j), v.steepness));
      }
      limit[j] = std::max(limit[j], magnitude);
    }
    for (int32_t j = 0; j <= k2; ++j) {
      const float g = std::min(1.8f * limit[j] / (0.0001f + std::hypot(u[2 * j], u[2 * j + 1])), 1.0f);
      u[2 * j] *= g;
      u[2 * j + 1] *= g;
    }
    fft_inverse_in_place(u, spec, fft_buffer);
  }
  for (int32_t i = 0; i < n; ++i) out[i] = st.volume * u[i];
}

TrueBass::TrueBass(const StageWorkspace* thread_workspaces, DuroZiziSettings* settings_record)
    : settings(settings_record),
      processors{BiyfProcessor(thread_workspaces, &settings_record->bands[0]),
                 BiyfProcessor(thread_workspaces, &settings_record->bands[1])} {}

void TrueBass::restart_running_state() {
  for (BiyfProcessor& processor : processors) processor.reset();
}

}  // namespace kalvora
