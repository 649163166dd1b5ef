// Constraint checks of a record against its table's constraints and indexes.
#include "engine/tables/constraint_check.h"

#include <span>
#include <vector>

#include "engine/file/exception.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"

namespace vlm {

namespace {

int32_t IndexOfConstraint(TVLMTableData& table, const TVLMConstraintDef& constraint) {
  int32_t indexNo = table.Indexes().IndexOfID(constraint.TargetID());
  if (indexNo < 0) indexNo = table.Indexes().IndexOfName(constraint.TargetName());
  return indexNo;
}

// Whether another record holds the same key in the index.
bool HasDuplicate(TVLMTableData& table, int32_t session, int32_t indexNo, const uint8_t* record,
                  const TVLMRecordId* self) {
  // An empty table cannot hold a duplicate, so the index is not searched at all.
  if (table.Records().RecordCount() == 0) return false;
  TVLMBTreeRecordIndex& index = table.Index(indexNo);
  TVLMKeyPath path;
  // Equal mode puts the path at the leftmost entry with this key; when there is none, no record
  // shares the key.
  if (!index.FindKey(session, record, nullptr, TVLMFindKeyMode::Equal, path)) return false;
  TVLMRecordId found = index.RecordIdAt(session, path);
  // On an insert (no self) any equal entry is a duplicate. On an update the leftmost equal entry
  // belonging to another record is one too. Only when the leftmost entry is self's own does the
  // search go on.
  if (self == nullptr || found != *self) return true;
  // The leftmost equal entry is the record itself: look at the one after it.
  TVLMIndexPositionCache cache;
  // Record stays null and the cache is new, so GetRecord has to find self's entry from its id
  // alone; no earlier key path is reused.
  TVLMIndexGetRequest request;
  request.Mode = TVLMGetRecordMode::Next;
  request.RecordId = *self;
  TVLMRecordId next;
  // Any result other than found counts as no duplicate. This includes self being the last entry
  // and self's record being unreadable.
  if (index.GetRecord(session, request, cache, next) != kVLMRecordFound) return false;
  // One memory record's length, the layout that ReadRecord fills and CompareRecords reads.
  std::vector<uint8_t> other(static_cast<size_t>(table.Fields().MemoryRecordLength()));
  if (!table.Store().ReadRecord(session, next, other.data())) return false;
  // Keys are compared in full (no compare lengths) and without record ids. Example: entries
  // A(self), A(record 7) give 0 and a duplicate. Entries A(self), B give nonzero and no duplicate.
  return index.CompareRecords(record, other.data()) == 0;
}

}  // namespace

// Constraints are checked in list order. The first violation returns false or throws, depending on
// raiseErrors, so later constraints are not checked.
bool VLMCheckConstraints(TVLMTableData& table, int32_t session, const uint8_t* record,
                         const TVLMRecordId* self, bool raiseErrors, const uint8_t* stored) {
  const TVLMFieldDefs& fields = table.Fields();
  // Spans the whole memory record so VLMGetFieldValue can read any field of it.
  const std::span<const uint8_t> memory(record, static_cast<size_t>(fields.MemoryRecordLength()));
  for (const auto& constraint : table.Constraints()) {
    switch (constraint->ConstraintType()) {
      case TVLMConstraintType::PrimaryKey:
      case TVLMConstraintType::Unique: {
        const auto& key = static_cast<const TVLMConstraintDefUnique&>(*constraint);
        const bool primary = constraint->ConstraintType() == TVLMConstraintType::PrimaryKey;
        if (primary) {
          // allNull can start true only when the key has columns, so a primary key without columns
          // never fails here. A column whose field name is not found leaves allNull as it is. The
          // names are joined for the message, e.g. "Id,Code".
          bool allNull = !key.Columns().empty();
          std::string names;
          for (const auto& column : key.Columns()) {
            const int32_t fieldNo = fields.IndexOfName(column.FieldName);
            if (fieldNo >= 0 && !VLMIsFieldNull(record, fieldNo)) allNull = false;
            if (!names.empty()) names += ",";
            names += column.FieldName;
          }
          // Only a key whose every column is null fails. A two-column key with one null passes on
          // to the duplicate check.
          if (allNull) {
            if (!raiseErrors) return false;
            throw EVLMException(30330,
                                "Constraint '%s' violated. Value in field '%s' cannot be null",
                                {constraint->Name(), names});
          }
        }
        const int32_t indexNo = IndexOfConstraint(table, *constraint);
        // A unique or primary constraint whose index is found neither by id nor by name gets no
        // duplicate check.
        if (indexNo < 0) break;
        if (stored != nullptr && VLMSameKeyColumns(table.Index(indexNo).KeyRef(), stored, record))
          break;
        if (HasDuplicate(table, session, indexNo, record, self)) {
          if (!raiseErrors) return false;
          if (primary)
            throw EVLMException(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                                {constraint->Name()});
          throw EVLMException(30320, "Constraint unique '%s' violated. Duplicate found.",
                              {constraint->Name()});
        }
        break;
      }
      case TVLMConstraintType::NotNull:
      case TVLMConstraintType::Check: {
        // Same lookup order as for indexes: the stored target id first, then the target name.
        int32_t fieldNo = fields.IndexOfID(constraint->TargetID());
        if (fieldNo < 0) fieldNo = fields.IndexOfName(constraint->TargetName());
        if (fieldNo < 0) {
          if (!raiseErrors) return false;
          throw EVLMException(30024, "Field #%d not found", {constraint->TargetID()});
        }
        const bool isNull = VLMIsFieldNull(record, fieldNo);
        if (constraint->ConstraintType() == TVLMConstraintType::NotNull) {
          if (!isNull) break;
          if (!raiseErrors) return false;
          throw EVLMException(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                              {constraint->Name(), fields[fieldNo].Name()});
        }
        // Check constraints skip null values and blob fields; only other values are compared with
        // the bounds.
        if (isNull || IsBlobStorageType(fields[fieldNo].StorageType())) break;
        const auto& check = static_cast<const TVLMConstraintDefCheck&>(*constraint);
        TVLMVariant value;
        VLMGetFieldValue(fields, memory, fieldNo, value, kVLMErrGetFieldNo);
        // A Null bound sets no limit on that side, and a value equal to a bound passes. Example
        // with min 1 and max 10: 0 fails here with 30029, 10 passes, and 11 fails below with
        // 30030.
        if (!check.MinValue().IsNull() && value.Compare(check.MinValue()) == kVLMCompareLess) {
          if (!raiseErrors) return false;
          throw EVLMException(
              30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
              {constraint->Name(), fields[fieldNo].Name(), check.MinValue().AsString()});
        }
        if (!check.MaxValue().IsNull() && value.Compare(check.MaxValue()) == kVLMCompareGreater) {
          if (!raiseErrors) return false;
          throw EVLMException(
              30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
              {constraint->Name(), fields[fieldNo].Name(), check.MaxValue().AsString()});
        }
        break;
      }
      default:
        // Any other constraint type fails the check or raises 30036.
        if (!raiseErrors) return false;
        throw EVLMException(30036, "Not implemented yet");
    }
  }
  // Reached only when every constraint in the list passed.
  return true;
}

}  // namespace vlm
