// A counting operator new for the tests of damaged files: it keeps the largest request.

#include "support/largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> gLargestNew{0};

}  // namespace

void* operator new(size_t size) {
  size_t seen = gLargestNew.load(std::memory_order_relaxed);
  while (size > seen && !gLargestNew.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace vlm::test {

void ResetLargestAllocation() {
  gLargestNew = 0;
}

size_t LargestAllocation() {
  return gLargestNew.load();
}

}  // namespace vlm::test
