// The cursor operations that change a table's structure or take conditions as text: indexes
// added, dropped, found or created on demand; fields renamed and copied; key navigation; filters
// and Locate conditions parsed through the registered condition parser.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "engine/file/exception.h"
#include "engine/tables/database_data.h"
#include "engine/tables/index_bulk_build.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/record_value_reader.h"
#include "engine/tables/table_data.h"
#include "engine/tables/table_store.h"

namespace vlm {

namespace {

// The registered parser, guarded by gParserMutex. VLMSetConditionParser replaces it, and
// VLMParseCondition copies it out under the lock.
std::mutex gParserMutex;
TVLMConditionParser gParser;

// Splits on ';' and trims spaces and tabs at both ends, dropping empty names. For example, "A;
// ;B;" gives {"A","B"}. Because the test is start <= size, the segment after the last ';' is still
// examined, and an empty text gives no names.
std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) out.emplace_back(name);
    start = end + 1;
  }
  return out;
}

// Names are matched with VLMSameObjectName, not by exact bytes.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (VLMSameObjectName(n, name)) return true;
  return false;
}

// The columns an index must have for these lists.
std::vector<TVLMIndexColumn> ColumnsOf(const TVLMFieldDefs& fields, std::string_view names,
                                       std::string_view descending,
                                       std::string_view caseInsensitive) {
  const std::vector<std::string> list = SplitNames(names);
  const std::vector<std::string> down = SplitNames(descending);
  const std::vector<std::string> folded = SplitNames(caseInsensitive);
  std::vector<TVLMIndexColumn> columns;
  for (const std::string& name : list) {
    const int32_t fieldNo = fields.IndexOfName(name);
    if (fieldNo < 0) throw EVLMException(30343, "Field '%s' not found", {name});
    const bool text = IsStringStorageType(fields[fieldNo].StorageType());
    // Each column takes the field's own stored spelling. Case folding is set only for string
    // fields, so listing a non-text field as case-insensitive has no effect. MaxIndexedSize keeps
    // its default here.
    columns.push_back({fields[fieldNo].Name(), Listed(down, name), text && Listed(folded, name)});
  }
  return columns;
}

// Names and direction must match in order. The case flag counts only for string fields, and
// MaxIndexedSize is never compared, so an index with a different key length still counts as the
// same.
bool SameColumns(const TVLMFieldDefs& fields, const std::vector<TVLMIndexColumn>& have,
                 const std::vector<TVLMIndexColumn>& want) {
  if (have.size() != want.size()) return false;
  for (size_t i = 0; i < have.size(); ++i) {
    if (!VLMSameObjectName(have[i].FieldName, want[i].FieldName) ||
        have[i].Descending != want[i].Descending)
      return false;
    const int32_t fieldNo = fields.IndexOfName(have[i].FieldName);
    const bool text = fieldNo >= 0 && IsStringStorageType(fields[fieldNo].StorageType());
    if (text && have[i].CaseInsensitive != want[i].CaseInsensitive) return false;
  }
  return true;
}

