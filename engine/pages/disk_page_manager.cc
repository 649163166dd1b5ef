// Pages of a database file: reading and writing them with encryption and checksums, the commit
// bracket in the header, and what a connection does after a write to the file failed.
#include "engine/pages/disk_page_manager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "crypto/engine_checksum.h"
#include "engine/file/byte_order.h"
#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/file/file_header_layout.h"
#include "engine/file/secure_wipe.h"

namespace vlm {
namespace {
constexpr int32_t kPageReadCode = 10468;
constexpr int32_t kPageWriteCode = 10469;
constexpr int32_t kBrokenCode = 20214;
constexpr int32_t kInvalidFormatCode = 20237;

bool HasNativeError(const std::exception_ptr& failure, int32_t code) {
  try {
    std::rethrow_exception(failure);
  } catch (const EVLMException& e) {
    return e.NativeError() == code;
  } catch (...) {
  }
  return false;
}
}  // namespace

TVLMDiskPageManager::TVLMDiskPageManager(std::shared_ptr<TVLMFileOps> ops)
    : header_(ops), freeSpace_(header_), journal_(ops) {}

TVLMDiskPageManager::~TVLMDiskPageManager() {
  try {
    journal_.Close(true);
    if (header_.IsOpen()) header_.Close();
  } catch (...) {
  }
}

void TVLMDiskPageManager::AfterOpen(bool consistent) {
  SetPageSize(header_.PageSize());
  SetPageCount(header_.MainHeader().PageCount);
  SecureWipe(scratch_);
  scratch_.assign(header_.PageSize(), 0);
  versions_.clear();
  readOnlyNextId_ = 0;
  cacheCounter_ = header_.MainHeader().ChangeCounter;
  broken_ = false;
  openedConsistent_ = consistent;
  freeSpace_.ClearDamage();
  freeSpace_.ForgetMapPages();
  freeSpace_.KeepMapPages(!MultiUser());
}

void TVLMDiskPageManager::CreateFile(const std::string& fileName, const TVLMPassword& password,
                                     uint16_t pageCountInExtent, uint32_t pageSize) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  ReleaseAllPages();
  header_.CreateFile(fileName, password, pageCountInExtent, pageSize);
  AfterOpen(true);
}

bool TVLMDiskPageManager::OpenFile(const std::string& fileName, const TVLMPassword& password,
                                   TVLMOpenOptions& options) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  ReleaseAllPages();
  bool needsRepair = header_.OpenFile(fileName, password, options);
  SetMultiUser(options.MultiUser);
  AfterOpen(header_.MainHeader().State == TVLMMainHeader::kConsistent);
  return needsRepair;
}

void TVLMDiskPageManager::Close() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  CheckAllCommitted();
  ReleaseAllPages();
  versions_.clear();
  SecureWipe(scratch_);
  std::exception_ptr failure;
  if (mapsJournaled_) {
    // Every session committed or rolled back, so the maps hold what they should, unless a write
    // failed: then the journal stays for the next open to restore the last commit.
    if (broken_) {
      journal_.Abandon();
      header_.DropPendingCounts();
    } else {
      try {
        // Map pages and counts left for the next commit must reach the file before the journal
        // goes; the journal keeps the old bytes of the map pages first.
        if (freeSpace_.HasDirtyMapPages()) {
          std::vector<std::pair<int64_t, int64_t>> ranges;
          for (int32_t pageNo : freeSpace_.DirtyMapPages())
            ranges.emplace_back(PageOffset(pageNo), header_.PageSize());
          journal_.SaveAll(std::move(ranges));
          journal_.Sync();
          freeSpace_.WriteDirtyMapPages();
        }
        if (header_.CountsPending()) header_.WriteMainHeader();
        if (durableCommits_) header_.File().FlushFileBuffers();
        journal_.Finish();
      } catch (...) {
        failure = std::current_exception();
        journal_.Abandon();
      }
    }
    mapsJournaled_ = false;
    numbersHandedOut_.clear();
  }
  freeSpace_.ForgetMapPages();
  broken_ = false;
  journal_.Close(true);
  header_.Close();
  if (failure) std::rethrow_exception(failure);
}

