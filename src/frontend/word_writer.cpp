/*
 * Collects 16-bit words in a block buffer and writes full blocks at its own offset, or parks them
 * in held_ while a hold is on. The first error sticks until reset() and silences later writes. A
 * pass runs from reset() through write() to flush().
 */
#include "frontend/word_writer.h"

#include <bit>
#include <cerrno>
#include <cstddef>

#include "frontend/audio_stream.h"

namespace kalvora {

void WordWriter::reset(AudioStream& stream) {
  stream_ = &stream;
  count_ = 0;
  offset_ = 0;
  has_trailing_byte_ = false;
  error_ = 0;
  holding_ = false;
  held_ = {};
}

void WordWriter::release() {
  holding_ = false;
  if (held_.empty()) return;
  if constexpr (std::endian::native == std::endian::big) {
    for (uint16_t& word : held_) word = static_cast<uint16_t>((word << 8) | (word >> 8));
  }
  put(held_.data(), held_.size() * sizeof(uint16_t));
  offset_ += static_cast<int64_t>(held_.size() * sizeof(uint16_t));
  held_ = {};
}

void WordWriter::put(const void* data, size_t bytes) {
  if (error_ != 0 || bytes == 0) return;
  if (stream_ == nullptr) {
    error_ = EBADF;
    return;
  }
  // A failure without an error code is stored as EIO, so that error_ cannot stay 0.
  if (!stream_->write_at(offset_, data, bytes)) error_ = stream_->error() != 0 ? stream_->error() : EIO;
}

void WordWriter::write_block() {
  if (holding_) {
    held_.insert(held_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count_));
    count_ = 0;
    // The limit is 33,554,432 words, or 1024 blocks; release() also ends the hold, so later blocks
    // go straight out.
    if (held_.size() >= kMaxHeldWords) release();
    return;
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < count_; ++i) buffer_[i] = static_cast<uint16_t>((buffer_[i] << 8) | (buffer_[i] >> 8));
  }
  put(buffer_.data(), count_ * sizeof(uint16_t));
  offset_ += static_cast<int64_t>(count_ * sizeof(uint16_t));
  count_ = 0;
}

bool WordWriter::take_back_last_word() {
  if (count_ == 0) return false;
  --count_;
  return true;
}

bool WordWriter::flush() {
  // Must precede write_block(): the held words come first in the stream, and with the hold still
  // on the last block would be parked instead of written.
  release();
  write_block();
  // An empty output still replaces what the file held.
  if (error_ == 0 && stream_ != nullptr && !stream_->prepare_for_writing()) error_ = stream_->error();
  if (has_trailing_byte_) {
    put(&trailing_byte_, 1);
    has_trailing_byte_ = false;
  }
  offset_ = 0;
  return error_ == 0;
}

}  // namespace kalvora
