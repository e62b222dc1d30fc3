#pragma once
// The advanced bass protection of one channel's frame: the frame is split
// into low bass, upper bass, mids and highs; each band is clipped against
// the frame window with its own strictness and level (the low bass against
// an envelope that follows the mids and is raised for a while after bass
// onsets), a voice check may lower the mids ceiling, the highs' clipping
// residue is limited where the bass makes it jump, and the frame is rebuilt
// from the clipped bands. It leaves per-bin limits and tone flags for the
// spectral clip steps that follow. Sized for 4096-point frames at
// construction.

#include <cstdint>
#include <vector>

#include "dsp/clipper/band_levels.h"
#include "dsp/clipper/band_shaper.h"
#include "dsp/clipper/bin_magnitude_clip.h"
#include "dsp/clipper/channel_oversampler.h"
#include "dsp/clipper/held_envelope.h"

namespace kalvora {

struct ClipBassSettings {
  int strictness = 1;              // low bass clip iterations, 0 .. 20
  float strict_frequency_1 = 80.0f;
  float strict_frequency_2 = 220.0f;
  bool smooth_slope = false;
  float mids_level = 1.0f;
  float highs_level = 1.0f;
  bool oversampling_shortcuts = false;
  bool upsampled_highs_clipping = false;
  bool voice_vibrations = false;
  int highs_vs_bass_strictness = 0;
  bool difference = false;  // output what the step changed
  float sloppy_level = 1.0f;
  float clip_level = 1.0f;
  bool clip_dc = false;
  bool composite = false;
  ClipFactors factors{1.0f, 1.0f};
  float allowed_highs_distortion = 0.0f;
  float highs_priority = 0.0f;
  bool loud_highs_only = false;
  float peak_steepness = 0.0f;  // percent per Hz of bin spacing
  // Low-bass envelope.
  float deep_bass_floor = 1.0f;
  float bass_ceiling = 1.0f;
  float mids_sensitivity = 1.0f;
  float highs_sensitivity = 1.0f;
  float frame_sensitivity = 0.75f;
  bool reduce_asymmetric_bass = false;
  // Delayed low-bass clipping.
  float delay_seconds = 0.0f;
  float fallback_level = 1.0f;
  float response_speed = 20.0f;  // Hz
  float relative_sensitivity = 0.0f;
};

// What the step reads and writes of the channel's spectral clip pass.
struct BassProtectionLinks {
  const float* bin_limits = nullptr;  // two floats per bin
  const float* band_curve = nullptr;  // one float per bin
  const float* allowance = nullptr;   // one float per bin
  float* protection_limits = nullptr; // one float per bin, written
  uint8_t* tone_flags = nullptr;      // one byte per bin, written
  BandLevels* band_levels = nullptr;  // mid and high lowered here
};

struct BassProtectionTables {
  const float* clip_window = nullptr;          // W
  const float* inverse_clip_window = nullptr;  // 1 / max(1e-10, W)
  const float* clip_window_ratio = nullptr;    // analysis window / W
  int overlap = 0;                             // samples shared with the previous block
};

class ChannelBassProtection {
 public:
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxSize = 1 << kMaxOrder;
  static constexpr int kRingLength = 19200;
  static constexpr int kMaxBassFrames = 16;
  // The least window the low-bass envelope follows down toward the ends of
  // a 4096-point block.
  static constexpr float kEnvelopeWindowFloor = 0.03f;
  // The floor for an n-point block: the band's filters spread over the same
  // time whatever the block, so a shorter block, flank nearly to its middle,
  // has more of it spread where its window is low; its floor rises as the
  // block shortens, up to four times at 1024 points and below.
  static float envelope_window_floor(int n);

  ChannelBassProtection();
  void reset();

  // The channel's geometry; shaper shares the channel's FFT work buffer.
  void set_geometry(int order, float fs, uint8_t* fft_work);

  // spectrum: N + 2 floats of scratch, left holding the rebuilt frame's
  // spectrum; frame: N samples (N + 2 floats) in place; a 4x path needs none
  // beyond the step's own buffers.
  void process(float* spectrum, float* frame, bool oversample, const ClipBassSettings& s,
               const BassProtectionTables& tables, const BassProtectionLinks& links);

  // Parts, open for their tests.
  void three_band_pass(const float* spectrum, int bass_offset);
  void matched_bass_limit(const float* low_bass, float* work, float level, float energy, float* limit);
  float delay_clipping();
  void limit_highs_vs_bass(const float* residue_no_bass, float* residue);
  void reassemble_and_limit(float* spectrum, float* frame);

