// Reading the definition statements from their tokens: table targets, column and index
// definitions, and the grammar of each statement. Every error names the offending token with
// its line and column.
#include <charconv>
#include <string_view>

#include "engine/file/exception.h"
#include "engine/sql/ddl_statements.h"
#include "engine/sql/expression.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/sql_processor.h"
#include "engine/streams/compression.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {

namespace {

// Error codes used only by this reader. The first is for an unknown BLOBCOMPRESSIONALGORITHM name,
// the second for a CHECK that is not a range of its own column.
constexpr int32_t kVLMErrCompressionName = 30631;
constexpr int32_t kVLMErrCheckForm = 30632;

// Folds only ASCII a–z to upper case. Every other byte, including those of UTF-8 sequences, passes
// through unchanged, so comparisons with upper-case name lists stay byte-exact.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A cursor over one command's tokens that parses the pieces the definition statements share.
// position_ is its only moving state: Take, TakeWord and TakeKind advance it, and Peek never does,
// so callers can look ahead before they commit to a reading.
class TDDLReader {
 public:
  explicit TDDLReader(const TSQLCommand& command) : command_(command) {}

  // Returns the token `ahead` places past the current one, or nullptr past either end. The end is
  // the smaller of TokenCount and the vector's size, so a TokenCount larger than the vector never
  // indexes beyond it.
  const TToken* Peek(int32_t ahead = 0) const {
    const int32_t p = position_ + ahead;
    const int32_t count =
        std::min<int32_t>(command_.TokenCount, static_cast<int32_t>(command_.Tokens.size()));
    if (p < 0 || p >= count) return nullptr;
    return &command_.Tokens[static_cast<size_t>(p)];
  }
  // Consumes one token. At the end it raises the unexpected-end error instead of returning, so
  // callers may use the result without a check.
  const TToken& Take() {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    ++position_;
    return *t;
  }
  // Advances without checking. Every use here follows a Peek or IsWord test that has shown the
  // skipped tokens exist.
  void Skip(int32_t count = 1) { position_ += count; }
  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  const TSQLCommand& Command() const { return command_; }

