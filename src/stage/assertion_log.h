#pragma once
// Failed internal checks: logged, recorded as the last error and counted;
// processing always goes on.

namespace kalvora {

// When `condition` is false: appends "Vorkel Kalvora: ASSERT failed: <message>"
// to the file "log" in the temporary directory, makes the message the last
// error, sets the error flag and counts it. When the log file cannot be
// opened nothing is recorded. The file is created readable by its owner only
// and is never reached through a symbolic link; anything there that is not a
// regular file (a FIFO, a device, a directory) counts as unopenable.
void log_assert_failure(bool condition, const char* message);

}  // namespace kalvora
