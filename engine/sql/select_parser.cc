// The SELECT parser: query expressions, SELECT blocks with every clause, table references
// with joins, sort keys, and the aggregate calls taken out before expression parsing.
#include "engine/sql/select_parser.h"

#include <charconv>

#include "engine/file/exception.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/select_subquery.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {

namespace {

// Hidden aggregate columns: a name no user can write in a word or a quoted text.
constexpr std::string_view kAggregatePrefix =
    "\x01"
    "agg";

bool IsAggregateWord(const TToken& t) {
  if (t.Kind != tktReservedWord) return false;
  return t.ReservedWord == rwCOUNT || t.ReservedWord == rwSUM || t.ReservedWord == rwAVG ||
         t.ReservedWord == rwMIN || t.ReservedWord == rwMAX;
}

// Any word not listed, COUNT included, maps to Count; RewriteAggregates later turns COUNT(*) into
// CountRows.
TVLMAggregateFunction AggregateKindOf(uint16_t rw) {
  switch (rw) {
    case rwSUM:
      return TVLMAggregateFunction::Sum;
    case rwAVG:
      return TVLMAggregateFunction::Avg;
    case rwMIN:
      return TVLMAggregateFunction::Min;
    case rwMAX:
      return TVLMAggregateFunction::Max;
    default:
      return TVLMAggregateFunction::Count;
  }
}

bool IsStar(const TToken* t) {
  return t && t->Kind == tktString && t->Text == "*";
}

// Points references to a select-list alias at the aliased column instead.
void RedirectAliases(std::unique_ptr<TVLMExprNode>& node, const TVLMSQLSelect& select) {
  if (!node) return;
  if (auto* field = dynamic_cast<TVLMExprNodeField*>(node.get())) {
    for (const TVLMSelectListItem& item : select.SelectList) {
      if (item.IsExpression || item.AllColumns || item.Alias.empty()) continue;
      if (!VLMSameObjectName(item.Alias, field->Name())) continue;
      if (!field->Qualifier().empty() && !VLMSameObjectName(field->Qualifier(), item.Qualifier))
        continue;
      node = std::make_unique<TVLMExprNodeField>(item.Qualifier, item.ColumnName);
      return;
    }
    return;
  }
  for (auto& child : node->Children()) RedirectAliases(child, select);
}

// The root node is owned by the expression rather than by a unique_ptr the recursion can replace,
// so a root field is copied, redirected, and set back as the root.
void RedirectAliases(TVLMExpression* expression, const TVLMSQLSelect& select) {
  if (!expression || !expression->Root()) return;
  if (dynamic_cast<TVLMExprNodeField*>(expression->Root())) {
    auto* field = static_cast<TVLMExprNodeField*>(expression->Root());
    std::unique_ptr<TVLMExprNode> copy =
        std::make_unique<TVLMExprNodeField>(field->Qualifier(), field->Name());
    RedirectAliases(copy, select);
    expression->SetRoot(std::move(copy));
    return;
  }
  for (auto& child : expression->Root()->Children()) RedirectAliases(child, select);
}

// Only join references carry conditions: the ON of each nested join is redirected, down to the
// table leaves.
void RedirectAliases(TVLMTableReference* ref, const TVLMSQLSelect& select) {
  if (!ref || ref->Kind != TVLMTableReference::JoinRef) return;
  RedirectAliases(ref->On.get(), select);
  RedirectAliases(ref->Left.get(), select);
  RedirectAliases(ref->Right.get(), select);
}

// Collects in pre-order and still descends into a field's children.
void CollectFieldNodes(TVLMExprNode* node, std::vector<TVLMExprNodeField*>& out) {
  if (!node) return;
  if (auto* field = dynamic_cast<TVLMExprNodeField*>(node)) out.push_back(field);
  for (auto& child : node->Children()) CollectFieldNodes(child.get(), out);
}

}  // namespace

// Truncates the token list to TokenCount, clamped first to the list's real size, so that Peek's
// bounds check and Tokens.back() in RaiseUnexpectedEnd both refer to the last counted token.
TVLMSelectParser::TVLMSelectParser(const TSQLCommand& command, int32_t position)
    : command_(command), position_(position) {
  command_.TokenCount =
      std::min<int32_t>(command_.TokenCount, static_cast<int32_t>(command_.Tokens.size()));
  command_.Tokens.resize(static_cast<size_t>(command_.TokenCount));
}

// Compares only the leading bytes, so a name shorter than the prefix yields a shorter substring
// that cannot match; the parser uses this to tell hidden aggregate columns from user columns.
bool TVLMSelectParser::IsAggregateColumn(std::string_view name) {
  return name.substr(0, kAggregatePrefix.size()) == kAggregatePrefix;
}

