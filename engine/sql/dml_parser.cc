// Parsers of INSERT, UPDATE and DELETE: the table target, column lists, VALUES rows, SET items
// and the WHERE condition, read from one statement's tokens.
#include "engine/sql/dml_parser.h"

#include "engine/file/exception.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/sql_processor.h"

namespace vlm {

namespace {

// Reads one statement's tokens through a single position, `position_`. The expression and query
// parsers are handed `command_` and that position, and the reader takes back the position where
// they stopped. Errors name the current token, or the last token when the tokens have run out.
class TDMLReader {
 public:
  explicit TDMLReader(const TSQLCommand& command) : command_(command) {
    // The limit is the smaller of TokenCount and the stored tokens. For example, a TokenCount of
    // 10 with 7 stored tokens gives 7, so Peek never indexes past the vector.
    count_ = std::min<int32_t>(command_.TokenCount, static_cast<int32_t>(command_.Tokens.size()));
  }

  const TSQLCommand& Command() const { return command_; }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  int32_t Count() const { return count_; }

  // Returns nullptr outside [0, count_), which every caller treats as the end of the statement.
  // Peek(1) looks one token past the current one without moving.
  const TToken* Peek(int32_t ahead = 0) const {
    int32_t p = position_ + ahead;
    if (p < 0 || p >= count_) return nullptr;
    return &command_.Tokens[static_cast<size_t>(p)];
  }
  // Raises instead of returning null, so callers can use the returned reference directly.
  const TToken& Take() {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    ++position_;
    return *t;
  }
  bool IsWord(const TToken* t, uint16_t rw) const {
    return t && t->Kind == tktReservedWord && t->ReservedWord == rw;
  }
  bool IsKind(const TToken* t, TTokenKind kind) const { return t && t->Kind == kind; }
  // TakeWord and TakeKind advance only on a match and report whether they did, which makes them
  // the tool for optional parts of the grammar.
  bool TakeWord(uint16_t rw) {
    if (!IsWord(Peek(), rw)) return false;
    ++position_;
    return true;
  }
  bool TakeKind(TTokenKind kind) {
    if (!IsKind(Peek(), kind)) return false;
    ++position_;
    return true;
  }

  [[noreturn]] void RaiseUnexpectedEnd() const {
    const TToken* last = count_ > 0 ? &command_.Tokens[static_cast<size_t>(count_ - 1)] : nullptr;
    throw EVLMException(kVLMErrUnexpectedEnd,
                        "Unexpected end of SQL command found at line %d, column %d",
                        {last ? last->Line : 0, last ? last->Column : 0});
  }
  // "<what> expected, but '%s' found at line %d, column %d" at the current token.
  [[noreturn]] void RaiseExpected(int32_t code, std::string_view what) const {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    throw EVLMException(code, std::string(what) + " expected, but '%s' found at line %d, column %d",
                        {t->Text, t->Line, t->Column});
  }
  // `present` is normally the result of a TakeWord or TakeKind that already failed. Nothing was
  // consumed, so Peek still shows the offending token.
  void ExpectToken(bool present, std::string_view shown) {
    if (present) return;
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    throw EVLMException(kVLMErrTokenExpected,
                        "Token '%s' expected, but '%s' found at line %d, column %d",
                        {shown, t->Text, t->Line, t->Column});
  }
  // Any token left over after a complete statement is an error.
  void ExpectEnd() const {
    if (const TToken* t = Peek())
      throw EVLMException(kVLMErrEndExpected,
                          "End of SQL command expected, but '%s' found at line %d, column %d",
                          {t->Text, t->Line, t->Column});
  }

  // Table and column names: words, quoted or bracketed texts, reserved words, or parameters
  // with a value.
  bool IsName(const TToken* t) const {
    if (!t) return false;
    switch (t->Kind) {
      // A plain word is a name only when it starts with a letter, an underscore or a byte of 0x80
      // or more. So "_x" passes, while "=" and "12" do not.
      case tktString: {
        if (t->Text.empty()) return false;
        unsigned char c = static_cast<unsigned char>(t->Text[0]);
        return c == '_' || c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      }
      case tktQuotedString:
      case tktBracketedString:
      case tktReservedWord:
        return true;
      // A parameter serves as a name only when it holds a non-null value; TakeName then uses that
      // value as text.
      case tktParameter:
        return t->Value.has_value() && !t->Value->IsNull();
      default:
        return false;
    }
  }
  // An alias is never a reserved word, so the clause that follows is not taken for one.
  bool IsAlias(const TToken* t) const {
    // With this rule, "UPDATE t SET ..." does not take SET as an alias of t.
    return IsName(t) && t->Kind != tktReservedWord && t->Kind != tktParameter;
  }
  std::string TakeName(int32_t code, std::string_view what) {
    const TToken* t = Peek();
    if (!IsName(t)) RaiseExpected(code, what);
    ++position_;
    if (t->Kind == tktParameter) return t->Value->AsString();
    return t->Text;
  }

