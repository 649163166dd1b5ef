// TVLMSystemDirectory: the anchor of a database file, a transacted internal file whose first
// page is always page 2. It holds 5-byte entries (kind, first page): kind 1 is the table list,
// kind 2 the active-sessions file. Changed in the system session -2.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/system/internal_file.h"

namespace vlm {

class TVLMSystemDirectory {
 public:
  static constexpr int32_t kPageNo = 2;
  static constexpr uint8_t kTableList = 1;
  static constexpr uint8_t kActiveSessions = 2;

  explicit TVLMSystemDirectory(TVLMDiskPageManager& pages);

  // Creates the directory in session -2; its page must be page 2 (30392 otherwise).
  void Create();
  // Reads the directory from page 2.
  void Read();
  void AddEntry(uint8_t kind, int32_t firstPage);
  // Writes the entries in session -2 (committed by the caller).
  void Write();
  // The first page of `kind`, or -1.
  int32_t Find(uint8_t kind) const;
  const std::vector<std::pair<uint8_t, int32_t>>& Entries() const { return entries_; }

 private:
  TVLMInternalDBTransactedAccessFile file_;
  std::vector<std::pair<uint8_t, int32_t>> entries_;
};

}  // namespace vlm
