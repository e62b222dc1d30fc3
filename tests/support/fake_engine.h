#pragma once
// A stand-in for the audio engine with the per-sample interface the passes
// use: a delay line of a chosen length (0: none), a gain, the R128 run-mode
// scaling, and optionally a record of how it was called. Header only.

#include <cstdint>
#include <functional>
#include <vector>

#include "chain/run_mode.h"
#include "engine/front_end_link.h"

namespace kalvora::test {

struct FakeEngine {
  explicit FakeEngine(int32_t delay_words = 8192, float gain = 1.0f) : line(static_cast<size_t>(delay_words)), gain(gain) {}

  void process_sample(float& sample, float rate, bool update, int32_t channel) {
    if (channel != expected_channel) channel_errors++;
    expected_channel = 1 - channel;
    if (update && record_updates) update_calls.push_back(calls);
    seen_rate = rate;
    ++calls;
    if (calls == hook_at_call && hook) hook();
    reported_delay = static_cast<int32_t>(line.size());
    float factor = gain;
    if (run_mode.is_first_loudness_pass()) factor /= 128.0f;  // as the real engine does in the first R128 pass
    if (run_mode.is_later_loudness_pass()) factor *= follows_pass_gain ? front_end.r128_pass_gain : stuck_pass_factor;
    const float in = sample * factor;
    if (line.empty()) {
      sample = in;
      return;
    }
    sample = line[position];
    line[position] = in;
    position = (position + 1) % line.size();
  }

  MeterReadings take_meter_readings() {
    MeterReadings readings;
    for (auto& band : readings.band_gains) band[0] = band[1] = 0.5f;
    ++readings_taken;
    return readings;
  }

  // The engine interface's members.
  int32_t reported_delay = 0;
  RunMode run_mode;
  FrontEndLink front_end;

  std::vector<float> line;
  size_t position = 0;
  float gain = 1.0f;
  // Later R128 passes raise the level by the pass gain, as the real engine's
  // clipper drive does; off, they apply a fixed factor instead (an engine
  // whose limiting cannot go louder).
  bool follows_pass_gain = true;
  float stuck_pass_factor = 1.0f;
  int64_t readings_taken = 0;
  int64_t calls = 0;
  int32_t expected_channel = 0;
  int64_t channel_errors = 0;
  // Off, nothing is allocated per call.
  bool record_updates = true;
  float seen_rate = 0.0f;
  // Called once, at the call that makes `calls` equal hook_at_call.
  int64_t hook_at_call = -1;
  std::function<void()> hook;
  std::vector<int64_t> update_calls;
};

}  // namespace kalvora::test
