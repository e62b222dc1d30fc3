/*
 * Clips a stereo block band by band. process transforms both frames, splits the bass, clips deep
 * bass, upper bass, mids and highs in that order, and leaves the rebuilt frames in place. The
 * steps hand data on through a Block, whose pointers lead into buffers of the two channel states,
 * so each step relies on what the earlier ones left there. Work on one channel goes through the
 * host's run_channels, while clips over the pair use its composite passes. The voice hold and the
 * edge table carry over from block to block.
 */
#include "dsp/clipper/stereo_bass_protection.h"
#include "dsp/clipper/voice_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/stereo_channel_finish.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// Two floats more than the largest frame, because N real samples give N/2 + 1 complex bins.
constexpr int kStereoFrameFloats = StereoBassProtection::kMaxSize + 2;
constexpr float kStereoPi = 3.14159265358979f;

void stereo_copy(const float* source, float* destination, int n) {
  std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(std::max(n, 0)));
}

// Lends the first filter pass of each channel to the host; the spectra must outlive the run, as
// just their pointers are kept.
class ThreeBandTask final : public StereoChannelTask {
 public:
  ThreeBandTask(ChannelBassProtection* const ch[2], const float* s0, const float* s1, int offset)
      : ch_{ch[0], ch[1]}, spectra_{s0, s1}, offset_(offset) {}
  void run(int c) override { ch_[c]->three_band_pass(spectra_[c], offset_); }

 private:
  ChannelBassProtection* ch_[2];
  const float* spectra_[2];
  int offset_;
};

}  // namespace

// The work buffers get their full size here, so process never has to resize them.
StereoBassProtection::StereoBassProtection()
    : mean_envelope_(kStereoFrameFloats, 0.0f), blended_envelope_(kStereoFrameFloats, 0.0f) {
  for (int c = 0; c < 2; ++c) {
    for (std::vector<float>* v : {&spectrum_[c], &difference_copy_[c], &low_bass_unclipped_[c], &slope_merge_[c],
                                  &gap_saved_[c], &partial_sum_[c]}) {
      v->assign(kStereoFrameFloats, 0.0f);
    }
  }
  reset();
}

// A hold of 1 keeps the next voice check from lowering the mids level, and edge values of -1 match
// no real geometry, so the next blend rebuilds its table.
void StereoBassProtection::reset() {
  voice_hold_ = 1.0f;
  edge_length_ = -1;
  edge_flat_ = -1;
}

// The ends of the mean envelope take the values around the middle of the
// frame and fade back to their own: the split halves of a composite pass
// start and end there.
void StereoBassProtection::blend_envelope(int order, int n, bool single_sideband) {
  float* e = blended_envelope_.data();
  stereo_copy(mean_envelope_.data(), e, n);
  // Order 12 gives length 32 and flat 8, or 64 and 32 with single sideband, which just fills
  // edge_table_. Apart from the cap below, these are the values of split_fade_geometry.
  const int base = order < 10 ? 16 : (order == 10 ? 24 : 32);
  int length = single_sideband ? 2 * base : base;
  int flat = single_sideband ? base : base / 4;
  // Small frames: the fade stays inside each half.
  length = std::min(length, n / 2);
  flat = std::min(flat, length);
  // The table is rebuilt only when its geometry changes. With length 32 and flat 8 the weight is 1
  // up to j = 8, 0.5 at j = 20 and near 0 at j = 31; when flat equals length there is no fade to
  // divide by, and each weight is 1.
  if (length != edge_length_ || flat != edge_flat_) {
    const float step = length > flat ? 1.0f / static_cast<float>(length - flat) : 0.0f;
    for (int j = 0; j < length; ++j) {
      const float u = std::min(1.0f, std::max(0.0f, static_cast<float>(j - flat) * step));
      edge_table_[j] = length > flat ? 0.5f + 0.5f * std::cos(kStereoPi * u) : 1.0f;
    }
    edge_length_ = length;
    edge_flat_ = flat;
  }
  const float* t = edge_table_;
  // With n = 4096, e[0] becomes e[2048] and e[4095] becomes e[2047], so each half continues
  // smoothly when it wraps around.
  for (int j = 0; j < length; ++j) e[j] = (1.0f - t[j]) * e[j] + t[j] * e[n / 2 + j];
  for (int j = 0; j < length; ++j) e[n - 1 - j] = (1.0f - t[j]) * e[n - 1 - j] + t[j] * e[n / 2 - 1 - j];
}

