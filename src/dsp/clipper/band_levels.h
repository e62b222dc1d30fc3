#pragma once
// Three band levels of the clip limits: low below 250 Hz, mid from 500 Hz to
// 4 kHz, high above 6 kHz, cross-faded linearly between. Applied to the
// whole-block limit curve and to every 256- and 1024-point frame curve; each
// limit curve holds its bin's value twice (CCS layout).

namespace kalvora {

struct BandLevels {
  float low = 1.0f;
  float mid = 1.0f;
  float high = 1.0f;
};

// The limit curves of one channel's block.
struct ClipLimitCurves {
  float* block = nullptr;        // N/2 + 1 bins
  int block_size = 0;            // N
  float* frames_256 = nullptr;   // consecutive curves of 129 bins
  int overlap_256 = 0;
  float* frames_1024 = nullptr;  // consecutive curves of 513 bins
  int overlap_1024 = 0;
  int frame_stride = 0;          // floats from one frame curve to the next; 0: packed
  int max_frames = 0;            // frame curves a store holds; 0: as many as fit the block
};

struct CrossoverWeights {
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
};

// The weights of the frequency k x bin_hz; they add up to 1.
CrossoverWeights crossover_weights3(int k, float bin_hz);

// How many frames of `frame` samples advancing by frame - overlap fit into n.
int frames_in_block(int n, int frame, int overlap);

void apply_band_levels(const ClipLimitCurves& curves, const BandLevels& levels, float fs);

}  // namespace kalvora
