#pragma once
// Base of every processing object of the engine and the chain. It carries the
// stage's FFT geometry, the frame framework's output ring (filled in sample
// pairs) and the work areas and FFT work buffers borrowed from a workspace.
//
// A stage is set up by one call, set_up(), with a StageSetup; every derived
// size, mask and ring position is computed there and can only be read.
//
// Objects derived from it are allocated 64-byte aligned (the class is
// alignas(64), so plain new/delete keep the alignment).

#include <cstdint>

#include "stage/stage_workspace.h"

namespace kalvora {

// Split jobs run on up to this many threads, each with its own FFT buffer.
inline constexpr int32_t kStageThreadBuffers = 8;

// What a stage is set up with. Members left at their defaults keep what the
// stage has, so a later call can change the geometry alone.
struct StageSetup {
  // The workspace whose work area (and its parts 2 and 3) and FFT buffer the
  // stage borrows.
  const StageWorkspace* workspace = nullptr;
  // kStageThreadBuffers per-thread workspaces whose FFT buffers split jobs use.
  const StageWorkspace* thread_workspaces = nullptr;
  // 1..16; another value keeps the current geometry.
  int32_t fft_order = 0;
  // Unbanded ring layout for this overlap shift (hop = (N/2) >> shift), laid
  // out after the geometry; negative: the ring stays as it is.
  int32_t overlap_shift = -1;
};

class alignas(64) ProcessingStage {
 public:
  ProcessingStage();
  virtual ~ProcessingStage();
  ProcessingStage(const ProcessingStage&) = delete;
  ProcessingStage& operator=(const ProcessingStage&) = delete;

  void set_up(const StageSetup& setup);

  // Base: clears the flag after ring_capacity, the band count, the band
  // spacing and the input position; geometry and ring positions stay.
  virtual void reset();
  // Base: appends frame_count floats of frame_input to output_ring, a pair at
  // a time, each float wrapping on its own.
  virtual void process_frame();

  // One channel, out of place: destination receives N + 2 floats (packed
  // spectrum, unscaled) / N samples (divided by N). N = 2^order.
  void forward_fft(int32_t order, const float* source, float* destination);
  void inverse_fft(int32_t order, const float* spectrum, float* destination);
  // Two channels: N interleaved stereo pairs in, N/2 + 1 bin records of
  // (left re, left im, right re, right im) out, and back. They use parts 2
  // and 3 of the work area; without a work area they do nothing.
  void forward_fft_stereo(float* destination, int32_t order, const float* source);
  void inverse_fft_stereo(const float* source, int32_t order, float* destination);

  // ---- geometry and ring, as set up ----
  int32_t fft_order() const { return fft_order_; }
  int32_t fft_size() const { return fft_size_; }
  int32_t half_size() const { return half_size_; }
  int32_t hop() const { return hop_; }
  int32_t input_span() const { return input_span_; }    // floats of the input history
  int32_t frame_count() const { return frame_count_; }  // floats process_frame appends per call
  int32_t second_span() const { return second_span_; }  // frame_count - 2 hop
  int32_t ring_capacity() const { return ring_capacity_; }
  int32_t ring_write_position() const { return ring_write_pos_; }
  int32_t ring_read_position() const { return ring_read_pos_; }
  int32_t band_count() const { return band_count_; }  // band sub-frames; 0 = unbanded
  // Frames processed so far; displays watch it to know when to redraw.
  int32_t* frame_counter_field() { return &frame_counter_; }

  // ---- borrowed buffers ----
  uint8_t* work_area() const { return work_area_; }
  uint8_t* work_area_part2() const { return work_area_part2_; }
  uint8_t* work_area_part3() const { return work_area_part3_; }
  uint8_t* fft_work_buffer() const { return fft_work_buffer_; }
  uint8_t* thread_fft_buffer(int32_t thread) const { return thread_fft_buffers_[thread]; }

  float sample_rate = 0.0f;      // Hz, set by the stage from its context
  float* frame_input = nullptr;  // current frame, interleaved sample pairs
  float* output_ring = nullptr;  // ring_capacity floats

 protected:
  int32_t band_spacing = 0;

 private:
  void set_fft_geometry(int32_t order);
  void set_ring_layout(int32_t overlap_shift);

  int32_t input_span_ = 14272;
  int32_t overlap_shift_ = 0;
  int32_t second_span_ = 12288;
  int32_t frame_count_ = 14336;
  int32_t frame_counter_ = 0;
  int32_t band_count_ = 0;
  int32_t fft_order_ = 13;
  uint8_t* fft_work_buffer_ = nullptr;
  uint8_t* thread_fft_buffers_[kStageThreadBuffers] = {};
  uint8_t* work_area_part2_ = nullptr;
  uint8_t* work_area_part3_ = nullptr;
  uint8_t* work_area_ = nullptr;
  int32_t fft_size_ = 8192;
  int32_t hop_ = 1024;
  int32_t fft_mask_ = 8191;
  int32_t half_size_ = 4096;
  int32_t half_mask_ = 4095;
  int32_t ring_capacity_ = 14338;
  uint8_t reset_flag_ = 0;  // cleared by reset
  int32_t input_position_ = 0;
  int32_t ring_write_pos_ = 0;
  int32_t ring_read_pos_ = 14337;
  int32_t frame_counters_[3] = {};
};

}  // namespace kalvora