// Returns the token `ahead` places past the cursor, or null outside [0, TokenCount). Callers treat
// null as the end of the command.
const TToken* TVLMSelectParser::Peek(int32_t ahead) const {
  int32_t p = position_ + ahead;
  if (p < 0 || p >= command_.TokenCount) return nullptr;
  return &command_.Tokens[static_cast<size_t>(p)];
}

// Raises the unexpected-end error instead of advancing when no token is left.
const TToken& TVLMSelectParser::Take() {
  const TToken* t = Peek();
  if (!t) RaiseUnexpectedEnd();
  ++position_;
  return *t;
}

bool TVLMSelectParser::IsWord(const TToken* t, uint16_t rw) const {
  return t && t->Kind == tktReservedWord && t->ReservedWord == rw;
}

bool TVLMSelectParser::TakeWord(uint16_t rw) {
  if (!IsWord(Peek(), rw)) return false;
  ++position_;
  return true;
}

void TVLMSelectParser::RaiseUnexpectedEnd() const {
  const TToken* last = command_.TokenCount > 0 ? &command_.Tokens.back() : nullptr;
  throw EVLMException(kVLMErrUnexpectedEnd,
                      "Unexpected end of SQL command found at line %d, column %d",
                      {last ? last->Line : 0, last ? last->Column : 0});
}

void TVLMSelectParser::RaiseExpected(int32_t code, std::string_view what) const {
  const TToken* t = Peek();
  if (!t) RaiseUnexpectedEnd();
  throw EVLMException(code, std::string(what) + " expected, but '%s' found at line %d, column %d",
                      {t->Text, t->Line, t->Column});
}

void TVLMSelectParser::ExpectWord(uint16_t rw, std::string_view shown) {
  if (TakeWord(rw)) return;
  const TToken* t = Peek();
  if (!t) RaiseUnexpectedEnd();
  throw EVLMException(kVLMErrTokenExpected,
                      "Token '%s' expected, but '%s' found at line %d, column %d",
                      {shown, t->Text, t->Line, t->Column});
}

void TVLMSelectParser::ExpectKind(TTokenKind kind, std::string_view shown) {
  if (IsKind(Peek(), kind)) {
    ++position_;
    return;
  }
  const TToken* t = Peek();
  if (!t) RaiseUnexpectedEnd();
  throw EVLMException(kVLMErrTokenExpected,
                      "Token '%s' expected, but '%s' found at line %d, column %d",
                      {shown, t->Text, t->Line, t->Column});
}

