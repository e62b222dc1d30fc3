/*
 * Holds the low band of an interleaved stereo block under a ceiling, then passes the recombined
 * block through a spectral filter that compares it with the block's spectrum from before the
 * clipping. process() gathers the values of one block in call_ and runs two parts over both
 * channels: the first splits off bass and highs, the second clips, smooths, recombines and
 * filters. Between the parts the flattening t is computed from the bass of both channels, so the
 * second part cannot start before both have finished the first. During the parts a channel writes
 * its audio to its own lane and bin buffers.
 */
#include "dsp/agc/bass_protection.h"

#include <algorithm>
#include <cmath>

#include "dsp/agc/bass_split.h"
#include "platform/fft.h"
#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr float kProtectionHalfPi = 1.5707964f;

}  // namespace

BassProtection::BassProtection(const StageWorkspace& workspace, float* shared,
                               BassProtectionSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  first_spectral_filter = std::make_unique<BassProtectionFilter>(workspace);
  second_spectral_filter = std::make_unique<BassProtectionFilter>(workspace);
  // A spectrum of N samples takes N + 2 floats, so the spare floats let each plane hold either
  // samples or a spectrum at the largest size. finish_channel relies on this when it keeps a
  // spectrum in the output plane.
  for (LaneBuffers& lane : lanes_) {
    for (AlignedFloats* b : {&lane.input, &lane.reference, &lane.low, &lane.high, &lane.out, &lane.plane})
      *b = AlignedFloats(alloc_filled_floats(kMaxPairs + 16, 0.0f));
  }
}

void BassProtection::use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job;
  if (thread_workspaces != nullptr) set_up({.thread_workspaces = thread_workspaces});
}

// Lane 1 is the one lane with work here, and a call that arrives while no part is under way does
// nothing.
void BassProtection::run_lane_job(int32_t lane) {
  if (lane == 1 && part_ != Part::kNone) run_part(1);
}

void BassProtection::run_parts(Part part) {
  // part_ must be set before the channels start: a job on the worker carries no part of its own,
  // and run_part picks the step from this field.
  part_ = part;
  run_split_channels(split_jobs_, job_, 2, use_workers, [this](int32_t c) { run_part(c); });
  part_ = Part::kNone;
}

void BassProtection::run_part(int32_t c) {
  if (part_ == Part::kSplit) {
    split_channel(c);
  } else if (part_ == Part::kFinish) {
    finish_channel(c);
  }
}

void BassProtection::lowpass(int32_t c, float lower_hz, float upper_hz, const float* input, float* low) {
  bass_lowpass_channel(fft_order(), sample_rate, lower_hz, upper_hz, input, low, lanes_[c].plane.get(),
                       lane_fft_buffer(c));
}

uint8_t* BassProtection::lane_fft_buffer(int32_t c) const {
  // The transforms use this buffer as scratch, so the channels may run at the same time only if
  // channel 1 has a thread buffer of its own. Without one it borrows the stage's buffer, which
  // needs the channels to run one after the other.
  return c == 0 || thread_fft_buffer(c) == nullptr ? fft_work_buffer() : thread_fft_buffer(c);
}

void BassProtection::forward(int32_t c, const float* samples, float* spectrum) {
  const FftSpec* spec = fft_spec(fft_order());
  if (!spec) return;
  std::copy(samples, samples + fft_size(), spectrum);
  fft_forward_in_place(spectrum, spec, lane_fft_buffer(c));
}