// Draws 128 random bits and prints them in 8-4-4-4-12 hex groups after a fixed prefix; the result
// is at most 54 characters, which fits the 64-byte buffer. The mutex serialises the shared
// generator, and callers still loop on a name collision.
std::string NewTemporaryIndexName() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  uint64_t a, b;
  {
    std::lock_guard<std::mutex> lock(mutex);
    a = random();
    b = random();
  }
  char text[64];
  std::snprintf(text, sizeof(text), "TEMPORARY_INDEX_{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                static_cast<unsigned>(a & 0xFFFF), static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace

void VLMSetConditionParser(TVLMConditionParser parser) {
  std::lock_guard<std::mutex> lock(gParserMutex);
  gParser = std::move(parser);
}

std::unique_ptr<TVLMRecordPredicate> VLMParseCondition(const TVLMFieldDefs& fields,
                                                       std::string_view text,
                                                       const TVLMConditionOptions& options,
                                                       const TVLMVariant* value) {
  // The parser is copied under the lock and called outside it, so a long parse does not hold
  // gParserMutex and a concurrent replacement cannot change the parser during the call.
  TVLMConditionParser parser;
  {
    std::lock_guard<std::mutex> lock(gParserMutex);
    parser = gParser;
  }
  // This is the case where no parser has been registered.
  if (!parser) throw EVLMException(30036, "Condition texts are not available");
  return parser(fields, text, options, value);
}

// ---- Conditions from text -------------------------------------------------------------------

class TVLMLocalCursor::TLargeValues final : public TVLMRecordValueReader {
 public:
  // Lets condition code read a large field value: it tries the table's disk blob manager first,
  // then its managed blob values, and throws when the store has neither.
  explicit TLargeValues(TVLMLocalCursor& cursor) : cursor_(cursor) {}
  std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) override {
    TVLMTableData& table = cursor_.Table();
    if (TVLMDiskBlobManager* disk = table.Store().Blobs())
      return TVLMBlobRecordValueReader(*disk, cursor_.fields_, cursor_.Session())
          .ReadLargeValue(fieldNo, record);
    if (TVLMBlobManager* blobs = table.Store().BlobValues())
      return TVLMManagedRecordValueReader(*blobs, cursor_.fields_, cursor_.Session())
          .ReadLargeValue(fieldNo, record);
    // The field number is checked against the range before it is used to look up a name for the
    // message.
    throw EVLMException(
        kVLMErrLargeValueField, "Field '%s' holds a large value; it is read through a stream",
        {fieldNo >= 0 && fieldNo < cursor_.fields_.Count() ? cursor_.fields_[fieldNo].Name()
                                                           : std::string()});
  }

 private:
  TVLMLocalCursor& cursor_;
};

TVLMRecordValueReader& TVLMLocalCursor::LargeValueReader() {
  // The reader is created once and then reused. Condition options keep a pointer to it, so it
  // lives as long as the cursor.
  if (!largeValues_) largeValues_ = std::make_unique<TLargeValues>(*this);
  return *largeValues_;
}

void TVLMLocalCursor::SetFilterText(std::string_view text, const TVLMConditionOptions& options) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  Table();
  // The options are copied so that filling LargeValues leaves the caller's options untouched.
  TVLMConditionOptions withValues = options;
  withValues.LargeValues = &LargeValueReader();
  // Parsed first: a text that fails leaves the filter in force.
  SetFilter(VLMParseCondition(fields_, text, withValues));
}

bool TVLMLocalCursor::LocateByExpression(std::string_view text, const TVLMConditionOptions& options,
                                         const TVLMVariant* value) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  Table();
  TVLMConditionOptions withValues = options;
  withValues.LargeValues = &LargeValueReader();
  std::unique_ptr<TVLMRecordPredicate> condition =
      VLMParseCondition(fields_, text, withValues, value);
  // The parsed condition is owned here and freed once Locate returns.
  return Locate(*condition);
}

// ---- Indexes ------------------------------------------------------------------------------

void TVLMLocalCursor::IndexesChanged() {
  // Positions in the list move when indexes are added or dropped, so the active index is found
  // again by name. If it is gone, the cursor drops to no index and resets to before the first
  // record.
  if (!indexName_.empty()) {
    const int32_t indexNo = Table().Indexes().IndexOfName(indexName_);
    if (indexNo < 0) {
      indexName_.clear();
      indexId_ = -1;
      bof_ = true;
      eof_ = false;
    } else {
      indexId_ = indexNo;
    }
  }
  ConditionsChanged();
  // Cached rows were read in the order of the old index, so they are discarded.
  cache_.Clear();
}

