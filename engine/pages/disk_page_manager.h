// TVLMDiskPageManager: the page manager of a database file. It adds to the generic cache and
// sessions the file and its header, the free-space maps, page encryption and checksums, the
// commit bracket (State 1, pages, ChangeCounter + 1, State 2 under the header lock), raw
// partial page access and locks on bytes inside pages, and the file's object id counter.
//
// Encrypted pages: on write the data is checksummed and a scratch copy is encrypted and
// written, so the cached page never holds cipher text, whatever happens to the write; on read
// the data is decrypted and its checksum verified (30446). Map pages and the pages of
// direct-access files are stored plain. The keyed cipher is made once per open file.
//
// Every commit keeps a rollback journal beside the file: the old bytes of everything it will
// overwrite are saved (and, for a durable commit, synced) before the first write in place, and
// emptying the journal is the commit point. A commit that fails puts the old bytes back at once
// and leaves the file as it was; if that fails too, the journal stays hot and the next open
// plays it back.
//
// Page numbers handed out or given back outside a commit change the maps at once; in
// single-user mode only the kept copies of the map pages change, and the next commit (or Close)
// writes each changed map page once. There the first such change begins the journal of the next
// commit, so a process that dies before that commit leaves the maps as the last commit left
// them, with no page marked used that nothing holds.
//
// A failed write can leave the file torn. Once a commit fails after it began writing (or a
// rollback, a failed step of the maps or a flush leaves the maps in doubt), the manager drops
// the session's unwritten pages, gives back the page numbers it added, makes sure the file says
// State 1 (needs repair), and refuses every later commit and allocation with 20214 until the
// file is closed and opened again, so no later commit can mark a torn file consistent. The same
// holds when the header shows that another connection's commit stopped half-way.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/file/database_header.h"
#include "engine/file/journal.h"
#include "engine/pages/free_space_manager.h"
#include "engine/pages/page_manager.h"

namespace vlm {

class TVLMDiskPageManager : public TVLMPageManager {
 public:
  explicit TVLMDiskPageManager(std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());
  ~TVLMDiskPageManager() override;

  // Creates the file and its header; the file stays open with no pages.
  void CreateFile(const std::string& fileName, const TVLMPassword& password,
                  uint16_t pageCountInExtent = 8, uint32_t pageSize = 4096);
  // Opens the file and checks its header and password; returns needs-repair.
  bool OpenFile(const std::string& fileName, const TVLMPassword& password,
                TVLMOpenOptions& options);
  // 20097 when a session has uncommitted pages (the file stays open then).
  void Close();
  bool IsOpen() const { return header_.IsOpen(); }
  // Syncs the file to the disk. A failed sync leaves the file's content in doubt: the manager
  // then refuses further writes as after a failed commit.
  void Flush();
  // True after a failed write: the file needs repair and nothing more is written to it.
  bool Broken() const { return broken_; }

  TVLMDatabaseHeader& Header() { return header_; }
  TVLMDatabaseFreeSpaceManager& FreeSpace() { return freeSpace_; }
  bool ReadOnly() const { return header_.ReadOnly(); }
  bool Encrypted() const { return header_.Encrypted(); }

  TVLMPage* GetPage(int32_t session, int32_t pageNo, bool checkCurrency = false,
                    uint16_t expectedType = kVLMAnyPageType) override;
  void DeletePage(int32_t session, int32_t pageNo) override;
  // Commits with the manager's durability (SetDurableCommits).
  void CommitSession(int32_t session) override;
  // A durable commit syncs the journal before writing in place and the file before the commit
  // point, so it survives a power cut; one that is not survives a killed process only.
  void CommitSession(int32_t session, bool durable);
  void SetDurableCommits(bool durable) { durableCommits_ = durable; }
  bool DurableCommits() const { return durableCommits_; }
  // Takes the header lock (20236) and re-reads the main header.
  int32_t GetPageCount() override;
  // Multi-user: re-reads the main header under the header lock and, when another connection
  // committed since the cache was last known current, drops every clean cached page. True when
  // it did (what the caller keeps in memory about the file is then stale too).
  bool CatchUpWithFile();
  // The ChangeCounter at which the clean cache last matched the file.
  int32_t CacheCounter() const { return cacheCounter_; }

