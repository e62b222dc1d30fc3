#pragma once
// Base of every processing object of the engine and the chain. It carries the
// stage's FFT geometry, the frame framework's output ring (filled in sample
// pairs) and the work areas and FFT work buffers borrowed from a workspace.
//
// Objects derived from it are allocated 64-byte aligned (the class is
// alignas(64), so plain new/delete keep the alignment).

#include <cstdint>

#include "stage/stage_workspace.h"

namespace kalvora {

class alignas(64) ProcessingStage {
 public:
  ProcessingStage();
  virtual ~ProcessingStage();
  ProcessingStage(const ProcessingStage&) = delete;
  ProcessingStage& operator=(const ProcessingStage&) = delete;

  // The three operations every stage keeps, in this order: the destructor,
  // reset and the frame step.

  // Base: clears the flag after ring_capacity, the band count, the band
  // spacing and the input position; geometry and ring positions stay.
  virtual void reset();
  // Base: appends frame_count floats of frame_input to output_ring, a pair at
  // a time, each float wrapping on its own.
  virtual void process_frame();

  // Takes the workspace's work area (and its parts 2 and 3) and FFT buffer.
  void attach_workspace(const StageWorkspace& workspace);

  // Sets fft_order and the sizes and masks derived from it (order 1..16).
  void set_fft_geometry(int32_t order);
  // Unbanded ring layout for overlap shift s after the geometry is set.
  void set_ring_layout(int32_t overlap_shift);

  // One channel, out of place: destination receives N + 2 floats (packed
  // spectrum, unscaled) / N samples (divided by N). N = 2^order.
  void forward_fft(int32_t order, const float* source, float* destination);
  void inverse_fft(int32_t order, const float* spectrum, float* destination);
  // Two channels: N interleaved stereo pairs in, N/2 + 1 bin records of
  // (left re, left im, right re, right im) out, and back. They use parts 2
  // and 3 of the work area; without a work area they do nothing.
  void forward_fft_stereo(float* destination, int32_t order, const float* source);
  void inverse_fft_stereo(const float* source, int32_t order, float* destination);

  // --- fields ---
  int32_t input_span = 14272;  // floats of the frame framework's input history
  float sample_rate = 0.0f;    // Hz, set by the stage from its context
  int32_t overlap_shift = 0;   // hop = (N/2) >> overlap_shift
  int32_t second_span = 12288;  // frame_count - 2 hop
  int32_t frame_count = 14336;  // floats process_frame appends per call
  int32_t frame_counter = 0;
  uint8_t frame_flag_a = 0;
  uint8_t frame_flag_b = 0;
  int32_t band_count = 0;  // band sub-frames of a banded layout; 0 = unbanded
  int32_t band_spacing = 0;
  int32_t fft_order = 13;
  uint8_t order_flag = 0;
  uint8_t* fft_work_buffer = nullptr;
  uint8_t* thread_fft_buffers[8] = {};  // one per chain thread for split jobs
  uint8_t* work_area_part2 = nullptr;
  uint8_t* work_area_part3 = nullptr;
  uint8_t* work_area = nullptr;
  int32_t fft_size = 8192;
  int32_t hop = 1024;
  int32_t fft_mask = 8191;
  int32_t half_size = 4096;
  int32_t half_mask = 4095;
  int32_t ring_capacity = 14338;
  uint8_t reset_flag = 0;  // cleared by reset
  int32_t band_frame_length = 0;
  int32_t input_position = 0;
  float* frame_input = nullptr;  // current frame, interleaved sample pairs
  float* output_ring = nullptr;  // ring_capacity floats
  float* frame_buffers[4] = {};
  int32_t ring_write_pos = 0;
  int32_t ring_read_pos = 14337;
  int32_t frame_counters[3] = {};
};

// Copies the FFT work buffers of eight per-thread workspaces into the stage,
// so that every thread of a split job transforms in a buffer of its own.
void copy_stage_layout_record(ProcessingStage* stage, const StageWorkspace* workspaces);

}  // namespace kalvora