// The spectral filter on one channel, as its stereo frame does it for that
// side: the limited spectrum (`spectrum` mode) or its samples.
void BassProtection::spectral_step(int32_t c, BassProtectionFilter& filter, bool frame_runs, const float* processed,
                                   float* destination, const float* reference, bool spectrum) {
  const int32_t half = fft_size() / 2;
  float* plane = lanes_[c].plane.get();
  // The destination gets the unfiltered signal first, so a skipped frame passes the block on
  // unchanged.
  if (spectrum) {
    forward(c, processed, destination);
  } else {
    std::copy(processed, processed + fft_size(), destination);
  }
  if (!frame_runs) return;
  float* bins = call_.bins[c];
  forward(c, processed, plane);
  for (int32_t k = 0; k <= half; ++k) {
    bins[4 * k] = plane[2 * k];
    bins[4 * k + 1] = plane[2 * k + 1];
    bins[4 * k + 2] = reference[2 * k];
    bins[4 * k + 3] = reference[2 * k + 1];
  }
  // The filter's loops stop before bin N/2, so that record is cleared by hand here and the bin is
  // forced to zero again after the filter.
  bins[4 * half] = bins[4 * half + 1] = bins[4 * half + 2] = bins[4 * half + 3] = 0.0f;
  filter.filter_bins(bins, filter.channel_weight[c]);
  for (int32_t k = 0; k <= half; ++k) {
    plane[2 * k] = bins[4 * k];
    plane[2 * k + 1] = bins[4 * k + 1];
  }
  plane[2 * half] = plane[2 * half + 1] = 0.0f;
  if (spectrum) {
    std::copy(plane, plane + fft_size() + 2, destination);
  } else {
    const FftSpec* spec = fft_spec(fft_order());
    if (!spec) return;
    fft_inverse_in_place(plane, spec, lane_fft_buffer(c));
    std::copy(plane, plane + fft_size(), destination);
  }
}

void BassProtection::prepare_filter(BassProtectionFilter& filter) {
  if (filter.fft_order() != fft_order()) filter.set_up({.fft_order = fft_order(), .overlap_shift = 0});
  filter.sample_rate = sample_rate;
  // The table is brought up to date before the parts start, because filter_bins is const and reads
  // it for both channels, possibly at the same time. The rate has to be stored first, since the
  // table's bins are derived from it.
  filter.update_fade_table();
}

