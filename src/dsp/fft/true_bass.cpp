#include "dsp/fft/true_bass.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"
#include "settings/duro_zizi_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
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

void BiyfProcessor::roll_off(float* spectrum, int32_t first_bin, float g, float ratio) const {
  for (int32_t k = std::max(first_bin, 0); k <= half_size(); ++k) {
    spectrum[2 * k] *= g;
    spectrum[2 * k + 1] *= g;
    g *= ratio;
  }
}

void BiyfProcessor::roll_off_pair(float* a, float* b, int32_t first_bin, float g, float ratio) {
  const FftSpec* spec = fft_spec(fft_order());
  fft_forward_in_place(a, spec, fft_work_buffer());
  fft_forward_in_place(b, spec, fft_work_buffer());
  roll_off(a, first_bin, g, ratio);
  roll_off(b, first_bin, g, ratio);
  fft_inverse_in_place(a, spec, fft_work_buffer());
  fft_inverse_in_place(b, spec, fft_work_buffer());
}

void BiyfProcessor::process(const BlockContext* context, const float* planes, float* output, int32_t channel_count,
                            uint8_t* order_flag) {
  if (context == nullptr || planes == nullptr || output == nullptr || settings == nullptr ||
      context->window_masks == nullptr)
    return;
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order() && context->fft_order >= 1 && context->fft_order <= 12)
    set_up({.fft_order = context->fft_order});
  const int32_t n = fft_size();
  const int32_t half = half_size();
  const int32_t length = std::clamp(context->block_length, 0, n);
  const int32_t m = std::clamp(context->overlap, 0, length / 2);
  const int32_t d = length - m;
  const BiyfBandSettings& st = *settings;
  const FftSpec* spec = fft_spec(fft_order());

  const float b = static_cast<float>(n) / std::max(sample_rate, 1.0f);
  const float x = b * st.peak_frequency;
  const int32_t k1 = float_index(x, 0, half);
  const float p = std::pow(0.1f, 0.025f * st.upper_slope);
  const float q = std::pow(p, 1.0f / std::max(x, 1.0f));
  const float a = std::pow(q, static_cast<float>(k1 + 1) - x);
  const float look = std::min(x * st.look_up_factor, static_cast<float>(half - 1));
  const int32_t k2 = float_index(look, 0, half - 1);
  const float s = std::sqrt(q);
  const float c = std::pow(s, static_cast<float>(k2 + 1) - look);
  // The voice start is a settings value that becomes a bin index.
  const int32_t kv = float_index(b * st.voice_start, 0, half);
  const float decay = std::pow(0.9995f, 44100.0f / std::max(sample_rate, 1.0f));
  const float steepness = 1.575f * st.drop_steepness;
  const float rumble = st.voice_rumble, level = st.pre_ringing_level;

  const WindowMasks& masks = *context->window_masks;
  const float* bw = masks.input_window;
  const float* fw = masks.shape_ratio_a;
  const float* tw = masks.shape_ratio_a;
  const int32_t channels = std::clamp(channel_count, 0, kChannels);
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t jc = 0; jc < channels; ++jc) {
    const int32_t ch = descending ? channels - 1 - jc : jc;
    const float* in = planes + static_cast<size_t>(ch) * kBiyfPlaneStride;
    float* out = output + static_cast<size_t>(ch) * kBiyfPlaneStride;
    float* t = bass;
    float* u = voice;
    std::copy(in, in + n, t);
    fft_forward_in_place(t, spec, fft_work_buffer());
    roll_off(t, k2 + 1, c, s);
    fft_inverse_in_place(t, spec, fft_work_buffer());
    std::copy(in, in + n, u);
    fft_forward_in_place(u, spec, fft_work_buffer());
    if (kv + 1 <= half) {
      u[2 * (kv + 1)] *= 0.5f;
      u[2 * (kv + 1) + 1] *= 0.5f;
    }
    if (n >= 2 * kv + 4)
      for (int32_t k = kv + 2; k <= half; ++k) u[2 * k] = u[2 * k + 1] = 0.0f;
    fft_inverse_in_place(u, spec, fft_work_buffer());

    float eb = bass_envelope[ch], ev = voice_envelope[ch];
    float* hb = bass_history[ch];
    float* hv = voice_history[ch];
    // A silent stretch can take the bass envelope to 0; the ratio then stays 1.
    auto ratio = [&] { return eb > 0.0f ? std::min(rumble * ev / eb, 1.0f) : 1.0f; };
    for (int32_t i = 0; i < m; ++i) {
      eb = std::max(eb * decay, std::fabs(t[i] + hb[d + i]) * fw[i]);
      ev = std::max(ev * decay, std::fabs(u[i] + hv[d + i]) * fw[i]);
      const float r = ratio();
      limit[i] = eb * r * r * level * bw[i];
    }
    for (int32_t i = m; i < d; ++i) {
      eb = std::max(eb * decay, std::fabs(t[i]));
      ev = std::max(ev * decay, std::fabs(u[i]));
      const float r = ratio();
      limit[i] = eb * r * r * level;
    }
    bass_envelope[ch] = eb;
    voice_envelope[ch] = ev;
    for (int32_t i = d; i < n; ++i) {
      hb[i] = t[i];
      hv[i] = u[i];
      eb = std::max(eb * decay, std::fabs(t[i]) * tw[i]);
      ev = std::max(ev * decay, std::fabs(u[i]) * tw[i]);
      const float r = ratio();
      limit[i] = eb * r * r * level * bw[i];
    }

    for (int32_t i = 0; i < n; ++i) u[i] = t[i] * std::fabs(t[i]);
    roll_off_pair(u, t, k1 + 1, a, q);
    for (int32_t i = 0; i < n; ++i)
      u[i] = t[i] + std::clamp(u[i] / std::sqrt(1.0f + std::fabs(u[i])) - t[i], -limit[i], limit[i]);
    roll_off_pair(u, t, k1 + 1, a, q);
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

    if (st.drop_steepness > 0.0f) {
      fft_forward_in_place(u, spec, fft_work_buffer());
      std::copy(in, in + n, t);
      fft_forward_in_place(t, spec, fft_work_buffer());
      const int32_t last = std::min(2 * k2 + 1, half);
      for (int32_t j = 0; j <= last; ++j) {
        const float magnitude = std::hypot(t[2 * j], t[2 * j + 1]);
        for (int32_t k = 1; k < std::min(j, k2 + 1); ++k)
          limit[k] = std::max(limit[k], magnitude * std::pow(static_cast<float>(k) / static_cast<float>(j), steepness));
        limit[j] = std::max(limit[j], magnitude);
      }
      for (int32_t j = 0; j <= k2; ++j) {
        const float g = std::min(1.8f * limit[j] / (0.0001f + std::hypot(u[2 * j], u[2 * j + 1])), 1.0f);
        u[2 * j] *= g;
        u[2 * j + 1] *= g;
      }
      fft_inverse_in_place(u, spec, fft_work_buffer());
    }
    for (int32_t i = 0; i < n; ++i) out[i] = st.volume * u[i];
  }
}

TrueBass::TrueBass(const StageWorkspace* thread_workspaces, DuroZiziSettings* settings_record)
    : settings(settings_record),
      processors{BiyfProcessor(thread_workspaces, &settings_record->bands[0]),
                 BiyfProcessor(thread_workspaces, &settings_record->bands[1])} {}

}  // namespace kalvora
