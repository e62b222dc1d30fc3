/*
 * Gives stages their FFT geometry, output ring and transform helpers. set_up() borrows the
 * workspace buffers, then derives sizes from the FFT order and the ring layout from those sizes;
 * process_frame() appends to that ring. The stereo transforms split the channels into two parts of
 * the borrowed work area, transform each in place and join them again, so whatever those parts
 * held is lost.
 */
#include "stage/processing_stage.h"

#include "platform/fft.h"

namespace kalvora {

namespace {

bool valid_order(int32_t order) { return order >= kMinFftOrder && order <= kMaxFftOrder; }

}  // namespace

ProcessingStage::ProcessingStage() = default;

ProcessingStage::~ProcessingStage() = default;

void ProcessingStage::set_up(const StageSetup& setup) {
  if (const StageWorkspace* workspace = setup.workspace) {
    work_area_ = workspace->work_area;
    // The parts are offsets into the same work area, and stay null when there is none, so no
    // offset is added to a null pointer.
    work_area_part2_ = work_area_ ? work_area_ + kWorkAreaPart2Offset : nullptr;
    work_area_part3_ = work_area_ ? work_area_ + kWorkAreaPart3Offset : nullptr;
    fft_work_buffer_ = workspace->fft_work_buffer;
  }
  if (setup.thread_workspaces) {
    for (int32_t i = 0; i < kStageThreadBuffers; ++i) {
      thread_fft_buffers_[i] = setup.thread_workspaces[i].fft_work_buffer;
    }
  }
  // Geometry comes first because the ring layout reads half_size_ and fft_size_. Changing the
  // order with a negative overlap shift leaves hop and ring sized for the previous order.
  set_fft_geometry(setup.fft_order);
  if (setup.overlap_shift >= 0) set_ring_layout(setup.overlap_shift);
}

void ProcessingStage::reset() {
  reset_flag_ = 0;
  band_count_ = 0;
  band_spacing = 0;
  input_position_ = 0;
}

void ProcessingStage::process_frame() {
  if (frame_count_ < 1 || !frame_input || !output_ring || ring_capacity_ < 1) return;
  // frame_count_ is even, being 2 x fft_size_ - 2 x hop_, so reading i + 1 stays inside the frame.
  for (int32_t i = 0; i < frame_count_; i += 2) {
    output_ring[ring_write_pos_] = frame_input[i];
    if (++ring_write_pos_ == ring_capacity_) ring_write_pos_ = 0;
    output_ring[ring_write_pos_] = frame_input[i + 1];
    if (++ring_write_pos_ == ring_capacity_) ring_write_pos_ = 0;
  }
}

void ProcessingStage::set_fft_geometry(int32_t order) {
  if (!valid_order(order)) return;
  fft_order_ = order;
  fft_size_ = 1 << order;
  fft_mask_ = fft_size_ - 1;
  half_size_ = fft_size_ / 2;
  half_mask_ = half_size_ - 1;
}

void ProcessingStage::set_ring_layout(int32_t shift) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the limit.
  if (shift > 30) shift = 30;
  overlap_shift_ = shift;
  // For order 13 and shift 2 the hop is 4096 >> 2 = 1024, the frame count 16384 - 2048 = 14336,
  // the capacity 14338 and the second span 12288.
  hop_ = half_size_ >> shift;
  input_span_ = 2 * fft_size_;
  frame_count_ = 2 * fft_size_ - 2 * hop_;
  ring_capacity_ = frame_count_ + 2;
  second_span_ = frame_count_ - 2 * hop_;
  frame_counter_ = 0;
  ring_write_pos_ = 0;
  frame_counters_[0] = frame_counters_[1] = frame_counters_[2] = 0;
  // The last slot of the ring, directly behind the write position of 0.
  ring_read_pos_ = frame_count_ + 1;
}

void ProcessingStage::forward_fft(int32_t order, const float* source, float* destination) {
  fft_forward(source, destination, fft_spec(order), fft_work_buffer_);
}

void ProcessingStage::inverse_fft(int32_t order, const float* spectrum, float* destination) {
  fft_inverse(spectrum, destination, fft_spec(order), fft_work_buffer_);
}

void ProcessingStage::forward_fft_stereo(float* destination, int32_t order, const float* source) {
  const FftSpec* spec = fft_spec(order);
  if (!spec || !work_area_) return;
  const int32_t n = 1 << order;
  float* left = reinterpret_cast<float*>(work_area_part2_);
  float* right = reinterpret_cast<float*>(work_area_part3_);
  for (int32_t i = 0; i < n; ++i) {
    left[i] = source[2 * i];
    right[i] = source[2 * i + 1];
  }
  fft_forward_in_place(left, spec, fft_work_buffer_);
  fft_forward_in_place(right, spec, fft_work_buffer_);
  // N real samples give N/2 + 1 complex bins, so destination needs 2N + 4 floats: 20 for N = 8.
  // The source has been read completely by now.
  for (int32_t k = 0; k <= n / 2; ++k) {
    destination[4 * k] = left[2 * k];
    destination[4 * k + 1] = left[2 * k + 1];
    destination[4 * k + 2] = right[2 * k];
    destination[4 * k + 3] = right[2 * k + 1];
  }
}

void ProcessingStage::inverse_fft_stereo(const float* source, int32_t order, float* destination) {
  const FftSpec* spec = fft_spec(order);
  if (!spec || !work_area_) return;
  const int32_t n = 1 << order;
  float* left = reinterpret_cast<float*>(work_area_part2_);
  float* right = reinterpret_cast<float*>(work_area_part3_);
  // Bin N/2 is included, so each part must hold N + 2 floats, two more than the samples it ends up
  // with.
  for (int32_t k = 0; k <= n / 2; ++k) {
    left[2 * k] = source[4 * k];
    left[2 * k + 1] = source[4 * k + 1];
    right[2 * k] = source[4 * k + 2];
    right[2 * k + 1] = source[4 * k + 3];
  }
  fft_inverse_in_place(left, spec, fft_work_buffer_);
  fft_inverse_in_place(right, spec, fft_work_buffer_);
  for (int32_t i = 0; i < n; ++i) {
    destination[2 * i] = left[i];
    destination[2 * i + 1] = right[i];
  }
}

}  // namespace kalvora