void TVLMDiskPageManager::Flush() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  try {
    header_.File().FlushFileBuffers();
  } catch (...) {
    // The system may have dropped the pages it could not write: what the file holds is unknown.
    MarkBroken();
    throw;
  }
}

void TVLMDiskPageManager::RefuseIfBroken() const {
  if (broken_)
    throw EVLMException(kBrokenCode,
                        "Cannot write changes. An earlier write to database file %s failed; close "
                        "the database and open it again to repair it",
                        {header_.File().FileName()});
}

void TVLMDiskPageManager::MarkBroken() noexcept {
  broken_ = true;
  try {
    if (header_.IsOpen() && !header_.ReadOnly()) header_.WriteState(TVLMMainHeader::kWriting);
  } catch (...) {
  }
}

void TVLMDiskPageManager::AfterMapFailure(const std::exception_ptr& failure) noexcept {
  if (freeSpace_.Damaged()) {
    MarkBroken();
  } else if (HasNativeError(failure, kInvalidFormatCode)) {
    // The header no longer describes the file that was opened: write nothing into it.
    broken_ = true;
  }
}

void TVLMDiskPageManager::PagesNotFreed() {
  // The numbers still marked used belong to nothing.
  MarkBroken();
}

int64_t TVLMDiskPageManager::PageOffset(int32_t pageNo) const {
  if (pageNo < 0) throw EVLMException(10471, "Invalid PageNo = %d", {pageNo});
  return header_.PageBase() + int64_t{pageNo} * header_.PageSize();
}

void TVLMDiskPageManager::CheckSystemPage(int32_t pageNo) const {
  if (freeSpace_.IsSystemPage(pageNo))
    throw EVLMException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
}

TVLMPage* TVLMDiskPageManager::GetPage(int32_t session, int32_t pageNo, bool checkCurrency,
                                       uint16_t expectedType) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (!header_.IsOpen()) throw EVLMException(30399, "Error - database file is not opened.");
  CheckSystemPage(pageNo);
  return TVLMPageManager::GetPage(session, pageNo, checkCurrency, expectedType);
}

void TVLMDiskPageManager::DeletePage(int32_t session, int32_t pageNo) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (!header_.IsOpen()) throw EVLMException(30399, "Error - database file is not opened.");
  CheckSystemPage(pageNo);
  TVLMPageManager::DeletePage(session, pageNo);
}

int32_t TVLMDiskPageManager::GetPageCount() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  TVLMHeaderLock headerLock(header_, 20236);
  header_.ReadMainHeader();
  SetPageCount(header_.MainHeader().PageCount);
  return header_.MainHeader().PageCount;
}

bool TVLMDiskPageManager::CatchUpWithFile() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (!MultiUser() || !header_.IsOpen()) return false;
  TVLMHeaderLock headerLock(header_, 20236);
  header_.ReadMainHeader();
  SetPageCount(header_.MainHeader().PageCount);
  if (header_.MainHeader().ChangeCounter == cacheCounter_) return false;
  DropCleanPages();
  versions_.clear();
  cacheCounter_ = header_.MainHeader().ChangeCounter;
  return true;
}

void TVLMDiskPageManager::CommitSession(int32_t session) {
  CommitSession(session, durableCommits_);
}

void TVLMDiskPageManager::RecoverJournalOfOthers() {
  TVLMDatabaseFile& file = header_.File();
  if (TVLMJournal::Recover(file, file.Ops(), false, false) != TVLMJournal::Recovery::Restored)
    return;
  // Pages cached from the half-written commit are not what the file holds now. Changed pages
  // of our own sessions stay: they are what this commit (and later ones) must write.
  freeSpace_.ForgetMapPages();
  header_.DropPendingCounts();
  DropCleanPages();
  versions_.clear();
}

