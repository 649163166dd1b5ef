// The dataset source over an updatable SELECT result: the base table's cursor, showing the
// selected fields under their result names, with filters and Locate naming fields the same way.
#include "dataset/live_result_source.h"

#include <mutex>

#include "engine/file/exception.h"
#include "engine/sql/expression.h"
#include "engine/sql/row_set.h"
#include "engine/tables/database_data.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"

namespace vlm {
namespace {

// A condition parsed over the fields as the dataset names them, evaluated on the table's
// records (same layout) and offered to the table's indexes under the table's own names.
class TShownNamePredicate final : public TVLMRecordPredicate {
 public:
  TShownNamePredicate(std::unique_ptr<TVLMExpression> inner, const TVLMFieldDefs& shownNames,
                      const TVLMFieldDefs& tableFields)
      : inner_(std::move(inner)), shownNames_(shownNames), tableFields_(tableFields) {}

  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* record) override {
    (void)fields;
    return inner_->Evaluate(shownNames_, record);
  }

  void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const override {
    std::vector<TVLMIndexCondition> conditions;
    inner_->CollectIndexConditions(conditions);
    for (TVLMIndexCondition& condition : conditions) {
      bool known = true;
      for (std::string& name : condition.FieldNames) {
        const int32_t no = shownNames_.IndexOfName(name);
        known = known && no >= 0 && no < tableFields_.Count();
        if (known) name = tableFields_[no].Name();
      }
      if (known) out.push_back(std::move(condition));
    }
  }

 private:
  std::unique_ptr<TVLMExpression> inner_;
  const TVLMFieldDefs& shownNames_;
  const TVLMFieldDefs& tableFields_;
};

}  // namespace

TVLMLiveResultSource::TVLMLiveResultSource(std::shared_ptr<TVLMDatabaseData> engine,
                                           std::unique_ptr<TVLMLocalCursor> cursor,
                                           std::vector<int32_t> fieldNumbers,
                                           std::vector<std::string> names)
    : TVLMLocalCursorSource(std::move(engine), std::move(cursor)) {
  const TVLMFieldDefs& fields = cursor_->TableFields();
  std::vector<TVLMResultColumn> columns;
  for (size_t i = 0; i < fieldNumbers.size(); ++i) {
    const int32_t no = fieldNumbers[i];
    if (no < 0 || no >= fields.Count())
      throw EVLMException(30343, "Field '%s' not found", {std::to_string(no)});
    TVLMResultColumn column;
    column.Name = i < names.size() && !names[i].empty() ? names[i] : fields[no].Name();
    column.DisplayName = column.Name;
    columns.push_back(std::move(column));
  }
  // "Select a, a" shows two fields; the second needs a name of its own.
  VLMMakeColumnNamesUnique(columns);
  names_ = fields;
  std::vector<bool> shownField(static_cast<size_t>(fields.Count()), false);
  for (size_t i = 0; i < columns.size(); ++i) {
    shown_.push_back({fieldNumbers[i], columns[i].Name, columns[i].DisplayName});
    shownField[static_cast<size_t>(fieldNumbers[i])] = true;
  }
  // Hidden fields whose names a shown field took cannot be named in filters.
  for (int32_t i = 0; i < names_.Count(); ++i) {
    if (shownField[static_cast<size_t>(i)]) continue;
    for (const TVLMShownField& shown : shown_)
      if (VLMSameObjectName(shown.Name, names_[i].Name())) {
        names_[i].SetName(std::string("\x01") + names_[i].Name());
        break;
      }
  }
  for (const TVLMShownField& shown : shown_) names_[shown.FieldNo].SetName(shown.Name);
  ReadStructure();
}

void TVLMLiveResultSource::ReadStructure() {
  std::lock_guard<std::recursive_mutex> lock(engine_->Lock());
  TVLMTableData* table = engine_->FindOpenTable(cursor_->TableName());
  if (table == nullptr) throw EVLMException(20001, "Error creating table handle");
  constraints_ = table->Constraints();
  indexes_ = table->Indexes();
}

void TVLMLiveResultSource::Open() {
  // The statement opened the cursor with its order and conditions; a closed one reopens in the
  // same order.
  if (cursor_->Active()) return;
  const std::string index = cursor_->IndexName();
  cursor_->SetIndexName("");
  cursor_->OpenTable();
  ReadStructure();
  if (!index.empty()) cursor_->SetIndexName(index);
}

void TVLMLiveResultSource::SetFilter(std::string_view text, bool caseInsensitive, bool partial) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    cursor_->ClearFilter();
    return;
  }
  // Parsed before it replaces the filter in force, so a bad text changes nothing.
  auto filter = TVLMExpression::ParseFilter(names_, text, caseInsensitive, partial);
  filter->SetLargeValueReader(&cursor_->LargeValueReader());
  cursor_->SetFilter(
      std::make_unique<TShownNamePredicate>(std::move(filter), names_, cursor_->TableFields()));
}

bool TVLMLiveResultSource::Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
                                  bool caseInsensitive, bool partial) {
  auto key = TVLMExpression::BuildKeyCondition(names_, fieldNames, keys, partial, caseInsensitive);
  key->SetLargeValueReader(&cursor_->LargeValueReader());
  TShownNamePredicate condition(std::move(key), names_, cursor_->TableFields());
  return cursor_->Locate(condition);
}

}  // namespace vlm
