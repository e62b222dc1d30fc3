/*
 * Clips a stereo pair so that the FM composite built from it keeps to a level, by iterating
 * composite clip passes over both channels and a spectral step on each. process() stores the block
 * and settings, fills the modem tables, runs the optional preparation, prelimiter, bass protection
 * and highs gap passes, and hands the result of the last run_iterations() to the channels' output.
 * Work for the worker travels through one mailbox, so it is filled before run_beside() starts and
 * left alone until both sides are done. The split goes by time for composite passes and by channel
 * for the rest. A result index tells which of a channel's buffers holds the current signal, and
 * both channels must stay on the same index.
 */
#include "dsp/clipper/clip_stereo_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/clip_channel.h"
#include "fm/mpx_encoder.h"
#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/sample_range.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

// Planes of this size take spectra as interleaved real and imaginary pairs up to and including the
// Nyquist pair, so n_ + 2 floats must fit at the largest order.
constexpr int kStereoSpectrumFloats = 18464;
// Holds one channel's n_ time samples, which run_iterations() copies in before the asymmetry runs.
// A larger CompositeResampler::kMaxOrder needs this size checked again.
constexpr int kStereoPlaneFloats = 4128;

// Softness entries of the CPU load trick, counted from the last iteration.
struct TrickRow {
  // Both ends of the range are included. Rows must not overlap, since the first match is used.
  int first_n;
  int last_n;
  std::array<float, 8> from_last;  // iteration n - 1, n - 2, ...; 0 ends the row
};
// With 5 iterations, iteration 4 gets 5.0, iteration 3 gets 3.0, iteration 2 gets 1.75, and
// iterations 0 and 1 stay at 1. Counts below 3 or above 12 match no row and get 1 throughout.
constexpr TrickRow kTrickRows[] = {
    {3, 3, {4.5f}},
    {4, 4, {4.5f, 3.0f}},
    {5, 5, {5.0f, 3.0f, 1.75f}},
    {6, 6, {6.0f, 4.0f, 2.5f, 1.75f}},
    {7, 7, {5.0f, 4.0f, 3.5f, 2.5f, 1.75f}},
    {8, 9, {4.0f, 3.75f, 3.25f, 2.75f, 2.25f, 1.75f}},
    {10, 12, {4.0f, 3.75f, 3.25f, 2.25f, 2.0f, 1.75f, 1.5f, 1.25f}},
};

// Rounds down to a multiple of 8. Callers add 7 first to round up, or 4 to round to the nearest:
// 13 + 4 gives 16, 11 + 4 gives 8.
int cleared_low_bits(int x) { return x & ~7; }

// An identical source and destination is skipped because memcpy does not allow overlap; planes
// that overlap only in part must not be passed.
void copy_plane(const float* source, float* destination, int n) {
  if (n > 0 && source != destination) std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(n));
}

}  // namespace

// Softness of iteration i in a run of n iterations, with 1 as the neutral value for whatever the
// rows do not cover.
float ClipStereoStage::trick_softness(int n, int i) {
  if (i < 0 || i >= kTrickEntries) return 1.0f;
  for (const TrickRow& row : kTrickRows) {
    if (n < row.first_n || n > row.last_n) continue;
    const int back = n - 1 - i;
    // The last row fills all eight entries and has no ending zero, so this bound ends it: n = 12
    // and i = 3 give back = 8, hence 1. A negative value means i lies past the end of the run.
    if (back < 0 || back >= static_cast<int>(row.from_last.size())) return 1.0f;
    const float v = row.from_last[static_cast<size_t>(back)];
    return v > 0.0f ? v : 1.0f;
  }
  return 1.0f;
}

// When given, workspaces must point to at least two entries, one for each argument of the mask
// filter.
ClipStereoStage::ClipStereoStage(SplitJobs* jobs, int32_t worker_job, const StageWorkspace* workspaces)
    : jobs_(jobs), worker_job_(worker_job) {
  // Allocated once here; failing to allocate it ends the start-up.
  const StageWorkspace none{};
  mask_filter_ = std::make_unique<Sm1268MaskFilter>(workspaces ? workspaces[0] : none,
                                                    workspaces ? workspaces[1] : none);
  // Only a raw pointer is handed over and mask_filter_ stays the owner, so replacing the filter
  // later means setting the pointer again.
  passes_.set_mask_filter(mask_filter_.get());
  for (int c = 0; c < 2; ++c) {
    spectrum_[c].assign(kStereoSpectrumFloats, 0.0f);
    unclipped_[c].assign(kStereoSpectrumFloats, 0.0f);
    asym_saved_[c].assign(kStereoPlaneFloats, 0.0f);
    highs_[c].assign(kStereoSpectrumFloats, 0.0f);
    peak_residue_[c].assign(4 * CompositeResampler::kMaxBlock + 8, 0.0f);
    gap_saved_[c].assign(kStereoSpectrumFloats, 0.0f);
    gap_low_clipped_[c].assign(kStereoSpectrumFloats, 0.0f);
    gap_low_of_full_[c].assign(kStereoSpectrumFloats, 0.0f);
  }
  reset();
}

// Drops what one block leaves for the next: filter and seam state, the residue of the per-channel
// clip and the cached trick table. Geometry and settings stay as they are.
void ClipStereoStage::reset() {
  passes_.reset();
  stereo_bass_.reset();
  seams_.reset();
  mailbox_ = Mailbox{};
  // No run has -1 iterations, so the next one rebuilds the table.
  trick_table_iterations_ = -1;
  trick_plain_limit_ = 100;
  trick_active_ = false;
  for (auto& r : peak_residue_) std::fill(r.begin(), r.end(), 0.0f);
}

