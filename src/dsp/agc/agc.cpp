/*
 * Levels a stereo block in two separate steps. process_input runs up to three DynamicsCores on the
 * measured block and turns the ratios of their outputs into extra bass and highs gain; process
 * runs cores on one to three bands of a weighted detector signal and recombines their outputs.
 * Both ask serves first and copy the block through if it says no. Heavy work goes through
 * run_parts on two lanes, which read their input from input_paths_, input_mix_ or band_parts_, so
 * these are filled beforehand. Later bands take limits from earlier ones, so the order of the
 * cores matters.
 */
#include "dsp/agc/agc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/agc/bass_split.h"
#include "platform/fft.h"
#include "settings/pre_compressor_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/float_index.h"
#include "stage/split_jobs.h"

namespace kalvora {

namespace {

// Level targets become integers here; NaN or huge products never convert.
int32_t agc_level_target(float x) {
  // The negated comparison sends NaN to 0 together with zero and negative values; 2000000000 stays
  // below the int32_t limit of 2147483647.
  if (!(x > 0.0f)) return 0;
  return x >= 2.0e9f ? 2000000000 : static_cast<int32_t>(x);
}

// Relative volumes divide ceilings; zero would make them infinite.
float agc_divisor(float v) { return v > 1e-6f ? v : 1e-6f; }

struct SplitCorners {
  float lower_hz, upper_hz;
};
// In the order of Agc::Split.
constexpr SplitCorners kSplitCorners[] = {{150.0f, 250.0f}, {1000.0f, 5300.0f}, {250.0f, 400.0f}};

// The names fit some uses only, because process_input and process refill the same memory. In
// process_input, kVeryHighsBand holds the transform both lanes read, and kRmsHead and kHighsBand
// hold the incoming bass and highs paths. In process, kBassPath holds the detector's transform and
// kFullBand is lane 0's scratch block. Neither method may count on what the other left there.
enum AgcBuffer { kRmsHead, kHighsBand, kVeryHighsBand, kFullBand, kBassPath, kHighsPath };

}  // namespace

// The settings record is kept by pointer and already dereferenced here for its curve_slot, so it
// must exist before this object and outlive it.
Agc::Agc(const StageWorkspace& workspace, float* shared, PreCompressorSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  sidechain_filter = std::make_unique<EmphasisFilter>(workspace, 1, shared, &settings->curve_slot);
  for (auto& c : band_core) c = std::make_unique<DynamicsCore>(workspace);
  for (auto& c : input_core) c = std::make_unique<DynamicsCore>(workspace);
  // A stereo transform of n frames takes four floats for each of n / 2 + 1 bins: n = 4096 needs
  // 8196, four more than 2n, which the extra 8 floats cover.
  spectrum_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
  for (auto& b : lane_buffers_) b = AlignedFloats(alloc_filled_floats(2 * kMaxPairs + 16, 0.0f));
  for (auto& g : split_gains_) g = std::make_unique<float[]>(kMaxPairs / 2 + 1);
  for (auto& b : buffers_) b = std::make_unique<float[]>(2 * kMaxPairs + 8);
  Agc::reset();
}

// Leaves the gains inside the cores alone; restart_running_state is the call that rewinds those.
void Agc::reset() {
  input_gain = 1.0f;
  clear_core_peak_gains();
  sidechain_filter->shaping_on = 1;
  sidechain_filter->divide_by_emphasis = 0;
  for (int c = 0; c < 2; ++c) bass_gain[c] = highs_gain[c] = 1.0f;
}

void Agc::set_fft_order(int32_t order) {
  set_up({.fft_order = order});
  sidechain_filter->set_fft_order(order);
}

// The value is remembered so that restart_running_state can put it back. The extra bass and highs
// gains start at 1 instead, because mix_channel adds (gain - 1) times the band and so adds nothing
// at 1.
void Agc::set_startup_gain(float x) {
  startup_gain_ = x;
  for (auto& core : band_core) core->gain[0] = core->gain[1] = core->fast_gain[0] = core->fast_gain[1] = x;
  for (auto& core : input_core) core->gain[0] = core->gain[1] = core->fast_gain[0] = core->fast_gain[1] = x;
  for (int c = 0; c < 2; ++c) bass_gain[c] = highs_gain[c] = 1.0f;
}

bool Agc::input_levels_out_of_range() const { return any_levels_out_of_range(input_core); }

bool Agc::band_levels_out_of_range() const { return any_levels_out_of_range(band_core); }

// The startup gain is written after the cores restart, so that it, and not what the restart left,
// is the gain the next block begins with.
void Agc::restart_running_state() {
  for (auto& core : band_core) core->restart_running_state();
  for (auto& core : input_core) core->restart_running_state();
  set_startup_gain(startup_gain_);
  clear_core_peak_gains();
  for (int c = 0; c < 2; ++c) {
    bass_peak_gain[c] = bass_peak_gain_copy[c] = 1.0f;
    highs_peak_gain[c] = highs_peak_gain_copy[c] = 1.0f;
  }
}

// Starting from zero lets merge_peak in process build its maxima from the cores of the current
// block alone.
void Agc::clear_core_peak_gains() {
  core_peak_gain[0] = core_peak_gain[1] = 0.0f;
  std::memset(core_chunk_peak_gain, 0, sizeof(core_chunk_peak_gain));
  traced_frames_ = 0;
}

// Applies the gain trace of the last process call to a signal with one float per frame, taking the
// larger of both channels' gains. With two chunks whose gains are 0.5 and 0.8, the boundaries
// become 0.5, 0.8 and 0.8: the first chunk ramps up to 0.8 before the second begins, and the
// second stays level.
void Agc::scale_by_core_peak_gain(float* samples, int32_t length) const {
  constexpr int32_t kChunk = DynamicsCore::kChunk;
  const int32_t frames = std::clamp(traced_frames_, 1, DynamicsCore::kMaxFrames);
  const int32_t chunks = (frames + kChunk - 1) / kChunk;
  // Each chunk boundary takes the larger gain of the chunks on either side,
  // and the gain runs straight between boundaries: never under the gain a
  // chunk applied, and without steps.
  float edge[DynamicsCore::kMaxChunks + 1];
  for (int32_t k = 0; k <= chunks; ++k) {
    const int32_t before = std::max(k - 1, 0);
    const int32_t after = std::min(k, chunks - 1);
    edge[k] = std::max({core_chunk_peak_gain[before][0], core_chunk_peak_gain[before][1],
                        core_chunk_peak_gain[after][0], core_chunk_peak_gain[after][1]});
  }
  int32_t i = 0;
  for (int32_t k = 0; k < chunks; ++k) {
    const int32_t begin = k * kChunk;
    // The last chunk may be shorter than kChunk; its ramp is fitted to the frames it has.
    const int32_t span = std::min(kChunk, frames - begin);
    const float step = (edge[k + 1] - edge[k]) / static_cast<float>(span);
    for (const int32_t end = std::min(begin + span, length); i < end; ++i)
      samples[i] *= edge[k] + step * static_cast<float>(i - begin);
  }
  // Samples past the traced frames hold the gain of the last boundary.
  for (; i < length; ++i) samples[i] *= edge[chunks];
}

// Takes over the block's sample rate and, if it lies within 2 to kMaxOrder, its transform order.
// An order outside that range is not adopted, so the comparison below then fails and the caller
// copies the block through. A NaN rate fails the greater-than test, an infinite one the finite
// test.
bool Agc::serves(const BlockContext& context) {
  sample_rate = context.sample_rate;
  if (context.fft_order != fft_order() && context.fft_order >= 2 && context.fft_order <= EmphasisFilter::kMaxOrder)
    set_fft_order(context.fft_order);
  const int32_t n = fft_size();
  return work_area() != nullptr && context.fft_order == fft_order() && context.block_length == n && n <= kMaxPairs &&
         sample_rate > 0.0f && std::isfinite(sample_rate);
}

// With gating before the pre-amplifier, the setting is moved by the input gain: a level of 100 and
// a gain of 2 give a gate at 200.
float Agc::gate_level() const {
  const PreCompressorSettings& s = *settings;
  return s.gating_before_pre_amp ? s.gating_level * input_gain : s.gating_level;
}

// Copies the settings common to all cores and bands, once per block, so a changed setting takes
// hold at the next block. Matrix mode forces a full link and switches the stereo gain link off.
// Rates, targets, headroom and limits differ by band and are filled in by the callers.
void Agc::configure_core(DynamicsCore& core) const {
  const PreCompressorSettings& s = *settings;
  core.sample_rate = sample_rate;
  core.boosted_release_target = s.improved_release;
  core.window_length = s.agc_block_size;
  core.detect_max_link = s.matrix_mode;
  core.cross_feed = std::max(0.0f, s.matrix_mid_to_side_mix);
  core.cross_feed_max = s.matrix_channel_max;
  core.link = s.matrix_mode ? 1.0f : s.channel_separation;
  core.stereo_gain_link = !s.matrix_mode && s.remove_peaks_in_mono != 0.0f ? 1 : 0;
  core.gain_growth = s.minimum_attack_speed_near_top;
  core.percent_scale = 1;
  core.dual_gain = 1;
  core.overload_threshold = s.level_jump_threshold;
  core.overload_range = s.level_jump_threshold_width;
  core.mid_side_detect = bs412_prepare_allowed && s.prepare_for_bs412 ? 1 : 0;
}

// The tables depend on the transform order and sample rate alone, so they are rebuilt when either
// differs from the pair they were made for.
void Agc::refresh_split_gains() {
  const int32_t order = fft_order();
  if (order == split_order_ && sample_rate == split_rate_) return;
  split_order_ = order;
  split_rate_ = sample_rate;
  const int32_t n = fft_size();
  for (int split = 0; split < kSplitCount; ++split)
    for (int32_t k = 0; k <= n / 2; ++k)
      split_gains_[split][k] =
          bass_lowpass_gain(k, n, sample_rate, kSplitCorners[split].lower_hz, kSplitCorners[split].upper_hz);
}

void Agc::process_input(const BlockContext* context, float*, const float* measured, const float* incoming,
                        float* output) {
  const PreCompressorSettings& s = *settings;
  // Cleared before the serves check, so that a block copied through does not report the levels of
  // an earlier one.
  for (auto& core : input_core) core->levels_out_of_range = 0;
  if (!serves(*context)) {
    std::copy(incoming, incoming + 2 * plane_length(context), output);
    return;
  }
  const int32_t n = fft_size();
  const int32_t half = n / 2;
  const int32_t order = fft_order();
  const int32_t frames = n;
  const float fs = std::max(sample_rate, 1.0f);
  const float gate = gate_level();
  const bool bass_on = s.new_style_bass_agc != 0;
  const bool highs_on = s.new_style_highs_agc != 0;

  // Bass low-pass: unity up to bin d, then a factor x per bin (x_m, half the
  // slope in dB, on the measuring side), starting at x^f for the fractional
  // corner position.
  const float u = std::clamp(static_cast<float>(n) * s.bass_frequency / fs, 0.0f, static_cast<float>(half));
  const float slope_a = std::max(std::pow(10.0f, s.bass_slope / 20.0f), 1.0f);
  // Multiplying by x once for each of u bins divides by slope_a, so the bass falls by bass_slope
  // dB between the corner and twice its frequency. A slope of 20 dB with the corner at bin 10
  // gives x = 0.794, and x_m = 0.891 for half that fall. The floor of 0.1 keeps a corner at 0 Hz
  // from dividing by zero.
  const float x = std::pow(1.0f / slope_a, 1.0f / std::max(u, 0.1f));
  const float x_m = std::sqrt(x);
  const int32_t d = float_index(u, 0, half);
  const float f = u - static_cast<float>(d);

  // Highs weight tables, rebuilt only when their keys change.
  const float e_position = static_cast<float>(n) * s.highs_frequency / fs + 0.5f;
  const int32_t e = std::min(float_index(e_position, 0, half),
                             std::min(half, kWeightBins) - 1);
  const float slope_b = std::max(std::pow(10.0f, s.highs_slope / 20.0f), 1.0f);
  const float c = std::pow(1.0f / slope_b, 1.0f / static_cast<float>(std::max(e, 1)));
  const float c_m = std::sqrt(c);
  if (e != highs_corner_bin || c != highs_step || c_m != highs_step_measure) {
    highs_corner_bin = e;
    highs_step = c;
    highs_step_measure = c_m;
    float p_in = 1.0f, p_measure = 1.0f;
    // Runs down from the corner, with exponents that grow as the bins get lower, so the fall
    // follows frequency ratios rather than bin counts. For e = 4 and a slope of 20 dB, c is 0.562
    // and the incoming weights are 0.631 at bin 4, 0.355 at bin 3 and 0.165 at bin 2.
    for (int32_t k = e; k >= 0; --k) {
      const float p = static_cast<float>(e) / static_cast<float>(k + 1);
      p_in *= std::pow(c, p);
      p_measure *= std::pow(c_m, p);
      incoming_highs_weight[k] = p_in;
      measure_highs_weight[k] = p_measure;
    }
    for (int32_t k = e + 1; k < std::min(half, kWeightBins); ++k) incoming_highs_weight[k] = measure_highs_weight[k] = 1.0f;
  }
  // highs_path weights the bins below this end and copies the rest unchanged. The corner is
  // rounded up to a multiple of eight, 13 giving 16 for example, and capped at the end of the
  // tables.
  const int32_t weighted_end = std::min((e + 7) & ~7, std::min(half, kWeightBins));

  // Read by both lanes; each path multiplies its own copy.
  float* spectrum = buffers_[kVeryHighsBand].get();
  float* A = buffers_[kFullBand].get();
  float* L_m = buffers_[kBassPath].get();
  float* H_m = buffers_[kHighsPath].get();
  float* L = buffers_[kRmsHead].get();
  float* H = buffers_[kHighsBand].get();

  const int32_t target = agc_level_target(s.maximum_volume);
  for (int i = 0; i < 3; ++i) {
    DynamicsCore& core = *input_core[i];
    configure_core(core);
    // The names cross here: the attack speed setting drives the core's release rate and the decay
    // speed setting its attack rate. The bands in process follow the same rule, so swapping one
    // place alone would make the cores disagree.
    core.release_rate = s.attack_speed[1];
    core.attack_rate = s.decay_speed[1];
    core.release_level_ref = gate;
    core.release_scale = 1.0f;
    core.target_level[0] = core.target_level[1] = target;
    core.headroom[0] = core.headroom[1] = s.remove_peaks_above;
    if (i > 0) {
      core.limit_scale = 1.0f;
      core.use_external_limit = 0;
      core.use_gain_ceiling = 0;
    }
  }

  // The bass and highs paths work on copies of the block's bin records, so
  // the records serve both paths, and then (the chain measures the block it
  // changes) the incoming block's paths as well. Each core applies its gain
  // to the same full-band signal, so |L_m| / |A| is the bass core's gain
  // over the full-band core's.
  forward_fft_stereo(spectrum, order, measured);
  InputPaths& paths = input_paths_;
  paths.context = context;
  paths.measured = measured;
  paths.spectrum = spectrum;
  paths.weighted_end = weighted_end;
  paths.bass_corner = d;
  paths.bass_on = bass_on;
  paths.highs_on = highs_on;
  paths.bass = L_m;
  paths.highs = H_m;
  paths.highs_weight = measure_highs_weight;
  paths.bass_step = x_m;
  paths.bass_first = std::pow(x_m, f);
  paths.run_cores = true;
  full_band_out_ = A;
  run_parts(Part::kMeasurePaths);

  // The first pass has only read the spectrum, so it still holds the transform of the same block
  // when both pointers are equal.
  if (measured != incoming) forward_fft_stereo(spectrum, order, incoming);
  paths.bass = L;
  paths.highs = H;
  paths.highs_weight = incoming_highs_weight;
  paths.bass_step = x;
  paths.bass_first = std::pow(x, f);
  paths.run_cores = false;
  run_parts(Part::kIncomingPaths);

  // Scales the rise per frame to the sample rate: at 88200 Hz each frame gets half the step of
  // 44100 Hz, and the extra gains rise about as fast in time.
  const float r = 44100.0f / fs * s.attack_speed[1];
  InputMix& mix = input_mix_;
  mix.full_band = A;
  mix.bass_measured = L_m;
  mix.highs_measured = H_m;
  mix.bass = L;
  mix.highs = H;
  mix.incoming = incoming;
  mix.frames = frames;
  mix.rise_b = 1.0f + r * s.bass_release_speed_increase;
  mix.rise_h = 1.0f + r * s.highs_release_speed_increase;
  // The gains carried to the next block are those at the start of the next
  // block's new part; without an overlap that is the block's end.
  mix.keep_at = frames - std::clamp(context->second_overlap, 0, frames);
  // Each channel follows its own extra gains into a plane of its lane.
  run_parts(Part::kInputMix);
  const float* left = lane(0).left;
  const float* right = lane(1).left;
  // Interleaving waits until both channels have read all of incoming, so writing the output cannot
  // disturb the mix.
  for (int32_t i = 0; i < frames; ++i) {
    output[2 * i] = left[i];
    output[2 * i + 1] = right[i];
  }
}

// Follows the extra bass and highs gains of one channel frame by frame and mixes the result into a
// plane. It writes only this channel's gains and peaks, so both channels can run at the same time.
void Agc::mix_channel(int32_t ch, float* plane) {
  const PreCompressorSettings& s = *settings;
  const InputMix& m = input_mix_;
  const bool bass_on = input_paths_.bass_on;
  const bool highs_on = input_paths_.highs_on;
  const bool difference = s.new_style_bass_agc_difference != 0;
  float gb = bass_gain[ch];
  float gh = highs_gain[ch];
  float bass_max = 0.0f, highs_max = 0.0f;
  auto keep = [&] {
    if (bass_on) bass_gain[ch] = gb;
    if (highs_on) highs_gain[ch] = gh;
  };
  for (int32_t i = 0; i < m.frames; ++i) {
    // With 4096 frames and an overlap of 1024, the gains of frame 3072 are stored before that
    // frame changes them. Without an overlap the loop never reaches keep_at, and the call after it
    // stores the final gains.
    if (i == m.keep_at) keep();
    const int32_t j = 2 * i + ch;
    const float a = std::fabs(m.full_band[j]);
    // Where the full-band output is 1 or less, the gains hold still; this also keeps the divisions
    // below away from zero.
    if (a > 1.0f) {
      // The target is the bass core's output over the full-band core's, less the offset, kept
      // between 1 and maximum_extra_bass. A rise is limited to the factor rise_b per frame, while
      // a fall happens at once. With gb = 1, a bass output of 6000, a full-band output of 3000, an
      // offset of 0.5, a maximum of 2 and rise_b = 1.001, the target is about 1.5 but gb only
      // reaches 1.001.
      if (bass_on)
        gb = std::min(gb * m.rise_b, std::max(1.0f, std::min(s.maximum_extra_bass,
                                                             (std::fabs(m.bass_measured[j]) + gb) / a - s.extra_bass_offset)));
      if (highs_on)
        gh = std::min(gh * m.rise_h, std::max(1.0f, std::min(s.maximum_extra_highs,
                                                             (std::fabs(m.highs_measured[j]) + gh) / a - s.extra_highs_offset)));
    }
    // The filtered band is added on top of the untouched signal: a gain of 1 changes nothing, and
    // 1.5 adds half of the band once more.
    float y = m.incoming[j];
    if (bass_on) y += (gb - 1.0f) * m.bass[j];
    if (highs_on) y += (gh - 1.0f) * m.highs[j];
    // In difference mode only what was added is heard.
    plane[i] = difference ? y - m.incoming[j] : y;
    bass_max = std::max(bass_max, gb);
    highs_max = std::max(highs_max, gh);
  }
  if (m.keep_at >= m.frames) keep();
  bass_peak_gain[ch] = bass_peak_gain_copy[ch] = bass_on ? bass_max : 0.0f;
  highs_peak_gain[ch] = highs_peak_gain_copy[ch] = highs_on ? highs_max : 0.0f;
}

// With more than one band, incoming and output must be separate buffers: band 1 writes output
// before band 2 reads incoming, or while band 3 reads it on the other lane.
void Agc::process(const BlockContext* context, float*, const float* detector_source, const float* incoming,
                  float* output) {
  const PreCompressorSettings& s = *settings;
  clear_core_peak_gains();
  for (auto& core : band_core) core->levels_out_of_range = 0;
  if (!serves(*context)) {
    std::copy(incoming, incoming + 2 * plane_length(context), output);
    return;
  }
  const int32_t frames = fft_size();
  traced_frames_ = frames;
  const float gate = gate_level();
  // A ratio of 4 gives 0.25; ratios of 1 and below give 1.
  const float blend = 1.0f / std::max(1.0f, s.ratio);
  const bool harmonic = s.ratio_db_style != 0;
  const float T = 1.2f * s.maximum_volume;

  for (auto& core : band_core) configure_core(*core);

  float* R = buffers_[kRmsHead].get();
  EmphasisFilter& sidechain = *sidechain_filter;
  sidechain.sample_rate = sample_rate;
  sidechain.set_fft_order(fft_order());
  sidechain.treble_rise_on = s.bs1770_head;
  sidechain.bass_rolloff_on = s.bs1770_bass;
  sidechain.female_voice_factor = s.louder_female_voices;
  sidechain.use_workers = use_workers;
  sidechain.weighted_copy(spectrum_.get(), detector_source, R);

  // Cores 0 and 1 are set alike because either can be the first to run. Without the bass lock core
  // 0 leads; with it, core 1 leads and core 0 follows band 2 later.
  for (int i = 0; i < 2; ++i) {
    DynamicsCore& core = *band_core[i];
    core.release_rate = s.attack_speed[1];
    core.attack_rate = s.decay_speed[1];
    core.target_level[0] = core.target_level[1] = agc_level_target(T);
    core.headroom[0] = core.headroom[1] = s.remove_peaks_above;
    core.release_scale = 1.0f;
    core.release_level_ref = gate;
  }

  // Keeps the largest gain of the merged cores for each channel and chunk, which is the trace
  // scale_by_core_peak_gain reads.
  auto merge_peak = [&](const DynamicsCore& core) {
    for (int c = 0; c < 2; ++c) {
      core_peak_gain[c] = std::max(core_peak_gain[c], core.peak_gain[c]);
      for (int32_t k = 0; k < DynamicsCore::kMaxChunks; ++k)
        core_chunk_peak_gain[k][c] = std::max(core_chunk_peak_gain[k][c], core.chunk_peak_gain[k][c]);
    }
  };

  if (s.number_of_agc_bands <= 1) {
    // Boost and ceiling may still be switched on from a block with several bands and the bass
    // lock; there is no band 2 to follow here.
    for (int i = 0; i < 2; ++i) band_core[i]->use_boost = band_core[i]->use_gain_ceiling = 0;
    band_core[0]->process(*context, R, incoming, output, frames, blend, harmonic);
    merge_peak(*band_core[0]);
    return;
  }

  const bool lock = s.lock_bass_to_band2 > 0.0f;
  const bool three = s.number_of_agc_bands >= 3;
  refresh_split_gains();
  BandParts& parts = band_parts_;
  parts.context = context;
  parts.detector = R;
  parts.incoming = incoming;
  parts.output = output;
  parts.high_band = buffers_[kHighsBand].get();
  parts.very_high_band = buffers_[kVeryHighsBand].get();
  parts.blend = blend;
  parts.harmonic = harmonic;
  parts.three = three;
  parts.lock = lock;
  // Both splits of the detector signal start from one transform, which
  // both lanes read.
  parts.detector_records = buffers_[kBassPath].get();
  forward_fft_stereo(parts.detector_records, fft_order(), R);
  run_parts(Part::kBandSplits);
  float* C = parts.high_band;

  DynamicsCore& band1 = *band_core[0];
  DynamicsCore& band2 = *band_core[2];
  const float highs_volume = s.relative_expected_volume_highs;
  band2.release_rate = s.attack_speed[1];
  band2.attack_rate = s.decay_speed[1];
  // A relative volume of 0.5 halves the target and doubles the headroom below, so their product,
  // the level where peaks are caught, stays put.
  band2.target_level[0] = band2.target_level[1] = agc_level_target(T * highs_volume);
  band2.headroom[0] = band2.headroom[1] = s.remove_peaks_above_band2 / agc_divisor(highs_volume);
  // This ratio is read before the leading core processes the current block.
  band2.release_scale = (lock ? band_core[1] : band_core[0])->release_level_ratio;

  DynamicsCore& source = lock ? *band_core[1] : band1;
  if (lock) {
    // Runs without input or output signal: only the gains are wanted, as references for band 2.
    source.process(*context, R, nullptr, nullptr, frames, blend, harmonic);
  } else {
    // Only the boost is cleared: band 1 keeps the ceilings the last block
    // with the bass lock left, as the processor has always done.
    band1.use_boost = 0;
    band1.process(*context, R, incoming, output, frames, blend, harmonic);
  }
  merge_peak(source);

  const float highs_max = s.relative_max_volume_highs;
  // Band 2 is tied to the leading core in every window: its floor is that core's gain and its
  // ceiling highs_max times that core's peak gain. With a gain and peak of 2 and highs_max at 1.5,
  // that is a range from 2 to 3.
  band2.use_gain_floor = 1;
  band2.use_gain_ceiling = 1;
  for (int w = 0; w < DynamicsCore::kMaxWindows; ++w) {
    for (int c = 0; c < 2; ++c) {
      band2.gain_floor[w][c] = source.window_gain[w][c];
      band2.fast_gain_floor[w][c] = source.window_fast_gain[w][c];
      band2.boost_reference[w][c] = source.window_combined_gain[w][c];
      band2.gain_ceiling[w][c] = highs_max * source.window_gain_peak[w][c];
      band2.fast_gain_ceiling[w][c] = highs_max * source.window_fast_gain_peak[w][c];
    }
  }
  // C is detector and destination at once. Afterwards it holds the full-band incoming signal under
  // band 2's gain, which is why the merge has to filter it again.
  band2.process(*context, C, incoming, C, frames, blend, harmonic);
  merge_peak(band2);

  // Band 1 now takes its references from band 2, so this must come after band 2 has run and before
  // the late cores start. A lock setting of 0.5 allows a boost of up to 1.5.
  if (lock) {
    band1.use_boost = 1;
    band1.boost_range = highs_max;
    band1.boost_max = 1.0f + s.lock_bass_to_band2;
    band1.use_gain_ceiling = 1;
    for (int w = 0; w < DynamicsCore::kMaxWindows; ++w) {
      for (int c = 0; c < 2; ++c) {
        band1.gain_floor[w][c] = band2.window_gain[w][c];
        band1.fast_gain_floor[w][c] = band2.window_fast_gain[w][c];
        band1.boost_reference[w][c] = band2.window_combined_gain[w][c];
        band1.gain_ceiling[w][c] = band2.window_gain_peak[w][c];
        band1.fast_gain_ceiling[w][c] = band2.window_fast_gain_peak[w][c];
      }
    }
  }

  if (three) {
    DynamicsCore& band3 = *band_core[3];
    const float very_highs = s.relative_max_volume_very_highs;
    band3.release_rate = s.attack_speed[2];
    band3.attack_rate = s.decay_speed[2];
    band3.target_level[0] = band3.target_level[1] = agc_level_target(T * very_highs);
    band3.headroom[0] = band3.headroom[1] = s.remove_peaks_above_band2 / agc_divisor(very_highs);
    band3.use_external_limit = 1;
    for (int w = 0; w < DynamicsCore::kMaxWindows; ++w) {
      // This points into band 2's own memory instead of copying it, so band 2 must not process
      // again until band 3 is done.
      band3.external_limit[w] = &band2.chunk_ceiling[w][0][0];
      for (int c = 0; c < 2; ++c) {
        band3.window_limit[w][c] = band2.window_target[w][c];
        band3.gain_ceiling[w][c] = band2.window_gain_peak[w][c];
        band3.fast_gain_ceiling[w][c] = band2.window_fast_gain_peak[w][c];
      }
    }
    band3.use_gain_ceiling = 1;
    band3.use_gain_floor = 0;
  }
  // Band 1 after the lock and band 3 both follow band 2 alone.
  if (lock || three) run_parts(Part::kLateBandCores);
  if (three) merge_peak(*band_core[3]);

  // Recombine: each split's low and high parts sum to its input.
  run_parts(Part::kMerge);
  const int32_t floats = 2 * frames;
  if (three) {
    const float* D = parts.very_high_band;
    for (int32_t i = 0; i < floats; ++i) output[i] += C[i] + D[i];
  } else {
    for (int32_t i = 0; i < floats; ++i) output[i] += C[i];
  }
}

// ---- lanes ----

void Agc::use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job;
  // A null pointer keeps the workspaces set earlier.
  if (thread_workspaces != nullptr) set_up({.thread_workspaces = thread_workspaces});
}