  // Traces: "MEMORY.t x PASSWORD 'p'" gives InMemory, table t, alias x and password p. "db.t"
  // gives database db and table t. The position recorded is that of the target's first token.
  TVLMDMLTarget ParseTarget() {
    TVLMDMLTarget target;
    const TToken* first = Peek();
    if (!first) RaiseUnexpectedEnd();
    target.Line = first->Line;
    target.Column = first->Column;
    // MEMORY, also written as a database name (MEMORY.t), selects the in-memory database.
    if (TakeWord(rwMEMORY)) {
      target.InMemory = true;
      // The dot is optional, so both "MEMORY t" and "MEMORY.t" are accepted.
      TakeKind(tktDot);
    }
    target.TableName = TakeName(kVLMErrTableNameExpected, "Table name");
    // A dot after the first name makes that name the database and the next name the table.
    if (TakeKind(tktDot)) {
      target.DatabaseName = std::move(target.TableName);
      target.TableName = TakeName(kVLMErrTableNameExpected, "Table name");
    }
    // After AS, any name is accepted, reserved words and parameters included; without AS, only an
    // alias as IsAlias allows.
    if (TakeWord(rwAS))
      target.Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
    else if (IsAlias(Peek()))
      target.Alias = TakeName(kVLMErrTableNameExpected, "Table name");
    if (TakeWord(rwPASSWORD)) {
      if (!IsKind(Peek(), tktQuotedString)) {
        const TToken* p = Peek();
        if (!p) RaiseUnexpectedEnd();
        throw EVLMException(kVLMErrPasswordExpected,
                            "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                            "found at line %d, column %d",
                            {p->Text, p->Line, p->Column});
      }
      // Only a quoted string is accepted; its token text becomes the password.
      target.Password = Take().Text;
    }
    return target;
  }

  // A value of a VALUES row or a SET item; anything that does not parse as an expression is
  // reported at the token where the value starts.
  // `unvalued` tells whether the value is nothing but a parameter that was never given a value
  // (its type is unknown), which must not be stored as if it were Null.
  std::unique_ptr<TVLMExpression> ParseValue(bool* unvalued = nullptr) {
    // Remembered so that a rewrapped parse error points at where the value began.
    const TToken* start = Peek();
    if (!start) RaiseUnexpectedEnd();
    try {
      TVLMExprParseOptions options;
      options.AggregatesAllowed = false;
      const int32_t from = position_;
      TVLMExprParser parser(command_, position_, options);
      auto expression = std::make_unique<TVLMExpression>();
      expression->SetRoot(parser.ParseValueExpression());
      position_ = parser.Position();
      // True only when the value took exactly one token and that token is a parameter with no
      // value or of unknown type. For example, ":p + 1" takes three tokens and gives false.
      if (unvalued)
        *unvalued = position_ == from + 1 && start->Kind == tktParameter &&
                    (!start->Value || start->Value->DataType() == TVLMStorageType::Unknown);
      return expression;
    } catch (const EVLMException& error) {
      // Running out of tokens is its own error; nesting too deep keeps its own message.
      if (error.NativeError() == kVLMErrUnexpectedEnd || error.NativeError() == kVLMErrExprTooDeep)
        throw;
      // Every other parse error loses its own text and is reported at the value's first token.
      throw EVLMException(kVLMErrValueParse, "Error parsing parameter '%s' at line %d, column %d",
                          {start->Text, start->Line, start->Column});
    }
  }

  // Unlike ParseValue, errors here propagate as the expression parser raised them.
  std::unique_ptr<TVLMExpression> ParseCondition() {
    if (!Peek()) RaiseUnexpectedEnd();
    TVLMExprParseOptions options;
    options.AggregatesAllowed = false;
    TVLMExprParser parser(command_, position_, options);
    auto expression = std::make_unique<TVLMExpression>();
    expression->SetRoot(parser.ParseSearchCondition());
    position_ = parser.Position();
    return expression;
  }