void TVLMDiskPageManager::JournalMapChange(const std::function<void()>& change) {
  // A commit journals whatever it writes. In multi-user mode other connections change the maps
  // between our commits, so a journal kept open across them could not be played back.
  if (committing_ || MultiUser()) {
    change();
    return;
  }
  TVLMDatabaseFile& file = header_.File();
  if (!journal_.Active()) {
    journal_.Begin(file, header_.HeaderPosition(), header_.MainHeader().ChangeCounter,
                   durableCommits_);
    try {
      journal_.Save(header_.HeaderPosition(), kVLMMainHeaderSize);
    } catch (...) {
      journal_.Abandon();
      throw;
    }
    mapsJournaled_ = true;
  }
  file.SetChangeObserver([this](int64_t position, int64_t length) {
    journal_.Save(position, length);
    journal_.Sync();
  });
  // The journal holds the header as the last commit left it, so new counts can wait for the
  // next commit's header write, and the maps as the last commit left them, so changed map
  // pages can wait for the next commit (or Close) to write them once.
  freeSpace_.DeferHeaderWrites(true);
  freeSpace_.DeferMapWrites(true);
  try {
    change();
  } catch (...) {
    freeSpace_.DeferHeaderWrites(false);
    freeSpace_.DeferMapWrites(false);
    file.SetChangeObserver(nullptr);
    throw;
  }
  freeSpace_.DeferHeaderWrites(false);
  freeSpace_.DeferMapWrites(false);
  file.SetChangeObserver(nullptr);
}

bool TVLMDiskPageManager::RollBackCommit(const std::vector<int32_t>& pageNumbers) noexcept {
  TVLMDatabaseFile& file = header_.File();
  journal_.Abandon();
  // Playing the journal back writes old map bytes and the old header too.
  freeSpace_.ForgetMapPages();
  try {
    if (TVLMJournal::Recover(file, file.Ops(), false, false) != TVLMJournal::Recovery::Restored)
      return false;
    header_.DropPendingCounts();
    header_.ReadMainHeader();
  } catch (...) {
    return false;
  }
  for (int32_t pageNo : pageNumbers) {
    DropCachedPage(pageNo);
    versions_.erase(pageNo);
  }
  return header_.MainHeader().State == TVLMMainHeader::kConsistent || !openedConsistent_;
}