// Gives each lane its own planes and scratch so that both can transform at the same time: lane 0
// uses the stage's work area, lane 1 buffers this object owns.
Agc::Lane Agc::lane(int32_t index) const {
  Lane l;
  if (index == 0) {
    l.records = spectrum_.get();
    l.block = buffers_[kFullBand].get();
    l.left = reinterpret_cast<float*>(work_area_part2());
    l.right = reinterpret_cast<float*>(work_area_part3());
    l.fft_buffer = fft_work_buffer();
  } else {
    l.records = lane_buffers_[0].get();
    l.block = lane_buffers_[1].get();
    l.left = lane_buffers_[2].get();
    l.right = lane_buffers_[3].get();
    l.fft_buffer = thread_fft_buffer(1) != nullptr ? thread_fft_buffer(1) : fft_work_buffer();
  }
  return l;
}

// Turns interleaved frames into bin records of four floats: left real, left imaginary, right real,
// right imaginary. It overwrites the lane's planes, and leaves the records untouched if the order
// has no transform or a plane is missing.
void Agc::forward_stereo(const Lane& l, float* records, const float* source) const {
  const FftSpec* spec = fft_spec(fft_order());
  if (!spec || !l.left || !l.right) return;
  const int32_t n = fft_size();
  for (int32_t i = 0; i < n; ++i) {
    l.left[i] = source[2 * i];
    l.right[i] = source[2 * i + 1];
  }
  fft_forward_in_place(l.left, spec, l.fft_buffer);
  fft_forward_in_place(l.right, spec, l.fft_buffer);
  for (int32_t k = 0; k <= n / 2; ++k) {
    records[4 * k] = l.left[2 * k];
    records[4 * k + 1] = l.left[2 * k + 1];
    records[4 * k + 2] = l.right[2 * k];
    records[4 * k + 3] = l.right[2 * k + 1];
  }
}

