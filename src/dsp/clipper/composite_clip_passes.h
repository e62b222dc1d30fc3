#pragma once
// The composite clip passes: the stereo block raised to 4x, built into the FM
// composite, clipped at 4x, 8x or 16x against an envelope (optionally held
// under the SM.1268 mask at 16x), demodulated and returned to the block rate.
// Each pass runs on the whole block or on one half of it; the caller prepares
// and merges the halves of a split run.

#include <vector>

#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/composite_clip_kernels.h"
#include "dsp/clipper/composite_resampler.h"
#include "dsp/clipper/sm1268_mask_filter.h"
#include "dsp/clipper/sm1268_mask_steps.h"
#include "dsp/clipper/stereo_band_host.h"
#include "fm/composite_modem.h"

namespace kalvora {

// What a pass needs of the multiplex encoder for the block.
struct CompositePort {
  CompositeModem* modem = nullptr;
  CompositeGeometry geometry;  // 4N samples at 4 x the block rate
  CompositeSideband sideband = CompositeSideband::both;
  // The filter of the filtered sideband and what it works on.
  SidebandFilter sideband_filter = nullptr;
  void* sideband_owner = nullptr;
  float quadrature_cutoff = 16000.0f;
  const float* quadrature_window = nullptr;  // 4N values
  float asymmetry_level = 1.0f;               // of the quadrature signal
};

struct ShapedPassInputs {
  float level = 0.0f;  // the kernel clips at level / 2 x envelope
  int count = 1;
  float progress = 0.0f;
  float softness = 1.0f;
  bool proportional = false;
  bool asymmetry = false;
  bool quadrature_only = false;
  bool spectrum_out = false;
};

// One channel's residue memory for the demodulated-peaks clip.
struct ChannelPeakClip {
  float* residue = nullptr;  // 4N floats
  ClipFactors factors;
  bool strict = false;
};

struct MaskPassInputs {
  bool mask_on = false;
  bool mask_forced = false;
  int strictness = 0;  // audio quality 0 .. 3; 2 when forced
  bool wide_window = false;
  int first_iteration = 100;
  int iterations = 2;
  float area = 1.0f;
  const float* inverse_window = nullptr;  // N values
  SlewSettings slew;
  bool clip_demodulated_peaks = false;
  float demodulated_peaks_at = 1.0f;
  ChannelPeakClip channels[2];
};

class CompositeClipPasses {
 public:
  CompositeClipPasses();
  void reset();
  void set_geometry(int order, float fs);

  // Hard clip at 4x (level from the caller).
  void clip_pass_4x(BlockPart part, float* left, float* right, const float* envelope, float level,
                    const CompositePort& port);
  // Hard clip at 16x at the full ceiling (kernel limit 4096 x envelope).
  void clip_pass_16x(BlockPart part, float* left, float* right, const float* envelope, const CompositePort& port);
  // Shaped clip at factor 4, 8 or 16; the 16x form with the mask steps.
  void clip_pass_shaped(int factor, BlockPart part, float* left, float* right, const float* envelope,
                        const ShapedPassInputs& in, const CompositePort& port, MaskPassInputs* mask);

  // The tables the mask steps of a shaped 16x pass rebuild, built here so
  // that a second half running on another thread only reads them.
  void prepare_mask(const ShapedPassInputs& in, const MaskPassInputs& mask);

  // The stage's mask filter, which measures for the mask steps; without one
  // the cells stay quiet and the steps change nothing.
  void set_mask_filter(Sm1268MaskFilter* filter) { mask_filter_ = filter; }

  // Whole-block passes hand each channel's rate changes to `host`, which
  // may run channel 1 on another thread; null runs both here. The channels
  // share nothing there, so the result is the same either way.
  void set_channel_host(StereoBandHost* host) { channel_host_ = host; }

  CompositeResampler& resampler() { return resampler_; }
  const float* mask_cells() const { return cells_.data(); }

 private:
  void to_composite(BlockPart part, const float* left, const float* right, bool asymmetry, const CompositePort& port);
  void from_composite(BlockPart part, float* left, float* right, bool asymmetry, bool quadrature_only,
                      bool spectrum_out, const CompositePort& port, const float* envelope, float level,
                      const ShapedPassInputs* shaped, MaskPassInputs* mask);
  void mask_steps(BlockPart part, const float* envelope, const ShapedPassInputs& in, MaskPassInputs& mask);
  void run_channels(BlockPart part, StereoChannelTask& task);

  int order_ = 12;
  int n_ = 4096;
  float fs_ = 44100.0f;
  CompositeResampler resampler_;
  std::vector<float> residue_;  // one float per composite sample at the highest rate
  std::vector<float> cells_;
  Sm1268MaskFilter* mask_filter_ = nullptr;
  StereoBandHost* channel_host_ = nullptr;
  CompositeSlewLimiter slew_;
};

}  // namespace kalvora
