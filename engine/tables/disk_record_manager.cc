// The stored records of a table: insert, update, delete, moving in record-id order, record
// numbers, emptying, and the repair of the record-page index.
#include "engine/tables/disk_record_manager.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <span>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/tables/btree_page.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/record_page.h"
#include "engine/tables/tree_page_list.h"

namespace vlm {

namespace {

// Adds through uint32_t, so the counter wraps instead of overflowing a signed int: 2147483647
// becomes -2147483648, and -1 becomes 0.
int32_t NextCounter(int32_t counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

// One entry of the record-page index as a walk reads it.
struct IndexEntry {
  int32_t PageNo;
  uint16_t Count;
};

// An index entry's key is a 4-byte page number and its data a 2-byte record count; they are
// decoded with GetI32 and GetU16 from the entry the path stands on.
IndexEntry ReadIndexEntry(TVLMBTree& tree, int32_t session, const TVLMKeyPath& path) {
  uint8_t key[4], data[2];
  tree.ReadEntry(session, path, key, data);
  return {GetI32(key), GetU16(data)};
}

// Stamps are unique in the process, so a walk kept under one manager never passes for another's.
std::atomic<uint64_t> stampSource{0};

// Starts at 1, so no stamp handed out is 0, the stamp KeepRun gives walks kept in multi-user mode.
// Relaxed order is enough because only the uniqueness of each value matters.
uint64_t NewStamp() {
  return stampSource.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Listed pages a walk reads at a time: enough to make the search rare, few enough that a walk
// made stale by a change costs little to read again.
constexpr int kWalkRun = 64;

}  // namespace

// Nothing works until Prepare has run; until then CheckPrepared raises 20104.
TVLMDiskRecordManager::TVLMDiskRecordManager(TVLMPageManager& pages, int32_t tableId)
    : pages_(pages), tableId_(tableId) {}

void TVLMDiskRecordManager::Prepare(const TVLMFieldDefs& fields) {
  // The root of an index already opened is read before index_ is replaced, so preparing again
  // reopens the same index with the new records-per-page value.
  const int32_t root = index_ ? index_->RootPageNo() : -1;
  fields_ = &fields;
  storedLength_ = static_cast<uint32_t>(fields.StoredRecordLength());
  recordsPerPage_ = VLMRecordsPerPage(pages_.UsablePageSize(), storedLength_);
  if (recordsPerPage_ == 0)
    throw EVLMException(20174,
                        "Cannot create table. Record is too large to fit in current database "
                        "page. Please increase page size of database file or decrease record size");
  index_ = std::make_unique<TVLMBTreeRecordPageIndex>(pages_, recordsPerPage_);
  if (root >= 0) index_->Open(root);
  // The counters restart at zero here; a table with records needs SetCounters afterwards to hold
  // its real count.
  stored_.assign(storedLength_, 0);
  recordCount_ = 0;
  changeCounter_ = 0;
  noRoomElsewhere_ = false;
  Changed();
}

// Prepare sets both fields_ and index_, so this only raises before the first Prepare.
void TVLMDiskRecordManager::CheckPrepared() const {
  if (!fields_ || !index_) throw EVLMException(20104, "Invalid page number");
}

// Changed comes first: walks kept against the old index must not be trusted once a new index is in
// place.
int32_t TVLMDiskRecordManager::CreatePageIndex(int32_t session) {
  CheckPrepared();
  Changed();
  return index_->Create(session);
}

void TVLMDiskRecordManager::OpenPageIndex(int32_t rootPageNo) {
  CheckPrepared();
  Changed();
  index_->Open(rootPageNo);
}

int32_t TVLMDiskRecordManager::PageIndexRoot() const {
  return index_ ? index_->RootPageNo() : -1;
}

void TVLMDiskRecordManager::SetCounters(int64_t recordCount, int32_t changeCounter) {
  recordCount_ = recordCount;
  changeCounter_ = changeCounter;
  // Counters are set when the header data is read again (another connection's change, or a
  // rollback): what was known about room on pages may no longer hold, nor what walks kept.
  noRoomElsewhere_ = false;
  Changed();
}

void TVLMDiskRecordManager::Changed() {
  stamp_ = NewStamp();
}

// A walk also counts as not kept when another manager made it or any change came since, because
// only this manager's current stamp matches.
bool TVLMDiskRecordManager::Kept(const TVLMRecordWalk* walk) const {
  // With other processes writing, every visit checks its page for currency instead.
  return walk != nullptr && walk->Stamp == stamp_ && !pages_.MultiUser();
}

int32_t TVLMDiskRecordManager::KeepRun(int32_t session, TVLMRecordWalk& walk) {
  const int count = index_->Tree().ReadLeafKeys(session, walk.Path, kWalkRun, walk.Keys);
  const size_t stride = walk.Keys.size() / static_cast<size_t>(count);
  walk.Pages.clear();
  for (int i = 0; i < count; ++i) {
    const int32_t pageNo = GetI32(walk.Keys.data() + static_cast<size_t>(i) * stride);
    // Only a rising run is kept; a damaged list is left to the searches.
    if (!walk.Pages.empty() && pageNo <= walk.Pages.back()) {
      const int32_t first = walk.Pages.front();
      walk.Forget();
      return first;
    }
    walk.Pages.push_back(pageNo);
  }
  walk.At = 0;
  walk.Last = TVLMRecordId{};
  // A multi-user walk gets stamp 0, which no stamp from NewStamp equals, so it is never taken as
  // kept.
  walk.Stamp = pages_.MultiUser() ? 0 : stamp_;
  return walk.Pages.front();
}

int32_t TVLMDiskRecordManager::FirstListedPage(int32_t session, TVLMRecordWalk* walk) {
  // Without a walk, or with other processes writing, each call asks the index directly and nothing
  // is kept.
  if (walk == nullptr || pages_.MultiUser()) return index_->FirstPage(session);
  walk->Forget();
  if (!index_->Tree().First(session, walk->Path)) return -1;
  return KeepRun(session, *walk);
}

// Example: with a kept run 3, 7, 9 and At at 3, asking after page 3 moves At to 7 and returns 7
// with no search. After 9, the tree is stepped once and a fresh run is kept. Any mismatch falls
// through to a seek from pageNo's key.
int32_t TVLMDiskRecordManager::NextListedPage(int32_t session, int32_t pageNo,
                                              TVLMRecordWalk* walk) {
  if (walk == nullptr || pages_.MultiUser()) return index_->NextPage(session, pageNo);
  if (Kept(walk) && walk->At < walk->Pages.size() && walk->Pages[walk->At] == pageNo) {
    if (++walk->At < walk->Pages.size()) return walk->Pages[walk->At];
    // The run is used up; the list goes on after its last entry, where the path stands.
    if (!index_->Tree().Next(session, walk->Path)) {
      walk->Forget();
      return -1;
    }
    const int32_t next = KeepRun(session, *walk);
    // A fresh run whose first page is not above pageNo is not trusted; the seek below decides
    // instead.
    if (next > pageNo) return next;
  }
  walk->Forget();
  uint8_t key[4];
  PutI32(key, pageNo);
  const TVLMBTreeSearchKey search{key, nullptr, nullptr, nullptr};
  if (!index_->Tree().Seek(session, search, TVLMBTreeSeek::Upper, walk->Path)) return -1;
  const int32_t next = KeepRun(session, *walk);
  // Page numbers rise along a sound list; one that does not could make a walk loop.
  if (next <= pageNo) {
    // The leaf position is read before Forget clears the path, so the damage report can name the
    // index page and entry.
    const TVLMKeyPathLevel at = walk->Path.Leaf();
    walk->Forget();
    VLMRaiseIndexPageDamaged(at.PageNo, at.EntryNo);
  }
  return next;
}

// A page number of 0 or less never names a record page, so it reads as absent without touching the
// file.
TVLMPage* TVLMDiskRecordManager::FetchRecordPage(int32_t session, int32_t pageNo) {
  if (pageNo <= 0) return nullptr;
  TVLMPage* page = nullptr;
  try {
    page = pages_.GetPage(session, pageNo, pages_.MultiUser());
  } catch (const EVLMException& e) {
    // A record id may outlive its page, which the file may since have given up.
    if (e.NativeError() == 10471) return nullptr;
    throw;
  }
  // A page of another table or type is released again at once, so the caller never holds it; a
  // returned page is held, and the caller releases it through TVLMPageHold.
  if (!VLMIsRecordPageOf(*page, tableId_)) {
    pages_.ReleasePage(page);
    return nullptr;
  }
  return page;
}

void TVLMDiskRecordManager::ToMemory(const uint8_t* stored, uint8_t* memoryRecord) const {
  VLMStoredToMemory(
      *fields_, std::span<const uint8_t>(stored, storedLength_),
      std::span<uint8_t>(memoryRecord, static_cast<size_t>(fields_->MemoryRecordLength())));
}

// Any std::exception from the insert becomes false, and its text is kept in lastError_. The text
// is cleared first, so after a success LastError() is empty.
bool TVLMDiskRecordManager::Insert(int32_t session, const uint8_t* memoryRecord,
                                   TVLMRecordId& recordId) {
  try {
    lastError_.clear();
    return DoInsert(session, memoryRecord, recordId);
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

// Example with 10 records per page: if the last entry counts 7, the record goes to that page. If
// it counts 10, the index is searched, unless an earlier search found nothing and no delete has
// run since. An empty index leaves PageNo at -1, which means a new page.
TVLMDiskRecordManager::Placement TVLMDiskRecordManager::PageWithRoom(int32_t session) {
  // The last page is where records usually go; only when it is full are the others searched,
  // and after a search found none, only a delete can make room again.
  Placement placement;
  int32_t lastPage = -1;
  if (!index_->LastEntry(session, placement.Path, lastPage, placement.Count)) return placement;
  if (placement.Count < recordsPerPage_) {
    placement.PageNo = lastPage;
    placement.Last = true;
    return placement;
  }
  if (noRoomElsewhere_) return placement;
  placement.PageNo = index_->FindPageWithRoom(session, 1);
  noRoomElsewhere_ = placement.PageNo < 0;
  return placement;
}

bool TVLMDiskRecordManager::DoInsert(int32_t session, const uint8_t* memoryRecord,
                                     TVLMRecordId& recordId) {
  CheckPrepared();
  // Stamped before any work, since an insert can add a page to the list or change counts that kept
  // walks rely on.
  Changed();
  TVLMPageHold hold;
  const Placement placement = PageWithRoom(session);
  const int32_t withRoom = placement.PageNo;
  if (withRoom >= 0) {
    hold = TVLMPageHold(FetchRecordPage(session, withRoom));
    // A listed page that is no record page of this table raises 20143, carrying the count the
    // index has for it.
    if (!hold.Get())
      throw EVLMException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                          {withRoom, index_->ReadValue(session, withRoom)});
  } else {
    hold = TVLMPageHold(pages_.AddPage(session, kVLMRecordPageType));
    // The new page is marked as owned by this table; FetchRecordPage checks that mark through
    // VLMIsRecordPageOf.
    hold->SetOwner(0, tableId_);
  }
  TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
  const int32_t slot = page.LowestFree();
  // Reached only when the page's bitmap is full although the index counted room on it.
  if (slot == TVLMRecordPage::kNoSlot)
    throw EVLMException(20141, "Cannot add record to page. Page is full");
  VLMMemoryToStored(
      *fields_,
      std::span<const uint8_t>(memoryRecord, static_cast<size_t>(fields_->MemoryRecordLength())),
      stored_);
  std::memcpy(page.Slot(static_cast<uint32_t>(slot)), stored_.data(), storedLength_);
  page.SetUsed(static_cast<uint32_t>(slot), true);
  hold->SetDirty(true);
  const int32_t pageNo = hold->PageNo();
  // The record page is released before the index is written, so no record page is held while the
  // index changes.
  hold.Reset();
  // Nothing changed the index since the search, so the last page's entry is where it was.
  if (placement.Last)
    index_->WriteValueAt(session, placement.Path, placement.Count + 1u);
  else
    index_->AddValue(session, pageNo, 1);
  ++recordCount_;
  changeCounter_ = NextCounter(changeCounter_);
  recordId = TVLMRecordId{pageNo, static_cast<uint16_t>(slot)};
  return true;
}

// Update never calls Changed: the page list and which slots are used stay the same, so kept walks
// remain valid. The record count is untouched, and a missing page or empty slot returns false
// without raising the change counter.
bool TVLMDiskRecordManager::Update(int32_t session, const uint8_t* memoryRecord,
                                   const TVLMRecordId& recordId) {
  CheckPrepared();
  TVLMPageHold hold(FetchRecordPage(session, recordId.PageNo));
  if (!hold.Get()) return false;
  TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
  if (!page.Used(recordId.Slot)) return false;
  VLMMemoryToStored(
      *fields_,
      std::span<const uint8_t>(memoryRecord, static_cast<size_t>(fields_->MemoryRecordLength())),
      stored_);
  std::memcpy(page.Slot(recordId.Slot), stored_.data(), storedLength_);
  hold->SetDirty(true);
  changeCounter_ = NextCounter(changeCounter_);
  return true;
}

// Returns false with no counter change when the page is absent or the slot is already empty.
bool TVLMDiskRecordManager::Delete(int32_t session, const TVLMRecordId& recordId) {
  CheckPrepared();
  Changed();
  TVLMPageHold hold(FetchRecordPage(session, recordId.PageNo));
  if (!hold.Get()) return false;
  TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
  if (!page.Used(recordId.Slot)) return false;
  page.SetUsed(recordId.Slot, false);
  // The record's bytes do not linger in the slot.
  std::memset(page.Slot(recordId.Slot), 0, storedLength_);
  hold->SetDirty(true);
  const uint32_t left = page.CountUsed();
  // The hold is dropped first, so a page freed below is not still held. The count written
  // afterwards is the page's remaining count, 0 for a freed page.
  hold.Reset();
  if (left == 0) pages_.DeletePage(session, recordId.PageNo);
  index_->SetValue(session, recordId.PageNo, left);
  // A slot is now free, so the next full last page should search the index again.
  noRoomElsewhere_ = false;
  --recordCount_;
  changeCounter_ = NextCounter(changeCounter_);
  return true;
}

// Example with used slots 2 and 5: first gives slot 2, and the walk's Last is cleared because slot
// 5 follows. Last gives slot 5, and a kept walk would record page and 5 as Last. Only forward
// calls pass a walk.
TVLMRecordId TVLMDiskRecordManager::EdgeRecord(int32_t session, int32_t pageNo, bool first,
                                               uint8_t* memoryRecord, TVLMRecordWalk* walk) {
  TVLMPageHold hold(FetchRecordPage(session, pageNo));
  int32_t slot = TVLMRecordPage::kNoSlot;
  if (hold.Get()) {
    TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
    slot = first ? page.NextUsed(0) : page.PriorUsed(static_cast<int32_t>(recordsPerPage_) - 1);
    if (slot != TVLMRecordPage::kNoSlot && memoryRecord)
      ToMemory(page.Slot(static_cast<uint32_t>(slot)), memoryRecord);
    if (slot != TVLMRecordPage::kNoSlot && Kept(walk))
      walk->Last = page.NextUsed(slot + 1) == TVLMRecordPage::kNoSlot
                       ? TVLMRecordId{pageNo, static_cast<uint16_t>(slot)}
                       : TVLMRecordId{};
  }
  if (slot == TVLMRecordPage::kNoSlot) {
    // Only the forward case reports the index count, read once the hold is gone; the backward case
    // raises 20144 without it.
    if (first) {
      const uint16_t listed = index_->ReadValue(session, pageNo);
      throw EVLMException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                          {pageNo, listed});
    }
    throw EVLMException(20144, "Record not found");
  }
  return TVLMRecordId{pageNo, static_cast<uint16_t>(slot)};
}

int TVLMDiskRecordManager::StepFrom(int32_t session, const TVLMRecordId& from, bool forward,
                                    TVLMRecordId& found, uint8_t* memoryRecord,
                                    TVLMRecordWalk* walk) {
  // Walks are kept only forward; a backward step drops the walk so the kept run is neither read
  // nor changed.
  if (!forward) walk = nullptr;
  // A page the walk left at its last record, unchanged since, need not be visited again.
  if (!Kept(walk) || walk->Last != from) {
    TVLMPageHold hold(FetchRecordPage(session, from.PageNo));
    // A page that can no longer be fetched, because it was freed or reused, is not an error: the
    // step goes on to the neighbouring listed page.
    if (hold.Get()) {
      TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
      const int32_t slot = forward ? page.NextUsed(static_cast<int32_t>(from.Slot) + 1)
                                   : page.PriorUsed(static_cast<int32_t>(from.Slot) - 1);
      if (slot != TVLMRecordPage::kNoSlot) {
        found = TVLMRecordId{from.PageNo, static_cast<uint16_t>(slot)};
        // Read while the page is held: a scan then visits each page once per record.
        if (memoryRecord) ToMemory(page.Slot(static_cast<uint32_t>(slot)), memoryRecord);
        if (Kept(walk))
          walk->Last = page.NextUsed(slot + 1) == TVLMRecordPage::kNoSlot ? found : TVLMRecordId{};
        return kVLMRecordFound;
      }
    }
  }
  // Page numbers strictly grow (or fall) along the index, so this walk cannot loop.
  const int32_t next = forward ? NextListedPage(session, from.PageNo, walk)
                               : index_->PriorPage(session, from.PageNo);
  if (next < 0) return forward ? kVLMAfterLast : kVLMBeforeFirst;
  found = EdgeRecord(session, next, forward, memoryRecord, walk);
  return kVLMRecordFound;
}

int TVLMDiskRecordManager::GetRecord(int32_t session, const TVLMRecordRequest& request,
                                     TVLMRecordId& found) {
  CheckPrepared();
  // An empty table answers kVLMAfterLast even for Prior requests and before any page is read.
  if (recordCount_ == 0) return kVLMAfterLast;
  int result = kVLMRecordFound;
  switch (request.Mode) {
    case TVLMGetRecordMode::Current:
      // Current mode only checks that the slot still holds a record and rereads it; it does not
      // move.
      if (!ReadRecord(session, request.RecordId, request.MemoryRecord)) return kVLMRecordNotFound;
      found = request.RecordId;
      return kVLMRecordFound;
    case TVLMGetRecordMode::Next:
      if (request.First) {
        const int32_t first = FirstListedPage(session, request.Walk);
        if (first < 0) return kVLMAfterLast;
        found = EdgeRecord(session, first, true, request.MemoryRecord, request.Walk);
      } else {
        result =
            StepFrom(session, request.RecordId, true, found, request.MemoryRecord, request.Walk);
      }
      break;
    case TVLMGetRecordMode::Prior:
      if (request.Last) {
        const int32_t last = index_->LastPage(session);
        if (last < 0) return kVLMBeforeFirst;
        // The last record is found without a walk, as nothing is kept backward.
        found = EdgeRecord(session, last, false, request.MemoryRecord);
      } else {
        result = StepFrom(session, request.RecordId, false, found, request.MemoryRecord, nullptr);
      }
      break;
  }
  return result;
}

void TVLMDiskRecordManager::ForEachRecord(
    int32_t session,
    const std::function<void(const TVLMRecordId&, const uint8_t* memoryRecord)>& visit) {
  CheckPrepared();
  if (recordCount_ == 0) return;
  // The buffer holds one converted record per slot, R x length bytes, so a full page fits without
  // reallocation.
  const size_t length = static_cast<size_t>(fields_->MemoryRecordLength());
  // The records of one page, converted while it is held; wiped at the end, as they are clear text.
  std::vector<uint8_t> records(length * recordsPerPage_);
  std::vector<uint16_t> slots;
  slots.reserve(recordsPerPage_);
  TVLMRecordWalk walk;
  try {
    // Page numbers strictly grow along the index, so the walk ends.
    for (int32_t pageNo = FirstListedPage(session, &walk); pageNo >= 0;
         pageNo = NextListedPage(session, pageNo, &walk)) {
      slots.clear();
      {
        TVLMPageHold hold(FetchRecordPage(session, pageNo));
        if (hold.Get()) {
          TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
          for (int32_t slot = page.NextUsed(0); slot != TVLMRecordPage::kNoSlot;
               slot = page.NextUsed(slot + 1)) {
            ToMemory(page.Slot(static_cast<uint32_t>(slot)),
                     records.data() + slots.size() * length);
            slots.push_back(static_cast<uint16_t>(slot));
          }
        }
      }
      // An empty result also covers a listed page that could not be fetched as this table's record
      // page.
      if (slots.empty()) {
        const uint16_t listed = index_->ReadValue(session, pageNo);
        throw EVLMException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                            {pageNo, listed});
      }
      for (size_t i = 0; i < slots.size(); ++i)
        visit(TVLMRecordId{pageNo, slots[i]}, records.data() + i * length);
    }
  } catch (...) {
    SecureWipe(records);
    throw;
  }
  SecureWipe(records);
}

// A null memoryRecord turns this into a check that the slot still holds a record.
bool TVLMDiskRecordManager::ReadRecord(int32_t session, const TVLMRecordId& recordId,
                                       uint8_t* memoryRecord) {
  CheckPrepared();
  TVLMPageHold hold(FetchRecordPage(session, recordId.PageNo));
  if (!hold.Get()) return false;
  TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
  if (!page.Used(recordId.Slot)) return false;
  if (memoryRecord) ToMemory(page.Slot(recordId.Slot), memoryRecord);
  return true;
}

// Example with 10 records: number 8 walks back from the last entry. If that entry counts 4, upTo
// is 10, first is 7, and NthUsed(1) gives the page's second used slot. Number 3 walks forward and
// picks NthUsed(2) on the first page whose running total passes 2.
TVLMRecordId TVLMDiskRecordManager::RecordByNumber(int32_t session, int64_t number) {
  CheckPrepared();
  if (number >= 1) {
    TVLMBTree& tree = index_->Tree();
    TVLMKeyPath path;
    // Numbers in the second half are counted back from the record count: the walk then grows
    // with the distance from the nearer end, so the last record costs what the first does.
    if (number <= recordCount_ && number > recordCount_ / 2) {
      int64_t upTo = recordCount_;  // number of the last record on the entry's page
      for (bool more = tree.Last(session, path); more && upTo > 0;
           more = tree.Prior(session, path)) {
        const IndexEntry entry = ReadIndexEntry(tree, session, path);
        const int64_t first = upTo - entry.Count + 1;
        // Entries with a count of 0 are passed over, since no number can fall on them.
        if (entry.Count > 0 && number >= first) {
          TVLMPageHold hold(FetchRecordPage(session, entry.PageNo));
          int32_t slot = TVLMRecordPage::kNoSlot;
          if (hold.Get())
            slot = TVLMRecordPage(hold.Get(), recordsPerPage_, storedLength_)
                       .NthUsed(static_cast<uint32_t>(number - first));
          if (slot == TVLMRecordPage::kNoSlot)
            throw EVLMException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                                {entry.PageNo, entry.Count});
          return TVLMRecordId{entry.PageNo, static_cast<uint16_t>(slot)};
        }
        upTo -= entry.Count;
      }
      // The counts disagree with the record count: fall back to counting from the front.
    }
    int64_t before = 0;
    for (bool more = tree.First(session, path); more; more = tree.Next(session, path)) {
      const IndexEntry entry = ReadIndexEntry(tree, session, path);
      if (before + entry.Count > number - 1) {
        TVLMPageHold hold(FetchRecordPage(session, entry.PageNo));
        int32_t slot = TVLMRecordPage::kNoSlot;
        if (hold.Get())
          slot = TVLMRecordPage(hold.Get(), recordsPerPage_, storedLength_)
                     .NthUsed(static_cast<uint32_t>(number - 1 - before));
        if (slot == TVLMRecordPage::kNoSlot)
          throw EVLMException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                              {entry.PageNo, entry.Count});
        return TVLMRecordId{entry.PageNo, static_cast<uint16_t>(slot)};
      }
      before += entry.Count;
    }
  }
  // Reached for numbers below 1 and for numbers past the counts that the index holds.
  throw EVLMException(20113, "Cannot set RecNo greater than RecordCount");
}

