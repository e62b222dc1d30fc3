#pragma once
// A real DFT plan of one length with its work buffer, made only when the
// length changes (the work buffer only grows). A plan that cannot be made
// ends the run: processing never goes on without one.

#include <cstdint>

#include "platform/fft.h"

namespace kalvora {

class DftPlan {
 public:
  DftPlan() = default;
  ~DftPlan();
  DftPlan(const DftPlan&) = delete;
  DftPlan& operator=(const DftPlan&) = delete;

  // Makes the plan for `length` unless it exists; false when it could not be
  // made (the set-up failure has then been reported).
  bool ensure(int32_t length);

  // Packed spectrum (length + 2 floats) from `length` samples, and back
  // (divided by the length).
  void forward(const float* source, float* spectrum) const { dft_forward(source, spectrum, spec_, work_); }
  void inverse(const float* spectrum, float* destination) const { dft_inverse(spectrum, destination, spec_, work_); }

  int32_t length() const { return length_; }

 private:
  DftSpec* spec_ = nullptr;
  int32_t length_ = 0;
  int32_t work_size_ = 0;
  uint8_t* work_ = nullptr;
};

}  // namespace kalvora
