#pragma once
// Real FFTs and DFTs over shared, pre-built plans.
//
// Spectrum layout for every forward result and inverse input ("CCS"): bin k
// sits at floats 2k (real) and 2k + 1 (imaginary) for k = 0 .. N/2, so a
// transform of even length N fills N + 2 floats (the imaginary slots of bin 0
// and bin N/2 are 0) and one of odd length N + 1 floats. The forward transform
// is unscaled, X[k] = sum x[n] e^(-2 pi i k n / N); the inverse divides by N.
//
// Plans for aligned arrays (64-byte blocks from alloc_aligned_64) are made at
// start-up (FFT orders 1 to 16) or when a DFT length is set up; executing them
// allocates nothing and is safe from any thread. A misaligned array works too:
// a started table plans for them up to order 14; elsewhere its first
// transform of a length makes that length's plans for it.

#include <cstddef>
#include <cstdint>

namespace kalvora {

inline constexpr int kMinFftOrder = 1;
inline constexpr int kMaxFftOrder = 16;
// Orders whose plans for misaligned arrays a started table makes (stages hand
// member arrays at any alignment up to order 14).
inline constexpr int kMaxUnalignedFftOrder = 14;

// Status codes of the transform and DFT set-up calls.
inline constexpr int kFftOk = 0;
inline constexpr int kFftSizeError = -6;
inline constexpr int kFftNullPointer = -8;
inline constexpr int kFftNoMemory = -9;

// Plans for one transform length.
class RealTransform;
class SplitTwiddles;
using FftSpec = RealTransform;
using DftSpec = RealTransform;

// Builds the table of FFT plans for orders 1 to 16 (plans for misaligned
// arrays come when such an array does); a second call does nothing.
// A failed plan stores "ippsFFTInitAlloc_R_32f failed, unable to proceed." as
// the last error with the fatal flag; the other orders are still built.
void init_fft_tables();
// Same, but on a planner thread, so that the caller can build other things
// meanwhile, and with the plans for misaligned arrays up to order 14 after
// the others; fft_spec waits for an order that is not planned yet. Call it, and
// free_fft_tables, from the thread that owns the table.
void start_fft_tables();
// What start_fft_tables makes, planned on the calling thread before it
// returns: memory that runs out in FFTW's planner shows on the caller.
void build_fft_tables();
// Releases the table (after the planner thread ends); does nothing when it is
// not built.
void free_fft_tables();
bool fft_tables_built();
// An allocation inside FFTW, or for a table's plans, failed: the missing
// plans are for lack of memory (and no more are made).
bool fft_out_of_memory();
// Plans made after this call are chosen by timing candidates (FFTW_MEASURE)
// instead of by estimate. Only the wisdom tool's record mode uses it: the
// program's output must never depend on timings taken where it runs.
void time_fft_plans(bool timed);
// Waits until the planner ended (for a started table: the plans for
// misaligned arrays made too); call before audio starts. Does nothing without
// a table.
void wait_fft_tables();
// The plans of an order up to kMaxUnalignedFftOrder for misaligned arrays
// exist (ask after wait_fft_tables).
bool fft_unaligned_planned(int order);

// The shared plan of an FFT order, or null for an order outside 1..16, a
// failed plan or an unbuilt table.
const FftSpec* fft_spec(int order);
// FFTW plans made since the program started, on any thread: a count that
// grows while audio runs shows planning on the processing path.
int64_t fft_plans_made();
// Work-buffer size in bytes that every transform caller provides.
int32_t fft_largest_work_size();

// The four FFT calls. `work` is the caller's own work buffer (may be null: the
// plans need none, the parameter keeps the call shape every stage uses).
int fft_forward(const float* source, float* destination, const FftSpec* spec, uint8_t* work);
int fft_inverse(const float* source, float* destination, const FftSpec* spec, uint8_t* work);
int fft_forward_in_place(float* data, const FftSpec* spec, uint8_t* work);
int fft_inverse_in_place(float* data, const FftSpec* spec, uint8_t* work);
// fft_forward for a caller that reads only bins 0 .. bins - 1: those have the
// bits of fft_forward, the floats past them hold nothing defined, and a
// split length (platform/fft_split.h) skips most of the split pass for the
// others. `source` and `destination` may be the same array.
int fft_forward_low_bins(const float* source, float* destination, int32_t bins, const FftSpec* spec, uint8_t* work);
// fft_inverse_in_place of a spectrum whose bins from `live_bins` on are zero
// (a shorter spectrum padded out): the array need not hold those zeros, and
// the result has the bits of the plain call on the cleared spectrum.
int fft_inverse_padded_in_place(float* data, int32_t live_bins, const FftSpec* spec, uint8_t* work);

// The halves of a transform of a power of two from 16 on, which runs as an
// N/2-point complex transform and a split pass (platform/fft_split.h), for
// a caller that changes a spectrum bin by bin between a forward and an
// inverse: split, change and join then run as one pass
// (SplitTwiddles::split_change_join, with the scale 1 / N). fft_forward is
// fft_forward_unsplit and split; fft_inverse is join and fft_inverse_joined,
// with the same plans and so the same bits.
// The length's split pass, or null for a length without one.
const SplitTwiddles* fft_split_of(const FftSpec* spec);
// The complex transform of the pairs (x[2n], x[2n + 1]) of N samples, N floats.
int fft_forward_unsplit(const float* source, float* destination, const FftSpec* spec);
// The same with the plan of fft_forward_in_place (and so its bits) into
// another array; `source` is spoilt.
int fft_forward_unsplit_spoiling(float* source, float* destination, const FftSpec* spec);
// The backward complex transform of N floats that join gave (scaled) into N
// samples; `joined` is spoilt. kFftSizeError for a length without the split.
int fft_inverse_joined(float* joined, float* destination, const FftSpec* spec);

// In-place transforms of powers of two go through a scratch array of the
// calling thread. A thread that transforms makes it before audio runs, so
// that its first transform does not allocate (a thread that did not is given
// one then); false when memory is short.
bool prepare_fft_thread_scratch();

// Real DFT of any length >= 1, same layout and scaling.
int dft_init_alloc(DftSpec** spec, int length);
int dft_get_buffer_size(const DftSpec* spec, int32_t* size);
void dft_free_spec(DftSpec* spec);
int dft_forward(const float* source, float* destination, const DftSpec* spec, uint8_t* work);
int dft_inverse(const float* source, float* destination, const DftSpec* spec, uint8_t* work);

// 64-byte-aligned blocks. alloc_ipp_buffer gives null for a size <= 0.
void* alloc_ipp_buffer(int32_t size);
void free_ipp_buffer(void* block);
void* alloc_aligned_64(size_t size);
// Zero-filled, without touching fresh pages.
void* alloc_zeroed_aligned_64(size_t size);
// Frees a block of alloc_aligned_64 or alloc_zeroed_aligned_64.
void free_aligned_64(void* block);
// For a program about to end: from now on free_aligned_64 leaves the blocks
// that are mappings of their own to the end of the process, which returns
// them with its address space in one step. Unmapping them one by one (some
// 250 at the end of a run, each written mapping with a flush of its
// translations on every processor the program ran on) took longer than
// processing a short file.
void keep_mapped_blocks_until_exit();

}  // namespace kalvora