// The order is clamped before the length is derived from it, so n_ is a power of two of at least
// 4. Bin numbers are later found by dividing by fs_, which must therefore be above zero.
void ClipStereoStage::set_geometry(int order, float fs) {
  order_ = std::clamp(order, 2, CompositeResampler::kMaxOrder);
  n_ = 1 << order_;
  fs_ = fs;
  passes_.set_geometry(order_, fs_);
}

// The modem's tables from the encoder's frame: subcarrier, quadrature carrier
// and the added signals (pilot, RDS, side channels) at the 4x composite.
// Without a frame of the right length the composite is the plain sum.
void ClipStereoStage::fill_composite_tables() {
  MpxEncoder& mpx = *block_.mpx;
  const int length = 4 * n_;
  const BlockContext* cc = mpx.composite_context;
  // Four times the samples is two orders more, hence order_ + 2. A frame of another length would
  // be read out of step with the block, or past its end.
  const bool framed = cc && cc->fft_order == order_ + 2 && mpx.subcarrier && mpx.quadrature && mpx.additive &&
                      length <= MpxEncoder::kFrameCapacity;
  // The block's programme arrives windowed, so the added signals take the
  // same window: the composite of the block is then the window times the
  // composite that goes on air.
  const float* window = framed && cc->window_masks ? cc->window_masks->input_window : nullptr;
  const CompositeTables whole = mpx.composite.whole_tables();
  if (framed) {
    copy_plane(mpx.subcarrier, whole.subcarrier, length);
    copy_plane(mpx.quadrature, whole.quadrature, length);
    // The frame's added signals count full scale as 32768, the composite as
    // 65536; at 4x the programme carries a quarter of its amplitude.
    if (window) {
      // The factor follows from those scales: 65536 / 32768 is 2, and a quarter of that is 0.5.
      for (int m = 0; m < length; ++m) whole.added[m] = 0.5f * mpx.additive[m] * window[m];
    } else {
      for (int m = 0; m < length; ++m) whole.added[m] = 0.5f * mpx.additive[m] * 1.0f;
    }
  } else {
    for (float* table : {whole.subcarrier, whole.quadrature, whole.added}) std::fill(table, table + length, 0.0f);
  }
  port_.modem = &mpx.composite;
  port_.geometry = CompositeGeometry{length, order_ + 2, 4.0f * fs_};
  port_.sideband = CompositeSideband::both;
  port_.sideband_filter = nullptr;
  port_.sideband_owner = nullptr;
  // Type 4 selects the Hilbert form only with the composite on. The filtered sideband is tested
  // afterwards and replaces this choice when both apply.
  if (mpx.ssb_mode && mpx.composite_on && mpx.ssb_type == 4) port_.sideband = CompositeSideband::hilbert;
  whole_block_passes_ = false;
  if (mpx.uses_filtered_sideband()) {
    port_.sideband = CompositeSideband::filtered;
    port_.sideband_filter = &MpxEncoder::filter_sideband_part;
    port_.sideband_owner = &mpx;
    // Built here: the halves of a split pass only read the masks.
    mpx.prepare_sideband_masks(length);
    // The "Standard" type's sideband edge, 750 Hz wide, rings longer than the
    // seams of a split block hold, and a clip at the seams would let the
    // multiplex overshoot by a third: its passes take the whole block.
    whole_block_passes_ = mpx.ssb_type == 1;
  }
  port_.quadrature_cutoff = mpx.audio_bandwidth;
  // The window is passed on only if its frame has the 4x length of this block; otherwise the
  // pointer is null.
  port_.quadrature_window = cc && cc->window_masks && cc->fft_order == order_ + 2 ? cc->window_masks->input_window
                                                                                 : nullptr;
  single_sideband_ = mpx.ssb_mode != 0;
}

// Runs one composite pass over the mailbox pair, for the whole block or one half. Halves use the
// edge-blended window, a whole block the plain clip window. Both halves may run at once, so the
// mailbox is only read here.
void ClipStereoStage::run_half(int sub_job, BlockPart part) {
  const Mailbox& m = mailbox_;
  const float* window = part == BlockPart::whole ? clip_window_ : clip_window_split_;
  switch (sub_job) {
    case kComposite4x:
      passes_.clip_pass_4x(part, m.left, m.right, window, m.level, port_);
      break;
    case kComposite16x:
      passes_.clip_pass_16x(part, m.left, m.right, window, port_);
      break;
    case kCompositeShaped:
      passes_.clip_pass_shaped(4, part, m.left, m.right, window, m.shaped, port_, nullptr);
      break;
    case kCompositeShaped8x:
      passes_.clip_pass_shaped(8, part, m.left, m.right, window, m.shaped, port_, nullptr);
      break;
    case kCompositeMask:
      // The mask inputs also carry the demodulated-peaks clip, which runs with the mask off too.
      passes_.clip_pass_shaped(16, part, m.left, m.right, window, m.shaped, port_, &mask_);
      break;
    default:
      break;
  }
}

// The worker's entry point, also called directly as the second side of run_beside(). The sub-job
// decides whether it does the second half in time or channel 1; the posting side does the other
// part.
void ClipStereoStage::run_worker_job() {
  const Mailbox& m = mailbox_;
  ClipChannel* c1 = block_.channels[1];
  switch (m.sub_job) {
    case kComposite4x:
    case kComposite16x:
    case kCompositeShaped:
    case kCompositeShaped8x:
    case kCompositeMask:
      run_half(m.sub_job, BlockPart::second_half);
      break;
    case kPrepare:
      // Channel 1 works in its own spectrum plane here, because channel 0 is being prepared at the
      // same time in plane 0.
      if (c1) c1->prepare_block(spectrum_[1].data(), block_.in[1], block_.clean[1], block_.excess_curve,
                                *block_.curve_rebuilt[1]);
      break;
    case StereoBandHost::kThreeBandJob:
    case StereoBandHost::kBinClipJob:
    case StereoBandHost::kChannelFinishJob:
    case StereoBandHost::kCompositeChannelJob:
    case StereoBandHost::kBandStepJob:
    case kChannelStep:
      if (m.task) m.task->run(1);
      break;
    case kSpectralStep:
      if (!c1) break;
      // The buffer was chosen by spectral_steps() when it posted the job, so that both channels
      // transform the same result index.
      if (m.fft_first) fft_forward_in_place(m.fft_buffer, fft_spec(order_), c1->fft_work_buffer());
      c1->spectral_step(spectrum_[1].data(), m.request);
      break;
    default:
      break;
  }
}

