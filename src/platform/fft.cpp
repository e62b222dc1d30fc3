#include "platform/fft.h"

#include <fftw3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/fft_split.h"
#include "platform/fft_wisdom.h"
#include "platform/last_error.h"
#include "platform/threads.h"

namespace kalvora {

// Plans made so far, each fftwf_plan counted.
static std::atomic<int64_t> plans_made{0};

// Set only by the wisdom tool when it records timed plans.
static std::atomic<bool> plans_timed{false};

// FFTW's planner is not thread-safe; executing plans is.
static std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

// Set once an allocation inside FFTW failed. Its planner may have been left
// half-way through its own tables then: nothing is planned after that, and
// the plans made are left to the end of the process.
static std::atomic<bool> planner_out_of_memory{false};

// FFTW checks its own allocations with an assertion that ends the program.
// Here a failed allocation throws instead, out of the planner call (FFTW's
// code carries unwind tables) to make_plans, which counts it as a missing
// plan; the run then ends with its own message. Other failed checks end the
// program as FFTW would.
extern "C" void fftwf_assertion_failed(const char* check, int line, const char* file) {
  if (file != nullptr && std::strstr(file, "alloc.c") != nullptr) throw std::bad_alloc();
  std::fprintf(stderr, "fftw: %s:%d: assertion failed: %s\n", file != nullptr ? file : "?", line,
               check != nullptr ? check : "?");
  std::abort();
}

namespace {

// Runs one call into FFTW's planner (under planner_lock); false when FFTW ran
// out of memory in it, now or before.
template <class Call>
bool plan_with_fftw(Call&& call) {
  if (planner_out_of_memory.load()) return false;
  try {
    call();
    return true;
  } catch (const std::bad_alloc&) {
    planner_out_of_memory.store(true);
    return false;
  }
}

}  // namespace

namespace {

// Half-length complex array of every thread for the split transforms, sized
// for the largest order. Each thread makes its own before audio runs
// (prepare_fft_thread_scratch), so that no transform allocates. As a static
// thread-local array it was cleared in full for every thread the program
// started (256 kB, the help text's main thread too), though a transform uses
// a few pages of it.
constexpr size_t kSplitScratchFloats = (size_t{1} << kMaxFftOrder) + 16;
// A bin count of forward that takes the whole split pass.
constexpr int kAllBins = std::numeric_limits<int>::max();

struct SplitScratchDeleter {
  void operator()(float* block) const { free_aligned_64(block); }
};

thread_local std::unique_ptr<float[], SplitScratchDeleter> thread_split_scratch;

// Null only when a thread that did not prepare its array gets no memory.
float* split_scratch() {
  if (!thread_split_scratch) prepare_fft_thread_scratch();
  return thread_split_scratch.get();
}

}  // namespace

bool prepare_fft_thread_scratch() {
  if (!thread_split_scratch) {
    thread_split_scratch.reset(static_cast<float*>(alloc_aligned_64(kSplitScratchFloats * sizeof(float))));
  }
  return thread_split_scratch != nullptr;
}

// FFTW plans are bound to the alignment of the arrays they were made with, and
// in-place plans differ from out-of-place ones, so each length has an aligned
// and an unaligned set. The aligned set of every order is made up front. A
// table started on its planner thread makes the unaligned set after it, for
// the orders that stages use with member arrays at any alignment (planning it
// when the first block hands one in would stall that block); otherwise a
// length makes its unaligned set the first time a misaligned array comes in.
//
// Powers of two from 16 on run as complex transforms of half the length with
// a split pass (platform/fft_split.h), which also applies the inverse's 1/N;
// other lengths use FFTW's real plans.
class RealTransform {
 public:
  explicit RealTransform(int length)
      : length_(length), inverse_scale_(1.0f / static_cast<float>(length)), split_(make_split(length)) {}
  ~RealTransform() { destroy(); }

  bool build() { return make_plans(0); }

  // Floats of the packed spectrum: N + 2 for even N, N + 1 for odd N.
  size_t spectrum_floats() const { return 2 * (static_cast<size_t>(length_) / 2 + 1); }

