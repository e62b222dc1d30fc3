#pragma once
// Buffered reader of 16-bit little-endian words. Reads blocks of 65,536 bytes
// at its own absolute offset, so that a writer can work on the same file
// behind it (the in-place R128 passes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvora {

class AudioStream;

class WordReader {
 public:
  static constexpr size_t kBlockWords = 32768;

  // Starts over at offset 0 of `stream`, with nothing buffered. With a
  // `limit` of 0 or more nothing at or beyond that byte offset is read: a
  // file that grows while it is read (the output appended to it) ends where
  // it ended at the start.
  void reset(AudioStream& stream, int64_t limit = -1);

  // Delivers the next word; false at the end of the data.
  bool read(uint16_t& word) {
    if (next_ == filled_ && !refill()) return false;
    word = buffer_[next_++];
    return true;
  }

  // Up to `max_bytes` of the stream's start, read ahead but not delivered:
  // read() still delivers them (a pipe loses nothing to the look). Only
  // before the first read.
  std::vector<uint8_t> peek_start(size_t max_bytes);

  // The words delivered since the buffer was last filled come again, in order
  // (the header probe of a raw PCM input becomes audio).
  void replay() { next_ = 0; }

  // Nothing at or beyond byte `end` is delivered, also of a block already
  // read: the stream may go on with bytes that are not this input's. Only
  // before anything past `end` was delivered.
  void end_at(int64_t end);

  // The byte offset just past the last word delivered.
  int64_t delivered_end() const { return block_offset_ + static_cast<int64_t>(2 * next_); }

  // The data ended on a read error, not at the end of the stream.
  bool failed() const;

  // An odd byte that ended the data; the pass copies it to the output last.
  bool has_trailing_byte() const { return has_trailing_byte_; }
  uint8_t trailing_byte() const { return trailing_byte_; }

 private:
  bool refill();

  AudioStream* stream_ = nullptr;
  std::array<uint16_t, kBlockWords> buffer_{};
  size_t filled_ = 0;
  size_t next_ = 0;
  // Where the buffered block starts, and where the next one does.
  int64_t block_offset_ = 0;
  int64_t offset_ = 0;
  int64_t limit_ = -1;
  bool at_end_ = false;
  bool has_trailing_byte_ = false;
  uint8_t trailing_byte_ = 0;
};

}  // namespace kalvora