// A composite pass over the pair in the mailbox, split in time with the
// second half on the worker. The split does not depend on whether there is
// a worker: without one, or when it cannot take the job, this thread runs
// both halves, so the multiplex is the same on one processor as on two.
void ClipStereoStage::split_step(int sub_job) {
  Mailbox& m = mailbox_;
  m.sub_job = sub_job;
  // A whole-block pass has no seams, so the split, the merge and its level are all skipped.
  if (whole_block_passes_) {
    run_half(sub_job, BlockPart::whole);
    return;
  }
  // The seams must see the pair before either half changes it, and the merge can only follow once
  // both halves are done.
  seams_.split(m.left, m.right, order_, single_sideband_);
  // Prepared once on this thread, before the halves start, since both of them are handed the same
  // mask_.
  if (sub_job == kCompositeMask && m.with_mask) passes_.prepare_mask(m.shaped, mask_);
  run_beside(
      jobs_, kWorker, worker_job_, block_.use_workers, [&] { run_half(sub_job, BlockPart::first_half); },
      [&] { run_half(sub_job, BlockPart::second_half); });
  // A quadrature-only run is made for the quadrature signal it renews. The caller puts the audio
  // pair back afterwards, so there is nothing to merge.
  if (m.shaped.quadrature_only && sub_job == kCompositeShaped8x) return;
  // The merge limit in the pass's own composite units, always 32768 x A.
  float merge_level = m.level;
  // With a gain of 1 all the passes of run_iterations() arrive at one limit: 32768 at 4x as
  // posted, 2 x 16384 for the 8x pass and 4 x 8192 for the mask pass.
  if (sub_job == kComposite16x) merge_level = 32768.0f;
  if (sub_job == kCompositeShaped8x) merge_level = 2.0f * m.level;
  if (sub_job == kCompositeMask) merge_level = 4.0f * m.level;
  const CompositeTables t = port_.modem->whole_tables();
  seams_.merge(m.left, m.right, clip_window_, merge_level, t.subcarrier, t.added, order_, single_sideband_);
}

void ClipStereoStage::composite_clip_shaped(float* left, float* right, float level, int count, float progress,
                                            float softness) {
  post_shaped(left, right, level, count, progress, softness, false);
  split_step(kCompositeShaped);
}

void ClipStereoStage::composite_clip_shaped_8x(float* left, float* right, float level, int count, float progress,
                                               float softness, bool quadrature_only) {
  post_shaped(left, right, level, count, progress, softness, quadrature_only);
  split_step(kCompositeShaped8x);
}

// Fills the mailbox for a shaped pass, starting from default inputs so that nothing of an earlier
// pass remains. asymmetry_ and trick_active_ are read at this moment, so they must be set before
// the call.
void ClipStereoStage::post_shaped(float* left, float* right, float level, int count, float progress, float softness,
                                  bool quadrature_only) {
  mailbox_.left = left;
  mailbox_.right = right;
  mailbox_.level = level;
  mailbox_.shaped = ShapedPassInputs{};
  mailbox_.shaped.level = level;
  mailbox_.shaped.count = count;
  mailbox_.shaped.progress = progress;
  mailbox_.shaped.softness = softness;
  mailbox_.shaped.asymmetry = asymmetry_;
  mailbox_.shaped.quadrature_only = quadrature_only;
  mailbox_.shaped.proportional = trick_active_;
  mailbox_.with_mask = false;
}

void ClipStereoStage::composite_clip_sm1268(float* left, float* right, float level, int count, float progress,
                                            int iterations, bool mask_on, bool mask_forced, float softness) {
  // Must come before with_mask is set below, because post_shaped() clears that flag.
  post_shaped(left, right, level, count, progress, softness, false);
  mask_.mask_on = mask_on;
  mask_.mask_forced = mask_forced;
  mask_.iterations = iterations;
  // Decides whether split_step() prepares the mask. In warm-up iterations both flags are false,
  // yet the pass itself still runs.
  mailbox_.with_mask = mask_on || mask_forced;
  split_step(kCompositeMask);
}

// Channel 0 here, channel 1 on the worker (or here after it).
void ClipStereoStage::spectral_steps(const ClipStepRequest& request, float relief_1, bool fft_first, int& current) {
  ClipStepRequest second = request;
  second.frame_relief = relief_1;
  ClipChannel& c0 = *block_.channels[0];
  ClipChannel& c1 = *block_.channels[1];
  const FftSpec* spec = fft_spec(order_);
  // Without the worker both channels share block_.work, one after the other. Beside the worker
  // each needs a plane of its own, and channel 0 takes spectrum_[0].
  if (!block_.use_workers) {
    if (fft_first) fft_forward_in_place(c0.result(current), spec, c0.fft_work_buffer());
    c0.spectral_step(block_.work, request);
    if (fft_first) fft_forward_in_place(c1.result(current), spec, c1.fft_work_buffer());
    // One index serves both channels: here it comes from channel 1, in the branch with the worker
    // from channel 0. Both steps must therefore end in the same buffer number.
    current = c1.spectral_step(block_.work, second);
    return;
  }
  Mailbox& m = mailbox_;
  m.sub_job = kSpectralStep;
  m.request = second;
  m.fft_first = fft_first;
  m.fft_buffer = c1.result(current);
  // Kept apart until both sides are done, so that current changes only after channel 0 has used
  // it.
  int next = current;
  run_beside(
      jobs_, kWorker, worker_job_, true,
      [&] {
        if (fft_first) fft_forward_in_place(c0.result(current), spec, c0.fft_work_buffer());
        next = c0.spectral_step(spectrum_[0].data(), request);
      },
      [&] { run_worker_job(); });
  current = next;
}

