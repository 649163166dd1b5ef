// TVLMRowSet: a materialised intermediate or final result of a SELECT. Rows are memory
// records of one field list (so expressions evaluate on them as on a cursor's record), kept in
// a TVLMRowStore that moves them to a scratch file past its memory limit; large values live in
// a side list the record's slot points into. Columns carry their result name, display name, and the
// qualifier and source name that references in conditions resolve against.
//
// TVLMRowSetBuilder collects rows as values first and sizes text columns by the longest value,
// so computed columns never cut a value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/row_store.h"
#include "engine/sql/variant.h"
#include "engine/tables/field_def.h"
#include "engine/tables/record_value_reader.h"

namespace vlm {

// "Field '%s' not found" for a statement's reference, "Ambiguous field reference to '%s'".
inline constexpr int32_t kVLMErrColumnNotFound = 30197;
inline constexpr int32_t kVLMErrAmbiguousColumn = 30571;
inline constexpr int32_t kVLMErrAggregateMisplaced = 30569;

struct TVLMResultColumn {
  // Unique within the row set (case-insensitively): the field's name.
  std::string Name;
  std::string DisplayName;
  // What references match: the column's own name and its table's alias or name.
  std::string SourceName;
  std::string Qualifier;
  bool Visible = true;
};

class TVLMRowSet {
 public:
  TVLMRowSet() = default;
  TVLMRowSet(const TVLMRowSet&) = delete;
  TVLMRowSet& operator=(const TVLMRowSet&) = delete;

  // Sets the columns and their fields (the fields' names are replaced by the column names).
  void Define(std::vector<TVLMResultColumn> columns, const TVLMFieldDefs& fields);

  // Replaces the columns with as many others of the same fields (their names become the
  // fields' names); the rows stay.
  void Rename(std::vector<TVLMResultColumn> columns);

  const TVLMFieldDefs& Fields() const { return fields_; }
  const std::vector<TVLMResultColumn>& Columns() const { return columns_; }
  std::vector<TVLMResultColumn>& Columns() { return columns_; }
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  int32_t RecordLength() const { return length_; }

  int64_t RowCount() const {
    return permuted_ ? static_cast<int64_t>(order_.size()) : store_.Count();
  }
  // A row's record; the pointer stays valid as TVLMRowStore::Row says.
  const uint8_t* Row(int64_t row) const {
    // Sorted rows are read in an order that jumps through memory: the row a few reads ahead
    // is fetched into the cache meanwhile.
    if (permuted_) PrefetchRow(row + 8);
    return store_.Row(StoredRow(row), false);
  }
  uint8_t* Row(int64_t row) { return store_.Row(StoredRow(row), true); }
  // Appends a fresh record (every field NULL) and returns it.
  uint8_t* AppendRow();
  // The same for a caller that writes every field's bytes and Null bit next: the bytes of the
  // values are left as the store had them.
  uint8_t* AppendRowToFill();
  void RemoveLastRow();
  // Keeps the rows in the given order (indexes into the current rows; may drop rows). Rows
  // held in memory are not moved: the set reads them through the new order.
  void Reorder(const std::vector<int64_t>& order);
  void Reserve(int64_t rows) { store_.Reserve(rows); }
  // Whether rows had to be moved to a scratch file.
  bool Spilled() const { return store_.Spilled(); }

  // The value of a column; large values come back as text (or bytes) from the side list.
  void GetValue(const uint8_t* record, int32_t column, TVLMVariant& value) const;
  TVLMVariant Value(int64_t row, int32_t column) const;
  // Stores a value in a record of this row set (large values into the side list).
  void SetValue(uint8_t* record, int32_t column, const TVLMVariant& value);
  // Copies column `from` of `source`'s record into column `to` of `record`; the two fields
  // must have the same type and size.
  void CopyField(const TVLMRowSet& source, const uint8_t* sourceRecord, int32_t from,
                 uint8_t* record, int32_t to);
  // A large value's bytes (empty when NULL).
  const std::string& Large(const uint8_t* record, int32_t column) const;
  void SetLarge(uint8_t* record, int32_t column, std::string bytes);

