// Where a table lives: its internal files, metadata and header data, and the page-level create,
// open, empty and drop of a table.
#include "engine/tables/disk_table_storage.h"

#include <algorithm>
#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/streams/memory_stream.h"
#include "engine/system/table_list_file.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/def_stream.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/record_page.h"
#include "engine/tables/tree_page_list.h"

namespace vlm {

namespace {

// Moves a table between its page-level form and the objects that work on it. Create checks the
// definitions, gives out object ids and writes the internal files, page indexes, index trees,
// header data and metadata in the system session, adding the table-list entry last and committing.
// Open goes from the list entry to the metadata (definitions and page-index roots); Prepare then
// builds the record and BLOB managers from those, and header data fills the counters. After that,
// open_ gates every call through CheckOpen, and each successful record change rewrites header
// data.
constexpr uint16_t kMetadataPageType = static_cast<uint16_t>(TVLMPageType::TableMetaData);
constexpr uint16_t kMostUpdatedPageType = static_cast<uint16_t>(TVLMPageType::TableMostUpdated);
// Table metadata is kept zlib-compressed at level 1.
constexpr uint8_t kMetadataAlgorithm = 1;
// Passed with kMetadataAlgorithm to every metadata write, in Create and in WriteMetadata alike.
constexpr uint8_t kMetadataMode = 1;

// The header-data writer and reader both raise this one error, so a size that fails either check
// reports 20164.
[[noreturn]] void RaiseHeaderData() {
  throw EVLMException(20164, "Invalid table header data");
}

// Rolls the system session back and reloads the table list (whose in-memory copy may hold an
// entry the rollback took away).
void UndoSystemSession(TVLMDiskDatabaseData& database) noexcept {
  // Each step has its own try, so a failed rollback still reloads the list; nothing escapes, which
  // leaves the caller's rethrow to carry the original error.
  try {
    database.Pages().RollbackSession(kVLMSystemSession);
  } catch (...) {
  }
  try {
    database.Tables().Load();
  } catch (...) {
  }
}

// Runs before Create takes any lock or touches a page. Traced through the BLOB checks: algorithm 2
// with mode 5 passes, while 2 with mode 0, 1 with mode 10 and algorithm 4 with any mode all raise
// 10085. Non-BLOB fields skip these checks.
void CheckDefinitions(const TVLMDiskPageManager& pages, TVLMTableDefinition& definition) {
  if (definition.Fields.Count() == 0)
    throw EVLMException(20128, "Error creating table - no fields were specified");
  for (const auto& field : definition.Fields) {
    if (!IsBlobStorageType(field->StorageType())) continue;
    if (field->BlobBlockSize() <= 0)
      throw EVLMException(10421, "BLOB block size should be > 0 for field %s", {field->Name()});
    const uint8_t algorithm = field->BlobCompressionAlgorithm();
    const uint8_t mode = field->BlobCompressionMode();
    // bzip2 has no block size 0, and no library takes an algorithm or mode out of range: such a
    // field could never store a value.
    if (algorithm > 3 || mode > 9 || (algorithm == 2 && mode == 0))
      throw EVLMException(10085,
                          "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, "
                          "OutSize = %d",
                          {algorithm, mode, 0, 0});
  }
  // The layout must be computed first, because StoredRecordLength is what the page check reads; a
  // length that leaves no room for one record per usable page raises 20174.
  definition.Fields.ComputeLayout();
  if (VLMRecordsPerPage(pages.UsablePageSize(),
                        static_cast<uint32_t>(definition.Fields.StoredRecordLength())) == 0)
    throw EVLMException(20174,
                        "Cannot create table. Record is too large to fit in current database "
                        "page. Please increase page size of database file or decrease record size");
}

// Overwrites the whole vector with one slot per field. With three fields where only the second is
// autoinc and starts at 100, the result is {0, 100, 0}.
void InitialAutoinc(const TVLMFieldDefs& fields, std::vector<int64_t>& counters) {
  counters.assign(static_cast<size_t>(fields.Count()), 0);
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (IsAutoincColumnType(fields[i].ColumnType()))
      counters[static_cast<size_t>(i)] = fields[i].AutoincInitialValue();
}

std::vector<uint8_t> HeaderDataBytes(const std::vector<int64_t>& autoinc, int32_t changeCounter,
                                     int64_t recordCount, int32_t fieldCount) {
  // The layout is a 4-byte counter count, 8 bytes per counter, a 4-byte change counter and a
  // 4-byte record count. Three counters give 4 + 24 + 4 + 4 = 36 bytes, against a limit of 32 * 3
  // + 32 = 128.
  const size_t length = 4 + 8 * autoinc.size() + 4 + 4;
  // The buffer the header data is built in holds 32 bytes per field and 32 more.
  if (length > 32 * static_cast<size_t>(fieldCount) + 32) RaiseHeaderData();
  std::vector<uint8_t> bytes(length);
  PutI32(bytes.data(), static_cast<int32_t>(autoinc.size()));
  for (size_t i = 0; i < autoinc.size(); ++i) PutI64(bytes.data() + 4 + 8 * i, autoinc[i]);
  PutI32(bytes.data() + 4 + 8 * autoinc.size(), changeCounter);
  PutI32(bytes.data() + 8 + 8 * autoinc.size(), static_cast<int32_t>(recordCount));
  return bytes;
}

// ReadMetadata reads these parts back in the same order (fields, indexes, constraints, then the
// two 4-byte roots), so the two must change together. blobRoot is -1 for a table with no BLOB
// field.
std::vector<uint8_t> MetadataBytes(const TVLMTableDefinition& definition, int32_t recordRoot,
                                   int32_t blobRoot) {
  TVLMMemoryStream stream;
  definition.Fields.WriteToStream(stream);
  definition.Indexes.WriteToStream(stream);
  definition.Constraints.WriteToStream(stream);
  uint8_t roots[8];
  PutI32(roots, recordRoot);
  PutI32(roots + 4, blobRoot);
  stream.Write(roots, sizeof roots);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The pages of a transacted internal file's chain, each once.
void CollectChain(TVLMDiskPageManager& pages, int32_t session, int32_t firstPage, uint16_t type,
                  std::vector<int32_t>& out) {
  TVLMChainWalk walk(pages);
  // A chain ends at page -1. A page the walk refuses to visit again stops it with 30388 instead of
  // looping, and the count reports how many pages were visited.
  for (int32_t pageNo = firstPage; pageNo != -1;) {
    if (!walk.Visit(pageNo))
      throw EVLMException(30388,
                          "Cannot Read %% bytes from internal file. FileSize=%d. ReadSize=%d, "
                          "Count=%d",
                          {0, 0, static_cast<int64_t>(walk.Visited())});
    out.push_back(pageNo);
    TVLMPageHold page(pages.GetPage(session, pageNo, false, type));
    pageNo = page->NextPageNo();
  }
}

}  // namespace

// The three internal files are bound to the page manager and their page types here, but only Open
// opens them, on the pages the table list names.
TVLMDiskTableStorage::TVLMDiskTableStorage(TVLMDiskDatabaseData& database)
    : database_(database),
      pages_(database.Pages()),
      metadata_(pages_, kMetadataPageType),
      mostUpdated_(pages_, kMostUpdatedPageType),
      locks_(pages_) {}

TVLMDiskTableStorage::~TVLMDiskTableStorage() {
  try {
    Close();
  } catch (...) {
  }
}

// The definitions are checked before the tables lock and the page lock are taken, and the list is
// reloaded under both locks, so the duplicate test (30395) sees other connections' tables.
int32_t TVLMDiskTableStorage::Create(TVLMDiskDatabaseData& database, const std::string& name,
                                     TVLMTableDefinition& definition) {
  TVLMDiskPageManager& pages = database.Pages();
  CheckDefinitions(pages, definition);
  TVLMTablesLock tablesLock(database);
  std::lock_guard<std::recursive_mutex> pageLock(pages.Lock());
  database.Tables().Load();
  if (database.Tables().Contains(name))
    throw EVLMException(30395, "Cannot create table. Table '%s' already exists", {name});
  const int32_t session = kVLMSystemSession;
  try {
    // Ids are drawn in this order: the table first, then every field, index and constraint, each
    // id written back into the definition.
    const int32_t tableId = pages.NextObjectID();
    for (auto& field : definition.Fields) field->SetObjectID(pages.NextObjectID());
    for (auto& index : definition.Indexes) index->SetObjectID(pages.NextObjectID());
    for (auto& constraint : definition.Constraints) constraint->SetObjectID(pages.NextObjectID());
    definition.Constraints.SetTableName(name);
    // Constraints get the table name and their generated names before their targets are resolved
    // against the new fields and indexes.
    definition.Constraints.NameUnnamed(name);
    definition.Constraints.ResolveTargets(definition.Fields, definition.Indexes);

    // The internal files in this order decide the page numbers a new table gets.
    TVLMInternalDBTransactedAccessFile metadata(pages, kMetadataPageType);
    TVLMInternalDBTransactedAccessFile mostUpdated(pages, kMostUpdatedPageType);
    TVLMTableLocksFile locks(pages);
    const int32_t metadataPage = metadata.Create(session);
    const int32_t mostUpdatedPage = mostUpdated.Create(session);
    const int32_t locksPage = locks.Create(database.MaxConnections());

    TVLMDiskRecordManager records(pages, tableId);
    records.Prepare(definition.Fields);
    const int32_t recordRoot = records.CreatePageIndex(session);
    TVLMDiskBlobManager blobs(pages, definition.Fields);
    // Without a BLOB field there is no BLOB-page index, and -1 goes into the metadata as its root.
    const int32_t blobRoot = blobs.HasBlobFields() ? blobs.Store().CreatePageIndex(session) : -1;

    std::vector<int64_t> autoinc;
    InitialAutoinc(definition.Fields, autoinc);
    // Fresh header data holds each field's initial autoinc value, change counter 0 and record
    // count 0.
    const std::vector<uint8_t> header = HeaderDataBytes(autoinc, 0, 0, definition.Fields.Count());
    mostUpdated.WriteWhole(session, header.data(), static_cast<int32_t>(header.size()));
    for (auto& index : definition.Indexes) {
      if (index->Temporary()) continue;
      // No record source is given, because the new table has no records to put in the tree.
      TVLMBTreeRecordIndex tree(pages, definition.Fields, *index, nullptr);
      tree.Build(session);
    }
    const std::vector<uint8_t> meta = MetadataBytes(definition, recordRoot, blobRoot);
    metadata.WriteWhole(session, meta.data(), static_cast<int32_t>(meta.size()), kMetadataAlgorithm,
                        kMetadataMode);

    // The list entry is added only after every page is written, and both become durable at one
    // commit; a failure before that leaves UndoSystemSession to roll back and reload the list.
    database.Tables().Add(
        TVLMTableListEntry{name, tableId, metadataPage, mostUpdatedPage, locksPage});
    pages.CommitSession(session);
    return tableId;
  } catch (...) {
    UndoSystemSession(database);
    throw;
  }
}

bool TVLMDiskTableStorage::Open(int32_t session, const std::string& name, bool repair) {
  if (open_) throw EDatabaseError("Table " + name_ + " is already open");
  std::lock_guard<std::recursive_mutex> pageLock(pages_.Lock());
  // Another connection may have changed the list since it was read.
  database_.Tables().Load();
  const TVLMTableListEntry entry = database_.Tables().Find(name);
  bool repaired = false;
  try {
    name_ = entry.Name;
    tableId_ = entry.TableId;
    metadata_.Open(entry.MetadataPage);
    mostUpdated_.Open(entry.MostUpdatedPage);
    locks_.Open(entry.LocksPage);
    ReadMetadata(session);
    Prepare();
    // open_ is set before the header read because ReadHeaderData and ForEachRecord both check it.
    open_ = true;
    if (!repair) {
      ReadHeaderData(session);
      // Counts that disagree mean a damaged table: say so now (the answer is to open it for
      // repair) rather than hand out wrong record numbers later. With other processes writing,
      // the two reads need not belong to the same moment, so only a single user checks.
      if (!pages_.MultiUser()) records_->VerifyRecordCount(session);
    } else {
      // Only an EVLMException from the read or the count check turns into a repair; any other
      // error goes to the outer catch and leaves the table closed.
      try {
        ReadHeaderData(session);
        records_->VerifyRecordCount(session);
      } catch (const EVLMException&) {
        records_->RepairPageIndex(session, pages_, name_);
        // Counters no stored record has reached yet; autoinc fields take the largest value
        // stored, so no number is given twice.
        InitialAutoinc(Fields(), autoinc_);
        // Worked case: an autoinc field starting at 1 whose stored values are 5, 9 and 7 ends with
        // counter 9; null values are skipped.
        ForEachRecord(session, [&](const TVLMRecordId&, const uint8_t* record) {
          for (int32_t i = 0; i < Fields().Count(); ++i) {
            if (!IsAutoincColumnType(Fields()[i].ColumnType()) || VLMIsFieldNull(record, i))
              continue;
            TVLMVariant value;
            VLMGetFieldValue(Fields(),
                             std::span<const uint8_t>(
                                 record, static_cast<size_t>(Fields().MemoryRecordLength())),
                             i, value, 10317);
            autoinc_[static_cast<size_t>(i)] =
                std::max(autoinc_[static_cast<size_t>(i)], value.AsLargeInt());
          }
        });
        // Metadata is rewritten so the stored record-index root matches the rebuilt index, and all
        // of it is committed in the caller's session.
        WriteMetadata(session);
        WriteHeaderData(session);
        pages_.CommitSession(session);
        repaired = true;
      }
    }
  } catch (...) {
    open_ = false;
    records_.reset();
    blobs_.reset();
    metadata_.Close();
    mostUpdated_.Close();
    locks_.Close();
    throw;
  }
  return repaired;
}

void TVLMDiskTableStorage::Close() {
  if (!open_) return;
  open_ = false;
  // The BLOB manager is taken out first and closed last, so if its Close raises, open_ is already
  // false and every other part is already closed.
  std::unique_ptr<TVLMDiskBlobManager> blobs = std::move(blobs_);
  records_.reset();
  metadata_.Close();
  mostUpdated_.Close();
  locks_.Close();
  if (blobs) blobs->Close();
}

void TVLMDiskTableStorage::CheckOpen() const {
  if (!open_) throw EDatabaseError("Table is not open");
}

void TVLMDiskTableStorage::ReadMetadata(int32_t session) {
  const std::vector<uint8_t> bytes = metadata_.ReadAll(session);
  TVLMMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.Seek(0, TVLMSeekOrigin::kBeginning);
  TVLMTableDefinition definition;
  definition.Fields.ReadFromStream(stream);
  definition.Indexes.ReadFromStream(stream);
  definition.Constraints.ReadFromStream(stream);
  uint8_t roots[8];
  if (stream.Read(roots, sizeof roots) != sizeof roots)
    TVLMDefStreamReader::Fail(kVLMErrIndexRootPage, "page index roots");
  // The roots must be eight whole bytes and there must be at least one field. definition_ is
  // replaced only after both checks, so a failed read leaves the previous definitions in place.
  if (definition.Fields.Count() == 0) TVLMDefStreamReader::Fail(kVLMErrFieldCount, "no fields");
  recordIndexRoot_ = GetI32(roots);
  blobIndexRoot_ = GetI32(roots + 4);
  definition_ = std::move(definition);
}

// Depends on ReadMetadata having set definition_ and the two roots. The counters hold initial
// autoinc values until ReadHeaderData replaces them.
void TVLMDiskTableStorage::Prepare() {
  records_ = std::make_unique<TVLMDiskRecordManager>(pages_, tableId_);
  records_->Prepare(Fields());
  records_->OpenPageIndex(recordIndexRoot_);
  blobs_ = std::make_unique<TVLMDiskBlobManager>(pages_, Fields());
  blobs_->Store().OpenPageIndex(blobIndexRoot_);
  InitialAutoinc(Fields(), autoinc_);
}

void TVLMDiskTableStorage::ReadHeaderData(int32_t session) {
  CheckOpen();
  const std::vector<uint8_t> bytes = mostUpdated_.ReadAll(session);
  const int32_t fieldCount = Fields().Count();
  if (bytes.size() < 4) RaiseHeaderData();
  const int32_t count = GetI32(bytes.data());
  // With 3 fields, the data must say 3 and be 36 to 128 bytes long: at least 4 + 8 * 3 + 8, at
  // most 32 * 3 + 32. A negative record count also raises 20164.
  const size_t expected = 4 + 8 * static_cast<size_t>(fieldCount) + 8;
  if (count != fieldCount || bytes.size() < expected ||
      bytes.size() > 32 * static_cast<size_t>(fieldCount) + 32)
    RaiseHeaderData();
  std::vector<int64_t> autoinc(static_cast<size_t>(count));
  for (size_t i = 0; i < autoinc.size(); ++i) autoinc[i] = GetI64(bytes.data() + 4 + 8 * i);
  const int32_t changeCounter = GetI32(bytes.data() + 4 + 8 * autoinc.size());
  const int32_t recordCount = GetI32(bytes.data() + 8 + 8 * autoinc.size());
  if (recordCount < 0) RaiseHeaderData();
  // Counters are taken only after every check has passed, so a bad header leaves the previous
  // values.
  autoinc_ = std::move(autoinc);
  records_->SetCounters(recordCount, changeCounter);
  blobs_->Store().ForgetRoom();
}

void TVLMDiskTableStorage::WriteHeaderData(int32_t session) {
  CheckOpen();
  // Sizes the counters to the field count, padding with 0, so the count written matches
  // Fields().Count().
  autoinc_.resize(static_cast<size_t>(Fields().Count()), 0);
  const std::vector<uint8_t> bytes = HeaderDataBytes(autoinc_, records_->ChangeCounter(),
                                                     records_->RecordCount(), Fields().Count());
  mostUpdated_.WriteWhole(session, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TVLMDiskTableStorage::WriteMetadata(int32_t session) {
  CheckOpen();
  // The roots come from the live managers, not from the values read at open, so a page index whose
  // root has moved is stored correctly.
  const std::vector<uint8_t> bytes =
      MetadataBytes(definition_, records_->PageIndexRoot(), blobs_->Store().PageIndexRoot());
  metadata_.WriteWhole(session, bytes.data(), static_cast<int32_t>(bytes.size()),
                       kMetadataAlgorithm, kMetadataMode);
}

void TVLMDiskTableStorage::ResetAutoinc() {
  InitialAutoinc(Fields(), autoinc_);
}

void TVLMDiskTableStorage::Empty(int32_t session) {
  CheckOpen();
  std::lock_guard<std::recursive_mutex> pageLock(pages_.Lock());
  // Large values are dropped record by record while the records still exist, since they are
  // reached through them; shared BLOB pages go after.
  ForEachRecord(session, [&](const TVLMRecordId&, const uint8_t* record) {
    blobs_->DropRecordValues(session, record);
  });
  blobs_->Store().ClearSharedPages(session);
  records_->Empty(session);
  for (auto& index : Indexes()) {
    // Indexes without a root page have no tree to clear; each cleared index's version is raised by
    // one.
    if (index->RootPageNo() < 0) continue;
    TVLMBTreeRecordIndex tree(pages_, Fields(), *index, this);
    tree.Open();
    tree.Clear(session);
    index->SetIndexVersion(index->IndexVersion() + 1);
  }
  // Counters go back to their initial values, and header data is written in the caller's session
  // without a commit.
  ResetAutoinc();
  WriteHeaderData(session);
}

void TVLMDiskTableStorage::Drop() {
  CheckOpen();
  TVLMTablesLock tablesLock(database_);
  std::lock_guard<std::recursive_mutex> pageLock(pages_.Lock());
  const int32_t session = kVLMSystemSession;
  try {
    // Same order as Empty: values through their records before the records, then page indexes,
    // index trees and internal files.
    ForEachRecord(session, [&](const TVLMRecordId&, const uint8_t* record) {
      blobs_->DropRecordValues(session, record);
    });
    blobs_->Store().ClearSharedPages(session);
    blobs_->Store().DropPageIndex(session);
    records_->Drop(session);
    for (auto& index : Indexes()) {
      if (index->RootPageNo() < 0) continue;
      TVLMBTreeRecordIndex tree(pages_, Fields(), *index, this);
      tree.Open();
      tree.Drop(session);
    }
    metadata_.Delete(session);
    mostUpdated_.Delete(session);
    // The locks file's pages are freed one by one through the page manager.
    for (int32_t pageNo : locks_.File().Pages()) pages_.DeletePage(session, pageNo);
    database_.Tables().Delete(name_);
    pages_.CommitSession(session);
  } catch (...) {
    UndoSystemSession(database_);
    throw;
  }
  // Reached only after the commit. On failure the storage stays open, and its destructor closes
  // it.
  blobs_->Cache().Clear();
  Close();
}

bool TVLMDiskTableStorage::InsertRecord(int32_t session, uint8_t* memoryRecord,
                                        TVLMRecordId& recordId) {
  CheckOpen();
  try {
    // Values are flushed first so the stored record refers to them. A refused insert or an
    // exception restores them, and only success releases the flushed copies.
    blobs_->FlushValues(session, memoryRecord);
    if (!records_->Insert(session, memoryRecord, recordId)) {
      blobs_->RestoreFlushed(memoryRecord);
      return false;
    }
    WriteHeaderData(session);
  } catch (...) {
    blobs_->RestoreFlushed(memoryRecord);
    throw;
  }
  blobs_->ReleaseFlushed(memoryRecord);
  return true;
}

bool TVLMDiskTableStorage::UpdateRecord(int32_t session, uint8_t* memoryRecord,
                                        const TVLMRecordId& recordId) {
  CheckOpen();
  try {
    // The record must exist before any value is flushed; a null buffer only tests the slot.
    if (!records_->ReadRecord(session, recordId, nullptr)) return false;
    blobs_->FlushValues(session, memoryRecord);
    if (!records_->Update(session, memoryRecord, recordId)) {
      blobs_->RestoreFlushed(memoryRecord);
      return false;
    }
    WriteHeaderData(session);
  } catch (...) {
    blobs_->RestoreFlushed(memoryRecord);
    throw;
  }
  blobs_->ReleaseFlushed(memoryRecord);
  return true;
}

bool TVLMDiskTableStorage::DeleteRecord(int32_t session, uint8_t* memoryRecord,
                                        const TVLMRecordId& recordId) {
  CheckOpen();
  // Values are deleted after the existence check and before the record itself; the buffer is freed
  // only when both steps succeed.
  if (!records_->ReadRecord(session, recordId, nullptr)) return false;
  blobs_->DeleteValues(session, memoryRecord);
  if (!records_->Delete(session, recordId)) return false;
  WriteHeaderData(session);
  blobs_->FreeRecord(memoryRecord);
  return true;
}

bool TVLMDiskTableStorage::ReadRecord(int32_t session, const TVLMRecordId& recordId,
                                      uint8_t* memoryRecord) {
  CheckOpen();
  blobs_->FreeRecord(memoryRecord, true);
  return records_->ReadRecord(session, recordId, memoryRecord);
}

int TVLMDiskTableStorage::StepRecord(int32_t session, TVLMRecordRequest request,
                                     TVLMRecordId& found, uint8_t* memoryRecord) {
  CheckOpen();
  blobs_->FreeRecord(memoryRecord, true);
  // The request is a copy, so setting the buffer here does not reach the caller's request.
  request.MemoryRecord = memoryRecord;
  return records_->GetRecord(session, request, found);
}

void TVLMDiskTableStorage::ForEachRecordId(int32_t session,
                                           const std::function<bool(const TVLMRecordId&)>& visit) {
  CheckOpen();
  TVLMRecordWalk walk;
  TVLMRecordRequest request;
  // The first call starts with First set, and each later call resumes after the last id found; any
  // result other than found ends the walk.
  request.Mode = TVLMGetRecordMode::Next;
  request.First = true;
  request.Walk = &walk;
  TVLMRecordId found;
  while (records_->GetRecord(session, request, found) == kVLMRecordFound) {
    if (!visit(found)) return;
    request.First = false;
    request.RecordId = found;
  }
}

bool TVLMDiskTableStorage::ReadIndexedRecord(int32_t session, const TVLMRecordId& recordId,
                                             uint8_t* memoryRecord) {
  CheckOpen();
  // Unlike ReadRecord, this does not release the buffer's cache entries first.
  return records_->ReadRecord(session, recordId, memoryRecord);
}

void TVLMDiskTableStorage::ForEachRecord(
    int32_t session,
    const std::function<void(const TVLMRecordId&, const uint8_t* memoryRecord)>& visit) {
  CheckOpen();
  records_->ForEachRecord(session, visit);
}

// Appends to pages without clearing it or removing duplicates, in this order: internal-file
// chains, locks-file pages, record pages, shared BLOB pages, each record's BLOB pages, then every
// index tree that has a root.
void TVLMDiskTableStorage::CollectPages(int32_t session, std::vector<int32_t>& pages) {
  CheckOpen();
  std::lock_guard<std::recursive_mutex> pageLock(pages_.Lock());
  CollectChain(pages_, session, metadata_.FirstPage(), kMetadataPageType, pages);
  CollectChain(pages_, session, mostUpdated_.FirstPage(), kMostUpdatedPageType, pages);
  pages.insert(pages.end(), locks_.File().Pages().begin(), locks_.File().Pages().end());
  records_->CollectPages(session, pages);
  blobs_->Store().CollectSharedPages(session, pages);
  ForEachRecord(session, [&](const TVLMRecordId&, const uint8_t* record) {
    blobs_->CollectRecordPages(session, record, pages);
  });
  for (auto& index : Indexes()) {
    if (index->RootPageNo() < 0) continue;
    TVLMBTreeRecordIndex tree(pages_, Fields(), *index, this);
    tree.Open();
    VLMCollectTreePages(session, tree.Tree(), pages);
  }
}

}  // namespace vlm