  // Accepts nullptr, so it can be applied directly to a Peek result at the end of the command.
  static bool IsWord(const TToken* t, uint16_t rw) {
    return t && t->Kind == tktReservedWord && t->ReservedWord == rw;
  }
  static bool IsKind(const TToken* t, TTokenKind kind) { return t && t->Kind == kind; }
  // Consumes the token only on a match. A false result leaves position_ unchanged, so optional
  // clauses can be tried one after another.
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
    const int32_t count =
        std::min<int32_t>(command_.TokenCount, static_cast<int32_t>(command_.Tokens.size()));
    const TToken* last = count > 0 ? &command_.Tokens[static_cast<size_t>(count - 1)] : nullptr;
    throw EVLMException(kVLMErrUnexpectedEnd,
                        "Unexpected end of SQL command found at line %d, column %d",
                        {last ? last->Line : 0, last ? last->Column : 0});
  }
  // `format` holds one %s for the token's text, then the line and column.
  [[noreturn]] void Raise(int32_t code, std::string_view format) const {
    // Errors name the token not yet consumed. A caller that has already moved past the offending
    // token must step back first, as TakeSize and the compression-mode check do.
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    throw EVLMException(code, format, {t->Text, t->Line, t->Column});
  }
  // `shown` is only the text printed in the error; the match itself is on the reserved-word code.
  void ExpectWord(uint16_t rw, std::string_view shown) {
    if (TakeWord(rw)) return;
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    throw EVLMException(kVLMErrTokenExpected,
                        "Token '%s' expected, but '%s' found at line %d, column %d",
                        {shown, t->Text, t->Line, t->Column});
  }
  void ExpectOpen() {
    if (!TakeKind(tktLeftParenthesis))
      Raise(kVLMErrSymbolExpected, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
  // Passes only when every token has been consumed. Any trailing token is rejected with its line
  // and column.
  void ExpectEnd() const {
    if (const TToken* t = Peek())
      throw EVLMException(kVLMErrEndExpected,
                          "End of SQL command expected, but '%s' found at line %d, column %d",
                          {t->Text, t->Line, t->Column});
  }

  // Words, quoted or bracketed texts, reserved words and parameters with a value.
  static bool IsName(const TToken* t) {
    if (!t) return false;
    switch (t->Kind) {
      case tktQuotedString:
      case tktBracketedString:
      case tktReservedWord:
        // Any reserved word counts as a name here, so keywords can serve as table, column and
        // index names wherever a name is expected.
        return !t->Text.empty();
      case tktString: {
        if (t->Text.empty()) return false;
        // A bare word must begin with a letter, an underscore or a byte of 0x80 or above, so UTF-8
        // names pass. A number or an operator is not a name.
        const unsigned char c = static_cast<unsigned char>(t->Text[0]);
        return c == '_' || c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      }
      case tktParameter:
        // A parameter stands in for a name through its value. An unbound or NULL parameter is
        // rejected.
        return t->Value.has_value() && !t->Value->IsNull();
      default:
        return false;
    }
  }
  // A name that cannot be mistaken for the statement's next keyword (aliases).
  static bool IsPlainName(const TToken* t) {
    return IsName(t) && (t->Kind != tktReservedWord || t->ReservedWord == rwAny);
  }
  std::string TakeName(int32_t code, std::string_view what) {
    const TToken* t = Peek();
    if (!IsName(t))
      Raise(code, std::string(what) + " expected, but '%s' found at line %d, column %d");
    ++position_;
    // A parameter gives its value read through AsString; every other token gives its text.
    return t->Kind == tktParameter ? t->Value->AsString() : t->Text;
  }
  std::string TakeFieldName() { return TakeName(kVLMErrFieldNameExpected, "Field name"); }

  // A whole number, optionally signed.
  int64_t TakeInteger() {
    // from_chars reads only the digits. The sign is a separate "-" or "+" token, and `used` counts
    // it so that success consumes both tokens.
    const TToken* t = Peek();
    bool negative = false;
    int32_t used = 0;
    if (t && t->Kind == tktString && (t->Text == "-" || t->Text == "+")) {
      negative = t->Text == "-";
      t = Peek(1);
      used = 1;
    }
    int64_t value = 0;
    if (t && t->Kind == tktInt) {
      const char* begin = t->Text.data();
      const char* end = begin + t->Text.size();
      auto [stop, error] = std::from_chars(begin, end, value);
      // The whole token must convert. A value beyond the int64 range, or trailing characters,
      // fails here and falls through to the error below.
      if (error == std::errc() && stop == end) {
        position_ += used + 1;
        return negative ? -value : value;
      }
    }
    // After a sign, the error is reported at the token that follows it; for "- x" it names 'x'.
    if (used) ++position_;
    Raise(kVLMErrDecimalExpected,
          "Decimal constant expected, but '%s' found at line %d, column %d");
  }
  // Reads a non-negative size that fits in int32, for column sizes and blob block sizes.
  int32_t TakeSize() {
    const int32_t at = position_;
    const int64_t value = TakeInteger();
    // For example, -1 or 3000000000 is rejected. position_ goes back to `at` so the error names
    // the sign or number as it was written.
    if (value < 0 || value > 0x7FFFFFFF) {
      position_ = at;
      Raise(kVLMErrDecimalExpected,
            "Decimal constant expected, but '%s' found at line %d, column %d");
    }
    return static_cast<int32_t>(value);
  }

  // A value expression evaluated now (defaults and bounds are constants of the definition).
  TVLMVariant TakeConstant() {
    // A quoted string is taken as literal text, without going through the expression parser.
    if (!Peek()) RaiseUnexpectedEnd();
    if (Peek()->Kind == tktQuotedString) {
      TVLMVariant text(TVLMStorageType::String);
      text.SetAsString(Take().Text);
      return text;
    }
    TVLMExprParseOptions options;
    options.AggregatesAllowed = false;
    // The expression parser reads the same token list from the current position and reports where
    // it stopped. Copying that position back is what consumes the expression.
    TVLMExprParser parser(command_, position_, options);
    TVLMExpression expression(options);
    expression.SetRoot(parser.ParseValueExpression());
    position_ = parser.Position();
    // Evaluated once, with no table, so a bound or default is fixed when the statement is read,
    // not computed per row.
    expression.Prepare(nullptr);
    TVLMVariant value;
    value.Assign(expression.Value(), true);
    return value;
  }

  // Reads [MEMORY[.]] [database.] table [alias] [PASSWORD "..."] and records the first token's
  // position for later errors.
  void ParseTarget(TVLMDDLTableTarget& target, bool withAlias = true) {
    const TToken* first = Peek();
    if (!first) RaiseUnexpectedEnd();
    target.Line = first->Line;
    target.Column = first->Column;
    // MEMORY, also written as a database name (MEMORY.t), selects the in-memory database.
    if (TakeWord(rwMEMORY)) {
      target.InMemory = true;
      TakeKind(tktDot);
    }
    target.TableName = TakeName(kVLMErrTableNameExpected, "Table name");
    // Only a following dot shows that the name already read was a database. It is moved into
    // DatabaseName and the table name is read again; for d.t the database is d and the table is t.
    if (TakeKind(tktDot)) {
      target.DatabaseName = std::move(target.TableName);
      target.TableName = TakeName(kVLMErrTableNameExpected, "Table name");
    }
    // A quoted string is never taken as an alias, and neither is a reserved word other than rwAny,
    // so a following keyword is left for the statement.
    if (withAlias && IsPlainName(Peek()) && Peek()->Kind != tktQuotedString)
      target.Alias = TakeName(kVLMErrTableNameExpected, "Table name");
    ParsePassword(target);
  }
  // PASSWORD is optional, but once written it must be followed by a quoted string, which is stored
  // as it is.
  void ParsePassword(TVLMDDLTableTarget& target) {
    if (!TakeWord(rwPASSWORD)) return;
    if (!IsKind(Peek(), tktQuotedString))
      Raise(kVLMErrPasswordExpected,
            "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line "
            "%d, column %d");
    target.Password = Take().Text;
  }

  // column { ASC | DESC | CASE | NOCASE } { "," ... } ")" — the "(" already read.
  std::vector<TVLMIndexColumn> ParseIndexColumns() {
    // Each column takes any number of ASC, DESC, CASE and NOCASE words in any order, and the last
    // of each pair wins: "a DESC ASC" is ascending.
    std::vector<TVLMIndexColumn> columns;
    for (;;) {
      TVLMIndexColumn column;
      column.FieldName = TakeFieldName();
      for (;;) {
        if (TakeWord(rwASC)) {
          column.Descending = false;
        } else if (TakeWord(rwDESC)) {
          column.Descending = true;
        } else if (TakeWord(rwCASE)) {
          column.CaseInsensitive = false;
        } else if (TakeWord(rwNOCASE)) {
          column.CaseInsensitive = true;
        } else {
          break;
        }
      }
      columns.push_back(std::move(column));
      if (TakeKind(tktComma)) continue;
      // The closing parenthesis is consumed here, so callers go on directly after the list.
      if (TakeKind(tktRightParenthesis)) return columns;
      Raise(kVLMErrSymbolExpected,
            "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
  }

  // "(" element { "," element } ")", or with `single` also one element without parentheses.
  void ParseElements(TSQLTableElements& elements, bool single) {
    // Records ALTER mode for ParseElement's CHECK handling. It must be set before any element is
    // parsed.
    alter_ = single;
    // ALTER TABLE ADD or MODIFY may give one element without parentheses. CREATE TABLE passes
    // false and so always needs the list.
    if (single && !IsKind(Peek(), tktLeftParenthesis)) {
      ParseElement(elements);
      return;
    }
    ExpectOpen();
    for (;;) {
      ParseElement(elements);
      if (TakeKind(tktComma)) continue;
      if (TakeKind(tktRightParenthesis)) return;
      Raise(kVLMErrSymbolExpected,
            "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
  }

 private:
  // Decides for each element between a CHECK, an index and a column. Anything that does not start
  // a CHECK or an index is parsed as a column definition.
  void ParseElement(TSQLTableElements& elements) {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    if (TakeWord(rwCHECK)) {
      // A range of a column of this statement.
      ExpectOpen();
      const TToken* at = Peek();
      if (!at) RaiseUnexpectedEnd();
      // The check applies to a column defined earlier in this same statement. Order therefore
      // matters: in CREATE TABLE, a CHECK that comes before its column raises "Field not found".
      const std::string name = TakeFieldName();
      for (TSQLFieldDef& field : elements.Fields) {
        if (!VLMSameObjectName(field.Name, name)) continue;
        ParseCheckTerms(field);
        return;
      }
      // ALTER TABLE may check a column the table has; whether it has it is known at the run.
      if (!alter_) throw EVLMException(kVLMErrFieldNotFoundAlter, "Field '%s' not found", {name});
      // Several CHECKs on the same existing column in one ALTER merge into one entry; later terms
      // overwrite earlier bounds.
      for (TSQLFieldDef& field : elements.Checks) {
        if (!VLMSameObjectName(field.Name, name)) continue;
        ParseCheckTerms(field);
        return;
      }
      // `at` was kept because TakeFieldName has already moved past the name whose position is
      // recorded here.
      TSQLFieldDef& field = elements.Checks.emplace_back();
      field.Name = name;
      field.Line = at->Line;
      field.Column = at->Column;
      ParseCheckTerms(field);
      return;
    }
    // UNIQUE directly followed by a comma is read as a column named UNIQUE, not as the start of an
    // index.
    const bool index = IsWord(t, rwPRIMARY) || IsWord(t, rwINDEX) ||
                       (IsWord(t, rwUNIQUE) && !IsKind(Peek(1), tktComma));
    // Column definitions may still add indexes through their own PRIMARY KEY or UNIQUE options, so
    // `elements` is passed in.
    if (!index) {
      elements.Fields.push_back(ParseField(elements));
      return;
    }
    TSQLIndexDef def;
    if (TakeWord(rwPRIMARY)) {
      def.Primary = true;
      TakeWord(rwKEY);
    } else {
      // UNIQUE alone is enough, and INDEX is then optional: "UNIQUE (a)" and "UNIQUE INDEX (a)"
      // are read the same way.
      def.Unique = TakeWord(rwUNIQUE);
      // Reached when neither PRIMARY nor UNIQUE was written, so INDEX is required here.
      if (!TakeWord(rwINDEX) && !def.Unique) Raise(kVLMErrIndexKeyword, kIndexKeyword);
    }
    // The index name is optional. An unnamed index gets a name from its kind and columns when the
    // table is built.
    if (!IsKind(Peek(), tktLeftParenthesis))
      def.Name = TakeName(kVLMErrIndexNameExpected, "index name");
    ExpectOpen();
    def.Columns = ParseIndexColumns();
    elements.Indexes.push_back(std::move(def));
  }

  TSQLFieldDef ParseField(TSQLTableElements& elements) {
    TSQLFieldDef field;
    // COLUMN is skipped only when a name follows it and that name is not IF. A COLUMN followed by
    // IF stays and is read as the column's name.
    if (IsWord(Peek(), rwCOLUMN) && IsName(Peek(1)) && !IsWord(Peek(1), rwIF)) Skip();
    // IF NOT EXISTS may come before the name or, through the loop below, among the column options.
    if (ParseIfNotExists()) field.IfNotExists = true;
    const TToken* at = Peek();
    if (!at) RaiseUnexpectedEnd();
    field.Line = at->Line;
    field.Column = at->Column;
    field.Name = TakeFieldName();
    ParseType(field);
    // Options may come in any order until a comma or ')' ends the column. When one is repeated,
    // the later one wins; DEFAULT alone may appear only once.
    for (;;) {
      const TToken* t = Peek();
      // Running out of tokens also ends the column; the caller then reports the missing ')' or
      // accepts a single ALTER element.
      if (!t || t->Kind == tktComma || t->Kind == tktRightParenthesis) break;
      if (TakeWord(rwNOT)) {
        if (!TakeWord(rwNULL))
          Raise(kVLMErrNullExpected,
                "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
        field.Required = true;
      } else if (TakeWord(rwNULL)) {
        field.Required = false;
      } else if (IsWord(t, rwDEFAULT)) {
        if (field.HasDefault)
          throw EVLMException(kVLMErrDefaultTwice, "default value for column '%s' declared twice",
                              {field.Name});
        Skip();
        ParseDefault(field);
      } else if (TakeWord(rwMINVALUE)) {
        field.HasMinValue = true;
        field.MinValue = TakeConstant();
      } else if (TakeWord(rwNOMINVALUE)) {
        field.HasMinValue = false;
        field.MinValue = TVLMVariant();
      } else if (TakeWord(rwMAXVALUE)) {
        field.HasMaxValue = true;
        field.MaxValue = TakeConstant();
      } else if (TakeWord(rwNOMAXVALUE)) {
        field.HasMaxValue = false;
        field.MaxValue = TVLMVariant();
      } else if (TakeWord(rwBLOBBLOCKSIZE)) {
        field.HasBlobBlockSize = true;
        field.BlobBlockSize = TakeSize();
      } else if (TakeWord(rwBLOBCOMPRESSIONMODE)) {
        const int32_t from = Position();
        const int64_t mode = TakeInteger();
        // The compression mode must be 0..9. Outside that range position_ is rewound, so the error
        // names the number as it was written.
        if (mode < 0 || mode > 9) {
          SetPosition(from);
          Raise(kVLMErrDecimalExpected,
                "Decimal constant expected, but '%s' found at line %d, column %d");
        }
        field.HasBlobCompressionMode = true;
        field.BlobCompressionMode = static_cast<uint8_t>(mode);
      } else if (TakeWord(rwBLOBCOMPRESSIONALGORITHM)) {
        const TToken* name = Peek();
        if (!name) RaiseUnexpectedEnd();
        // Names are matched after upper-casing. A result of kVLMCompressionNone counts as unknown
        // unless the name is NONE itself.
        const std::string upper = Upper(name->Text);
        const uint8_t algorithm = CompressionAlgorithmFromName(upper);
        if (algorithm == kVLMCompressionNone && upper != "NONE")
          Raise(kVLMErrCompressionName, "Unknown compression algorithm '%s' at line %d, column %d");
        Skip();
        field.HasBlobCompressionAlgorithm = true;
        field.BlobCompressionAlgorithm = algorithm;
      } else if (TakeWord(rwPRIMARY)) {
        TakeWord(rwKEY);
        elements.Indexes.push_back({"", true, false, {TVLMIndexColumn{field.Name}}});
      } else if (TakeWord(rwUNIQUE)) {
        elements.Indexes.push_back({"", false, true, {TVLMIndexColumn{field.Name}}});
      } else if (TakeWord(rwCHECK)) {
        // A column's CHECK must start with the column's own name, as in "a INTEGER CHECK (a > 0)".
        ExpectOpen();
        const TToken* name = Peek();
        if (!name) RaiseUnexpectedEnd();
        // `name` is captured before TakeFieldName so the error shows the token actually found,
        // which may also be a non-name.
        if (!IsName(name) || !VLMSameObjectName(TakeFieldName(), field.Name))
          throw EVLMException(kVLMErrCheckForm,
                              "A column check names its own column '%s', but '%s' found at line "
                              "%d, column %d",
                              {field.Name, name->Text, name->Line, name->Column});
        ParseCheckTerms(field);
      } else if (ParseIfNotExists()) {
        field.IfNotExists = true;
      } else {
        Raise(kVLMErrSymbolExpected,
              "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      }
    }
    return field;
  }

  // The rest of CHECK "(" column ...: what the field's minimum, maximum and NOT NULL can hold,
  // joined by AND: BETWEEN low AND high, >= low, > low, <= high, < high, = value, IS NOT NULL;
  // then ")".
  void ParseCheckTerms(TSQLFieldDef& field) {
    // Bounds overwrite what the column already had, so in "CHECK (a >= 1 AND a >= 5)" the minimum
    // ends as 5.
    for (;;) {
      const TToken* op = Peek();
      if (!op) RaiseUnexpectedEnd();
      // Comparison operators arrive as plain string tokens, so they are recognised by their text,
      // not by a reserved word.
      const bool compare =
          op->Kind == tktString && (op->Text == ">=" || op->Text == "<=" || op->Text == "=" ||
                                    op->Text == ">" || op->Text == "<");
      if (TakeWord(rwBETWEEN)) {
        field.HasMinValue = true;
        field.MinValue = TakeConstant();
        field.MinExclusive = false;
        ExpectWord(rwAND, "AND");
        field.HasMaxValue = true;
        field.MaxValue = TakeConstant();
        field.MaxExclusive = false;
      } else if (compare) {
        Skip();
        TVLMVariant value = TakeConstant();
        // Worked cases: ">= 5" sets only an inclusive minimum of 5, and "< 10" sets only an
        // exclusive maximum of 10. "= 7" sets both ends to 7 inclusive, because '=' starts with
        // neither '<' nor '>'.
        const bool strict = op->Text == ">" || op->Text == "<";
        if (op->Text[0] != '<') {
          field.HasMinValue = true;
          field.MinValue = value;
          field.MinExclusive = strict;
        }
        if (op->Text[0] != '>') {
          field.HasMaxValue = true;
          field.MaxValue = value;
          field.MaxExclusive = strict;
        }
      } else if (IsWord(op, rwIS) && IsWord(Peek(1), rwNOT) && IsWord(Peek(2), rwNULL)) {
        Skip(3);
        field.Required = true;
      } else {
        Raise(kVLMErrCheckForm,
              "A check is a range of its column (BETWEEN, >=, >, <=, <, = or IS NOT NULL), but "
              "'%s' found at line %d, column %d");
      }
      // Terms are joined by AND, and each further term must repeat the same column name, as in
      // "CHECK (a >= 1 AND a <= 9)".
      if (TakeKind(tktRightParenthesis)) return;
      ExpectWord(rwAND, "AND");
      const TToken* again = Peek();
      if (!IsName(again) || !VLMSameObjectName(TakeFieldName(), field.Name))
        throw EVLMException(kVLMErrCheckForm,
                            "A check is a range of one column '%s', but '%s' found at line %d, "
                            "column %d",
                            {field.Name, again ? again->Text : "", again ? again->Line : 0,
                             again ? again->Column : 0});
    }
  }

  // Looks three tokens ahead and consumes nothing unless all of IF, NOT and EXISTS are there.
  bool ParseIfNotExists() {
    if (!IsWord(Peek(), rwIF) || !IsWord(Peek(1), rwNOT) || !IsWord(Peek(2), rwEXISTS))
      return false;
    Skip(3);
    return true;
  }

  void ParseType(TSQLFieldDef& field) {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    const bool word = t->Kind == tktString || t->Kind == tktReservedWord;
    // Only word tokens are looked up by ColumnTypeByName. Numbers, quoted texts and symbols always
    // count as an unknown type.
    const TVLMColumnType type = word ? ColumnTypeByName(t->Text) : TVLMColumnType::Unknown;
    if (type == TVLMColumnType::Unknown)
      throw EVLMException(kVLMErrUnknownFieldType, "Unknown field type '%s' at line %d, column %d",
                          {t->Text, t->Line, t->Column});
    Skip();
    field.ColumnType = type;
    // AUTOINC takes an optional list of options in parentheses instead of a size.
    if (type == TVLMColumnType::AutoInc) {
      if (TakeKind(tktLeftParenthesis)) ParseAutoincOptions(field);
      return;
    }
    // Sized types require "(n)", read by TakeSize, so a negative size or one beyond int32 is
    // rejected.
    if (IsSizedColumnType(type)) {
      ExpectOpen();
      field.Size = TakeSize();
      if (!TakeKind(tktRightParenthesis))
        Raise(kVLMErrSymbolExpected, "')' symbol expected, but '%s' found at line %d, column %d");
      return;
    }
    // A size given to a type that has none is read and has no effect.
    if (TakeKind(tktLeftParenthesis)) {
      TakeSize();
      if (!TakeKind(tktRightParenthesis))
        Raise(kVLMErrSymbolExpected, "')' symbol expected, but '%s' found at line %d, column %d");
    }
  }

  // Options run until ')' and may be separated by commas or not. A base-type word among them, such
  // as INTEGER, replaces AutoInc with the matching sized autoinc type.
  void ParseAutoincOptions(TSQLFieldDef& field) {
    bool startGiven = false;
    int64_t start = 0;
    while (!TakeKind(tktRightParenthesis)) {
      const TToken* t = Peek();
      if (!t) RaiseUnexpectedEnd();
      if (TakeWord(rwINCREMENT)) {
        field.AutoincIncrement = TakeInteger();
      } else if (TakeWord(rwINITIALVALUE)) {
        field.AutoincInitialValue = TakeInteger();
        // INITIALVALUE and STARTVALUE cancel each other, so whichever of the two is written last
        // wins.
        startGiven = false;
      } else if (TakeWord(rwSTARTVALUE)) {
        start = TakeInteger();
        // Example: STARTVALUE 100 with INCREMENT 5 stores an initial value of 95 once the list
        // ends. The increment used is the one in effect at the end, whichever order the two were
        // written in.
        startGiven = true;
      } else if (TakeWord(rwMINVALUE)) {
        field.AutoincMinValue = TakeInteger();
      } else if (TakeWord(rwMAXVALUE)) {
        field.AutoincMaxValue = TakeInteger();
      } else if (TakeWord(rwNOMINVALUE)) {
        // NOMINVALUE resets the minimum to 0, and NOMAXVALUE resets the maximum to the engine's
        // default.
        field.AutoincMinValue = 0;
      } else if (TakeWord(rwNOMAXVALUE)) {
        field.AutoincMaxValue = kVLMDefaultAutoincMaxValue;
      } else if (TakeWord(rwCYCLED)) {
        field.AutoincCycled = true;
      } else if (TakeWord(rwNOCYCLED)) {
        field.AutoincCycled = false;
      } else {
        TVLMColumnType base = TVLMColumnType::Unknown;
        const std::string upper = Upper(t->Text);
        if (t->Kind == tktString || t->Kind == tktReservedWord) {
          static constexpr std::pair<std::string_view, TVLMColumnType> kBases[] = {
              {"SHORTINT", TVLMColumnType::AutoIncShortInt},
              {"SMALLINT", TVLMColumnType::AutoIncSmallInt},
              {"INTEGER", TVLMColumnType::AutoIncInteger},
              {"LARGEINT", TVLMColumnType::AutoIncLargeInt},
              {"BYTE", TVLMColumnType::AutoIncByte},
              {"WORD", TVLMColumnType::AutoIncWord},
              {"CARDINAL", TVLMColumnType::AutoIncCardinal},
          };
          // The loop does not stop at a match, but since the names differ, at most one entry can
          // match.
          for (const auto& [name, type] : kBases)
            if (upper == name) base = type;
        }
        // Any other word, or a token that is no word, is rejected as an unsupported autoinc base
        // type.
        if (base == TVLMColumnType::Unknown)
          Raise(kVLMErrAutoincType,
                "Unsupported Autoinc DataType (%s) found at line %d, column %d");
        Skip();
        field.ColumnType = base;
      }
      TakeKind(tktComma);
    }
    // STARTVALUE names the first number given; the counter starts one increment before it.
    if (startGiven) field.AutoincInitialValue = start - field.AutoincIncrement;
  }

  // DEFAULT NULL stores an empty variant but still marks a default as given, which is what makes a
  // second DEFAULT an error.
  void ParseDefault(TSQLFieldDef& field) {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    field.HasDefault = true;
    if (t->Kind == tktReservedWord && t->ReservedWord == rwNULL) {
      Skip();
      field.DefaultValue = TVLMVariant();
      return;
    }
    // The function names are matched after upper-casing and may be bare or quoted, so DEFAULT now
    // and DEFAULT 'NOW' both name the function.
    if (t->Kind == tktReservedWord || t->Kind == tktQuotedString || t->Kind == tktString) {
      const std::string upper = Upper(t->Text);
      for (std::string_view name :
           {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE", "SYSDATE"}) {
        if (upper != name) continue;
        // A text default that names the function is evaluated for every new record.
        Skip();
        // The upper-cased name goes both into DefaultFunction and, as text, into the default
        // value.
        field.DefaultFunction = upper;
        field.DefaultValue = TVLMVariant(TVLMStorageType::String);
        field.DefaultValue.SetAsString(upper);
        return;
      }
    }
    // Any other default is an expression, evaluated once now.
    field.DefaultValue = TakeConstant();
  }

  static constexpr std::string_view kIndexKeyword =
      "'INDEX' keyword expected, but '%s' found at line %d, column %d";

  const TSQLCommand& command_;
  // Starts at 1 because token 0 is the statement's first word, which the dispatcher has already
  // matched.
  int32_t position_ = 1;
  // Set for ALTER TABLE, whose checks may name the table's existing columns.
  bool alter_ = false;
};

// The statement objects read the statement from its first word on; the reader starts after it.
template <typename T>
std::unique_ptr<TVLMDDLStatement> Parsed(const TSQLCommand& command) {
  // Each statement object parses the command again with its own reader, so nothing from the
  // dispatcher's look-ahead carries over.
  auto statement = std::make_unique<T>();
  statement->Parse(command);
  return statement;
}

}  // namespace

// CREATE TABLE [IF NOT EXISTS] target ( elements ). Once IF is seen, NOT and EXISTS must follow,
// and any token after ')' is an error.
void TVLMDDLCreateTable::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  in.ExpectWord(rwTABLE, "TABLE");
  if (TDDLReader::IsWord(in.Peek(), rwIF)) {
    in.Skip();
    in.ExpectWord(rwNOT, "NOT");
    in.ExpectWord(rwEXISTS, "EXISTS");
    ifNotExists_ = true;
  }
  in.ParseTarget(target_);
  in.ParseElements(elements_, false);
  in.ExpectEnd();
}

// DROP TABLE [IF EXISTS] target. The IF EXISTS clause is read but not stored.
void TVLMDDLDropTable::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  in.ExpectWord(rwTABLE, "TABLE");
  if (TDDLReader::IsWord(in.Peek(), rwIF)) {
    in.Skip();
    // Accepted for clarity: a missing table is no error either way.
    in.ExpectWord(rwEXISTS, "EXISTS");
  }
  in.ParseTarget(target_);
  in.ExpectEnd();
}

// TABLE is optional after TRUNCATE.
void TVLMDDLTruncateTable::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  in.TakeWord(rwTABLE);
  in.ParseTarget(target_);
  in.ExpectEnd();
}

// Each action fills different members: elements_ for ADD and MODIFY, dropColumns_ for DROP, and
// oldName_ and newName_ for RENAME.
void TVLMDDLAlterTable::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  in.ExpectWord(rwTABLE, "TABLE");
  in.ParseTarget(target_);
  if (in.TakeWord(rwADD)) {
    action_ = TAction::Add;
    in.ParseElements(elements_, true);
  } else if (in.TakeWord(rwMODIFY)) {
    action_ = TAction::Modify;
    in.ParseElements(elements_, true);
  } else if (in.TakeWord(rwDROP)) {
    action_ = TAction::Drop;
    in.TakeWord(rwCOLUMN);
    // Without parentheses, DROP still reads a comma-separated list; with them, the list must end
    // in ')'.
    const bool list = in.TakeKind(tktLeftParenthesis);
    for (;;) {
      dropColumns_.push_back(in.TakeFieldName());
      if (in.TakeKind(tktComma)) continue;
      if (list && !in.TakeKind(tktRightParenthesis))
        in.Raise(kVLMErrSymbolExpected,
                 "')' or ',' symbol expected, but '%s' found at line %d, column %d");
      break;
    }
  } else if (in.TakeWord(rwRENAME)) {
    // RENAME TO renames the table. Any other RENAME renames a column, with COLUMN optional.
    if (in.TakeWord(rwTO)) {
      action_ = TAction::RenameTable;
      newName_ = in.TakeName(kVLMErrTableNameExpected, "Table name");
    } else {
      action_ = TAction::RenameColumn;
      in.TakeWord(rwCOLUMN);
      oldName_ = in.TakeFieldName();
      in.ExpectWord(rwTO, "TO");
      newName_ = in.TakeFieldName();
    }
  } else {
    in.Raise(kVLMErrAlterKeyword,
             "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d");
  }
  in.ExpectEnd();
}

// RENAME [TABLE] target TO name.
void TVLMDDLRenameTable::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  in.TakeWord(rwTABLE);
  in.ParseTarget(target_);
  in.ExpectWord(rwTO, "TO");
  newName_ = in.TakeName(kVLMErrTableNameExpected, "Table name");
  in.ExpectEnd();
}

// CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON target ( columns ) [PASSWORD "..."].
void TVLMDDLCreateIndex::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  index_.Unique = in.TakeWord(rwUNIQUE);
  if (!in.TakeWord(rwINDEX))
    in.Raise(kVLMErrIndexKeyword, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  // IF starts IF NOT EXISTS only when NOT follows it; otherwise IF is read as the index name.
  if (TDDLReader::IsWord(in.Peek(), rwIF) && TDDLReader::IsWord(in.Peek(1), rwNOT)) {
    in.Skip(2);
    in.ExpectWord(rwEXISTS, "EXISTS");
    ifNotExists_ = true;
  }
  index_.Name = in.TakeName(kVLMErrIndexNameExpected, "index name");
  if (!in.TakeWord(rwON))
    in.Raise(kVLMErrOnKeyword, "'ON' keyword expected, but '%s' found at line %d, column %d");
  // No alias is read here, so '(' directly follows the table name; the password comes after the
  // column list instead.
  in.ParseTarget(target_, false);
  in.ExpectOpen();
  index_.Columns = in.ParseIndexColumns();
  in.ParsePassword(target_);
  in.ExpectEnd();
}

// DROP INDEX [IF EXISTS] [MEMORY[.]] [database.] table.index.
void TVLMDDLDropIndex::Parse(const TSQLCommand& command) {
  TDDLReader in(command);
  in.ExpectWord(rwINDEX, "INDEX");
  if (TDDLReader::IsWord(in.Peek(), rwIF)) {
    in.Skip();
    in.ExpectWord(rwEXISTS, "EXISTS");
    ifExists_ = true;
  }
  const TToken* first = in.Peek();
  if (!first) in.RaiseUnexpectedEnd();
  target_.Line = first->Line;
  target_.Column = first->Column;
  if (in.TakeWord(rwMEMORY)) {
    target_.InMemory = true;
    in.TakeKind(tktDot);
  }
  // [ database "." ] table "." index
  std::vector<std::string> names{in.TakeName(kVLMErrTableNameExpected, "Table name")};
  // At most three dotted names are read. The last is the index and the one before it the table, so
  // db.t.i gives database db, table t and index i.
  while (names.size() < 3 && in.TakeKind(tktDot))
    names.push_back(in.TakeName(kVLMErrIndexNameExpected, "index name"));
  // A single name has no table before it, so an error is raised at the next token.
  if (names.size() < 2) {
    if (!in.Peek()) in.RaiseUnexpectedEnd();
    in.ExpectWord(rwAny, ".");
  }
  indexName_ = names.back();
  target_.TableName = names[names.size() - 2];
  // With only two names, DatabaseName stays as it was.
  if (names.size() == 3) target_.DatabaseName = names[0];
  in.ParsePassword(target_);
  in.ExpectEnd();
}

std::unique_ptr<TVLMDDLStatement> VLMParseDefinitionStatement(const TSQLCommand& command) {
  // Returns nullptr, without raising, when the first word is not CREATE, DROP, ALTER, RENAME or
  // TRUNCATE.
  if (command.TokenCount < 1 || command.Tokens.empty()) return nullptr;
  const TToken& first = command.Tokens[0];
  if (first.Kind != tktReservedWord) return nullptr;
  const uint16_t rw = first.ReservedWord;
  if (rw != rwCREATE && rw != rwDROP && rw != rwALTER && rw != rwRENAME && rw != rwTRUNCATE)
    return nullptr;
  // The second token decides the object type; a fresh reader's position 1 points at it.
  TDDLReader in(command);
  const TToken* second = in.Peek();
  if (!second) in.RaiseUnexpectedEnd();
  auto objectExpected = [&] {
    throw EVLMException(kVLMErrObjectTypeExpected,
                        "Object type keyword expected, but '%s' found at line %d, column %d",
                        {second->Text, second->Line, second->Column});
  };
  switch (rw) {
    case rwCREATE:
      if (TDDLReader::IsWord(second, rwTABLE)) return Parsed<TVLMDDLCreateTable>(command);
      // UNIQUE after CREATE can only start CREATE UNIQUE INDEX.
      if (TDDLReader::IsWord(second, rwINDEX) || TDDLReader::IsWord(second, rwUNIQUE))
        return Parsed<TVLMDDLCreateIndex>(command);
      objectExpected();
      break;
    case rwDROP:
      if (TDDLReader::IsWord(second, rwTABLE)) return Parsed<TVLMDDLDropTable>(command);
      if (TDDLReader::IsWord(second, rwINDEX)) return Parsed<TVLMDDLDropIndex>(command);
      objectExpected();
      break;
    case rwALTER:
      if (TDDLReader::IsWord(second, rwTABLE)) return Parsed<TVLMDDLAlterTable>(command);
      objectExpected();
      break;
    case rwRENAME:
      // RENAME and TRUNCATE accept any second token here; their own parsers treat TABLE as
      // optional.
      return Parsed<TVLMDDLRenameTable>(command);
    default:
      return Parsed<TVLMDDLTruncateTable>(command);
  }
  return nullptr;
}

}  // namespace vlm