// What the steps of one block share: the two channel states, their band
// pairs and the block's tables.
struct StereoBassProtection::Block {
  // Members initialise in declaration order: ch and s must stay ahead of pair, bass_level and the
  // band pointers, which are built from them.
  Block(ChannelBassProtection* const channels[2], const StereoBassFlags& f, const StereoBassWindows& windows,
        StereoBandHost& h)
      : ch{channels[0], channels[1]},
        s(channels[0]->settings()),
        flags(f),
        host(h),
        pair(ch, h),
        w(windows.clip_window),
        ws(windows.clip_window_split),
        order(channels[0]->order()),
        n(channels[0]->size()),
        kf(std::min(150, std::max(0, 30 * (13 - order)))),
        spec(fft_spec(order)),
        bass_level(32768.0f * s.clip_level),
        low{ch[0]->low_bass(), ch[1]->low_bass()},
        upper{ch[0]->upper_bass(), ch[1]->upper_bass()},
        mids{ch[0]->mid_band(), ch[1]->mid_band()},
        highs{ch[0]->high_band(), ch[1]->high_band()},
        sum{ch[0]->band_sum(), ch[1]->band_sum()},
        residue{ch[0]->highs_residue(), ch[1]->highs_residue()},
        residue_no_bass{ch[0]->highs_residue_no_bass(), ch[1]->highs_residue_no_bass()} {}

  ChannelBassProtection* ch[2];
  const ClipBassSettings& s;
  const StereoBassFlags& flags;
  StereoBandHost& host;
  StereoChannelFinish pair;
  const float* w;
  const float* ws;
  int order;
  int n;
  // 30 Hz for each order below 13, held to 0..150: order 12 gives 30, order 10 gives 90, order 8
  // and below give 150.
  int kf;  // Hz the mids edges move up at small frames
  const FftSpec* spec;
  float bass_level;
  // From here on the pointers name buffers owned by the channel states; writing through them
  // changes what the channel finish will find.
  float* low[2];
  float* upper[2];
  float* mids[2];
  float* highs[2];
  float* sum[2];
  float* residue[2];
  float* residue_no_bass[2];
};

void StereoBassProtection::process(float* const frames[2], bool oversample, ChannelBassProtection* const channels[2],
                                   const StereoBassFlags& flags, const StereoBassWindows& windows,
                                   StereoBandHost& host) {
  Block b(channels, flags, windows, host);
  float* spectra[2] = {spectrum_[0].data(), spectrum_[1].data()};
  ChannelStep transform([&](int c) {
    // The input must be kept now, since the frames are overwritten with the band sum further down.
    if (b.s.difference) stereo_copy(frames[c], difference_copy_[c].data(), b.n);
    fft_forward(frames[c], spectra[c], b.spec, b.ch[c]->fft_work());
  });
  host.run_channels(StereoBandHost::kBandStepJob, transform);
  if (flags.all_bands) {
    split_bass(b, spectra);
    clip_deep_bass(b);
    clip_upper_bass(b);
    clip_mids(b, spectra, windows);
  }
  // The order matters: the highs share needs the clipped highs, and the residues need the bass as
  // share_highs_level has split it again.
  clip_highs(b, spectra, oversample);
  share_highs_level(b);
  form_residues(b);
  for (int c = 0; c < 2; ++c) {
    // The highs stay out of this sum; they reach the finish through the residues.
    for (int i = 0; i < b.n; ++i) frames[c][i] = b.low[c][i] + b.upper[c][i] + b.mids[c][i];
  }
  host.composite_clip(frames, b.w, b.ws, b.bass_level, flags.per_channel_clip);
  // The spectra serve as plain work space here, so no band can be extracted from them afterwards.
  b.pair.channel_pass_both(spectra, frames);
  // In difference mode the caller gets the change alone: an input of 1000 finished as 900 comes
  // out as -100.
  if (b.s.difference) {
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < b.n; ++i) frames[c][i] -= difference_copy_[c][i];
    }
  }
}

// Deep and upper bass of both channels, and their common clip envelope.
void StereoBassProtection::split_bass(Block& b, float* const spectra[2]) {
  // run_channels returns after both channels are done, so both envelopes are complete when the
  // mean is taken.
  ThreeBandTask three_band(b.ch, spectra[0], spectra[1], b.kf);
  b.host.run_channels(StereoBandHost::kThreeBandJob, three_band);
  const float* e0 = b.ch[0]->low_bass_envelope();
  const float* e1 = b.ch[1]->low_bass_envelope();
  for (int i = 0; i < b.n; ++i) mean_envelope_[i] = 0.5f * (e0[i] + e1[i]);
  // Only multiplex clipping gets a fresh blended copy; it needs the mean above to be final.
  if (!b.flags.per_channel_clip) blend_envelope(b.order, b.n, b.flags.single_sideband);
  // clip_deep_bass works in place, so the slope merge needs this copy from before the first clip.
  if (b.s.smooth_slope) {
    for (int c = 0; c < 2; ++c) stereo_copy(b.low[c], low_bass_unclipped_[c].data(), b.n);
  }
}