// A name is a quoted or bracketed string, the reserved word rwAny, a plain word starting with a
// letter, an underscore or a byte of 0x80 or above, or a parameter that carries a non-null value.
// Digits and operators are rejected.
bool TVLMSelectParser::IsName(const TToken* t) const {
  if (!t) return false;
  switch (t->Kind) {
    case tktQuotedString:
    case tktBracketedString:
      return true;
    case tktReservedWord:
      return t->ReservedWord == rwAny;
    case tktString: {
      if (t->Text.empty()) return false;
      unsigned char c = static_cast<unsigned char>(t->Text[0]);
      return c == '_' || c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    case tktParameter:
      return t->Value.has_value() && !t->Value->IsNull();
    default:
      return false;
  }
}

// For a parameter, the name is the parameter's value converted to a string, not the token text.
std::string TVLMSelectParser::TakeName(int32_t code, std::string_view what) {
  const TToken* t = Peek();
  if (!IsName(t)) RaiseExpected(code, what);
  ++position_;
  if (t->Kind == tktParameter) return t->Value->AsString();
  return t->Text;
}

// When the tokens have been rewritten, the half-open range [from, to) of rewritten tokens is
// mapped through origin_ back to the tokens as written. For example, "SELECT COUNT ( * ) FROM t"
// becomes SELECT, [agg0], FROM, t with origin_ (0,1), (1,5), (5,6), (6,7). TextOf(1, 2) then reads
// written tokens 1 to 4 and gives "COUNT(*)".
std::string TVLMSelectParser::TextOf(int32_t from, int32_t to) const {
  // After the aggregate calls were taken out, the text is read from the tokens as written.
  const std::vector<TToken>* tokens = &command_.Tokens;
  int32_t count = command_.TokenCount;
  if (rewritten_ && from < to && static_cast<size_t>(to) <= origin_.size()) {
    tokens = &written_;
    count = static_cast<int32_t>(written_.size());
    const int32_t first = origin_[static_cast<size_t>(from)].first;
    to = origin_[static_cast<size_t>(to) - 1].second;
    from = first;
  }
  // Tokens keep their own text, spaced where the statement had blanks between them.
  std::string text;
  for (int32_t i = from; i < to && i < count; ++i) {
    const TToken& t = (*tokens)[static_cast<size_t>(i)];
    if (i > from && t.SpaceBefore) text += ' ';
    // Quoted strings get their quotes back, with inner quotes doubled: the text it's comes out as
    // 'it''s'.
    if (t.Kind == tktQuotedString) {
      text += '\'';
      for (char c : t.Text) text += c == '\'' ? std::string("''") : std::string(1, c);
      text += '\'';
    } else if (t.Kind == tktBracketedString) {
      text += "[" + t.Text + "]";
    } else if (t.Kind == tktLeftParenthesis) {
      text += '(';
    } else if (t.Kind == tktRightParenthesis) {
      text += ')';
    } else if (t.Kind == tktComma) {
      text += ',';
    } else if (t.Kind == tktDot) {
      text += '.';
    } else {
      text += t.Text;
    }
  }
  return text;
}

// Builds a new token list in which every aggregate call becomes one bracketed name token and fills
// aggregates_. origin_ gets one entry per output token, holding its source range in written_,
// which is the unmodified copy. command_.Tokens still holds the original tokens until the end of
// the method, which is why TextOf can read call text here.
void TVLMSelectParser::RewriteAggregates() {
  std::vector<TToken> out;
  out.reserve(command_.Tokens.size());
  written_ = command_.Tokens;
  origin_.clear();
  const auto& in = written_;
  for (size_t i = 0; i < in.size(); ++i) {
    // Names of hidden aggregate columns are ours alone.
    if (IsAggregateColumn(in[i].Text))
      throw EVLMException(kVLMErrFieldNameExpected,
                          "Field name expected, but '%s' found at line %d, column %d",
                          {in[i].Text, in[i].Line, in[i].Column});
    // An aggregate word counts as a call only when a left parenthesis follows it, so a COUNT not
    // followed by one is copied through unchanged.
    if (!(IsAggregateWord(in[i]) && i + 1 < in.size() && in[i + 1].Kind == tktLeftParenthesis)) {
      out.push_back(in[i]);
      origin_.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(i) + 1);
      continue;
    }
    // Find the closing parenthesis of the call.
    size_t close = i + 1;
    int depth = 0;
    for (; close < in.size(); ++close) {
      if (in[close].Kind == tktLeftParenthesis) ++depth;
      if (in[close].Kind == tktRightParenthesis && --depth == 0) break;
    }
    // No matching parenthesis: the cursor is moved to the end so that the error reports the last
    // token.
    if (close >= in.size()) {
      position_ = static_cast<int32_t>(in.size());
      RaiseUnexpectedEnd();
    }
    // Every token between the parentheses is checked, so SUM(COUNT(x)) is rejected at the inner
    // COUNT. k + 1 stays at or below close, so the lookahead stays within the list.
    for (size_t k = i + 2; k < close; ++k)
      if (IsAggregateWord(in[k]) && in[k + 1].Kind == tktLeftParenthesis)
        throw EVLMException(kVLMErrNestedAggregate,
                            "Aggregate functions cannot be nested at line %d, column %d",
                            {in[k].Line, in[k].Column});
    auto call = std::make_unique<TVLMAggregateCall>();
    call->Kind = AggregateKindOf(in[i].ReservedWord);
    call->Text = TextOf(static_cast<int32_t>(i), static_cast<int32_t>(close + 1));
    // A leading DISTINCT sets Distinct; a leading ALL is skipped and leaves it false.
    size_t first = i + 2;
    if (first < close && in[first].Kind == tktReservedWord &&
        (in[first].ReservedWord == rwDISTINCT || in[first].ReservedWord == rwALL)) {
      call->Distinct = in[first].ReservedWord == rwDISTINCT;
      ++first;
    }
    // Only COUNT(*) without DISTINCT becomes CountRows, which has no argument. COUNT(DISTINCT *)
    // falls through and its * is parsed as an expression.
    if (call->Kind == TVLMAggregateFunction::Count && first + 1 == close && IsStar(&in[first]) &&
        !call->Distinct) {
      call->Kind = TVLMAggregateFunction::CountRows;
    } else {
      // An empty call such as SUM() reports its closing parenthesis as the unexpected token.
      if (first == close) {
        const TToken& t = in[close];
        throw EVLMException(kVLMErrExpressionExpected,
                            "Expression expected, but '%s' found at line %d, column %d",
                            {t.Text, t.Line, t.Column});
      }
      // The argument is parsed on its own, by a separate expression parser over just the tokens
      // inside the parentheses, and ExpectEnd rejects anything left over.
      TSQLCommand inner;
      inner.Tokens.assign(in.begin() + static_cast<std::ptrdiff_t>(first),
                          in.begin() + static_cast<std::ptrdiff_t>(close));
      inner.TokenCount = static_cast<int32_t>(inner.Tokens.size());
      TVLMExprParser parser(inner, 0, {});
      auto expression = std::make_unique<TVLMExpression>();
      expression->SetRoot(parser.ParseValueExpression());
      parser.ExpectEnd();
      call->Argument = std::move(expression);
    }
    // The hidden name is the prefix plus the call's index in aggregates_, so the third call in the
    // statement gets the prefix followed by 2.
    call->ColumnName = std::string(kAggregatePrefix) + std::to_string(aggregates_.size());
    TToken token;
    token.Kind = tktBracketedString;
    token.Text = call->ColumnName;
    // The replacement token keeps the aggregate word's line, column and spacing, so errors and
    // TextOf point at the call as written.
    token.Line = in[i].Line;
    token.Column = in[i].Column;
    token.SpaceBefore = in[i].SpaceBefore;
    out.push_back(std::move(token));
    origin_.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(close) + 1);
    aggregates_.push_back(std::move(call));
    // Resumes after the closing parenthesis; the loop's ++i moves past it.
    i = close;
  }
  command_.Tokens = std::move(out);
  command_.TokenCount = static_cast<int32_t>(command_.Tokens.size());
  rewritten_ = true;
}

