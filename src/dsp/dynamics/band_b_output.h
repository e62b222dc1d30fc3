#pragma once
// Band processor B after its gain loop: smoothing of the per-sample gains
// (moving average, then a minimum hold that looks ahead), channel linking,
// and the output step with its look-ahead limit stage, meters and gain
// histogram. Plain routines over one channel's arrays (linking over all
// channels), so the object and the multiband engine call the same code.

#include <cstdint>
#include <limits>

namespace kalvora {

inline constexpr int kBandBHistogramBins = 128;

// Moving-average radius R: half a period of "Lowpass Filter frequency" in
// samples, at most a quarter block, rounded to a multiple of 8 (0: no average).
int gain_smoothing_radius(float sample_rate, float lowpass_hz, int block_length);
// Hold distance h: "Lookahead (ms)" in samples rounded to a multiple of 8.
int gain_hold_distance(float sample_rate, float lookahead_ms);

// out[i] = mean of raw[max(0, i - R) .. min(n - 1, i + R)], over the samples
// actually in the window, as a running sum.
void average_gains(const float* raw, float* out, int n, int radius);
// average_gains of `count` planes with the same length and radius, up to
// four side by side (eight where AVX is there): the same bits as one call
// each.
void average_gains_together(const float* const* raw, float* const* out, int count, int n, int radius);
// Tests: true holds the averages side by side to four where eight could run.
void use_baseline_averages(bool baseline);
// y[i] = min(y[i], y[i + h]); the last h gains take at most the last gain.
void hold_gains(float* y, int n, int hold);
// raw -> smoothed: the average (or a copy when the radius is 0), then the hold.
void smooth_gains(const float* raw, float* smoothed, int n, int radius, int hold);
// Redoes average_gains over the block's first `radius` samples with the
// window reaching back into the last block's raw gains: `history` holds its
// last `history_length` raw gains before the overlap (the samples just before
// this block's first), so that the head averages over as many samples as
// the body does instead of a window cut at the block's start.
void average_head_with_history(const float* raw, const float* history, int history_length, float* out, int n,
                               int radius);

// Gives every channel at least (1 - separation) of the strongest attenuation
// of the sample; nothing with one channel or a separation of 1 or more. At
// most 8 channels (the first 8 when more are given).
void link_channel_gains(float* gain_planes, int plane_stride, int channels, int n, float separation);

// The forward pass's fade out of the last loud group, as it stands at one
// sample: its level and slope and the ramp position.
struct BandLimitRelease {
  float level = 1.0f;
  float slope = 0.0f;
  int ramp_position = -1;  // negative: none kept
};

struct BandLimitStage {
  float limit = 0.0f;                   // output level x limit level x limit scale
  const float* tail_table = nullptr;    // window weighting the peaks
  const float* ramp = nullptr;          // rising ramp, then 1.0
  const float* ramp_grouped = nullptr;  // the ramp with each group of four reversed
  int ramp_length = 0;                  // g
  // What the stage hears in place of audio x tail_table, already at the
  // band's level (null: that product).
  const float* heard = nullptr;
  // Overlapping blocks: the forward pass starts from `release_in` (the last
  // block's fade where this block starts) and leaves its own fade at sample
  // `release_at` (where the next block starts, a multiple of 4) in
  // `release_out`, so that a loud group just before a block's start still
  // fades out over its head.
  const BandLimitRelease* release_in = nullptr;
  BandLimitRelease* release_out = nullptr;
  int release_at = -1;
};

// Lowers each 4-sample group whose windowed peak would exceed the limit to
// it, fading in over g samples before (backward pass) and out over g samples
// after (forward pass). `envelope` (n floats) receives the applied factors;
// n is a multiple of 4. True when no group reached the limit: every factor
// is then exactly 1 and the audio is as it was. With `heard` the peaks are
// its own and the audio only takes the factors.
bool limit_band_output(float* audio, float* envelope, int n, const BandLimitStage& stage);

// How a band of a multiband engine is heard by its limit stage. The band's
// block overlaps the next by `overlap` samples and the two are cross-faded
// once the bands are added (weights fade x window, summing to one), so over
// the overlap the stage hears the block's samples cross-faded with the last
// block's kept ones, beyond it the block with the window taken back out.
struct BandLimitCrossFade {
  const float* fade = nullptr;     // cross-fade weight of the windowed samples; null: not a band
  const float* window = nullptr;   // the input window
  const float* restore = nullptr;  // the window taken back out, guarded at the block's edges
  int overlap = 0;                 // clamped to half the block
  // At most this factor past the overlap: a band split in the cross-fade
  // framing already carries its end taken out of the cross-fade ratio, and
  // the window taken out too would lift what the split spread there further.
  float most_restore = std::numeric_limits<float>::max();
};

// What one channel keeps from block to block for the cross-fade (n floats
// each, the channel's own).
struct BandLimitTail {
  float* audio = nullptr;    // fade-weighted samples past the overlap
  float* factors = nullptr;  // the stage's factors past the overlap (1.0 where it did not limit)
  float* gains = nullptr;    // the gains applied past the overlap; null: none kept
  bool gains_kept = false;   // `gains` hold the last block's (else the head takes its own gains)
  // The limit stage's fade where the next block starts (null: none kept);
  // read only with `gains_kept`.
  BandLimitRelease* release = nullptr;
};

// The limit stage's hearing of one block into `heard` (n floats); then keeps
// this block's samples in `tail` (see BandLimitTail::audio).
void hear_band_block(const BandLimitCrossFade& cross_fade, const float* audio, int n, float* tail, float* heard);
// Over the overlap, turns the stage's factors (from what it heard) into the
// head's share: with the last block's kept factors they cross-fade to them,
// each between 0 and 1.
void complete_head_factors(const BandLimitCrossFade& cross_fade, int n, const float* kept_factors,
                           float* envelope);
// The same for the gains: over the overlap, `gains` (the head's own, from
// the level it heard at full scale) become the head's share, which with the
// last block's kept gains cross-fades to them (at least 0). Where the
// head's own weight is next to nothing its gains stay as they are.
void complete_head_gains(const BandLimitCrossFade& cross_fade, int n, const float* kept_gains, float* gains);
// complete_head_factors where the head's gains were completed: the factors
// make the cross-fade of gain x factor the head's own gain x the stage's
// factor (`own_gains` before completion, `head_gains` after it).
void complete_head_factors_after_gains(const BandLimitCrossFade& cross_fade, int n, const float* kept_factors,
                                       const float* kept_gains, const float* own_gains, const float* head_gains,
                                       float* envelope);

// Over the overlap, the head's limited samples as the part of the limited
// cross-fade that the last block's tail leaves to them: `limited_heard`
// (the stage's hearing times its factors, c floats) less `last_share` (the
// last block's gained samples there, times the fade) times
// `last_factors`, taken back out of the fade. Factors alone cannot do that
// where the band's two blocks hold the band differently (a long band
// filter spreads each block's body into its ends), since the two blocks'
// factors then weigh those differences apart. Toward the block's start,
// where the fade falls below the cross-fade's least ratio, the head's
// factor form takes over; `audio` holds it on entry.
void complete_head_samples(const float* fade, const float* limited_heard, const float* last_share,
                           const float* last_factors, int overlap, float* audio);

struct BandOutputMeters {
  float gain = 1.0f;
  float total_gain = 1.0f;
};
// Smallest gain (and gain times limit factor, when the limit stage ran)
// over the block without half the look-ahead at either end, at most 1.
BandOutputMeters band_output_meters(const float* gains, const float* envelope, int n, int lookahead_length);

// Dithered histogram bin of the mid-block gain; advances the object's
// generator (state x 214013 + 2531011). Out-of-range values and NaN land in
// the top bin.
int band_b_histogram_bin(float mid_gain, uint32_t& random_state);

// The output step of one channel.
struct BandOutputStep {
  float density_drive = 1.0f;
  float density = 1.0f;
  float output_level = 1.0f;
  float density_makeup = 1.0f;
  float drive = 1.0f;
  float limit_level = 8192.0f;  // the limit stage runs below 2,000,000
  float limit_scale = 1.0f;
  BandLimitStage stage;  // its limit is derived here
  BandLimitCrossFade cross_fade;
  int block_length = 0;
  int lookahead_length = 0;
};

struct BandOutputChannel {
  float gain_meter = 0.0f;
  float total_gain_meter = 1.0f;
  float gate_meter = 1.0f;
  uint64_t gain_histogram[kBandBHistogramBins] = {};
  uint64_t gain_histogram_total = 0;
};

// Applies the output factor and `gains` to `audio`, runs the limit stage
// (its factors go to `envelope`, the channel's detector plane), updates the
// meters and counts the mid-block gain. With `mono_partner` (a mono block)
// the next channel's meters and histogram are kept equal. Returns the
// stage's output gain (output factor x drive).
float apply_band_output(const BandOutputStep& step, const float* gains, float* audio, float* envelope,
                        float gate_at_split, BandOutputChannel& channel, BandOutputChannel* mono_partner,
                        uint32_t& random_state);
// The two halves of apply_band_output, so that the channels' audio can run
// on different threads while the counts, which share the generator, follow
// in channel order: the audio, limit stage and meters of one channel ...
// `tail`: what the channel keeps for the limit stage's cross-fade; used when
// the step has one.
void apply_band_output_audio(const BandOutputStep& step, const float* gains, float* audio, float* envelope,
                             float gate_at_split, BandOutputChannel& channel, const BandLimitTail& tail = {});
// ... then the histogram count and the mono partner; returns the output gain.
float count_band_output(const BandOutputStep& step, const float* gains, BandOutputChannel& channel,
                        BandOutputChannel* mono_partner, uint32_t& random_state);

}  // namespace kalvora