// Example: with 100 records, 30 on listed pages above this one, 5 used here and 2 used slots
// before this one, the number is 100 - 30 - 5 + 2 + 1 = 68.
int64_t TVLMDiskRecordManager::RecordNumber(int32_t session, const TVLMRecordId& recordId) {
  CheckPrepared();
  int64_t onPage = 0;
  int64_t usedOnPage = 0;
  {
    TVLMPageHold hold(FetchRecordPage(session, recordId.PageNo));
    if (!hold.Get()) return 0;
    TVLMRecordPage page(hold.Get(), recordsPerPage_, storedLength_);
    if (!page.Used(recordId.Slot)) return 0;
    onPage = page.UsedBefore(recordId.Slot);
    usedOnPage = page.CountUsed();
  }
  TVLMBTree& tree = index_->Tree();
  TVLMKeyPath path;
  // Pages in the upper half of the listed range count back from the record count.
  const int32_t firstPage = index_->FirstPage(session);
  const int32_t lastPage = index_->LastPage(session);
  // The split is at the middle of the listed page-number range, not at the middle of the records.
  // Pages 10 to 30 split at 20, so page 25 counts back from the end.
  if (firstPage >= 0 && recordId.PageNo > firstPage + (lastPage - firstPage) / 2) {
    int64_t after = 0;
    for (bool more = tree.Last(session, path); more; more = tree.Prior(session, path)) {
      const IndexEntry entry = ReadIndexEntry(tree, session, path);
      if (entry.PageNo <= recordId.PageNo) break;
      after += entry.Count;
    }
    const int64_t number = recordCount_ - after - usedOnPage + onPage + 1;
    // An answer outside 1 to recordCount_ shows the counts disagree with the record count, so the
    // front count below decides.
    if (number >= 1 && number <= recordCount_) return number;
    // The counts disagree with the record count: count from the front instead.
  }
  int64_t before = 0;
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path)) {
    const IndexEntry entry = ReadIndexEntry(tree, session, path);
    if (entry.PageNo >= recordId.PageNo) break;
    before += entry.Count;
  }
  return before + onPage + 1;
}

