#pragma once
// A byte stream the passes read or write audio through: a file, standard input
// or output, or the R128 temporary file. Reads and writes name a 64-bit offset
// from where the stream stood when it was taken over (the start of a named
// file; wherever a redirected standard stream was left); on streams that
// cannot seek (pipes) and on streams opened for appending the offset is
// ignored and the stream's own position used.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalvora {

// Which file a stream or name leads to, whatever the path. A name that leads
// to no file yet is known by where it would be created: `device` and `inode`
// are then its directory's and `name_in_directory` its final name.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name_in_directory;

  bool same_as(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode &&
           name_in_directory == other.name_in_directory;
  }
};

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
  // cannot be opened; error() then holds the reason, unless a stop gave up
  // the wait for a FIFO's other end (left_at_stop()).
  static AudioStream open_input(const std::string& name);
  // A named output is created when missing but not truncated yet: that waits
  // for the first write (prepare_for_writing), so that a run refused after
  // opening leaves an existing file as it was. Standard output is truncated
  // the same way when it is a regular file taken over at its start and not
  // appended to (`1<>file` over a longer file), so that the file holds the
  // run's output alone, as with `>`.
  static AudioStream open_output(const std::string& name);

  // The file a name leads to ("-" is standard input or output, as `output`
  // says); for a name with no file yet, the directory and name a create
  // through it would make (links at the end followed); unknown when even
  // that directory is missing.
  static FileIdentity identity_of(const std::string& name, bool output);

  bool is_open() const { return fd_ >= 0; }
  bool is_standard_stream() const { return fd_ == 0 || fd_ == 1; }
  bool seekable() const { return seekable_; }
  const std::string& name() const { return name_; }
  FileIdentity identity() const { return identity_; }
  // Audio can come from a regular file, a pipe or a socket; never from a
  // directory or a device (a device may never end, or end nowhere useful).
  bool is_readable_kind() const;

  // A regular file whose bytes can be written again where they stand (not
  // opened for appending): the passes mend its header there.
  bool rewritable() const;

  // Bytes from where the stream was taken over to the end of the furthest
  // byte written through it: what the run wrote, whatever else the file holds.
  int64_t written_size() const { return written_end_; }

  // Size in bytes of a regular file from where the stream was taken over; -1
  // for anything else (pipes, terminals, devices).
  int64_t size() const;

  // Reads until `bytes` are read, the end of the stream, an error or a stop
  // (stop_request.h); returns the bytes read. An error ends the data and is
  // kept (read_failed()).
  size_t read_at(int64_t offset, void* data, size_t bytes);
  // Writes all `bytes`, also after a stop; false on an error, whose errno
  // error() keeps. Once the stop's grace is over (stop_request.h), an output
  // still waiting for its reader is left: this and every later write fail.
  bool write_at(int64_t offset, const void* data, size_t bytes);
  // A stop left this stream: the wait for a FIFO's other end to open was
  // given up, or, on an output, its reader took no more, and it ends where
  // the last write stood, maybe inside a frame.
  bool left_at_stop() const { return left_at_stop_; }
  // Truncates a named output before its first write; false on an error.
  bool prepare_for_writing();

  // The run took the bytes before `end` as its input (counted from where the
  // stream was taken over); until this is said, it took none.
  void set_taken_end(int64_t end) { taken_end_ = end; }

  // Closes an owned stream; false when closing reported a write error.
  // Standard output is left positioned after what was written, so that what
  // the shell writes next to it follows the run's output. Standard input is
  // left just past what the run took, so that what reads it next goes on
  // from there.
  bool close();
  // Closes a named output and removes it when this run created it and wrote
  // nothing to it, or also when it did and `written_too`; any other stream is
  // only closed.
  void abandon(bool written_too = false);

  int error() const { return error_; }
  bool read_failed() const { return read_error_ != 0; }
  int read_error() const { return read_error_; }

 private:
  // Appending writes land at the end whatever offset they name, so they are
  // made as plain writes, in order, as on a pipe.
  bool writes_at_offsets() const { return seekable_ && !appending_; }
  // A write may wait on it for as long as its reader likes (a pipe, socket,
  // terminal or other device); a file always takes what it is given.
  bool waits_for_reader() const;

  int fd_ = -1;
  std::string name_;
  bool owned_ = false;
  bool seekable_ = false;
  bool appending_ = false;
  bool truncate_pending_ = false;
  bool created_ = false;
  bool written_ = false;
  int64_t base_ = 0;
  int64_t written_end_ = 0;
  int64_t taken_end_ = -1;
  FileIdentity identity_;
  mode_t type_ = 0;
  int error_ = 0;
  int read_error_ = 0;
  bool left_at_stop_ = false;
};

}  // namespace kalvora
