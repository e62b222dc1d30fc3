#pragma once
// The FFT table's plans as the build made them, kept in FFTW's wisdom text, so
// that start-up looks each plan up instead of searching for it again (the
// search allocates hundreds of thousands of small blocks). What the search
// picks depends on the FFTW library and on the processor's vector extensions,
// so the text carries a fingerprint of both and is used only where they
// match; the plans are then the ones a search would have made.

#include <string>

namespace kalvora {

// FFTW's version and build, and the vector extensions of this processor.
std::string fft_wisdom_fingerprint();
// All the planner knows, in FFTW's text form. Call while nothing plans.
std::string fft_export_wisdom();
// Hands the built wisdom to the planner, once per process, where its
// fingerprint matches; true when the planner took it. Call under the
// planner's lock.
bool fft_import_built_wisdom();

// Written by the build's wisdom tool; empty where the build makes none.
extern const char kBuiltFftWisdomFingerprint[];
extern const char kBuiltFftWisdom[];

}  // namespace kalvora
