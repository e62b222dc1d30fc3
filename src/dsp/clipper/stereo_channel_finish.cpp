/*
 * Applies the channel states' own filters, bin clips and finish to a pair of channels. The pair
 * methods wrap the work for one channel in a task and give it to the host, which returns once both
 * channels are done. That wait lets the tasks live on the stack and hold bare pointers and
 * references.
 */
#include "dsp/clipper/stereo_channel_finish.h"

namespace kalvora {
namespace {

class ChannelPassTask final : public StereoChannelTask {
 public:
  ChannelPassTask(StereoChannelFinish& finish, float* const spectra[2], float* const frames[2])
      : finish_(finish), spectra_{spectra[0], spectra[1]}, frames_{frames[0], frames[1]} {}
  void run(int c) override { finish_.channel_pass(spectra_[c], c, frames_[c]); }

 private:
  StereoChannelFinish& finish_;
  float* spectra_[2];
  float* frames_[2];
};

// Clips time frames: run passes true, so clip_bins does the transforms itself.
class BinClipTask final : public StereoChannelTask {
 public:
  BinClipTask(StereoChannelFinish& finish, float* const x[2], bool keep_dc)
      : finish_(finish), x_{x[0], x[1]}, keep_dc_(keep_dc) {}
  void run(int c) override { finish_.channel(c).clip_bins(x_[c], true, keep_dc_); }

 private:
  StereoChannelFinish& finish_;
  float* x_[2];
  bool keep_dc_;
};

}  // namespace

// Works on channel c's state alone, which lets the host run the two channels at the same time.
void StereoChannelFinish::channel_pass(float* spectrum, int c, float* frame) {
  channels_[c]->finish(spectrum, frame);
}

void StereoChannelFinish::channel_pass_both(float* const spectra[2], float* const frames[2]) {
  ChannelPassTask task(*this, spectra, frames);
  host_.run_channels(StereoBandHost::kChannelFinishJob, task);
}

void StereoChannelFinish::clip_bins_both(bool transform, float* const x[2], bool keep_dc) {
  if (transform) {
    BinClipTask task(*this, x, keep_dc);
    host_.run_channels(StereoBandHost::kBinClipJob, task);
    return;
  }
  // Pairs that are already spectra are clipped here in turn, without a host job.
  for (int c = 0; c < 2; ++c) channels_[c]->clip_bins(x[c], false, keep_dc);
}

// The three filters below each take a forward and an inverse transform per
// channel: channel 1's pair runs beside channel 0's.
void StereoChannelFinish::high_pass_both(float* const x[2], float f_lo, float f_hi) {
  // The two -1 edges mean that there is no falling flank.
  ChannelStep step([&](int c) { channels_[c]->shaper().band_pass_in_place(x[c], f_lo, f_hi, -1.0f, -1.0f); });
  host_.run_channels(StereoBandHost::kBandStepJob, step);
}

void StereoChannelFinish::low_pass_to_both(const float* const src[2], float* const dst[2], float f_pass,
                                           float f_stop) {
  ChannelStep step([&](int c) { channels_[c]->shaper().low_pass_to(src[c], dst[c], f_pass, f_stop); });
  host_.run_channels(StereoBandHost::kBandStepJob, step);
}

void StereoChannelFinish::move_highs_both(float* const lows[2], float* const highs[2], float f_lo, float f_hi) {
  // Changes both buffers of a channel: what leaves lows is added to highs.
  ChannelStep step([&](int c) { channels_[c]->shaper().move_highs(lows[c], highs[c], f_lo, f_hi); });
  host_.run_channels(StereoBandHost::kBandStepJob, step);
}

}  // namespace kalvora
