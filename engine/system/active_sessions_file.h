// TVLMActiveSessionsFile: one byte per session slot (MaxConnections bytes), in a direct-access
// file of type 5. A slot belongs to whoever holds the byte-range lock on its byte; the bytes'
// contents are never used.
//
// Multi-user connections take the first free slot. The first single-user connection of a
// process takes every slot when no other process holds one; otherwise the database is
// read-only for this process. Later single-user connections of the process share that hold.
#pragma once

#include <cstdint>

#include "engine/system/direct_access_file.h"

namespace vlm {

class TVLMActiveSessionsFile {
 public:
  explicit TVLMActiveSessionsFile(TVLMDiskPageManager& pages);

  int32_t Create(int32_t maxConnections);
  void Open(int32_t firstPage);
  void Close();
  int32_t MaxConnections() const { return file_.Size(); }
  TVLMInternalDBDirectAccessFile& File() { return file_; }

  // Multi-user: the slot taken (20094 when none is free, 20093 when the file cannot be unlocked).
  int32_t Connect();
  // 20095 when the slot cannot be released, 20096 when the file cannot be unlocked.
  void Disconnect(int32_t slot);
  // Single-user: true when every slot is now held by this process.
  bool TakeSingleUserHold();
  // 20241 when the file cannot be unlocked.
  void ReleaseSingleUserHold();
  bool HoldsAllSlots() const { return holdsAll_; }

 private:
  TVLMInternalDBDirectAccessFile file_;
  bool holdsAll_ = false;
};

}  // namespace vlm