void TVLMLocalCursor::AddIndex(const TVLMIndexDef& index) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  TVLMTableStore& store = table.Store();
  TVLMIndexDefs& indexes = table.Indexes();
  TVLMConstraintDefs& constraints = table.Constraints();
  const TVLMFieldDefs& fields = table.Fields();
  // Every check runs before the list changes, so a rejected definition leaves no trace.
  if (indexes.IndexOfName(index.Name()) >= 0)
    throw EVLMException(20022, "Cannot create index '%s'. Index already exists", {index.Name()});
  if (index.Columns().empty())
    throw EVLMException(20022, "Cannot create index '%s'. No fields specified", {index.Name()});
  for (const TVLMIndexColumn& column : index.Columns()) {
    const int32_t fieldNo = fields.IndexOfName(column.FieldName);
    if (fieldNo < 0) throw EVLMException(30343, "Field '%s' not found", {column.FieldName});
    if (IsBlobStorageType(fields[fieldNo].StorageType()))
      throw EVLMException(20022, "Cannot create index '%s'. Field '%s' cannot be indexed",
                          {index.Name(), column.FieldName});
  }
  // The caller's definition is cloned. It gets a fresh object ID, root -1 so the build allocates
  // one, and version 0; a temporary index is tied to this session.
  std::unique_ptr<TVLMIndexDef> def = index.Clone();
  def->SetObjectID(store.NextObjectID());
  def->SetRootPageNo(-1);
  def->SetIndexVersion(0);
  if (def->Temporary()) def->SetOwnerSessionID(Session());
  // The definitions are written out only when neither the index nor the table is temporary.
  const bool stored = !def->Temporary() && !store.Temporary();
  const std::string name = def->Name();
  indexes.Add(std::move(def));
  // Add took ownership of def, so the stored definition is looked up again by name.
  TVLMIndexDef& added = *indexes.FindName(name);
  // Records the constraint count so the catch block can remove exactly the rules added here.
  const int32_t constraintCount = constraints.Count();
  try {
    TVLMBTreeRecordIndex tree(store.Pages(), fields, added, &store);
    VLMBuildRecordIndex(Session(), tree, store);
    if (added.Unique() || added.Primary()) {
      // Existing records must already keep the rule the index will enforce.
      std::vector<uint8_t> previous(scratch_.size()), current(scratch_.size());
      bool first = true;
      TVLMKeyPath start;
      if (tree.Tree().First(Session(), start)) {
        tree.FillBitmap(Session(), start, nullptr, [&](const TVLMRecordId& id, int64_t) {
          if (!store.ReadRecord(Session(), id, current.data()))
            throw EVLMException(20170, "Cannot read record %d %d", {id.PageNo, id.Slot});
          if (!first && tree.CompareRecords(previous.data(), current.data()) == 0) {
            if (added.Primary())
              throw EVLMException(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                                  {name});
            throw EVLMException(30320, "Constraint unique '%s' violated. Duplicate found.", {name});
          }
          first = false;
          // After the swap, previous holds the record just read without copying it.
          previous.swap(current);
          return true;
        });
      }
      // Only a stored index gets a Unique or PrimaryKey rule among the constraints. A temporary
      // one is checked but has no rule recorded.
      if (stored) {
        std::unique_ptr<TVLMConstraintDefUnique> rule =
            added.Primary() ? std::make_unique<TVLMConstraintDefPrimary>()
                            : std::make_unique<TVLMConstraintDefUnique>();
        rule->SetObjectID(store.NextObjectID());
        rule->SetTargetName(name);
        for (const TVLMIndexColumn& column : added.Columns())
          rule->Columns().push_back({column.FieldName, 0});
        constraints.Add(std::move(rule));
        constraints.SetTableName(table.TableName());
        constraints.NameUnnamed(table.TableName());
        constraints.ResolveTargets(fields, indexes);
      }
    }
    table.ReopenIndexes();
    if (stored) store.WriteMetadata(Session());
    if (AutoCommit()) db.CommitSession(Session());
  } catch (...) {
    while (constraints.Count() > constraintCount) constraints.Delete(constraints.Count() - 1);
    const int32_t at = indexes.IndexOfName(name);
    if (at >= 0) indexes.Delete(at);
    table.ReopenIndexes();
    if (AutoCommit()) db.RollbackSession(Session());
    for (TVLMLocalCursor* cursor : table.Cursors()) cursor->IndexesChanged();
    throw;
  }
  // Every cursor on the table re-resolves its active index, including this cursor.
  for (TVLMLocalCursor* cursor : table.Cursors()) cursor->IndexesChanged();
}

