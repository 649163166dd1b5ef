// Carrying out the definition statements on the table layer: building field, index and
// constraint definitions from the parsed columns, creating, dropping, emptying and renaming
// tables, adding and dropping indexes, restructuring a table with its records kept, and
// SELECT ... INTO.
#include "engine/sql/ddl_statements.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "engine/file/exception.h"
#include "engine/sql/ddl_target.h"
#include "engine/sql/expression.h"
#include "engine/sql/row_set.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/database_data.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"

namespace vlm {

namespace {

// The %s receives the name of the refused operation, such as "CreateTable".
constexpr const char* kInTransaction = "Cannot perform '%s' operation on a database in transaction";

// The three collections a table is created from. They are filled together so that indexes and
// constraints can refer to fields already added.
struct TDefinition {
  TVLMFieldDefs Fields;
  TVLMIndexDefs Indexes;
  TVLMConstraintDefs Constraints;
};

// The database of a statement's target.
TVLMTargetDatabase Where(const TVLMCursorSession& session, const TVLMDDLTableTarget& target) {
  // The database comes from the target's MEMORY flag, database name and password. Statements then
  // work through that session, which need not be the caller's.
  return TVLMTargetDatabase(session, target.InMemory, target.DatabaseName, target.Password);
}

bool InTransaction(const TVLMCursorSession& session) {
  // InTransaction is an optional callback; when it is empty, the session never counts as being in
  // a transaction.
  return session.InTransaction && session.InTransaction();
}

void RefuseInTransaction(const TVLMCursorSession& session, int32_t code, std::string_view what) {
  if (InTransaction(session)) throw EVLMException(code, kInTransaction, {what});
}

std::string TextOf(const std::exception& error) {
  // Engine errors give their message text; any other exception gives what().
  if (const auto* engine = dynamic_cast<const EVLMException*>(&error)) return engine->Text();
  return error.what();
}

// Runs `step`; any failure but the statement's own errors (`own`) becomes `code` with `format`
// wrapped around the failure's text.
template <typename F>
void Wrapped(int32_t code, std::string_view format, std::initializer_list<int32_t> own, F&& step) {
  try {
    step();
  } catch (const EVLMException& error) {
    // Codes listed in `own` pass through unchanged. Every other failure is rethrown as `code`,
    // with its text placed in `format`, and its own code is lost.
    if (std::find(own.begin(), own.end(), error.NativeError()) != own.end()) throw;
    throw EVLMException(code, format, {error.Text()});
  } catch (const std::exception& error) {
    throw EVLMException(code, format, {std::string(error.what())});
  }
}

std::unique_ptr<TVLMFieldDef> BuildField(const TSQLFieldDef& def) {
  // DEFAULT NOW and its kind only work when text defaults are recognised as expressions.
  VLMRegisterDefaultExpressions();
  // The five autoinc settings are always copied from the definition. The default, compression and
  // block size are set only when they were written.
  auto field = std::make_unique<TVLMFieldDef>(def.Name, def.ColumnType, def.Size);
  if (def.HasDefault) field->SetDefaultValue(def.DefaultValue);
  if (def.HasBlobCompressionAlgorithm)
    field->SetBlobCompressionAlgorithm(def.BlobCompressionAlgorithm);
  if (def.HasBlobCompressionMode) field->SetBlobCompressionMode(def.BlobCompressionMode);
  if (def.HasBlobBlockSize) field->SetBlobBlockSize(def.BlobBlockSize);
  field->SetAutoincIncrement(def.AutoincIncrement);
  field->SetAutoincInitialValue(def.AutoincInitialValue);
  field->SetAutoincMinValue(def.AutoincMinValue);
  field->SetAutoincMaxValue(def.AutoincMaxValue);
  field->SetAutoincCycled(def.AutoincCycled);
  return field;
}

// Relies on the whole-number storage types lying next to each other in the enumeration, from
// ShortInt to Cardinal.
constexpr bool IsWholeNumberStorageType(TVLMStorageType t) {
  return static_cast<int>(t) >= static_cast<int>(TVLMStorageType::ShortInt) &&
         static_cast<int>(t) <= static_cast<int>(TVLMStorageType::Cardinal);
}

// A bound of a check constraint in the field's own type; a missing one is Null of that type.
// A strict bound (`step` +1 for >, -1 for <) becomes the nearest whole number inside it, which
// only whole-number fields can store exactly.
TVLMVariant Bound(bool given, const TVLMVariant& value, int step, const std::string& field,
                  TVLMStorageType storageType) {
  // A missing bound is stored as a Null of the field's storage type rather than left out, so every
  // check has both ends in that type.
  TVLMVariant bound;
  if (!given || value.IsNull()) {
    bound.Clear(storageType);
    return bound;
  }
  bound.Assign(value, true);
  // step is 0 for inclusive bounds, which are only converted. Strict bounds are turned into
  // inclusive ones here.
  if (step != 0) {
    if (!IsWholeNumberStorageType(storageType))
      throw EVLMException(kVLMErrCheckStrict,
                          "A check with > or < needs a column of whole numbers, but '%s' is %s",
                          {field, std::string(StorageTypeName(storageType))});
    // Example: "> 2.5" gives floor 2, plus 1, an inclusive minimum of 3. "< 2.5" gives ceil 3,
    // minus 1, an inclusive maximum of 2.
    int64_t edge = 0;
    // Whole-number bounds step directly: "> 5" becomes an inclusive minimum of 6.
    if (IsWholeNumberStorageType(bound.DataType())) {
      edge = bound.AsLargeInt();
    } else {
      const double real = bound.AsFloat();
      // 2^63 as a double: anything at or beyond it leaves no whole number to step to.
      if (!std::isfinite(real) || std::fabs(real) >= 9223372036854775808.0)
        throw EVLMException(kVLMErrCheckStrict, "The check on '%s' admits no value", {field});
      // x > 2.5 is x > 2, and x < 2.5 is x < 3: the step then goes inward from there.
      edge = static_cast<int64_t>(step > 0 ? std::floor(real) : std::ceil(real));
    }
    // A strict bound at the int64 limit, such as "> 9223372036854775807", has no whole number
    // beyond it, so the check could never pass and is refused.
    if ((step > 0 && edge == std::numeric_limits<int64_t>::max()) ||
        (step < 0 && edge == std::numeric_limits<int64_t>::min()))
      throw EVLMException(kVLMErrCheckStrict, "The check on '%s' admits no value", {field});
    bound = TVLMVariant(TVLMStorageType::LargeInt);
    bound.SetAsLargeInt(edge + step);
  }
  // Conversion to the field's storage type comes last, after any stepping done in LargeInt.
  bound.ConvertTo(storageType);
  return bound;
}

// The check constraint of a column's bounds, unnamed; nullptr without bounds.
std::unique_ptr<TVLMConstraintDefCheck> RangeCheck(const TSQLFieldDef& def,
                                                   TVLMStorageType storageType) {
  // A check made only of IS NOT NULL sets no bound, so it yields no check constraint here.
  if (!def.HasMinValue && !def.HasMaxValue) return nullptr;
  auto check = std::make_unique<TVLMConstraintDefCheck>("", def.Name);
  check->SetMinValue(
      Bound(def.HasMinValue, def.MinValue, def.MinExclusive ? 1 : 0, def.Name, storageType));
  check->SetMaxValue(
      Bound(def.HasMaxValue, def.MaxValue, def.MaxExclusive ? -1 : 0, def.Name, storageType));
  return check;
}

// The not-null and check constraints a column asks for, unnamed.
void AddFieldConstraints(const TSQLFieldDef& def, TVLMStorageType storageType,
                         TVLMConstraintDefs& constraints) {
  // NOT NULL and the range become two separate constraints, both without a name.
  if (def.Required) constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", def.Name));
  if (auto check = RangeCheck(def, storageType)) constraints.Add(std::move(check));
}

bool TargetsField(const TVLMConstraintDef& constraint, std::string_view field) {
  // Only NOT NULL and CHECK constraints belong to a single column. Unique and primary-key
  // constraints are matched through their index instead.
  return (constraint.ConstraintType() == TVLMConstraintType::NotNull ||
          constraint.ConstraintType() == TVLMConstraintType::Check) &&
         VLMSameObjectName(constraint.TargetName(), field);
}

// An unnamed index is named after its kind and columns: C_PK$a$b, C_Unique$a, i$a.
std::string IndexName(const TSQLIndexDef& def) {
  // Example: an unnamed primary key on (a, b) becomes C_PK$a$b, and a plain unnamed index on c
  // becomes i$c.
  if (!def.Name.empty()) return def.Name;
  std::string name = def.Primary ? "C_PK" : def.Unique ? "C_Unique" : "i";
  for (const TVLMIndexColumn& column : def.Columns) name += "$" + column.FieldName;
  return name;
}

void AddIndex(const TSQLIndexDef& def, const TVLMFieldDefs& fields, TDefinition& out) {
  // Every column must exist among the fields gathered so far; the first missing one raises.
  for (const TVLMIndexColumn& column : def.Columns) {
    const int32_t fieldNo = fields.IndexOfName(column.FieldName);
    if (fieldNo < 0) throw EVLMException(30343, "Field '%s' not found", {column.FieldName});
  }
  const std::string name = IndexName(def);
  // Unnamed indexes of the same kind on the same columns get the same name and collide here. A
  // column PRIMARY KEY on a together with a table-level PRIMARY KEY (a) both give C_PK$a.
  if (out.Indexes.IndexOfName(name) >= 0)
    throw EVLMException(20022, "Cannot create index '%s'. Index already exists", {name});
  TVLMIndexDef& index = out.Indexes.AddNew(name, def.Columns, def.Unique, def.Primary);
  // A null result adds no constraint.
  if (auto constraint = VLMConstraintFromIndex(index)) out.Constraints.Add(std::move(constraint));
}

void CheckName(const std::string& name) {
  // The limit counts bytes, and the message shows only the first 32 bytes of the name.
  if (name.size() > 255)
    throw EVLMException(30342, "Name '%s' is longer than 255 characters", {name.substr(0, 32)});
}

// A cursor on one table of the session, closed when it goes.
class TTableCursor {
 public:
  // The cursor is only given the table's name here; opening, creating or deleting is left to the
  // caller.
  TTableCursor(const TVLMCursorSession& session, const std::string& table) : cursor_(session) {
    cursor_.SetTableName(table);
  }
  // A destructor that throws during unwinding ends the program, so errors from closing are
  // dropped.
  ~TTableCursor() {
    try {
      cursor_.CloseTable();
    } catch (...) {
    }
  }
  TVLMLocalCursor* operator->() { return &cursor_; }
  TVLMLocalCursor& operator*() { return cursor_; }

