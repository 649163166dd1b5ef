// The query component: the statement's lines and parameters, preparing and running it through
// an SQL processor of the connection, the live or read-only result as a dataset, and the link
// to a master whose record supplies parameter values.
#include "dataset/query.h"

#include <algorithm>

#include "dataset/data_source.h"
#include "dataset/live_result_source.h"
#include "dataset/row_set_source.h"
#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/sql/lexer.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/database_data.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

namespace vlm {
namespace {

constexpr const char* kNoStatement = "No SQL statement available";
constexpr const char* kOpenDataSet = "Cannot perform this operation on an open dataset";
// kVLMErrNoLines is raised when the statement has no lines at all, kVLMErrShortStatement when the
// joined text is shorter than two characters, and kVLMErrPrepareOpen when preparing or executing
// while the query is open.
constexpr int32_t kVLMErrNoLines = 20034;
constexpr int32_t kVLMErrShortStatement = 30142;
constexpr int32_t kVLMErrPrepareOpen = 30141;

// The lines are joined with LF only, so {"SELECT *", "FROM t"} gives "SELECT *\nFROM t". An empty
// list and a list of one empty line both give "", so SetSQL treats them as the same text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// Lines end at CR LF, LF or CR; a final line break starts no empty line.
std::vector<std::string> SplitLines(std::string_view text) {
  // Each break ends one line and text after the last break is the final line. "a\r\nb\r" gives "a"
  // and "b", "\n\n" gives two empty lines, and "" gives no lines.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR followed by LF is consumed as one break; LF followed by CR counts as two breaks.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters that end a parameter name as they end any word of a statement.
bool EndsName(char c) {
  // A name stops at any of these characters, so ":id)" names "id" and ":a.b" names "a".
  return IsBlank(c) || std::string_view(";<>=(),/*:?|.+-'\"[`").find(c) != std::string_view::npos;
}

// Reads quoted text opened at `at` (its closer doubled stands for itself); returns the position
// after the closer (or the end) and the text in `out`.
size_t ReadQuoted(std::string_view sql, size_t at, std::string* out) {
  // A '[' is closed by ']'; every other opener closes itself. For 'it''s' the out text is "it's"
  // and the result is the position just after the final quote.
  const char opener = sql[at];
  const char closer = opener == '[' ? ']' : opener;
  size_t i = at + 1;
  while (i < sql.size()) {
    const char c = sql[i];
    // Only backtick quoting takes backslash escapes: the next character is copied as it stands, so
    // `a\`b` reads a`b.
    if (opener == '`' && c == '\\' && i + 1 < sql.size()) {
      if (out) *out += sql[i + 1];
      i += 2;
      continue;
    }
    if (c == closer) {
      // A doubled closer is read as one closer character and does not end the text.
      if (i + 1 < sql.size() && sql[i + 1] == closer) {
        if (out) *out += closer;
        i += 2;
        continue;
      }
      return i + 1;
    }
    if (out) *out += c;
    ++i;
  }
  // An unclosed quote runs to the end of the text, and the text's size is returned.
  return i;
}

}  // namespace

// ---- Parameters ----------------------------------------------------------------------------

void TVLMQueryParam::SetValue(const TVLMVariant& value) {
  value_ = value;
  bound_ = true;
  // The type is inferred only while it is still unknown, so the first typed value fixes it. A
  // later value of another storage type leaves it unchanged.
  if (dataType_ == ftUnknown && value.DataType() != TVLMStorageType::Unknown)
    dataType_ = ColumnTypeToFieldType(StorageTypeToColumnType(value.DataType()));
}

void TVLMQueryParam::SetAsString(std::string_view text) {
  // Each SetAs method builds a variant and passes it through SetValue, so binding and type
  // inference work the same way for all of them.
  TVLMVariant value;
  value.SetAsString(text);
  SetValue(value);
}

void TVLMQueryParam::SetAsInteger(int32_t value) {
  TVLMVariant v;
  v.SetAsInteger(value);
  SetValue(v);
}

void TVLMQueryParam::SetAsLargeInt(int64_t value) {
  TVLMVariant v;
  v.SetAsLargeInt(value);
  SetValue(v);
}

void TVLMQueryParam::SetAsFloat(double value) {
  TVLMVariant v;
  v.SetAsFloat(value);
  SetValue(v);
}

void TVLMQueryParam::SetAsBoolean(bool value) {
  TVLMVariant v;
  v.SetAsLogical(value);
  SetValue(v);
}

void TVLMQueryParam::SetAsDateTime(double dateTimeNumber) {
  TVLMVariant v;
  v.SetAsDateTimeNumber(dateTimeNumber);
  SetValue(v);
}

void TVLMQueryParam::Clear() {
  // The parameter stays bound even though it is Null, so HandParams will not fill it from the
  // master.
  value_ = TVLMVariant();
  bound_ = true;
}

// This is a linear scan that returns the first match.
TVLMQueryParam* TVLMQueryParams::FindParam(std::string_view name) const {
  for (const auto& param : items_)
    if (VLMSameName(param->Name(), name)) return param.get();
  return nullptr;
}

TVLMQueryParam& TVLMQueryParams::ParamByName(std::string_view name) const {
  TVLMQueryParam* param = FindParam(name);
  if (param == nullptr) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
  return *param;
}

TVLMQueryParam& TVLMQueryParams::Add(std::string name) {
  // Duplicate names are not checked. Each parameter sits behind a unique_ptr, so the reference
  // returned here stays valid as the vector grows.
  return *items_.emplace_back(std::make_unique<TVLMQueryParam>(std::move(name)));
}

// For "WHERE a = :A AND b = :\"my b\" -- :c\n AND d = :a" the result is "A" then "my b". The
// marker in the comment is skipped, and ":a" repeats "A" under VLMSameName.
std::vector<std::string> VLMParamMarkerNames(std::string_view sql) {
  std::vector<std::string> names;
  auto add = [&names](std::string name) {
    // An empty name is dropped, which covers a colon followed directly by a character that ends a
    // name.
    if (name.empty()) return;
    for (const std::string& known : names)
      if (VLMSameName(known, name)) return;
    names.push_back(std::move(name));
  };
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
      // Quoted text holds no markers, so the quoted colon ":" is never one.
      i = ReadQuoted(sql, i, nullptr);
    } else if (c == ':' && i + 1 < sql.size()) {
      const char next = sql[i + 1];
      // A backtick after the colon is not taken as a quoted name. The name comes out empty and the
      // backtick text is then skipped as quoted text.
      if (next == '\'' || next == '"' || next == '[') {
        std::string name;
        i = ReadQuoted(sql, i + 1, &name);
        add(std::move(name));
        continue;
      }
      size_t end = i + 1;
      while (end < sql.size() && !EndsName(sql[end])) ++end;
      add(std::string(sql.substr(i + 1, end - i - 1)));
      i = end;
    } else {
      ++i;
    }
  }
  return names;
}

