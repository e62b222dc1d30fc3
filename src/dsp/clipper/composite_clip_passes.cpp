/*
 * Clips a stereo block as one FM composite signal: both channels are raised to 4x, modulated
 * together, clipped against a block-rate envelope, demodulated and brought back to the block rate.
 * The clip runs at 4x or, after a further raise of the composite, at 8x or 16x, and the mask steps
 * fit in at 16x alone. Passes take a whole block or a part of it and work in the resampler's
 * shared buffers, so the geometry has to be set first. The residue memory carries the shaped clip
 * from one iteration to the next. When a block is split, prepare_mask has to come before the
 * parts.
 */
#include "dsp/clipper/composite_clip_passes.h"

#include <algorithm>

namespace kalvora {

// Both buffers are sized for 16x at the largest block, so the lower factors use just the front of
// them; cells_ has one entry per 32 fine samples and 8 spare.
CompositeClipPasses::CompositeClipPasses()
    : residue_(16 * CompositeResampler::kMaxBlock, 0.0f), cells_(16 * CompositeResampler::kMaxBlock / 32 + 8, 0.04f) {}

void CompositeClipPasses::reset() {
  std::fill(residue_.begin(), residue_.end(), 0.0f);
}

// The block size is read back from the resampler, so the resampler must take the new order first.
void CompositeClipPasses::set_geometry(int order, float fs) {
  resampler_.set_geometry(order, fs);
  n_ = resampler_.block_size();
  order_ = order;
  fs_ = fs;
}

// A part already runs beside the other one, so it does both channels itself; only a whole block is
// offered to the host. Both channels must be done on return: the task lives on the caller's stack
// and the next step reads both.
void CompositeClipPasses::run_channels(BlockPart part, StereoChannelTask& task) {
  if (channel_host_ && part == BlockPart::whole) {
    channel_host_->run_channels(StereoBandHost::kCompositeChannelJob, task);
    return;
  }
  task.run(0);
  task.run(1);
}

void CompositeClipPasses::to_composite(BlockPart part, const float* left, const float* right, bool asymmetry,
                                       const CompositePort& port) {
  const float* planes[2] = {left, right};
  ChannelStep raise([this, part, &planes](int c) { resampler_.upsample_channel_4x(part, c, planes[c]); });
  run_channels(part, raise);
  port.modem->modulate(part, resampler_.pair(0), resampler_.pair(1), port.geometry, asymmetry, port.sideband,
                       port.sideband_filter, port.sideband_owner);
}

void CompositeClipPasses::from_composite(BlockPart part, float* left, float* right, bool asymmetry,
                                         bool quadrature_only, bool spectrum_out, const CompositePort& port,
                                         const float* envelope, float level, const ShapedPassInputs* shaped,
                                         MaskPassInputs* mask) {
  port.modem->demodulate(part, resampler_.pair(0), resampler_.pair(1), port.geometry, asymmetry,
                         port.asymmetry_level, quadrature_only, port.quadrature_window, port.quadrature_cutoff);
  // A quadrature-only run ends here, leaving left and right as they came in.
  if (quadrature_only) return;
  // The shaped pass hands over a mask at 16x only, so at 4x and 8x the decoded channels are never
  // clipped.
  const bool peaks = mask && shaped && mask->clip_demodulated_peaks;
  float* planes[2] = {left, right};
  const bool spectrum = spectrum_out && part == BlockPart::whole;
  // Each channel's demodulated-peaks clip and return to the block rate.
  ChannelStep lower([&](int c) {
    if (peaks) resampler_.lowpass_demodulated_channel_4x(part, c);
    const ChannelPeakClip* channel = peaks ? &mask->channels[c] : nullptr;
    if (channel && channel->residue) {
      MemoryClip clip;
      // Decoded channels use the full level, not the composite's half: level 8192 with a factor of
      // 1.2 gives 9830.4, while the composite is clipped at 4096 times the envelope.
      clip.level = level * mask->demodulated_peaks_at;
      clip.floor = 1.0f;
      clip.count = shaped->count;
      clip.force = true;
      clip.progress = shaped->progress;
      clip.strict = channel->strict;
      clip_with_memory(resampler_.pair(c), envelope, n_, 4, part, clip, channel->factors, channel->residue);
    }
    resampler_.downsample_channel_4x(part, c, planes[c], spectrum);
  });
  run_channels(part, lower);
}

void CompositeClipPasses::clip_pass_4x(BlockPart part, float* left, float* right, const float* envelope, float level,
                                       const CompositePort& port) {
  to_composite(part, left, right, false, port);
  clip_composite(resampler_.pair(0), envelope, n_, 4, part, level / 2.0f);
  from_composite(part, left, right, false, false, false, port, envelope, level, nullptr, nullptr);
}

void CompositeClipPasses::clip_pass_16x(BlockPart part, float* left, float* right, const float* envelope,
                                        const CompositePort& port) {
  to_composite(part, left, right, false, port);
  resampler_.raise_composite_rate(part, 16);
  clip_composite(resampler_.fine(), envelope, n_, 16, part, 8192.0f / 2.0f);
  resampler_.lower_composite_rate(part, 16);
  from_composite(part, left, right, false, false, false, port, envelope, 8192.0f, nullptr, nullptr);
}

void CompositeClipPasses::mask_steps(BlockPart part, const float* envelope, const ShapedPassInputs& in,
                                     MaskPassInputs& mask) {
  // A forced mask ignores the setting and uses 2; otherwise a setting of 5 becomes 3.
  const int strictness = mask.mask_forced ? 2 : std::clamp(mask.strictness, 0, 3);
  const MaskWindow window =
      mask_window(in.count, mask.first_iteration, mask.iterations, strictness, mask.wide_window);
  if (window.in_window && mask_filter_) {
    // A split run configured the filter before its second half started.
    if (part == BlockPart::whole) mask_filter_->configure(order_, 4.0f * fs_);
    mask_filter_->measure_excess(part, resampler_.fine(), mask.inverse_window, cells_.data(), window.odd, window.last,
                                 mask.area);
  }
  // The limiter also runs outside the window, where cells_ was not measured in this pass; the
  // in_window argument tells it so.
  if (in.count >= mask.first_iteration) {
    slew_.limit(part, resampler_.fine(), envelope, mask.iterations - mask.first_iteration, window.step,
                cells_.data(), window.in_window, mask.area, n_, mask.slew);
  }
}

// Repeats the window choice of mask_steps, so it needs the same inputs as the pass that follows.
void CompositeClipPasses::prepare_mask(const ShapedPassInputs& in, const MaskPassInputs& mask) {
  if (!(mask.mask_on || mask.mask_forced) || !mask.inverse_window) return;
  const int strictness = mask.mask_forced ? 2 : std::clamp(mask.strictness, 0, 3);
  const MaskWindow window =
      mask_window(in.count, mask.first_iteration, mask.iterations, strictness, mask.wide_window);
  if (window.in_window && mask_filter_) {
    mask_filter_->configure(order_, 4.0f * fs_);
    mask_filter_->build_measurement_weights();
  }
  if (in.count >= mask.first_iteration) slew_.prepare(mask.iterations - mask.first_iteration, window.step, mask.slew);
}

void CompositeClipPasses::clip_pass_shaped(int factor, BlockPart part, float* left, float* right,
                                           const float* envelope, const ShapedPassInputs& in,
                                           const CompositePort& port, MaskPassInputs* mask) {
  // Other factors round down to a supported one, with 4 as the least: 12 becomes 8, and 2 becomes
  // 4.
  factor = factor >= 16 ? 16 : factor >= 8 ? 8 : 4;
  to_composite(part, left, right, in.asymmetry, port);
  float* buffer = resampler_.pair(0);
  if (factor > 4) {
    resampler_.raise_composite_rate(part, factor);
    buffer = resampler_.fine();
  }
  ShapedClip clip;
  clip.level = in.level / 2.0f;
  clip.count = in.count;
  clip.progress = in.progress;
  clip.softness = in.softness;
  clip.proportional = in.proportional;
  clip_composite_shaped(buffer, envelope, n_, factor, part, clip, residue_.data());
  const bool with_mask = factor == 16 && mask && (mask->mask_on || mask->mask_forced) && mask->inverse_window;
  // The mask works on the clipped 16x samples, so it must run before the rate is lowered.
  if (with_mask) mask_steps(part, envelope, in, *mask);
  if (factor > 4) resampler_.lower_composite_rate(part, factor);
  from_composite(part, left, right, in.asymmetry, in.quadrature_only, in.spectrum_out, port, envelope, in.level, &in,
                 factor == 16 ? mask : nullptr);
}

}  // namespace kalvora
