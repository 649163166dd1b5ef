// The largest single request to operator new since the last reset, so that a test can tell
// whether a size read from a damaged file made the code reserve memory by it. A test program
// that calls these functions has its operator new replaced by the counting one.
#pragma once

#include <cstddef>

namespace vlm::test {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace vlm::test