// Rewriting must come first: every later parse, including subqueries and TextOf, depends on the
// rewritten tokens and origin_. A trailing ORDER BY belongs to the whole query expression, and
// nothing may follow it.
std::unique_ptr<TVLMQueryExprNode> TVLMSelectParser::ParseStatement() {
  RewriteAggregates();
  auto query = ParseQuery();
  if (IsWord(Peek(), rwORDER)) ParseOrderBy(query->OrderBy);
  if (const TToken* t = Peek())
    throw EVLMException(kVLMErrEndExpected,
                        "End of SQL command expected, but '%s' found at line %d, column %d",
                        {t->Text, t->Line, t->Column});
  // Set operations are walked with an explicit stack over every node, and any block with an INTO
  // target is rejected. A single plain SELECT may keep its INTO.
  if (query->Kind != TVLMQueryExprNode::Select) {
    std::vector<TVLMQueryExprNode*> stack{query.get()};
    while (!stack.empty()) {
      TVLMQueryExprNode* node = stack.back();
      stack.pop_back();
      if (node->Block && !node->Block->Into.TableName.empty())
        throw EVLMException(kVLMErrUnionInto,
                            "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table "
                            "FROM (select ... union select ...) instead");
      if (node->Left) stack.push_back(node->Left.get());
      if (node->Right) stack.push_back(node->Right.get());
    }
  }
  return query;
}

// ALL must come before CORRESPONDING, and the BY column list is optional.
void TVLMSelectParser::ParseSetOptions(TVLMQueryExprNode& node) {
  if (TakeWord(rwALL)) node.All = true;
  if (TakeWord(rwCORRESPONDING)) {
    node.Corresponding = true;
    if (TakeWord(rwBY)) node.CorrespondingColumns = ParseColumnList();
  }
}

// UNION and EXCEPT (MINUS is the same) bind looser than INTERSECT, which ParseTerm handles, and
// associate to the left. A EXCEPT B UNION C gives Union(Except(A, B), C); A UNION B INTERSECT C
// gives Union(A, Intersect(B, C)).
std::unique_ptr<TVLMQueryExprNode> TVLMSelectParser::ParseQuery() {
  auto left = ParseTerm();
  for (;;) {
    TVLMQueryExprNode::TKind kind;
    if (TakeWord(rwUNION))
      kind = TVLMQueryExprNode::Union;
    else if (TakeWord(rwEXCEPT) || TakeWord(rwMINUS))
      kind = TVLMQueryExprNode::Except;
    else
      return left;
    auto node = std::make_unique<TVLMQueryExprNode>();
    node->Kind = kind;
    ParseSetOptions(*node);
    node->Left = std::move(left);
    node->Right = ParseTerm();
    left = std::move(node);
  }
}

std::unique_ptr<TVLMQueryExprNode> TVLMSelectParser::ParseTerm() {
  auto left = ParsePrimary();
  while (TakeWord(rwINTERSECT)) {
    auto node = std::make_unique<TVLMQueryExprNode>();
    node->Kind = TVLMQueryExprNode::Intersect;
    ParseSetOptions(*node);
    node->Left = std::move(left);
    node->Right = ParsePrimary();
    left = std::move(node);
  }
  return left;
}

// Checks the depth before the caller increments it, so at most kVLMMaxSubqueryDepth nested levels
// are entered.
void TVLMSelectParser::Enter() {
  if (depth_ < kVLMMaxSubqueryDepth) return;
  const TToken* t = Peek();
  throw EVLMException(kVLMErrExprTooDeep, "Expression nested too deeply at line %d, column %d",
                      {t ? t->Line : 0, t ? t->Column : 0});
}

