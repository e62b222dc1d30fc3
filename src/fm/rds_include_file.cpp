#include "fm/rds_include_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kalvora {

namespace {

// Names told at most: a template that names ever new files stops being told
// about them here.
constexpr size_t kMaxNotedNames = 64;

struct UnreadableNotes {
  std::mutex lock;
  std::set<std::string> noted;
  std::vector<UnreadableInclude> pending;
  // Whether `pending` holds anything, read without the lock.
  std::atomic<bool> any{false};
};

// Made as the program starts, so that the front end's first look allocates
// nothing; never destroyed: a template may note a failure while it ends.
UnreadableNotes& g_notes = *new UnreadableNotes;

UnreadableNotes& notes() { return g_notes; }

}  // namespace

int read_include_file(const std::string& name, size_t max_bytes, std::string& bytes) {
  bytes.clear();
  // Opening a FIFO without O_NONBLOCK waits for a writer; a terminal must
  // not become the program's controlling one.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno != 0 ? errno : EIO;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kIncludeNotRegular;
  }
  // To the end, not to the size the file reports: some report 0.
  bytes.resize(max_bytes);
  size_t done = 0;
  int error = 0;
  while (done < max_bytes) {
    const ssize_t got = ::read(fd, bytes.data() + done, max_bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return error;
}

void note_unreadable_include(const std::string& name, int error, bool read_before) {
  UnreadableNotes& store = notes();
  const std::lock_guard<std::mutex> hold(store.lock);
  if (store.noted.size() >= kMaxNotedNames || !store.noted.insert(name).second) return;
  store.pending.push_back(UnreadableInclude{name, error, read_before});
  store.any.store(true);
}

bool take_unreadable_include(UnreadableInclude& include) {
  UnreadableNotes& store = notes();
  if (!store.any.load()) return false;
  const std::lock_guard<std::mutex> hold(store.lock);
  if (store.pending.empty()) return false;
  include = std::move(store.pending.front());
  store.pending.erase(store.pending.begin());
  store.any.store(!store.pending.empty());
  return true;
}

std::string include_error_text(int error) {
  return error == kIncludeNotRegular ? "not a regular file" : std::strerror(error);
}

}  // namespace kalvora