int ClipStereoStage::bin_of_frequency(float f) const {
  const int half = n_ / 2;
  // A negative frequency gives the Nyquist bin, as if there were no upper limit.
  if (f < 0.0f) return half;
  return float_index(f * static_cast<float>(n_) / fs_, 0, half, half);
}

// The part of a spectrum above a fade from 5 to 6 kHz, as a time signal.
void ClipStereoStage::extract_highs(const float* spectrum, float* out, uint8_t* fft_work) const {
  const int half = n_ / 2;
  const int l = bin_of_frequency(5000.0f);
  const int m = bin_of_frequency(6000.0f);
  for (int k = 0; k < l; ++k) out[2 * k] = out[2 * k + 1] = 0.0f;
  for (int k = l; k < m; ++k) {
    // The weight starts at 0 on bin l and stays just below 1 on bin m - 1. With l = 107 and m =
    // 128 the last faded bin gets 20 / 22, about 0.91.
    const float w = static_cast<float>(k - l) / static_cast<float>(m - l + 1);
    out[2 * k] = w * spectrum[2 * k];
    out[2 * k + 1] = w * spectrum[2 * k + 1];
  }
  for (int k = m; k < half; ++k) {
    out[2 * k] = spectrum[2 * k];
    out[2 * k + 1] = spectrum[2 * k + 1];
  }
  // The loops stop before the Nyquist pair. Without this line the inverse transform would take in
  // whatever the buffer held before.
  out[2 * half] = out[2 * half + 1] = 0.0f;
  fft_inverse_in_place(out, fft_spec(order_), fft_work);
}

// Takes the highs out of the time signal, limits them alone against the bass protection's level
// table and adds them back, so the band below the fade is not touched. Each channel has its own
// spectrum and highs planes, which lets both run at once.
void ClipStereoStage::limit_highs_band(int current) {
  ChannelStep step([this, current](int c) {
    ClipChannel& ch = *block_.channels[c];
    float* x = ch.result(current);
    float* s = spectrum_[c].data();
    float* h = highs_[c].data();
    fft_forward(x, s, fft_spec(order_), ch.fft_work_buffer());
    extract_highs(s, h, ch.fft_work_buffer());
    for (int j = 0; j < n_; ++j) x[j] -= h[j];
    limit_to_level_table(h, n_, ch.bass_protection().level_table(), clip_window_);
    for (int j = 0; j < n_; ++j) x[j] += h[j];
  });
  run_channels(kChannelStep, step);
}

// After a warm-up iteration the band below 2.4 kHz is put back from the
// unclipped input, fading to the clipped signal by 4.8 kHz.
void ClipStereoStage::restore_low_band(int current) {
  // Both edges go to the nearest multiple of 8. For n_ = 4096 at 48000 Hz, 2400 Hz falls on bin
  // 204.8 and lo becomes 208; 4800 Hz falls on 409.6 and hi becomes 408.
  const int lo = std::min(cleared_low_bits(static_cast<int>(static_cast<float>(n_) * 2400.0f / fs_) + 4), n_ / 2);
  const int hi = std::min(cleared_low_bits(static_cast<int>(static_cast<float>(n_) * 4800.0f / fs_) + 4), n_ / 2);
  ChannelStep step([this, current, lo, hi](int c) {
    ClipChannel& ch = *block_.channels[c];
    float* y = ch.result(current);
    // Holds this run's input spectrum. run_iterations() fills it only when there are warm-up
    // iterations, and only those lead here.
    const float* u = unclipped_[c].data();
    fft_forward_in_place(y, fft_spec(order_), ch.fft_work_buffer());
    std::memcpy(y, u, sizeof(float) * 2 * static_cast<size_t>(lo + 1));
    for (int k = lo; k <= hi; ++k) {
      // Bin lo was already copied, so blending it changes nothing. At hi the weight reaches
      // exactly 1 and the clipped signal is left alone.
      const float t = static_cast<float>(k - lo + 1) / static_cast<float>(hi - lo + 1);
      y[2 * k] = t * y[2 * k] + (1.0f - t) * u[2 * k];
      y[2 * k + 1] = t * y[2 * k + 1] + (1.0f - t) * u[2 * k + 1];
    }
    fft_inverse_in_place(y, fft_spec(order_), ch.fft_work_buffer());
  });
  run_channels(kChannelStep, step);
}

