#pragma once
// Bass protection (stage ILDP) on the interleaved buffer: the low band is
// clipped to a ceiling set by the clip level over the clipper's drive, the
// clipping products are smoothed away, and the recombined block passes the
// spectral bass filter. Optionally the deepest bass (below 125 Hz) is
// reshaped by a sine curve that still meets the ceiling, and a second
// clip-and-smooth step runs at the normal crossover with the first an octave
// lower.

#include <cstdint>
#include <memory>

#include "dsp/agc/bass_protection_filter.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class ScratchPool;
struct BassProtectionSettings;

class BassProtection : public ProcessingStage {
 public:
  static constexpr int32_t kMaxPairs = 4096;

  BassProtection(const StageWorkspace& workspace, float* shared_area, BassProtectionSettings* settings);
  // The context's block_length pairs (2^order, up to kMaxPairs) from `input`
  // into `output`; `input` is work space afterwards. Without a work area the
  // block is copied.
  void process(const BlockContext* context, float* workspace, float* input, float* output);
  // The deep-bass gain estimate of the clean-copy level: 1 without deep bass
  // boost, about 1.8 at 100 %.
  float level_factor() const;

  float* shared_area;
  BassProtectionSettings* settings;
  float drive_offset = 0.0f;  // the clipper's drive minus one, set by the chain
  std::unique_ptr<BassProtectionFilter> first_spectral_filter;
  std::unique_ptr<BassProtectionFilter> second_spectral_filter;

 private:
  // Spectral filter step; `reference` is an interleaved spectrum. Mode 2
  // writes pairs, kOutputSpectrum a spectrum.
  void spectral_step(BassProtectionFilter& filter, ScratchPool* pool, const float* processed, float* destination,
                     const float* reference, int32_t mode);
  void lowpass(float lower_hz, float upper_hz, const float* input, float* low);

  std::unique_ptr<float[]> low_;
  std::unique_ptr<float[]> high_;
  std::unique_ptr<float[]> spectrum_;
  std::unique_ptr<float[]> reference_;
  std::unique_ptr<float[]> bins_;
};

}  // namespace kalvora
