#include "frontend/audio_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kalvora {

AudioStream::AudioStream(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {
  const off_t position = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : static_cast<off_t>(-1);
  seekable_ = position != static_cast<off_t>(-1);
  base_ = seekable_ ? static_cast<int64_t>(position) : 0;
}

AudioStream::~AudioStream() { close(); }

AudioStream::AudioStream(AudioStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      owned_(other.owned_),
      seekable_(other.seekable_),
      base_(other.base_),
      error_(other.error_) {}

AudioStream& AudioStream::operator=(AudioStream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    owned_ = other.owned_;
    seekable_ = other.seekable_;
    base_ = other.base_;
    error_ = other.error_;
  }
  return *this;
}

AudioStream AudioStream::open_input(const std::string& name) {
  if (name == "-") return AudioStream(STDIN_FILENO, name, true);
  return AudioStream(::open(name.c_str(), O_RDONLY | O_CLOEXEC), name, true);
}

AudioStream AudioStream::open_output(const std::string& name) {
  if (name == "-") return AudioStream(STDOUT_FILENO, name, true);
  return AudioStream(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), name, true);
}

bool AudioStream::same_file(const std::string& first, const std::string& second) {
  if (first == "-" || second == "-") return false;
  struct stat a {}, b {};
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int64_t AudioStream::size() const {
  if (!seekable_) return -1;
  struct stat info {};
  int64_t end = -1;
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    end = static_cast<int64_t>(info.st_size);
  } else {
    const off_t position = ::lseek(fd_, 0, SEEK_END);
    if (position >= 0) end = static_cast<int64_t>(position);
  }
  return end < 0 ? -1 : std::max<int64_t>(end - base_, 0);
}

size_t AudioStream::read_at(int64_t offset, void* data, size_t bytes) {
  auto* out = static_cast<char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = seekable_ ? ::pread(fd_, out + done, bytes - done, static_cast<off_t>(base_ + offset + done))
                                  : ::read(fd_, out + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool AudioStream::write_at(int64_t offset, const void* data, size_t bytes) {
  const auto* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t put = seekable_ ? ::pwrite(fd_, in + done, bytes - done, static_cast<off_t>(base_ + offset + done))
                                  : ::write(fd_, in + done, bytes - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_ = put < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool AudioStream::close() {
  bool good = true;
  if (fd_ >= 0 && owned_) {
    if (::close(fd_) != 0 && errno != EINTR) {
      error_ = errno;
      good = false;
    }
  }
  fd_ = -1;
  return good;
}

}  // namespace kalvora