void TVLMDiskPageManager::CommitSession(int32_t session, bool durable) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (!SessionHasChanges(session)) return;  // nothing to do: the header stays untouched
  if (header_.ReadOnly()) {
    DiscardSession(session);
    throw EVLMException(20213, "Cannot write changes: database file %s is open read-only.",
                        {header_.File().FileName()});
  }
  RefuseIfBroken();
  CheckCommittable(session);
  TVLMHeaderLock headerLock(header_, 20213);
  try {
    // Holding the header lock, a journal of another connection can only be one it left behind.
    if (MultiUser()) RecoverJournalOfOthers();
    header_.ReadMainHeader();
  } catch (const EVLMException& e) {
    if (e.NativeError() == kInvalidFormatCode) broken_ = true;
    throw;
  }
  if (openedConsistent_ && header_.MainHeader().State != TVLMMainHeader::kConsistent) {
    // Another connection's commit stopped half-way: writing State 2 now would hide that.
    broken_ = true;
    throw EVLMException(kBrokenCode,
                        "Cannot write changes. Database file %s was left half-written by another "
                        "connection; close the database and open it again to repair it",
                        {header_.File().FileName()});
  }
  // Only when no one else committed since the cache was current does it stay current after ours.
  const bool cacheCurrent = header_.MainHeader().ChangeCounter == cacheCounter_;
  TVLMDatabaseFile& file = header_.File();
  const std::vector<int32_t> pageNumbers = SessionPageNumbers(session);
  const std::set<int32_t> added = SessionAddedNumbers(session);
  bool writing = false;
  bool journaled = false;
  bool inPlace = false;  // a write into the database file has begun
  struct Committing {
    bool& flag;
    explicit Committing(bool& f) : flag(f) { flag = true; }
    ~Committing() { flag = false; }
  } committing(committing_);
  try {
    if (journal_.Active()) {
      // Map changes since the last commit opened the journal already; this commit carries it on.
      journaled = true;
      journal_.SetDurable(durable);
    } else {
      journal_.Begin(file, header_.HeaderPosition(), header_.MainHeader().ChangeCounter, durable);
      journaled = true;
    }
    // The old bytes of everything listed go to the journal in one write.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    ranges.reserve(pageNumbers.size() + 8);
    ranges.emplace_back(header_.HeaderPosition(), kVLMMainHeaderSize);
    for (int32_t pageNo : pageNumbers) ranges.emplace_back(PageOffset(pageNo), header_.PageSize());
    for (int32_t pageNo : freeSpace_.DirtyMapPages())
      ranges.emplace_back(PageOffset(pageNo), header_.PageSize());
    // The header was read under the lock held since: its bytes need no second read.
    const auto& headerBytes = header_.LastReadMainHeader();
    journal_.SaveAll(std::move(ranges), header_.HeaderPosition(), headerBytes.data(),
                     headerBytes.size());
    journal_.Sync();
    // Writes nobody listed above (map pages of freed numbers) are saved as they come.
    file.SetChangeObserver([this](int64_t position, int64_t length) {
      journal_.Save(position, length);
      journal_.Sync();
    });
    header_.MainHeader().State = TVLMMainHeader::kWriting;
    inPlace = true;
    header_.WriteMainHeader();
    writing = true;
    {
      // Pages freed by the commit change the kept maps only; all changed map pages are then
      // written once, after the pages.
      struct DeferMaps {
        TVLMDatabaseFreeSpaceManager& maps;
        explicit DeferMaps(TVLMDatabaseFreeSpaceManager& m) : maps(m) {
          maps.DeferMapWrites(maps.KeepsMapPages());
        }
        ~DeferMaps() { maps.DeferMapWrites(false); }
      } deferMaps(freeSpace_);
      CommitPages(session);
    }
    freeSpace_.WriteDirtyMapPages();
    TVLMMainHeader& m = header_.MainHeader();
    m.ChangeCounter = static_cast<int32_t>(static_cast<uint32_t>(m.ChangeCounter) + 1u);
    m.State = TVLMMainHeader::kConsistent;
    header_.WriteMainHeader();
    file.SetChangeObserver(nullptr);
    if (durable) file.FlushFileBuffers();
    journal_.Finish();
    if (cacheCurrent) cacheCounter_ = m.ChangeCounter;
    mapsJournaled_ = false;
    numbersHandedOut_.clear();
  } catch (...) {
    file.SetChangeObserver(nullptr);
    // Before the journal was emptied its old bytes can put the file back as it was; after, the
    // commit stands but whether it reached the disk is unknown.
    const bool committed = journaled && !journal_.Active();
    const bool mapsInJournal = mapsJournaled_;
    const std::set<int32_t> handedOut = std::move(numbersHandedOut_);
    mapsJournaled_ = false;
    numbersHandedOut_.clear();
    journal_.Abandon();
    bool restored = journaled && !committed && RollBackCommit(pageNumbers);
    if (restored && mapsInJournal) {
      // The journal began before this commit, with the first number handed out since the last
      // one: playing it back took back every such number, so there is nothing left to free.
      DiscardSession(session);
      for (int32_t pageNo : added) DropCachedPage(pageNo);
      SetPageCount(header_.MainHeader().PageCount);
      // Another session still holds a number the maps no longer reserve: nothing more may be
      // written until the file is opened again.
      for (int32_t pageNo : handedOut)
        if (!added.count(pageNo)) broken_ = true;
      throw;
    }
    if (!inPlace) {
      // Nothing reached the file; the header in memory may say State 1 already.
      restored = true;
      header_.MainHeader().State = TVLMMainHeader::kConsistent;
      try {
        header_.ReadMainHeader();
      } catch (...) {
      }
    }
    if (restored) writing = false;
    // The pages the session added go back to the maps; its unwritten pages are dropped. Once
    // State 1 is in the file it stays there, and nothing more is committed until the file is
    // opened again. Only a commit that wrote nothing (or was undone) and gave everything back
    // leaves the file as it was and the connection working.
    bool allFreed = AbandonSession(session);
    if (restored) {
      // The numbers were taken before the journal began, so putting the file back keeps them
      // marked used even where the commit had already let go of them.
      for (int32_t pageNo : added) {
        try {
          // Freeing the last ones may have cut the file before the others.
          if (pageNo < header_.MainHeader().PageCount && freeSpace_.IsPageUsed(pageNo)) {
            DropCachedPage(pageNo);
            FreePageNo(pageNo);
          }
        } catch (...) {
          allFreed = false;
        }
      }
    }
    if (writing || committed || !allFreed) MarkBroken();
    throw;
  }
  SetPageCount(header_.MainHeader().PageCount);
}

