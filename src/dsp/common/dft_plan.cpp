/*
 * Keeps one transform plan and a work buffer that outlives it. A successful ensure must come
 * before forward or inverse, which pass on the plan and buffer it left.
 */
#include "dsp/common/dft_plan.h"

#include <new>

#include "platform/last_error.h"
#include "stage/setup_failure.h"

namespace kalvora {

DftPlan::~DftPlan() {
  if (spec_) dft_free_spec(spec_);
  if (work_size_ > 0) free_ipp_buffer(work_);
}

bool DftPlan::ensure(int32_t length) {
  if (spec_ && length_ == length) return true;
  // The old plan goes before the new one is tried, so a failure leaves no plan and length 0, and
  // the next call tries again.
  if (spec_) dft_free_spec(spec_);
  spec_ = nullptr;
  length_ = 0;
  const int status = length < 1 ? kFftSizeError : dft_init_alloc(&spec_, length);
  if (status != kFftOk || !spec_) {
    spec_ = nullptr;
    // Memory that ran out ends the run as any other allocation does.
    if (status == kFftNoMemory) throw std::bad_alloc();
    report_setup_failure("ippsDFTInitAlloc_R_32f failed, unable to proceed.");
    return false;
  }
  length_ = length;
  int32_t size = 0;
  if (dft_get_buffer_size(spec_, &size) != kFftOk) {
    // The transforms run without a work buffer then.
    set_fatal_error("ippsDFTGetBufSize_R_32f failed, will use NULL.");
    if (work_size_ > 0) free_ipp_buffer(work_);
    work_ = nullptr;
    // Size 0 marks that no buffer is held, so it is not freed twice.
    work_size_ = 0;
  } else if (size > work_size_) {
    if (work_size_ > 0) free_ipp_buffer(work_);
    work_size_ = size;
    work_ = static_cast<uint8_t*>(alloc_ipp_buffer(size));
  }
  return true;
}

}  // namespace kalvora
