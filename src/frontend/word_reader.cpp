/*
 * Delivers a stream as 16-bit words from a single block buffer, which refill() loads at the
 * reader's own offset when read() runs dry. A short block, a limit or end_at() marks the end,
 * after which nothing more is loaded. An odd last byte is kept apart from the words. reset() must
 * come first.
 */
#include "frontend/word_reader.h"

#include <algorithm>
#include <bit>

#include "frontend/audio_stream.h"

namespace kalvora {

void WordReader::reset(AudioStream& stream, int64_t limit) {
  stream_ = &stream;
  limit_ = limit;
  filled_ = next_ = 0;
  block_offset_ = offset_ = 0;
  at_end_ = false;
  has_trailing_byte_ = false;
}

std::vector<uint8_t> WordReader::peek_start(size_t max_bytes) {
  // Loads only when nothing is buffered, so a repeated look sees the same block.
  if (next_ == 0 && filled_ == 0) refill();
  std::vector<uint8_t> bytes;
  bytes.reserve(std::min(2 * filled_, max_bytes));
  for (size_t i = 0; i < filled_ && bytes.size() < max_bytes; ++i) {
    bytes.push_back(static_cast<uint8_t>(buffer_[i] & 0xFF));
    if (bytes.size() < max_bytes) bytes.push_back(static_cast<uint8_t>(buffer_[i] >> 8));
  }
  return bytes;
}

void WordReader::end_at(int64_t end) {
  // The limit can only be tightened: a later, larger `end` has no effect.
  limit_ = limit_ >= 0 ? std::min(limit_, end) : end;
  const int64_t buffered_end = block_offset_ + static_cast<int64_t>(2 * filled_) + (has_trailing_byte_ ? 1 : 0);
  if (limit_ >= buffered_end) return;
  // Cuts the buffered block. With the block at offset 0 and a limit of 51, 25 words stay and the
  // low byte of word 25 becomes the trailing byte.
  const size_t bytes = static_cast<size_t>(std::max<int64_t>(limit_ - block_offset_, 0));
  filled_ = bytes / 2;
  at_end_ = true;
  // The buffer holds the words as numbers by now: the byte that ends the
  // input is the low one of the word it starts.
  has_trailing_byte_ = bytes % 2 != 0;
  if (has_trailing_byte_) trailing_byte_ = static_cast<uint8_t>(buffer_[filled_] & 0xFF);
}

bool WordReader::failed() const { return stream_ != nullptr && stream_->read_failed(); }

bool WordReader::refill() {
  if (at_end_ || stream_ == nullptr) return false;
  constexpr size_t kBlockBytes = kBlockWords * sizeof(uint16_t);
  size_t wanted = kBlockBytes;
  if (limit_ >= 0) wanted = static_cast<size_t>(std::clamp<int64_t>(limit_ - offset_, 0, kBlockBytes));
  const size_t bytes = wanted > 0 ? stream_->read_at(offset_, buffer_.data(), wanted) : 0;
  block_offset_ = offset_;
  // Advancing by a full block after a short read does no harm, as at_end_ then stops further
  // reads.
  offset_ += static_cast<int64_t>(kBlockBytes);
  // A short block is the end of the data.
  at_end_ = bytes < kBlockBytes;
  filled_ = bytes / 2;
  next_ = 0;
  if (bytes % 2 != 0) {
    has_trailing_byte_ = true;
    // Taken from the raw bytes; the swap below covers only whole words and leaves this one alone.
    trailing_byte_ = reinterpret_cast<const uint8_t*>(buffer_.data())[bytes - 1];
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < filled_; ++i) buffer_[i] = static_cast<uint16_t>((buffer_[i] << 8) | (buffer_[i] >> 8));
  }
  // A block of one byte returns false, yet has set the trailing byte.
  return filled_ > 0;
}

}  // namespace kalvora