  // Offset of page N in the file (10471 for a negative number).
  int64_t PageOffset(int32_t pageNo) const;

  // Raw access to bytes of a page without decryption; offset counts from the page's start.
  void ReadPagePartial(int32_t pageNo, uint32_t offset, uint32_t length, void* buffer);
  void WritePagePartial(int32_t pageNo, uint32_t offset, uint32_t length, const void* buffer);
  // Locks on bytes of a page's data; offset counts from the start of the data.
  int64_t DataBytePosition(int32_t pageNo, uint32_t dataOffset) const;
  bool LockPageByte(int32_t pageNo, uint32_t dataOffset, uint32_t length = 1);
  bool UnlockPageByte(int32_t pageNo, uint32_t dataOffset, uint32_t length = 1);
  bool IsPageRegionLocked(int32_t pageNo, uint32_t dataOffset, uint32_t length);

  // Next value of the file's object id counter (30399, 30400, 30401, 30404).
  int32_t NextObjectID();

 protected:
  bool IsPageCurrent(int32_t session, TVLMPage& page) override;
  void RememberPageVersion(int32_t session, TVLMPage& page) override;
  void RefreshPage(TVLMPage& page) override;
  void AllocatePageNo(TVLMPage& page) override;
  void FreePageNo(int32_t pageNo) override;
  bool ReadPage(TVLMPage& page) override;
  void WritePage(TVLMPage& page) override;
  // Pages with consecutive numbers go to the file in one write each run.
  void WritePages(const std::vector<TVLMPage*>& pages) override;

 private:
  void AfterOpen(bool consistent);
  // Readies a page for writing (its counter, and checksum and cipher when encrypted) and copies
  // it to `out` (PageSize bytes); the cached page stays plain. True when the copy's data is still
  // to be encrypted.
  bool SealPage(TVLMPage& page, uint8_t* out);
  void CheckSystemPage(int32_t pageNo) const;
  int32_t ReadStoredCounter(int32_t pageNo);
  void PagesNotFreed() override;
  // 20214 once the file is broken.
  void RefuseIfBroken() const;
  // Stops further writes and makes the file say it needs repair (best effort).
  void MarkBroken() noexcept;
  // After a failed step of the free-space maps: broken when the maps could not be put back or
  // the header no longer matched the file opened.
  void AfterMapFailure(const std::exception_ptr& failure) noexcept;
  // Plays back a journal another connection left hot; before a commit in multi-user mode.
  void RecoverJournalOfOthers();
  // After a commit failed with its journal begun: puts the old bytes back. True when the file
  // is again as it was before the commit.
  bool RollBackCommit(const std::vector<int32_t>& pageNumbers) noexcept;
  // Runs a change of the maps made outside a commit with its old bytes journalled first.
  void JournalMapChange(const std::function<void()>& change);

  TVLMDatabaseHeader header_;
  TVLMDatabaseFreeSpaceManager freeSpace_;
  TVLMJournal journal_;
  bool durableCommits_ = false;
  bool committing_ = false;
  bool mapsJournaled_ = false;           // journal_ holds map changes made since the last commit
  std::set<int32_t> numbersHandedOut_;   // under that journal, and not given back
  std::vector<uint8_t> scratch_;         // stored copies of the pages being written
  std::vector<uint8_t*> encryptQueue_;   // their data to encrypt, kept to spare an allocation
  std::map<int32_t, int32_t> versions_;  // page -> ModificationCounter seen (multi-user)
  int32_t readOnlyNextId_ = 0;
  int32_t cacheCounter_ = 0;
  bool broken_ = false;
  bool openedConsistent_ = true;  // State was 2 when this manager opened the file
};

}  // namespace vlm
