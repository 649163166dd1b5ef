// The slabs behind page buffers: carving, reuse of given-back buffers, huge-page slabs and the
// return of empty slabs to the system.
#include "engine/pages/page_buffer_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/file/secure_wipe.h"

namespace vlm {
namespace {

constexpr size_t kFirstSlabBytes = size_t{64} << 10;
constexpr size_t kHugeSlabBytes = size_t{2} << 20;

// A slab of `bytes` on a `bytes` boundary from anonymous memory, which comes zero-filled; null
// when the system refuses it.
uint8_t* MapAlignedSlab(size_t bytes) {
  void* raw = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + bytes - 1) & ~(uintptr_t{bytes} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + 2 * bytes;
  if (end > aligned + bytes)
    munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  auto* slab = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a request: without huge pages the slab is faulted in 4 KiB at a time as before.
  madvise(slab, bytes, MADV_HUGEPAGE);
#endif
  return slab;
}

// A given-back buffer holds the address of the next one in its first bytes.
constexpr size_t kLinkBytes = sizeof(uint8_t*);

void StoreLink(uint8_t* buffer, uint8_t* next) {
  std::memcpy(buffer, &next, kLinkBytes);
}

uint8_t* TakeLink(uint8_t* buffer) {
  uint8_t* next;
  std::memcpy(&next, buffer, kLinkBytes);
  std::memset(buffer, 0, kLinkBytes);
  return next;
}

uint8_t* HeapBuffer(size_t size) {
  auto* buffer = static_cast<uint8_t*>(std::calloc(1, std::max<size_t>(size, 1)));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

}  // namespace

TVLMPageBufferPool::~TVLMPageBufferPool() {
  while (!slabs_.empty()) DropSlab(*slabs_.begin()->second);
}

TVLMPageBufferPool::Slab& TVLMPageBufferPool::NewSlab() {
  const size_t grown = kFirstSlabBytes << std::min<size_t>(slabs_.size(), 8);
  const size_t bytes = std::max(size_, std::min(grown, kHugeSlabBytes));
  auto slab = std::make_unique<Slab>();
  if (bytes == kHugeSlabBytes) {
    slab->base = MapAlignedSlab(bytes);
    slab->mapped = slab->base != nullptr;
  }
  if (!slab->base) slab->base = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (!slab->base) throw std::bad_alloc();
  slab->bytes = bytes;
  slab->capacity = bytes / size_;
  Slab& added = *slab;
  slabs_.emplace(reinterpret_cast<uintptr_t>(added.base), std::move(slab));
  ++emptySlabs_;
  return added;
}

void TVLMPageBufferPool::DropSlab(Slab& slab) noexcept {
  if (slab.live == 0) --emptySlabs_;
  if (slab.listed) available_.erase(std::find(available_.begin(), available_.end(), &slab));
  uint8_t* base = slab.base;
  const size_t bytes = slab.bytes;
  const bool mapped = slab.mapped;
  slabs_.erase(reinterpret_cast<uintptr_t>(base));
  if (mapped)
    munmap(base, bytes);
  else
    std::free(base);
}

TVLMPageBufferPool::Slab* TVLMPageBufferPool::SlabOf(const uint8_t* buffer) const {
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  auto it = slabs_.upper_bound(address);
  if (it == slabs_.begin()) return nullptr;
  --it;
  Slab* slab = it->second.get();
  return address < it->first + slab->bytes ? slab : nullptr;
}

uint8_t* TVLMPageBufferPool::Acquire(size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Buffers too small to hold the free-list link, or larger than a slab, come from the heap.
  if (size < kLinkBytes || size > kHugeSlabBytes) return HeapBuffer(size);
  if (size != size_ && inUse_ == 0) {
    // A new page size (the manager opened another file): the old slabs fit no longer.
    while (!slabs_.empty()) DropSlab(*slabs_.begin()->second);
    size_ = size;
  }
  if (size != size_) return HeapBuffer(size);
  Slab* slab = nullptr;
  while (!available_.empty()) {
    Slab* candidate = available_.back();
    if (candidate->free || candidate->carved < candidate->capacity) {
      slab = candidate;
      break;
    }
    candidate->listed = false;
    available_.pop_back();
  }
  if (!slab) {
    slab = &NewSlab();
    slab->listed = true;
    available_.push_back(slab);
  }
  uint8_t* buffer;
  if (slab->free) {
    buffer = slab->free;
    slab->free = TakeLink(buffer);
  } else {
    buffer = slab->base + slab->carved * size_;
    ++slab->carved;
  }
  if (slab->live++ == 0) --emptySlabs_;
  ++inUse_;
  return buffer;
}

void TVLMPageBufferPool::Release(uint8_t* buffer, size_t size) noexcept {
  if (!buffer) return;
  SecureWipe(buffer, size);
  std::lock_guard<std::mutex> lock(mutex_);
  Slab* slab = SlabOf(buffer);
  if (!slab) {
    std::free(buffer);
    return;
  }
  StoreLink(buffer, slab->free);
  slab->free = buffer;
  --inUse_;
  if (--slab->live == 0) {
    ++emptySlabs_;
    // One empty slab stays for the next pages; more would only hold memory.
    if (emptySlabs_ > 1) {
      DropSlab(*slab);
      return;
    }
  }
  if (!slab->listed) {
    slab->listed = true;
    available_.push_back(slab);
  }
}

void TVLMPageBufferPool::ReleaseUnused() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Slab*> empty;
  for (const auto& [base, slab] : slabs_)
    if (slab->live == 0) empty.push_back(slab.get());
  for (Slab* slab : empty) DropSlab(*slab);
}

size_t TVLMPageBufferPool::SlabCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slabs_.size();
}

size_t TVLMPageBufferPool::SlabBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  for (const auto& [base, slab] : slabs_) bytes += slab->bytes;
  return bytes;
}

size_t TVLMPageBufferPool::BuffersInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inUse_;
}

}  // namespace vlm