void Agc::inverse_stereo(const Lane& l, const float* records, float* destination) const {
  const FftSpec* spec = fft_spec(fft_order());
  if (!spec || !l.left || !l.right) return;
  const int32_t n = fft_size();
  for (int32_t k = 0; k <= n / 2; ++k) {
    l.left[2 * k] = records[4 * k];
    l.left[2 * k + 1] = records[4 * k + 1];
    l.right[2 * k] = records[4 * k + 2];
    l.right[2 * k + 1] = records[4 * k + 3];
  }
  fft_inverse_in_place(l.left, spec, l.fft_buffer);
  fft_inverse_in_place(l.right, spec, l.fft_buffer);
  for (int32_t i = 0; i < n; ++i) {
    destination[2 * i] = l.left[i];
    destination[2 * i + 1] = l.right[i];
  }
}

// Writes the weighted bins to the lane's own records, so both lanes can start from the same
// detector transform without changing it. Passing the lane's records as the source works too,
// since each value is read before it is replaced.
void Agc::finish_split_low_on(const Lane& l, Split split, const float* records, float* low) const {
  const float* gains = split_gains_[split].get();
  const int32_t half = fft_size() / 2;
  for (int32_t k = 0; k <= half; ++k)
    for (int32_t q = 0; q < 4; ++q) l.records[4 * k + q] = records[4 * k + q] * gains[k];
  inverse_stereo(l, l.records, low);
}