// Runs the clip loop on the pair in result buffer 0 and returns the index of the buffer the result
// ends in, which need not be 0. Warm-up iterations carry negative numbers, so i >= 0 marks the
// regular ones throughout.
int ClipStereoStage::run_iterations(bool oversample, int iterations, int iterations_2x, int frame_iterations,
                                    float relief_0, float relief_1, bool mask_mode, bool multipath, bool plain_limits,
                                    bool asymmetry) {
  // The passes read the block's asymmetry flag; this run may switch it off.
  const bool block_asymmetry = asymmetry_;
  asymmetry_ = block_asymmetry && asymmetry;
  ClipChannel& c0 = *block_.channels[0];
  ClipChannel& c1 = *block_.channels[1];
  const StereoStageSettings& s = settings_;
  const int warmup = std::clamp(s.new_gap_warmup, 0, 10);
  // With the mask or the multipath clipper no iteration may take the 8x pass, so the limit for it
  // drops to zero.
  const int i2 = (mask_mode || multipath) ? 0 : iterations_2x;
  const float use_area = std::isfinite(s.use_area) ? std::clamp(s.use_area, 0.0f, 1.0f) : 1.0f;
  // Shrinks with the overlap that is not used. An overlap of 1024 with use_area 0.5 and n_ = 4096
  // gives 1 - 512 / 2048 = 0.75; the floor of 1/64 keeps it above zero.
  mask_.area = std::max(1.0f - static_cast<float>(block_.context->overlap) * (1.0f - use_area) /
                                   static_cast<float>(std::max(n_ / 2, 1)),
                        1.0f / 64.0f);
  mask_.slew.overshoot_allowance =
      multipath ? std::max(1.0f, block_.mpx->multipath_level) : s.overshoot_allowance;

  // Gap factor: the warm-up iterations clip harder when the highs outweigh the low mids.
  float q = 1.0f;
  if (warmup > 0) {
    const int half = n_ / 2;
    const int lo = std::min(half, static_cast<int>(static_cast<float>(n_) * 2000.0f / fs_ + 0.5f));
    const int hi = std::min(half, static_cast<int>(static_cast<float>(n_) * 5000.0f / fs_ + 0.5f));
    // Starting both sums at 1 keeps silence from dividing zero by zero; q is then the threshold
    // itself.
    double a = 1.0;
    double b = 1.0;
    for (int c = 0; c < 2; ++c) {
      ClipChannel& ch = *block_.channels[c];
      float* u = unclipped_[c].data();
      // Needed for more than the gap factor: restore_low_band() takes the low band from these
      // spectra after every warm-up iteration.
      fft_forward(ch.result(0), u, fft_spec(order_), ch.fft_work_buffer());
      for (int k = 0; k < lo; ++k) a += std::hypot(u[2 * k], u[2 * k + 1]);
      for (int k = hi; k < half; ++k) b += std::hypot(u[2 * k], u[2 * k + 1]);
    }
    const float threshold = finite_or(s.new_gap_threshold, 4.0f);
    // q multiplies the clip level, so larger means gentler. With a threshold of 4, a = 2000 and b
    // = 1000 give 8, while b = 8000 or more gives 1, the full clip.
    q = std::max(1.0f, static_cast<float>(threshold * a / b));
  }
  if (iterations != trick_table_iterations_) {
    for (int i = 0; i < kTrickEntries; ++i) trick_table_[static_cast<size_t>(i)] = trick_softness(iterations, i);
    trick_table_iterations_ = iterations;
  }
  // For 12 iterations this is min(6, 4) = 4, and for very short runs it is at least 2.
  trick_plain_limit_ = std::max(2, std::min(iterations / 2, iterations / 6 + 2));
  mask_.first_iteration = trick_plain_limit_;
  mask_.wide_window = s.cpu_load_trick;

  if (asymmetry_) {
    for (int c = 0; c < 2; ++c) copy_plane(block_.channels[c]->result(0), asym_saved_[c].data(), n_);
    const int steps = std::clamp(s.asymmetry_steps, 0, 6);
    // Avoids a division by zero with a single step. Four steps give progress 0, 1/3, 2/3, 1 and
    // softness 1, 1.5, 2, 2.5.
    const int d = std::max(steps - 1, 1);
    for (int i = 0; i < steps; ++i) {
      // Quadrature-only runs: they renew the encoder's quadrature signal,
      // clipping proportionally, and the pair is put back after each.
      trick_active_ = true;
      composite_clip_shaped_8x(c0.result(0), c1.result(0), 16384.0f, i + 1,
                               static_cast<float>(i) / static_cast<float>(d),
                               1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(steps), true);
      for (int c = 0; c < 2; ++c) copy_plane(asym_saved_[c].data(), block_.channels[c]->result(0), n_);
    }
  }

  int current = 0;
  // c34 counts the 8x passes, c36 the 4x and 16x passes together. Whichever of them iteration 0
  // uses starts again at 1 there.
  int c34 = 0;
  int c36 = 0;
  for (int i = -warmup; i < iterations; ++i) {
    // Stays 0 through iteration 1 and reaches 1 at the last: of 6 iterations, number 3 gets 2/4 =
    // 0.5 and number 5 gets 4/4.
    const float progress =
        static_cast<float>(std::max(i - 1, 0)) * (1.0f / static_cast<float>(std::max(iterations - 2, 1)));
    const float gain = i >= 0 ? 1.0f : q;
    // With the CPU load trick the shaped passes clip proportionally, with the
    // softness of the trick table, instead of pushing overshoots inside.
    trick_active_ = i >= 0 && s.cpu_load_trick;
    c0.spread_limits(i);
    c1.spread_limits(i);
    if (i > 0 && i < s.highs_vs_bass_strictness && s.advanced_bass_protection) limit_highs_band(current);
    const float g =
        (s.cpu_load_trick && i >= 2) ? (i < kTrickEntries ? trick_table_[static_cast<size_t>(i)] : 1.0f) : 1.0f;

    // Without oversampling each iteration takes the 4x pass. With it, the load trick keeps the
    // early iterations at 4x, and upsample_quality exempts the last ones from that. For 12
    // iterations, upsample_quality 2 and i2 = 8, iterations 0 to 2 run at 4x, 3 to 7 at 8x and 8
    // to 11 at 16x. Warm-ups without the trick go to 16x.
    enum class Pass { shaped_4x, shaped_8x, mask_16x } pass = Pass::shaped_4x;
    if (oversample) {
      bool eight_test = false;
      bool plain = false;
      if (s.cpu_load_trick) {
        if (i >= 0 && i >= iterations - s.upsample_quality) {
          eight_test = true;
        } else if (i < trick_plain_limit_ - 1) {
          plain = true;
        }
      }
      if (!plain) {
        if (!eight_test && i < 0) {
          pass = Pass::mask_16x;
        } else {
          pass = i < i2 ? Pass::shaped_8x : Pass::mask_16x;
        }
      }
    }
    float* left = c0.result(current);
    float* right = c1.result(current);
    switch (pass) {
      case Pass::shaped_8x:
        c34 = i == 0 ? 1 : c34 + 1;
        composite_clip_shaped_8x(left, right, 16384.0f * gain, c34, progress, g, false);
        break;
      case Pass::mask_16x:
        c36 = i == 0 ? 1 : c36 + 1;
        composite_clip_sm1268(left, right, 8192.0f * gain, c36, progress, iterations, i >= 0 && mask_mode,
                              i >= 0 && multipath, g);
        break;
      case Pass::shaped_4x:
        c36 = i == 0 ? 1 : c36 + 1;
        composite_clip_shaped(left, right, 32768.0f * gain, c36, progress, g);
        break;
    }
    // The passes return time signals; the step takes a spectrum when oversampling.
    const ClipStepRequest request{i, current, iterations, frame_iterations, oversample, relief_0, plain_limits};
    spectral_steps(request, relief_1, oversample, current);
    if (i < 0) restore_low_band(current);
  }
  // The flag belongs to the block, and a gap run that switched it off must not do so for the main
  // run after it.
  asymmetry_ = block_asymmetry;
  return current;
}