// ---- Master link ---------------------------------------------------------------------------

class TVLMQuery::TMasterLink final : public TVLMDataLink {
 public:
  explicit TMasterLink(TVLMQuery& query) : query_(query) {}

  void StateChanged(TVLMDataSetState state) override {
    // Only moves into or out of Inactive reopen the detail. Moves between active states, such as
    // Browse to Edit, do not.
    const bool opened = state_ == TVLMDataSetState::Inactive && state != state_;
    const bool closed = state == TVLMDataSetState::Inactive && state != state_;
    state_ = state;
    if (opened || closed) query_.MasterChanged();
  }
  void DataChanged(TVLMField* field) override {
    // A null field means the whole record changed, for example when the master moved. A change to
    // one field's value does not reopen the detail.
    if (field == nullptr) query_.MasterChanged();
  }
  void UpdateData() override {
    // The master posts: a pending change of the detail goes first.
    if (query_.Active() &&
        (query_.State() == TVLMDataSetState::Edit || query_.State() == TVLMDataSetState::Insert))
      query_.Post();
  }

  TVLMDataSetState state_ = TVLMDataSetState::Inactive;

 private:
  TVLMQuery& query_;
};

// ---- The query -----------------------------------------------------------------------------

TVLMQuery::TVLMQuery() = default;