  // The column a reference names; -1 when none. Ambiguity raises kVLMErrAmbiguousField.
  int32_t FindColumn(const std::string& qualifier, const std::string& name) const;
  // Rewrites the expression's field references to this row set's fields and prepares it.
  void Bind(TVLMExpression& expression) const;

  // Sorts stably by the columns (descending flags alongside), Nulls first.
  void Sort(const std::vector<int32_t>& columns, const std::vector<bool>& descending);
  // Drops repeated rows (equal in every visible column), keeping the first.
  void RemoveDuplicates();
  // The identity of a row's visible values, for duplicate and membership tests.
  std::string RowKey(const uint8_t* record) const;

 private:
  int64_t StoredRow(int64_t row) const {
    return permuted_ ? order_[static_cast<size_t>(row)] : row;
  }
  void PrefetchRow(int64_t row) const {
    if (row < 0 || static_cast<size_t>(row) >= order_.size()) return;
    if (const uint8_t* record = store_.Peek(order_[static_cast<size_t>(row)])) {
      __builtin_prefetch(record);
      __builtin_prefetch(record + (length_ > 0 ? length_ - 1 : 0));
    }
  }
  // Copies the stored rows `rows` in that order into a fresh store that replaces this one.
  void MoveRows(const std::vector<int64_t>& rows);
  // Stores the rows in the order they are read, so appending can go on.
  void Materialize();

  TVLMFieldDefs fields_;
  std::vector<TVLMResultColumn> columns_;
  int32_t length_ = 0;
  // Reading a row may bring its chunk back into memory, so the store changes under const.
  mutable TVLMRowStore store_;
  // While set, row r of the set is stored row order_[r].
  bool permuted_ = false;
  std::vector<int64_t> order_;
  std::vector<std::string> large_;
  // How expressions bound to this row set read its large values.
  class TLargeValues;
  mutable std::unique_ptr<TVLMRecordValueReader> largeValues_;
};

// Copies chosen columns of another row set's records into records of a row set, planned once
// for all rows: fixed-size values that lie side by side in both layouts move in one block.
class TVLMColumnCopier {
 public:
  // Column pairs[i].first of `source` goes to column pairs[i].second of `target`; the two fields
  // must have the same type and size. Both sets must outlive the copier.
  TVLMColumnCopier(const TVLMRowSet& source, TVLMRowSet& target,
                   const std::vector<std::pair<int32_t, int32_t>>& pairs);
  void Copy(const uint8_t* sourceRecord, uint8_t* record) const;

 private:
  struct TBlock {
    size_t From, To, Size;
  };
  const TVLMRowSet& source_;
  TVLMRowSet& target_;
  std::vector<std::pair<int32_t, int32_t>> fixed_;
  std::vector<std::pair<int32_t, int32_t>> large_;
  std::vector<TBlock> blocks_;
};

// The column of `columns` a reference names (its source name with a matching qualifier, else
// for an unqualified reference its result name); -1 when none. Two matches raise
// kVLMErrAmbiguousColumn.
int32_t VLMFindColumn(const std::vector<TVLMResultColumn>& columns, const std::string& qualifier,
                      const std::string& name);

// The storage type large values of a column are handed out as.
TVLMStorageType VLMLargeValueType(TVLMStorageType type);

class TVLMRowSetBuilder {
 public:
  // A column of the given type (size used only for non-text types with sizes).
  void AddColumn(TVLMResultColumn column, TVLMColumnType type, int32_t size);
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  std::vector<TVLMVariant>& NewRow();
  // Builds the row set: text columns as wide as their longest value.
  std::unique_ptr<TVLMRowSet> Finish();

 private:
  std::vector<TVLMResultColumn> columns_;
  std::vector<TVLMColumnType> types_;
  std::vector<int32_t> sizes_;
  std::vector<std::vector<TVLMVariant>> rows_;
};

// Gives every column a name unique among the others: a repeated name gets "_1" appended, and
// while the name is taken the next digit is appended ("x_1", "x_12", "x_123").
void VLMMakeColumnNamesUnique(std::vector<TVLMResultColumn>& columns);

// A version-4 GUID in braced upper-case text form.
std::string VLMNewGuidText();

}  // namespace vlm
