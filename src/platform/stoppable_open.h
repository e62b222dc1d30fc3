#pragma once
// Opening a name that may be a FIFO, whose open waits for the other end (a
// writer, or a reader) for as long as that takes. A stop ends that wait, and
// one that came before the open keeps it from beginning.

#include <sys/types.h>

namespace kalvora {

struct StoppableOpen {
  // The descriptor, or -1.
  int fd = -1;
  // Why the open failed (errno); 0 when it was given up.
  int error = 0;
  // The stop ended the wait for the FIFO's other end, or kept it from
  // beginning: no fault of the file's.
  bool given_up = false;
};

// Opens `path` as open(2) does; with `stop_asked`, going on after a signal
// until it says so. From then on a FIFO is not waited for: one opened for
// reading is given up, one opened for writing is opened only when its reader
// is already there. A wait already under way is given up when the stop
// interrupts it.
StoppableOpen open_unless_stopped(const char* path, int flags, mode_t mode, bool (*stop_asked)());

}  // namespace kalvora
