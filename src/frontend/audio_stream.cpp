#include "frontend/audio_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "frontend/stop_request.h"
#include "platform/stoppable_open.h"

namespace kalvora {

AudioStream::AudioStream(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {
  const off_t position = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : static_cast<off_t>(-1);
  seekable_ = position != static_cast<off_t>(-1);
  base_ = seekable_ ? static_cast<int64_t>(position) : 0;
  const int flags = fd_ >= 0 ? ::fcntl(fd_, F_GETFL) : -1;
  appending_ = flags != -1 && (flags & O_APPEND) != 0;
  struct stat info {};
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0) {
    identity_ = FileIdentity{true, info.st_dev, info.st_ino, ""};
    type_ = info.st_mode & S_IFMT;
  }
}

AudioStream::~AudioStream() { close(); }

AudioStream::AudioStream(AudioStream&& other) noexcept { *this = std::move(other); }

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    owned_ = other.owned_;
    seekable_ = other.seekable_;
    appending_ = other.appending_;
    truncate_pending_ = other.truncate_pending_;
    created_ = other.created_;
    written_ = other.written_;
    base_ = other.base_;
    written_end_ = other.written_end_;
    taken_end_ = other.taken_end_;
    identity_ = other.identity_;
    type_ = other.type_;
    error_ = other.error_;
    read_error_ = other.read_error_;
    left_at_stop_ = other.left_at_stop_;
  }
  return *this;
}

AudioStream AudioStream::open_input(const std::string& name) {
  if (name == "-") return AudioStream(STDIN_FILENO, name, true);
  const StoppableOpen opened = open_unless_stopped(name.c_str(), O_RDONLY | O_CLOEXEC, 0, stop_asked);
  AudioStream stream(opened.fd, name, true);
  stream.error_ = opened.error;
  stream.left_at_stop_ = opened.given_up;
  return stream;
}

AudioStream AudioStream::open_output(const std::string& name) {
  if (name == "-") {
    AudioStream stream(STDOUT_FILENO, name, true);
    // Written from the file's start: an older, longer file's tail goes. Taken
    // over further in, the bytes around the run's output are not the run's.
    stream.truncate_pending_ = stream.rewritable() && stream.base_ == 0;
    return stream;
  }
  bool created = true;
  StoppableOpen opened = open_unless_stopped(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666, stop_asked);
  if (opened.error == EEXIST) {
    created = false;
    opened = open_unless_stopped(name.c_str(), O_WRONLY | O_CLOEXEC, 0, stop_asked);
  }
  AudioStream stream(opened.fd, name, true);
  stream.error_ = opened.error;
  stream.left_at_stop_ = opened.given_up;
  stream.created_ = created && opened.fd >= 0;
  // Only a regular file has old content to drop.
  stream.truncate_pending_ = stream.type_ == S_IFREG;
  return stream;
}

namespace {

// Where creating `path` would put the file: the directory and final name,
// after the dangling links a create follows. Unknown when the directory is
// missing or the links go round.
FileIdentity identity_of_missing(std::string path) {
  constexpr int kMaxLinks = 40;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return FileIdentity{true, info.st_dev, info.st_ino, ""};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      const size_t slash = path.find_last_of('/');
      const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      if (name.empty() || ::stat(directory.c_str(), &info) != 0) return {};
      return FileIdentity{true, info.st_dev, info.st_ino, name};
    }
    std::string target(static_cast<size_t>(info.st_size) + 256, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return {};
    target.resize(static_cast<size_t>(length));
    const size_t slash = path.find_last_of('/');
    path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return {};
}

}  // namespace

FileIdentity AudioStream::identity_of(const std::string& name, bool output) {
  struct stat info {};
  const int status = name == "-" ? ::fstat(output ? STDOUT_FILENO : STDIN_FILENO, &info) : ::stat(name.c_str(), &info);
  if (status == 0) return FileIdentity{true, info.st_dev, info.st_ino, ""};
  if (name == "-" || errno != ENOENT) return {};
  return identity_of_missing(name);
}