void TVLMDiskPageManager::AllocatePageNo(TVLMPage& page) {
  if (header_.ReadOnly())
    throw EVLMException(20231, "Cannot allocate a page: database file %s is open read-only.",
                        {header_.File().FileName()});
  RefuseIfBroken();
  // Other connections change the maps of a shared file between our steps.
  freeSpace_.KeepMapPages(!MultiUser());
  int32_t pageNo = -1;
  try {
    JournalMapChange([&] { pageNo = freeSpace_.AllocatePage(); });
  } catch (...) {
    AfterMapFailure(std::current_exception());
    throw;
  }
  if (mapsJournaled_ && !committing_) numbersHandedOut_.insert(pageNo);
  SetPageCount(header_.MainHeader().PageCount);
  page.SetPageNo(pageNo);
  page.InitBuffer(static_cast<uint16_t>(TVLMPageType::Unknown));
}

void TVLMDiskPageManager::FreePageNo(int32_t pageNo) {
  if (header_.ReadOnly())
    throw EVLMException(20198, "Cannot free a page: database file %s is open read-only.",
                        {header_.File().FileName()});
  freeSpace_.KeepMapPages(!MultiUser());
  uint8_t freed[4];
  PutI32(freed, kVLMFreedPageCounter);
  // The counter first: a free that stops half-way leaves a page marked used that nothing uses,
  // never a page in use marked free.
  JournalMapChange([&] {
    header_.File().WriteBuffer(freed, PageOffset(pageNo) + 4, sizeof freed, 20198);
    try {
      freeSpace_.FreePage(pageNo);
    } catch (...) {
      AfterMapFailure(std::current_exception());
      throw;
    }
  });
  numbersHandedOut_.erase(pageNo);
  SetPageCount(header_.MainHeader().PageCount);
  versions_.erase(pageNo);
}

bool TVLMDiskPageManager::ReadPage(TVLMPage& page) {
  if (!page.Buffer()) page.InitBuffer(0);
  const int32_t pageNo = page.PageNo();
  const int32_t pageCount = header_.MainHeader().PageCount;
  if (pageNo < 0 || pageNo >= pageCount) {
    // Another process may have grown the file since we last looked.
    header_.ReadMainHeader();
    if (pageNo < 0 || pageNo >= header_.MainHeader().PageCount)
      throw EVLMException(10471, "Invalid PageNo = %d", {pageNo});
  }
  size_t n =
      header_.File().ReadBuffer(page.Buffer(), PageOffset(pageNo), page.PageSize(), kPageReadCode);
  if (n != page.PageSize()) {
    page.SetModificationCounter(kVLMFreedPageCounter);
    return false;
  }
  const bool plain = freeSpace_.IsSystemPage(pageNo) || IsStoredPlainType(page.PageType());
  page.SetStoredPlain(plain);
  if (header_.Encrypted() && !plain) {
    const TVLMBufferCipher* cipher = header_.Cipher();
    bool ok = cipher != nullptr && page.PageCryptoAlgorithm() == cipher->Id() &&
              cipher->Decrypt(page.Data(), page.DataSize());
    if (!ok || EngineChecksum(0, page.Data(), page.DataSize()) != page.PageCrc())
      throw EVLMException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {pageNo});
  }
  page.SetLoaded(true);
  return true;
}