// Low-pass of the highs gap passes on a spectrum: a fade over Wb bins from
// about 4.8 kHz, zero above; the Nyquist pair is kept.
void ClipStereoStage::highs_gap_lowpass(float* x) const {
  // For n_ = 4096 at 48000 Hz, wb is 64 and k1 is 416: bins 416 to 479 fade from about 0.99 to
  // 0.01 and bins from 480 on are cleared. highs_gap_passes() computes the same edges and must be
  // changed along with this.
  const int wb = cleared_low_bits(n_ / 64 + 7);
  const int k1 = std::min(
      cleared_low_bits(std::clamp(static_cast<int>(static_cast<float>(4800LL * n_) / fs_), 0, n_ - wb) + 7), n_ / 2);
  for (int i = 0; i < wb && k1 + i < n_ / 2; ++i) {
    const float g = 1.0f - (static_cast<float>(i) + 0.5f) / static_cast<float>(wb);
    x[2 * (k1 + i)] *= g;
    x[2 * (k1 + i) + 1] *= g;
  }
  for (int f = 2 * (k1 + wb); f < n_; ++f) x[f] = 0.0f;
}

// Each pass clips the pair twice, once low-passed and once in full, then joins the low band of the
// first with the highs of the second in result buffer 0. Returns one weight per channel, from
// which process() derives the relief of the main run.
std::array<float, 2> ClipStereoStage::highs_gap_passes(int passes) {
  const int n = n_;
  const int wb = cleared_low_bits(n / 64 + 7);
  const int k1 = std::min(
      cleared_low_bits(std::clamp(static_cast<int>(static_cast<float>(4800LL * n) / fs_), 0, n - wb) + 7), n / 2);
  // The join runs from here up to k1. For n = 4096 at 48000 Hz that is bins 208 to 415, below
  // which the low-passed run is used alone.
  const int k2 =
      std::min(cleared_low_bits(std::min(n - 1, static_cast<int>(static_cast<float>(2400LL * n) / fs_)) + 7), n / 2);
  const FftSpec* spec = fft_spec(order_);
  std::array<float, 2> a{1.0f, 1.0f};
  for (int pass = 0; pass < passes; ++pass) {
    // The third pass runs a single iteration, the others three.
    const int m = pass == 2 ? 1 : 3;
    for (int c = 0; c < 2; ++c) {
      ClipChannel& ch = *block_.channels[c];
      float* x = ch.result(0);
      // The full input must be kept, since the low-pass and both runs overwrite result buffer 0.
      copy_plane(x, gap_saved_[c].data(), n);
      fft_forward_in_place(x, spec, ch.fft_work_buffer());
      highs_gap_lowpass(x);
      fft_inverse_in_place(x, spec, ch.fft_work_buffer());
    }
    // Neither run has short-frame passes or asymmetry runs.
    const int r_low = run_iterations(false, m, 0, 0, 0.0f, 0.0f, false, false, true, false);
    for (int c = 0; c < 2; ++c) {
      ClipChannel& ch = *block_.channels[c];
      // Must be taken out before the next line and the second run, which reuse the channel's
      // result buffers.
      copy_plane(ch.result(r_low), gap_low_clipped_[c].data(), n);
      copy_plane(gap_saved_[c].data(), ch.result(0), n);
    }
    // The full band's own result buffer, whichever the run ends in.
    const int r = run_iterations(settings_.oversampled_preclip, m, 1, 0, 0.0f, 0.0f, false, false, true, false);
    for (int c = 0; c < 2; ++c) {
      ClipChannel& ch = *block_.channels[c];
      uint8_t* fw = ch.fft_work_buffer();
      float* y = ch.result(r);
      float* low = gap_low_clipped_[c].data();
      if (pass == 0) {
        float* g = gap_low_of_full_[c].data();
        // y itself stays a time signal here, as the transform goes to g; it is needed again for
        // the join below.
        fft_forward(y, g, spec, fw);
        highs_gap_lowpass(g);
        fft_inverse_in_place(g, spec, fw);
        // Starting at 1 keeps the ratio defined for silence.
        double e_full = 1.0;
        double e_low = 1.0;
        for (int j = 0; j < n; ++j) {
          e_full += static_cast<double>(g[j]) * g[j];
          e_low += static_cast<double>(low[j]) * low[j];
        }
        const float p = std::pow(static_cast<float>(std::sqrt(e_full) / std::sqrt(e_low)), 1.25f);
        // The more low-band energy the highs cost in the full run, the smaller the weight. p = 1
        // gives 1, p = 0.95 gives 1 - (0.75 - 0.25) = 0.5, and p below about 0.917 gives 0. Later
        // passes reuse the value from the first.
        a[c] = 1.0f - std::clamp(15.0f * (1.0f - p) - 0.25f, 0.0f, 1.0f);
      }
      fft_forward_in_place(y, spec, fw);
      fft_forward_in_place(low, spec, fw);
      std::memcpy(y, low, sizeof(float) * 2 * static_cast<size_t>(std::max(k2, 0)));
      for (int i = 0; i < k1 - k2; ++i) {
        const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(k1 - k2 + 1);
        const int k = 2 * (k2 + i);
        y[k] = t * y[k] + (1.0f - t) * low[k];
        y[k + 1] = t * y[k + 1] + (1.0f - t) * low[k + 1];
      }
      float* x = ch.result(0);
      if (pass == 0 && y != x) {
        fft_inverse(y, x, spec, fw);
      } else if (pass == 0) {
        fft_inverse_in_place(x, spec, fw);
      } else {
        fft_inverse_in_place(y, spec, fw);
        // From the second pass on the join is only mixed in: a weight of 1 keeps the pass's input,
        // 0 takes the new join whole. y may be the same buffer as x, which works because each
        // sample is read before it is written.
        for (int j = 0; j < n; ++j) x[j] = a[c] * gap_saved_[c][static_cast<size_t>(j)] + (1.0f - a[c]) * y[j];
      }
    }
  }
  return a;
}

