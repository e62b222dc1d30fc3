#include "params/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/stoppable_open.h"

namespace kalvora {

namespace {

// Links followed before a name counts as a loop, as the system itself does.
constexpr int kMaxLinkHops = 40;

// How a write of the whole text ended.
struct WriteEnd {
  // 0 when the whole text went out, else the reason.
  int error = 0;
  // `wait` gave up on the reader: no fault of the file's.
  bool given_up = false;
};

// A write interrupted or cut short by a signal goes on, unless `wait` has
// given up on the reader.
WriteEnd write_all(int fd, std::string_view text, const ReaderWait& wait = {}) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    const bool interrupted = put < 0 && errno == EINTR;
    if (put < 0 && !interrupted) return WriteEnd{errno, false};
    // Nothing taken and no reason given.
    if (put == 0) return WriteEnd{EIO, false};
    if (put > 0) done += static_cast<size_t>(put);
    if ((interrupted || done < text.size()) && wait.gives_up_writing()) return WriteEnd{0, true};
  }
  return WriteEnd{};
}

// errno is left as the failing call set it, for callers that read it.
bool fail(ReplaceFailure& failure, ReplaceStep step, int error) {
  failure.step = step;
  failure.error = error;
  if (error != 0) errno = error;
  return false;
}

// Creates `path` afresh (never an existing entry, never through a link) and
// writes the text; on failure removes only the file it created.
bool write_new_file(const std::string& path, std::string_view text, const struct stat* old_status,
                    ReplaceFailure& failure) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    // A directory under the name is the reason, not that the name exists.
    struct stat status {};
    if (error == EEXIST && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
    return fail(failure, ReplaceStep::kCreateNew, error);
  }
  int error = 0;
  // The new file takes the old one's permissions (a private file stays private).
  if (old_status != nullptr && ::fchmod(fd, old_status->st_mode & 07777) != 0) error = errno;
  if (error == 0) error = write_all(fd, text).error;
  // On disk before the rename, so a crash cannot leave an empty file in place.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  ::unlink(path.c_str());
  return fail(failure, ReplaceStep::kWriteNew, error);
}

// A terminal, a pipe or /dev/stdout takes the text as a stream. A FIFO's
// open waits for its reader, unless `wait` says a stop was asked.
bool write_in_place(const std::string& path, std::string_view text, const ReaderWait& wait,
                    ReplaceFailure& failure) {
  const StoppableOpen opened = open_unless_stopped(path.c_str(), O_WRONLY | O_CLOEXEC, 0, wait.stop_asked);
  if (opened.fd < 0) {
    failure.stopped = opened.given_up;
    return fail(failure, ReplaceStep::kFile, opened.error);
  }
  const WriteEnd written = write_all(opened.fd, text, wait);
  int error = written.error;
  if (::close(opened.fd) != 0 && error == 0) error = errno;
  if (written.given_up) {
    failure.stopped = true;
    return fail(failure, ReplaceStep::kFile, 0);
  }
  return error == 0 || fail(failure, ReplaceStep::kFile, error);
}

// The name a chain of links ends in, existing or not: where a dangling link
// would have its file. Empty on a loop or an unreadable link, errno telling.
std::string final_link_target(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0) return {};
    if (static_cast<size_t>(length) >= target.size()) {
      errno = ENAMETOOLONG;
      return {};
    }
    target.resize(static_cast<size_t>(length));
    // A relative target is relative to the link's own directory.
    const size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return {};
}

// The real file behind a link that leads to one; empty with errno set when
// there is none.
std::string resolved_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

bool replace_regular_file(const std::string& path, std::string_view text, const struct stat* old_status,
                          ReplaceFailure& failure) {
  failure.path = path;
  const std::string new_path = failure.new_path();
  const std::string backup_path = failure.backup_path();
  const bool exists = old_status != nullptr;
  // A ".NEW" file left by an earlier failed save would block every later one.
  // unlink takes a link itself, never its target, and never a directory.
  ::unlink(new_path.c_str());
  if (!write_new_file(new_path, text, old_status, failure)) return false;
  // A failed save leaves the old file as it was and nothing of its own.
  if (exists) {
    // A ".bak" file of an earlier failed save is dropped (unlink never takes a
    // directory); the old file then moves aside.
    ::unlink(backup_path.c_str());
    if (std::rename(path.c_str(), backup_path.c_str()) != 0) {
      const int error = errno;
      ::unlink(new_path.c_str());
      return fail(failure, ReplaceStep::kMoveAside, error);
    }
  }
  if (std::rename(new_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    // Put the old file back under its own name; where even that fails, the
    // ".bak" copy is what the reader falls back to.
    failure.old_file_in_backup = exists && std::rename(backup_path.c_str(), path.c_str()) != 0;
    ::unlink(new_path.c_str());
    return fail(failure, ReplaceStep::kPutInPlace, error);
  }
  // Only the copy this save made; without an old file a ".bak" file may be
  // the last copy of earlier settings.
  if (exists) ::unlink(backup_path.c_str());
  return true;
}

bool replace_file(const std::string& path, std::string_view text, const ReaderWait& wait, ReplaceFailure& failure) {
  failure.path = path;
  struct stat status {};
  // stat follows links: what the name leads to decides.
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return fail(failure, ReplaceStep::kFile, errno);
    // Nothing there, or a link that leads nowhere yet: the file is created
    // where the link points, and the link stays.
    const std::string target = final_link_target(path);
    if (target.empty()) return fail(failure, ReplaceStep::kFile, errno);
    return replace_regular_file(target, text, nullptr, failure);
  }
  if (S_ISDIR(status.st_mode)) return fail(failure, ReplaceStep::kFile, EISDIR);
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return write_in_place(path, text, wait, failure);
  // A block device or a socket is never replaced.
  if (!S_ISREG(status.st_mode)) return fail(failure, ReplaceStep::kFile, 0);
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) return fail(failure, ReplaceStep::kFile, errno);
  if (!S_ISLNK(link_status.st_mode)) return replace_regular_file(path, text, &status, failure);
  const std::string target = resolved_path(path);
  if (target.empty()) return fail(failure, ReplaceStep::kFile, errno);
  return replace_regular_file(target, text, &status, failure);
}

}  // namespace

bool replace_file_contents(const std::string& path, std::string_view text, ReplaceFailure* failure,
                           const ReaderWait* wait) {
  ReplaceFailure discarded;
  const ReaderWait unlimited;
  return replace_file(path, text, wait != nullptr ? *wait : unlimited, failure != nullptr ? *failure : discarded);
}

}  // namespace kalvora
