// TVLMInternalDBDirectAccessFile: a byte-addressed internal file whose pages are stored plain
// and read and written raw, immediately, outside any session; its bytes serve as lock bytes
// between processes (session slots, table locks). It is created in the system session -2 and
// reaches the file with that session's next commit.
//
// Lock positions are the absolute file positions of the data bytes, so every process computes
// the same byte for the same slot; the whole-file lock is the first byte of the first page.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/file/byte_lock.h"
#include "engine/pages/disk_page_manager.h"

namespace vlm {

class TVLMInternalDBDirectAccessFile {
 public:
  TVLMInternalDBDirectAccessFile(TVLMDiskPageManager& pages, uint16_t pageType)
      : pages_(pages), pageType_(pageType) {}

  // A new file of `size` bytes in session -2 (20157 when open); returns its first page.
  int32_t Create(int32_t size);
  // Reads the size and walks the chain by raw page headers (20155 on a page of another type).
  void Open(int32_t firstPage);
  void Close();
  bool IsOpen() const { return firstPage_ >= 0; }
  int32_t FirstPage() const { return firstPage_; }
  int32_t Size() const;
  const std::vector<int32_t>& Pages() const { return chain_; }

  // 20159 when the position lies beyond the size; 20158 when a write would pass the end.
  void Read(int32_t position, void* buffer, int32_t count);
  void Write(int32_t position, const void* buffer, int32_t count);

  // The whole-file lock: waited for with the engine's lock wait, or tried once. It is held
  // while the returned lock lives.
  TVLMByteLock LockFile();
  TVLMByteLock TryLockFile();
  // Locks on file bytes: a byte's lock is the lock on its position in the database file.
  bool LockByte(int32_t position);
  bool UnlockByte(int32_t position);
  bool IsByteLocked(int32_t position);
  // True when any byte of the range is locked by another holder (or this one).
  bool IsRegionLocked(int32_t position, int32_t count);
  // Locks every byte of the range, page by page; all or nothing.
  bool LockRegion(int32_t position, int32_t count);
  bool UnlockRegion(int32_t position, int32_t count);

 private:
  void CheckOpen(const char* operation) const;
  void CheckPosition(int32_t position) const;
  // The file position of byte `position` of this internal file.
  int64_t FilePosition(int32_t position) const;
  // Calls `visit(filePosition, length)` for each piece of the range that lies in one page.
  template <typename Visit>
  bool ForEachPiece(int32_t position, int32_t count, Visit visit) const;

  TVLMDiskPageManager& pages_;
  uint16_t pageType_;
  int32_t firstPage_ = -1;
  int32_t size_ = 0;
  std::vector<int32_t> chain_;
};

}  // namespace vlm