// The input is fully transformed before low is written, so both may be the same buffer, as the
// merge uses it.
void Agc::split_low_on(const Lane& l, Split split, const float* input, float* low) const {
  forward_stereo(l, l.records, input);
  finish_split_low_on(l, split, l.records, low);
}

// The high part is the input minus the low part, not a filter of its own, so the two parts of a
// split add up to its input. The low part waits in the lane's block, which leaves input and high
// free to be one buffer.
void Agc::split_high_on(const Lane& l, Split split, const float* input, float* high) const {
  const int32_t floats = 2 * fft_size();
  split_low_on(l, split, input, l.block);
  for (int32_t i = 0; i < floats; ++i) high[i] = input[i] - l.block[i];
}

void Agc::bass_path(const Lane& l) {
  const InputPaths& p = input_paths_;
  const int32_t half = fft_size() / 2;
  const int32_t frames = fft_size();
  if (p.bass_on) {
    // Unity up to the corner bin, then a factor per bin.
    std::copy(p.spectrum, p.spectrum + 4 * (half + 1), l.records);
    float h = p.bass_first;
    for (int32_t k = p.bass_corner + 1; k <= half; ++k) {
      for (int32_t q = 0; q < 4; ++q) l.records[4 * k + q] *= h;
      h *= p.bass_step;
    }
    inverse_stereo(l, l.records, p.bass);
    // p.bass is first the detector signal and then receives the measured block under the bass
    // core's gain. On the incoming pass no core runs, and it stays the filtered band that
    // mix_channel adds.
    if (p.run_cores) input_core[1]->process(*p.context, p.bass, p.measured, p.bass, frames, 0.0f, false);
  }
  // Runs even with both paths off, because mix_channel reads the full-band output for every frame.
  if (p.run_cores) input_core[0]->process(*p.context, p.measured, p.measured, full_band_out_, frames, 0.0f, false);
}

