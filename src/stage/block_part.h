#pragma once
// Which part of a block a split routine works on: the whole block on one
// thread, or one half of it while the other half runs on a second thread.

namespace kalvora {

enum class BlockPart { whole, first_half, second_half };

struct SampleRange {
  int begin;
  int end;
};

// The samples of a part of an n-sample block.
inline SampleRange part_range(BlockPart part, int n) {
  switch (part) {
    case BlockPart::first_half: return {0, n / 2};
    case BlockPart::second_half: return {n / 2, n};
    case BlockPart::whole: break;
  }
  return {0, n};
}

}  // namespace kalvora