bool TVLMDiskPageManager::SealPage(TVLMPage& page, uint8_t* out) {
  page.SetModificationCounter(NextModificationCounter(page.ModificationCounter()));
  const bool plain = page.StoredPlain() || freeSpace_.IsSystemPage(page.PageNo()) ||
                     IsStoredPlainType(page.PageType());
  if (!header_.Encrypted() || plain) {
    page.SetPageCrc(0);
    page.SetPageCryptoAlgorithm(0);
    std::memcpy(out, page.Buffer(), page.PageSize());
    return false;
  }
  page.SetPageCryptoAlgorithm(header_.Cipher()->Id());
  page.SetPageCrc(EngineChecksum(0, page.Data(), page.DataSize()));
  // Encrypt a copy: the cached page stays plain whatever happens to the write.
  std::memcpy(out, page.Buffer(), page.PageSize());
  return true;
}

void TVLMDiskPageManager::WritePage(TVLMPage& page) {
  WritePages({&page});
}

void TVLMDiskPageManager::WritePages(const std::vector<TVLMPage*>& pages) {
  if (header_.ReadOnly() && !pages.empty())
    throw EVLMException(kPageWriteCode, "Cannot write page %d: database file is open read-only.",
                        {pages.front()->PageNo()});
  // Pages go in groups of up to 256 KiB: the group's encrypted pages to the cipher in one call
  // (it works on several pages side by side, neighbours or not), then one system call per run of
  // neighbouring pages.
  const size_t pageSize = PageSize();
  const size_t groupLimit = std::max<size_t>(1, (size_t{256} << 10) / pageSize);
  for (size_t group = 0; group < pages.size(); group += groupLimit) {
    const size_t count = std::min(groupLimit, pages.size() - group);
    TVLMPage* const* grouped = pages.data() + group;
    if (scratch_.size() < count * pageSize) scratch_.resize(count * pageSize);
    encryptQueue_.clear();
    for (size_t i = 0; i < count; ++i) {
      uint8_t* out = scratch_.data() + i * pageSize;
      if (SealPage(*grouped[i], out)) encryptQueue_.push_back(out + kVLMPageHeaderSize);
    }
    if (!encryptQueue_.empty() &&
        !header_.Cipher()->EncryptMany(encryptQueue_.data(), encryptQueue_.size(),
                                       pageSize - kVLMPageHeaderSize)) {
      SecureWipe(scratch_.data(), count * pageSize);
      throw EVLMException(kPageWriteCode, "Cannot encrypt page. PageNo: %d",
                          {grouped[0]->PageNo()});
    }
    for (size_t first = 0; first < count;) {
      size_t run = 1;
      while (first + run < count &&
             grouped[first + run]->PageNo() == grouped[first + run - 1]->PageNo() + 1)
        ++run;
      header_.File().WriteBuffer(scratch_.data() + first * pageSize,
                                 PageOffset(grouped[first]->PageNo()), run * pageSize,
                                 kPageWriteCode);
      if (MultiUser())
        for (size_t i = first; i < first + run; ++i)
          versions_[grouped[i]->PageNo()] = grouped[i]->ModificationCounter();
      first += run;
    }
  }
}

int32_t TVLMDiskPageManager::ReadStoredCounter(int32_t pageNo) {
  uint8_t bytes[4];
  try {
    if (header_.File().ReadBuffer(bytes, PageOffset(pageNo) + 4, 4, 20197) != 4)
      return kVLMFreedPageCounter;
  } catch (const EVLMException&) {
    return kVLMFreedPageCounter;
  }
  return GetI32(bytes);
}

bool TVLMDiskPageManager::IsPageCurrent(int32_t, TVLMPage& page) {
  if (!MultiUser()) return true;
  auto it = versions_.find(page.PageNo());
  const int32_t seen = it == versions_.end() ? page.ModificationCounter() : it->second;
  return ReadStoredCounter(page.PageNo()) == seen;
}

