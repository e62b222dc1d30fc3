/*
 * Compresses and limits one band of each channel in place, block by block. prepare_block turns the
 * settings into coefficients, tables and switches and claims two scratch buffers; after that each
 * channel gets a detector signal, raw gains from it, and smoothed gains. Once the channels are
 * smoothed their gains can be linked, and only then are they applied to the audio. process runs
 * this whole sequence for a stand-alone stage, while the separate steps let a caller arrange bands
 * and threads itself. Tails, raw gain history and loop state stay in the object between blocks, so
 * blocks must come in order.
 */
#include "dsp/dynamics/band_dynamics_b.h"

#include <algorithm>

#include "dsp/common/cross_fade_framing.h"
#include "dsp/common/curve_sampling.h"
#include "dsp/dynamics/band_b_detector.h"
#include "platform/fft.h"
#include "settings/compressor_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

// Sizes the per-channel planes allocated in the constructor; channel counts are clamped to it
// before they index those planes.
constexpr int32_t kBandBChannels = 8;
constexpr int32_t kLargestBandBOrder = 12;

// Flattens the envelope record and its core record into the one plain record the set-up
// computation takes. e.core is dereferenced without a test, so it must be set. Integer switches
// become bools here, while the two scales come from the stage and not from the settings.
BandBSetupSettings setup_settings_of(const CompressorEnvelopeSettings& e, float threshold_scale, float limit_scale,
                                     float rate) {
  const CompressorSettings& q = *e.core;
  BandBSetupSettings s;
  s.density = q.density;
  s.aggressiveness = q.aggressiveness;
  s.attack_time_factor = q.attack_time_factor;
  s.release_time_factor = q.release_time_factor;
  s.threshold = q.threshold;
  s.knee_db = q.knee;
  s.attack_ms = q.attack;
  s.release_ms = q.release;
  s.detection_type = q.detection_type;
  s.feedback = q.feedback;
  s.ratio = q.ratio;
  s.limit_level = q.limit_level;
  s.gate_level = q.gate_level;
  s.auto_attack_shape = e.auto_fix_attack_shape != 0;
  s.attack_shape = e.attack_shape;
  s.auto_release_shape = e.auto_fix_release_shape != 0;
  s.release_shape = e.release_shape;
  s.release_temperature_effect = e.release_oil_temperature_effect;
  s.max_release_speed_db = e.max_release_speed;
  s.attack_temperature_effect = e.attack_oil_temperature_effect;
  s.max_attack_speed_db = e.max_attack_speed;
  s.exponential_release = e.exponential_release;
  s.peak_mode = e.peak_mode;
  s.attack_decay_switch = e.attack_decay_switch != 0;
  s.attack_temperature_rise = e.attack_oil_temperature_rise_speed;
  s.release_temperature_rise = e.release_oil_temperature_rise_speed;
  s.release_gate_speed = e.release_gate_speed;
  s.release_gate_stop = e.release_gate_stop;
  s.density_drive = e.density_drive;
  s.threshold_scale = threshold_scale;
  s.limit_scale = limit_scale;
  s.sample_rate = rate;
  return s;
}

// Takes the settings alone, without the stage's scales or any channel state, so one evaluation per
// block serves all channels. The limit level goes in as set, not multiplied by limit_scale.
BandLoopSwitchSettings switch_settings_of(const CompressorEnvelopeSettings& e) {
  const CompressorSettings& q = *e.core;
  BandLoopSwitchSettings s;
  s.exponential_release = e.exponential_release;
  s.max_attack_speed = e.max_attack_speed;
  s.max_release_speed = e.max_release_speed;
  s.feedback = q.feedback;
  s.detection_type = q.detection_type;
  s.peak_mode = e.peak_mode;
  s.release_gate_stop = e.release_gate_stop;
  s.gate_level = q.gate_level;
  s.limit_before_compress = q.limit_before_compress != 0;
  s.limit_level = q.limit_level;
  return s;
}

}  // namespace