  // "(" name { "," name } ")" with the opening parenthesis already taken.
  std::vector<std::string> ParseColumnNames() {
    std::vector<std::string> names;
    names.reserve(8);
    for (;;) {
      // A name is required before the first comma or ")", so an empty list "()" is rejected.
      names.push_back(TakeName(kVLMErrFieldNameExpected, "Field name"));
      if (TakeKind(tktComma)) continue;
      if (TakeKind(tktRightParenthesis)) return names;
      RaiseExpected(kVLMErrCloseOrCommaExpected, "')' or ',' symbol");
    }
  }

 private:
  const TSQLCommand& command_;
  int32_t count_ = 0;
  int32_t position_ = 0;
};

// The first word, then a blank statement when nothing follows it.
void TakeStatementWord(TDMLReader& reader) {
  // The word itself is not checked here; VLMRunDataStatement has already chosen the parser by it.
  reader.Take();
  if (!reader.Peek()) throw EVLMException(kVLMErrBlankStatement, "Blank SQL command");
}

// The query parser starts at the reader's position. The reader's position is not moved, so
// VLMParseInsert neither checks nor consumes anything after the query.
void ParseQuery(TDMLReader& reader, TVLMSQLInsert& insert) {
  TVLMSelectParser parser(reader.Command(), reader.Position());
  insert.Query = parser.ParseStatement();
}

}  // namespace

std::unique_ptr<TVLMSQLInsert> VLMParseInsert(const TSQLCommand& command) {
  TDMLReader reader(command);
  TakeStatementWord(reader);
  auto insert = std::make_unique<TVLMSQLInsert>();
  reader.ExpectToken(reader.TakeWord(rwINTO), "INTO");
  insert->Target = reader.ParseTarget();
  // A "(" starts the column list unless a query follows it.
  if (reader.IsKind(reader.Peek(), tktLeftParenthesis) &&
      !reader.IsWord(reader.Peek(1), rwSELECT) &&
      !reader.IsKind(reader.Peek(1), tktLeftParenthesis)) {
    // Takes the "(" that ParseColumnNames expects to be gone.
    reader.Take();
    insert->Columns = reader.ParseColumnNames();
  }
  const TToken* next = reader.Peek();
  if (!next) reader.RaiseUnexpectedEnd();
  if (reader.IsWord(next, rwSELECT) || reader.IsKind(next, tktLeftParenthesis)) {
    // The query's start becomes the only RowPositions entry; RunInsert's width check reads it as
    // row 0.
    insert->RowPositions.emplace_back(next->Line, next->Column);
    ParseQuery(reader, *insert);
    return insert;
  }
  reader.ExpectToken(reader.TakeWord(rwVALUES), "VALUES");
  for (;;) {
    const TToken* open = reader.Peek();
    // `open` is taken before the "(" is consumed, so the row's recorded position is that of its
    // parenthesis.
    if (!reader.TakeKind(tktLeftParenthesis))
      reader.RaiseExpected(kVLMErrOpenParenthesisExpected, "'(' symbol");
    std::vector<std::unique_ptr<TVLMExpression>> row;
    std::vector<bool> unvalued;
    // Sized for the column list (or a few values) up front, not grown value by value.
    const size_t expected = insert->Columns.empty() ? 8 : insert->Columns.size();
    row.reserve(expected);
    unvalued.reserve(expected);
    for (;;) {
      bool none = false;
      row.push_back(reader.ParseValue(&none));
      unvalued.push_back(none);
      if (reader.TakeKind(tktComma)) continue;
      if (reader.TakeKind(tktRightParenthesis)) break;
      reader.RaiseExpected(kVLMErrCloseOrCommaExpected, "')' or ',' symbol");
    }
    // With a column list, each row must match it exactly. Without one, RunInsert checks the width
    // against the table's fields.
    if (!insert->Columns.empty() && row.size() != insert->Columns.size())
      throw EVLMException(kVLMErrValueCount,
                          "Number of field names doesn't equal to the number of field values: "
                          "%d <> %d. Found at line %d, column %d",
                          {static_cast<int64_t>(insert->Columns.size()),
                           static_cast<int64_t>(row.size()), open->Line, open->Column});
    insert->Rows.push_back(std::move(row));
    insert->Unvalued.push_back(std::move(unvalued));
    insert->RowPositions.emplace_back(open->Line, open->Column);
    // Rows are separated by commas. Any other token ends the list and is left to ExpectEnd.
    if (!reader.TakeKind(tktComma)) break;
  }
  reader.ExpectEnd();
  return insert;
}

std::unique_ptr<TVLMSQLUpdate> VLMParseUpdate(const TSQLCommand& command) {
  TDMLReader reader(command);
  TakeStatementWord(reader);
  auto update = std::make_unique<TVLMSQLUpdate>();
  update->Target = reader.ParseTarget();
  reader.ExpectToken(reader.TakeWord(rwSET), "SET");
  // Records the column's first token position. "q.c" is split into Qualifier q and Column c.
  auto takeColumn = [&](TVLMSQLSetItem& item) {
    const TToken* t = reader.Peek();
    if (!t) reader.RaiseUnexpectedEnd();
    item.Line = t->Line;
    item.ColumnNo = t->Column;
    item.Column = reader.TakeName(kVLMErrFieldNameExpected, "Field name");
    if (reader.TakeKind(tktDot)) {
      item.Qualifier = std::move(item.Column);
      item.Column = reader.TakeName(kVLMErrFieldNameExpected, "Field name");
    }
  };
  // The tuple form "(a, b) = (x, y)". The names are collected first, and the values are paired
  // with them by index.
  if (reader.TakeKind(tktLeftParenthesis)) {
    // (a, b) = (x, y)
    for (;;) {
      TVLMSQLSetItem item;
      takeColumn(item);
      update->Items.push_back(std::move(item));
      if (reader.TakeKind(tktComma)) continue;
      reader.ExpectToken(reader.TakeKind(tktRightParenthesis), ")");
      break;
    }
    // "=" is a plain word token with that text, so it is checked by text and taken only once
    // present.
    reader.ExpectToken(reader.IsKind(reader.Peek(), tktString) && reader.Peek()->Text == "=", "=");
    reader.Take();
    reader.ExpectToken(reader.TakeKind(tktLeftParenthesis), "(");
    const TToken* open = reader.Peek();
    size_t n = 0;
    for (;;) {
      bool none = false;
      auto value = reader.ParseValue(&none);
      // Values beyond the names are parsed but dropped, and still counted in n. For example, (a,
      // b) = (1, 2, 3) raises "2 <> 3".
      if (n < update->Items.size()) {
        update->Items[n].Value = std::move(value);
        update->Items[n].Unvalued = none;
      }
      ++n;
      if (reader.TakeKind(tktComma)) continue;
      reader.ExpectToken(reader.TakeKind(tktRightParenthesis), ")");
      break;
    }
    if (n != update->Items.size())
      throw EVLMException(kVLMErrValueCount,
                          "Number of field names doesn't equal to the number of field values: "
                          "%d <> %d. Found at line %d, column %d",
                          {static_cast<int64_t>(update->Items.size()), static_cast<int64_t>(n),
                           open ? open->Line : 0, open ? open->Column : 0});
  } else {
    // The list form "a = 1, b = 2": each item is a name, "=" and a value, and items continue while
    // a comma follows.
    for (;;) {
      TVLMSQLSetItem item;
      takeColumn(item);
      reader.ExpectToken(reader.IsKind(reader.Peek(), tktString) && reader.Peek()->Text == "=",
                         "=");
      reader.Take();
      item.Value = reader.ParseValue(&item.Unvalued);
      update->Items.push_back(std::move(item));
      if (!reader.TakeKind(tktComma)) break;
    }
  }
  // WHERE is optional; without it, Where stays null and every record of the target qualifies.
  if (reader.TakeWord(rwWHERE)) update->Where = reader.ParseCondition();
  reader.ExpectEnd();
  return update;
}

// The grammar is DELETE FROM target [WHERE condition], with nothing allowed after it.
std::unique_ptr<TVLMSQLDelete> VLMParseDelete(const TSQLCommand& command) {
  TDMLReader reader(command);
  TakeStatementWord(reader);
  auto remove = std::make_unique<TVLMSQLDelete>();
  reader.ExpectToken(reader.TakeWord(rwFROM), "FROM");
  remove->Target = reader.ParseTarget();
  if (reader.TakeWord(rwWHERE)) remove->Where = reader.ParseCondition();
  reader.ExpectEnd();
  return remove;
}

}  // namespace vlm
