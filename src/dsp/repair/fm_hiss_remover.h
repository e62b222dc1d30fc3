#pragma once
// FM stereo hiss removal on the interleaved stereo buffer. Hiss of FM stereo
// reception lives in the difference signal: where left and right disagree in
// a bin, part of the bin is removed along the left-minus-right direction.
// Blocks of order 10 and up run through 1024-point frames with hop 512 in a
// sample ring; smaller blocks are transformed whole as one frame.

#include <cstdint>
#include <vector>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct FmHissSettings;

class FmHissRemover : public ProcessingStage {
 public:
  static constexpr int32_t kRingOrder = 10;
  static constexpr int32_t kMaxHistory = 1024;

  // Meter values of the last frame; nothing reads them back.
  struct Measurement {
    float history_floor = 0.0f;
    float frame_level = 0.0f;
    float limited_level = 0.0f;
    float final_level = 0.0f;
    float spread_ratio = 0.0f;
    float unity = 1.0f;
    float removed_sum = 0.0f;
    float input_sum = 0.0f;
    float out_of_phase_sum = 0.0f;
    uint8_t measured = 0;
  };

  FmHissRemover(const StageWorkspace& workspace, float* shared_area, FmHissSettings* settings);
  // `*interleaved` holds the block; it may come back pointing to another
  // scratch slot, the old one released to the context's pool. The mode
  // argument is not read.
  void process(const BlockContext* context, float* workspace, float** interleaved, int32_t mode, uint8_t difference);
  // The state survives a reset; only an order change clears it.
  void reset() override {}
  // The rings, the frame tails and the learnt statistics back to their
  // start; the stream positions stay.
  void restart_running_state();

  void ensure_fft_order(int32_t order);
  void set_fft_order(int32_t order);
  // One frame: bins 0 .. N/2 - 1 of an interleaved stereo spectrum, in place.
  using ProcessingStage::process_frame;
  void process_frame(float* spectrum);

  int32_t order() const { return order_; }
  const Measurement& measurement() const { return measurement_; }
  float smoothed_level() const { return smoothed_level_; }
  uint8_t learning() const { return learning_; }

  float* shared_area;
  FmHissSettings* settings;

 private:
  void push_input(float value);
  float pop_output();
  void frame_step();
  void process_direct(float* spectrum, float* block, int32_t length, bool difference);
  void sorted_copy(const float* source, float* destination, int32_t count);

  int32_t order_ = 0;
  int32_t n_ = 0;
  int32_t hop_ = 0;
  // Ring: N floats fill a frame; capacity N + 2.
  int32_t fill_ = 0;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t write_pos_ = 0;
  int32_t read_pos_ = 0;
  int32_t read_step_ = 0;
  uint8_t primed_ = 0;
  uint8_t cleared_ = 0;

  std::vector<float> input_ring_, output_ring_;
  std::vector<float> ramp_;
  std::vector<float> frame_;       // N pairs
  std::vector<float> saved_hop_;   // hop pairs of the previous input
  std::vector<float> tail_;        // hop pairs of the previous output frame
  std::vector<float> spectrum_;
  float mean_[2] = {};

  std::vector<float> average_, side_, strong_;
  std::vector<float> sorted_side_, sorted_strong_;
  std::vector<float> history_, sorted_history_;
  std::vector<float> sort_scratch_;
  float smoothed_level_ = 0.0f;
  uint8_t learning_ = 1;
  int32_t learning_frames_ = 0;
  int32_t hold_ = 0;
  int32_t suppression_ = 0;
  Measurement measurement_;
};

}  // namespace kalvora