// Every plane is one allocation with the channels one after another, so channel c starts at c
// times the plane's stride. Gain-like tails start at 1, which changes nothing when multiplied in;
// signal tails start at 0.
BandDynamicsB::BandDynamicsB(const StageWorkspace* thread_workspaces, CompressorEnvelopeSettings* settings_record)
    : settings(settings_record),
      raw_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandLoopMaxSamples, 0.0f)),
      smoothed_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kSmoothedStride, 0.0f)),
      coupled_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandLoopMaxSamples, 0.0f)),
      detector_tail_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandBDetectorTailSize, 0.0f)),
      limit_tail_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandBDetectorTailSize, 0.0f)),
      limit_factor_tail_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandBDetectorTailSize, 0.0f)),
      gain_tail_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandBDetectorTailSize, 1.0f)),
      raw_history_(alloc_filled_floats(static_cast<size_t>(kBandBChannels) * kBandBDetectorTailSize, 1.0f)),
      unity_(alloc_filled_floats(kBandLoopMaxSamples, 1.0f)) {
  // The first workspace doubles as the stage's own, so the array needs at least one entry.
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
  reset();
}

BandDynamicsB::~BandDynamicsB() = default;

// Puts back the loop checkpoints, meters, scales and gain statistics. The tails, the raw gain
// history and the kept geometry stay as they are; restart_running_state is the call that also
// clears the started flags. A caller that sets threshold_scale or limit_scale must set them again
// afterwards.
void BandDynamicsB::reset() {
  ProcessingStage::reset();
  for (int32_t c = 0; c < kBandBChannels; ++c) {
    loop_[c].checkpoint = BandState{};
    // apply_channel_output reads this value even for a block whose loop did not run, so it starts
    // at unity.
    loop_[c].gate_at_split = 1.0f;
    output_[c].gain_meter = 0.0f;
    output_[c].total_gain_meter = 1.0f;
    output_[c].gate_meter = 1.0f;
  }
  threshold_scale = 1.0f;
  limit_scale = 1.0f;
  clear_state();
}

// Besides the reset, marks the channels as not started, the state that fill_channel_start_values
// ends by setting the flag to 1.
void BandDynamicsB::restart_running_state() {
  reset();
  channel_started_.fill(0);
}

// Gives one channel the state of a stream that has just begun: gains and gain histories at 1,
// signal tails at 0. It touches that channel's part of the planes only.
void BandDynamicsB::fill_channel_start_values(int32_t channel) {
  const auto c = static_cast<size_t>(channel);
  std::fill_n(raw_.get() + c * kBandLoopMaxSamples, kBandLoopMaxSamples, 1.0f);
  std::fill_n(smoothed_.get() + c * kSmoothedStride, kSmoothedStride, 1.0f);
  std::fill_n(coupled_.get() + c * kBandLoopMaxSamples, kBandLoopMaxSamples, 1.0f);
  std::fill_n(detector_tail_.get() + c * kBandBDetectorTailSize, kBandBDetectorTailSize, 0.0f);
  std::fill_n(limit_tail_.get() + c * kBandBDetectorTailSize, kBandBDetectorTailSize, 0.0f);
  std::fill_n(limit_factor_tail_.get() + c * kBandBDetectorTailSize, kBandBDetectorTailSize, 1.0f);
  std::fill_n(gain_tail_.get() + c * kBandBDetectorTailSize, kBandBDetectorTailSize, 1.0f);
  std::fill_n(raw_history_.get() + c * kBandBDetectorTailSize, kBandBDetectorTailSize, 1.0f);
  // The geometry describes the tails just overwritten, and carries_across_blocks decides from it
  // whether they may be used, so the two are put back together.
  kept_geometry_[c] = KeptGeometry{};
  limit_release_[c] = BandLimitRelease{};
  channel_started_[c] = 1;
}

// The bins and their total are cleared together to stay in step. Meters and running gains are
// untouched, so this can be called without a jump in the audio.
void BandDynamicsB::clear_state() {
  for (BandOutputChannel& o : output_) {
    std::fill(std::begin(o.gain_histogram), std::end(o.gain_histogram), uint64_t{0});
    o.gain_histogram_total = 0;
  }
}