void BassProtection::process(const BlockContext* context, float*, float* input, float* output) {
  const BassProtectionSettings& s = *settings;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  sample_rate = context->sample_rate;
  const int32_t n = fft_size();
  // In each of these cases the block is delivered unprocessed. The checks follow set_up so that
  // they see the new size, and the size limits keep the lane buffers and the filter's fade table
  // from being overrun. The negated comparison also catches a NaN rate.
  if (work_area() == nullptr || context->block_length != n || n > kMaxPairs || n < 4 || !(sample_rate > 0.0f) ||
      n / 2 > BassProtectionFilter::kMaxHalfSize) {
    copy_interleaved(input, output, plane_length(context));
    return;
  }
  const WindowMasks* masks = context->window_masks;
  Call& call = call_;
  call = Call{};
  call.input = input;
  call.smooth = masks ? masks->input_window_pairs : nullptr;
  call.unwindow = masks ? masks->inverse_floored_window_pairs : nullptr;
  call.window = masks ? masks->floored_window_pairs : nullptr;
  // The smoothing after the first clip doubles these corners, so 125 to 175 Hz is followed by 250
  // to 350 Hz.
  call.first_lower = s.two_steps ? 62.5f : 125.0f;
  call.first_upper = s.two_steps ? 87.5f : 175.0f;
  const float clip_percent = finite_or(s.clip_level, 0.0f);
  call.deep_percent = finite_or(s.deep_bass_boost, 0.0f);
  call.two_steps = s.two_steps != 0;
  // A drive at or below zero would make the ceiling infinite (NaN in the
  // deep-bass curve).
  const float drive = drive_offset + 1.0f;
  // A clip level of 50 with a drive offset of 1 gives 327.68 / 2 * 50 = 8192; a level of 100 at
  // unit drive gives 32768.
  call.d = 327.68f / (drive > 1e-6f ? drive : 1.0f) * clip_percent;
  const float q = std::sqrt(std::max(0.01f * call.deep_percent, 0.0f));
  // The curve is a * sin(b * x). At 50 percent boost q is 0.707, so quiet bass is raised by 1.1107
  // / 0.896 = 1.24. The 1e-25 terms keep a zero boost or a zero ceiling from dividing by zero.
  call.a = call.d / (std::sin(q * kProtectionHalfPi) + 1e-25f);
  call.b = kProtectionHalfPi / (call.d + 1e-25f) * q;

  // The spectral filters' frames take two scratch buffers, which hold the
  // channels' bin records here; without them the frames are skipped.
  ScratchPool* pool = context->scratch_pool;
  float* x = pool != nullptr ? claim_ss(pool) : nullptr;
  float* y = pool != nullptr ? claim_ss(pool) : nullptr;
  for (BassProtectionFilter* filter : {first_spectral_filter.get(), second_spectral_filter.get()}) prepare_filter(*filter);
  // Each channel needs one of the two buffers, so missing either one turns off both filters for
  // this block.
  const bool frames_run = x != nullptr && y != nullptr && first_spectral_filter->work_area() != nullptr;
  call.first_frame_runs = frames_run && first_spectral_filter->sample_rate > 0.0f;
  call.second_frame_runs = frames_run && second_spectral_filter->sample_rate > 0.0f &&
                           second_spectral_filter->work_area() != nullptr;
  call.bins[0] = x;
  call.bins[1] = y;

  run_parts(Part::kSplit);
  // The ceiling follows the window, flattened toward d when the block's ends
  // already carry bass above it.
  auto smooth = [&call](int32_t j) { return call.smooth ? call.smooth[j] : 1.0f; };
  // Looks at the first left and the last right sample. With d = 20000, a window of 0 and 5000 of
  // bass there, t becomes 0.25, so the ceiling at that end is 5000 and the bass passes uncut,
  // while under a window of 1 it stays at 20000.
  const float u0 = std::fabs(lanes_[0].low[0]) - call.d * smooth(0);
  const float u1 = std::fabs(lanes_[1].low[n - 1]) - call.d * smooth(2 * n - 1);
  call.t = std::min(1.0f, std::max({0.0f, u0, u1}) / std::max(1.0f, call.d));
  run_parts(Part::kFinish);

  for (int32_t c = 0; c < 2; ++c) {
    const float* out = lanes_[c].out.get();
    for (int32_t p = 0; p < n; ++p) output[2 * p + c] = out[p];
  }
  if (pool != nullptr) {
    release_ss(pool, y);
    release_ss(pool, x);
  }
  // The call points at the caller's input, the context's masks and buffers already released;
  // clearing it keeps those pointers from outliving the block.
  call = Call{};
}

// The channel's reference spectrum, its bass and its highs.
void BassProtection::split_channel(int32_t c) {
  const Call& call = call_;
  const int32_t n = fft_size();
  LaneBuffers& lane = lanes_[c];
  float* in = lane.input.get();
  for (int32_t p = 0; p < n; ++p) in[p] = call.input[2 * p + c];
  forward(c, in, lane.reference.get());
  lowpass(c, call.first_lower, call.first_upper, in, lane.low.get());
  float* low = lane.low.get();
  float* high = lane.high.get();
  // The highs are what the lowpass leaves over, so low plus high gives the input back apart from
  // rounding.
  for (int32_t p = 0; p < n; ++p) high[p] = in[p] - low[p];
}