void TVLMLocalCursor::DeleteIndex(const std::string& name) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  TVLMIndexDefs& indexes = table.Indexes();
  TVLMConstraintDefs& constraints = table.Constraints();
  const int32_t indexNo = indexes.IndexOfName(name);
  if (indexNo < 0) throw EVLMException(20021, "Cannot delete index '%s'. Index not found", {name});
  const bool stored = !indexes[indexNo].Temporary() && !table.Store().Temporary();
  try {
    // The tree is dropped first; its rules and definition are removed only after the drop returns.
    table.Index(indexNo).Drop(Session());
    // The rules the index enforced go with it.
    for (int32_t i = constraints.Count() - 1; i >= 0; --i) {
      const TVLMConstraintDef& rule = constraints[i];
      if ((rule.ConstraintType() == TVLMConstraintType::Unique ||
           rule.ConstraintType() == TVLMConstraintType::PrimaryKey) &&
          VLMSameObjectName(rule.TargetName(), name))
        constraints.Delete(i);
    }
    indexes.Delete(indexNo);
    table.ReopenIndexes();
    if (stored) table.Store().WriteMetadata(Session());
    if (AutoCommit()) db.CommitSession(Session());
  } catch (...) {
    if (AutoCommit()) db.RollbackSession(Session());
    for (TVLMLocalCursor* cursor : table.Cursors()) cursor->IndexesChanged();
    throw;
  }
  // The name leaves ownIndexes_ only after the drop succeeds.
  std::erase_if(ownIndexes_, [&](const std::string& own) { return VLMSameObjectName(own, name); });
  for (TVLMLocalCursor* cursor : table.Cursors()) cursor->IndexesChanged();
}

void TVLMLocalCursor::DeleteAllIndexes() {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMIndexDefs& indexes = Table().Indexes();
  // Each drop shortens the list: bounded by its length at the start.
  for (int32_t left = indexes.Count(); left > 0 && indexes.Count() > 0; --left)
    DeleteIndex(indexes[indexes.Count() - 1].Name());
}

bool TVLMLocalCursor::IndexExists(std::string_view fields, std::string_view descending,
                                  std::string_view caseInsensitive) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  const std::vector<TVLMIndexColumn> want =
      ColumnsOf(table.Fields(), fields, descending, caseInsensitive);
  for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
    const TVLMIndexDef& def = table.Indexes()[i];
    // Another cursor's temporary index may go at any time.
    if (def.Temporary() && !Listed(ownIndexes_, def.Name())) continue;
    if (SameColumns(table.Fields(), def.Columns(), want)) return true;
  }
  return false;
}

// An existing matching index is reused, whether persistent or one of this cursor's own
// temporaries. Otherwise a temporary index is built under a fresh random name. The name is
// recorded in ownIndexes_ only after AddIndex succeeds, so a failed build leaves nothing to drop.
std::string TVLMLocalCursor::FindOrCreateIndex(std::string_view fields, std::string_view descending,
                                               std::string_view caseInsensitive,
                                               const std::vector<int32_t>& maxIndexedSizes) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  std::vector<TVLMIndexColumn> want =
      ColumnsOf(table.Fields(), fields, descending, caseInsensitive);
  for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
    const TVLMIndexDef& def = table.Indexes()[i];
    if (def.Temporary() && !Listed(ownIndexes_, def.Name())) continue;
    if (SameColumns(table.Fields(), def.Columns(), want)) return def.Name();
  }
  // The requested key lengths apply only to a new index; an entry of zero or less, or a missing
  // one, keeps the default.
  for (size_t i = 0; i < want.size() && i < maxIndexedSizes.size(); ++i)
    if (maxIndexedSizes[i] > 0) want[i].MaxIndexedSize = maxIndexedSizes[i];
  std::string name;
  do {
    name = NewTemporaryIndexName();
  } while (table.Indexes().IndexOfName(name) >= 0);
  TVLMIndexDef def(name, std::move(want));
  def.SetTemporary(true);
  AddIndex(def);
  ownIndexes_.push_back(name);
  return name;
}

