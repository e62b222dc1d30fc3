#include "stage/processing_stage.h"

#include "platform/fft.h"

namespace kalvora {

namespace {

bool valid_order(int32_t order) { return order >= kMinFftOrder && order <= kMaxFftOrder; }

}  // namespace

ProcessingStage::ProcessingStage() = default;

ProcessingStage::~ProcessingStage() = default;

void ProcessingStage::reset() {
  reset_flag = 0;
  band_count = 0;
  band_spacing = 0;
  input_position = 0;
}

void ProcessingStage::process_frame() {
  if (frame_count < 1 || !frame_input || !output_ring || ring_capacity < 1) return;
  for (int32_t i = 0; i < frame_count; i += 2) {
    output_ring[ring_write_pos] = frame_input[i];
    if (++ring_write_pos == ring_capacity) ring_write_pos = 0;
    output_ring[ring_write_pos] = frame_input[i + 1];
    if (++ring_write_pos == ring_capacity) ring_write_pos = 0;
  }
}

void ProcessingStage::attach_workspace(const StageWorkspace& workspace) {
  work_area = workspace.work_area;
  work_area_part2 = work_area ? work_area + kWorkAreaPart2Offset : nullptr;
  work_area_part3 = work_area ? work_area + kWorkAreaPart3Offset : nullptr;
  fft_work_buffer = workspace.fft_work_buffer;
}

void ProcessingStage::set_fft_geometry(int32_t order) {
  if (!valid_order(order)) return;
  fft_order = order;
  fft_size = 1 << order;
  fft_mask = fft_size - 1;
  half_size = fft_size / 2;
  half_mask = half_size - 1;
}

void ProcessingStage::set_ring_layout(int32_t shift) {
  if (shift < 0) shift = 0;
  if (shift > 30) shift = 30;
  overlap_shift = shift;
  hop = half_size >> shift;
  input_span = 2 * fft_size;
  frame_count = 2 * fft_size - 2 * hop;
  ring_capacity = frame_count + 2;
  second_span = frame_count - 2 * hop;
  frame_counter = 0;
  ring_write_pos = 0;
  frame_counters[0] = frame_counters[1] = frame_counters[2] = 0;
  ring_read_pos = frame_count + 1;
}

void ProcessingStage::forward_fft(int32_t order, const float* source, float* destination) {
  fft_forward(source, destination, fft_spec(order), fft_work_buffer);
}

void ProcessingStage::inverse_fft(int32_t order, const float* spectrum, float* destination) {
  fft_inverse(spectrum, destination, fft_spec(order), fft_work_buffer);
}

void ProcessingStage::forward_fft_stereo(float* destination, int32_t order, const float* source) {
  const FftSpec* spec = fft_spec(order);
  if (!spec || !work_area) return;
  const int32_t n = 1 << order;
  float* left = reinterpret_cast<float*>(work_area_part2);
  float* right = reinterpret_cast<float*>(work_area_part3);
  for (int32_t i = 0; i < n; ++i) {
    left[i] = source[2 * i];
    right[i] = source[2 * i + 1];
  }
  fft_forward_in_place(left, spec, fft_work_buffer);
  fft_forward_in_place(right, spec, fft_work_buffer);
  for (int32_t k = 0; k <= n / 2; ++k) {
    destination[4 * k] = left[2 * k];
    destination[4 * k + 1] = left[2 * k + 1];
    destination[4 * k + 2] = right[2 * k];
    destination[4 * k + 3] = right[2 * k + 1];
  }
}

void ProcessingStage::inverse_fft_stereo(const float* source, int32_t order, float* destination) {
  const FftSpec* spec = fft_spec(order);
  if (!spec || !work_area) return;
  const int32_t n = 1 << order;
  float* left = reinterpret_cast<float*>(work_area_part2);
  float* right = reinterpret_cast<float*>(work_area_part3);
  for (int32_t k = 0; k <= n / 2; ++k) {
    left[2 * k] = source[4 * k];
    left[2 * k + 1] = source[4 * k + 1];
    right[2 * k] = source[4 * k + 2];
    right[2 * k + 1] = source[4 * k + 3];
  }
  fft_inverse_in_place(left, spec, fft_work_buffer);
  fft_inverse_in_place(right, spec, fft_work_buffer);
  for (int32_t i = 0; i < n; ++i) {
    destination[2 * i] = left[i];
    destination[2 * i + 1] = right[i];
  }
}

void copy_stage_layout_record(ProcessingStage* stage, const StageWorkspace* workspaces) {
  for (int i = 0; i < 8; ++i) stage->thread_fft_buffers[i] = workspaces[i].fft_work_buffer;
}

}  // namespace kalvora
