// TVLMDatabaseRewrite: a whole database file written again, page by page, into a new file beside
// it, and that new file put in the old one's place.
//
// A password change keeps every page where it is and only changes the key its data is
// encrypted with, so the rewrite streams page images: each used page is decrypted with the old
// key, its checksum verified and its data encrypted with the new key; headers, page numbers,
// counters and the free-space maps are copied as they stand. Free pages keep their header but
// lose their data, so nothing readable under the old key survives in the new file.
//
// In salvage mode (a repair) the key stays the same, a page whose data does not decrypt to its
// checksum becomes an empty page (type 1, data zeroed) and is counted instead of ending the run,
// and a file left half-written by an interrupted commit is accepted.
//
// The old file is not written (beyond the play-back of a hot journal that every open does). The
// new file gets the old one's permission bits when it is created, is synced before it replaces
// the old one by rename(), and the folder is synced after, so the replacement survives a power
// cut.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/file/file_ops.h"
#include "engine/file/password.h"
#include "engine/pages/disk_page_manager.h"

namespace vlm {

class TVLMDatabaseRewrite {
 public:
  // Called with 0..100; returning false stops the run.
  using Progress = std::function<bool(int percentDone)>;

  // `ops` is the seam under both files (tests inject failures there).
  explicit TVLMDatabaseRewrite(std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());
  ~TVLMDatabaseRewrite();
  TVLMDatabaseRewrite(const TVLMDatabaseRewrite&) = delete;
  TVLMDatabaseRewrite& operator=(const TVLMDatabaseRewrite&) = delete;

  // Opens the file to rewrite exclusively with its password (a hot journal is played back
  // first), and holds it until Close, so nobody changes it before it is replaced. Without
  // `salvage`, a file that needs repair is refused; a read-only file is always refused.
  void OpenSource(const std::string& fileName, const TVLMPassword& password, bool salvage);
  TVLMDiskPageManager& Source() { return source_; }

  // Writes every page of the source into `target` (created new, replacing a file of that name)
  // under `password`, with the source's page size, extent size, counts and object id counter,
  // and syncs it. Returns false when `progress` stopped the run; the target is then incomplete.
  // On failure or stop the caller removes the target.
  bool WriteCopy(const std::string& target, const TVLMPassword& password, const Progress& progress);
  // Pages of the last copy whose data could not be read back (salvage mode only).
  int64_t DamagedPages() const { return damagedPages_; }

  // Renames `target` over the source's name and syncs the folder. The source stays open (and
  // locked) until Close.
  void ReplaceSource(const std::string& target);
  void Close();

 private:
  std::shared_ptr<TVLMFileOps> ops_;
  TVLMDiskPageManager source_;
  std::string sourceName_;
  bool salvage_ = false;
  int64_t damagedPages_ = 0;
};

}  // namespace vlm