bool AudioStream::is_readable_kind() const { return type_ == S_IFREG || type_ == S_IFIFO || type_ == S_IFSOCK; }

int64_t AudioStream::size() const {
  if (!seekable_ || type_ != S_IFREG) return -1;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return -1;
  return std::max<int64_t>(static_cast<int64_t>(info.st_size) - base_, 0);
}

size_t AudioStream::read_at(int64_t offset, void* data, size_t bytes) {
  auto* out = static_cast<char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = seekable_ ? ::pread(fd_, out + done, bytes - done, static_cast<off_t>(base_ + offset + done))
                                  : ::read(fd_, out + done, bytes - done);
    // A stop ends the data where it stands; the pass then ends as stopped.
    if (got < 0 && errno == EINTR && stop_requested() == 0) continue;
    if (got < 0 && errno == EINTR) break;
    if (got < 0 && read_error_ == 0) read_error_ = errno;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool AudioStream::prepare_for_writing() {
  if (!truncate_pending_) return true;
  truncate_pending_ = false;
  if (::ftruncate(fd_, static_cast<off_t>(base_)) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool AudioStream::write_at(int64_t offset, const void* data, size_t bytes) {
  if (!prepare_for_writing()) return false;
  written_ = true;
  const auto* in = static_cast<const char*>(data);
  const bool positioned = writes_at_offsets();
  size_t done = 0;
  while (done < bytes && !left_at_stop_) {
    const ssize_t put = positioned ? ::pwrite(fd_, in + done, bytes - done, static_cast<off_t>(base_ + offset + done))
                                   : ::write(fd_, in + done, bytes - done);
    const bool interrupted = put < 0 && errno == EINTR;
    if (put == 0 || (put < 0 && !interrupted)) {
      error_ = put < 0 ? errno : EIO;
      break;
    }
    if (put > 0) done += static_cast<size_t>(put);
    // A stop does not cut a write short: the output ends where the run's
    // last write does, on a whole frame. Only an output that waits for its
    // reader is left as it stands, when the stop's alarms still find it
    // waiting after the grace. A second stop ends the program.
    if ((interrupted || done < bytes) && stop_grace_over() && waits_for_reader()) left_at_stop_ = true;
  }
  if (done < bytes && left_at_stop_) error_ = ETIMEDOUT;
  // Unpositioned writes follow one another; positioned ones may go back.
  const int64_t end = positioned ? offset + static_cast<int64_t>(done) : written_end_ + static_cast<int64_t>(done);
  written_end_ = std::max(written_end_, end);
  return done == bytes;
}

bool AudioStream::rewritable() const { return writes_at_offsets() && type_ == S_IFREG; }

bool AudioStream::waits_for_reader() const { return type_ != S_IFREG && type_ != S_IFBLK; }

bool AudioStream::close() {
  bool good = true;
  // Positioned reads never move the descriptor: a redirected file is left
  // where the run stopped taking bytes, for whatever reads it next.
  if (fd_ == STDIN_FILENO && owned_ && seekable_ && taken_end_ >= 0) {
    ::lseek(fd_, static_cast<off_t>(base_ + taken_end_), SEEK_SET);
  }
  // Positioned writes leave the descriptor's position where it was.
  if (fd_ == STDOUT_FILENO && owned_ && written_ && writes_at_offsets()) {
    ::lseek(fd_, static_cast<off_t>(base_ + written_end_), SEEK_SET);
  }
  if (fd_ >= 0 && owned_) {
    if (::close(fd_) != 0 && errno != EINTR) {
      error_ = errno;
      good = false;
    }
  }
  fd_ = -1;
  return good;
}

void AudioStream::abandon(bool written_too) {
  const bool remove = created_ && fd_ >= 0 && (written_too || !written_);
  close();
  if (remove) ::unlink(name_.c_str());
}

}  // namespace kalvora