// Alternates clips in time with clips of the bins, then ends on a time clip because limiting bins
// can raise peaks again. A strictness of 0 leaves just that last clip.
void StereoBassProtection::clip_deep_bass(Block& b) {
  const float full = 32768.0f;
  const bool pc = b.flags.per_channel_clip;
  const float* em = mean_envelope_.data();
  const float* eb = blended_envelope_.data();
  const int iterations = b.s.strictness;
  for (int j = 0; j < iterations; ++j) {
    // Runs from 0 to 1: four iterations give 0, 1/3, 2/3 and 1. The max avoids a division by zero
    // for a single iteration, which gets 0.
    const float progress = static_cast<float>(j) / static_cast<float>(std::max(1, iterations - 1));
    b.host.composite_clip_shaped(b.low, em, eb, full, full, pc, j + 1, progress, 1.0f, false);
    b.pair.clip_bins_both(true, b.low, !b.s.clip_dc);
  }
  b.host.composite_clip(b.low, em, eb, full, pc);
  if (b.s.smooth_slope) {
    ChannelStep merge(
        [&](int c) { b.ch[c]->smooth_slope_merge(low_bass_unclipped_[c].data(), slope_merge_[c].data()); });
    b.host.run_channels(StereoBandHost::kBandStepJob, merge);
  }
}

// The upper bass, clipped at the channel level, keeps only its part above
// the f1..f2 slope; the rest joins the deep bass.
void StereoBassProtection::clip_upper_bass(Block& b) {
  const float f1 = b.s.strict_frequency_1;
  const float f2 = b.s.strict_frequency_2;
  const bool pc = b.flags.per_channel_clip;
  // The flank starts 50 Hz under f1 but not below 0: f1 = 120 gives 70..120, f1 = 30 gives 0..30.
  b.pair.move_highs_both(b.low, b.upper, std::max(0.0f, f1 - 50.0f), f1);
  const int iterations = std::min(b.s.strictness, 2);
  for (int j = 0; j < iterations; ++j) {
    const float progress = static_cast<float>(j) / static_cast<float>(std::max(1, iterations - 1));
    b.host.composite_clip_shaped(b.upper, b.w, b.ws, b.bass_level, b.bass_level, pc, j + 1, progress, 1.0f, false);
    b.pair.clip_bins_both(true, b.upper, !b.s.clip_dc);
  }
  b.host.composite_clip(b.upper, b.w, b.ws, b.bass_level, pc);
  for (int c = 0; c < 2; ++c) {
    // Adding all of the clipped upper bass and later taking back its filtered part keeps the
    // total. With low 10, upper 4 and 3 left after the filter, low ends at 11 and upper at 3,
    // still 14.
    for (int i = 0; i < b.n; ++i) b.low[c][i] += b.upper[c][i];
  }
  b.pair.high_pass_both(b.upper, f1, f2);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < b.n; ++i) b.low[c][i] -= b.upper[c][i];
  }
}

// Extracts the mids, settles their level, takes over the top of the upper bass and then clips. The
// limits are set from the spectra before the bin clips run, and each bin clip is followed by a
// time clip, so the level has the last word.
void StereoBassProtection::clip_mids(Block& b, float* const spectra[2], const StereoBassWindows& windows) {
  const int kf = b.kf;
  ChannelStep extract([&](int c) {
    b.ch[c]->shaper().extract_band(spectra[c], b.mids[c], static_cast<float>(kf + 500), 800.0f, 5000.0f, 6000.0f);
    b.ch[c]->set_mid_limits(spectra[c]);
  });
  b.host.run_channels(StereoBandHost::kBandStepJob, extract);
  float mids_level = b.s.mids_level;
  // The check has to come before clip_highs and form_residues, because it uses the highs and
  // residue buffers as scratch.
  if (b.s.voice_vibrations || b.ch[0]->band_levels().mid > 1.0f) {
    mids_level = voice_check(b.ch, windows, b.host, mids_level, b.s.voice_vibrations, b.n);
  }
  // At order 12 the flank is 370..530 Hz.
  b.pair.move_highs_both(b.upper, b.mids, static_cast<float>(400 - kf), static_cast<float>(kf + 500));
  const float level = 32768.0f * mids_level;
  const bool pc = b.flags.per_channel_clip;
  b.host.composite_clip(b.mids, b.w, b.ws, level, pc);
  ChannelStep mid_bins([&](int c) { b.ch[c]->clip_mid_bins(b.mids[c]); });
  for (int pass = 0; pass < 2; ++pass) {
    b.host.run_channels(StereoBandHost::kBinClipJob, mid_bins);
    b.host.composite_clip(b.mids, b.w, b.ws, level, pc);
  }
}