  // False when the plans for misaligned arrays could not be made. Of a split
  // length only the bins below `bins` are made (split_low); the others give
  // the whole spectrum.
  bool forward(const float* source, float* destination, int bins) const {
    const Plans& p = plans_for(source, destination);
    const fftwf_plan plan = source == destination ? p.forward_in_place : p.forward;
    if (!plan) return false;
    // Forward plans never write their input, except the split one that takes
    // the place of an in-place transform.
    float* in = const_cast<float*>(source);
    if (split_) {
      float* spectrum = destination;
      if (source == destination) {
        spectrum = split_scratch();
        if (!spectrum) return false;
      }
      fftwf_execute_dft(plan, reinterpret_cast<fftwf_complex*>(in), reinterpret_cast<fftwf_complex*>(spectrum));
      if (bins == kAllBins) {
        split_->split(spectrum, destination);
      } else {
        split_->split_low(spectrum, destination, bins);
      }
      return true;
    }
    fftwf_execute_dft_r2c(plan, in, reinterpret_cast<fftwf_complex*>(destination));
    destination[1] = 0.0f;
    if ((length_ & 1) == 0) destination[length_ + 1] = 0.0f;
    return true;
  }

  bool inverse(const float* source, float* destination) const {
    const Plans& p = plans_for(source, destination);
    if (split_) {
      float* half = split_scratch();
      if (!p.inverse || !half) return false;
      split_->join(source, half, inverse_scale_);
      fftwf_execute_dft(p.inverse, reinterpret_cast<fftwf_complex*>(half),
                        reinterpret_cast<fftwf_complex*>(destination));
      return true;
    }
    auto* in = reinterpret_cast<fftwf_complex*>(const_cast<float*>(source));
    const fftwf_plan plan = source == destination ? p.inverse_in_place : p.inverse;
    if (!plan) return false;
    fftwf_execute_dft_c2r(plan, in, destination);
    for (int i = 0; i < length_; ++i) destination[i] *= inverse_scale_;
    return true;
  }

  // The in-place inverse of a spectrum whose bins from `live_bins` on are
  // zero; those bins need not be cleared. False as inverse.
  bool inverse_padded_in_place(float* data, int live_bins) const {
    const int bins = static_cast<int>(spectrum_floats() / 2);
    live_bins = std::clamp(live_bins, 0, bins);
    if (split_ && live_bins >= 1) {
      const Plans& p = plans_for(data, data);
      float* half = split_scratch();
      if (!p.inverse || !half) return false;
      if (split_->join_padded(data, half, inverse_scale_, live_bins)) {
        fftwf_execute_dft(p.inverse, reinterpret_cast<fftwf_complex*>(half), reinterpret_cast<fftwf_complex*>(data));
        return true;
      }
    }
    std::fill(data + 2 * live_bins, data + spectrum_floats(), 0.0f);
    return inverse(data, data);
  }

  const SplitTwiddles* split() const { return split_.get(); }

  // The halves of a split length, with the plans forward and inverse use.
  bool forward_unsplit(const float* source, float* destination) const {
    const Plans& p = plans_for(source, destination);
    if (source != destination) {
      if (!p.forward) return false;
      fftwf_execute_dft(p.forward, reinterpret_cast<fftwf_complex*>(const_cast<float*>(source)),
                        reinterpret_cast<fftwf_complex*>(destination));
      return true;
    }
    float* half = split_scratch();
    if (!p.forward_in_place || !half) return false;
    fftwf_execute_dft(p.forward_in_place, reinterpret_cast<fftwf_complex*>(destination),
                      reinterpret_cast<fftwf_complex*>(half));
    std::copy_n(half, length_, destination);
    return true;
  }

  bool forward_unsplit_spoiling(float* source, float* destination) const {
    if (source == destination) return forward_unsplit(source, destination);
    const Plans& p = plans_for(source, destination);
    if (!p.forward_in_place) return false;
    fftwf_execute_dft(p.forward_in_place, reinterpret_cast<fftwf_complex*>(source),
                      reinterpret_cast<fftwf_complex*>(destination));
    return true;
  }

