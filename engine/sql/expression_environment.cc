// LASTAUTOINC through a read-only table cursor of the statement's session.
#include "engine/sql/expression_environment.h"

#include "engine/file/exception.h"
#include "engine/tables/local_cursor.h"

namespace vlm {
namespace {

// Keeps the cursor open for the source's whole life, so each evaluation reads the table's current
// last autoinc value without reopening the table.
class TCursorAutoinc final : public TVLMAutoincSource {
 public:
  TCursorAutoinc(std::unique_ptr<TVLMLocalCursor> cursor, int32_t fieldNo)
      : cursor_(std::move(cursor)), fieldNo_(fieldNo) {}
  ~TCursorAutoinc() override {
    // Every std::exception from closing is caught here, because an exception leaving a destructor
    // would terminate the program.
    try {
      cursor_->CloseTable();
    } catch (const std::exception&) {
      // Closing a table that only was read cannot lose anything.
    }
  }
  TVLMVariant LastValue() override {
    // The value is read as a 64-bit integer and then converted to the field's own storage type, so
    // for an Integer autoinc field LASTAUTOINC yields an Integer.
    TVLMVariant value(TVLMStorageType::LargeInt);
    value.SetAsLargeInt(cursor_->GetLastAutoincValue(fieldNo_));
    value.ConvertTo(cursor_->TableFields()[fieldNo_].StorageType());
    return value;
  }
  TVLMColumnType ColumnType() const override {
    return cursor_->TableFields()[fieldNo_].ColumnType();
  }

 private:
  std::unique_ptr<TVLMLocalCursor> cursor_;
  int32_t fieldNo_;
};

// Case-insensitive only for ASCII: just 'A'..'Z' are folded, so other bytes must match exactly,
// and names of different byte lengths never match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The table must be opened before the field search, since the field list comes from the open
// cursor; the first field whose name matches wins, and the cursor then moves into the returned
// source.
std::unique_ptr<TVLMAutoincSource> TVLMCursorExprEnvironment::OpenAutoinc(std::string_view table,
                                                                          bool memory,
                                                                          std::string_view field) {
  // Asking for a memory table when no memory session was given raises the same error as a table
  // that does not exist.
  if (memory && !memory_) throw EVLMException(10027, "Table not found, table name = %s", {table});
  auto cursor = std::make_unique<TVLMLocalCursor>(memory ? *memory_ : disk_);
  cursor->SetTableName(std::string(table));
  cursor->OpenTable(false);
  const TVLMFieldDefs& fields = cursor->TableFields();
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (SameName(fields[i].Name(), field))
      return std::make_unique<TCursorAutoinc>(std::move(cursor), i);
  // On a missing field the cursor is closed first, so the opened table is not left open when the
  // error is raised.
  cursor->CloseTable();
  throw EVLMException(kVLMErrAutoincFieldNotFound, "Field '%s' not found", {field});
}

}  // namespace vlm
