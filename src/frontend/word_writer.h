#pragma once
// Buffered writer of 16-bit little-endian words, with its own absolute offset
// (see WordReader). A failed write is remembered; words after it are dropped
// and the pass ends with an error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvora {

class AudioStream;

class WordWriter {
 public:
  static constexpr size_t kBlockWords = 32768;

  // Headers longer than this are written out as they come, held or not.
  static constexpr size_t kMaxHeldWords = size_t{32} << 20;

  // Starts at offset 0 of `stream` with an empty buffer, no error and
  // nothing held.
  void reset(AudioStream& stream);

  // From now on the words are kept instead of written, until release() writes
  // them or the next reset() drops them: a header is checked before anything
  // of it reaches the output. Past kMaxHeldWords they are written anyway.
  void hold() { holding_ = true; }
  void release();

  // A full block goes out when the next word comes, so that the last word
  // written can always be taken back.
  void write(uint16_t word) {
    if (count_ == kBlockWords) write_block();
    buffer_[count_++] = word;
  }

  // Drops the last word written since the last flush (a stop that leaves a
  // left sample without its right); false when there is none.
  bool take_back_last_word();

  // An odd byte that follows the last word (the input ended on it).
  void set_trailing_byte(uint8_t byte) {
    has_trailing_byte_ = true;
    trailing_byte_ = byte;
  }

  // Writes what is buffered at the current offset, then returns to offset 0.
  // False when this or any earlier write of the pass failed.
  bool flush();

  bool failed() const { return error_ != 0; }
  // errno of the first failed write.
  int error() const { return error_; }

 private:
  void write_block();
  void put(const void* data, size_t bytes);

  AudioStream* stream_ = nullptr;
  bool holding_ = false;
  // Whole blocks kept while holding, in their order.
  std::vector<uint16_t> held_;
  std::array<uint16_t, kBlockWords> buffer_{};
  size_t count_ = 0;
  int64_t offset_ = 0;
  bool has_trailing_byte_ = false;
  uint8_t trailing_byte_ = 0;
  int error_ = 0;
};

}  // namespace kalvora
