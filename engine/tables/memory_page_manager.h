// Page managers for the indexes of tables that never reach a database file.
//
// TVLMMemoryPageManager keeps every page in memory: a bit array of allocated page numbers, the
// lowest free number handed out first. TVLMTemporaryPageManager (temporary tables) keeps pages
// below a limit P in memory the same way and writes the pages from P on to an encrypted
// temporary file at (n - P) x page size, growing the file to 1.5 times what is needed when it is
// too short. Both run the page cache and sessions of TVLMPageManager; pages reach their store
// when a session commits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pages/page_manager.h"
#include "engine/tables/temp_file.h"

namespace vlm {

class TVLMMemoryPageManager : public TVLMPageManager {
 public:
  static constexpr uint32_t kPageSize = 4096;

  TVLMMemoryPageManager();
  ~TVLMMemoryPageManager() override;

  int32_t AllocatedCount() const { return allocatedCount_; }
  bool IsAllocated(int32_t pageNo) const;

 protected:
  void AllocatePageNo(TVLMPage& page) override;
  // "Not released page is allocated" when the number is not allocated.
  void FreePageNo(int32_t pageNo) override;
  bool ReadPage(TVLMPage& page) override;
  void WritePage(TVLMPage& page) override;
  // Where a page lives: true for this manager's memory.
  virtual bool InMemory(int32_t) const { return true; }
  virtual int32_t NotAllocatedCode() const { return 10397; }
  virtual void ReadStoredPage(TVLMPage& page);
  virtual void WriteStoredPage(TVLMPage& page);
  virtual void ForgetStoredPage(int32_t pageNo);

 private:
  std::vector<bool> allocated_;
  int32_t allocatedCount_ = 0;
  int32_t lowestFree_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> pages_;
};

class TVLMTemporaryPageManager final : public TVLMMemoryPageManager {
 public:
  // Pages below `memoryPages` stay in memory; with `keepInMemory` all of them do.
  TVLMTemporaryPageManager(int64_t memoryPages, bool keepInMemory);
  ~TVLMTemporaryPageManager() override;

  int64_t MemoryPages() const { return memoryPages_; }
  bool HasFile() const { return file_ != nullptr; }

 protected:
  bool InMemory(int32_t pageNo) const override { return keepInMemory_ || pageNo < memoryPages_; }
  int32_t NotAllocatedCode() const override { return 10396; }
  void ReadStoredPage(TVLMPage& page) override;
  void WriteStoredPage(TVLMPage& page) override;
  void ForgetStoredPage(int32_t pageNo) override;

 private:
  int64_t memoryPages_;
  bool keepInMemory_;
  std::unique_ptr<TVLMTempFile> file_;
};

}  // namespace vlm