// Without settings the gain is neutral. Otherwise a drive of 2.0 with an output level of 0.5 gives
// 1.0.
float BandDynamicsB::output_gain() const {
  if (settings == nullptr || settings->core == nullptr) return 1.0f;
  return settings->core->drive * settings->core->output_level;
}

// Rebuilds the weights of the detector spectrum only when something they depend on has changed. It
// reads sample_rate and fft_size(), so both must already be those of the current block.
void BandDynamicsB::build_sidechain_weights() {
  const CompressorSettings& q = *settings->core;
  const int32_t n = fft_size();
  // The band switch stands for both halves: with bs1770_band on and the other two off, head and
  // bass are both 1.
  const uint8_t head = (q.bs1770_head != 0 || q.bs1770_band != 0) ? 1 : 0;
  const uint8_t bass = (q.bs1770_bass != 0 || q.bs1770_band != 0) ? 1 : 0;
  const uint8_t peq = q.peq_on != 0 ? 1 : 0;
  // Set before the early return below, because the detector reads it on blocks that reuse the
  // weights too.
  weighting_ = head != 0 || bass != 0 || peq != 0;
  // The curve's change counter counts only while the PEQ is on. Edits made while it is off cause
  // no rebuild, and switching it on changes weights_peq_, which does.
  if (weights_rate_ == sample_rate && weights_n_ == n && weights_head_ == head && weights_bass_ == bass &&
      weights_peq_ == peq && (peq == 0 || weights_counter_ == q.curve.change_counter)) {
    return;
  }
  weights_rate_ = sample_rate;
  weights_n_ = n;
  weights_head_ = head;
  weights_bass_ = bass;
  weights_peq_ = peq;
  weights_counter_ = q.curve.change_counter;
  sample_curve_to_bins(q.curve, sample_rate, n, peq_curve_bins_.data(), false);
  build_band_b_sidechain_weights(head != 0, bass != 0, peq != 0 ? peq_curve_bins_.data() : nullptr, sample_rate, n,
                                 sidechain_weights_.data());
}