// The highs, always clipped as the multiplex.
void StereoBassProtection::clip_highs(Block& b, float* const spectra[2], bool oversample) {
  ChannelStep extract(
      [&](int c) { b.ch[c]->shaper().extract_band(spectra[c], b.highs[c], 5000.0f, 6000.0f, -1.0f, -1.0f); });
  b.host.run_channels(StereoBandHost::kBandStepJob, extract);
  // Whatever the mids still hold above the 3600..5000 flank joins the highs, so it is clipped with
  // them at the highs level.
  b.pair.move_highs_both(b.mids, b.highs, 3600.0f, 5000.0f);
  // A highs level of 0.5 gives 16384, or about 15565 when oversampling.
  const float h = 32768.0f * b.s.highs_level * (oversample ? 0.95f : 1.0f);
  b.host.composite_clip(b.highs, b.w, b.ws, h, false);
  // Each channel's bin clip and band pass between its own two transforms.
  ChannelStep bins([&](int c) {
    // The bins are already transformed here, hence the false passed to clip_bins; the band pass
    // then removes what lies under the highs before the inverse transform.
    fft_forward_in_place(b.highs[c], b.spec, b.ch[c]->fft_work());
    b.ch[c]->clip_bins(b.highs[c], false, true);
    b.ch[c]->shaper().band_pass_bins(b.highs[c], static_cast<float>(b.kf + 500), 1000.0f, -1.0f, -1.0f);
    fft_inverse_in_place(b.highs[c], b.spec, b.ch[c]->fft_work());
  });
  b.host.run_channels(StereoBandHost::kBandStepJob, bins);
  b.host.composite_clip(b.highs, b.w, b.ws, h, false);
}

// Re-splits the bass at the slope and sets both channels' highs level from
// the highs' share of the energy of both.
void StereoBassProtection::share_highs_level(Block& b) {
  // upper first holds the whole bass, low gets its low-passed part, and the loop below leaves the
  // rest in upper: 6 + 4 = 10, low-passed to 7, leaves 3.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < b.n; ++i) b.upper[c][i] += b.low[c][i];
  }
  b.pair.low_pass_to_both(b.upper, b.low, b.s.strict_frequency_1, b.s.strict_frequency_2);
  // Double precision, as thousands of squares near 1e9 would lose small terms in a float sum.
  double eh = 0.0;
  double er = 0.0;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < b.n; ++i) {
      b.upper[c][i] -= b.low[c][i];
      const double r = static_cast<double>(b.low[c][i]) + b.upper[c][i] + b.mids[c][i];
      eh += static_cast<double>(b.highs[c][i]) * b.highs[c][i];
      er += r * r;
    }
  }
  const float high = ChannelBassProtection::level_after_highs_share(eh, er, b.ch[0]->band_levels().high);
  b.ch[0]->band_levels().high = high;
  b.ch[1]->band_levels().high = high;
}

// What the highs add when the full sum is clipped, with and without the
// deep bass, then filtered into the parts the channel finish uses.
void StereoBassProtection::form_residues(Block& b) {
  // Each residue is a clipped sum with highs minus the clipped sum without them. If a pass merely
  // limited samples at 32768, lower bands of 30000 and highs of 5000 would leave 2768.
  const int n = b.n;
  const float full = 32768.0f;
  float* partial[2] = {partial_sum_[0].data(), partial_sum_[1].data()};
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) {
      b.sum[c][i] = b.low[c][i] + b.upper[c][i] + b.mids[c][i] + b.highs[c][i];
      b.residue_no_bass[c][i] = b.upper[c][i] + b.mids[c][i] + b.highs[c][i];
    }
  }
  if (b.s.upsampled_highs_clipping) {
    b.host.composite_clip_16x(b.sum, b.w);
    b.host.composite_clip_16x(b.residue_no_bass, b.w);
  } else {
    b.host.composite_clip(b.sum, b.w, b.ws, full, false);
    b.host.composite_clip(b.residue_no_bass, b.w, b.ws, full, false);
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) partial[c][i] = b.low[c][i] + b.upper[c][i] + b.mids[c][i];
  }
  b.host.composite_clip(partial, b.w, b.ws, full, false);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i) {
      // The residue must be taken before the next line reuses partial for the sum without deep
      // bass.
      b.residue[c][i] = b.sum[c][i] - partial[c][i];
      partial[c][i] = b.upper[c][i] + b.mids[c][i];
    }
  }
  b.host.composite_clip(partial, b.w, b.ws, full, false);
  ChannelStep filter([&](int c) {
    for (int i = 0; i < n; ++i) b.residue_no_bass[c][i] -= partial[c][i];
    b.ch[c]->filter_residues();
  });
  b.host.run_channels(StereoBandHost::kBandStepJob, filter);
}

