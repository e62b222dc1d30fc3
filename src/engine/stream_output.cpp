/*
 * Holds the settings of the stream slots and runs a short delay on one channel. The constructor
 * fills the texts once and leaves the rest to reset_levels() and reset_slots(). feed() zeroes the
 * caller's planes chunk by chunk and passes each chunk to apply_channel_delay(), so the only
 * signal a feed can leave in the planes comes from samples still held in the delay line.
 */
#include "engine/stream_output.h"

#include <algorithm>
#include <cstring>

namespace kalvora {

// An MP3 transcode at 128 kbit/s, two channels, 44.1 kHz, served as a raw
// HTTP stream on the loopback address.
const char StreamOutput::kDefaultArgument[] =
    "--sout=#transcode{vcodec=none,acodec=mp3,ab=128,channels=2,samplerate=44100}"
    ":std{access=http,mux=raw,dst=127.0.0.1:8080}";

StreamOutput::StreamOutput() {
  std::memset(argument, 0, sizeof(argument));
  std::memset(extra_text, 0, sizeof(extra_text));
  for (int slot = 0; slot < kSlots; ++slot) slot_enabled[slot] = false;
  // Copying at most kTextSize - 1 characters onto zeroed memory keeps the last byte 0, so the text
  // stays terminated.
  std::strncpy(argument[0], kDefaultArgument, kTextSize - 1);
  std::strncpy(argument[4], kDefaultArgument, kTextSize - 1);
  reset_levels();
  reset_slots();
}

StreamOutput::~StreamOutput() { slot_event_.set(); }

void StreamOutput::reset_levels() {
  static constexpr float kMixDefaults[11] = {0.707f, 0.5f, 1.0f, 0.707f, 0.5f, 1.0f, 1.0f, 0.08f, 0.0f, 0.0f, 1.0f};
  std::copy(std::begin(kMixDefaults), std::end(kMixDefaults), mix_levels);
  for (int slot = 0; slot < kSlots; ++slot) {
    gain_on[slot] = false;
    gain_mode[slot] = 0;
    gain[slot] = 2.0f;
  }
  delay_enabled = false;
  delay_invert = false;
  delay_length = 0;
  delay_channel = 1;
  std::fill(std::begin(delay_line), std::end(delay_line), 0.0f);
  delay_position = 0;
  reset_request = false;
}

void StreamOutput::reset_slots() {
  for (int slot = 0; slot < kSlots; ++slot) {
    slot_rate[slot] = 44100;
    slot_level[slot] = -1.0f;
    slot_records_[slot] = SlotRecord{};
    set_slot_idle(slot);
  }
  // The record array has one entry more than there are slots, which the loop does not reach.
  slot_records_[kSlots] = SlotRecord{};
}

void StreamOutput::set_slot_idle(int slot) {
  if (slot >= 0 && slot < kSlots) slot_state[slot] = kSlotIdle;
}

void StreamOutput::feed(int slot, int channel_count, float* planes, int frames) {
  const int channels = std::clamp(channel_count, 0, kMaxChannels);
  while (frames > 0) {
    const int chunk = std::min(frames, kChunkFrames);
    for (int c = 0; c < channels; ++c) std::fill(planes + c * kPlaneStride, planes + c * kPlaneStride + chunk, 0.0f);
    apply_channel_delay(slot, channels, planes, chunk);
    frames -= chunk;
  }
}

void StreamOutput::apply_channel_delay(int slot, int channel_count, float* planes, int frames) {
  const int length = delay_length;
  const int channel = delay_channel;
  // A length of 0 passes only with inversion on; the wrap below then keeps the position at 0,
  // which gives one inverted sample of delay.
  if (closed || slot != 0 || !delay_enabled || channel < 0 || channel >= channel_count ||
      channel >= kMaxChannels || length >= kDelayLineSize || !(length > 0 || delay_invert))
    return;
  float* plane = planes + channel * kPlaneStride;
  int position = std::clamp(delay_position, 0, kDelayLineSize - 1);
  for (int i = 0; i < std::min(frames, kPlaneStride); ++i) {
    const float s = delay_invert ? -plane[i] : plane[i];
    plane[i] = delay_line[position];
    delay_line[position] = s;
    // Each cell is read before it is overwritten, so a length of 3 visits cells 0, 1, 2, 0 and
    // returns a sample three frames later.
    if (++position >= length) position = 0;
  }
  delay_position = position;
}

}  // namespace kalvora