// Sets up everything the channel steps share. It checks the geometry before claiming buffers, so a
// refused block holds none. After a true result the caller owes a release_block_buffers; after
// false the other steps return without doing anything.
bool BandDynamicsB::prepare_block(const BlockContext* context) {
  // Cleared first, so that each early return below leaves the channel steps switched off.
  block_ready_ = false;
  // The gain arrays and weight tables hold an FFT of at most 4096 points.
  if (context->fft_order < 1 || context->fft_order > kLargestBandBOrder) return false;
  if (context->window_masks == nullptr || context->scratch_pool == nullptr) return false;
  // The size test on the next line reads fft_size(), so a new order has to be taken over before
  // it.
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  // The block must fill the FFT exactly: at order 12 only a length of 4096 passes. An overlap from
  // 0 up to the whole block is accepted.
  if (context->block_length != fft_size() || context->overlap < 0 || context->overlap > fft_size()) return false;
  fade_table_ = context->window_masks->shape_ratio_a;
  tail_table_ = context->window_masks->inverse_window;
  // Bands of a multiband engine undo the window with the guarded inverse; the stand-alone stage
  // uses the plain one.
  limit_restore_ = split_band != 0 ? context->window_masks->guarded_inverse_window : tail_table_;
  input_window_ = context->window_masks->input_window;
  block_length_ = fft_size();
  lookahead_length_ = context->overlap;
  // Must precede build_sidechain_weights, which uses the rate both as a key and to place the
  // weights.
  sample_rate = context->sample_rate;
  pool_ = context->scratch_pool;
  build_sidechain_weights();

  normalized_ = claim_scratch_a(pool_, "normalized_");
  input_ = claim_scratch_a(pool_, "input_");
  // Both buffers are needed. If only one could be claimed, it goes back to the pool at once.
  if (normalized_ == nullptr || input_ == nullptr) {
    release_block_buffers();
    return false;
  }
  // Coupled gains of an earlier block must not be applied to this one, so applied_gains falls back
  // to the smoothed gains until a channel is marked again.
  std::fill(std::begin(coupled_valid), std::end(coupled_valid), uint8_t{0});

  const CompressorEnvelopeSettings& e = *settings;
  const CompressorSettings& q = *e.core;
  setup_ = compute_band_b_setup(setup_settings_of(e, threshold_scale, limit_scale, sample_rate));
  // The derived shape factors go back into the settings record, so this call writes to the record
  // as well as reading it.
  settings->shape_factor_attack = setup_.shape_factor_attack;
  settings->shape_factor_release = setup_.shape_factor_release;
  // The curve table depends on the knee factor and the ratio alone; a threshold change that leaves
  // both as they were keeps the table.
  if (setup_.knee_factor != curve_knee_key_ || q.ratio != curve_ratio_key_) {
    curve_knee_key_ = setup_.knee_factor;
    curve_ratio_key_ = q.ratio;
    build_gain_curve_table(setup_.knee_factor, q.ratio, gain_curve_table_.data());
  }
  const int32_t g = limit_ramp_length(sample_rate, e.limit_speed);
  // The ramps depend on the block length as well as on the limiter speed, so a change of either
  // rebuilds them.
  if (g != limit_ramp_length_ || block_length_ != ramp_block_key_) {
    limit_ramp_length_ = g;
    ramp_block_key_ = block_length_;
    build_limit_ramps(g, block_length_, limit_ramp_.data(), limit_ramp_grouped_.data());
  }
  // The key is updated only when the table is built. If the decay changes while exponential
  // release is off, the keys still differ once it is switched on, and the table is built then.
  if (e.exponential_release > 0.0f && setup_.coefficients.release_decay != shape_key_) {
    shape_key_ = setup_.coefficients.release_decay;
    build_level_shape_table(shape_key_, level_shape_table_.data());
  }
  switches_ = evaluate_band_loop_switches(switch_settings_of(e));
  split_index_ = band_split_index(block_length_, lookahead_length_);
  smoothing_radius_ = gain_smoothing_radius(sample_rate, e.lowpass_filter_frequency, block_length_);
  hold_distance_ = gain_hold_distance(sample_rate, e.look_ahead);
  // Set last, when all the shared values are in place for the channel steps.
  block_ready_ = true;
  return true;
}

// Writes the channel's detector signal to detector_output and updates its detector tail. Different
// channels may run at once as long as each has its own fft_work, since the other data written
// belongs to one channel.
void BandDynamicsB::prepare_weighted_signal(float* band_input, float* detector_output, int32_t channel,
                                            uint8_t* fft_work, const SplitSpectrum& split) {
  if (!block_ready_ || channel < 0 || channel >= kBandBChannels) return;
  // Comes before the detector, which reads the tail that a fresh channel must have filled with
  // start values.
  start_channel(channel);
  BandBDetectorGeometry g;
  g.fft_size = block_length_;
  g.block_length = block_length_;
  g.lookahead = lookahead_length_;
  g.fade_table = fade_table_;
  g.tail_table = tail_table_;
  g.fft = fft_spec(fft_order());
  g.fft_work = fft_work;
  g.split = split;
  prepare_band_b_detector(weighting_, settings->core->drive, sidechain_weights_.data(), g, plane(band_input, channel),
                          plane(detector_output, channel),
                          detector_tail_.get() + static_cast<size_t>(channel) * kBandBDetectorTailSize);
}

// Gathers what the gain loop needs for one channel without running it, so that several members can
// run together. The member holds pointers into this object and the given planes, which must
// outlive the run. On false the member is left as it was. The end is cut to the block length,
// while start is taken as given.
bool BandDynamicsB::band_loop_member(const float* detector_planes, int32_t channel, const float* aux, int32_t start,
                                     int32_t end, float gain, BandLoopMember& member) {
  if (!block_ready_ || channel < 0 || channel >= kBandBChannels) return false;
  member.coefficients = &setup_.coefficients;
  member.tables = BandLoopTables{gain_curve_table_.data(), level_shape_table_.data()};
  member.channel = &loop_[channel];
  member.call.input_planes = plane(detector_planes, channel);
  // Without a release weight plane, a plane of ones gives every sample the same weight.
  member.call.release_weights = aux != nullptr ? aux : unity_.get();
  member.call.start = start;
  member.call.end = std::min(end, block_length_);
  member.call.release_multiplier = gain;
  member.call.raw_gains = raw_gains(channel);
  return true;
}

