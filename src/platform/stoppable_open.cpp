#include "platform/stoppable_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kalvora {

namespace {

bool is_fifo(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISFIFO(info.st_mode);
}

// After a stop: a FIFO's open that would wait is not begun. Opened for
// writing without waiting, it succeeds only where a reader is there (ENXIO
// otherwise), and the descriptor then blocks as usual.
StoppableOpen open_fifo_without_waiting(const char* path, int flags, mode_t mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) return StoppableOpen{-1, 0, true};
  const int fd = ::open(path, flags | O_NONBLOCK, mode);
  if (fd < 0 && errno == ENXIO) return StoppableOpen{-1, 0, true};
  if (fd < 0) return StoppableOpen{-1, errno, false};
  if ((flags & O_NONBLOCK) == 0) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      return StoppableOpen{-1, error, false};
    }
  }
  return StoppableOpen{fd, 0, false};
}

}  // namespace

StoppableOpen open_unless_stopped(const char* path, int flags, mode_t mode, bool (*stop_asked)()) {
  if (stop_asked == nullptr) {
    const int fd = ::open(path, flags, mode);
    return StoppableOpen{fd, fd < 0 ? errno : 0, false};
  }
  // Asked after the look, so that a stop that comes during it counts; one
  // that comes between the question and the open is seen once it
  // interrupts the wait.
  if (is_fifo(path) && stop_asked()) return open_fifo_without_waiting(path, flags, mode);
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) return StoppableOpen{fd, 0, false};
    if (errno != EINTR) return StoppableOpen{-1, errno, false};
    if (stop_asked()) return StoppableOpen{-1, 0, true};
  }
}

}  // namespace kalvora