void Agc::highs_path(const Lane& l) {
  const InputPaths& p = input_paths_;
  if (!p.highs_on) return;
  const int32_t half = fft_size() / 2;
  for (int32_t k = 0; k < p.weighted_end; ++k)
    for (int32_t q = 0; q < 4; ++q) l.records[4 * k + q] = p.spectrum[4 * k + q] * p.highs_weight[k];
  std::copy(p.spectrum + 4 * p.weighted_end, p.spectrum + 4 * (half + 1), l.records + 4 * p.weighted_end);
  inverse_stereo(l, l.records, p.highs);
  if (p.run_cores) input_core[2]->process(*p.context, p.highs, p.measured, p.highs, fft_size(), 0.0f, false);
}

// Does one lane's share of the current part. Within a part, the lanes write separate buffers and
// neither waits for the other, so work that needs another lane's result belongs in a later part.
void Agc::run_part(int32_t lane_index) {
  const Lane l = lane(lane_index);
  const BandParts& b = band_parts_;
  const int32_t frames = fft_size();
  const int32_t floats = 2 * frames;
  switch (part_) {
    case Part::kMeasurePaths:
    case Part::kIncomingPaths:
      if (lane_index == 0) {
        bass_path(l);
      } else {
        highs_path(l);
      }
      break;
    case Part::kBandSplits: {
      float* band = lane_index == 0 ? b.high_band : b.very_high_band;
      if (lane_index == 1 && !b.three) break;
      finish_split_low_on(l, lane_index == 0 ? kBassSplit : kHighsSplit, b.detector_records, l.block);
      for (int32_t i = 0; i < floats; ++i) band[i] = b.detector[i] - l.block[i];
      break;
    }
    // Beside the late band cores runs what of the merge is ready: band 1's
    // low split without the lock, band 2's high split with two bands.
    case Part::kLateBandCores:
      if (lane_index == 0) {
        if (b.lock) band_core[0]->process(*b.context, b.detector, b.incoming, b.output, frames, b.blend, b.harmonic);
        else if (b.three) split_low_on(l, kMergeSplit, b.output, b.output);
      } else if (b.three) {
        band_core[3]->process(*b.context, b.very_high_band, b.incoming, b.very_high_band, frames, b.blend,
                              b.harmonic);
      } else if (b.lock) {
        split_high_on(l, kMergeSplit, b.high_band, b.high_band);
      }
      break;
    case Part::kMerge:
      if (b.three) {
        if (lane_index == 0) {
          // Two splits in a row leave the middle band: the first removes what lies below the merge
          // corners, the second what lies above the highs corners.
          split_high_on(l, kMergeSplit, b.high_band, b.high_band);
          split_low_on(l, kHighsSplit, b.high_band, b.high_band);
        } else {
          split_high_on(l, kHighsSplit, b.very_high_band, b.very_high_band);
          if (b.lock) split_low_on(l, kMergeSplit, b.output, b.output);
        }
      } else if (b.lock) {
        if (lane_index == 0) split_low_on(l, kMergeSplit, b.output, b.output);
      } else if (lane_index == 0) {
        split_high_on(l, kMergeSplit, b.high_band, b.high_band);
      } else {
        split_low_on(l, kMergeSplit, b.output, b.output);
      }
      break;
    case Part::kInputMix:
      mix_channel(lane_index, l.left);
      break;
    case Part::kNone:
      break;
  }
}