void BandDynamicsB::compute_band_gains(const float* detector_planes, int32_t channel, const float* aux,
                                       int32_t start, int32_t end, float gain) {
  BandLoopMember member;
  if (!band_loop_member(detector_planes, channel, aux, start, end, gain, member)) return;
  // The qualified name is needed: the method of the same name hides the free function here.
  kalvora::compute_band_gains(*member.coefficients, member.tables, switches_, split_index_, *member.channel,
                              member.call);
}

// Averages, then corrects the block's head with the last block's gains, then holds. The hold has
// to come last, as it works in place on the finished averages. Raw gains are kept, since the head
// correction still reads them.
void BandDynamicsB::smooth_channel_gains(int32_t channel) {
  if (!block_ready_ || channel < 0 || channel >= kBandBChannels) return;
  float* smoothed = smoothed_gains(channel);
  if (smoothing_radius_ > 0) {
    average_gains(raw_gains(channel), smoothed, block_length_, smoothing_radius_);
  } else {
    std::copy(raw_gains(channel), raw_gains(channel) + block_length_, smoothed);
  }
  average_head_over_last_block(channel, raw_gains(channel), smoothed);
  hold_gains(smoothed, block_length_, hold_distance_);
}

// The last test compares with the geometry limit_tail stored for the previous block, so the first
// block after a change of length or overlap carries nothing over. Head and tail overlap may touch
// but not cross: a block of 4096 passes with an overlap of 2048, not with 2049.
bool BandDynamicsB::carries_across_blocks(int32_t channel) const {
  // A band of a multiband engine: the blocks overlap and the output stage
  // cross-fades them, so the gains of one block's overlap meet the next's.
  return split_band != 0 && lookahead_length_ > 0 && 2 * lookahead_length_ <= block_length_ &&
         kept_geometry_[channel].block_length == block_length_ &&
         kept_geometry_[channel].overlap == lookahead_length_;
}

void BandDynamicsB::average_head_over_last_block(int32_t channel, const float* raw, float* smoothed) {
  // The averaging window is cut at the block's start; the last block's raw
  // gains before its overlap are the samples before this block's first.
  const int32_t hop = block_length_ - lookahead_length_;
  // This block's sample 0 follows the last block's sample hop - 1. With 4096 samples, an overlap
  // of 1024 and a radius of 100, hop is 3072 and raw gains 2972 to 3071 are kept for the next
  // block.
  const int32_t kept = std::min(smoothing_radius_, hop);
  float* history = raw_history_.get() + static_cast<size_t>(channel) * kBandBDetectorTailSize;
  if (smoothing_radius_ > 0 && carries_across_blocks(channel))
    average_head_with_history(raw, history, kept, smoothed, block_length_, smoothing_radius_);
  // Stored after the averaging above, which still needs the last block's values from the same
  // place. It is stored even when nothing was carried in, so that the next block can carry.
  if (split_band != 0 && kept > 0) std::copy(raw + hop - kept, raw + hop, history);
}

