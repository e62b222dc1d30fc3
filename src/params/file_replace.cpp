#include "params/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kalvora {

namespace {

// Creates `path` afresh (never an existing entry, never through a link) and
// writes the text; on failure removes only the file it created.
bool write_new_file(const std::string& path, std::string_view text, const struct stat* old_status) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The new file takes the old one's permissions (a private file stays private).
  bool good = old_status == nullptr || ::fchmod(fd, old_status->st_mode & 07777) == 0;
  size_t done = 0;
  while (good && done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) good = false;
    else done += static_cast<size_t>(put);
  }
  // On disk before the rename, so a crash cannot leave an empty file in place.
  good = good && ::fsync(fd) == 0;
  good = ::close(fd) == 0 && good;
  if (!good) ::unlink(path.c_str());
  return good;
}

}  // namespace

bool replace_file_contents(const std::string& path, std::string_view text) {
  const std::string new_path = path + ".NEW";
  const std::string backup_path = path + ".bak";
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  // A directory or device under the name is never replaced.
  if (exists && !S_ISREG(status.st_mode)) return false;
  // A ".NEW" file left by an earlier failed save would block every later one.
  // unlink takes a link itself, never its target, and never a directory.
  ::unlink(new_path.c_str());
  if (!write_new_file(new_path, text, exists ? &status : nullptr)) return false;
  if (exists) {
    // A ".bak" file of an earlier failed save is dropped (unlink never takes a
    // directory); the old file then moves aside.
    ::unlink(backup_path.c_str());
    if (std::rename(path.c_str(), backup_path.c_str()) != 0) return false;
  }
  if (std::rename(new_path.c_str(), path.c_str()) != 0) {
    // Put the old file back under its own name.
    if (exists) std::rename(backup_path.c_str(), path.c_str());
    return false;
  }
  // Also a ".bak" copy left by an earlier failed save: it is older than path.
  ::unlink(backup_path.c_str());
  return true;
}

}  // namespace kalvora