// Example with 10 records per page: page 3, slot 4 gives bit 34, and RecordIdOfBit turns 34 back
// into page 3, slot 4.
int64_t TVLMDiskRecordManager::BitNumber(const TVLMRecordId& recordId) const {
  return int64_t{recordId.PageNo} * recordsPerPage_ + recordId.Slot;
}

TVLMRecordId TVLMDiskRecordManager::RecordIdOfBit(int64_t bitNumber) const {
  // A zero records-per-page value, before Prepare, or a negative bit gives a default record id
  // instead of dividing by zero.
  if (recordsPerPage_ == 0 || bitNumber < 0) return TVLMRecordId{};
  return TVLMRecordId{static_cast<int32_t>(bitNumber / recordsPerPage_),
                      static_cast<uint16_t>(bitNumber % recordsPerPage_)};
}

int64_t TVLMDiskRecordManager::BitCount(int32_t session) {
  CheckPrepared();
  const int32_t last = index_->LastPage(session);
  // Example: a last record page of 7 with 10 records per page gives 80 bits.
  return last < 0 ? 1 : (int64_t{last} + 1) * recordsPerPage_;
}

// Walks every entry, so the cost grows with the number of record pages; VerifyRecordCount compares
// this sum with recordCount_.
int64_t TVLMDiskRecordManager::IndexedRecordCount(int32_t session) {
  CheckPrepared();
  TVLMBTree& tree = index_->Tree();
  TVLMKeyPath path;
  int64_t total = 0;
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path))
    total += ReadIndexEntry(tree, session, path).Count;
  return total;
}