// Does what smooth_channel_gains does for each pair of band and channel, with the averages joined.
// A pair must not be listed twice, as each plane is written separately.
void BandDynamicsB::smooth_gains_together(BandDynamicsB* const* bands, const int32_t* channels, int32_t count) {
  // Planes with the same radius and length average together, neighbours or
  // not: each plane's average is its own, so the grouping changes no bits.
  constexpr int32_t kMostPlanes = 16;
  // The local arrays hold 16 planes, and entries past that are left unsmoothed, so longer lists
  // need several calls.
  count = std::clamp(count, 0, kMostPlanes);
  bool taken[kMostPlanes] = {};
  for (int32_t k = 0; k < count; ++k) {
    const int32_t c = channels[k];
    if (taken[k] || !bands[k]->block_ready_ || c < 0 || c >= kBandBChannels) continue;
    const BandDynamicsB& lead = *bands[k];
    BandDynamicsB* members[kMostPlanes];
    int32_t member_channels[kMostPlanes];
    const float* raw[kMostPlanes];
    float* smoothed[kMostPlanes];
    int32_t joined = 0;
    // Starts at k itself, which passes its own test, so a group has at least one plane. With radii
    // 8, 4, 8 and equal lengths, the first group takes entries 0 and 2 and the second takes entry
    // 1.
    for (int32_t m = k; m < count; ++m) {
      BandDynamicsB& band = *bands[m];
      const int32_t channel = channels[m];
      if (taken[m] || !band.block_ready_ || channel < 0 || channel >= kBandBChannels ||
          band.smoothing_radius_ != lead.smoothing_radius_ || band.block_length_ != lead.block_length_) {
        continue;
      }
      taken[m] = true;
      members[joined] = &band;
      member_channels[joined] = channel;
      raw[joined] = band.raw_gains(channel);
      smoothed[joined] = band.smoothed_gains(channel);
      ++joined;
    }
    const int32_t n = lead.block_length_;
    if (lead.smoothing_radius_ > 0) {
      average_gains_together(raw, smoothed, joined, n, lead.smoothing_radius_);
    } else {
      for (int32_t j = 0; j < joined; ++j) std::copy(raw[j], raw[j] + n, smoothed[j]);
    }
    // History and hold distance belong to each band and are no part of the grouping test, so these
    // two steps run per plane.
    for (int32_t j = 0; j < joined; ++j) {
      members[j]->average_head_over_last_block(member_channels[j], raw[j], smoothed[j]);
      hold_gains(smoothed[j], n, members[j]->hold_distance_);
    }
  }
}

// Linking mixes the planes of all counted channels, so each is started first; otherwise a channel
// that has not run yet would bring in stale gains.
void BandDynamicsB::link_channel_gains(int32_t channel_count) {
  if (!block_ready_) return;
  const int32_t count = std::clamp(channel_count, 0, kBandBChannels);
  for (int32_t c = 0; c < count; ++c) start_channel(c);
  link_channel_gains(count, 0, block_length_);
}

// At a separation of 1 or more the channels stay on their own. The result lets a caller skip the
// linking and the wait for the other channels.
bool BandDynamicsB::links_channels() const {
  return block_ready_ && settings->core->channel_separation < 1.0f;
}

// Links one stretch of samples, for callers that share the block out in ranges. It starts no
// channels, so that must already be done.
void BandDynamicsB::link_channel_gains(int32_t channel_count, int32_t first, int32_t length) {
  if (!block_ready_) return;
  const int32_t count = std::clamp(channel_count, 0, kBandBChannels);
  first = std::clamp(first, 0, block_length_);
  // Uses the clamped first: in a block of 4096, first 4000 with length 200 leaves 96 samples.
  length = std::clamp(length, 0, block_length_ - first);
  // The offset moves every channel alike, since the stride between channels stays the full plane.
  kalvora::link_channel_gains(smoothed_.get() + first, kSmoothedStride, count, length,
                              settings->core->channel_separation);
}

// Collects the output settings of the current block. The record borrows the stage's tables, so it
// is valid only until the next prepare_block. Applying and counting each build their own, and
// agree as long as the settings do not change in between.
BandOutputStep BandDynamicsB::output_step() const {
  const CompressorEnvelopeSettings& e = *settings;
  const CompressorSettings& q = *e.core;
  BandOutputStep step;
  step.density_drive = e.density_drive;
  step.density = q.density;
  step.output_level = q.output_level;
  step.density_makeup = setup_.density_makeup;
  step.drive = q.drive;
  step.limit_level = q.limit_level;
  step.limit_scale = limit_scale;
  step.stage.tail_table = limit_restore_;
  if (split_band != 0) {
    step.cross_fade = BandLimitCrossFade{fade_table_, input_window_, limit_restore_, lookahead_length_};
    // That band's end already had the window taken out when it was split:
    // the stage takes the window out no further than a factor of 10, or it
    // hears the spread there lifted twice over and limits the blocks' ends
    // of a steady low tone apart (block-rate flutter).
    if (faded_split != 0) step.cross_fade.most_restore = 1.0f / kLeastCrossFadeRatio;
  }
  step.stage.ramp = limit_ramp_.data();
  step.stage.ramp_grouped = limit_ramp_grouped_.data();
  step.stage.ramp_length = limit_ramp_length_;
  step.block_length = block_length_;
  step.lookahead_length = lookahead_length_;
  return step;
}

