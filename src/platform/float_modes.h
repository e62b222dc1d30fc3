#pragma once
// Denormal handling. Every thread that processes audio calls
// enable_flush_to_zero() before its first sample: denormal results are
// flushed to zero and denormal operands read as zero.

namespace kalvora {

void enable_flush_to_zero();

// True when both modes are active on the calling thread (false on
// architectures without them).
bool flush_to_zero_enabled();

}  // namespace kalvora
