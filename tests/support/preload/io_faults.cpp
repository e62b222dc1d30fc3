// Loaded into the program under test (LD_PRELOAD) to give it what devices,
// disks and users do at moments a test cannot reach from outside:
//   KALVORA_FAULT_WRITE_TARGET  every write to the file this names fails...
//   KALVORA_FAULT_WRITE_ERROR   ...with this errno (a number);
//   KALVORA_FAULT_FSYNC_MS      every fsync takes this long, whatever
//                               signals come meanwhile, as a disk's does;
//   KALVORA_FAULT_STOP_AT       the program gets SIGTERM just before it
//                               first looks at or opens this path (as given),
//   KALVORA_FAULT_STOP_NOTE     and this file is given the moment, in
//                               nanoseconds of CLOCK_MONOTONIC.
// Everything else goes on to the system's own calls. It takes nothing of
// the C++ runtime, which the program carries a copy of its own of.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

template <class Call>
Call next_call(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

using WriteCall = ssize_t (*)(int, const void*, size_t);
using FsyncCall = int (*)(int);
using StatCall = int (*)(const char*, struct stat*);
using OpenCall = int (*)(const char*, int, ...);
using FopenCall = FILE* (*)(const char*, const char*);

// Looked up at first use: a call may come before this library's own
// initialisers have run. A slot starts empty without any initialiser code.
template <class Call>
Call system_call(Call& slot, const char* name) {
  if (slot == nullptr) slot = next_call<Call>(name);
  return slot;
}

WriteCall system_write() {
  static WriteCall slot = nullptr;
  return system_call(slot, "write");
}

StatCall system_stat() {
  static StatCall slot = nullptr;
  return system_call(slot, "stat");
}

OpenCall system_open() {
  static OpenCall slot = nullptr;
  return system_call(slot, "open");
}

long number_from(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

// The descriptor leads to the file the target names (a device, a pipe
// through /dev/stdout, a FIFO).
bool is_target(int fd) {
  const char* target = std::getenv("KALVORA_FAULT_WRITE_TARGET");
  struct stat wanted {};
  struct stat open {};
  if (target == nullptr || system_stat()(target, &wanted) != 0 || ::fstat(fd, &open) != 0) return false;
  return wanted.st_dev == open.st_dev && wanted.st_ino == open.st_ino;
}

// Sleeps the whole time: a signal's handler runs, and the sleep goes on.
void hold(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void note_the_moment() {
  const char* note = std::getenv("KALVORA_FAULT_STOP_NOTE");
  if (note == nullptr) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lld",
                                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  const int fd = system_open()(note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  system_write()(fd, text, static_cast<size_t>(length));
  ::close(fd);
}

// Once, on the thread that reaches the path: its handler has run when this
// returns, unless that thread holds the signal.
void stop_if_reached(const char* path) {
  static bool sent = false;
  const char* wanted = std::getenv("KALVORA_FAULT_STOP_AT");
  if (sent || wanted == nullptr || path == nullptr || std::strcmp(path, wanted) != 0) return;
  sent = true;
  const int saved = errno;
  note_the_moment();
  ::raise(SIGTERM);
  errno = saved;
}

int open_as_asked(OpenCall next, const char* path, int flags, va_list rest) {
  stop_if_reached(path);
  const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const mode_t mode = has_mode ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  return next(path, flags, mode);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t bytes) {
  const long error = number_from("KALVORA_FAULT_WRITE_ERROR");
  if (error != 0 && is_target(fd)) {
    errno = static_cast<int>(error);
    return -1;
  }
  return system_write()(fd, data, bytes);
}

extern "C" int fsync(int fd) {
  static FsyncCall slot = nullptr;
  const FsyncCall next = system_call(slot, "fsync");
  const int saved = errno;
  if (const long milliseconds = number_from("KALVORA_FAULT_FSYNC_MS"); milliseconds > 0) hold(milliseconds);
  errno = saved;
  return next(fd);
}

extern "C" int stat(const char* __restrict path, struct stat* __restrict status) noexcept {
  stop_if_reached(path);
  return system_stat()(path, status);
}

extern "C" int lstat(const char* __restrict path, struct stat* __restrict status) noexcept {
  static StatCall slot = nullptr;
  const StatCall next = system_call(slot, "lstat");
  stop_if_reached(path);
  return next(path, status);
}

extern "C" int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = open_as_asked(system_open(), path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  static OpenCall slot = nullptr;
  const OpenCall next = system_call(slot, "open64");
  va_list rest;
  va_start(rest, flags);
  const int fd = open_as_asked(next, path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" FILE* fopen(const char* __restrict path, const char* __restrict mode) {
  static FopenCall slot = nullptr;
  const FopenCall next = system_call(slot, "fopen");
  stop_if_reached(path);
  return next(path, mode);
}

extern "C" FILE* fopen64(const char* __restrict path, const char* __restrict mode) {
  static FopenCall slot = nullptr;
  const FopenCall next = system_call(slot, "fopen64");
  stop_if_reached(path);
  return next(path, mode);
}