 private:
  TVLMLocalCursor cursor_;
};

// Opens the cursor's table and returns the database's data for it, which holds its fields,
// indexes, constraints and store.
TVLMTableData& OpenData(const TVLMCursorSession& session, TVLMLocalCursor& cursor) {
  cursor.OpenTable();
  TVLMTableData* data = session.Database->FindOpenTable(cursor.TableName());
  if (data == nullptr) throw EVLMException(20001, "Error creating table handle");
  return *data;
}

// Copies every record of `source` into `target` (both open), field `map[i]` of the source into
// field i of the target (-1: the target field keeps its default). Run as one batch: nothing is
// kept when a record fails.
void CopyRecords(TVLMLocalCursor& source, TVLMLocalCursor& target,
                 const std::vector<int32_t>& map) {
  // The batch covers the whole copy, so one failing record makes CancelBatch discard every record
  // already inserted.
  target.BeginBatch();
  try {
    source.First();
    while (source.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      target.InitRecord(true);
      for (size_t to = 0; to < map.size(); ++to) {
        const int32_t from = map[to];
        if (from < 0) continue;
        // Nulls are written explicitly, so the target field ends Null wherever the source field is
        // Null.
        if (source.IsNull(from))
          target.SetFieldValue(static_cast<int32_t>(to), TVLMVariant());
        else
          source.CopyField(from, target, static_cast<int32_t>(to));
      }
      // A record the target refuses, such as one breaking a new NOT NULL or check, stops the copy
      // with the target's status text.
      if (target.Post(true) != kVLMStatusDone) {
        std::string reason = target.StatusText();
        if (reason.empty()) reason = "Error adding record";
        throw EVLMException(kVLMErrRestructure, "%s", {reason});
      }
    }
    target.EndBatch();
  } catch (...) {
    target.CancelBatch();
    throw;
  }
}

}  // namespace

// ---- CREATE TABLE --------------------------------------------------------------------------

int64_t TVLMDDLCreateTable::Run(const TVLMCursorSession& own) {
  // The existence check and the creation run on the target database's session, under that
  // database's lock.
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  TVLMDatabaseData& db = *session.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // The existence test comes before the transaction test, so CREATE TABLE IF NOT EXISTS on an
  // existing table returns 0 even inside a transaction.
  if (db.TableExists(target_.TableName)) {
    if (ifNotExists_) return 0;
    throw EVLMException(kVLMErrTableAlreadyExists, "Cannot create table. Table '%s' already exists",
                        {target_.TableName});
  }
  RefuseInTransaction(session, kVLMErrDDLInTransaction, "CreateTable");
  // No codes pass through: every failure inside, including name and index errors, is reported as
  // an error creating the table.
  Wrapped(kVLMErrCreateTable, "Error creating table: '%s'", {}, [&] {
    CheckName(target_.TableName);
    TDefinition definition;
    for (const TSQLFieldDef& def : elements_.Fields) {
      CheckName(def.Name);
      auto field = BuildField(def);
      // The storage type comes from the built field, because the check bounds are converted to it.
      const TVLMStorageType storageType = field->StorageType();
      definition.Fields.Add(std::move(field));
      AddFieldConstraints(def, storageType, definition.Constraints);
    }
    // Indexes are added after all fields, so they may name any column of the statement.
    for (const TSQLIndexDef& def : elements_.Indexes) AddIndex(def, definition.Fields, definition);
    TTableCursor cursor(session, target_.TableName);
    cursor->CreateTable(definition.Fields, definition.Indexes, definition.Constraints);
  });
  return 0;
}

// ---- DROP TABLE, TRUNCATE TABLE, RENAME TABLE ----------------------------------------------

int64_t TVLMDDLDropTable::Run(const TVLMCursorSession& own) {
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  TVLMDatabaseData& db = *session.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // A table that is not there is already dropped, with or without IF EXISTS.
  if (!db.TableExists(target_.TableName)) return 0;
  // Reached only for an existing table, so dropping a missing table returns 0 even inside a
  // transaction.
  RefuseInTransaction(session, kVLMErrDDLDropInTransaction, "DeleteTable");
  Wrapped(kVLMErrDropTable, "Error dropping table: '%s'", {}, [&] {
    TTableCursor cursor(session, target_.TableName);
    cursor->DeleteTable();
  });
  return 0;
}

// Returns the record count read just before emptying. Unlike the statements around it, it neither
// takes the database lock nor refuses a transaction.
int64_t TVLMDDLTruncateTable::Run(const TVLMCursorSession& own) {
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  int64_t removed = 0;
  Wrapped(kVLMErrTruncateTable, "Error truncating table: '%s'", {}, [&] {
    TTableCursor cursor(session, target_.TableName);
    cursor->OpenTable();
    removed = cursor->RecordCount();
    cursor->EmptyTable();
  });
  return removed;
}

int64_t TVLMDDLRenameTable::Run(const TVLMCursorSession& own) {
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  // Errors from the rename are not wrapped and reach the caller with their own codes.
  RefuseInTransaction(session, kVLMErrDDLInTransaction, "RenameTable");
  CheckName(newName_);
  TTableCursor cursor(session, target_.TableName);
  cursor->RenameTable(newName_);
  return 0;
}

// ---- CREATE INDEX, DROP INDEX --------------------------------------------------------------

int64_t TVLMDDLCreateIndex::Run(const TVLMCursorSession& own) {
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  CheckName(index_.Name);
  TTableCursor cursor(session, target_.TableName);
  TVLMTableData& data = OpenData(session, *cursor);
  // IF NOT EXISTS compares only the name, so an existing index with that name but other columns
  // also counts.
  if (ifNotExists_ && data.Indexes().IndexOfName(index_.Name) >= 0) return 0;
  // An index made by CREATE INDEX is never primary.
  cursor->AddIndex(TVLMIndexDef(index_.Name, index_.Columns, index_.Unique, false));
  return 0;
}

int64_t TVLMDDLDropIndex::Run(const TVLMCursorSession& own) {
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  TTableCursor cursor(session, target_.TableName);
  TVLMTableData& data = OpenData(session, *cursor);
  const TVLMIndexDef* index = data.Indexes().FindName(indexName_);
  // A temporary index counts as absent, so it cannot be dropped by name.
  if (index == nullptr || index->Temporary()) {
    if (ifExists_) return 0;
    throw EVLMException(10325, "Cannot find index %s", {indexName_});
  }
  cursor->DeleteIndex(indexName_);
  return 0;
}

// ---- ALTER TABLE ---------------------------------------------------------------------------

int64_t TVLMDDLAlterTable::Run(const TVLMCursorSession& own) {
  const TVLMTargetDatabase where = Where(own, target_);
  const TVLMCursorSession& session = where.Session();
  TVLMDatabaseData& db = *session.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  RefuseInTransaction(session, kVLMErrDDLInTransaction, "AlterTable");
  // Field-exists and field-not-found errors keep their codes, including those raised by
  // Restructure's checks; every other failure becomes an alter-table error.
  Wrapped(
      kVLMErrAlterTable, "Error altering table: '%s'",
      {kVLMErrFieldAlreadyExists, kVLMErrFieldNotFoundAlter}, [&] {
        switch (action_) {
          case TAction::RenameTable: {
            CheckName(newName_);
            TTableCursor cursor(session, target_.TableName);
            cursor->RenameTable(newName_);
            break;
          }
          case TAction::RenameColumn: {
            CheckName(newName_);
            TTableCursor cursor(session, target_.TableName);
            TVLMTableData& data = OpenData(session, *cursor);
            if (data.Fields().IndexOfName(oldName_) < 0)
              throw EVLMException(kVLMErrFieldNotFoundAlter, "Field '%s' not found", {oldName_});
            // Renaming a column to a name that VLMSameObjectName finds equal to its own is not
            // treated as a duplicate.
            if (!VLMSameObjectName(oldName_, newName_) && data.Fields().IndexOfName(newName_) >= 0)
              throw EVLMException(kVLMErrFieldAlreadyExists, "Field by name '%s' already exists",
                                  {newName_});
            cursor->RenameField(oldName_, newName_);
            break;
          }
          default:
            // ADD, MODIFY and DROP all rebuild the table.
            Restructure(session);
        }
      });
  return 0;
}

// Builds a new definition from the old table and the statement, creates it under a temporary name
// and copies every record into it. It then swaps the tables by renaming, and removes the old table
// only once the new one holds its name.
void TVLMDDLAlterTable::Restructure(const TVLMCursorSession& session) {
  const std::string name = target_.TableName;
  TTableCursor source(session, name);
  TVLMTableData& data = OpenData(session, *source);
  const TVLMFieldDefs& oldFields = data.Fields();

  // The statement's own errors come first and leave everything as it was.
  std::vector<const TSQLFieldDef*> added;
  // These checks run before Wrapped, so their errors keep their codes and nothing has been created
  // yet.
  for (const TSQLFieldDef& def : elements_.Fields) {
    const bool exists = oldFields.IndexOfName(def.Name) >= 0;
    if (action_ == TAction::Add && exists) {
      // ADD with IF NOT EXISTS on an existing column drops that element quietly, together with its
      // constraints.
      if (def.IfNotExists) continue;
      throw EVLMException(kVLMErrFieldAlreadyExists, "Field by name '%s' already exists",
                          {def.Name});
    }
    if (action_ == TAction::Modify && !exists)
      throw EVLMException(kVLMErrFieldNotFoundAlter, "Field '%s' not found", {def.Name});
    // For MODIFY these are replacement definitions, for ADD new columns; `added` holds both kinds.
    added.push_back(&def);
  }
  for (const std::string& column : dropColumns_)
    if (oldFields.IndexOfName(column) < 0)
      throw EVLMException(kVLMErrFieldNotFoundAlter, "Field '%s' not found", {column});
  for (const TSQLFieldDef& check : elements_.Checks)
    if (oldFields.IndexOfName(check.Name) < 0)
      throw EVLMException(kVLMErrFieldNotFoundAlter, "Field '%s' not found", {check.Name});
  // Helpers over the statement: the ALTER CHECK for a column, whether a column is dropped, and,
  // for MODIFY only, a column's new definition.
  auto checked = [&](std::string_view field) -> const TSQLFieldDef* {
    for (const TSQLFieldDef& check : elements_.Checks)
      if (VLMSameObjectName(check.Name, field)) return &check;
    return nullptr;
  };
  auto dropped = [&](std::string_view field) {
    return std::any_of(dropColumns_.begin(), dropColumns_.end(),
                       [&](const std::string& c) { return VLMSameObjectName(c, field); });
  };
  auto modified = [&](std::string_view field) -> const TSQLFieldDef* {
    if (action_ != TAction::Modify) return nullptr;
    for (const TSQLFieldDef* def : added)
      if (VLMSameObjectName(def->Name, field)) return def;
    return nullptr;
  };

  Wrapped(kVLMErrRestructure, "Restructure table error: '%s'", {}, [&] {
    // The new definitions: kept, changed and new fields; indexes and constraints that still
    // have their fields.
    TDefinition definition;
    std::vector<int32_t> map;
    // map[i] is the old field number feeding new field i. Kept and modified fields stay in their
    // old order and take their old data.
    for (int32_t i = 0; i < oldFields.Count(); ++i) {
      const TVLMFieldDef& field = oldFields[i];
      if (dropped(field.Name())) continue;
      // A modified column is built from its new definition, but its data still comes from the old
      // column through CopyField.
      if (const TSQLFieldDef* def = modified(field.Name())) {
        CheckName(def->Name);
        definition.Fields.Add(BuildField(*def));
      } else {
        definition.Fields.Add(field.Clone());
      }
      map.push_back(i);
    }
    // New columns go at the end and map to -1, so they take no old data.
    if (action_ == TAction::Add) {
      for (const TSQLFieldDef* def : added) {
        CheckName(def->Name);
        definition.Fields.Add(BuildField(*def));
        map.push_back(-1);
      }
    }
    // Every old index is kept unless it uses a dropped column; temporary indexes are not carried
    // over.
    for (const auto& index : data.Indexes()) {
      if (index->Temporary()) continue;
      const bool lost = std::any_of(index->Columns().begin(), index->Columns().end(),
                                    [&](const TVLMIndexColumn& c) { return dropped(c.FieldName); });
      if (lost) continue;
      std::unique_ptr<TVLMIndexDef> copy = index->Clone();
      // The clone's root page and index version are set to -1 and 0 for the new table.
      copy->SetRootPageNo(-1);
      copy->SetIndexVersion(0);
      definition.Indexes.Add(std::move(copy));
    }
    // Checks on existing columns: bounds not written keep their old values, and the check keeps
    // its name.
    std::vector<std::unique_ptr<TVLMConstraintDef>> rechecked;
    for (const TSQLFieldDef& check : elements_.Checks) {
      const TVLMFieldDef* field = definition.Fields.FindName(check.Name);
      if (field == nullptr) continue;
      const TVLMConstraintDefCheck* old = nullptr;
      bool required = false;
      for (const auto& constraint : data.Constraints()) {
        if (!TargetsField(*constraint, field->Name())) continue;
        if (constraint->ConstraintType() == TVLMConstraintType::Check)
          old = static_cast<const TVLMConstraintDefCheck*>(constraint.get());
        else
          required = true;
      }
      TSQLFieldDef merged = check;
      // A NOT NULL is added only when the column has none yet, so writing IS NOT NULL again does
      // not duplicate it.
      merged.Required = check.Required && !required;
      std::unique_ptr<TVLMConstraintDefCheck> range = RangeCheck(merged, field->StorageType());
      if (range && old != nullptr) {
        range->SetName(old->Name());
        // Example: an old check of 1..9 and a new "CHECK (a <= 5)" give 1..5; the unwritten
        // minimum came in as a typed Null and is replaced by the old 1.
        if (!check.HasMinValue) range->SetMinValue(old->MinValue());
        if (!check.HasMaxValue) range->SetMaxValue(old->MaxValue());
      }
      if (merged.Required)
        rechecked.push_back(std::make_unique<TVLMConstraintDefNotNull>("", field->Name()));
      if (range) rechecked.push_back(std::move(range));
    }
    // Old constraints are cloned, with three exceptions. Column constraints of dropped or modified
    // columns are left out, as is an old check replaced by new bounds; so are unique and
    // primary-key constraints whose index, named by TargetName, did not survive.
    for (const auto& constraint : data.Constraints()) {
      const std::string& target = constraint->TargetName();
      if (TargetsField(*constraint, target) && (dropped(target) || modified(target))) continue;
      const TSQLFieldDef* check = checked(target);
      if (check && constraint->ConstraintType() == TVLMConstraintType::Check &&
          (check->HasMinValue || check->HasMaxValue))
        continue;
      if ((constraint->ConstraintType() == TVLMConstraintType::Unique ||
           constraint->ConstraintType() == TVLMConstraintType::PrimaryKey) &&
          definition.Indexes.IndexOfName(target) < 0)
        continue;
      definition.Constraints.Add(constraint->Clone());
    }
    // Modified and added columns get their constraints from their definitions here, which is why
    // the old ones of modified columns were left out above.
    for (const TSQLFieldDef* def : added) {
      const TVLMFieldDef* field = definition.Fields.FindName(def->Name);
      AddFieldConstraints(*def, field->StorageType(), definition.Constraints);
    }
    for (auto& constraint : rechecked) definition.Constraints.Add(std::move(constraint));
    // The statement's own indexes come last, so they may name any field of the new definition,
    // added ones included.
    for (const TSQLIndexDef& def : elements_.Indexes) AddIndex(def, definition.Fields, definition);
    // New constraints are named after the table they end up in, not the one they are built in.
    definition.Constraints.NameUnnamed(name);

    // Two fresh names: one for the table being built, one that the old table takes during the
    // swap.
    const std::string building = "TEMPORARY_TABLE_" + VLMNewGuidText();
    const std::string previous = "TEMPORARY_TABLE_" + VLMNewGuidText();
    {
      TTableCursor target(session, building);
      target->CreateTable(definition.Fields, definition.Indexes, definition.Constraints);
      try {
        TVLMTableData& built = OpenData(session, *target);
        // Numbers given out before stay given out.
        std::vector<int64_t>& counters = built.Store().AutoincCounters();
        const std::vector<int64_t>& oldCounters = data.Store().AutoincCounters();
        // Only fields mapped from the old table that are autoinc in the new definition take an old
        // counter; added fields keep theirs.
        for (size_t to = 0; to < map.size() && to < counters.size(); ++to) {
          const int32_t from = map[to];
          if (from >= 0 && static_cast<size_t>(from) < oldCounters.size() &&
              IsAutoincColumnType(built.Fields()[static_cast<int32_t>(to)].ColumnType()))
            counters[to] = std::max(counters[to], oldCounters[static_cast<size_t>(from)]);
        }
        CopyRecords(*source, *target, map);
        // The built table is closed before the swap renames it.
        target->CloseTable();
      } catch (...) {
        try {
          target->DeleteTable();
        } catch (...) {
        }
        throw;
      }
    }
    // The source is closed before the swap, whose renames go through the two new cursors.
    source->CloseTable();
    // Swap: the old table steps aside, the new one takes its name, then the old one goes; each
    // step is undone when a later one fails.
    TTableCursor old(session, name);
    TTableCursor fresh(session, building);
    try {
      // First step: the old table moves to `previous`. If that fails, only the built table is
      // removed.
      old->RenameTable(previous);
    } catch (...) {
      try {
        fresh->DeleteTable();
      } catch (...) {
      }
      throw;
    }
    try {
      // Second step: if the built table cannot take the name, the old table is renamed back before
      // the built one is deleted.
      fresh->RenameTable(name);
    } catch (...) {
      try {
        old->RenameTable(name);
        fresh->DeleteTable();
      } catch (...) {
      }
      throw;
    }
    try {
      // Third step: if the old table cannot be deleted, both renames are reversed and the built
      // table is deleted, so the old table keeps its name.
      old->DeleteTable();
    } catch (...) {
      try {
        fresh->RenameTable(building);
        old->RenameTable(name);
        fresh->DeleteTable();
      } catch (...) {
      }
      throw;
    }
  });
}

// ---- SELECT INTO ---------------------------------------------------------------------------

TVLMSelectResult VLMRunSelectInto(const TVLMCursorSession& own, TVLMQueryExprNode& query) {
  // The INTO target is copied because the query's own copy is cleared before the select runs.
  TVLMIntoTarget into = query.Block->Into;
  TVLMDDLTableTarget target;
  target.InMemory = into.InMemory;
  target.DatabaseName = into.DatabaseName;
  target.TableName = into.TableName;
  const TVLMTargetDatabase where = Where(own, target);
  const TVLMCursorSession& session = where.Session();
  TVLMDatabaseData& db = *session.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  // An existing table is never replaced, so a source table cannot be the target either.
  if (db.TableExists(into.TableName))
    throw EVLMException(kVLMErrIntoTableExists, "Table '%s' already exists", {into.TableName});
  // As in CREATE TABLE, the transaction is refused only after the existence test.
  RefuseInTransaction(session, kVLMErrDDLInTransaction, "CreateTable");
  // VLMRunSelect gets the query without INTO and with the caller's own session, so the source
  // tables are read through that session.
  query.Block->Into = TVLMIntoTarget();
  TVLMSelectResult result = VLMRunSelect(own, query, false);
  // A select that produces no row set leaves nothing to copy.
  if (!result.Rows)
    throw EVLMException(kVLMErrImportTable, "Error importing table. %s\n",
                        {"The query gave no rows to copy"});
  const TVLMRowSet& rows = *result.Rows;

  TDefinition definition;
  std::vector<int32_t> columns;
  for (int32_t c = 0; c < rows.ColumnCount(); ++c) {
    const TVLMResultColumn& column = rows.Columns()[static_cast<size_t>(c)];
    // Hidden columns are not copied; `columns` maps each new field to its result column.
    if (!column.Visible) continue;
    const TVLMFieldDef& source = rows.Fields()[c];
    std::string name = column.DisplayName.empty() ? column.Name : column.DisplayName;
    // When the display name is already used by another field, the column's own name is taken
    // instead.
    if (definition.Fields.IndexOfName(name) >= 0) name = column.Name;
    // Autoinc columns of the source become plain numbers: the rows keep their values.
    TVLMColumnType type = source.ColumnType();
    // An autoinc column gets the plain column type of its storage type, so the copied numbers are
    // stored as they are.
    if (IsAutoincColumnType(type)) type = StorageTypeToColumnType(source.StorageType());
    definition.Fields.Add(std::make_unique<TVLMFieldDef>(name, type, source.Size()));
    columns.push_back(c);
  }
  // Creating the table is reported as a create error; filling it, below, as an import error.
  Wrapped(kVLMErrCreateTable, "Error creating table: '%s'", {}, [&] {
    CheckName(into.TableName);
    TTableCursor cursor(session, into.TableName);
    cursor->CreateTable(definition.Fields, definition.Indexes, definition.Constraints);
  });
  TTableCursor cursor(session, into.TableName);
  try {
    cursor->OpenTable();
    cursor->BeginBatch();
    try {
      // All rows go in one batch, and CancelBatch discards them all when one fails.
      for (int64_t r = 0; r < rows.RowCount(); ++r) {
        cursor->InitRecord(false);
        const uint8_t* row = rows.Row(r);
        for (size_t i = 0; i < columns.size(); ++i) {
          const int32_t fieldNo = static_cast<int32_t>(i);
          TVLMVariant value;
          rows.GetValue(row, columns[i], value);
          // A Null value is skipped, leaving the field as InitRecord set it.
          if (value.IsNull()) continue;
          // Blob fields take the row's raw bytes, read through Large, and write them through a
          // blob stream instead of setting the variant.
          if (IsBlobStorageType(cursor->TableFields()[fieldNo].StorageType())) {
            const std::string& bytes = rows.Large(row, columns[i]);
            TVLMLocalBLOBStream& stream = cursor->OpenBlob(TVLMBlobOpenMode::Write, fieldNo);
            stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            cursor->CloseBlob(fieldNo);
            continue;
          }
          cursor->SetFieldValue(fieldNo, value);
        }
        if (cursor->Post(true) != kVLMStatusDone)
          throw EVLMException(kVLMErrImportTable, "%s", {cursor->StatusText()});
      }
      cursor->EndBatch();
    } catch (...) {
      cursor->CancelBatch();
      throw;
    }
  } catch (const std::exception& error) {
    try {
      cursor->DeleteTable();
    } catch (...) {
    }
    throw EVLMException(kVLMErrImportTable,
                        "Error importing table. Cannot copy data due to error: %s\n",
                        {TextOf(error)});
  }
  // The select's result, with its rows, goes back to the caller.
  return result;
}

}  // namespace vlm
