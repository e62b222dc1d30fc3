#pragma once
// The voice check of the advanced bass protection: how much of the 1–3 kHz
// residue the low bass adds, and what that means for the mids level. The
// channel and stereo forms differ only in how many spectra they sum.

#include <algorithm>
#include <cmath>

namespace kalvora {

struct VoiceCheckSums {
  float a3 = 1.0f, aw = 1.0f, av = 1.0f, dw = 1.0f, dv = 1.0f;

  // x3: the mid band, xw: the residue with the highs, xv: with highs and low
  // bass; interleaved spectra, bins ka..kb-1.
  void add(const float* x3, const float* xw, const float* xv, int ka, int kb) {
    for (int k = ka; k < kb; ++k) {
      const float m3 = magnitude(x3, k);
      const float mw = magnitude(xw, k);
      const float mv = magnitude(xv, k);
      a3 += m3;
      aw += mw;
      av += mv;
      dw += std::max(0.0f, mw - m3);
      dv += std::max(0.0f, mv - m3);
    }
  }

  float ratio() const {
    const float qv = std::max(0.0f, 1.0f - av / a3);
    return (dv / dw) * (qv > 0.0f ? std::max(0.0f, 1.0f - aw / a3) / qv : 0.0f);
  }

  static float mid_blend(float r) { return std::min(1.0f, std::max(0.0f, 1.0f - 0.4f * (r - 1.5f))); }

 private:
  static float magnitude(const float* x, int k) { return std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]); }
};

// The mids level after the check; updates the hold both forms keep.
inline float voice_checked_mids_level(float r, float& voice_hold, bool reduce_vibrations, float mids_level,
                                      float peak) {
  const float c = std::max(std::min(1.0f, std::max(0.5f, 1.0f - (r - 6.0f) / 6.0f)), voice_hold);
  voice_hold = std::min(1.0f, std::max(0.5f, 1.0f - 0.4f * (r - 2.5f)));
  if (!reduce_vibrations) return mids_level;
  return std::min(mids_level, std::max(c * mids_level, std::min(1.0f, std::max(0.0f, 1.0f - peak / 32768.0f))));
}

}  // namespace kalvora