void TVLMLocalCursor::DropOwnIndexes() {
  // Each name is popped before its drop, so a failing drop is not retried, and names already gone
  // are skipped.
  while (!ownIndexes_.empty()) {
    const std::string name = ownIndexes_.back();
    ownIndexes_.pop_back();
    try {
      if (Table().Indexes().IndexOfName(name) >= 0) DeleteIndex(name);
    } catch (const EVLMException&) {
      // The table closes anyway; a temporary index is never stored with the definitions.
    }
  }
}

// ---- Fields ---------------------------------------------------------------------------------

void TVLMLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  TVLMFieldDefs& fields = table.Fields();
  const int32_t fieldNo = fields.IndexOfName(oldName);
  if (fieldNo < 0) throw EVLMException(30343, "Field '%s' not found", {oldName});
  const int32_t other = fields.IndexOfName(newName);
  // An empty name is refused. Renaming a field to a name that matches only itself, for instance in
  // different letter case, is allowed.
  if (newName.empty() || (other >= 0 && other != fieldNo))
    throw EVLMException(30344, "Cannot rename field '%s'. Field '%s' already exists",
                        {oldName, newName});
  const std::string was = fields[fieldNo].Name();
  // Renames the field, every index column that names it, NotNull and Check rules that target it,
  // and the columns of Unique and PrimaryKey rules. The same lambda run with its arguments swapped
  // undoes the rename.
  auto rename = [&](const std::string& from, const std::string& to) {
    fields[fieldNo].SetName(to);
    for (auto& index : table.Indexes())
      for (TVLMIndexColumn& column : index->Columns())
        if (VLMSameObjectName(column.FieldName, from)) column.FieldName = to;
    for (auto& rule : table.Constraints()) {
      if (rule->ConstraintType() == TVLMConstraintType::NotNull ||
          rule->ConstraintType() == TVLMConstraintType::Check) {
        if (VLMSameObjectName(rule->TargetName(), from)) rule->SetTargetName(to);
      } else if (auto* unique = dynamic_cast<TVLMConstraintDefUnique*>(rule.get())) {
        for (auto& column : unique->Columns())
          if (VLMSameObjectName(column.FieldName, from)) column.FieldName = to;
      }
    }
  };
  // The rename is applied before writing so the stored metadata carries the new name.
  rename(was, newName);
  try {
    table.ReopenIndexes();
    table.Store().WriteMetadata(Session());
    if (AutoCommit()) db.CommitSession(Session());
  } catch (...) {
    // On failure the old name is restored in every place before the indexes are reopened and the
    // session is rolled back.
    rename(newName, was);
    table.ReopenIndexes();
    if (AutoCommit()) db.RollbackSession(Session());
    throw;
  }
  for (TVLMLocalCursor* cursor : table.Cursors()) {
    // Each open cursor holds its own copy of the fields, renamed at the same field number.
    cursor->fields_[fieldNo].SetName(newName);
    cursor->IndexesChanged();
  }
}

