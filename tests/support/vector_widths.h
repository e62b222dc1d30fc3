#pragma once
// The vector widths a kernel test compares. A width the processor lacks
// would only run the next narrower form again, so it is left out, and the
// test's record (and, once per program, its output) says which forms ran:
// on a processor without AVX-512 the 512-bit forms are not tested.

#include <initializer_list>
#include <vector>

namespace kalvora::test {

// The widths of `asked` (512, 256, 128) that this processor runs, in the
// order asked. 128 is the baseline build of the plain loops, which every
// processor runs: it is the reference the wider forms are held to.
std::vector<int> vector_widths_run_here(std::initializer_list<int> asked);

}  // namespace kalvora::test
