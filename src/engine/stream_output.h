#pragma once
// The engine's five stream slots. Each slot could hand audio to an external
// streaming client configured by its argument text; nothing in this program
// starts one, so every slot stays idle and a feed only clears its plane chunks
// and runs the (normally switched-off) channel delay.

#include <cstdint>

#include "platform/event.h"
#include "stage/block_layout.h"

namespace kalvora {

class StreamOutput {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kTextSize = 1024;
  static constexpr int kChunkFrames = 4096;
  static constexpr int kDelayLineSize = 200;
  static constexpr int kSlotIdle = -2;
  // Plane sets fed per block: the engine's wide planes (a block at 4x the
  // chain's rate).
  static constexpr int kPlaneStride = 4 * kalvora::kPlaneStride;
  static constexpr int kMaxChannels = kalvora::kMaxChannels;
  static const char kDefaultArgument[];

  StreamOutput();
  ~StreamOutput();
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  void reset_levels();
  void reset_slots();
  void set_slot_idle(int slot);

  // Hands `frames` frames of `planes` to `slot` in chunks of at most 4096,
  // each starting at the beginning of the planes.
  void feed(int slot, int channel_count, float* planes, int frames);
  void apply_channel_delay(int slot, int channel_count, float* planes, int frames);

  int32_t slot_state[kSlots];
  bool slot_enabled[kSlots];
  int32_t slot_rate[kSlots];
  char argument[kSlots][kTextSize];
  char extra_text[kSlots][kTextSize];
  float slot_level[kSlots];
  bool gain_on[kSlots];
  int32_t gain_mode[kSlots];
  float gain[kSlots];
  float mix_levels[11];

  bool delay_enabled = false;
  bool delay_invert = false;
  int32_t delay_length = 0;
  int32_t delay_channel = 1;
  float delay_line[kDelayLineSize] = {};
  int32_t delay_position = 0;

  bool closed = false;
  // Read and cleared by the engine's state refresh.
  bool reset_request = false;

 private:
  struct SlotRecord {
    int32_t value = 0;
    bool flag = false;
  };
  AutoResetEvent slot_event_;
  SlotRecord slot_records_[6];
};

}  // namespace kalvora