void TVLMDiskRecordManager::VerifyRecordCount(int32_t session) {
  const int64_t indexed = IndexedRecordCount(session);
  if (indexed != recordCount_)
    throw EVLMException(20292,
                        "Invalid table RecordPageIndex or MostUpdated. "
                        "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
                        {indexed, recordCount_});
}

void TVLMDiskRecordManager::Empty(int32_t session) {
  CheckPrepared();
  Changed();
  std::vector<int32_t> listed;
  TVLMBTree& tree = index_->Tree();
  TVLMKeyPath path;
  // All page numbers are gathered in one full pass of the index before any page is freed, so pages
  // are never freed while the index path is in use.
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path))
    listed.push_back(ReadIndexEntry(tree, session, path).PageNo);
  for (int32_t pageNo : listed) {
    // A damaged index must not make us free a page some other structure owns.
    TVLMPageHold hold(FetchRecordPage(session, pageNo));
    if (!hold.Get()) continue;
    hold.Reset();
    pages_.DeletePage(session, pageNo);
  }
  // The index is cleared even when some listed pages were skipped as belonging elsewhere.
  index_->Clear(session);
  noRoomElsewhere_ = false;
  recordCount_ = 0;
  changeCounter_ = NextCounter(changeCounter_);
}

// Empty runs first, so the record pages are freed while the index still lists them.
void TVLMDiskRecordManager::Drop(int32_t session) {
  Empty(session);
  index_->Drop(session);
}

