// The 48 members of the gain kernel with "Feedback" strictly between 0 and 1.

#include "dsp/dynamics/gain_kernel_impl.h"

namespace kalvora {

const std::array<BandKernelMember, 48>& band_gain_kernels_feedback_partial() {
  static constexpr std::array<BandKernelMember, 48> kMembers =
      gain_kernel_detail::members_of_class<FeedbackMode::partial>();
  return kMembers;
}

}  // namespace kalvora
