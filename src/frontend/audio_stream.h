#pragma once
// A byte stream the passes read or write audio through: a file, standard input
// or output, or the R128 temporary file. Reads and writes name a 64-bit offset
// from where the stream stood when it was taken over (the start of a named
// file; wherever a redirected standard stream was left); on streams that
// cannot seek (pipes) the offset is ignored and the stream's own position used.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalvora {

class AudioStream {
 public:
  AudioStream() = default;
  // Takes `fd`; closes it at close() or destruction when `owned`.
  AudioStream(int fd, std::string name, bool owned);
  ~AudioStream();
  AudioStream(AudioStream&& other) noexcept;
  AudioStream& operator=(AudioStream&& other) noexcept;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // "-" is standard input or output. The result is not open when the file
  // cannot be opened.
  static AudioStream open_input(const std::string& name);
  static AudioStream open_output(const std::string& name);
  // True when both names ("-" never) lead to one existing file, through links
  // or not: writing the output would destroy the input before it is read.
  static bool same_file(const std::string& first, const std::string& second);

  bool is_open() const { return fd_ >= 0; }
  bool is_standard_stream() const { return fd_ == 0 || fd_ == 1; }
  bool seekable() const { return seekable_; }
  const std::string& name() const { return name_; }

  // Size in bytes of a regular file (or another seekable stream), -1 when the
  // stream has no size (pipes, terminals).
  int64_t size() const;

  // Reads until `bytes` are read, the end of the stream or an error; returns
  // the bytes read. A read error ends the data like the end of the stream.
  size_t read_at(int64_t offset, void* data, size_t bytes);
  // Writes all `bytes`; false on an error, whose errno error() keeps.
  bool write_at(int64_t offset, const void* data, size_t bytes);

  // Closes an owned stream; false when closing reported a write error.
  bool close();
  int error() const { return error_; }

 private:
  int fd_ = -1;
  std::string name_;
  bool owned_ = false;
  bool seekable_ = false;
  int64_t base_ = 0;
  int error_ = 0;
};

}  // namespace kalvora