TVLMQuery::~TVLMQuery() {
  // Errors from closing are swallowed because a destructor must not throw.
  try {
    Close();
  } catch (...) {
  }
  FreeProcessor();
  if (master_ != nullptr && masterLink_) master_->RemoveLink(masterLink_.get());
}

std::string TVLMQuery::SQLText() const {
  return JoinLines(sql_);
}

void TVLMQuery::SetSQL(const std::vector<std::string>& lines) {
  // Text is compared rather than lines, so a list that joins to the current text causes no close,
  // no parameter rebuild and no event.
  if (JoinLines(lines) == SQLText()) return;
  ChangeSQL(lines);
}

void TVLMQuery::SetSQLText(std::string_view text) {
  ChangeSQL(SplitLines(text));
}

void TVLMQuery::AddSQL(std::string_view line) {
  std::vector<std::string> lines = sql_;
  std::vector<std::string> added = SplitLines(line);
  // Adding "" appends one empty line instead of nothing; a multi-line string appends each of its
  // lines.
  if (added.empty()) added.emplace_back();
  lines.insert(lines.end(), added.begin(), added.end());
  ChangeSQL(std::move(lines));
}

void TVLMQuery::ClearSQL() {
  ChangeSQL({});
}

void TVLMQuery::ChangeSQL(std::vector<std::string> lines) {
  // The query closes, and so unprepares, before the text changes; the parameters are rebuilt next,
  // and OnPropertyChange fires last.
  Close();
  sql_ = std::move(lines);
  if (paramCheck_) RebuildParams();
  Run(OnPropertyChange);
}

// New parameters follow the marker order of the new text. A parameter whose marker is gone is
// dropped, and one whose name survives keeps its type and, when bound or non-Null, its value.
void TVLMQuery::RebuildParams() {
  TVLMQueryParams rebuilt;
  for (std::string& name : VLMParamMarkerNames(SQLText())) {
    const TVLMQueryParam* old = params_.FindParam(name);
    TVLMQueryParam& param = rebuilt.Add(std::move(name));
    if (old == nullptr) continue;
    param.SetDataType(old->DataType());
    if (old->Bound() || !old->IsNull()) {
      param.SetValue(old->Value());
      // SetValue always binds, so the old bound flag is restored. A value taken from the master
      // stays unbound and can be refreshed from it again.
      param.SetBound(old->Bound());
    }
  }
  params_ = std::move(rebuilt);
}

void TVLMQuery::SetDataSource(TVLMDataSource* source) {
  if (source == master_) return;
  // Only a direct self-link is refused.
  if (source != nullptr && source->DataSet() == this)
    throw EDatabaseError("Circular datalinks are not allowed");
  if (master_ != nullptr && masterLink_) master_->RemoveLink(masterLink_.get());
  master_ = source;
  if (master_ == nullptr) return;
  if (!masterLink_) masterLink_ = std::make_unique<TMasterLink>(*this);
  // The link's state is seeded from the new master so that its first StateChanged compares against
  // the real current state.
  masterLink_->state_ = master_->State();
  master_->AddLink(masterLink_.get());
}

void TVLMQuery::MasterChanged() {
  // reopening_ guards against re-entry while the query closes and reopens itself. A master in
  // SetKey state is not followed.
  if (!Active() || reopening_ || master_ == nullptr) return;
  TVLMDataSet* master = master_->DataSet();
  if (master == nullptr || !master->Active() || master->State() == TVLMDataSetState::SetKey) return;
  reopening_ = true;
  try {
    CheckBrowseMode();
    Close();
    Open();
  } catch (...) {
    // The flag is cleared before rethrowing so that a failed reopen does not block later ones.
    reopening_ = false;
    throw;
  }
  reopening_ = false;
}