  bool inverse_joined(float* joined, float* destination) const {
    const Plans& p = plans_for(joined, destination);
    if (!p.inverse) return false;
    if (joined == destination) {
      float* half = split_scratch();
      if (!half) return false;
      std::copy_n(destination, length_, half);
      joined = half;
    }
    fftwf_execute_dft(p.inverse, reinterpret_cast<fftwf_complex*>(joined),
                      reinterpret_cast<fftwf_complex*>(destination));
    return true;
  }

  // Once per length; a second caller waits for the first.
  void make_unaligned_plans() const {
    std::call_once(unaligned_made_, [this] { const_cast<RealTransform*>(this)->make_plans(1); });
  }
  bool has_unaligned_plans() const { return plans_[1].forward != nullptr; }

 private:
  // Split lengths: `forward` keeps its source, `forward_in_place` writes the
  // thread's scratch and may spoil its source, `inverse` reads the scratch.
  // FFTW's in-place complex plans copy through a buffer they allocate on
  // every run; going through the scratch costs the split or join nothing.
  struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan forward_in_place = nullptr;
    fftwf_plan inverse = nullptr;
    fftwf_plan inverse_in_place = nullptr;  // real plans only
  };

  static std::unique_ptr<SplitTwiddles> make_split(int length) {
    const bool power_of_two = (length & (length - 1)) == 0;
    return length >= 16 && power_of_two ? std::make_unique<SplitTwiddles>(length) : nullptr;
  }

  bool make_plans(int variant) {
    std::lock_guard<std::mutex> hold(planner_lock());
    const size_t floats = spectrum_floats() + 2;
    float* a = static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
    float* b = static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
    if (!a || !b) {
      fftwf_free(a);
      fftwf_free(b);
      planner_out_of_memory.store(true);
      return false;
    }
    std::memset(a, 0, floats * sizeof(float));
    std::memset(b, 0, floats * sizeof(float));
    auto* ca = reinterpret_cast<fftwf_complex*>(a);
    auto* cb = reinterpret_cast<fftwf_complex*>(b);
    const unsigned rigour = plans_timed.load(std::memory_order_relaxed) ? FFTW_MEASURE : FFTW_ESTIMATE;
    const unsigned flags = rigour | (variant ? FFTW_UNALIGNED : 0u);
    Plans& p = plans_[variant];
    bool made = false;
    const bool planned = plan_with_fftw([&] {
      if (split_) {
        const int half = length_ / 2;
        p.forward = fftwf_plan_dft_1d(half, cb, ca, FFTW_FORWARD, flags | FFTW_PRESERVE_INPUT);
        p.forward_in_place = fftwf_plan_dft_1d(half, cb, ca, FFTW_FORWARD, flags | FFTW_DESTROY_INPUT);
        p.inverse = fftwf_plan_dft_1d(half, cb, ca, FFTW_BACKWARD, flags | FFTW_DESTROY_INPUT);
        plans_made.fetch_add(3, std::memory_order_relaxed);
        made = p.forward && p.forward_in_place && p.inverse;
      } else {
        p.forward = fftwf_plan_dft_r2c_1d(length_, a, cb, flags);
        p.forward_in_place = fftwf_plan_dft_r2c_1d(length_, a, ca, flags);
        p.inverse = fftwf_plan_dft_c2r_1d(length_, ca, b, flags | FFTW_PRESERVE_INPUT);
        p.inverse_in_place = fftwf_plan_dft_c2r_1d(length_, ca, a, flags);
        plans_made.fetch_add(4, std::memory_order_relaxed);
        made = p.forward && p.forward_in_place && p.inverse && p.inverse_in_place;
      }
    });
    fftwf_free(a);
    fftwf_free(b);
    return planned && made;
  }

  const Plans& plans_for(const float* a, const float* b) const {
    const bool aligned = fftwf_alignment_of(const_cast<float*>(a)) == 0 &&
                         fftwf_alignment_of(const_cast<float*>(b)) == 0;
    if (aligned) return plans_[0];
    make_unaligned_plans();
    return plans_[1];
  }

