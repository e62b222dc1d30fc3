#pragma once
// Band processor A's alternative gain path: instead of compressing, it
// detects "punch" (a quick rise of the band's held peak against its level a
// short time earlier) per 8-sample block, estimates how dynamic the band has
// been, and builds a boost of at least 1 where the level rises above its
// recent average. Then the gains of all channels are held over the
// look-ahead and linked.
//
// Running values are committed at the split (block length minus overlap),
// so the overlap is processed provisionally now and for good next block;
// the slow level averages and the previous block's held peaks are the
// exceptions and advance with every processed block.

#include <cstdint>

namespace kalvora {

inline constexpr int kPunchBlocks = 608;
inline constexpr int kLevelHistogramBins = 512;

struct PunchSettings {
  float rise_time_s = 0.0166f;       // "Punch rise time - band %d"
  float spread_multiplier = 2.0f;    // "Punch spread time multiplier - band %d"
  float punch_multiplier = 1.0f;     // "Punch Multiplier - band %d"
  float punch_subtract = 0.5f;       // "Punch Subtract - band %d"
  float big_spike_removal = 3.5f;    // linear; 9.99999 or more switches the limit off
  bool use_punch = true;             // "Use Punch detection - band %d"
  float dynamics_detection = 0.0f;   // "Dynamics Detection - band %d"
  float follow_speed = 0.00001f;     // "Follow speed - band %d"
  float new_multiply = 0.4f;         // "New method Multiply - band %d"
  float new_subtract = 0.1f;         // "New method Subtract - band %d"
  float new_max = 1.0f;              // "New method Max - band %d"
  float multiplier = 1.0f;           // "Multiplier - band %d"
  float global_multiplier = 1.0f;    // the engine's "Global multiplier"
  float smooth_left_db_ms = 1.0f;    // backward release speed
  float smooth_right_db_ms = 0.05f;  // forward release speed
  float sample_rate = 44100.0f;
};

// One channel's state; reset values as initialised here.
struct PunchChannel {
  float block_hold_level = 0.0f;
  float block_held_peak[kPunchBlocks] = {};
  float previous_held_peak[kPunchBlocks] = {};
  float punch_track[kPunchBlocks] = {};
  float spike_envelope[kPunchBlocks] = {};
  float boost_track[kPunchBlocks] = {};
  float spike_level = 0.0f;
  float spike_step = 0.0f;
  float punch_level = 0.0f;
  float punch_step = 0.0f;
  int32_t level_histogram[kLevelHistogramBins] = {};
  float dynamics_estimate = 0.0f;
  float follow_level = 1.0f;
  float peak_average = 1.0f;
  float valley_average = 1.0f;
  float previous_boost = 1.0f;
  float punch_boost = 1.0f;
  float release_boost = 0.0f;
  // Metering values at the split.
  float split_main_gain = 0.0f;
  float split_gain = 0.0f;
};

// Cross-fades shared by the channels of one object, rebuilt only when the
// block length, the punch window or the overlap changed.
struct PunchFades {
  float rise_fade[kPunchBlocks] = {};
  float overlap_fade[kPunchBlocks] = {};
  int32_t block_length = -1;
  int32_t window = -1;
  int32_t overlap = -1;
};

// Punch window in samples: the rise time at the rate, a multiple of 8, at least 8.
int punch_window(float rise_time_s, float sample_rate);

// Rebuilds the fades when their geometry changed; call once per block
// before the channels run.
void refresh_punch_fades(int block_length, int window, int overlap, PunchFades& fades);

struct PunchGeometry {
  int block_length = 0;  // N, a multiple of 8, at most 4096
  int overlap = 0;       // O; clamped to 0 .. N
  const float* tail_table = nullptr;
};

// One channel: `audio` is the band signal, `block_levels` one level per
// 8-sample block (N/8 entries); writes N gains into `gains`. The caller
// passes the first N/8 entries of the detector's smooth plane, where the
// block detector leaves one level per block for RMS and peak detection
// alike (the RMS at the block's first sample, or the two-pass peak).
void compute_punch_gains(const PunchSettings& settings, const PunchGeometry& geometry, const PunchFades& fades,
                         const float* audio, const float* block_levels, PunchChannel& channel, float* gains);

// One band's share of compute_punch_gains_together: its settings, fades,
// tail table, band signal, block levels, channel state and gains out.
struct PunchBand {
  const PunchSettings* settings = nullptr;
  const PunchFades* fades = nullptr;
  const float* tail_table = nullptr;
  const float* audio = nullptr;
  const float* levels = nullptr;
  PunchChannel* channel = nullptr;
  float* gains = nullptr;
};

// compute_punch_gains of `count` bands of one block length and overlap, the
// boost's recurrences of up to four bands side by side; each band gets the
// bits of its own call.
void compute_punch_gains_together(const PunchBand* bands, int count, int block_length, int overlap);

// After all channels: each gain also carries the gain `lookahead_ms` later
// (brought to a multiple of 8 samples, at most the block), then the
// channels are linked toward the smallest gain of the sample by 1 - sep.
void hold_and_link_punch_gains(float* gain_planes, int plane_stride, int channels, int n, float lookahead_ms,
                               float separation, float sample_rate);

}  // namespace kalvora