void TVLMQuery::Prepare() {
  if (Active()) throw EVLMException(kVLMErrPrepareOpen, kOpenDataSet);
  if (Prepared()) return;
  // A failed PrepareOn detaches again, so Prepare leaves no attachment behind when it throws.
  TVLMDatabase& db = Attach();
  try {
    PrepareOn(db);
  } catch (...) {
    Detach();
    throw;
  }
}

void TVLMQuery::PrepareOn(TVLMDatabase& database) {
  if (Active()) throw EVLMException(kVLMErrPrepareOpen, kOpenDataSet);
  const std::string text = SQLText();
  // Text of zero or one character is rejected here, including a list of one empty line.
  if (text.size() < 2) throw EVLMException(kVLMErrShortStatement, kNoStatement);
  TVLMDatabaseSession* session = database.SessionObject();
  if (session == nullptr)
    throw EDatabaseError("Cannot perform this operation on a closed database");
  std::shared_ptr<TVLMDatabaseData> engine = VLMTableEngineFor(session->Data());
  auto processor = std::make_unique<TVLMSQLProcessor>(VLMConnectionSession(database, *engine));
  processor->SetSQL(text);
  processor->SetSessionName(database.SessionName());
  // START TRANSACTION, COMMIT and ROLLBACK in the text act on the query's connection.
  processor->SetTransactions(VLMConnectionTransactions(database));

  // The text is checked now: every statement is lexed (parameter markers need a parameter of
  // that name) and queries are parsed. Values come only at the run.
  TVLMSQLParams names;
  // Only the names are passed; the lexer needs them to accept the parameter markers, and the
  // values are handed over by HandParams at run time.
  for (const auto& param : params_) names.Add().SetName(param->Name());
  TVLMLexer lexer(text, &names);
  for (int32_t i = 0; i < lexer.StatementCount(); ++i) {
    lexer.NextStatement();
    const TSQLCommand& command = lexer.Statement(i);
    if (command.TokenCount == 0) continue;
    const TToken& first = command.Tokens[0];
    // Only statements that begin with SELECT or "(" are parsed here; all other statements are only
    // lexed.
    if ((first.Kind == tktReservedWord && first.ReservedWord == rwSELECT) ||
        first.Kind == tktLeftParenthesis)
      TVLMSelectParser(command, 0).ParseStatement();
  }

  // The members are set only after every check has passed, so text that fails to prepare leaves
  // the query unprepared.
  processor_ = std::move(processor);
  engine_ = std::move(engine);
  preparedOn_ = &database;
  // A connection that closes takes the processor (and its session) with it.
  preparedListener_ = database.AddCloseListener([this] { FreeProcessor(); });
}

void TVLMQuery::FreeProcessor() {
  if (!processor_) return;
  // The count is saved before the processor is freed, so RowsAffected still reports it afterwards.
  rowsAffected_ = processor_->RowsAffected();
  if (preparedOn_ != nullptr && preparedListener_ != 0)
    preparedOn_->RemoveCloseListener(preparedListener_);
  preparedListener_ = 0;
  preparedOn_ = nullptr;
  processor_.reset();
  engine_.reset();
}

void TVLMQuery::Unprepare() {
  // TVLMDataSet::Close is called rather than TVLMQuery::Close, which would call back into
  // Unprepare. Detach runs only when there was a processor to free.
  if (Active()) TVLMDataSet::Close();
  if (!processor_) return;
  FreeProcessor();
  Detach();
}

void TVLMQuery::Close() {
  TVLMDataSet::Close();
  Unprepare();
}

int64_t TVLMQuery::RowsAffected() const {
  // Before any processor has existed, this returns -1.
  return processor_ ? processor_->RowsAffected() : rowsAffected_;
}

