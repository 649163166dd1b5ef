// TVLMPage: one fixed-size page of the database file in memory, a 40-byte header followed by
// the page data. The header layout (little-endian):
//   0 "VLMP"   4 ModificationCounter   8 PageType (16-bit)   10 NextPageNo   14 PageCrc
//   20 PageCryptoAlgorithm   22, 26, 30 three owner fields   (other bytes reserved, zero)
// The header is never encrypted; the data is, in encrypted files, except on the free-space map
// pages and the pages of the direct-access files, which are stored plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vlm {

enum class TVLMPageType : uint16_t {
  Unknown = 0,
  Empty = 1,
  EAM = 2,
  PFS = 3,
  FileSystemDirectory = 4,
  ActiveSessionList = 5,
  TableList = 6,
  TableLocks = 7,
  TableMetaData = 8,
  TableMostUpdated = 9,
  TableRecord = 10,
  TableBlob = 11,
  TableIndex = 12,
};

// "Unknown Page" ... "TableIndex Page"; a code above 12 raises 30382.
std::string PageTypeName(uint16_t type);
// Raises "Wrong page type. Found '%s', but wanted: '%s'" with the caller's code.
[[noreturn]] void RaiseWrongPageType(int32_t nativeCode, uint16_t found, uint16_t wanted);

inline constexpr uint32_t kVLMPageHeaderSize = 40;
inline constexpr int32_t kVLMFreedPageCounter = 0x7FFFFFFF;
// Pages of these types belong to direct-access files and are always stored plain.
inline bool IsStoredPlainType(uint16_t type) {
  return type == static_cast<uint16_t>(TVLMPageType::ActiveSessionList) ||
         type == static_cast<uint16_t>(TVLMPageType::TableLocks);
}

// The next ModificationCounter after `counter`: one more, computed in 64 bits, with 0x7FFFFFFD
// and everything above it (0x7FFFFFFF marks freed pages) wrapping to 0.
int32_t NextModificationCounter(int32_t counter);

// Writes the header of a new page: "VLMP", the counter, the type, NextPageNo -1, checksum and
// cipher 0, owner fields -1, -1, 0. The rest of the buffer is left as it is.
void InitPageHeader(uint8_t* buffer, uint16_t type, int32_t modificationCounter);

class TVLMPageManager;
class TVLMPageBufferPool;

class TVLMPage {
 public:
  TVLMPage(TVLMPageManager* manager, uint32_t pageSize);
  // The buffer is wiped before it is freed: the page of an encrypted file holds its data in
  // clear text while it is in memory.
  ~TVLMPage();
  TVLMPage(const TVLMPage&) = delete;
  TVLMPage& operator=(const TVLMPage&) = delete;

  TVLMPageManager* Manager() const { return manager_; }
  uint32_t PageSize() const { return pageSize_; }
  int32_t PageNo() const { return pageNo_; }
  void SetPageNo(int32_t pageNo) { pageNo_ = pageNo; }

  uint8_t* Buffer() { return buffer_; }
  const uint8_t* Buffer() const { return buffer_; }
  uint8_t* Data() { return buffer_ + kVLMPageHeaderSize; }
  const uint8_t* Data() const { return buffer_ + kVLMPageHeaderSize; }
  uint32_t DataSize() const { return pageSize_ - kVLMPageHeaderSize; }

  // Allocates a zero-filled buffer (if none) and writes a new page header with counter 0. The
  // buffer comes from the manager's pool (from the heap for a page without a manager).
  void InitBuffer(uint16_t type);
  // Grows the buffer (20038 without a buffer, 20039 when the new size is smaller); the old one
  // is wiped.
  void GrowBuffer(uint32_t newSize);

  // Header fields.
  std::string Signature() const;
  int32_t ModificationCounter() const;
  void SetModificationCounter(int32_t value);
  uint16_t PageType() const;
  void SetPageType(uint16_t type);
  int32_t NextPageNo() const;
  void SetNextPageNo(int32_t pageNo);
  uint32_t PageCrc() const;
  void SetPageCrc(uint32_t crc);
  uint8_t PageCryptoAlgorithm() const;
  void SetPageCryptoAlgorithm(uint8_t id);
  int32_t Owner(int index) const;  // index 0..2
  void SetOwner(int index, int32_t value);

  // Holder bookkeeping (protected by the page manager's lock).
  bool Dirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  int UseCount() const { return useCount_; }
  void SetUseCount(int count) { useCount_ = count; }
  int32_t SessionId() const { return sessionId_; }
  void SetSessionId(int32_t id) { sessionId_ = id; }
  bool Loaded() const { return loaded_; }
  void SetLoaded(bool loaded) { loaded_ = loaded; }
  bool StoredPlain() const { return storedPlain_; }
  void SetStoredPlain(bool plain) { storedPlain_ = plain; }
  // Which list holds the page right now.
  enum class Place { None, Cache, Dirty };
  Place Where() const { return place_; }
  void SetWhere(Place place) { place_ = place; }

 private:
  // The pool of the manager; null for a page without one.
  TVLMPageBufferPool* Pool() const;

  TVLMPageManager* manager_;
  uint32_t pageSize_;
  int32_t pageNo_ = -1;
  uint8_t* buffer_ = nullptr;  // from the manager's pool, or owned by heapBuffer_
  std::unique_ptr<uint8_t[]> heapBuffer_;
  bool dirty_ = false;
  int useCount_ = 0;
  int32_t sessionId_ = -1;
  bool loaded_ = false;
  bool storedPlain_ = false;
  Place place_ = Place::None;
};

}  // namespace vlm
