#include "stage/assertion_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/last_error.h"
#include "platform/paths.h"

namespace kalvora {

void log_assert_failure(bool condition, const char* message) {
  if (condition) return;
  const std::string path = join_path(temp_dir(), "log");
  // Non-blocking, so that a FIFO planted under the name cannot stall the
  // processing thread; only a regular file is appended to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  char line[1152];
  int length = std::snprintf(line, sizeof(line), "Vorkel Kalvora: ASSERT failed: %s\n", message);
  if (length > static_cast<int>(sizeof(line)) - 1) length = static_cast<int>(sizeof(line)) - 1;
  if (length > 0) {
    ssize_t written = ::write(fd, line, static_cast<size_t>(length));
    (void)written;  // a short write of a diagnostic line changes nothing else
  }
  set_last_error(message);
  increment_error_count();
  ::close(fd);
}

}  // namespace kalvora
