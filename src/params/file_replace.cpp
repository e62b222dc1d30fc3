#include "params/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace kalvora {

namespace {

// Links followed before a name counts as a loop, as the system itself does.
constexpr int kMaxLinkHops = 40;

bool write_all(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Removes the ".NEW" file of a save that failed, keeping the failure's errno
// for its message.
void remove_new_file(const std::string& new_path) {
  const int failure = errno;
  ::unlink(new_path.c_str());
  errno = failure;
}

// Creates `path` afresh (never an existing entry, never through a link) and
// writes the text; on failure removes only the file it created.
bool write_new_file(const std::string& path, std::string_view text, const struct stat* old_status) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A directory under the name is the reason, not that the name exists.
    struct stat status {};
    if (errno == EEXIST && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) errno = EISDIR;
    return false;
  }
  // The new file takes the old one's permissions (a private file stays private).
  bool good = old_status == nullptr || ::fchmod(fd, old_status->st_mode & 07777) == 0;
  good = good && write_all(fd, text);
  // On disk before the rename, so a crash cannot leave an empty file in place.
  good = good && ::fsync(fd) == 0;
  good = ::close(fd) == 0 && good;
  if (!good) remove_new_file(path);
  return good;
}

// A terminal, a pipe or /dev/stdout takes the text as a stream.
bool write_in_place(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool good = write_all(fd, text);
  return ::close(fd) == 0 && good;
}

// The name a chain of links ends in, existing or not: where a dangling link
// would have its file. Empty on a loop or an unreadable link.
std::string final_link_target(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
    target.resize(static_cast<size_t>(length));
    // A relative target is relative to the link's own directory.
    const size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return {};
}

// The real file behind a link that leads to one.
std::string resolved_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

// `failed` names the file a failing step was on; errno stays the step's own.
bool replace_regular_file(const std::string& path, std::string_view text, const struct stat* old_status,
                          std::string& failed) {
  const std::string new_path = path + ".NEW";
  const std::string backup_path = path + ".bak";
  const bool exists = old_status != nullptr;
  // A ".NEW" file left by an earlier failed save would block every later one.
  // unlink takes a link itself, never its target, and never a directory.
  ::unlink(new_path.c_str());
  if (!write_new_file(new_path, text, old_status)) {
    // Something that holds the ".NEW" name is what failed; otherwise the new
    // text could not be written at all (no such directory, a full disk).
    const int failure = errno;
    failed = failure == EEXIST || failure == EISDIR ? new_path : path;
    errno = failure;
    return false;
  }
  // A failed save leaves the old file as it was and nothing of its own.
  if (exists) {
    // A ".bak" file of an earlier failed save is dropped (unlink never takes a
    // directory); the old file then moves aside.
    ::unlink(backup_path.c_str());
    failed = backup_path;
    if (std::rename(path.c_str(), backup_path.c_str()) != 0) {
      remove_new_file(new_path);
      return false;
    }
  }
  failed = path;
  if (std::rename(new_path.c_str(), path.c_str()) != 0) {
    // Put the old file back under its own name; where even that fails, the
    // ".bak" copy is what the reader falls back to.
    const int failure = errno;
    if (exists) std::rename(backup_path.c_str(), path.c_str());
    errno = failure;
    remove_new_file(new_path);
    return false;
  }
  // Only the copy this save made; without an old file a ".bak" file may be
  // the last copy of earlier settings.
  if (exists) ::unlink(backup_path.c_str());
  return true;
}

// The replacement of replace_file_contents, naming in `failed` the file a
// failure was on.
bool replace_file(const std::string& path, std::string_view text, std::string& failed) {
  failed = path;
  struct stat status {};
  // stat follows links: what the name leads to decides.
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return false;
    // Nothing there, or a link that leads nowhere yet: the file is created
    // where the link points, and the link stays.
    const std::string target = final_link_target(path);
    return !target.empty() && replace_regular_file(target, text, nullptr, failed);
  }
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return write_in_place(path, text);
  // A block device or a socket is never replaced.
  if (!S_ISREG(status.st_mode)) return false;
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) return false;
  if (!S_ISLNK(link_status.st_mode)) return replace_regular_file(path, text, &status, failed);
  const std::string target = resolved_path(path);
  return !target.empty() && replace_regular_file(target, text, &status, failed);
}

}  // namespace

bool replace_file_contents(const std::string& path, std::string_view text, std::string* failed_path) {
  std::string failed;
  const bool good = replace_file(path, text, failed);
  // swap leaves errno as the failing step set it.
  if (!good && failed_path != nullptr) failed_path->swap(failed);
  return good;
}

}  // namespace kalvora