// Without the worker the two channels must run in turn, since both use block_.work. Beside it
// channel 1 is prepared by run_worker_job() in its own plane.
void ClipStereoStage::prepare_channels() {
  ClipChannel& c0 = *block_.channels[0];
  if (!block_.use_workers) {
    c0.prepare_block(block_.work, block_.in[0], block_.clean[0], block_.excess_curve, *block_.curve_rebuilt[0]);
    block_.channels[1]->prepare_block(block_.work, block_.in[1], block_.clean[1], block_.excess_curve,
                                      *block_.curve_rebuilt[1]);
    return;
  }
  mailbox_.sub_job = kPrepare;
  run_beside(
      jobs_, kWorker, worker_job_, true,
      [&] {
        c0.prepare_block(spectrum_[0].data(), block_.in[0], block_.clean[0], block_.excess_curve,
                         *block_.curve_rebuilt[0]);
      },
      [&] { run_worker_job(); });
}

// Splits both channels into three bands, clips each band as a stereo pair and composes the sum
// into the output buffers. True means at least one channel wrote its output, and process() then
// ends the block.
bool ClipStereoStage::prelimit() {
  ClipChannel* ch[2] = {block_.channels[0], block_.channels[1]};
  ChannelStep split([&ch](int c) { ch[c]->prelimit_split_bands(PrelimitForm::stereo); });
  run_channels(kChannelStep, split);
  const float level = 32768.0f * settings_.prelimit_level;
  for (int k = 0; k < 3; ++k) {
    float* const planes[2] = {ch[0]->prelimit_band(k), ch[1]->prelimit_band(k)};
    composite_clip(planes, clip_window_, clip_window_split_, level, settings_.per_channel_clip);
  }
  bool written[2] = {false, false};
  // Each channel sets its own element of written, so the two sides may run at once.
  ChannelStep compose([this, &ch, &written](int c) {
    written[c] = ch[c]->prelimit_compose(block_.out[c], ch[c]->counts().reference_energy, PrelimitForm::stereo) != 0;
  });
  run_channels(kChannelStep, compose);
  return written[0] || written[1];
}

// Both channels must have begun before the joint processing starts. That gets this object as its
// host and reaches the composite clips and run_channels() through it.
void ClipStereoStage::bass_protection(bool oversample) {
  ClipChannel& c0 = *block_.channels[0];
  ClipChannel& c1 = *block_.channels[1];
  c0.begin_bass_protection();
  c1.begin_bass_protection();
  float* const frames[2] = {c0.result(0), c1.result(0)};
  ChannelBassProtection* const states[2] = {&c0.bass_protection(), &c1.bass_protection()};
  StereoBassFlags flags;
  flags.all_bands = settings_.not_for_low_frequencies;
  flags.per_channel_clip = settings_.per_channel_clip;
  flags.single_sideband = single_sideband_;
  const StereoBassWindows windows{clip_window_, clip_window_split_};
  stereo_bass_.process(frames, oversample, states, flags, windows, *this);
}

// In per-channel mode each signal is held to the level by itself and no composite is formed.
// Otherwise the window arguments go unused, as run_half() picks the stage's own windows.
void ClipStereoStage::composite_clip(float* const planes[2], const float* window, const float*, float level,
                                     bool per_channel) {
  if (per_channel) {
    for (int c = 0; c < 2; ++c) {
      clip_envelope(planes[c], window, n_, 1, level, block_.channels[c]->factors());
    }
    return;
  }
  mailbox_.left = planes[0];
  mailbox_.right = planes[1];
  mailbox_.level = level;
  mailbox_.shaped = ShapedPassInputs{};
  mailbox_.with_mask = false;
  split_step(kComposite4x);
}

void ClipStereoStage::composite_clip_16x(float* const planes[2], const float*) {
  mailbox_.left = planes[0];
  mailbox_.right = planes[1];
  mailbox_.level = 8192.0f;
  mailbox_.shaped = ShapedPassInputs{};
  mailbox_.with_mask = false;
  split_step(kComposite16x);
}

