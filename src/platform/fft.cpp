#include "platform/fft.h"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/last_error.h"

namespace kalvora {

// FFTW's planner is not thread-safe; executing plans is.
static std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

// FFTW plans are bound to the alignment of the arrays they were made with, and
// in-place plans differ from out-of-place ones, so each length keeps an
// aligned and an unaligned set of four.
class RealTransform {
 public:
  explicit RealTransform(int length) : length_(length), inverse_scale_(1.0f / static_cast<float>(length)) {}
  ~RealTransform() { destroy(); }

  bool build() {
    std::lock_guard<std::mutex> hold(planner_lock());
    const size_t floats = spectrum_floats() + 2;
    float* a = static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
    float* b = static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
    if (!a || !b) {
      fftwf_free(a);
      fftwf_free(b);
      return false;
    }
    std::memset(a, 0, floats * sizeof(float));
    std::memset(b, 0, floats * sizeof(float));
    auto* ca = reinterpret_cast<fftwf_complex*>(a);
    auto* cb = reinterpret_cast<fftwf_complex*>(b);
    for (int variant = 0; variant < 2; ++variant) {
      const unsigned flags = FFTW_ESTIMATE | (variant ? FFTW_UNALIGNED : 0u);
      Plans& p = plans_[variant];
      p.forward = fftwf_plan_dft_r2c_1d(length_, a, cb, flags);
      p.forward_in_place = fftwf_plan_dft_r2c_1d(length_, a, ca, flags);
      p.inverse = fftwf_plan_dft_c2r_1d(length_, ca, b, flags | FFTW_PRESERVE_INPUT);
      p.inverse_in_place = fftwf_plan_dft_c2r_1d(length_, ca, a, flags);
    }
    fftwf_free(a);
    fftwf_free(b);
    for (const Plans& p : plans_)
      if (!p.forward || !p.forward_in_place || !p.inverse || !p.inverse_in_place) return false;
    return true;
  }

  // Floats of the packed spectrum: N + 2 for even N, N + 1 for odd N.
  size_t spectrum_floats() const { return 2 * (static_cast<size_t>(length_) / 2 + 1); }

  void forward(const float* source, float* destination) const {
    auto* out = reinterpret_cast<fftwf_complex*>(destination);
    float* in = const_cast<float*>(source);  // r2c plans never write their input
    const Plans& p = plans_for(in, destination);
    fftwf_execute_dft_r2c(in == destination ? p.forward_in_place : p.forward, in, out);
    destination[1] = 0.0f;
    if ((length_ & 1) == 0) destination[length_ + 1] = 0.0f;
  }

  void inverse(const float* source, float* destination) const {
    auto* in = reinterpret_cast<fftwf_complex*>(const_cast<float*>(source));
    const Plans& p = plans_for(source, destination);
    fftwf_execute_dft_c2r(source == destination ? p.inverse_in_place : p.inverse, in, destination);
    for (int i = 0; i < length_; ++i) destination[i] *= inverse_scale_;
  }

 private:
  struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan forward_in_place = nullptr;
    fftwf_plan inverse = nullptr;
    fftwf_plan inverse_in_place = nullptr;
  };

  const Plans& plans_for(const float* a, const float* b) const {
    const bool aligned = fftwf_alignment_of(const_cast<float*>(a)) == 0 &&
                         fftwf_alignment_of(const_cast<float*>(b)) == 0;
    return plans_[aligned ? 0 : 1];
  }

  void destroy() {
    std::lock_guard<std::mutex> hold(planner_lock());
    for (Plans& p : plans_) {
      for (fftwf_plan* plan : {&p.forward, &p.forward_in_place, &p.inverse, &p.inverse_in_place}) {
        if (*plan) fftwf_destroy_plan(*plan);
        *plan = nullptr;
      }
    }
  }

  int length_;
  float inverse_scale_;
  Plans plans_[2];
};

namespace {

struct FftSpecTable {
  bool built = false;
  RealTransform* specs[kMaxFftOrder + 1] = {};
  int32_t largest_work_size = 0;
};

FftSpecTable fft_table;

// The plans need no work buffer; callers still get one of the largest spectrum
// so that stages may use it as aligned scratch.
int32_t work_size_of(const RealTransform& transform) {
  return static_cast<int32_t>((transform.spectrum_floats() + 16) * sizeof(float));
}

}  // namespace

void init_fft_tables() {
  if (fft_table.built) return;
  fft_table.built = true;
  int32_t largest = 0;
  for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) {
    auto* transform = new RealTransform(1 << order);
    if (!transform->build()) {
      delete transform;
      transform = nullptr;
      set_fatal_error("ippsFFTInitAlloc_R_32f failed, unable to proceed.");
    }
    fft_table.specs[order] = transform;
    if (transform && work_size_of(*transform) > largest) largest = work_size_of(*transform);
  }
  fft_table.largest_work_size = largest;
}

void free_fft_tables() {
  if (!fft_table.built) return;
  for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) {
    delete fft_table.specs[order];
    fft_table.specs[order] = nullptr;
  }
  fft_table.built = false;
}

bool fft_tables_built() { return fft_table.built; }

const FftSpec* fft_spec(int order) {
  if (!fft_table.built || order < kMinFftOrder || order > kMaxFftOrder) return nullptr;
  return fft_table.specs[order];
}

int32_t fft_largest_work_size() { return fft_table.largest_work_size; }

int fft_forward(const float* source, float* destination, const FftSpec* spec, uint8_t*) {
  if (!source || !destination || !spec) return kFftNullPointer;
  spec->forward(source, destination);
  return kFftOk;
}

int fft_inverse(const float* source, float* destination, const FftSpec* spec, uint8_t*) {
  if (!source || !destination || !spec) return kFftNullPointer;
  spec->inverse(source, destination);
  return kFftOk;
}

int fft_forward_in_place(float* data, const FftSpec* spec, uint8_t* work) {
  return fft_forward(data, data, spec, work);
}

int fft_inverse_in_place(float* data, const FftSpec* spec, uint8_t* work) {
  return fft_inverse(data, data, spec, work);
}

int dft_init_alloc(DftSpec** spec, int length) {
  if (!spec) return kFftNullPointer;
  *spec = nullptr;
  if (length < 1) return kFftSizeError;
  auto* transform = new RealTransform(length);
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

void* alloc_aligned_64(size_t size) {
  const size_t rounded = (size + 63) / 64 * 64;
  return std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
}

void free_aligned_64(void* block) { std::free(block); }

}  // namespace kalvora
