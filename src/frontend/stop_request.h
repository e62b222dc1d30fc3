#pragma once
// The stop signals (interrupt, terminate, hang-up) of a run. The first one
// asks the run to stop: the pass ends after the block it is in, on a whole
// stereo frame, the output's header gets the sizes of what was written, the
// temporary file goes, and the program then ends by that signal (a shell sees
// 128 + its number). An output whose reader does not take the rest within a
// second of the signal is left as it stands. A second signal ends the program
// at once, removing the temporary file first.

#include <string>

namespace kalvora {

// Installs the handlers; a second call does nothing. A read or a FIFO's open
// that waits is interrupted by a stop rather than resumed; a write is resumed
// for a second after the stop, so that the output ends where the run's last
// write does. From then on, whatever waits is interrupted once a second, by
// an alarm the stop takes over whatever mask or handling the program was
// started with for it.
void install_stop_handlers();

// The signal that asked the run to stop, or 0.
int stop_requested();
// Whether one did: the question the settings files and opens take.
bool stop_asked();

// A second has passed since the stop signal: a write that waits for a reader
// (a pipe, socket or terminal) gives up instead of waiting on.
bool stop_grace_over();

// After the run has cleaned up: ends the program by the signal that stopped
// it. Returns only when no signal did.
void end_by_stop_signal();

// The file a stop that ends the program at once removes; an empty path
// removes none. Names longer than the handler's store are not kept.
void set_stop_cleanup_path(const std::string& path);

}  // namespace kalvora
