// The Vuriviza Vuzer (absolute highs) step of the chain, which restores highs
// with the chain's highs hole filler and gate.
//
// Stand-in: leaves the planes and the clean copy as they are.

#include "chain/processing_chain.h"

namespace kalvora {

void ProcessingChain::run_absolute_highs(float*, int32_t, uint8_t, float*, uint8_t*, float) {}

}  // namespace kalvora
