#pragma once
// Splitting a stereo block in time for two threads: each half is transformed
// on its own and so wraps around at its ends. Before the split both halves
// are made continuous across their wrap points by a short cross-fade; after
// it the seam in the middle is cross-faded and the samples the preparation
// overwrote are restored, scaled so that their composite stays in the limit.

#include <array>

namespace kalvora {

// Cross-fade length L and hold h by FFT order (doubled with single sideband).
struct SplitFade {
  int length;
  int hold;
};
SplitFade split_fade_geometry(int order, bool single_sideband);

class ThreadSplitSeams {
 public:
  static constexpr int kMaxFade = 64;

  ThreadSplitSeams();
  void reset();

  // left and right: N = 2^order samples each, changed in place.
  void split(float* left, float* right, int order, bool single_sideband);
  // window: the clip envelope (N values); level: the pass's merge level;
  // subcarrier and added: the encoder's whole-block tables (4N values).
  void merge(float* left, float* right, const float* window, float level, const float* subcarrier, const float* added,
             int order, bool single_sideband);

 private:
  void restore(float* left, float* right, int n, float l, float r, const float* window, float level,
               const float* subcarrier, const float* added);

  std::array<std::array<float, kMaxFade>, 2> head_{};
  std::array<std::array<float, kMaxFade>, 2> tail_{};
  std::array<float, kMaxFade> split_fade_{};
  std::array<float, kMaxFade> merge_fade_{};  // index j + hold for j = -hold .. hold - 1
  SplitFade split_key_{-1, -1};
  SplitFade merge_key_{-1, -1};
};

}  // namespace kalvora