  void destroy() {
    std::lock_guard<std::mutex> hold(planner_lock());
    if (planner_out_of_memory.load()) return;
    for (Plans& p : plans_) {
      for (fftwf_plan* plan : {&p.forward, &p.forward_in_place, &p.inverse, &p.inverse_in_place}) {
        if (*plan) fftwf_destroy_plan(*plan);
        *plan = nullptr;
      }
    }
  }

  int length_;
  float inverse_scale_;
  std::unique_ptr<SplitTwiddles> split_;
  Plans plans_[2];
  mutable std::once_flag unaligned_made_;
};

namespace {

// Orders are planned in ascending order, by the caller or by a planner thread
// started ahead of the engine; a caller asking for an order not yet planned
// waits for it.
struct FftSpecTable {
  // A program that ends without freeing the table still lets the planner finish.
  ~FftSpecTable() {
    if (planner.joinable()) planner.join();
  }

  std::atomic<bool> built{false};
  std::atomic<RealTransform*> specs[kMaxFftOrder + 1] = {};
  std::thread planner;
  std::mutex progress_lock;
  std::condition_variable progress;
  int planned_through = 0;  // under progress_lock: every order up to this one was tried
  bool planner_done = false;  // under progress_lock
};

FftSpecTable fft_table;

// The plans need no work buffer; callers still get one of the largest spectrum
// so that stages may use it as aligned scratch.
int32_t work_size_of(const RealTransform& transform) {
  return static_cast<int32_t>((transform.spectrum_floats() + 16) * sizeof(float));
}

// Same for the largest order, without its plans.
constexpr int32_t kLargestWorkSize =
    static_cast<int32_t>((2 * ((size_t{1} << kMaxFftOrder) / 2 + 1) + 16) * sizeof(float));

void plan_all_orders(bool with_unaligned) {
  {
    std::lock_guard<std::mutex> hold(planner_lock());
    plan_with_fftw([] { fft_import_built_wisdom(); });
  }
  for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) {
    // No exception may leave the planner thread: a failure is a missing plan.
    RealTransform* transform = nullptr;
    try {
      transform = new RealTransform(1 << order);
    } catch (const std::bad_alloc&) {
      planner_out_of_memory.store(true);
    }
    if (!transform || !transform->build()) {
      delete transform;
      transform = nullptr;
      set_fatal_error("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    }
    fft_table.specs[order].store(transform, std::memory_order_release);
    {
      std::lock_guard<std::mutex> hold(fft_table.progress_lock);
      fft_table.planned_through = order;
    }
    fft_table.progress.notify_all();
  }
  for (int order = kMinFftOrder; with_unaligned && order <= kMaxUnalignedFftOrder; ++order) {
    if (const RealTransform* transform = fft_table.specs[order].load(std::memory_order_acquire))
      transform->make_unaligned_plans();
  }
  {
    std::lock_guard<std::mutex> hold(fft_table.progress_lock);
    fft_table.planner_done = true;
  }
  fft_table.progress.notify_all();
}

void start_planner(bool with_unaligned) {
  if (fft_table.built.load()) return;
  fft_table.built.store(true);
  try {
    const StopSignalsBlocked stop_signals_stay_with_the_main_thread;
    fft_table.planner = std::thread(plan_all_orders, with_unaligned);
  } catch (const std::system_error&) {
    // No thread to be had: the caller plans.
    plan_all_orders(with_unaligned);
  }
}

}  // namespace

void start_fft_tables() { start_planner(true); }

void build_fft_tables() {
  if (fft_table.built.load()) return;
  fft_table.built.store(true);
  plan_all_orders(true);
}

void init_fft_tables() {
  start_planner(false);
  if (fft_table.planner.joinable()) fft_table.planner.join();
}

void free_fft_tables() {
  if (!fft_table.built.load()) return;
  if (fft_table.planner.joinable()) fft_table.planner.join();
  for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) delete fft_table.specs[order].exchange(nullptr);
  {
    std::lock_guard<std::mutex> hold(fft_table.progress_lock);
    fft_table.planned_through = 0;
    fft_table.planner_done = false;
  }
  fft_table.built.store(false);
}

