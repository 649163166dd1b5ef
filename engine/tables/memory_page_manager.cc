// Index pages of memory and temporary tables: in memory, the temporary ones beyond a limit in
// an encrypted temporary file.
#include "engine/tables/memory_page_manager.h"

#include <cstring>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace vlm {

namespace {
// The pages live in memory anyway; the cache only saves copies.
constexpr size_t kCachePages = 256;
}  // namespace

// Every page is kPageSize (4096) bytes; up to 256 page copies are cached.
TVLMMemoryPageManager::TVLMMemoryPageManager() : TVLMPageManager(kPageSize) {
  SetCacheCapacity(kCachePages);
}

TVLMMemoryPageManager::~TVLMMemoryPageManager() {
  // Index pages hold key values: wiped like cached pages before the memory goes back.
  for (auto& page : pages_)
    if (page) SecureWipe(page.get(), PageSize());
}

// Negative numbers and numbers past the bit array count as not allocated, so callers may pass any
// int32 without a bounds check of their own.
bool TVLMMemoryPageManager::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && static_cast<size_t>(pageNo) < allocated_.size() &&
         allocated_[static_cast<size_t>(pageNo)];
}

// lowestFree_ is only a lower bound, so the scan goes past set bits. Example: pages 0, 1 and 3
// allocated and lowestFree_ 2 give page 2 and leave lowestFree_ at 3; the next call scans past 3
// and takes 4.
void TVLMMemoryPageManager::AllocatePageNo(TVLMPage& page) {
  int32_t pageNo = lowestFree_;
  while (static_cast<size_t>(pageNo) < allocated_.size() && allocated_[static_cast<size_t>(pageNo)])
    ++pageNo;
  // Refusing INT32_MAX keeps pageNo + 1 from overflowing in the resize, in lowestFree_ and in
  // SetPageCount.
  if (pageNo == INT32_MAX) throw EVLMException(20064, "Invalid page number");
  if (static_cast<size_t>(pageNo) >= allocated_.size()) allocated_.resize(pageNo + 1, false);
  allocated_[static_cast<size_t>(pageNo)] = true;
  ++allocatedCount_;
  lowestFree_ = pageNo + 1;
  // The page count only grows here; freeing a page never lowers it.
  if (pageNo >= GetPageCount()) SetPageCount(pageNo + 1);
  page.SetPageNo(pageNo);
  page.InitBuffer(0);
}

// Freeing a number that is not allocated throws with the class's own code, 10397 here and 10396
// for temporary tables.
void TVLMMemoryPageManager::FreePageNo(int32_t pageNo) {
  if (!IsAllocated(pageNo))
    throw EVLMException(NotAllocatedCode(), "Not released page is allocated");
  allocated_[static_cast<size_t>(pageNo)] = false;
  --allocatedCount_;
  // Lowering the bound lets the next allocation reuse this number first.
  if (pageNo < lowestFree_) lowestFree_ = pageNo;
  ForgetStoredPage(pageNo);
}

bool TVLMMemoryPageManager::ReadPage(TVLMPage& page) {
  // The page needs a buffer before ReadStoredPage copies into it.
  if (!page.Buffer()) page.InitBuffer(0);
  if (!IsAllocated(page.PageNo()))
    throw EVLMException(10471, "Invalid PageNo = %d", {page.PageNo()});
  ReadStoredPage(page);
  return true;
}

void TVLMMemoryPageManager::WritePage(TVLMPage& page) {
  if (!IsAllocated(page.PageNo()))
    throw EVLMException(10471, "Invalid PageNo = %d", {page.PageNo()});
  WriteStoredPage(page);
}

void TVLMMemoryPageManager::ReadStoredPage(TVLMPage& page) {
  const size_t pageNo = static_cast<size_t>(page.PageNo());
  // A page that is allocated but was never written has no stored copy and throws 30482.
  if (pageNo < pages_.size() && pages_[pageNo])
    std::memcpy(page.Buffer(), pages_[pageNo].get(), PageSize());
  else
    throw EVLMException(30482, "Invalid pointer");
}

void TVLMMemoryPageManager::WriteStoredPage(TVLMPage& page) {
  const size_t pageNo = static_cast<size_t>(page.PageNo());
  // Storage for a page is created on its first write, which may grow the vector past pages never
  // written.
  if (pageNo >= pages_.size()) pages_.resize(pageNo + 1);
  if (!pages_[pageNo]) pages_[pageNo] = std::make_unique<uint8_t[]>(PageSize());
  std::memcpy(pages_[pageNo].get(), page.Buffer(), PageSize());
}

// The slot's memory is wiped and released, but the vector keeps its size.
void TVLMMemoryPageManager::ForgetStoredPage(int32_t pageNo) {
  if (static_cast<size_t>(pageNo) >= pages_.size()) return;
  auto& page = pages_[static_cast<size_t>(pageNo)];
  if (page) SecureWipe(page.get(), PageSize());
  page.reset();
}

// A negative limit becomes 0, so every page goes to the file unless keepInMemory is set.
TVLMTemporaryPageManager::TVLMTemporaryPageManager(int64_t memoryPages, bool keepInMemory)
    : memoryPages_(memoryPages < 0 ? 0 : memoryPages), keepInMemory_(keepInMemory) {}

TVLMTemporaryPageManager::~TVLMTemporaryPageManager() = default;

void TVLMTemporaryPageManager::ReadStoredPage(TVLMPage& page) {
  if (InMemory(page.PageNo())) return TVLMMemoryPageManager::ReadStoredPage(page);
  if (!file_) throw EVLMException(30482, "Invalid pointer");
  // Example: with P = 100, page 103 lies at 3 x 4096 = 12288. The int64 factor keeps the product
  // from overflowing.
  const int64_t offset = (page.PageNo() - memoryPages_) * int64_t{PageSize()};
  const int64_t got = file_->ReadAt(offset, page.Buffer(), PageSize());
  // A short read means the page was never written there; it throws 10136.
  if (got != PageSize())
    throw EVLMException(10136,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {offset, file_->Size(), int64_t{PageSize()}, got});
}

void TVLMTemporaryPageManager::WriteStoredPage(TVLMPage& page) {
  if (InMemory(page.PageNo())) return TVLMMemoryPageManager::WriteStoredPage(page);
  // The file is created on the first write of a page at or past the limit.
  if (!file_) file_ = std::make_unique<TVLMTempFile>();
  const int64_t offset = (page.PageNo() - memoryPages_) * int64_t{PageSize()};
  const int64_t needed = offset + PageSize();
  // Grown ahead, so a run of new pages does not extend the file each time.
  if (file_->Size() < needed) file_->SetSize(needed + needed / 2);
  file_->WriteAt(offset, page.Buffer(), PageSize());
}

void TVLMTemporaryPageManager::ForgetStoredPage(int32_t pageNo) {
  // Only memory pages are released; a file page keeps its place, and reusing its number writes
  // over it.
  if (InMemory(pageNo)) TVLMMemoryPageManager::ForgetStoredPage(pageNo);
}

}  // namespace vlm
