#include "frontend/pass_runner.h"

#include "params/number_text.h"

namespace kalvora {

namespace {
constexpr uint32_t kStreamingDataSize = 0xFFFFFFFFu;
}

SampleCount input_sample_count(const AudioStream& input, const StreamHeader& header) {
  const bool size_unknown_data = header.data_size == 0 || header.data_size == kStreamingDataSize;
  if (input.is_standard_stream()) return SampleCount{header.found_data ? header.data_size / 2 : 0, false};
  const int64_t size = input.size();
  if (header.raw_pcm) return size >= 0 ? SampleCount{size / 2, true} : SampleCount{0, false};
  // The input ended inside the chunk list: nothing left to process.
  if (!header.found_data) return SampleCount{0, true};
  if (!size_unknown_data) return SampleCount{header.data_size / 2, true};
  if (size < 0) return SampleCount{0, false};
  return SampleCount{std::max<int64_t>(size - header.header_bytes, 0) / 2, true};
}

int32_t meter_rate(float sample_rate) { return std::max(truncate_to_int32(sample_rate), 0); }

}  // namespace kalvora
