// The engine's part of the non-finite guard: the block as it comes in (after
// the input gains), the results of the three output paths and the words
// handed to the front end's writer. As in the chain, samples out of range
// become silence and the first section that made such audio is kept for the
// run's warning. The post amplifier checks its own planes.

#include <algorithm>
#include <cstdint>

#include "chain/stage_sections.h"
#include "dsp/output/output_stage.h"
#include "engine/audio_engine.h"
#include "stage/sample_range.h"

namespace kalvora {

// Output path 1 applies the AM asymmetry gains and, with a composite, the
// transmitter's levels; otherwise what it hands on is the post amplifier's.
const char* AudioEngine::main_path_section() const {
  if (switches.asymmetry_active) return stage_section::kAmTransmitter;
  return composite_active ? stage_section::kFmTransmitter : stage_section::kCommon;
}

void AudioEngine::note_non_finite(const char* section) {
  if (front_end.non_finite_section == nullptr) front_end.non_finite_section = section;
}

// The input gains ("Kalvora Configuration" / "Gain" and "Balance") act on
// every word before the ring.
void AudioEngine::guard_input_block(int32_t channels) {
  const int32_t length = std::clamp(block_size, 0, kPlaneStride);
  if (silence_planes_outside_sample_range(block_planes, kPlaneStride, channels, length) != 0)
    note_non_finite(stage_section::kConfiguration);
}

// Each path's results, before the meters, the taps and the BS.412 window
// read them; a path that made such audio starts over.
void AudioEngine::guard_path_results() {
  const int32_t n = std::clamp(channel_count, 1, kMaxChannels);
  const int32_t main_count = std::clamp(input_hop * main_output_upsampling, 0, kWideStride);
  const int32_t tap_count = std::clamp(main_count / std::max(output_rate_factor, 1), 0, kWideStride);
  int32_t main_silenced = silence_planes_outside_sample_range(main_result, kWideStride, n, main_count);
  main_silenced += silence_planes_outside_sample_range(main_result_oversampled, kWideStride, n, main_count);
  if (main_silenced != 0) {
    note_non_finite(main_path_section());
    output_paths[0]->reset();
  }
  float* const tap_results[2] = {tap1_result, tap2_result};
  for (int p = 0; p < 2; ++p) {
    if (silence_planes_outside_sample_range(tap_results[p], kWideStride, n, tap_count) == 0) continue;
    note_non_finite(stage_section::kCommon);
    output_paths[p + 1]->reset();
  }
}

// The last word: whatever the output path built, nothing out of range is
// handed to the writer, which would turn it into full scale.
void AudioEngine::guard_output_words(uint8_t copy1_made) {
  // The block's words start at 0 (the stream output step rewinds the
  // position) and never reach the end of the buffer.
  const int32_t words = std::clamp(output_write_pos, 0, kOutputBufferWords);
  if (silence_outside_sample_range(output_buffer, words) == 0) return;
  const bool second_path = !output_from_processing || (switches.lossy_output_optimisation_active && copy1_made);
  note_non_finite(second_path ? stage_section::kCommon : main_path_section());
}

}  // namespace kalvora
