// The engine's allocator: guard words around every block, a byte count and an optional limit.
//
// Layout of one system allocation of n caller bytes:
//   [7 bytes unused][size:u32][method:u8][guard:u32][n caller bytes][guard:u32]
// The lead is 16 bytes so the caller's bytes keep the system allocator's alignment; the 9-byte
// prefix sits directly before them, where an underrun or a foreign pointer shows first.
#include "engine/streams/memory_manager.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/file/exception.h"

namespace vlm {
namespace {

constexpr size_t kLead = 16;
constexpr size_t kPrefix = 9;
constexpr size_t kSuffix = 4;
constexpr uint32_t kHeadGuard = 0x4D4C5621;  // arbitrary, but unlikely in free or foreign memory
constexpr uint32_t kTailGuard = 0x21564C4D;

// How a block was obtained; all of them go back through free().
constexpr uint8_t kMethodMalloc = 1;
constexpr uint8_t kMethodCalloc = 2;

// The largest block whose size fits the 32-bit size field.
constexpr size_t kMaxBlock = std::numeric_limits<uint32_t>::max();

struct Prefix {
  uint32_t size;
  uint8_t method;
  uint32_t guard;
};

uint8_t* BaseOf(const void* p) {
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - kLead;
}

Prefix ReadPrefix(const void* p) {
  const uint8_t* at = static_cast<const uint8_t*>(p) - kPrefix;
  Prefix prefix;
  std::memcpy(&prefix.size, at, 4);
  prefix.method = at[4];
  std::memcpy(&prefix.guard, at + 5, 4);
  return prefix;
}

void WriteGuards(uint8_t* base, uint32_t size, uint8_t method) {
  uint8_t* at = base + kLead - kPrefix;
  std::memcpy(at, &size, 4);
  at[4] = method;
  std::memcpy(at + 5, &kHeadGuard, 4);
  std::memcpy(base + kLead + size, &kTailGuard, 4);
}

bool TailIntact(const void* p, uint32_t size) {
  uint32_t guard;
  std::memcpy(&guard, static_cast<const uint8_t*>(p) + size, 4);
  return guard == kTailGuard;
}

bool KnownMethod(uint8_t method) {
  return method == kMethodMalloc || method == kMethodCalloc;
}

}  // namespace

TVLMMemoryManager& TVLMMemoryManager::Instance() {
  // Never destroyed: engine objects with static lifetime may free their buffers late.
  static TVLMMemoryManager* instance = new TVLMMemoryManager();
  return *instance;
}

void TVLMMemoryManager::Reserve(uint64_t grow) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (limit_ != 0 && used_ + grow > limit_)
    throw EVLMException(30004, "Memory limit exceeded (Limit = %d bytes)", {limit_});
  used_ += grow;
}

void TVLMMemoryManager::Release(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ = bytes > used_ ? 0 : used_ - bytes;
}

void TVLMMemoryManager::Quarantine(void* base) {
  std::lock_guard<std::mutex> lock(mutex_);
  quarantine_.push_back(base);
}

void* TVLMMemoryManager::Allocate(size_t size, bool zero) {
  if (size == 0) throw EVLMException(30286, "Cannot allocate 0 bytes", {});
  if (size > kMaxBlock)
    throw EVLMException(30015, "GetMem error: %s",
                        {"block of " + std::to_string(size) + " bytes is larger than 4 GB"});
  Reserve(size);
  uint8_t* base = static_cast<uint8_t*>(zero ? std::calloc(1, kLead + size + kSuffix)
                                             : std::malloc(kLead + size + kSuffix));
  if (base == nullptr) {
    Release(size);
    throw EVLMException(30015, "GetMem error: %s", {std::strerror(ENOMEM)});
  }
  WriteGuards(base, static_cast<uint32_t>(size), zero ? kMethodCalloc : kMethodMalloc);
  return base + kLead;
}

void* TVLMMemoryManager::GetMem(size_t size) {
  return Allocate(size, false);
}

void* TVLMMemoryManager::AllocMem(size_t size) {
  return Allocate(size, true);
}

