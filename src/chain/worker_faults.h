#pragma once
// Fault capture of the chain's workers: a C++ exception that escapes a job
// is turned into the program's last error, the worker ends, and the next
// block re-creates it. Hardware faults are not caught: the program ends.

#include <cstdint>

namespace kalvora {

// Code reported for a C++ exception (the code the platform gives them).
inline constexpr uint32_t kCppExceptionCode = 0xE06D7363u;
inline constexpr uint32_t kAccessViolationCode = 0xC0000005u;

// Formats the fault text for `status` and makes it the last error.
// `read_write` and `location` are used for an access violation only.
void format_exception_text(const char* status, uint32_t code, uint64_t address,
                           uint64_t read_write = 0, uint64_t location = 0);

// Error flag and count for an ordinary fault; error and fatal flags for a
// worker that faulted ten times within ten minutes.
void note_worker_fault();
void note_repeated_worker_fault();

// A fault less than this many milliseconds after the fault ten before it
// counts as repeated.
inline constexpr uint32_t kRepeatedFaultWindowMs = 599999;

}  // namespace kalvora
