#pragma once
// Sliding short-time transform fed sample by sample: an analysis step that
// turns the buffered stereo input into an interleaved two-channel spectrum
// (left re, left im, right re, right im per bin, bins 0 .. N/2), a synthesis
// step that overlap-adds the processed spectrum into an output ring, and the
// per-float push that runs a frame whenever N - hop pairs have arrived. Each
// pushed float is answered by the float pushed N pairs earlier, processed.
//
// Consecutive frames overlap by hop pairs under a rising window and its
// complement; each frame's mean is removed before the transform and restored
// after it.

#include <cstdint>

namespace kalvora {

class ProcessingStage;

class StftFraming {
 public:
  // Buffers for frames of up to 2^max_order pairs (at most 2^15).
  explicit StftFraming(int32_t max_order);
  ~StftFraming();
  StftFraming(const StftFraming&) = delete;
  StftFraming& operator=(const StftFraming&) = delete;

  // Frame of 2^order pairs, hop pairs of overlap (1 .. N/2). Resets the
  // counters and ring positions, not the buffers. Returns false (and keeps
  // the old layout) for an order or hop the buffers cannot serve.
  bool set_layout(int32_t order, int32_t hop);
  // The window rising from 0 to 1 over the middle eight tenths of the hop
  // (a half Hann): the synthesis' fades against the circular wrap then fall
  // where the frames weigh 0.
  void build_delayed_hann_window();

  // Frame from the saved hop and the input buffer into `spectrum`
  // (N/2 + 2 bins); the stage supplies the stereo transform.
  void analyse_frame(ProcessingStage& stage, float* spectrum);
  // Processed spectrum back into the output ring.
  void synthesise_frame(ProcessingStage& stage, const float* spectrum);

  // Stores one float; when a frame is due, calls frame_step(context) (which
  // runs analysis, its spectral work and synthesis). Returns the float at the
  // read position.
  float push(float value, void (*frame_step)(void*), void* context);

  int32_t order() const { return order_; }
  int32_t size() const { return n_; }
  int32_t hop() const { return hop_; }
  int32_t ring_capacity() const { return capacity_; }

  float* window = nullptr;  // hop floats, rising from 0 to 1
  float means[2] = {0.0f, 0.0f};

 private:
  int32_t max_order_;
  int32_t order_ = 0;
  int32_t n_ = 0;
  int32_t hop_ = 0;
  int32_t threshold_ = 0;
  int32_t capacity_ = 0;
  int32_t push_count_ = 0;
  int32_t write_position_ = 0;
  int32_t read_position_ = 0;
  int32_t read_step_ = 0;
  bool first_frame_done_ = false;
  float* frame_ = nullptr;      // N pairs (+ slack)
  float* input_ = nullptr;      // N pairs
  float* saved_hop_ = nullptr;  // N/2 pairs
  float* tail_ = nullptr;       // N/2 pairs
  float* ring_ = nullptr;       // 2N + 2 floats
};

}  // namespace kalvora