void TVLMQuery::HandParams() {
  TVLMDataSet* master = master_ != nullptr ? master_->DataSet() : nullptr;
  // Only parameters the caller did not set take master values, and only while the master is open.
  // SetBound(false) undoes the binding that SetValue makes.
  if (master != nullptr && master->Active()) {
    for (const auto& param : params_) {
      if (param->Bound()) continue;
      if (TVLMField* field = master->FindField(param->Name())) {
        param->SetDataType(field->DataType());
        param->SetValue(field->AsVariant());
        param->SetBound(false);
      }
      // A Null parameter that still has no type is sent as an integer.
      if (param->IsNull() && param->DataType() == ftUnknown) param->SetDataType(ftInteger);
    }
  }
  TVLMSQLParams& out = processor_->Params();
  out.Clear();
  for (const auto& param : params_) {
    TVLMSQLParam& target = out.Add();
    target.SetName(param->Name());
    const TVLMFieldType type = param->DataType();
    TVLMStorageType storage = param->Value().DataType();
    if (type != ftUnknown) {
      // A known field type decides the storage type, so a Null ftInteger parameter goes out as a
      // typed integer Null rather than an untyped one.
      const TVLMStorageType typed = ColumnTypeToStorageType(FieldTypeToColumnType(type));
      if (typed != TVLMStorageType::Unknown) storage = typed;
    }
    TVLMVariant value;
    if (param->IsNull()) {
      value.Clear(storage);
    } else if (type == ftBlob || type == ftGraphic) {
      const std::string bytes = param->Value().AsString();
      value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), TVLMStorageType::Blob, true);
    } else {
      value = param->Value();
      if (type == ftTime) value.ConvertTo(TVLMStorageType::Time);
    }
    // Only the variant part of the SQL parameter is assigned; the name set above is kept.
    static_cast<TVLMVariant&>(target) = value;
  }
}

std::unique_ptr<TVLMDataSetCursor> TVLMQuery::CreateCursor(TVLMDatabase& database) {
  // This checks only for an empty list of lines; PrepareOn rejects text that is too short.
  if (sql_.empty()) throw EVLMException(kVLMErrNoLines, kNoStatement);
  try {
    // A processor prepared on another connection is replaced by a new one.
    if (!processor_ || preparedOn_ != &database) {
      FreeProcessor();
      PrepareOn(database);
    }
    HandParams();
    processor_->SetRequestLive(requestLive_);
    TVLMSelectResult result = processor_->Run();
    std::unique_ptr<TVLMDataSetCursor> source;
    if (result.Cursor) {
      source = std::make_unique<TVLMLiveResultSource>(engine_, std::move(result.Cursor),
                                                      std::move(result.FieldNumbers),
                                                      std::move(result.DisplayNames));
    } else if (result.Rows) {
      source = std::make_unique<TVLMRowSetSource>(std::move(result.Rows));
    } else {
      throw EDatabaseError("The statement returns no rows: run it with ExecSQL");
    }
    // The result is read-only when the statement's result is read-only or when the database is.
    SetReadOnly(result.ReadOnly || database.ReadOnly());
    return source;
  } catch (...) {
    // After any failure the processor is freed, so the next attempt prepares the text again.
    FreeProcessor();
    throw;
  }
}

void TVLMQuery::ExecSQL() {
  if (Active()) throw EVLMException(kVLMErrPrepareOpen, kOpenDataSet);
  if (sql_.empty()) throw EVLMException(kVLMErrNoLines, kNoStatement);
  TVLMDatabase& db = Attach();
  try {
    if (!processor_ || preparedOn_ != &db) {
      FreeProcessor();
      PrepareOn(db);
    }
    HandParams();
    // ExecSQL never asks for an updatable result, and the returned result is ignored.
    processor_->SetRequestLive(false);
    processor_->Run();
  } catch (...) {
    FreeProcessor();
    Detach();
    throw;
  }
  Detach();
}

void TVLMQuery::Refresh() {
  CheckActive();
  if (!ReadOnly()) {
    TVLMDataSet::Refresh();
    return;
  }
  CheckBrowseMode();
  Run(BeforeRefresh);
  // The position is restored and clamped to the new count. Reopening already lands on record 1;
  // from record 7 of a result that now has 5 rows, the query ends on record 5.
  const int64_t recNo = RecNo();
  Close();
  Open();
  if (recNo > 1 && RecordCount() > 0) SetRecNo(std::min(recNo, RecordCount()));
  Run(AfterRefresh);
}

}  // namespace vlm
