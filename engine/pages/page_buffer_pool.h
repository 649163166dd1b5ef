// TVLMPageBufferPool: the memory of a page manager's page buffers, carved from slabs.
//
// A fresh heap buffer per page costs an allocation and, for memory the process has not touched
// yet, a page fault per 4 KiB; a large commit makes thousands of pages. The pool hands out
// buffers of one size from slabs that grow from 64 KiB to 2 MiB; the 2 MiB slabs are aligned
// and asked for as huge pages, so the kernel supplies them with one fault each where it can
// (quietly falling back to small pages where it cannot).
//
// Every buffer handed out is zero-filled. A buffer given back is wiped at once (it may hold a
// decrypted page) and kept for reuse, so reuse needs no second fill. A slab whose buffers are
// all back goes back to the system, except one kept spare; ReleaseUnused gives back every empty
// slab. Buffers of another size than the pool's come from the heap.
//
// Thread safety: all operations take the pool's own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vlm {

class TVLMPageBufferPool {
 public:
  TVLMPageBufferPool() = default;
  // Every buffer must have been given back.
  ~TVLMPageBufferPool();
  TVLMPageBufferPool(const TVLMPageBufferPool&) = delete;
  TVLMPageBufferPool& operator=(const TVLMPageBufferPool&) = delete;

  // A zero-filled buffer of `size` bytes (std::bad_alloc when there is no memory).
  uint8_t* Acquire(size_t size);
  // Wipes the buffer and takes it back; `size` is what it was acquired with.
  void Release(uint8_t* buffer, size_t size) noexcept;
  // Gives every slab without a buffer in use back to the system.
  void ReleaseUnused() noexcept;

  // For tests and diagnostics.
  size_t SlabCount() const;
  size_t SlabBytes() const;
  size_t BuffersInUse() const;

 private:
  struct Slab {
    uint8_t* base = nullptr;
    size_t bytes = 0;
    bool mapped = false;      // from mmap (else from the heap)
    size_t capacity = 0;      // buffers the slab holds
    size_t carved = 0;        // buffers handed out at least once
    size_t live = 0;          // buffers in use now
    uint8_t* free = nullptr;  // given-back buffers, linked through their first bytes
    bool listed = false;      // in available_
  };

  Slab& NewSlab();
  void DropSlab(Slab& slab) noexcept;
  Slab* SlabOf(const uint8_t* buffer) const;

  mutable std::mutex mutex_;
  size_t size_ = 0;                                   // buffer size of the slabs
  std::map<uintptr_t, std::unique_ptr<Slab>> slabs_;  // by base address
  std::vector<Slab*> available_;                      // slabs that may have room
  size_t emptySlabs_ = 0;                             // slabs with no buffer in use
  size_t inUse_ = 0;
};

}  // namespace vlm