// `position` is both input and output: parsing starts there and the position after the subquery is
// written back. The guard struct restores depth_ and exprDepth_ when the method returns or throws.
std::unique_ptr<TVLMSubquery> TVLMSelectParser::ReadSubquery(int32_t& position, int32_t depth) {
  Enter();
  ++depth_;
  // A subquery counts as a few levels of nesting of its own.
  const int32_t outerDepth = exprDepth_;
  exprDepth_ = depth + 8;
  struct TLeave {
    int32_t& depth;
    int32_t& exprDepth;
    int32_t outer;
    ~TLeave() {
      --depth;
      exprDepth = outer;
    }
  } leave{depth_, exprDepth_, outerDepth};
  const int32_t start = position;
  position_ = position;
  auto query = ParseQuery();
  if (IsWord(Peek(), rwORDER)) ParseOrderBy(query->OrderBy);
  position = position_;
  // The subquery's tokens as written (aggregate calls spelt out again), for a fresh parse.
  TSQLCommand tokens;
  std::vector<std::string> names;
  // The subquery's range of rewritten tokens is mapped through origin_ to written_, so its copy
  // has the aggregate calls spelt out again. Without a usable mapping, the rewritten tokens are
  // copied as they are.
  if (start < position_ && static_cast<size_t>(position_) <= origin_.size()) {
    const int32_t from = origin_[static_cast<size_t>(start)].first;
    const int32_t to = origin_[static_cast<size_t>(position_) - 1].second;
    tokens.Tokens.assign(written_.begin() + from, written_.begin() + to);
  } else {
    tokens.Tokens.assign(command_.Tokens.begin() + start, command_.Tokens.begin() + position_);
  }
  tokens.TokenCount = static_cast<int32_t>(tokens.Tokens.size());
  // Name tokens other than parameters are collected by their text and passed to the subquery
  // together with its tokens.
  for (const TToken& t : tokens.Tokens)
    if (IsName(&t) && t.Kind != tktParameter) names.push_back(t.Text);
  return std::make_unique<TVLMSelectSubquery>(std::move(query), std::move(tokens),
                                              std::move(names));
}

// A parenthesised query expression is parsed through ParseQuery with its own depth guard; anything
// else must start with SELECT, and ExpectWord raises the token-expected error otherwise.
std::unique_ptr<TVLMQueryExprNode> TVLMSelectParser::ParsePrimary() {
  if (IsKind(Peek(), tktLeftParenthesis)) {
    Enter();
    ++depth_;
    struct TLeave {
      int32_t& depth;
      ~TLeave() { --depth; }
    } leave{depth_};
    ++position_;
    auto inner = ParseQuery();
    ExpectKind(tktRightParenthesis, ")");
    return inner;
  }
  if (!IsWord(Peek(), rwSELECT)) ExpectWord(rwSELECT, "SELECT");
  auto node = std::make_unique<TVLMQueryExprNode>();
  node->Block = ParseBlock();
  return node;
}

// An integer literal must convert fully into int64_t, so a value that overflows fails. A parameter
// is converted to LargeInt, and a failed conversion is swallowed so that both cases end in the
// same "Integer expected" error.
int64_t TVLMSelectParser::ParseInteger() {
  const TToken* t = Peek();
  if (t && t->Kind == tktInt) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(t->Text.data(), t->Text.data() + t->Text.size(), v);
    if (ec == std::errc() && end == t->Text.data() + t->Text.size()) {
      ++position_;
      return v;
    }
  }
  if (t && t->Kind == tktParameter && t->Value && !t->Value->IsNull()) {
    try {
      TVLMVariant value = *t->Value;
      value.ConvertTo(TVLMStorageType::LargeInt);
      ++position_;
      return value.AsLargeInt();
    } catch (const EVLMException&) {
    }
  }
  RaiseExpected(kVLMErrIntegerExpected, "Integer");
}

// Hands the shared tokens to the expression parser at the current position, passing this parser
// for subqueries and the current nesting depth, then takes the parser's end position back as its
// own.
std::unique_ptr<TVLMExpression> TVLMSelectParser::ParseCondition() {
  if (!Peek()) RaiseUnexpectedEnd();
  TVLMExprParseOptions options;
  options.Subqueries = this;
  options.Depth = exprDepth_;
  TVLMExprParser parser(command_, position_, options);
  auto expression = std::make_unique<TVLMExpression>();
  expression->SetRoot(parser.ParseSearchCondition());
  position_ = parser.Position();
  return expression;
}

