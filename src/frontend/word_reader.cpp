#include "frontend/word_reader.h"

#include <bit>

#include "frontend/audio_stream.h"

namespace kalvora {

void WordReader::reset(AudioStream& stream) {
  stream_ = &stream;
  filled_ = next_ = 0;
  offset_ = 0;
  at_end_ = false;
  has_trailing_byte_ = false;
}

bool WordReader::refill() {
  if (at_end_ || stream_ == nullptr) return false;
  constexpr size_t kBlockBytes = kBlockWords * sizeof(uint16_t);
  const size_t bytes = stream_->read_at(offset_, buffer_.data(), kBlockBytes);
  offset_ += static_cast<int64_t>(kBlockBytes);
  // A short block is the end of the data.
  at_end_ = bytes < kBlockBytes;
  filled_ = bytes / 2;
  next_ = 0;
  if (bytes % 2 != 0) {
    has_trailing_byte_ = true;
    trailing_byte_ = reinterpret_cast<const uint8_t*>(buffer_.data())[bytes - 1];
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < filled_; ++i) buffer_[i] = static_cast<uint16_t>((buffer_[i] << 8) | (buffer_[i] >> 8));
  }
  return filled_ > 0;
}

}  // namespace kalvora
