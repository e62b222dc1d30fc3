#pragma once
// The advanced bass protection of the stereo stage: both channels' frames
// are split into deep bass, upper bass, mids and highs, and every band clip
// goes through the stage's composite passes, so the bands are clipped as the
// stereo multiplex. The deep bass of both channels follows one envelope, the
// voice check and the highs share are measured over both channels and set
// the same factors in both. Each channel's finish runs on that channel's own
// state. Sized for 4096-point frames at construction.

#include <vector>

#include "dsp/clipper/channel_bass_protection.h"
#include "dsp/clipper/stereo_band_host.h"

namespace kalvora {

struct StereoBassFlags {
  // The channel paths were skipped: this step clips every band; otherwise it
  // goes on from the clipped bass and mids they left.
  bool all_bands = false;
  bool per_channel_clip = false;  // the composite passes clip each channel alone
  bool single_sideband = false;   // the encoder's single sideband mode
};

struct StereoBassWindows {
  const float* clip_window = nullptr;        // whole-block envelope, N values
  const float* clip_window_split = nullptr;  // the same prepared for split runs
};

class StereoBassProtection {
 public:
  static constexpr int kMaxOrder = ChannelBassProtection::kMaxOrder;
  static constexpr int kMaxSize = ChannelBassProtection::kMaxSize;
  static constexpr int kMaxEdge = 64;

  StereoBassProtection();
  void reset();

  // frames: the two channels' windowed frames (N + 2 floats each), in place.
  // Both channel states have begun the block with the stage's settings, tables
  // and their own links; channel 0's settings and clip level serve both.
  void process(float* const frames[2], bool oversample, ChannelBassProtection* const channels[2],
               const StereoBassFlags& flags, const StereoBassWindows& windows, StereoBandHost& host);

  float voice_hold() const { return voice_hold_; }
  const float* mean_envelope() const { return mean_envelope_.data(); }
  const float* blended_envelope() const { return blended_envelope_.data(); }
  int edge_length() const { return edge_length_; }
  int edge_flat() const { return edge_flat_; }

 private:
  struct Block;
  void split_bass(Block& b, float* const spectra[2]);
  void clip_deep_bass(Block& b);
  void clip_upper_bass(Block& b);
  void clip_mids(Block& b, float* const spectra[2], const StereoBassWindows& windows);
  void clip_highs(Block& b, float* const spectra[2], bool oversample);
  void share_highs_level(Block& b);
  void form_residues(Block& b);
  void blend_envelope(int order, int n, bool single_sideband);
  float voice_check(ChannelBassProtection* const ch[2], const StereoBassWindows& windows, StereoBandHost& host,
                    float mids_level, bool reduce_vibrations, int n);

  std::vector<float> spectrum_[2];
  std::vector<float> difference_copy_[2];
  std::vector<float> low_bass_unclipped_[2];
  std::vector<float> slope_merge_[2];
  std::vector<float> gap_saved_[2];
  std::vector<float> partial_sum_[2];
  std::vector<float> mean_envelope_;
  std::vector<float> blended_envelope_;
  float edge_table_[kMaxEdge] = {};
  int edge_length_ = -1;
  int edge_flat_ = -1;
  float voice_hold_ = 1.0f;
};

}  // namespace kalvora
