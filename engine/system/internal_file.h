// The engine's internal files: small files inside the database file, each a chain of pages of
// one type linked by NextPageNo. The first 10 bytes of the first page's data are the prefix:
//   0 prefix length (10)   1 stored size   5 uncompressed size   9 compression algorithm
// and the file's bytes follow; byte p of the file lies in chain page (p + 10) div U at data
// offset (p + 10) mod U, U being the usable page size.
//
// TVLMInternalDBTransactedAccessFile is read and written whole through the page manager's
// sessions, so its changes reach the file when the calling session commits, encrypted like any
// page, optionally compressed as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/pages/disk_page_manager.h"

namespace vlm {

inline constexpr uint32_t kVLMInternalPrefixSize = 10;

// Raises 20237 when the file's pages are too small to hold the 10-byte prefix of an internal
// file (only a damaged or hand-made header gets there).
void CheckInternalFilePages(const TVLMDiskPageManager& pages);

// The memory the engine may still use, as asked of the system at most every 100 ms (at once
// after the engine's memory limit changes).
uint64_t VLMRecentAvailableMemory();

// Guards a walk along page links read from the file. Every link is outside input: a damaged one
// can point back into the chain or into pages that do not exist, so a walk may visit each page
// at most once and never more pages than the file really holds (its size on disk, whatever its
// header's PageCount says). The size is asked of the system only once a walk grows past the
// page count in memory, so a walk over a sound file costs no system call.
class TVLMChainWalk {
 public:
  explicit TVLMChainWalk(TVLMDiskPageManager& pages);
  // False when the page was visited before or the walk has visited as many pages as the file has.
  bool Visit(int32_t pageNo);
  size_t Visited() const { return seen_.size(); }

 private:
  TVLMDiskPageManager& pages_;
  std::unordered_set<int32_t> seen_;
  int64_t bound_;
  bool boundFromDisk_ = false;
};

struct TVLMInternalFileInfo {
  int32_t StoredSize = 0;
  int32_t UncompressedSize = 0;
  uint8_t Algorithm = 0;
};

class TVLMInternalDBTransactedAccessFile {
 public:
  TVLMInternalDBTransactedAccessFile(TVLMDiskPageManager& pages, uint16_t pageType)
      : pages_(pages), pageType_(pageType) {}

  // A new empty file of one page in the session; returns its first page (30383 when open).
  int32_t Create(int32_t session);
  void Open(int32_t firstPage) { firstPage_ = firstPage; }
  void Close() { firstPage_ = -1; }
  bool IsOpen() const { return firstPage_ >= 0; }
  int32_t FirstPage() const { return firstPage_; }

  TVLMInternalFileInfo Info(int32_t session);
  // The whole content, `expectedSize` bytes of it (30387 when the file is smaller, 30388 when
  // the chain ends early, 20189 when decompression fails).
  std::vector<uint8_t> ReadWhole(int32_t session, int32_t expectedSize);
  // The whole content as stored (uncompressed size bytes).
  std::vector<uint8_t> ReadAll(int32_t session);
  // Replaces the content. With an algorithm other than 0 the bytes are compressed as a whole
  // first (20187 when that fails).
  void WriteWhole(int32_t session, const void* bytes, int32_t size, uint8_t algorithm = 0,
                  uint8_t mode = 0);
  // Gives every page of the chain to DeletePage and closes the file.
  void Delete(int32_t session);

 private:
  void CheckOpen(const char* operation) const;
  // The pages of the chain, all of them or only as many as hold `bytes` bytes of content (when
  // not negative); 30388 when the chain is damaged or ends before that.
  std::vector<int32_t> Chain(int32_t session, const TVLMInternalFileInfo& info, int64_t bytes = -1);

  TVLMDiskPageManager& pages_;
  uint16_t pageType_;
  int32_t firstPage_ = -1;
};

}  // namespace vlm