  // Shared with the stereo form, which runs the bands of two channels.
  // The deep bass merged with its unclipped self above the f1..f2 slope;
  // unclipped is consumed, merge is N + 2 floats of work.
  void smooth_slope_merge(float* unclipped, float* merge);
  // Bin clipping against the channel's limits, with the transforms around it
  // when x is a time frame.
  void clip_bins(float* x, bool transform, bool keep_dc);
  void clip_bins_to(float* x, const float* limits, bool transform, bool keep_dc);
  // The mids' bin ceilings from the frame's spectrum as the step begins, and
  // the mids' time frame x clipped to them.
  void set_mid_limits(const float* spectrum);
  void clip_mid_bins(float* x);
  // The residue filters, from highs_residue into residue_low, band_sum and
  // itself, and highs_residue_no_bass in place.
  void filter_residues();
  // frame holds the clipped sum of the lower bands: scales the low residue,
  // limits the highs against the bass and rebuilds the frame.
  void finish(float* spectrum, float* frame);
  // The highs' level factor after their share of the lower bands' energy.
  static float level_after_highs_share(double highs_energy, double rest_energy, float level);

  // Used by process and open for the tests that drive the parts alone.
  void begin(const ClipBassSettings& s, const BassProtectionTables& tables, const BassProtectionLinks& links);

  float* low_bass() { return low_bass_.data(); }
  float* upper_bass() { return upper_bass_.data(); }
  const float* low_bass_envelope() const { return envelope_.data(); }
  bool bass_dc_only() const { return bass_dc_only_; }
  float bass_target() const { return bass_target_; }
  float bass_target_raised() const { return bass_target_raised_; }
  int bass_pass_count() const { return bass_pass_count_; }
  const float* level_table() const { return level_table_.data(); }
  float voice_hold() const { return voice_hold_; }
  const ClipBassSettings& settings() const { return s_; }
  const BassProtectionTables& tables() const { return t_; }
  float* mid_band() { return mid_band_.data(); }
  float* high_band() { return high_band_.data(); }
  float* band_sum() { return band_sum_.data(); }
  float* highs_residue() { return highs_residue_.data(); }
  float* highs_residue_no_bass() { return highs_residue_no_bass_.data(); }
  float* residue_low() { return residue_low_.data(); }
  BandShaper& shaper() { return shaper_; }
  BandLevels& band_levels() { return *links_.band_levels; }
  uint8_t* fft_work() { return fft_work_; }
  int order() const { return order_; }
  int size() const { return n_; }
  float sample_rate() const { return fs_; }

 private:
  void spectral_pass(float* x, bool keep_dc);
  void clip_to(float* x, float level);
  float voice_check(float mids_level);
  void clip_highs_4x(float* x, float level, bool spectrum_only);
  void residues(bool oversample);
  void scale_low_residue(float* frame);
  float clamp_full_scale(float x, int i) const;
  int bin(float hz) const { return shaper_.bin_of_frequency(hz); }
  double energy(const float* x) const;

  int order_ = kMaxOrder;
  int n_ = kMaxSize;
  float fs_ = 44100.0f;
  uint8_t* fft_work_ = nullptr;
  ClipBassSettings s_;
  BassProtectionTables t_;
  BassProtectionLinks links_;
  BandShaper shaper_;
  BinMagnitudeClipper bin_clipper_;
  ChannelOversampler oversampler_;

  std::vector<float> low_bass_, upper_bass_, mid_band_, high_band_;
  std::vector<float> low_bass_unclipped_, slope_merge_, input_copy_;
  std::vector<float> band_sum_, mid_check_, highs_residue_, highs_residue_no_bass_, residue_low_;
  std::vector<float> envelope_, low_bass_copy_, limit_ceiling_, limit_target_;
  std::vector<float> residue_memory_;
  std::vector<float> mid_limits_;  // two floats per bin
  float frame_depth_[kMaxBassFrames] = {};
  float frame_mids_energy_[kMaxBassFrames] = {};
  float asym_small_peak_ = 1.0f;
  float asym_large_peak_ = 1.0f;
  bool bass_dc_only_ = false;
  float bass_target_ = 1.0f;
  float bass_target_raised_ = 0.0f;
  int bass_pass_count_ = 0;
  float voice_hold_ = 1.0f;
  // Delayed clipping.
  std::vector<float> overshoot_trace_;
  std::vector<float> overshoot_ring_;
  int overshoot_ring_pos_ = 0;
  float overshoot_followers_[4] = {};
  float bass_rms_history_[32] = {};
  int bass_rms_index_ = 0;
  // Highs vs bass.
  std::vector<float> level_no_bass_, level_with_bass_, block_ratio_, block_limit_, level_table_;
  std::vector<int32_t> histogram_;
};

}  // namespace kalvora