bool fft_tables_built() { return fft_table.built.load(); }

bool fft_out_of_memory() { return planner_out_of_memory.load(); }

void time_fft_plans(bool timed) { plans_timed.store(timed, std::memory_order_relaxed); }

const FftSpec* fft_spec(int order) {
  if (order < kMinFftOrder || order > kMaxFftOrder) return nullptr;
  if (const RealTransform* spec = fft_table.specs[order].load(std::memory_order_acquire)) return spec;
  if (!fft_table.built.load()) return nullptr;
  std::unique_lock<std::mutex> hold(fft_table.progress_lock);
  fft_table.progress.wait(hold, [order] { return fft_table.planned_through >= order; });
  return fft_table.specs[order].load(std::memory_order_acquire);
}

void wait_fft_tables() {
  if (!fft_table.built.load()) return;
  std::unique_lock<std::mutex> hold(fft_table.progress_lock);
  fft_table.progress.wait(hold, [] { return fft_table.planner_done; });
}

bool fft_unaligned_planned(int order) {
  const FftSpec* spec = order <= kMaxUnalignedFftOrder ? fft_spec(order) : nullptr;
  return spec != nullptr && spec->has_unaligned_plans();
}

int64_t fft_plans_made() { return plans_made.load(std::memory_order_relaxed); }

int32_t fft_largest_work_size() { return fft_table.built.load() ? kLargestWorkSize : 0; }

int fft_forward(const float* source, float* destination, const FftSpec* spec, uint8_t*) {
  if (!source || !destination || !spec) return kFftNullPointer;
  return spec->forward(source, destination, kAllBins) ? kFftOk : kFftNoMemory;
}

int fft_forward_low_bins(const float* source, float* destination, int32_t bins, const FftSpec* spec, uint8_t*) {
  if (!source || !destination || !spec) return kFftNullPointer;
  return spec->forward(source, destination, std::max(bins, 1)) ? kFftOk : kFftNoMemory;
}

int fft_inverse(const float* source, float* destination, const FftSpec* spec, uint8_t*) {
  if (!source || !destination || !spec) return kFftNullPointer;
  return spec->inverse(source, destination) ? kFftOk : kFftNoMemory;
}

int fft_forward_in_place(float* data, const FftSpec* spec, uint8_t* work) {
  return fft_forward(data, data, spec, work);
}

int fft_inverse_in_place(float* data, const FftSpec* spec, uint8_t* work) {
  return fft_inverse(data, data, spec, work);
}

int fft_inverse_padded_in_place(float* data, int32_t live_bins, const FftSpec* spec, uint8_t*) {
  if (!data || !spec) return kFftNullPointer;
  return spec->inverse_padded_in_place(data, live_bins) ? kFftOk : kFftNoMemory;
}

const SplitTwiddles* fft_split_of(const FftSpec* spec) { return spec ? spec->split() : nullptr; }

int fft_forward_unsplit(const float* source, float* destination, const FftSpec* spec) {
  if (!source || !destination || !spec) return kFftNullPointer;
  if (!spec->split()) return kFftSizeError;
  return spec->forward_unsplit(source, destination) ? kFftOk : kFftNoMemory;
}

int fft_forward_unsplit_spoiling(float* source, float* destination, const FftSpec* spec) {
  if (!source || !destination || !spec) return kFftNullPointer;
  if (!spec->split()) return kFftSizeError;
  return spec->forward_unsplit_spoiling(source, destination) ? kFftOk : kFftNoMemory;
}

int fft_inverse_joined(float* joined, float* destination, const FftSpec* spec) {
  if (!joined || !destination || !spec) return kFftNullPointer;
  if (!spec->split()) return kFftSizeError;
  return spec->inverse_joined(joined, destination) ? kFftOk : kFftNoMemory;
}

int dft_init_alloc(DftSpec** spec, int length) {
  if (!spec) return kFftNullPointer;
  *spec = nullptr;
  if (length < 1) return kFftSizeError;
  RealTransform* transform = nullptr;
  try {
    transform = new RealTransform(length);
  } catch (const std::bad_alloc&) {
    return kFftNoMemory;
  }
  if (!transform->build()) {
    delete transform;
    return kFftNoMemory;
  }
  *spec = transform;
  return kFftOk;
}