void ClipStereoStage::composite_clip_shaped(float* const planes[2], const float* window, const float*, float level,
                                            float floor, bool per_channel, int count, float progress,
                                            float softness, bool asymmetry) {
  if (per_channel) {
    MemoryClip clip;
    clip.level = level;
    clip.floor = floor;
    clip.count = count;
    clip.force = true;
    clip.progress = progress;
    for (int c = 0; c < 2; ++c) {
      clip_with_memory(planes[c], window, n_, 1, BlockPart::whole, clip, block_.channels[c]->factors(),
                       peak_residue_[c].data());
    }
    return;
  }
  post_shaped(planes[0], planes[1], level, count, progress, softness, false);
  // Narrows what post_shaped() has just stored: asymmetry needs both the caller's wish and the
  // block's flag, so this must follow that call.
  mailbox_.shaped.asymmetry = asymmetry && asymmetry_;
  split_step(kCompositeShaped);
}

// Channel 0 here, channel 1 on the worker (or here after channel 0).
void ClipStereoStage::run_channels(int job, StereoChannelTask& task) {
  if (!block_.use_workers) {
    task.run(0);
    task.run(1);
    return;
  }
  mailbox_.sub_job = job;
  mailbox_.task = &task;
  run_beside(jobs_, kWorker, worker_job_, true, [&] { task.run(0); }, [&] { task.run(1); });
  // The task usually lives on the caller's stack, so the pointer must not outlast the call.
  mailbox_.task = nullptr;
}

void ClipStereoStage::process(const StereoBlock& block, const StereoStageSettings& settings) {
  // If any of these is absent the block is left alone and no output is written.
  if (!block.context || !block.mpx || !block.channels[0] || !block.channels[1] || !block.work) return;
  const WindowMasks* masks = block.context->window_masks;
  if (!masks) return;
  block_ = block;
  settings_ = settings;
  // The tables below take their lengths from this geometry, so it has to be set first.
  set_geometry(block.channels[0]->order(), block.context->sample_rate);
  MpxEncoder& mpx = *block.mpx;
  clip_window_ = block.channels[0]->clip_window() ? block.channels[0]->clip_window() : masks->input_window;
  clip_window_split_ = masks->edge_blended_window;
  mask_.inverse_window = masks->inverse_window;
  mask_.strictness = std::clamp(settings.mask_strictness, 0, 3);
  mask_.slew = settings.slew;
  mask_.slew.fs = fs_;
  mask_.slew.ssb_on = mpx.ssb_mode != 0;
  mask_.slew.ssb_type = mpx.ssb_type;
  // The quadrature signal is low-passed where channel 0's band limit cuts.
  const ClipLimitSettings& limits = block.channels[0]->settings().pass.limits;
  // Set ahead of fill_composite_tables(), which copies it into the port as the quadrature cutoff.
  mpx.audio_bandwidth = limits.band_limit_on ? static_cast<float>(limits.band_limit_hz) : 16000.0f;
  fill_composite_tables();
  // Passes that take the whole block even with a worker give it each one's
  // second channel to raise and lower.
  passes_.set_channel_host(block.use_workers && whole_block_passes_ ? this : nullptr);
  asymmetry_ = settings.asymmetry_allowed && mpx.composite_on;
  port_.asymmetry_level = settings.asymmetry_level;

  if (settings.not_for_low_frequencies) prepare_channels();
  // Channel 1's counts set the number of iterations for both channels in the main run. They are
  // read after the preparation above.
  const ClipPassCounts counts = block.channels[1]->counts();
  mask_.clip_demodulated_peaks = settings.clip_demodulated_peaks;
  mask_.demodulated_peaks_at = settings.demodulated_peaks_at;
  for (int c = 0; c < 2; ++c) {
    ClipChannel& ch = *block.channels[c];
    mask_.channels[c] = ChannelPeakClip{ch.residue_memory(), ch.factors(), ch.counts().strict};
  }
  const bool abp = settings.advanced_bass_protection;
  if (abp && settings.prelimit_after_bass_protection) bass_protection(block.oversample);
  // The prelimiter runs only after the channels were prepared or the bass protection has already
  // been through; the setting picks which side of it the bass protection falls on.
  if (settings.prelimit && (settings.not_for_low_frequencies || (abp && settings.prelimit_after_bass_protection))) {
    if (prelimit()) return;
  }
  if (abp && !settings.prelimit_after_bass_protection) bass_protection(block.oversample);
  block.channels[0]->pass().apply_band_levels(block.channels[0]->counts());
  block.channels[1]->pass().apply_band_levels(counts);

  const bool mask_mode = mpx.mask_enabled != 0;
  // The mask takes precedence: with it on, the multipath clipper is not used.
  const bool multipath = !mask_mode && mpx.multipath_clipper != 0;
  int passes = std::clamp(settings.highs_gap_mode, 0, 2);
  if (passes == 2 && settings.highs_gap_third_pass) passes = 3;
  const std::array<float, 2> a = passes > 0 ? highs_gap_passes(passes) : std::array<float, 2>{1.0f, 1.0f};
  // Relief is the complement of the gap weight, so it is 0 when no gap pass ran and grows to 1
  // where the highs cost the low band most.
  const int index = run_iterations(block.oversample, counts.iterations, counts.iterations_2x, counts.iterations,
                                   1.0f - a[0], 1.0f - a[1], mask_mode, multipath, false, true);
  for (int c = 0; c < 2; ++c) {
    ClipChannel& ch = *block.channels[c];
    ch.emit_output(block.out[c], index, ch.counts().reference_energy);
  }
  const BlockContext* cc = mpx.composite_context;
  // The encoder's output is finished only with a frame of the 4x length, the same condition under
  // which its window fits the block.
  if (cc && cc->window_masks && cc->fft_order == order_ + 2) {
    mpx.finish_block_output(cc->window_masks->input_window, cc->window_masks->input_window);
  }
}

}  // namespace kalvora
