#pragma once
// A transform set-up that fails (no FFT plan, no DFT plan) leaves nothing to
// process with, so it ends the run instead of producing wrong audio.

namespace kalvora {

using SetupFailureHandler = void (*)(const char* message);

// Records `message` as the fatal last error and hands it to the handler. The
// default handler prints "kalvora: <message>" on standard error and ends the
// process with exit code 1; it does not return.
void report_setup_failure(const char* message);

// Replaces the handler (tests install one that records and returns); null
// restores the default. Returns the previous handler.
SetupFailureHandler set_setup_failure_handler(SetupFailureHandler handler);

}  // namespace kalvora