std::unique_ptr<TVLMExpression> TVLMSelectParser::ParseValue() {
  TVLMExprParseOptions options;
  options.Subqueries = this;
  options.Depth = exprDepth_;
  TVLMExprParser parser(command_, position_, options);
  auto expression = std::make_unique<TVLMExpression>();
  expression->SetRoot(parser.ParseValueExpression());
  position_ = parser.Position();
  return expression;
}

// A lone * means every column, and nothing else may follow it in the list. FROM directly after
// SELECT reports a missing expression.
void TVLMSelectParser::ParseSelectList(TVLMSQLSelect& select) {
  if (IsStar(Peek())) {
    ++position_;
    select.SelectAll = true;
    return;
  }
  for (;;) {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    if (t->Kind == tktReservedWord && t->ReservedWord == rwFROM)
      RaiseExpected(kVLMErrExpressionExpected, "Expression");
    TVLMSelectListItem item;
    // The form name.* selects every column of one table; the dot and star are skipped together.
    if (IsName(t) && IsKind(Peek(1), tktDot) && IsStar(Peek(2))) {
      item.Qualifier = TakeName(kVLMErrFieldNameExpected, "Field name");
      position_ += 2;
      item.AllColumns = true;
    } else {
      int32_t start = position_;
      auto expression = ParseValue();
      item.Text = TextOf(start, position_);
      auto* field = dynamic_cast<TVLMExprNodeField*>(expression->Root());
      // A bare column becomes a plain column item. A hidden aggregate column, as in SELECT
      // COUNT(*), stays an expression so the grouped row supplies its value.
      if (field && !IsAggregateColumn(field->Name())) {
        item.Qualifier = field->Qualifier();
        item.ColumnName = field->Name();
        for (const TVLMSelectListItem& other : select.SelectList)
          if (!other.IsExpression && !other.AllColumns &&
              VLMSameObjectName(other.ColumnName, item.ColumnName) &&
              VLMSameObjectName(other.Qualifier, item.Qualifier))
            item.Duplicate = true;
        // A repeated plain column (same name and qualifier) is kept as an expression so it appears
        // as a separate output column.
        if (item.Duplicate) {
          item.IsExpression = true;
          item.Expression = std::move(expression);
        }
      } else {
        item.IsExpression = true;
        item.Expression = std::move(expression);
      }
      if (TakeWord(rwAS)) {
        item.Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
      } else if (IsName(Peek()) && Peek()->Kind != tktParameter) {
        item.Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
      }
      // An unnamed repeat gets the first free name_n. In SELECT a, a, a, the second a becomes a_1
      // and the third, finding a_1 taken, becomes a_2.
      if (item.Duplicate && item.Alias.empty()) {
        for (int n = 1;; ++n) {
          std::string candidate = item.ColumnName + "_" + std::to_string(n);
          bool taken = false;
          for (const TVLMSelectListItem& other : select.SelectList)
            if (VLMSameObjectName(other.Alias.empty() ? other.ColumnName : other.Alias, candidate))
              taken = true;
          if (!taken) {
            item.Alias = candidate;
            break;
          }
        }
      }
    }
    select.SelectList.push_back(std::move(item));
    if (!IsKind(Peek(), tktComma)) return;
    ++position_;
  }
}

// Requires parentheses around at least one name, with names separated by commas.
std::vector<std::string> TVLMSelectParser::ParseColumnList() {
  ExpectKind(tktLeftParenthesis, "(");
  std::vector<std::string> columns;
  for (;;) {
    if (!IsName(Peek())) RaiseExpected(kVLMErrFieldListExpected, "Field list");
    columns.push_back(TakeName(kVLMErrFieldNameExpected, "Field name"));
    if (IsKind(Peek(), tktComma)) {
      ++position_;
      continue;
    }
    ExpectKind(tktRightParenthesis, ")");
    return columns;
  }
}

