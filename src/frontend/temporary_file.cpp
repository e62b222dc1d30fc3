#include "frontend/temporary_file.h"

#include <unistd.h>

#include <vector>

#include "frontend/stop_request.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace kalvora {

TemporaryFile::~TemporaryFile() { remove(); }

bool TemporaryFile::create(const std::string& directory, const std::string& prefix) {
  remove();
  install_stop_handlers();
  const std::string pattern = join_path(directory, prefix + "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Hold the stop signals until the handler knows the name, so that a stop
  // in between cannot leave the file behind.
  const StopSignalsBlocked held;
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    fd_ = fd;
    path_ = name.data();
    set_stop_cleanup_path(path_);
  }
  return fd >= 0;
}

void TemporaryFile::keep() {
  if (fd_ < 0) return;
  ::close(fd_);
  set_stop_cleanup_path("");
  fd_ = -1;
}

void TemporaryFile::remove() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  set_stop_cleanup_path("");
  fd_ = -1;
  path_.clear();
}

}  // namespace kalvora