void* TVLMMemoryManager::ReallocMem(void* p, size_t size) {
  if (p == nullptr) return size == 0 ? nullptr : GetMem(size);
  if (size == 0) {
    FreeMem(p);
    return nullptr;
  }
  Prefix prefix = ReadPrefix(p);
  if (prefix.guard != kHeadGuard || !KnownMethod(prefix.method))
    throw EVLMException(30014, "ReallocMem error: %s", {"Invalid pointer"});
  if (prefix.size > UsedBytes())
    throw EVLMException(30014, "ReallocMem error: %s", {"Invalid block size"});
  if (!TailIntact(p, prefix.size))
    throw EVLMException(30014, "ReallocMem error: %s", {"Memory overrun detected"});
  if (size > kMaxBlock)
    throw EVLMException(30014, "ReallocMem error: %s",
                        {"block of " + std::to_string(size) + " bytes is larger than 4 GB"});
  if (size > prefix.size) Reserve(size - prefix.size);
  uint8_t* base = static_cast<uint8_t*>(std::realloc(BaseOf(p), kLead + size + kSuffix));
  if (base == nullptr) {
    if (size > prefix.size) Release(size - prefix.size);
    throw EVLMException(30014, "ReallocMem error: %s", {std::strerror(ENOMEM)});
  }
  if (size < prefix.size) Release(prefix.size - size);
  WriteGuards(base, static_cast<uint32_t>(size), kMethodMalloc);
  return base + kLead;
}

void TVLMMemoryManager::FreeMem(void* p) {
  if (p == nullptr) return;
  Prefix prefix = ReadPrefix(p);
  if (prefix.guard != kHeadGuard) throw EVLMException(30001, "Invalid pointer", {});
  if (!KnownMethod(prefix.method)) throw EVLMException(30002, "Invalid pointer", {});
  // A size field larger than everything handed out is damage; reading the tail guard there
  // would leave the block.
  if (prefix.size > UsedBytes())
    throw EVLMException(
        30138, "FreeAndNillMem error: %s",
        {"block size " + std::to_string(prefix.size) + " exceeds the bytes in use"});
  Release(prefix.size);
  if (!TailIntact(p, prefix.size)) {
    Quarantine(BaseOf(p));
    throw EVLMException(30137, "Memory overrun detected", {});
  }
  // Clear the prefix so a stale copy of the pointer is less likely to pass as a live block.
  std::memset(static_cast<uint8_t*>(p) - kPrefix, 0, kPrefix);
  std::free(BaseOf(p));
}

void TVLMMemoryManager::FreeAndNilMem(void*& p) {
  void* raw = p;
  p = nullptr;
  FreeMem(raw);
}

size_t TVLMMemoryManager::MemSize(const void* p) const {
  if (p == nullptr) throw EVLMException(30005, "Invalid pointer", {});
  Prefix prefix = ReadPrefix(p);
  if (prefix.guard != kHeadGuard || !KnownMethod(prefix.method))
    throw EVLMException(30005, "Invalid pointer", {});
  return prefix.size;
}

uint64_t TVLMMemoryManager::UsedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

uint64_t TVLMMemoryManager::Limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limit_;
}

void TVLMMemoryManager::SetLimit(uint64_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = limit;
}

uint64_t TVLMMemoryManager::AvailableMemory() const {
  uint64_t available = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned long long kb;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        available = static_cast<uint64_t>(kb) * 1024;
        break;
      }
    }
    std::fclose(f);
  }
  if (available == 0) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) available = static_cast<uint64_t>(pages) * pageSize;
  }
  uint64_t limit = Limit();
  if (limit != 0 && (available == 0 || limit < available)) available = limit;
  return available;
}

TVLMMemBlock::TVLMMemBlock(size_t size) {
  if (size != 0) {
    data_ = static_cast<uint8_t*>(TVLMMemoryManager::Instance().GetMem(size));
    size_ = size;
  }
}

TVLMMemBlock::~TVLMMemBlock() {
  try {
    Reset();
  } catch (...) {
    // A damaged block was kept out of circulation by FreeMem; nothing more can be done here.
  }
}

TVLMMemBlock& TVLMMemBlock::operator=(TVLMMemBlock&& other) noexcept {
  if (this != &other) {
    try {
      Reset();
    } catch (...) {
    }
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void TVLMMemBlock::Resize(size_t size) {
  data_ = static_cast<uint8_t*>(TVLMMemoryManager::Instance().ReallocMem(data_, size));
  size_ = size;
}

void TVLMMemBlock::Reset() {
  uint8_t* data = data_;
  data_ = nullptr;
  size_ = 0;
  TVLMMemoryManager::Instance().FreeMem(data);
}

}  // namespace vlm