std::unique_ptr<TVLMTableReference> TVLMSelectParser::ParseTablePrimary() {
  const TToken* t = Peek();
  if (!t) RaiseUnexpectedEnd();
  auto ref = std::make_unique<TVLMTableReference>();
  ref->Line = t->Line;
  ref->Column = t->Column;
  // After a left parenthesis, SELECT or another left parenthesis starts a subquery with an
  // optional ORDER BY of its own; anything else is a parenthesised table reference, which may
  // contain joins. Either form can take an alias.
  if (t->Kind == tktLeftParenthesis) {
    ++position_;
    if (IsWord(Peek(), rwSELECT) || IsKind(Peek(), tktLeftParenthesis)) {
      ref->Kind = TVLMTableReference::SubqueryRef;
      ref->Subquery = ParseQuery();
      if (IsWord(Peek(), rwORDER)) ParseOrderBy(ref->Subquery->OrderBy);
      ExpectKind(tktRightParenthesis, ")");
    } else {
      ref = ParseTableReference();
      ExpectKind(tktRightParenthesis, ")");
    }
    if (TakeWord(rwAS))
      ref->Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
    else if (IsName(Peek()))
      ref->Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
    return ref;
  }
  // MEMORY, also written as a database name (MEMORY.t), selects the in-memory database.
  if (TakeWord(rwMEMORY)) {
    ref->InMemory = true;
    if (IsKind(Peek(), tktDot)) ++position_;
  }
  ref->TableName = TakeName(kVLMErrTableNameExpected, "Table name");
  // With a dot, the first name was the database name and the table name follows.
  if (IsKind(Peek(), tktDot)) {
    ++position_;
    ref->DatabaseName = std::move(ref->TableName);
    ref->TableName = TakeName(kVLMErrTableNameExpected, "Table name");
  }
  if (TakeWord(rwAS))
    ref->Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
  else if (IsName(Peek()))
    ref->Alias = TakeName(kVLMErrPseudonymExpected, "Field pseudonym");
  // PASSWORD must be followed by a quoted string; its text is stored in the reference.
  if (TakeWord(rwPASSWORD)) {
    if (!IsKind(Peek(), tktQuotedString)) {
      const TToken* p = Peek();
      if (!p) RaiseUnexpectedEnd();
      throw EVLMException(kVLMErrPasswordExpected,
                          "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' "
                          "found at line %d, column %d",
                          {p->Text, p->Line, p->Column});
    }
    ref->Password = Take().Text;
  }
  return ref;
}

// Joins associate to the left, so a JOIN b JOIN c becomes Join(Join(a, b), c). CROSS JOIN takes no
// condition.
std::unique_ptr<TVLMTableReference> TVLMSelectParser::ParseTableReference() {
  auto left = ParseTablePrimary();
  for (;;) {
    const TToken* t = Peek();
    auto join = std::make_unique<TVLMTableReference>();
    join->Kind = TVLMTableReference::JoinRef;
    if (t) {
      join->Line = t->Line;
      join->Column = t->Column;
    }
    if (TakeWord(rwCROSS)) {
      ExpectWord(rwJOIN, "JOIN");
      join->JoinKind = TVLMJoinKind::Cross;
      join->Left = std::move(left);
      join->Right = ParseTablePrimary();
      left = std::move(join);
      continue;
    }
    // The cursor is saved so that, when no JOIN follows, the reference ends and the next clause
    // word (WHERE, a comma, and so on) is left unread. If NATURAL, a join kind or OUTER was
    // already taken, the missing JOIN is an error instead.
    int32_t save = position_;
    bool natural = TakeWord(rwNATURAL);
    TVLMJoinKind kind = TVLMJoinKind::Inner;
    bool explicitKind = true;
    if (TakeWord(rwINNER))
      kind = TVLMJoinKind::Inner;
    else if (TakeWord(rwLEFT))
      kind = TVLMJoinKind::Left;
    else if (TakeWord(rwRIGHT))
      kind = TVLMJoinKind::Right;
    else if (TakeWord(rwFULL))
      kind = TVLMJoinKind::Full;
    else
      explicitKind = false;
    bool outer = TakeWord(rwOUTER);
    if (!IsWord(Peek(), rwJOIN)) {
      if (natural || explicitKind || outer) ExpectWord(rwJOIN, "JOIN");
      position_ = save;
      return left;
    }
    ++position_;
    join->JoinKind = kind;
    join->Natural = natural;
    join->Left = std::move(left);
    join->Right = ParseTablePrimary();
    // ON and USING are both optional, and a join with neither is built without a condition.
    if (TakeWord(rwON))
      join->On = ParseCondition();
    else if (TakeWord(rwUSING))
      join->Using = ParseColumnList();
    left = std::move(join);
  }
}

// A number is a column position: values from 1 up to 2^30 - 1 are kept, anything else becomes -1,
// and the digits are also stored as the column name. Reserved words are accepted as sort-key
// names.
void TVLMSelectParser::ParseOrderBy(std::vector<TVLMSortKey>& out) {
  ExpectWord(rwORDER, "ORDER");
  ExpectWord(rwBY, "BY");
  for (;;) {
    const TToken* t = Peek();
    if (!t) RaiseUnexpectedEnd();
    TVLMSortKey sortKey;
    sortKey.Line = t->Line;
    sortKey.Column = t->Column;
    if (t->Kind == tktInt) {
      int64_t n = ParseInteger();
      sortKey.Position = n > 0 && n < (int64_t{1} << 30) ? static_cast<int32_t>(n) : -1;
      sortKey.ColumnName = t->Text;
    } else if (IsName(t) || t->Kind == tktReservedWord) {
      ++position_;
      sortKey.ColumnName = t->Kind == tktParameter ? t->Value->AsString() : t->Text;
      if (IsKind(Peek(), tktDot)) {
        ++position_;
        const TToken* c = Peek();
        if (!c || !(IsName(c) || c->Kind == tktReservedWord))
          RaiseExpected(kVLMErrSortKeyExpected, "Sort specification");
        ++position_;
        sortKey.Qualifier = std::move(sortKey.ColumnName);
        sortKey.ColumnName = c->Kind == tktParameter ? c->Value->AsString() : c->Text;
      }
    } else {
      RaiseExpected(kVLMErrSortKeyExpected, "Sort specification");
    }
    if (TakeWord(rwDESC))
      sortKey.Descending = true;
    else
      TakeWord(rwASC);
    out.push_back(std::move(sortKey));
    if (!IsKind(Peek(), tktComma)) return;
    ++position_;
  }
}