int dft_get_buffer_size(const DftSpec* spec, int32_t* size) {
  if (!spec || !size) return kFftNullPointer;
  *size = work_size_of(*spec);
  return kFftOk;
}

void dft_free_spec(DftSpec* spec) { delete spec; }

int dft_forward(const float* source, float* destination, const DftSpec* spec, uint8_t* work) {
  return fft_forward(source, destination, spec, work);
}

int dft_inverse(const float* source, float* destination, const DftSpec* spec, uint8_t* work) {
  return fft_inverse(source, destination, spec, work);
}


void* alloc_ipp_buffer(int32_t size) {
  if (size <= 0) return nullptr;
  return alloc_aligned_64(static_cast<size_t>(size));
}

void free_ipp_buffer(void* block) { free_aligned_64(block); }

namespace {

// A word before every block from malloc holds the address it was carved from.
constexpr size_t kHeaderBytes = sizeof(void*);

void* place_block(void* raw) {
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kHeaderBytes + 63) / 64 * 64;
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

size_t padded_size(size_t size) { return (size == 0 ? 1 : size) + kHeaderBytes + 63; }

void* from_malloc(void* raw) { return raw ? place_block(raw) : nullptr; }

// Blocks mapped on their own start on their mapping's first page; their
// lengths are kept here rather than in a header, which would touch that page
// of every such block, also of those a run never uses (a page fault each).
class MappedBlocks {
 public:
  void add(void* block, size_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    lengths_.emplace(block, length);
  }
  // The length of the block's mapping, or 0 for a block from malloc.
  size_t take(void* block) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = lengths_.find(block);
    if (found == lengths_.end()) return 0;
    const size_t length = found->second;
    lengths_.erase(found);
    return length;
  }

 private:
  std::mutex lock_;
  std::unordered_map<void*, size_t> lengths_;
};

// Never destroyed: blocks may still be freed while the program ends.
MappedBlocks& mapped_blocks() {
  static MappedBlocks* const blocks = new MappedBlocks;
  return *blocks;
}

#if defined(__SANITIZE_ADDRESS__)
#define KALVORA_KEEP_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVORA_KEEP_HEAP_BLOCKS 1
#endif
#endif

// Zeroed blocks from this size on are mapped straight from the kernel: its
// fresh pages read zero and cost nothing until touched. calloc cannot promise
// that: once a large block was freed, malloc serves such sizes from memory it
// recycles and clears every byte. Under AddressSanitizer the heap keeps them,
// so that their bounds stay checked (its calloc maps large blocks fresh too).
[[maybe_unused]] constexpr size_t kMappedZeroedBytes = size_t{128} << 10;

std::atomic<bool> mapped_blocks_kept{false};

void* map_zeroed(size_t size) {
#if defined(KALVORA_KEEP_HEAP_BLOCKS)
  (void)size;
  return nullptr;
#else
  if (size < kMappedZeroedBytes) return nullptr;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t length = (size + page - 1) / page * page;
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  try {
    mapped_blocks().add(block, length);
  } catch (...) {
    munmap(block, length);
    return nullptr;
  }
  return block;
#endif
}

}  // namespace

void* alloc_aligned_64(size_t size) { return from_malloc(std::malloc(padded_size(size))); }

void* alloc_zeroed_aligned_64(size_t size) {
  if (void* mapped = map_zeroed(size)) return mapped;
  return from_malloc(std::calloc(1, padded_size(size)));
}

void free_aligned_64(void* block) {
  if (!block) return;
  if (const size_t mapped_length = mapped_blocks().take(block)) {
    if (!mapped_blocks_kept.load(std::memory_order_relaxed)) munmap(block, mapped_length);
    return;
  }
  std::free(static_cast<void**>(block)[-1]);
}

void keep_mapped_blocks_until_exit() { mapped_blocks_kept.store(true, std::memory_order_relaxed); }

}  // namespace kalvora