void TVLMLocalCursor::CopyField(int32_t fieldNo, TVLMLocalCursor& target, int32_t targetFieldNo) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  Table();
  target.Table();
  if (fieldNo < 0 || fieldNo >= fields_.Count())
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields_.Count()});
  if (targetFieldNo < 0 || targetFieldNo >= target.fields_.Count())
    throw EVLMException(kVLMErrSetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {targetFieldNo, target.fields_.Count()});
  const TVLMFieldDef& from = fields_[fieldNo];
  const TVLMFieldDef& to = target.fields_[targetFieldNo];
  const bool fromBlob = IsBlobStorageType(from.StorageType());
  const bool toBlob = IsBlobStorageType(to.StorageType());
  // When either side is a large value, the whole value passes through a byte string. A null source
  // writes an empty large value into a large-value target, or null into any other target.
  if (fromBlob || toBlob) {
    // Large values go through streams; text meets them as its bytes.
    std::string bytes;
    bool isNull = VLMIsFieldNull(buffer_.data(), fieldNo);
    if (fromBlob) {
      if (!isNull) {
        TVLMLocalBLOBStream& in = OpenBlob(TVLMBlobOpenMode::Read, fieldNo);
        const int64_t size = in.Size();
        bytes.resize(static_cast<size_t>(size));
        in.Seek(0, TVLMSeekOrigin::kBeginning);
        // A short read still closes the stream before throwing.
        if (in.Read(bytes.data(), size) != size) {
          CloseBlob(fieldNo);
          throw EVLMException(20170, "Cannot read field '%s'", {from.Name()});
        }
        CloseBlob(fieldNo);
      }
    } else if (!isNull) {
      bytes = GetFieldValue(fieldNo).AsString();
    }
    if (toBlob) {
      TVLMLocalBLOBStream& out = target.OpenBlob(TVLMBlobOpenMode::Write, targetFieldNo);
      if (!bytes.empty()) out.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
      target.CloseBlob(targetFieldNo);
    } else {
      TVLMVariant value;
      if (!isNull) value.SetAsString(bytes);
      target.SetFieldValue(targetFieldNo, value);
    }
    return;
  }
  // When storage type, size and in-memory size all match, the raw in-memory bytes and the null
  // flag are copied with no conversion.
  if (from.StorageType() == to.StorageType() && from.Size() == to.Size() &&
      from.MemoryDataSize() == to.MemoryDataSize()) {
    const bool isNull = VLMIsFieldNull(buffer_.data(), fieldNo);
    std::memcpy(target.buffer_.data() + to.MemoryOffset(), buffer_.data() + from.MemoryOffset(),
                static_cast<size_t>(from.MemoryDataSize()));
    VLMSetFieldNull(target.buffer_.data(), targetFieldNo, isNull);
    return;
  }
  // Every other pair of types is converted through a variant.
  target.SetFieldValue(targetFieldNo, GetFieldValue(fieldNo));
}

void TVLMLocalCursor::SetKeyNavigation(std::string_view keyFields, int32_t keyFieldCount) {
  TVLMDatabaseData& db = *session_.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData& table = Table();
  const std::vector<std::string> names = SplitNames(keyFields);
  // No names or a count of zero or less turns key navigation off instead of failing.
  if (names.empty() || keyFieldCount <= 0) {
    keyFieldCount_ = 0;
    ConditionsChanged();
    return;
  }
  // An index serves when its first columns name these fields in this order. For example, {A,B}
  // matches an index on (A,B,C) but not one on (B,A).
  auto leads = [&](int32_t i) {
    const auto& columns = table.Indexes()[i].Columns();
    if (columns.size() < names.size()) return false;
    for (size_t k = 0; k < names.size(); ++k)
      if (!VLMSameObjectName(columns[k].FieldName, names[k])) return false;
    return true;
  };
  // The active index serves when it leads with these fields: its direction and case were
  // chosen for a reason.
  const bool keepActive = indexId_ >= 0 && indexId_ < table.Indexes().Count() && leads(indexId_);
  int32_t best = keepActive ? indexId_ : -1;
  // Otherwise the leading index with the fewest columns wins; ties go to the first in the list,
  // and other cursors' temporary indexes are skipped.
  for (int32_t i = 0; i < table.Indexes().Count() && !keepActive; ++i) {
    const TVLMIndexDef& def = table.Indexes()[i];
    if (def.Temporary() && !Listed(ownIndexes_, def.Name())) continue;
    if (leads(i) && (best < 0 || def.Columns().size() < table.Indexes()[best].Columns().size()))
      best = i;
  }
  if (best < 0) throw EVLMException(20021, "Index '%s' not found", {std::string(keyFields)});
  // The index is switched only when a different one was chosen.
  if (best != indexId_) SetIndexName(table.Indexes()[best].Name());
  keyFieldCount_ = keyFieldCount;
  ConditionsChanged();
}

}  // namespace vlm