void TVLMDiskRecordManager::RepairPageIndex(int32_t session, TVLMDiskPageManager& disk,
                                            const std::string& tableName) {
  CheckPrepared();
  // The repair is refused for records as long as, or longer than, the page's usable size.
  if (storedLength_ >= pages_.UsablePageSize())
    throw EVLMException(10512,
                        "Cannot repair table pages index for larg records table. Table name: "
                        "\"%s\"",
                        {tableName});
  Changed();
  try {
    index_->Clear(session);
  } catch (const EVLMException&) {
    // The old index is beyond use; its pages stay where they are and a new root takes over.
    index_->Create(session);
  }
  // Page 0 is never visited; each page from 1 up is checked in the free-space map under the disk
  // lock, which is held only for that check.
  int64_t total = 0;
  const int32_t pageCount = disk.GetPageCount();
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    {
      std::lock_guard<std::recursive_mutex> lock(disk.Lock());
      if (disk.FreeSpace().IsSystemPage(pageNo) || !disk.FreeSpace().IsPageUsed(pageNo)) continue;
    }
    // The raw header decides before the page is decrypted and cached.
    uint8_t header[kVLMPageHeaderSize];
    disk.ReadPagePartial(pageNo, 0, kVLMPageHeaderSize, header);
    const int32_t counter = GetI32(header + 4);
    // Pages of another type or owner, or with a counter outside 0 to kVLMMaxPageCounter, are
    // skipped without being fetched.
    if (GetU16(header + 8) != kVLMRecordPageType || GetI32(header + 22) != tableId_ ||
        counter < 0 || counter > kVLMMaxPageCounter)
      continue;
    TVLMPageHold hold(FetchRecordPage(session, pageNo));
    if (!hold.Get()) continue;
    const uint32_t count = TVLMRecordPage(hold.Get(), recordsPerPage_, storedLength_).CountUsed();
    hold.Reset();
    // Record pages with no used slots are left out of the new index; the total becomes the record
    // count.
    if (count == 0) continue;
    index_->SetValue(session, pageNo, count);
    total += count;
  }
  recordCount_ = total;
  changeCounter_ = NextCounter(changeCounter_);
  noRoomElsewhere_ = false;
}

// Appends to `pages` without clearing it: first each listed record page in index order, then the
// pages of the index tree itself.
void TVLMDiskRecordManager::CollectPages(int32_t session, std::vector<int32_t>& pages) {
  CheckPrepared();
  TVLMBTree& tree = index_->Tree();
  TVLMKeyPath path;
  for (bool more = tree.First(session, path); more; more = tree.Next(session, path))
    pages.push_back(ReadIndexEntry(tree, session, path).PageNo);
  VLMCollectTreePages(session, tree, pages);
}

}  // namespace vlm