// Mirrors run_part: true exactly where lane 1 has something to do. A change to the work of lane 1
// there needs the same change here.
bool Agc::second_lane_busy(Part part) const {
  switch (part) {
    case Part::kMeasurePaths:
    case Part::kIncomingPaths:
      return input_paths_.highs_on;
    case Part::kBandSplits:
      return band_parts_.three;
    case Part::kLateBandCores:
      return band_parts_.three || band_parts_.lock;
    case Part::kMerge:
      return band_parts_.three || !band_parts_.lock;
    case Part::kInputMix:
      return true;
    case Part::kNone:
      break;
  }
  return false;
}

void Agc::run_parts(Part part) {
  // Set before the lanes start, because a worker entering through run_lane_job learns from this
  // field what to run. Going back to kNone afterwards makes a call outside a part do nothing.
  part_ = part;
  // A part with nothing for the second lane is not handed out.
  const bool spread = use_workers && split_jobs_ != nullptr && second_lane_busy(part);
  run_split_channels(split_jobs_, job_, 2, spread, [this](int32_t lane_index) { run_part(lane_index); });
  part_ = Part::kNone;
}

// The worker's way in; lane 0 is not accepted here.
void Agc::run_lane_job(int32_t lane_index) {
  if (lane_index == 1 && part_ != Part::kNone) run_part(1);
}

}  // namespace kalvora
