// The engine's allocator: one process-wide instance that backs engine buffers (values, stream
// memory, record buffers).
//
// Every block carries a 9-byte prefix (the block size, the allocation method, a guard value)
// right before the caller's bytes and a 4-byte guard after them, so that a bad pointer or a write
// past the end is caught when the block is freed instead of corrupting the heap unnoticed. The
// manager counts the bytes in use and can refuse allocations beyond an optional limit.
//
// The caller's bytes are 16-byte aligned: the prefix sits in the last 9 bytes of a 16-byte lead.
// All operations are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vlm {

class TVLMMemoryManager {
 public:
  // The process-wide instance.
  static TVLMMemoryManager& Instance();

  // A block of `size` bytes (contents undefined). Raises 30286 for 0 bytes, 30004 beyond the
  // limit, 30015 when the system has no memory for it.
  void* GetMem(size_t size);
  // Like GetMem, zero-filled.
  void* AllocMem(size_t size);
  // Resizes a block, keeping min(old, new) bytes. A null pointer allocates; size 0 frees and
  // returns nullptr. Raises 30004 beyond the limit, 30014 for any other failure (the old block
  // then stays valid unless its guards were damaged).
  void* ReallocMem(void* p, size_t size);
  // Frees a block; a null pointer is ignored. Raises 30001/30002 for a pointer that is not one
  // of ours (damaged prefix), 30137 when the bytes after the block were overwritten. A damaged
  // block is never handed back to the system allocator.
  void FreeMem(void* p);
  // FreeMem, then sets the pointer to nullptr (also when FreeMem raises).
  void FreeAndNilMem(void*& p);
  template <typename T>
  void FreeAndNil(T*& p) {
    void* raw = p;
    p = nullptr;
    FreeMem(raw);
  }
  // The size the block was allocated with. Raises 30005 for a pointer that is not one of ours.
  size_t MemSize(const void* p) const;

  // Bytes currently handed out (sum of block sizes, without the guards).
  uint64_t UsedBytes() const;
  // 0 means no limit.
  uint64_t Limit() const;
  void SetLimit(uint64_t limit);
  // The free physical memory, or the limit when that is set and smaller.
  uint64_t AvailableMemory() const;

  TVLMMemoryManager() = default;
  TVLMMemoryManager(const TVLMMemoryManager&) = delete;
  TVLMMemoryManager& operator=(const TVLMMemoryManager&) = delete;

 private:
  void* Allocate(size_t size, bool zero);
  // Reserves `grow` more bytes against the limit; raises 30004 when they do not fit.
  void Reserve(uint64_t grow);
  void Release(uint64_t bytes);
  // Keeps a damaged block reachable so it is neither reused nor reported as leaked.
  void Quarantine(void* base);

  mutable std::mutex mutex_;
  uint64_t used_ = 0;              // REQUIRES: mutex_ held
  uint64_t limit_ = 0;             // REQUIRES: mutex_ held
  std::vector<void*> quarantine_;  // REQUIRES: mutex_ held
};

// An owned block of the process-wide manager: freed when it goes out of scope.
class TVLMMemBlock {
 public:
  TVLMMemBlock() = default;
  // size 0 gives an empty block.
  explicit TVLMMemBlock(size_t size);
  ~TVLMMemBlock();
  TVLMMemBlock(TVLMMemBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  TVLMMemBlock& operator=(TVLMMemBlock&& other) noexcept;
  TVLMMemBlock(const TVLMMemBlock&) = delete;
  TVLMMemBlock& operator=(const TVLMMemBlock&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Keeps min(old, new) bytes; size 0 frees.
  void Resize(size_t size);
  // Frees now, raising what FreeMem raises (the destructor swallows it).
  void Reset();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Shorthands for the process-wide instance.
inline void* VLMGetMem(size_t size) {
  return TVLMMemoryManager::Instance().GetMem(size);
}
inline void* VLMAllocMem(size_t size) {
  return TVLMMemoryManager::Instance().AllocMem(size);
}
inline void* VLMReallocMem(void* p, size_t size) {
  return TVLMMemoryManager::Instance().ReallocMem(p, size);
}
inline void VLMFreeMem(void* p) {
  TVLMMemoryManager::Instance().FreeMem(p);
}

}  // namespace vlm
