#pragma once
// Keeps a processed stereo block's short-time spectrum inside the spectral
// envelope of a reference copy of the block (taken before the processing):
// 256-sample frames at 50 % overlap under a sine window; every bin of a
// processed frame louder than the smoothed reference envelope is lowered to
// it. The block's first and last samples fade back to the unlimited block.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class ScratchPool;
class SplitJobs;

class StereoFftCore : public ProcessingStage {
 public:
  static constexpr int32_t kOrder = 8;
  static constexpr int32_t kFrameLength = 256;
  static constexpr int32_t kFrameHop = 128;
  static constexpr int32_t kBins = 128;  // below Nyquist
  static constexpr int32_t kWindowTables = 12;
  static constexpr int32_t kWindowCapacity = 2048;
  static constexpr int32_t kLargestBlockOrder = 12;

  explicit StereoFftCore(const StageWorkspace& workspace);

  // Clears both switches.
  void reset() override;

  // `block` (two planes of 2^order samples, 6144 floats apart) receives the
  // limited block; `reference` is only read. Does nothing below order 8 or
  // when the pool has no free slot. The fade bases are the block's two
  // overlap lengths in samples.
  void limit_block(ScratchPool* pool, float* block, const float* reference, int32_t order, int32_t fade_in_basis,
                   int32_t fade_out_basis);
  // Lets limit_block spread its frames: the later half runs on worker 1 as
  // `job` (the owner routes it to run_frames_job) with the FFT buffer of
  // thread_workspaces[1]. Each frame gives the same bits on either thread.
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  // Worker 1's frames of the limit_block call under way.
  void run_frames_job(int32_t lane);

  static constexpr int32_t kLanes = 2;

  uint8_t limit_enabled = 0;
  // Envelope reaches neighbouring bins at full height and stands 1.2 above.
  uint8_t strong_limit = 0;
  uint8_t windows_pending = 1;
  alignas(64) float sine_window[kWindowTables][kWindowCapacity] = {};
  SplitJobs* split_jobs = nullptr;  // null: every frame runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;

 private:
  static constexpr int32_t kLanePlane = kFrameLength + 64;  // room for the N + 2 floats of a spectrum
  // A lane's frame: the processed block's two channels, then the reference's.
  struct Frame {
    float* planes[4];
    uint8_t* fft_buffer;
  };
  // The limit_frames call under way.
  struct Frames {
    const float* block = nullptr;
    const float* reference = nullptr;
    float* result = nullptr;
    int32_t last = 0;
    int32_t middle = 0;  // lane 1 starts here
    Frame lanes[kLanes] = {};
  };
  // Lane 1's own frame buffers and the first half of its first frame, which
  // lane 0's last frame overlaps.
  struct alignas(64) LaneBuffers {
    float planes[4][kLanePlane] = {};
    float seam[2][kFrameHop] = {};
  };

  void build_windows();
  void limit_frames(ScratchPool* pool, const float* block, const float* reference, int32_t order, float* result,
                    int32_t fade_in_basis, int32_t fade_out_basis);
  void limit_lane(int32_t lane);
  void limit_frame(const Frame& frame);
  void limit_spectrum(const Frame& frame);

  Frames frames_;
  LaneBuffers lane_buffers_;
  bool lane_workspace_ = false;
};

}  // namespace kalvora
