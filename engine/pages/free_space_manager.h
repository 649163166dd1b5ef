// TVLMDatabaseFreeSpaceManager: which page number a new page gets, growing the file when no page
// is free, taking pages back, and cutting free pages off the end of the file.
//
// It keeps one bit per page in PFS pages (page k*P covers pages k*P .. k*P+P-1, P = 8 * usable
// page size) and two bits per extent in EAM pages (3 full, 1 has pages and some free, 0 never
// recorded; page k*S, or k*S+1 when that is a PFS position). Map pages are stored plain, read
// and written directly in the file outside the page cache (or kept in memory, see
// DeferMapWrites), and every
// allocation or free runs under the header lock, so processes sharing the file never hand out
// the same page.
//
// Each allocation or free is one step: it remembers the first image of every map page it
// writes, the file's size and the header counts, and a step that fails half-way writes them
// back (or, for map pages whose writes were deferred, puts them back in memory), so a failed
// allocation or free leaves the file and the maps as it found them. When even that fails,
// Damaged() tells the page manager that the maps may now disagree with the pages.
//
// All sizes come from the header's geometry, which the opener checked, and are computed in
// 64 bits.
//
// REQUIRES: the owning page manager's lock held by the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/file/database_header.h"

namespace vlm {

class TVLMDatabaseFreeSpaceManager {
 public:
  explicit TVLMDatabaseFreeSpaceManager(TVLMDatabaseHeader& header) : header_(header) {}
  TVLMDatabaseFreeSpaceManager(const TVLMDatabaseFreeSpaceManager&) = delete;
  TVLMDatabaseFreeSpaceManager& operator=(const TVLMDatabaseFreeSpaceManager&) = delete;

  // Takes the header lock (20231), finds or makes a free page, marks it used.
  int32_t AllocatePage();
  // Takes the header lock (20232), marks the page free, lowers LastUsedPageNo and shrinks the
  // file by whole growth amounts when the free tail allows it.
  void FreePage(int32_t pageNo);
  bool IsSystemPage(int32_t pageNo) const;
  // Sets or clears the page's PFS bit (30425 already used, 30427 already free), then
  // recomputes its extent's EAM entry.
  void SetPageUsed(int32_t pageNo, bool used);
  bool IsPageUsed(int32_t pageNo);
  // Cuts the file right after LastUsedPageNo and writes the main header.
  void TruncateFreeTail();

  // Map pages kept in memory once read or written, so an allocation does not read the maps
  // from the file again. Only for files no other connection changes; switching forgets them.
  // Whoever writes map bytes past this manager (a journal played back) must call
  // ForgetMapPages.
  void KeepMapPages(bool keep);
  bool KeepsMapPages() const { return keepPages_; }
  // Drops the kept map pages, changed ones not yet written included.
  void ForgetMapPages() {
    kept_.clear();
    dirty_.clear();
  }

  // While set (and map pages are kept), a step changes the kept map pages only and leaves them
  // to WriteDirtyMapPages, so a map page that many allocations change is written once. Only
  // under a journal that covers the map pages' old bytes, on a file no other connection
  // writes: until the write the file keeps the maps of the last commit.
  void DeferMapWrites(bool defer) { deferWrites_ = defer; }
  bool HasDirtyMapPages() const { return !dirty_.empty(); }
  // The map pages changed in memory and not yet written, in file order.
  std::vector<int32_t> DirtyMapPages() const { return {dirty_.begin(), dirty_.end()}; }
  // Writes the changed map pages in file order. A write that fails leaves the rest unwritten
  // and the file's maps in doubt: the caller plays its journal back and forgets the pages.
  void WriteDirtyMapPages();

  // While set, a step that changes PageCount or LastUsedPageNo leaves the header write to the
  // next commit (TVLMDatabaseHeader::DeferCountsWrite). Only for changes a journal already
  // covers on a file no other connection writes.
  void DeferHeaderWrites(bool defer) { deferHeader_ = defer; }

  // A step failed and could not put the file back as it was.
  bool Damaged() const { return damaged_; }
  void ClearDamage() { damaged_ = false; }

  // Layout of the maps for the open file.
  int32_t PagesPerPfs() const;     // P
  int32_t ExtentsPerEam() const;   // Q
  int32_t PagesPerEam() const;     // S
  int32_t PagesPerExtent() const;  // E
  int32_t PfsPageNo(int32_t index) const;
  int32_t EamPageNo(int32_t index) const;

 private:
  class Step;
  using Buffer = std::vector<uint8_t>;
  // What a step knows of one map page it read or wrote.
  struct MapImage {
    int64_t pageNo = -1;
    Buffer original;  // the page as it was before the step's first write
    Buffer current;   // as the step last read or wrote it (pages not kept)
    bool written = false;
    bool created = false;   // made by this step beyond the old end of the file
    bool deferred = false;  // changed in the kept copy only, never written by this step
  };

  // The returned page stays valid until the next map page is read or written.
  const Buffer& ReadMapPage(int64_t pageNo, uint16_t expectedType, int32_t wrongTypeCode);
  void WriteMapPage(int64_t pageNo, Buffer& page, bool created = false);
  Buffer NewMapPage(uint16_t type) const;
  int64_t EamPosition(int64_t index) const;
  bool IsSystem(int64_t pageNo) const;
  bool FindFreePage(int32_t& pageNo);
  bool ProbeEam(int64_t eamIndex, int32_t& pageNo);
  int32_t Grow();
  int64_t GrowthAmount() const;
  bool PfsBit(int64_t pageNo);
  // Sets or clears a bit; `strict` raises 30425 / 30427 when it already had that value.
  void SetPfsBit(int64_t pageNo, bool used, bool strict);
  void RecomputeEamEntry(int64_t pageNo);
  int32_t HighestUsedPage();
  void ExtendFile(int64_t pages);
  void CutFile(int64_t pages);
  void CheckAddressable(int64_t pageNo, int32_t code) const;

  TVLMDatabaseHeader& header_;
  Step* step_ = nullptr;
  bool damaged_ = false;
  bool keepPages_ = false;
  bool deferHeader_ = false;
  bool deferWrites_ = false;
  std::unordered_map<int64_t, Buffer> kept_;  // page number -> bytes as in the file, or as
                                              // they will be once dirty_ is written
  std::set<int64_t> dirty_;                   // kept pages changed and not yet written
  Buffer read_;                               // last map page read straight from the file
  Buffer work_;                               // a map page being changed
  // The images of the running step; entries and their buffers are reused by the next step,
  // so a step allocates nothing once the first few have run.
  std::deque<MapImage> images_;
  size_t imageCount_ = 0;
};

}  // namespace vlm