// Voice-like intermodulation of bass and mids, measured over both channels:
// sets both channels' mid level and may lower the mids ceiling.
float StereoBassProtection::voice_check(ChannelBassProtection* const ch[2], const StereoBassWindows& windows,
                                        StereoBandHost& host, float mids_level, bool reduce_vibrations, int n) {
  // Borrows band_sum for the mids plus deep bass, and the highs and residue buffers for spectra,
  // so nothing needed later may be in them yet.
  const float fs = ch[0]->sample_rate();
  const float* w = windows.clip_window;
  const auto multiple_of_8_above = [&](float hz) {
    // At 48 kHz and n = 4096, 1000 Hz rounds to bin 85 and moves up to 88, while 3000 Hz is bin
    // 256 and stays.
    const int k = std::min(n / 2, static_cast<int>(hz * static_cast<float>(n) * (1.0f / fs) + 0.5f));
    return std::min((k + 7) & ~7, n / 2);
  };
  const int ka = multiple_of_8_above(1000.0f);
  const int kb = multiple_of_8_above(3000.0f);
  float* v[2] = {ch[0]->band_sum(), ch[1]->band_sum()};
  float peak = 0.0f;
  float sums[2] = {0.0f, 0.0f};
  float sw = 0.0f;
  for (int i = 0; i < n; ++i) sw += w[i];
  for (int c = 0; c < 2; ++c) {
    const float* b1 = ch[c]->low_bass();
    const float* b3 = ch[c]->mid_band();
    for (int i = 0; i < n; ++i) {
      peak = std::max(peak, std::fabs(b1[i]));
      sums[c] += std::fabs(b1[i]);
      v[c][i] = b3[i] + b1[i];
    }
  }
  // The room the louder channel's bass leaves: a window-weighted mean of 8000 gives 24768. The
  // window's sum must not be zero.
  const float g = 32768.0f - std::max(sums[0], sums[1]) / sw;
  for (int c = 0; c < 2; ++c) {
    clip_to_envelope(ch[c]->mid_band(), gap_saved_[c].data(), w, n, g, ch[c]->settings().factors);
  }
  host.composite_clip(v, w, windows.clip_window_split, g, true);

  const FftSpec* spec = fft_spec(ch[0]->order());
  ChannelStep spectra([&](int c) {
    fft_forward(ch[c]->mid_band(), ch[c]->high_band(), spec, ch[c]->fft_work());
    fft_forward(gap_saved_[c].data(), ch[c]->highs_residue(), spec, ch[c]->fft_work());
    fft_forward(v[c], ch[c]->highs_residue_no_bass(), spec, ch[c]->fft_work());
  });
  host.run_channels(StereoBandHost::kBandStepJob, spectra);
  // The sums run over the channels in order.
  VoiceCheckSums voice;
  for (int c = 0; c < 2; ++c) {
    voice.add(ch[c]->high_band(), ch[c]->highs_residue(), ch[c]->highs_residue_no_bass(), ka, kb);
  }
  const float r = voice.ratio();
  // Pulls the mid factor towards 1 as r grows: up to r = 1.5 it stays, at 2.75 a factor of 1.4
  // becomes 1.2, and from 4 on it is 1.
  const float mid = 1.0f + VoiceCheckSums::mid_blend(r) * (ch[0]->band_levels().mid - 1.0f);
  ch[0]->band_levels().mid = mid;
  ch[1]->band_levels().mid = mid;
  // The hold from the previous check limits the cut, so one high ratio after a hold of 1 changes
  // nothing. With r = 9, a hold of 0.5, level 0.8 and peak 16384, the result is 0.5.
  return voice_checked_mids_level(r, voice_hold_, reduce_vibrations, mids_level, peak);
}

}  // namespace kalvora