// Hands out the channel's carried limiter state and marks it as belonging to this block's
// geometry. Because of that marking, it is called once per channel and block, after the smoothing,
// which still has to see the old geometry.
BandLimitTail BandDynamicsB::limit_tail(int32_t channel) {
  start_channel(channel);
  const size_t at = static_cast<size_t>(channel) * kBandBDetectorTailSize;
  // Read before the next line overwrites the kept geometry; afterwards the comparison would match
  // on every block.
  const bool carried = carries_across_blocks(channel);
  kept_geometry_[channel] = KeptGeometry{block_length_, lookahead_length_};
  // A stand-alone stage gets null for the gain tail and the release state, which are kept only for
  // multiband bands.
  return BandLimitTail{limit_tail_.get() + at, limit_factor_tail_.get() + at,
                       split_band != 0 ? gain_tail_.get() + at : nullptr, carried,
                       split_band != 0 ? &limit_release_[channel] : nullptr};
}

const float* BandDynamicsB::applied_gains(int32_t channel) {
  return coupled_valid[channel] != 0 ? coupled_gains(channel) : smoothed_gains(channel);
}

void BandDynamicsB::apply_channel_gains(float* audio_planes, int32_t channel, bool mono) {
  apply_channel_output(audio_planes, channel);
  count_channel_output(channel, mono);
}

// The audio half of the output: it writes only this channel's planes, meters and tails, so
// channels can run on different threads. The gain loop must have run first, as its gate value is
// used here.
void BandDynamicsB::apply_channel_output(float* audio_planes, int32_t channel) {
  if (!block_ready_ || channel < 0 || channel >= kBandBChannels) return;
  apply_band_output_audio(output_step(), applied_gains(channel), plane(audio_planes, channel),
                          plane(normalized_, channel), loop_[channel].gate_at_split, output_[channel],
                          limit_tail(channel));
}

// The statistics half. It runs after the channel's audio and on one thread, in a fixed channel
// order: the random state is shared by the channels, and band_output_gain keeps the value of the
// channel counted last.
void BandDynamicsB::count_channel_output(int32_t channel, bool mono) {
  if (!block_ready_ || channel < 0 || channel >= kBandBChannels) return;
  // A mono signal in channel 0 also reports to channel 1; the last channel has no neighbour to
  // report to.
  BandOutputChannel* partner = mono && channel + 1 < kBandBChannels ? &output_[channel + 1] : nullptr;
  band_output_gain =
      count_band_output(output_step(), applied_gains(channel), output_[channel], partner, histogram_random_);
}

// Ends the block. With block_ready_ cleared, the channel steps do nothing until the next
// prepare_block succeeds.
void BandDynamicsB::release_block_buffers() {
  if (pool_ != nullptr) {
    release_scratch_a(pool_, input_);
    release_scratch_a(pool_, normalized_);
  }
  input_ = normalized_ = nullptr;
  block_ready_ = false;
}

void BandDynamicsB::use_split_jobs(SplitJobs* jobs, int32_t job_code) {
  split_jobs_ = jobs;
  job_ = job_code;
}

