// TVLMTableListFile: the list of a database's tables, in creation order. Each 272-byte entry
// holds the name (a length byte and up to 255 bytes), the table id and the first pages of the
// table's metadata, most-updated and locks files. Names compare with ASCII case folding, so a
// lookup never depends on the machine's locale. Every change rewrites the whole list in the
// system session -2; the table operation that made the change commits that session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/system/internal_file.h"

namespace vlm {

struct TVLMTableListEntry {
  std::string Name;
  int32_t TableId = 0;
  int32_t MetadataPage = -1;
  int32_t MostUpdatedPage = -1;
  int32_t LocksPage = -1;
};

class TVLMTableListFile {
 public:
  static constexpr size_t kEntrySize = 272;
  static constexpr size_t kMaxNameBytes = 255;

  explicit TVLMTableListFile(TVLMDiskPageManager& pages);

  // A new empty list in session -2; returns its first page.
  int32_t Create();
  // 30393 when already open.
  void Open(int32_t firstPage);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  void Load();

  // 30395 when a table of that name exists; names longer than 255 bytes are refused.
  void Add(const TVLMTableListEntry& entry);
  // 30396 when missing.
  TVLMTableListEntry Find(const std::string& name) const;
  bool Contains(const std::string& name) const;
  // 30405 when missing.
  void Delete(const std::string& name);
  // 30397 when missing; 30395 when the new name belongs to another table.
  void Rename(const std::string& oldName, const std::string& newName);
  // Reloads, then lists every name in order.
  std::vector<std::string> Names();
  const std::vector<TVLMTableListEntry>& Entries() const { return entries_; }

 private:
  void Save();
  std::vector<TVLMTableListEntry>::const_iterator Locate(const std::string& name) const;

  TVLMInternalDBTransactedAccessFile file_;
  std::vector<TVLMTableListEntry> entries_;
};

// Equality of object names with ASCII case folding.
bool SameObjectName(const std::string& a, const std::string& b);

}  // namespace vlm
