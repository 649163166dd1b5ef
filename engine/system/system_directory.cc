// The system directory at page 2: which page starts the table list and the active-sessions file.
#include "engine/system/system_directory.h"

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"

namespace vlm {

// Binds the directory to a transacted internal file of the FileSystemDirectory page type, so every
// page of its chain is read and written with that type.
TVLMSystemDirectory::TVLMSystemDirectory(TVLMDiskPageManager& pages)
    : file_(pages, static_cast<uint16_t>(TVLMPageType::FileSystemDirectory)) {}

void TVLMSystemDirectory::Create() {
  // The page manager picks the page of the new file. Read always opens page 2, so a directory that
  // landed anywhere else could never be found again and is refused with 30392.
  const int32_t pageNo = file_.Create(kVLMSystemSession);
  if (pageNo != kPageNo)
    throw EVLMException(30392,
                        "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {kPageNo, pageNo});
  // A new directory starts with no entries; AddEntry fills it and Write stores it.
  entries_.clear();
}

void TVLMSystemDirectory::Read() {
  file_.Open(kPageNo);
  std::vector<uint8_t> bytes = file_.ReadAll(kVLMSystemSession);
  // Each entry is a kind byte followed by a 4-byte first page. A size that is not a multiple of 5
  // means a torn entry, reported as a damaged format rather than dropping the tail.
  if (bytes.size() % 5 != 0) throw EVLMException(20237, "Invalid database format");
  entries_.clear();
  for (size_t i = 0; i + 5 <= bytes.size(); i += 5)
    entries_.emplace_back(bytes[i], GetI32(bytes.data() + i + 1));
}

// Only changes memory, with no check for a repeated kind; Find returns the first match, so a later
// duplicate is shadowed.
void TVLMSystemDirectory::AddEntry(uint8_t kind, int32_t firstPage) {
  entries_.emplace_back(kind, firstPage);
}

void TVLMSystemDirectory::Write() {
  std::vector<uint8_t> bytes(entries_.size() * 5);
  for (size_t i = 0; i < entries_.size(); ++i) {
    bytes[i * 5] = entries_[i].first;
    PutI32(bytes.data() + i * 5 + 1, entries_[i].second);
  }
  // Passes no algorithm, so the entries are stored uncompressed.
  file_.WriteWhole(kVLMSystemSession, bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t TVLMSystemDirectory::Find(uint8_t kind) const {
  for (const auto& [k, page] : entries_)
    if (k == kind) return page;
  return -1;
}

}  // namespace vlm