// The rest of the stage on one channel, into its output plane.
void BassProtection::finish_channel(int32_t c) {
  const Call& call = call_;
  const int32_t n = fft_size();
  LaneBuffers& lane = lanes_[c];
  float* low = lane.low.get();
  float* high = lane.high.get();
  float* out = lane.out.get();
  float* reference = lane.reference.get();
  const float d = call.d;
  auto smooth = [&call, c](int32_t p) { return call.smooth ? call.smooth[2 * p + c] : 1.0f; };
  for (int32_t p = 0; p < n; ++p) {
    const float ceiling = d * (call.t + (1.0f - call.t) * smooth(p));
    low[p] = std::min(ceiling, std::max(-ceiling, low[p]));
  }
  // Clipping creates harmonics above the bass band. The second lowpass, an octave higher, removes
  // them and still has a gain of 1 over the whole band of the first one.
  lowpass(c, 2.0f * call.first_lower, 2.0f * call.first_upper, low, low);
  for (int32_t p = 0; p < n; ++p) low[p] += high[p];

  if (call.deep_percent > 0.0f) {
    // The filter hands back a spectrum; the deep split starts from it.
    float* deep = lane.input.get();  // the channel's input is work space from here on
    // The output plane is free until the final sum of this branch, so it holds the spectrum for
    // now.
    float* spectrum = lane.out.get();
    spectral_step(c, *first_spectral_filter, call.first_frame_runs, low, spectrum, reference, true);
    const FftSpec* spec = fft_spec(fft_order());
    if (spec) {
      std::copy(spectrum, spectrum + n + 2, lane.plane.get());
      fft_inverse_in_place(lane.plane.get(), spec, lane_fft_buffer(c));
      std::copy(lane.plane.get(), lane.plane.get() + n, deep);
    }
    lowpass(c, 0.0f, 125.0f, deep, low);
    for (int32_t p = 0; p < n; ++p) high[p] = deep[p] - low[p];
    // Slope (q pi/2) / sin(q pi/2) at zero; an input of d maps to d.
    for (int32_t p = 0; p < n; ++p) {
      // The curve has to see the level without the window; otherwise the faded ends of the block
      // would count as quiet bass and get more gain than the middle. Z undoes the window before
      // the sine and W restores it afterwards.
      const float zj = call.unwindow ? call.unwindow[2 * p + c] : 1.0f;
      const float wj = call.window ? call.window[2 * p + c] : 1.0f;
      // The clamp stops at the crest of the sine. Past a quarter period the curve would turn
      // louder bass into a smaller output.
      low[p] = std::sin(std::clamp(low[p] * call.b * zj, -kProtectionHalfPi, kProtectionHalfPi)) * call.a * wj;
    }
    lowpass(c, 125.0f, 250.0f, low, low);
    for (int32_t p = 0; p < n; ++p) out[p] = low[p] + high[p];
  } else {
    spectral_step(c, *first_spectral_filter, call.first_frame_runs, low, out, reference, false);
  }

  if (call.two_steps) {
    // The second step is measured against its own input, so the reference is overwritten here; the
    // first spectral filter has to be done with it by then.
    forward(c, out, reference);
    lowpass(c, 125.0f, 175.0f, out, low);
    for (int32_t p = 0; p < n; ++p) {
      high[p] = out[p] - low[p];
      // This step leaves out t, so the ceiling follows the window all the way down at the ends of
      // the block.
      const float ceiling = d * smooth(p);
      low[p] = std::min(ceiling, std::max(-ceiling, low[p]));
    }
    lowpass(c, 250.0f, 350.0f, low, low);
    for (int32_t p = 0; p < n; ++p) low[p] += high[p];
    spectral_step(c, *second_spectral_filter, call.second_frame_runs, low, out, reference, false);
  }
}

// Takes the slope of the deep-bass curve at zero by sending an input of 0.0001 through it and
// scaling the result by 10000. The drive can be left out because this slope does not depend on the
// size of the ceiling. At 50 percent boost the slope is 1.24 and the result 1 + 1.4 * 0.24 = 1.34.
// Without boost the sine is 0 and the max holds the result at 1.
float BassProtection::level_factor() const {
  const float c = finite_or(settings->clip_level, 0.0f);
  const float p = finite_or(settings->deep_bass_boost, 0.0f);
  const float s = std::sqrt(std::max(0.01f * p, 0.0f));
  const float w = 327.68f * c;
  const float x = std::clamp(kProtectionHalfPi * s / (w + 1e-25f) * 0.0001f, -kProtectionHalfPi, kProtectionHalfPi);
  const float e = w / (std::sin(kProtectionHalfPi * s) + 1e-25f) * std::sin(x) * 10000.0f;
  return 1.0f + 1.4f * (std::max(e, 1.0f) - 1.0f);
}

}  // namespace kalvora