// Runs the open step for one lane, where the lane number is also the channel number. Both lanes
// read lane_step_ and lane_planes_, which must be set before they start.
void BandDynamicsB::run_lane(int32_t lane) {
  if (lane_step_ == LaneStep::kGains) {
    // Two lanes transforming at once would overwrite a common buffer, so lane 1 takes its own
    // thread's; process splits only when that buffer exists.
    uint8_t* work = lane != 0 && thread_fft_buffer(lane) != nullptr ? thread_fft_buffer(lane) : fft_work_buffer();
    prepare_weighted_signal(lane_planes_, normalized_, lane, work);
    compute_band_gains(normalized_, lane, nullptr, 0, block_length_, 1.0f);
    smooth_channel_gains(lane);
  } else if (lane_step_ == LaneStep::kOutput) {
    apply_channel_output(lane_planes_, lane);
  }
}

void BandDynamicsB::run_lane_job(int32_t lane) {
  // Calls for another lane, or outside an open step, are ignored.
  if (lane == 1 && lane_step_ != LaneStep::kNone) run_lane(lane);
}

// Opens the step, runs both lanes and closes it again. This relies on run_split_channels returning
// only when both are done, as the step is cleared right after.
void BandDynamicsB::run_lane_step(LaneStep step) {
  lane_step_ = step;
  run_split_channels(split_jobs_, job_, 2, true, [this](int32_t lane) { run_lane(lane); });
  lane_step_ = LaneStep::kNone;
}

// Runs all steps for a stand-alone stage. If the block cannot be prepared, the audio and the
// direction flag stay as they were. A null direction means ascending order.
void BandDynamicsB::process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* direction) {
  if (!prepare_block(context)) return;
  const int32_t n = std::clamp(channel_count, 0, kBandBChannels);
  const bool descending = direction != nullptr && *direction != 0;
  // Maps step k to a channel: with two channels, k = 0 is channel 0 going up and channel 1 going
  // down.
  auto channel_at = [&](int32_t k, bool down) { return down ? n - 1 - k : k; };
  // Each channel's detector, loop and smoothing are its own, so a stereo
  // block runs one channel a thread; the second needs an FFT buffer of its own.
  const bool split = use_workers && split_jobs_ != nullptr && n == 2 && thread_fft_buffer(1) != nullptr;
  if (split) {
    lane_planes_ = planes;
    run_lane_step(LaneStep::kGains);
  } else {
    uint8_t* work = fft_work_buffer();
    // The channels share one FFT work buffer here, so their detectors run one after another.
    for (int32_t k = 0; k < n; ++k) prepare_weighted_signal(planes, normalized_, channel_at(k, descending), work);
    // The channels share the switches, so their loops run together.
    std::array<BandLoopMember, kBandBChannels> members;
    int32_t joined = 0;
    for (int32_t k = 0; k < n; ++k) {
      // The slot advances only when a member was filled in, so the first `joined` entries are the
      // valid ones.
      if (band_loop_member(normalized_, channel_at(k, !descending), nullptr, 0, block_length_, 1.0f, members[joined]))
        ++joined;
    }
    compute_band_gains_together(members.data(), joined, switches_, split_index_);
    std::array<BandDynamicsB*, kBandBChannels> selves{};
    std::array<int32_t, kBandBChannels> channels{};
    for (int32_t k = 0; k < n; ++k) {
      selves[k] = this;
      channels[k] = channel_at(k, !descending);
    }
    smooth_gains_together(selves.data(), channels.data(), n);
  }
  // Needs the smoothed gains of all channels, which is why the split run is cut into a gain step
  // and an output step around it.
  link_channel_gains(n);
  if (split) {
    // The audio per channel on its thread, then the counts in order here.
    run_lane_step(LaneStep::kOutput);
    // Splitting requires two channels, so the signal is not mono here.
    for (int32_t k = 0; k < n; ++k) count_channel_output(channel_at(k, descending), false);
  } else {
    // With a single channel the mono flag is set, and its meters are passed on to channel 1 as
    // well.
    for (int32_t k = 0; k < n; ++k) apply_channel_gains(planes, channel_at(k, descending), n == 1);
  }
  // Flipped only after a block that was processed, so that the next one runs in the opposite
  // order.
  if (direction != nullptr) *direction = descending ? 0 : 1;
  lane_planes_ = nullptr;
  release_block_buffers();
}

}  // namespace kalvora
