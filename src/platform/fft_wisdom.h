#pragma once
// The FFT table's plans as the build made them, kept in FFTW's wisdom text, so
// that start-up looks each plan up instead of searching for it again (the
// search allocates hundreds of thousands of small blocks). What the search
// picks depends on the FFTW library and on the processor's support for the
// vector extensions that library has codelets for, so the text carries a
// fingerprint of both and is used only where they
// match; the plans are then the ones a search would have made.
//
// The search is FFTW's estimate, which picks slower plans for some lengths
// than timing them does. Timed plans, recorded once on a quiet machine and
// kept in the source tree (fft_timed_plans.txt), steer that search when the
// build's fingerprint matches theirs: the program's arithmetic then depends on
// the recorded file, never on timings taken where it is built or run.

#include <string>

namespace kalvora {

// FFTW's version and build, and which of the vector extensions it was built
// with this processor has.
std::string fft_wisdom_fingerprint();
// All the planner knows, in FFTW's text form. Call while nothing plans.
std::string fft_export_wisdom();
// Hands the built wisdom to the planner, once per process, where its
// fingerprint matches; true when the planner took it. Call under the
// planner's lock.
bool fft_import_built_wisdom();

// Splits a recorded plans file (fingerprint line, then wisdom text) and
// hands its wisdom to the planner where the fingerprint matches this one;
// true when the planner took it. Call under the planner's lock.
bool fft_import_recorded_plans(const std::string& record);
// True when the table's plans came from built wisdom that was steered by
// recorded timed plans (ask once the table is built).
bool fft_plans_follow_record();

// Written by the build's wisdom tool; empty where the build makes none.
extern const char kBuiltFftWisdomFingerprint[];
extern const char kBuiltFftWisdom[];
// The recorded timed plans the build's search followed; empty where it
// followed none (no record, or a record of another fingerprint).
extern const char kRecordedFftPlans[];

}  // namespace kalvora
