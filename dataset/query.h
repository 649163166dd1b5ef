// TVLMQuery: the dataset whose records are the result of an SQL statement. It holds the
// statement's text as a list of lines and its named parameters, prepares the statement (an SQL
// processor of the connection), and shows a SELECT's result: an updatable result when asked for
// one and the statement allows it (edits, inserts and deletes then reach the base table), a
// read-only one otherwise. Statements that return no rows run through ExecSQL.
//
// A query is Unprepared, Prepared (a processor holds the text) or Open; changing the text
// returns it to Unprepared, and closing unprepares it so the next opening reads the text again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_set.h"
#include "engine/sql/variant.h"
#include "engine/tables/data_types.h"

namespace vlm {

class TVLMSQLProcessor;
class TVLMDatabaseData;
class TVLMDataSource;
class TVLMDataLink;

// A named statement parameter: a field type, a value (Null when empty) and whether the caller
// set it. Setting a value binds the parameter; a parameter without a field type takes the
// type of the first typed value it gets.
class TVLMQueryParam {
 public:
  explicit TVLMQueryParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  TVLMFieldType DataType() const { return dataType_; }
  void SetDataType(TVLMFieldType dataType) { dataType_ = dataType; }
  bool IsNull() const { return value_.IsNull(); }
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  const TVLMVariant& Value() const { return value_; }

  void SetValue(const TVLMVariant& value);
  void SetAsString(std::string_view text);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  // The date-time number (days since 30 December 1899, the fraction the time of day).
  void SetAsDateTime(double dateTimeNumber);
  // Null; the parameter counts as set.
  void Clear();

 private:
  std::string name_;
  TVLMFieldType dataType_ = ftUnknown;
  TVLMVariant value_;
  bool bound_ = false;
};

// The parameters of a query in the order their markers appear in the text.
class TVLMQueryParams {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TVLMQueryParam& operator[](int32_t index) { return *items_.at(static_cast<size_t>(index)); }
  const TVLMQueryParam& operator[](int32_t index) const {
    return *items_.at(static_cast<size_t>(index));
  }
  // nullptr when none has that name (ASCII case-insensitive).
  TVLMQueryParam* FindParam(std::string_view name) const;
  // Raises "Parameter '%s' not found" when none has that name.
  TVLMQueryParam& ParamByName(std::string_view name) const;
  TVLMQueryParam& Add(std::string name);
  void Clear() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TVLMQueryParam>> items_;
};

// The names of the parameter markers of a statement text, in order, each once: a colon
// followed by a name or by a quoted name. Quoted text and comments hold no markers.
std::vector<std::string> VLMParamMarkerNames(std::string_view sql);

class TVLMQuery : public TVLMDataSet {
 public:
  TVLMQuery();
  ~TVLMQuery() override;

  // The statement: its lines, and its text (the lines joined with line breaks).
  const std::vector<std::string>& SQL() const { return sql_; }
  std::string SQLText() const;
  // Assigning a list whose text equals the current text changes nothing; any other change
  // (also setting the same text through SetSQLText) closes and unprepares the query.
  void SetSQL(const std::vector<std::string>& lines);
  void SetSQLText(std::string_view text);
  void AddSQL(std::string_view line);
  void ClearSQL();

  TVLMQueryParams& Params() { return params_; }
  const TVLMQueryParams& Params() const { return params_; }
  // Raises "Parameter '%s' not found" when there is no such parameter.
  TVLMQueryParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }
  // Rebuild the parameters from the text whenever it changes.
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool paramCheck) { paramCheck_ = paramCheck; }
  // Ask for an updatable result.
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool requestLive) { requestLive_ = requestLive; }
  // The master whose current record gives values to parameters the caller did not set; the
  // query reopens when the master moves or opens. REQUIRES: the source outlives the link (set
  // nullptr before destroying it).
  TVLMDataSource* DataSource() const { return master_; }
  void SetDataSource(TVLMDataSource* source);

  bool Prepared() const { return static_cast<bool>(processor_); }
  void Prepare();
  void Unprepare();

  // Opening goes through Open (TVLMDataSet); closing also unprepares.
  void Close() override;
  // Runs a statement that returns no rows; the query must be closed.
  void ExecSQL();
  void Execute() { ExecSQL(); }
  // The rows the last statement touched: the processor's count while prepared, else the count
  // kept when it was last unprepared (-1 before any).
  int64_t RowsAffected() const;
  int64_t AffectedRows() const { return RowsAffected(); }
  // A read-only result runs its statement again; an updatable one re-reads the current data.
  void Refresh() override;

  // Told of every change of the statement text.
  TNotifyEvent OnPropertyChange;

 protected:
  std::unique_ptr<TVLMDataSetCursor> CreateCursor(TVLMDatabase& database) override;

 private:
  class TMasterLink;

  void ChangeSQL(std::vector<std::string> lines);
  void RebuildParams();
  // Creates the processor for `database` (attached) and checks the text.
  void PrepareOn(TVLMDatabase& database);
  // Frees the processor, keeping its count.
  void FreeProcessor();
  // Master values for parameters the caller did not set; then the values go to the processor.
  void HandParams();
  void MasterChanged();

  std::vector<std::string> sql_;
  TVLMQueryParams params_;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  TVLMDataSource* master_ = nullptr;
  std::unique_ptr<TMasterLink> masterLink_;

  std::unique_ptr<TVLMSQLProcessor> processor_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  TVLMDatabase* preparedOn_ = nullptr;
  int32_t preparedListener_ = 0;
  int64_t rowsAffected_ = -1;
  bool reopening_ = false;
};

}  // namespace vlm
