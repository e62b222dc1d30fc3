#pragma once
// Channel loops of the stage sequence alternate direction: ascending while the
// order flag is clear, descending while it is set, flipping it after each loop,
// so that the plane touched last is still in cache for the next loop.

#include <cstdint>

namespace kalvora {

template <class Fn>
void for_each_channel(uint8_t& order_flag, int32_t channel_count, Fn&& fn) {
  if (order_flag) {
    for (int32_t c = channel_count - 1; c >= 0; --c) fn(c);
  } else {
    for (int32_t c = 0; c < channel_count; ++c) fn(c);
  }
  order_flag = order_flag ? 0 : 1;
}

}  // namespace kalvora
