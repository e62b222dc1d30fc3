/*
 * Derives the step from block length and overlap, then updates any attached window tables.
 */
#include "stage/block_context.h"

#include "stage/window_masks.h"

namespace kalvora {

int32_t BlockContext::refresh(uint8_t variant_flag) {
  step = block_length - overlap;
  if (window_masks) window_masks->update(*this, variant_flag);
  return step;
}

}  // namespace kalvora