void TVLMDiskPageManager::RememberPageVersion(int32_t, TVLMPage& page) {
  if (MultiUser()) versions_[page.PageNo()] = page.ModificationCounter();
}

void TVLMDiskPageManager::RefreshPage(TVLMPage& page) {
  if (ReadStoredCounter(page.PageNo()) == page.ModificationCounter()) return;
  if (!ReadPage(page))
    throw EVLMException(kPageReadCode, "Cannot read page. PageNo: %d", {page.PageNo()});
}

void TVLMDiskPageManager::ReadPagePartial(int32_t pageNo, uint32_t offset, uint32_t length,
                                          void* buffer) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (uint64_t{offset} + length > header_.PageSize())
    throw EVLMException(10476, "Error - invalid page offset = %d, page size = %d",
                        {offset, header_.PageSize()});
  size_t n = header_.File().ReadBuffer(buffer, PageOffset(pageNo) + offset, length, 10474);
  if (n != length)
    throw EVLMException(10474, "Cannot read %d bytes of page %d: the file ends before them",
                        {length, pageNo});
}

void TVLMDiskPageManager::WritePagePartial(int32_t pageNo, uint32_t offset, uint32_t length,
                                           const void* buffer) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (uint64_t{offset} + length > header_.PageSize())
    throw EVLMException(10477, "Error - invalid page offset = %d, page size = %d",
                        {offset, header_.PageSize()});
  if (header_.ReadOnly())
    throw EVLMException(10475, "Cannot write page %d: database file is open read-only.", {pageNo});
  if (freeSpace_.IsSystemPage(pageNo)) {
    // Changed map pages reach the file first, so the bytes written here land on top of them.
    if (freeSpace_.HasDirtyMapPages())
      JournalMapChange([this] { freeSpace_.WriteDirtyMapPages(); });
    freeSpace_.ForgetMapPages();
  }
  header_.File().WriteBuffer(buffer, PageOffset(pageNo) + offset, length, 10475);
}

int64_t TVLMDiskPageManager::DataBytePosition(int32_t pageNo, uint32_t dataOffset) const {
  return PageOffset(pageNo) + kVLMPageHeaderSize + dataOffset;
}

bool TVLMDiskPageManager::LockPageByte(int32_t pageNo, uint32_t dataOffset, uint32_t length) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return header_.File().LockByte(DataBytePosition(pageNo, dataOffset), length);
}

bool TVLMDiskPageManager::UnlockPageByte(int32_t pageNo, uint32_t dataOffset, uint32_t length) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return header_.File().UnlockByte(DataBytePosition(pageNo, dataOffset), length);
}

bool TVLMDiskPageManager::IsPageRegionLocked(int32_t pageNo, uint32_t dataOffset, uint32_t length) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return header_.File().IsRegionLocked(DataBytePosition(pageNo, dataOffset), length);
}

int32_t TVLMDiskPageManager::NextObjectID() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (!header_.IsOpen()) throw EVLMException(30399, "Error - database file is not opened.");
  if (!header_.ReadOnly()) RefuseIfBroken();
  TVLMDatabaseFile& file = header_.File();
  const int64_t position = header_.NextObjectIdPosition();
  TVLMNextObjectIDLock idLock(header_);
  uint8_t bytes[4];
  if (file.ReadBuffer(bytes, position, sizeof bytes, 30400) != sizeof bytes)
    throw EVLMException(30400, "Cannot read NextObjectID: the file ends before it");
  const int32_t stored = GetI32(bytes);
  if (header_.ReadOnly()) {
    // Nothing can be written: spread ids from a random start and never repeat one here.
    if (readOnlyNextId_ == 0)
      readOnlyNextId_ = stored + 1 + static_cast<int32_t>(EngineRandomBelow(10000));
    else
      ++readOnlyNextId_;
    return readOnlyNextId_;
  }
  const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(stored) + 1u);
  PutI32(bytes, next);
  file.WriteBuffer(bytes, position, sizeof bytes, 30404);
  return next;
}

}  // namespace vlm
