#pragma once
// Two-channel band operations over the bass protection states of the stereo
// stage's two channels, and the finish that rebuilds each channel's frame
// after the stereo band work. Every kernel runs on the selected channel's
// own state, scratch and FFT work buffer, so channel 1 can run on another
// thread while channel 0 runs here.

#include "dsp/clipper/channel_bass_protection.h"
#include "dsp/clipper/stereo_band_host.h"

namespace kalvora {

class StereoChannelFinish {
 public:
  // Both states must have begun the block (ChannelBassProtection::begin)
  // with the same geometry.
  StereoChannelFinish(ChannelBassProtection* const channels[2], StereoBandHost& host)
      : channels_{channels[0], channels[1]}, host_(host) {}

  ChannelBassProtection& channel(int c) { return *channels_[c]; }

  // Channel c's frame holds the clipped sum of its lower bands on entry and
  // its finished output on return; spectrum is N + 2 floats of work.
  void channel_pass(float* spectrum, int c, float* frame);
  // The same for both channels, channel 1 through the host's worker.
  void channel_pass_both(float* const spectra[2], float* const frames[2]);

  // Bin clipping of a pair against each channel's limits (factor 1.0); with
  // transform the pair holds time frames, else spectra.
  void clip_bins_both(bool transform, float* const x[2], bool keep_dc);
  // Each frame keeps its part above a rising flank f_lo..f_hi (Nyquist dropped).
  void high_pass_both(float* const x[2], float f_lo, float f_hi);
  // dst := src low-passed with a falling flank f_pass..f_stop; src unchanged.
  void low_pass_to_both(const float* const src[2], float* const dst[2], float f_pass, float f_stop);
  // Moves the part above a rising flank f_lo..f_hi from lows to highs.
  void move_highs_both(float* const lows[2], float* const highs[2], float f_lo, float f_hi);

 private:
  ChannelBassProtection* channels_[2];
  StereoBandHost& host_;
};

}  // namespace kalvora