// Only the select list and HAVING are scanned. Each hidden name's index is parsed from the digits
// after the prefix, and the matching call is moved into this block and reset in aggregates_. A
// call is therefore claimed once, even when it is referenced twice or by an enclosing block.
void TVLMSelectParser::ClaimAggregates(TVLMSQLSelect& select) {
  std::vector<TVLMExprNodeField*> fields;
  for (TVLMSelectListItem& item : select.SelectList)
    if (item.Expression) CollectFieldNodes(item.Expression->Root(), fields);
  if (select.Having) CollectFieldNodes(select.Having->Root(), fields);
  for (TVLMExprNodeField* field : fields) {
    if (!IsAggregateColumn(field->Name())) continue;
    std::string_view digits = std::string_view(field->Name()).substr(kAggregatePrefix.size());
    size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    if (n < aggregates_.size() && aggregates_[n]) {
      select.Aggregates.push_back(std::move(*aggregates_[n]));
      aggregates_[n].reset();
    }
  }
}

// Clauses are read in a fixed order: DISTINCT or ALL, TOP n[, start], the list, INTO, FROM, WHERE,
// GROUP BY, HAVING, ORDER BY. Commas in FROM give separate references.
std::unique_ptr<TVLMSQLSelect> TVLMSelectParser::ParseBlock() {
  ExpectWord(rwSELECT, "SELECT");
  auto select = std::make_unique<TVLMSQLSelect>();
  if (TakeWord(rwDISTINCT))
    select->Distinct = true;
  else
    TakeWord(rwALL);
  if (TakeWord(rwTOP)) {
    select->TopCount = ParseInteger();
    if (IsKind(Peek(), tktComma)) {
      ++position_;
      select->TopStart = ParseInteger();
    }
  }
  ParseSelectList(*select);
  if (TakeWord(rwINTO)) {
    if (TakeWord(rwMEMORY)) {
      select->Into.InMemory = true;
      if (IsKind(Peek(), tktDot)) ++position_;
    }
    select->Into.TableName = TakeName(kVLMErrTableNameExpected, "Table name");
    // As for table references, a dot makes the first name the database and the second the table.
    if (IsKind(Peek(), tktDot)) {
      ++position_;
      select->Into.DatabaseName = std::move(select->Into.TableName);
      select->Into.TableName = TakeName(kVLMErrTableNameExpected, "Table name");
    }
  }
  ExpectWord(rwFROM, "FROM");
  for (;;) {
    select->From.push_back(ParseTableReference());
    if (!IsKind(Peek(), tktComma)) break;
    ++position_;
  }
  if (TakeWord(rwWHERE)) select->Where = ParseCondition();
  if (TakeWord(rwGROUP)) {
    ExpectWord(rwBY, "BY");
    for (;;) {
      if (!IsName(Peek())) RaiseExpected(kVLMErrFieldNameExpected, "Field name");
      std::string qualifier, name = TakeName(kVLMErrFieldNameExpected, "Field name");
      if (IsKind(Peek(), tktDot)) {
        ++position_;
        qualifier = std::move(name);
        name = TakeName(kVLMErrFieldNameExpected, "Field name");
      }
      select->GroupBy.emplace_back(std::move(qualifier), std::move(name));
      if (!IsKind(Peek(), tktComma)) break;
      ++position_;
    }
  }
  if (TakeWord(rwHAVING)) select->Having = ParseCondition();
  if (IsWord(Peek(), rwORDER)) ParseOrderBy(select->OrderBy);
  // Alias redirection runs only after the whole block is read, because WHERE, HAVING and ON can
  // name aliases from the select list. With SELECT * there are no aliases to redirect. Claiming
  // comes last, once HAVING exists.
  if (!select->SelectAll) {
    RedirectAliases(select->Where.get(), *select);
    RedirectAliases(select->Having.get(), *select);
    for (auto& ref : select->From) RedirectAliases(ref.get(), *select);
  }
  ClaimAggregates(*select);
  return select;
}

}  // namespace vlm
