// The expression grammar: search conditions, value expressions, literals, functions, and the
// comparisons the parser builds (constants moved right, the "*" prefix marker, the empty-text
// Null test, the prefix LIKE rewrite).
#include "engine/sql/expression_parser.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/file/exception.h"
#include "engine/sql/like_matcher.h"
#include "engine/sql/reserved_words.h"
#include "engine/tables/date_time_number.h"

namespace vlm {

using S = TVLMStorageType;
using TNode = std::unique_ptr<TVLMExprNode>;

// RAII guard that counts how deeply the recursive parse functions are nested. The constructor
// increments the parser's depth_ and raises kVLMErrExprTooDeep once it passes kVLMMaxExprDepth.
// Once the guard is constructed, its destructor undoes the increment whether the parse function
// returns or throws. Copying is deleted so that one increment is never undone twice.
class TVLMExprParser::TDepth {
 public:
  explicit TDepth(TVLMExprParser& parser) : parser_(parser) {
    if (++parser_.depth_ > kVLMMaxExprDepth) {
      const TToken* t = parser_.Current();
      throw EVLMException(kVLMErrExprTooDeep, "Expression nested too deeply at line %d, column %d",
                          {t ? t->Line : 0, t ? t->Column : 0});
    }
  }
  ~TDepth() { --parser_.depth_; }
  TDepth(const TDepth&) = delete;
  TDepth& operator=(const TDepth&) = delete;

 private:
  TVLMExprParser& parser_;
};

namespace {

// BuildComparison uses this to pick the Null test and the raw flag for a field compared with a
// constant.
bool IsTextOrTemporal(S t) {
  return IsStringStorageType(t) || IsDateTimeStorageType(t);
}

// Returns null for any node that is not a constant; used to find constant operands.
const TVLMExprNodeConst* AsConst(const TNode& node) {
  return dynamic_cast<const TVLMExprNodeConst*>(node.get());
}
// True only for a bare field node: a field wrapped in a function or an operator does not count.
bool IsField(const TNode& node) {
  return dynamic_cast<const TVLMExprNodeField*>(node.get());
}

// Gives the operator that keeps a comparison's meaning once its operands are swapped, e.g. `5 < x`
// becomes `x > 5`. Equal and NotEqual are symmetric and come back unchanged.
uint8_t MirrorOperator(uint8_t op) {
  switch (op) {
    case eoGreater:
      return eoLess;
    case eoLess:
      return eoGreater;
    case eoGreaterOrEqual:
      return eoLessOrEqual;
    case eoLessOrEqual:
      return eoGreaterOrEqual;
    default:
      return op;
  }
}

// Comparison symbols arrive as tktString tokens carrying their text. eoNone means no comparison
// follows, and ParsePredicate then tries LIKE, BETWEEN, IN and IS instead.
uint8_t ComparisonOperator(const TToken* t) {
  if (!t || t->Kind != tktString) return eoNone;
  if (t->Text == "=") return eoEqual;
  if (t->Text == "<>") return eoNotEqual;
  if (t->Text == ">") return eoGreater;
  if (t->Text == "<") return eoLess;
  if (t->Text == ">=") return eoGreaterOrEqual;
  if (t->Text == "<=") return eoLessOrEqual;
  return eoNone;
}

// Reads exactly `count` digits at `pos`.
bool ReadDigits(std::string_view s, size_t& pos, int count, int& out) {
  // pos moves past each digit that is read. On failure it stops at the offending character, and
  // the caller throws away the partial result.
  out = 0;
  for (int i = 0; i < count; ++i, ++pos) {
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
    out = out * 10 + (s[pos] - '0');
  }
  return true;
}

// Accepts any one non-digit character, so a slash or a dot separates date and time parts as well
// as a dash or a colon does. Fails at the end of the text.
bool ReadSeparator(std::string_view s, size_t& pos) {
  if (pos >= s.size() || (s[pos] >= '0' && s[pos] <= '9')) return false;
  ++pos;
  return true;
}

// Reads a four-digit year and a two-digit month and day. EncodeDayNumber decides whether the
// calendar day exists and produces the day number.
bool ReadDate(std::string_view s, size_t& pos, int32_t& day) {
  int y, m, d;
  return ReadDigits(s, pos, 4, y) && ReadSeparator(s, pos) && ReadDigits(s, pos, 2, m) &&
         ReadSeparator(s, pos) && ReadDigits(s, pos, 2, d) && EncodeDayNumber(y, m, d, day);
}

// Hours, minutes and seconds are two digits each and range-checked here. The result is
// milliseconds since midnight: 01:02:03 gives (3600 + 120 + 3) * 1000 = 3723000.
bool ReadTime(std::string_view s, size_t& pos, int32_t& ms) {
  int h, mi, se;
  if (!(ReadDigits(s, pos, 2, h) && ReadSeparator(s, pos) && ReadDigits(s, pos, 2, mi) &&
        ReadSeparator(s, pos) && ReadDigits(s, pos, 2, se)))
    return false;
  if (h > 23 || mi > 59 || se > 59) return false;
  ms = (h * 3600 + mi * 60 + se) * 1000;
  return true;
}

// One row of the function table: the reserved word, the operator code the node gets, and the
// argument count, where -1 marks forms whose arguments ParseFunction reads in its own way.
struct TFunctionInfo {
  uint16_t word;
  uint8_t op;
  int args;  // fixed argument count; -1 for special forms
};

// Searched linearly and the first match wins. POS and POSITION both map to eoPos.
constexpr TFunctionInfo kFunctions[] = {
    {rwUPPER, eoUpper, 1},
    {rwLOWER, eoLower, 1},
    {rwTRIM, eoTrim, 1},
    {rwLTRIM, eoLTrim, 1},
    {rwRTRIM, eoRTrim, 1},
    {rwLENGTH, eoLength, 1},
    {rwABS, eoAbs, 1},
    {rwACOS, eoAcos, 1},
    {rwASIN, eoAsin, 1},
    {rwATAN, eoAtan, 1},
    {rwCEIL, eoCeil, 1},
    {rwCOS, eoCos, 1},
    {rwEXP, eoExp, 1},
    {rwFLOOR, eoFloor, 1},
    {rwLOG, eoLog, 1},
    {rwPOWER, eoPower, 2},
    {rwRAND, eoRand, 1},
    {rwROUND, eoRound, -1},
    {rwSIGN, eoSign, 1},
    {rwSIN, eoSin, 1},
    {rwSQR, eoSqr, 1},
    {rwSQRT, eoSqrt, 1},
    {rwPOS, eoPos, -1},
    {rwPOSITION, eoPos, -1},
    {rwSUBSTRING, eoSubstring, -1},
    {rwTODATE, eoToDate, -1},
    {rwTOSTRING, eoToString, -1},
};

// Only reserved-word tokens can name a table function. Null tells ParseFunction to raise the
// unexpected-token error at the name.
const TFunctionInfo* FindFunction(const TToken& t) {
  if (t.Kind != tktReservedWord) return nullptr;
  for (const auto& f : kFunctions)
    if (f.word == t.ReservedWord) return &f;
  return nullptr;
}

}  // namespace

// Bounded by both TokenCount and Tokens.size(), so tokens beyond TokenCount are never seen. A
// negative `ahead` looks back (ParseSubquery uses -1). Null means past either end, and every
// caller treats it as the end of the command.
const TToken* TVLMExprParser::Peek(int32_t ahead) const {
  int64_t i = static_cast<int64_t>(position_) + ahead;
  if (i < 0 || i >= command_.TokenCount || i >= static_cast<int64_t>(command_.Tokens.size()))
    return nullptr;
  return &command_.Tokens[static_cast<size_t>(i)];
}

const TToken* TVLMExprParser::Current() const {
  return Peek(0);
}

// Raises at the end of the command instead of returning null. The position advances only when a
// token exists.
const TToken& TVLMExprParser::Take() {
  const TToken* t = Peek(0);
  if (!t) RaiseUnexpected();
  ++position_;
  return *t;
}

// Accepts null, so callers can pass Peek() straight in.
bool TVLMExprParser::IsWord(const TToken* t, uint16_t rw) const {
  return t && t->Kind == tktReservedWord && t->ReservedWord == rw;
}

bool TVLMExprParser::IsSymbol(const TToken* t, std::string_view symbol) const {
  return t && t->Kind == tktString && t->Text == symbol;
}

// Consumes the token only when it matches, so callers can try several alternatives in turn.
bool TVLMExprParser::TakeWord(uint16_t rw) {
  if (!IsWord(Peek(), rw)) return false;
  ++position_;
  return true;
}

bool TVLMExprParser::TakeSymbol(std::string_view symbol) {
  if (!IsSymbol(Peek(), symbol)) return false;
  ++position_;
  return true;
}

void TVLMExprParser::RaiseUnexpected() const {
  const TToken* t = Peek();
  if (!t) {
    const TToken* last =
        command_.TokenCount > 0 && !command_.Tokens.empty()
            ? &command_.Tokens[std::min<size_t>(command_.Tokens.size(),
                                                static_cast<size_t>(command_.TokenCount)) -
                               1]
            : nullptr;
    throw EVLMException(30063, "Unexpected end of SQL command found at line %d, column %d",
                        {last ? last->Line : 0, last ? last->Column : 0});
  }
  throw EVLMException(30064, "Unexpected token '%s' found at line %d, column %d",
                      {t->Text, t->Line, t->Column});
}

// At the end of the command this falls back to the unexpected-end message, so `what` is shown only
// when there is a token to compare it with.
void TVLMExprParser::RaiseExpected(int32_t code, std::string_view what) const {
  const TToken* t = Peek();
  if (!t) RaiseUnexpected();
  throw EVLMException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {what, t->Text, t->Line, t->Column});
}

void TVLMExprParser::RaiseBooleanExpected(int32_t code) const {
  const TToken* t = Peek();
  if (!t) RaiseUnexpected();
  throw EVLMException(code, "Boolean expression expected, but '%s' found at line %d, column %d",
                      {t->Text, t->Line, t->Column});
}

// Consumes the token only when its kind matches. `shown` is the text the message says was
// expected.
void TVLMExprParser::Expect(TTokenKind kind, std::string_view shown) {
  const TToken* t = Peek();
  if (!t || t->Kind != kind) RaiseExpected(30065, shown);
  ++position_;
}

void TVLMExprParser::ExpectWord(uint16_t rw, std::string_view shown) {
  if (!TakeWord(rw)) RaiseExpected(30065, shown);
}

// Does not consume anything. Callers use it after a complete expression to reject trailing tokens.
void TVLMExprParser::ExpectEnd() const {
  const TToken* t = Peek();
  if (t)
    throw EVLMException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {t->Text, t->Line, t->Column});
}

// Entry point for a boolean condition. The splice goes one level only: ParseAnd already gathers `a
// AND b AND c` into one node, and `(a AND b) AND c` arrives as AND[AND[a, b], c], which becomes
// AND[a, b, c]. ANDs nested more deeply stay as they are.
TNode TVLMExprParser::ParseSearchCondition() {
  if (!Peek()) RaiseUnexpected();
  TNode root = ParseOr();
  // Conjuncts of nested ANDs are spliced in place so the planner sees one level.
  if (root->Operator() == eoAnd && dynamic_cast<TVLMExprNodeBoolean*>(root.get())) {
    std::vector<TNode> flat;
    for (auto& child : root->Children()) {
      if (child->Operator() == eoAnd && dynamic_cast<TVLMExprNodeBoolean*>(child.get())) {
        for (auto& grandchild : child->Children()) flat.push_back(std::move(grandchild));
      } else {
        flat.push_back(std::move(child));
      }
    }
    root->Children() = std::move(flat);
  }
  return root;
}

// Entry point for a value (not boolean) expression. It raises on empty input before any parse
// function runs.
TNode TVLMExprParser::ParseValueExpression() {
  if (!Peek()) RaiseUnexpected();
  return ParseValue();
}

// After AND, OR or NOT, checks that an operand can start here. It is false at the end, at ')' or
// ',', and at reserved words that end or continue a condition. Other reserved words, such as NOT,
// EXISTS, literals and functions, may start one. For example, `a = 1 AND )` raises the
// boolean-expected error at ')'.
bool TVLMExprParser::BooleanAhead() const {
  const TToken* t = Peek();
  if (!t) return false;
  switch (t->Kind) {
    case tktRightParenthesis:
    case tktComma:
      return false;
    case tktReservedWord:
      return t->ReservedWord != rwAND && t->ReservedWord != rwOR && t->ReservedWord != rwTHEN &&
             t->ReservedWord != rwEND && t->ReservedWord != rwELSE && t->ReservedWord != rwWHEN;
    default:
      return true;
  }
}

// Lowest precedence level. It builds left-deep binary nodes: `a OR b OR c` becomes OR(OR(a, b),
// c). The depth guard counts each nested condition.
TNode TVLMExprParser::ParseOr() {
  TDepth depth(*this);
  TNode left = ParseAnd();
  while (TakeWord(rwOR)) {
    if (!BooleanAhead()) RaiseBooleanExpected(30070);
    auto node = std::make_unique<TVLMExprNodeBoolean>(eoOr);
    node->Add(std::move(left));
    node->Add(ParseAnd());
    left = std::move(node);
  }
  return left;
}

// Unlike OR, every AND at one level goes into a single n-ary node. A lone operand is returned
// unwrapped.
TNode TVLMExprParser::ParseAnd() {
  TNode first = ParseNot();
  if (!IsWord(Peek(), rwAND)) return first;
  auto node = std::make_unique<TVLMExprNodeBoolean>(eoAnd);
  node->Add(std::move(first));
  while (TakeWord(rwAND)) {
    if (!BooleanAhead()) RaiseBooleanExpected(30069);
    node->Add(ParseNot());
  }
  return node;
}

// Right-recursive, so `NOT NOT a` gives two nested nodes. The guard for each NOT limits long
// chains.
TNode TVLMExprParser::ParseNot() {
  if (TakeWord(rwNOT)) {
    TDepth depth(*this);
    if (!BooleanAhead()) RaiseBooleanExpected(30066);
    auto node = std::make_unique<TVLMExprNodeBoolean>(eoNot);
    node->Add(ParseNot());
    return node;
  }
  return ParseIsTest();
}

// Applies postfix IS [NOT] TRUE, FALSE or UNKNOWN to a predicate, and the loop allows these tests
// to be chained. IS [NOT] NULL has already been taken by ParsePredicate, so a later IS NULL here
// raises the expected-token error.
TNode TVLMExprParser::ParseIsTest() {
  TNode node = ParsePredicate();
  while (IsWord(Peek(), rwIS)) {
    bool negated = IsWord(Peek(1), rwNOT);
    const TToken* what = Peek(negated ? 2 : 1);
    if (!what) {
      // Moving past IS [NOT] first makes RaiseUnexpected report the end of the command, instead of
      // an unexpected 'IS'.
      position_ += negated ? 2 : 1;
      RaiseUnexpected();
    }
    position_ += negated ? 2 : 1;
    if (IsWord(what, rwTRUE) || IsWord(what, rwFALSE)) {
      ++position_;
      // IS TRUE and IS NOT FALSE keep the operand; the other two negate it.
      if (IsWord(what, rwTRUE) == negated) {
        auto n = std::make_unique<TVLMExprNodeBoolean>(eoNot);
        n->Add(std::move(node));
        node = std::move(n);
      }
    } else if (IsWord(what, rwUNKNOWN)) {
      ++position_;
      // UNKNOWN is tested as a Null result of the condition.
      auto n = std::make_unique<TVLMExprNodeBoolean>(negated ? eoIsNotNull : eoIsNull);
      n->Add(std::move(node));
      node = std::move(n);
    } else {
      RaiseExpected(30067, "TRUE, FALSE or UNKNOWN");
    }
  }
  return node;
}

// Skips any number of opening parentheses, so `((SELECT` counts. It consumes nothing and is always
// false when no subquery reader is configured.
bool TVLMExprParser::SubqueryAhead() const {
  if (!options_.Subqueries) return false;
  int32_t ahead = 0;
  while (Peek(ahead) && Peek(ahead)->Kind == tktLeftParenthesis) ++ahead;
  return IsWord(Peek(ahead), rwSELECT);
}

// Consumes '(' and hands the subquery reader the current position and nesting depth. The code
// after the call expects the closing parenthesis to be the current token. A nonzero `missing`
// gives that case its own error code and "Missing symbol ')'" message; 0 leaves it to Expect's
// generic message.
std::unique_ptr<TVLMSubquery> TVLMExprParser::ParseSubquery(int32_t missing) {
  Expect(tktLeftParenthesis, "(");
  if (!SubqueryAhead()) RaiseUnexpected();
  auto query = options_.Subqueries->ReadSubquery(position_, depth_);
  if (missing != 0 && !(Peek() && Peek()->Kind == tktRightParenthesis)) {
    // At the token found instead, or at the last one when the text ends.
    const TToken* t = Current();
    // At the end of the text, the last token gives the position.
    if (!t && position_ > 0) t = Peek(-1);
    throw EVLMException(missing, "Missing symbol ')' at line %d, column %d",
                        {t ? t->Line : 0, t ? t->Column : 0});
  }
  Expect(tktRightParenthesis, ")");
  return query;
}

// Parses EXISTS, a comparison (plain or quantified), [NOT] LIKE, BETWEEN or IN, IS [NOT] NULL, or
// just the value. Only one comparison is taken, so in `a = b = c` the second '=' is left for the
// caller.
TNode TVLMExprParser::ParsePredicate() {
  if (IsWord(Peek(), rwEXISTS)) {
    // Without subquery support, EXISTS is reported as an unexpected token.
    if (!options_.Subqueries) RaiseUnexpected();
    ++position_;
    if (!Peek()) RaiseUnexpected();
    return std::make_unique<TVLMExprNodeSubquery>(TVLMExprNodeSubquery::Exists, eoExists, false,
                                                  ParseSubquery(kVLMErrMissingParenthesis));
  }
  TNode left = ParseValue();
  uint8_t op = ComparisonOperator(Peek());
  if (op != eoNone) {
    ++position_;
    if (IsWord(Peek(), rwALL) || IsWord(Peek(), rwANY) || IsWord(Peek(), rwSOME)) {
      if (!options_.Subqueries) RaiseUnexpected();
      // ANY and SOME both give all = false.
      bool all = Take().ReservedWord == rwALL;
      if (!Peek()) RaiseUnexpected();
      auto node = std::make_unique<TVLMExprNodeSubquery>(TVLMExprNodeSubquery::Quantified, op, all,
                                                         ParseSubquery(0));
      // The operand becomes child 0, which the subquery node expects for quantified forms.
      node->Add(std::move(left));
      return node;
    }
    // `x =` at the end of the command raises here, before ParseValue is called.
    if (!Peek()) RaiseUnexpected();
    return BuildComparison(op, std::move(left), ParseValue());
  }
  bool negated = false;
  // NOT is consumed only when LIKE, BETWEEN or IN follows it, so any other NOT is left alone.
  if (IsWord(Peek(), rwNOT) &&
      (IsWord(Peek(1), rwLIKE) || IsWord(Peek(1), rwBETWEEN) || IsWord(Peek(1), rwIN))) {
    negated = true;
    ++position_;
  }
  if (TakeWord(rwLIKE)) {
    TNode pattern = ParseValue();
    std::optional<char32_t> escape;
    if (TakeWord(rwESCAPE)) {
      const TToken& t = Take();
      std::u32string text;
      // A parameter gives its bound value. A Null or unbound parameter leaves the text empty and
      // so fails the length check.
      if (t.Kind == tktParameter && t.Value && !t.Value->IsNull())
        text = VLMUtf8ToCodePoints(t.Value->AsString());
      else if (t.Kind != tktParameter)
        text = VLMUtf8ToCodePoints(t.Text);
      // Length is counted in code points, so a multi-byte UTF-8 character counts as one. For
      // example, ESCAPE '\' is accepted, while '' or 'ab' raise 20294.
      if (text.size() != 1)
        throw EVLMException(
            20294,
            "Invalid escape character length (should be a single character) at line %d, column %d",
            {t.Line, t.Column});
      escape = text[0];
    }
    return BuildLike(negated, std::move(left), std::move(pattern), escape);
  }
  // Children are value, low and high. ParseValue, not ParseOr, reads the bounds, so the AND here
  // belongs to BETWEEN and is not taken as a conjunction.
  if (TakeWord(rwBETWEEN)) {
    auto node = std::make_unique<TVLMExprNodeBoolean>(negated ? eoNotBetween : eoBetween);
    node->Add(std::move(left));
    node->Add(ParseValue());
    ExpectWord(rwAND, "AND");
    node->Add(ParseValue());
    return node;
  }
  if (TakeWord(rwIN)) {
    if (Peek() && Peek()->Kind == tktLeftParenthesis) {
      // Looks one token past '(' for SELECT, then steps back so that ParseSubquery consumes the
      // parenthesis itself.
      ++position_;
      bool subquery = SubqueryAhead();
      --position_;
      if (subquery) {
        auto node = std::make_unique<TVLMExprNodeSubquery>(
            TVLMExprNodeSubquery::In, negated ? eoNotIn : eoIn, false, ParseSubquery(0));
        node->Add(std::move(left));
        return node;
      }
    }
    Expect(tktLeftParenthesis, "(");
    // `IN (SELECT` reaches this point only when subqueries are off, and it is rejected.
    if (IsWord(Peek(), rwSELECT)) RaiseUnexpected();
    // Children are the value followed by at least one list item.
    auto node = std::make_unique<TVLMExprNodeBoolean>(negated ? eoNotIn : eoIn);
    node->Add(std::move(left));
    node->Add(ParseValue());
    while (Peek() && Peek()->Kind == tktComma) {
      ++position_;
      node->Add(ParseValue());
    }
    Expect(tktRightParenthesis, ")");
    return node;
  }
  // Needs a three-token lookahead so that IS TRUE, FALSE and UNKNOWN are left for ParseIsTest.
  if (IsWord(Peek(), rwIS) &&
      (IsWord(Peek(1), rwNULL) || (IsWord(Peek(1), rwNOT) && IsWord(Peek(2), rwNULL)))) {
    bool isNot = IsWord(Peek(1), rwNOT);
    position_ += isNot ? 3 : 2;
    auto node = std::make_unique<TVLMExprNodeBoolean>(isNot ? eoIsNotNull : eoIsNull);
    node->Add(std::move(left));
    return node;
  }
  return left;
}

// Builds a comparison in steps: move a constant to the right, strip the "*" prefix marker, turn a
// Null text or temporal constant into a null test, then set the raw flag.
TNode TVLMExprParser::BuildComparison(uint8_t op, TNode left, TNode right) {
  // Swaps only when the left operand alone is constant: `10 < price` becomes `price > 10`, while
  // two constants stay in place.
  if (AsConst(left) && !AsConst(right)) {
    std::swap(left, right);
    op = MirrorOperator(op);
  }
  bool partial = false;
  // Applies only to '=' when partial matching is allowed. A non-null String constant ending in '*'
  // loses the star and marks the comparison Partial: `name = 'AB*'` compares with 'AB'. A lone '*'
  // leaves the constant cleared.
  if (options_.PartialAllowed && op == eoEqual) {
    if (auto* c = dynamic_cast<TVLMExprNodeConst*>(right.get());
        c && c->Value().DataType() == S::String && !c->Value().IsNull()) {
      std::string text = c->Value().AsString();
      if (!text.empty() && text.back() == '*') {
        text.pop_back();
        c->MutableValue().Clear(S::String);
        if (!text.empty()) c->MutableValue().SetAsString(text);
        partial = true;
      }
    }
  }
  const TVLMExprNodeConst* constant = AsConst(right);
  bool fieldVsConst = IsField(left) && constant;
  // A field compared by = or <> with a Null constant of a text, date or time type becomes IS NULL
  // or IS NOT NULL. The NULL keyword yields an Integer-typed constant, so it never meets this
  // test.
  if (fieldVsConst && (op == eoEqual || op == eoNotEqual) && constant->Value().IsNull() &&
      IsTextOrTemporal(constant->Value().DataType())) {
    auto node = std::make_unique<TVLMExprNodeBoolean>(op == eoEqual ? eoIsNull : eoIsNotNull);
    node->Add(std::move(left));
    return node;
  }
  // raw is false for <>, and for a field compared with a constant that is Null or of a text or
  // temporal type. It is true otherwise. For example, `qty > 5` and `a + 1 = b` are raw, while
  // `name = 'A'` is not.
  bool raw =
      !(op == eoNotEqual || (fieldVsConst && (constant->Value().IsNull() ||
                                              IsTextOrTemporal(constant->Value().DataType()))));
  auto node = std::make_unique<TVLMExprNodeComparison>(op, raw);
  node->Partial = partial;
  node->CaseInsensitive = options_.CaseInsensitive;
  node->Add(std::move(left));
  node->Add(std::move(right));
  return node;
}

// The prefix rewrite needs no ESCAPE, a constant non-null text pattern of at least two code
// points, and a single trailing '%' as its only wildcard. 'AB%' becomes a Partial equality with
// 'AB', and NOT LIKE becomes NotEqual. Patterns such as '%', 'A_%' or 'A%B%' go to the matcher.
TNode TVLMExprParser::BuildLike(bool negated, TNode value, TNode pattern,
                                std::optional<char32_t> escape) {
  // A plain prefix pattern is a prefix comparison, much cheaper than the matcher.
  if (const auto* c = AsConst(pattern);
      !escape && c && IsStringStorageType(c->Value().DataType()) && !c->Value().IsNull()) {
    std::u32string text = IsWideStorageType(c->Value().DataType())
                              ? VLMUtf16ToCodePoints(c->Value().AsWideString())
                              : VLMUtf8ToCodePoints(c->Value().AsString());
    // find_first_of finds the first '%' or '_'. When that is the last position, the trailing '%'
    // is the only wildcard.
    if (text.size() >= 2 && text.back() == U'%' && text.find_first_of(U"%_") == text.size() - 1) {
      TVLMVariant prefix(S::String);
      // Drops the last byte of the UTF-8 form; '%' is one byte, so the prefix is the rest. For
      // wide types, the value is converted back to the pattern's own type on the next line.
      prefix.SetAsString(c->Value().AsString().substr(0, c->Value().AsString().size() - 1));
      if (IsWideStorageType(c->Value().DataType())) prefix.ConvertTo(c->Value().DataType());
      auto node = std::make_unique<TVLMExprNodeComparison>(negated ? eoNotEqual : eoEqual, false);
      node->Partial = true;
      node->CaseInsensitive = options_.CaseInsensitive;
      node->Add(std::move(value));
      node->Add(std::make_unique<TVLMExprNodeConst>(std::move(prefix)));
      return node;
    }
  }
  auto node = std::make_unique<TVLMExprNodeBoolean>(negated ? eoNotLike : eoLike);
  node->Escape = escape;
  node->CaseInsensitive = options_.CaseInsensitive;
  node->Add(std::move(value));
  node->Add(std::move(pattern));
  return node;
}

// Additive level. Operands are collected flat with their signs, and then the whole chain becomes
// either a concatenation or a sum. For example, `a - b + c` gives Sum[a, Negate(b), c], `a || b`
// gives Concat[a, b], and `'x' + a` gives Concat because of the text constant.
TNode TVLMExprParser::ParseValue() {
  TDepth depth(*this);
  struct TOperand {
    std::string op;  // "", "+", "-", "||"
    TNode node;
  };
  TNode first = ParseProduct();
  // Most values are a single operand: no list is made for them.
  {
    const TToken* t = Peek();
    if (!(IsSymbol(t, "+") || IsSymbol(t, "-") || IsSymbol(t, "||"))) return first;
  }
  std::vector<TOperand> operands;
  operands.push_back({"", std::move(first)});
  while (true) {
    const TToken* t = Peek();
    if (!(IsSymbol(t, "+") || IsSymbol(t, "-") || IsSymbol(t, "||"))) break;
    std::string op = t->Text;
    ++position_;
    // An operator at the end of the command raises here.
    if (!Peek()) RaiseUnexpected();
    operands.push_back({op, ParseProduct()});
  }
  if (operands.size() == 1) return std::move(operands[0].node);
  // Text operands (a "||" or a non-numeric, non-temporal constant) make it a concatenation.
  bool concat = false;
  for (const auto& o : operands) {
    if (o.op == "||") concat = true;
    if (const auto* c = AsConst(o.node)) {
      S type = c->Value().DataType();
      // Logical constants also count as text, so `TRUE + 1` becomes a concatenation.
      if (IsStringStorageType(type) || type == S::Logical) concat = true;
    }
  }
  if (concat) {
    auto node = std::make_unique<TVLMExprNodeStringFunction>(eoConcat);
    for (auto& o : operands) {
      // A '-' among text operands raises the unexpected-token error at the token that follows the
      // expression.
      if (o.op == "-") RaiseUnexpected();
      node->Add(std::move(o.node));
    }
    return node;
  }
  auto node = std::make_unique<TVLMExprNodeArithmetic>(eoSum);
  for (auto& o : operands) {
    if (o.op == "-") {
      auto negation = std::make_unique<TVLMExprNodeArithmetic>(eoNegate);
      negation->Add(std::move(o.node));
      node->Add(std::move(negation));
    } else {
      node->Add(std::move(o.node));
    }
  }
  return node;
}

// Binds tighter than + - ||. It builds left-deep nodes: `a * b / c` becomes Divide(Multiply(a, b),
// c).
TNode TVLMExprParser::ParseProduct() {
  TNode left = ParseSigned();
  while (IsSymbol(Peek(), "*") || IsSymbol(Peek(), "/")) {
    uint8_t op = Take().Text == "*" ? eoMultiply : eoDivide;
    if (!Peek()) RaiseUnexpected();
    auto node = std::make_unique<TVLMExprNodeArithmetic>(op);
    node->Add(std::move(left));
    node->Add(ParseSigned());
    left = std::move(node);
  }
  return left;
}

// A leading '+' is dropped and a '-' wraps its operand in Negate, so `--x` is Negate(Negate(x))
// and `-5` is Negate of the constant 5, not a negative constant. Each sign takes a depth guard.
TNode TVLMExprParser::ParseSigned() {
  if (IsSymbol(Peek(), "-") || IsSymbol(Peek(), "+")) {
    TDepth depth(*this);
    bool minus = Take().Text == "-";
    if (!Peek()) RaiseUnexpected();
    TNode operand = ParseSigned();
    if (!minus) return operand;
    auto node = std::make_unique<TVLMExprNodeArithmetic>(eoNegate);
    node->Add(std::move(operand));
    return node;
  }
  return ParsePrimary();
}

// Reads DATE 'YYYY-MM-DD', TIME 'HH:MM:SS' or TIMESTAMP with a date, one separator and a time. pos
// == s.size() rejects trailing characters. A TIMESTAMP whose date part fails reports the time
// message (30072).
TNode TVLMExprParser::ParseTemporalLiteral(const TToken& keyword) {
  const TToken& text = Take();
  std::string_view s = text.Text;
  size_t pos = 0;
  TVLMVariant value;
  // A token that is not a quoted string fails the same way as a malformed one.
  bool ok = text.Kind == tktQuotedString;
  if (ok && keyword.ReservedWord == rwDATE) {
    int32_t day = 0;
    ok = ReadDate(s, pos, day) && pos == s.size();
    if (ok) {
      value.Clear(S::Date);
      value.SetAsDate(day);
    } else {
      throw EVLMException(
          30071, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d",
          {text.Text, text.Line, text.Column});
    }
  } else {
    int32_t day = 0, ms = 0;
    if (ok && keyword.ReservedWord == rwTIMESTAMP)
      ok = ReadDate(s, pos, day) && ReadSeparator(s, pos);
    ok = ok && ReadTime(s, pos, ms) && pos == s.size();
    if (!ok)
      throw EVLMException(
          30072, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
          {text.Text, text.Line, text.Column});
    if (keyword.ReservedWord == rwTIMESTAMP) {
      value.Clear(S::DateTime);
      // A timestamp stores the day number and the milliseconds since midnight separately.
      value.SetAsDateTime(day, ms);
    } else {
      value.Clear(S::Time);
      value.SetAsTime(ms);
    }
  }
  return std::make_unique<TVLMExprNodeConst>(std::move(value));
}

// Children are laid out as [input] (when, then)... [else]. With an input, each WHEN operand is a
// value. The searched form reads full conditions through ParseOr. At least one WHEN is required.
// For example, `CASE x WHEN 1 THEN 'a' ELSE 'b' END` gives children x, 1, 'a', 'b'.
TNode TVLMExprParser::ParseCase() {
  // CASE has been taken.
  bool hasInput = !IsWord(Peek(), rwWHEN);
  std::vector<TNode> parts;
  if (hasInput) parts.push_back(ParseValue());
  if (!IsWord(Peek(), rwWHEN)) RaiseExpected(30065, "WHEN");
  while (TakeWord(rwWHEN)) {
    parts.push_back(hasInput ? ParseValue() : ParseOr());
    ExpectWord(rwTHEN, "THEN");
    parts.push_back(ParseValue());
  }
  bool hasElse = TakeWord(rwELSE);
  if (hasElse) parts.push_back(ParseValue());
  ExpectWord(rwEND, "END");
  auto node = std::make_unique<TVLMExprNodeCase>(hasInput, hasElse, false);
  for (auto& p : parts) node->Add(std::move(p));
  return node;
}

TNode TVLMExprParser::ParsePrimary() {
  TDepth depth(*this);
  const TToken* t = Peek();
  if (!t) RaiseUnexpected();
  switch (t->Kind) {
    case tktInt: {
      ++position_;
      int64_t v = 0;
      // If the text overflows int64 or is not read whole, it is read again as a double. Values
      // strictly between -2147483647 and 2147483647 become Integer and others become LargeInt. So
      // 2147483647 itself and 3000000000 are LargeInt, while a twenty-digit number becomes Float.
      auto [end, ec] = std::from_chars(t->Text.data(), t->Text.data() + t->Text.size(), v);
      TVLMVariant value;
      if (ec != std::errc() || end != t->Text.data() + t->Text.size()) {
        double d = std::strtod(t->Text.c_str(), nullptr);
        value.Clear(S::Float);
        value.SetAsFloat(d);
      } else if (v < 2147483647 && v > -2147483647) {
        value.Clear(S::Integer);
        value.SetAsInteger(static_cast<int32_t>(v));
      } else {
        value.Clear(S::LargeInt);
        value.SetAsLargeInt(v);
      }
      return std::make_unique<TVLMExprNodeConst>(std::move(value));
    }
    case tktFloat: {
      ++position_;
      double d = 0;
      auto [end, ec] = std::from_chars(t->Text.data(), t->Text.data() + t->Text.size(), d);
      // Out-of-range text such as 1e999 fails from_chars or gives a non-finite value. Either way
      // it raises 30062.
      if (ec != std::errc() || !std::isfinite(d))
        throw EVLMException(30062, "Invalid number '%s' at line %d, column %d",
                            {t->Text, t->Line, t->Column});
      TVLMVariant value(S::Float);
      value.SetAsFloat(d);
      return std::make_unique<TVLMExprNodeConst>(std::move(value));
    }
    case tktQuotedString: {
      ++position_;
      TVLMVariant value(S::String);
      // Empty quoted text leaves the String variant unset.
      if (!t->Text.empty()) value.SetAsString(t->Text);
      return std::make_unique<TVLMExprNodeConst>(std::move(value));
    }
    case tktParameter: {
      ++position_;
      TVLMVariant value(S::Integer);
      if (t->Value) {
        // Copies the bound value. An unbound parameter, or one of Unknown type, is a cleared
        // Integer.
        value = *t->Value;
        if (value.DataType() == S::Unknown) value.Clear(S::Integer);
      }
      return std::make_unique<TVLMExprNodeConst>(std::move(value));
    }
    case tktLeftParenthesis: {
      // `(SELECT` is a scalar subquery, and ParseSubquery consumes the parenthesis itself.
      // Anything else is a parenthesized condition read by ParseOr, so `(a = 1)` can be used as a
      // value. `((SELECT` reaches the subquery branch one level down.
      if (options_.Subqueries && IsWord(Peek(1), rwSELECT))
        return std::make_unique<TVLMExprNodeSubquery>(TVLMExprNodeSubquery::Scalar, eoNone, false,
                                                      ParseSubquery(0));
      ++position_;
      if (IsWord(Peek(), rwSELECT)) RaiseUnexpected();
      TNode inner = ParseOr();
      Expect(tktRightParenthesis, ")");
      return inner;
    }
    // Plain and bracketed names leave the switch and become field references.
    case tktString:
    case tktBracketedString:
      break;
    case tktReservedWord: {
      uint16_t rw = t->ReservedWord;
      if (rw == rwAny) break;  // a quoted reserved word names a field
      if (rw == rwTRUE || rw == rwFALSE) {
        ++position_;
        TVLMVariant value(S::Logical);
        value.SetAsLogical(rw == rwTRUE);
        return std::make_unique<TVLMExprNodeConst>(std::move(value));
      }
      if (rw == rwNULL) {
        ++position_;
        // NULL is an unset Integer-typed constant.
        return std::make_unique<TVLMExprNodeConst>(TVLMVariant(S::Integer));
      }
      // DATE, TIME or TIMESTAMP not followed by a quoted string is taken as a function name, which
      // ParseFunction rejects at the word.
      if ((rw == rwDATE || rw == rwTIME || rw == rwTIMESTAMP) && Peek(1) &&
          Peek(1)->Kind == tktQuotedString) {
        const TToken& keyword = Take();
        return ParseTemporalLiteral(keyword);
      }
      // SYSDATE, NOW and CURRENT_TIMESTAMP all map to eoSysDate.
      if (rw == rwSYSDATE || rw == rwNOW || rw == rwCURRENT_TIMESTAMP || rw == rwCURRENT_DATE ||
          rw == rwCURRENT_TIME) {
        ++position_;
        return std::make_unique<TVLMExprNodeDateFunction>(rw == rwCURRENT_DATE   ? eoCurrentDate
                                                          : rw == rwCURRENT_TIME ? eoCurrentTime
                                                                                 : eoSysDate);
      }
      if (rw == rwROWNUM) {
        ++position_;
        return std::make_unique<TVLMExprNodeSystem>(eoRowNum);
      }
      if (rw == rwCASE) {
        ++position_;
        return ParseCase();
      }
      // Any other reserved word is passed on as a function name. ParseFunction raises when it does
      // not know the name.
      const TToken& name = Take();
      return ParseFunction(name);
    }
    default:
      // RaiseUnexpected always throws, so nothing falls through to the field code.
      RaiseUnexpected();
  }
  // A field reference: name [ "." name ], never followed by "(".
  const TToken& first = Take();
  std::string qualifier, name = first.Text;
  if (Peek() && Peek()->Kind == tktDot) {
    ++position_;
    // The second part may be a plain name, a bracketed name or a quoted reserved word.
    const TToken* second = Peek();
    if (!second || !(second->Kind == tktString || second->Kind == tktBracketedString ||
                     (second->Kind == tktReservedWord && second->ReservedWord == rwAny)))
      RaiseUnexpected();
    ++position_;
    qualifier = std::move(name);
    name = second->Text;
  }
  if (Peek() && Peek()->Kind == tktLeftParenthesis) {
    // Not a function this engine knows.
    --position_;
    if (!qualifier.empty()) position_ -= 2;
    RaiseUnexpected();
  }
  auto field = std::make_unique<TVLMExprNodeField>(std::move(qualifier), std::move(name));
  // Line and column come from the first token, which is the qualifier when there is one.
  field->Line = first.Line;
  field->Column = first.Column;
  return field;
}

// Accepts the same name tokens as a field reference. Otherwise it raises the expected-token
// message with `shown`.
const TToken& TVLMExprParser::TakeName(std::string_view shown) {
  const TToken* t = Peek();
  if (!t || !(t->Kind == tktString || t->Kind == tktBracketedString ||
              (t->Kind == tktReservedWord && t->ReservedWord == rwAny)))
    RaiseExpected(30065, shown);
  return Take();
}

// Allowed only when the options permit aggregates and no aggregate argument is being parsed, so
// `SUM(COUNT(x))` raises at COUNT. The catch clears inAggregate_ on failure, so a failed parse
// does not leave later parses with the same parser rejecting aggregates.
TNode TVLMExprParser::ParseAggregate(const TToken& name) {
  if (!options_.AggregatesAllowed || inAggregate_)
    throw EVLMException(kVLMErrAggregateNotAllowed,
                        "Aggregate function '%s' is not allowed here at line %d, column %d",
                        {name.Text, name.Line, name.Column});
  Expect(tktLeftParenthesis, "(");
  // ParseFunction calls this only for SUM, AVG, MIN, MAX and COUNT, so the fallback is COUNT.
  uint8_t op = name.ReservedWord == rwSUM   ? eoAggSum
               : name.ReservedWord == rwAVG ? eoAggAvg
               : name.ReservedWord == rwMIN ? eoAggMin
               : name.ReservedWord == rwMAX ? eoAggMax
                                            : eoAggCount;
  // Only COUNT takes '*'. COUNT(*) has no children and is never DISTINCT.
  if (op == eoAggCount && IsSymbol(Peek(), "*")) {
    ++position_;
    Expect(tktRightParenthesis, ")");
    return std::make_unique<TVLMExprNodeAggregated>(eoAggCountAll, false);
  }
  bool distinct = TakeWord(rwDISTINCT);
  // ALL is the default and is just skipped. It is looked for only when DISTINCT is absent.
  if (!distinct) TakeWord(rwALL);
  const TToken* t = Peek();
  if (!t || t->Kind == tktRightParenthesis || t->Kind == tktComma)
    throw EVLMException(30073, "Argument expected for function '%s' at line %d, column %d",
                        {name.Text, t ? t->Line : name.Line, t ? t->Column : name.Column});
  auto node = std::make_unique<TVLMExprNodeAggregated>(op, distinct);
  // Set before the argument is parsed so that an aggregate nested inside it is caught.
  inAggregate_ = true;
  try {
    node->Add(ParseValue());
  } catch (...) {
    inAggregate_ = false;
    throw;
  }
  inAggregate_ = false;
  Expect(tktRightParenthesis, ")");
  return node;
}

TNode TVLMExprParser::ParseExtract(const TToken& name) {
  Expect(tktLeftParenthesis, "(");
  const TToken* part = Peek();
  static constexpr uint16_t kParts[] = {rwYEAR, rwMONTH, rwDAY, rwHOUR, rwMINUTE, rwSECOND};
  uint16_t found = 0;
  // The six words are distinct, so at most one matches. found stays 0 when none does.
  for (uint16_t rw : kParts)
    if (IsWord(part, rw)) found = rw;
  if (!found) RaiseExpected(30065, "YEAR, MONTH, DAY, HOUR, MINUTE or SECOND");
  ++position_;
  ExpectWord(rwFROM, "FROM");
  const TToken* t = Peek();
  if (!t || t->Kind == tktRightParenthesis)
    throw EVLMException(30073, "Argument expected for function '%s' at line %d, column %d",
                        {name.Text, t ? t->Line : name.Line, t ? t->Column : name.Column});
  auto node = std::make_unique<TVLMExprNodeDateFunction>(eoExtract);
  node->ExtractPart = found;
  node->Add(ParseValue());
  Expect(tktRightParenthesis, ")");
  return node;
}

// Reads LASTAUTOINC(table [MEMORY], field). All of the syntax is checked before the database
// check, so syntax errors are reported first. The autoinc source is opened at parse time and owned
// by the node.
TNode TVLMExprParser::ParseLastAutoinc(const TToken& name) {
  Expect(tktLeftParenthesis, "(");
  const TToken& table = TakeName("table name");
  bool memory = TakeWord(rwMEMORY);
  if (!(Peek() && Peek()->Kind == tktComma)) RaiseExpected(30065, ",");
  ++position_;
  const TToken& field = TakeName("field name");
  Expect(tktRightParenthesis, ")");
  if (!options_.Environment)
    throw EVLMException(kVLMErrExprNoDatabase,
                        "LASTAUTOINC cannot be used without a database at line %d, column %d",
                        {name.Line, name.Column});
  return std::make_unique<TVLMExprNodeSystem>(
      eoLastAutoinc, options_.Environment->OpenAutoinc(table.Text, memory, field.Text));
}

// The name has already been taken. The order of checks is COALESCE; then aggregates, EXTRACT,
// LASTAUTOINC and MIMETOBIN; then CAST; then the function table.
TNode TVLMExprParser::ParseFunction(const TToken& name) {
  auto missingArgument = [&]() {
    const TToken* t = Peek();
    throw EVLMException(30073, "Argument expected for function '%s' at line %d, column %d",
                        {name.Text, t ? t->Line : name.Line, t ? t->Column : name.Column});
  };
  // Rejects an empty argument slot, such as `f()` or `f(,x)`, with 30073 naming the function.
  auto argument = [&]() {
    const TToken* t = Peek();
    if (!t || t->Kind == tktRightParenthesis || t->Kind == tktComma) missingArgument();
    return ParseValue();
  };
  if (name.ReservedWord == rwCOALESCE) {
    Expect(tktLeftParenthesis, "(");
    if (Peek() && Peek()->Kind == tktRightParenthesis)
      throw EVLMException(30074, "COALESCE arguments are missed at line %d, column %d",
                          {name.Line, name.Column});
    // COALESCE is a Case node with the coalesce flag and neither input nor else. Each argument
    // becomes a child, and there is at least one.
    auto node = std::make_unique<TVLMExprNodeCase>(false, false, true);
    node->Add(argument());
    while (Peek() && Peek()->Kind == tktComma) {
      ++position_;
      node->Add(argument());
    }
    Expect(tktRightParenthesis, ")");
    return node;
  }
  switch (name.ReservedWord) {
    case rwSUM:
    case rwAVG:
    case rwMIN:
    case rwMAX:
    case rwCOUNT:
      return ParseAggregate(name);
    case rwEXTRACT:
      return ParseExtract(name);
    case rwLASTAUTOINC:
      return ParseLastAutoinc(name);
    case rwMIMETOBIN: {
      Expect(tktLeftParenthesis, "(");
      const TToken* t = Peek();
      if (!t || t->Kind == tktRightParenthesis)
        throw EVLMException(30073, "Argument expected for function '%s' at line %d, column %d",
                            {name.Text, t ? t->Line : name.Line, t ? t->Column : name.Column});
      auto node = std::make_unique<TVLMExprNodeBlob>();
      node->Add(ParseValue());
      Expect(tktRightParenthesis, ")");
      return node;
    }
    default:
      break;
  }
  if (name.ReservedWord == rwCAST) {
    Expect(tktLeftParenthesis, "(");
    TNode value = argument();
    // A comma is accepted in place of AS. The comma expression consumes it.
    if (!TakeWord(rwAS) && !(Peek() && Peek()->Kind == tktComma && (++position_, true)))
      RaiseExpected(30065, "AS");
    const TToken& typeToken = Take();
    TVLMColumnType type = ColumnTypeByName(typeToken.Text);
    // Rejects unknown, BLOB, byte and GUID types, and types with no storage type, at parse time.
    if (type == TVLMColumnType::Unknown || IsBlobColumnType(type) || IsByteColumnType(type) ||
        type == TVLMColumnType::Guid || ColumnTypeToStorageType(type) == S::Unknown)
      throw EVLMException(30077, "Cannot convert an expression to specified type: '%s'",
                          {typeToken.Text});
    int32_t size = 0;
    if (Peek() && Peek()->Kind == tktLeftParenthesis) {
      ++position_;
      const TToken& sizeToken = Take();
      int64_t v = 0;
      auto [end, ec] =
          std::from_chars(sizeToken.Text.data(), sizeToken.Text.data() + sizeToken.Text.size(), v);
      // The size must be an integer token from 1 to kVLMMaxFieldSize, so 0 or a non-integer raises
      // at that token. A size of 0 in the node means none was given.
      if (sizeToken.Kind != tktInt || ec != std::errc() || v <= 0 || v > kVLMMaxFieldSize)
        throw EVLMException(30064, "Unexpected token '%s' found at line %d, column %d",
                            {sizeToken.Text, sizeToken.Line, sizeToken.Column});
      size = static_cast<int32_t>(v);
      Expect(tktRightParenthesis, ")");
    }
    Expect(tktRightParenthesis, ")");
    auto node = std::make_unique<TVLMExprNodeCast>(type, size);
    node->Add(std::move(value));
    return node;
  }
  const TFunctionInfo* info = FindFunction(name);
  if (!info) {
    // Steps back to the name so that the error points at it.
    --position_;
    RaiseUnexpected();
  }
  Expect(tktLeftParenthesis, "(");
  std::unique_ptr<TVLMExprNode> node;
  // The node class follows the operator: text functions, date functions, and arithmetic for the
  // rest (the math functions, ROUND, POWER and RAND).
  switch (info->op) {
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim:
    case eoLength:
    case eoPos:
    case eoSubstring:
      node = std::make_unique<TVLMExprNodeStringFunction>(info->op);
      break;
    case eoToDate:
    case eoToString:
      node = std::make_unique<TVLMExprNodeDateFunction>(info->op);
      break;
    default:
      node = std::make_unique<TVLMExprNodeArithmetic>(info->op);
  }
  // Every table function reads a first argument here, so an empty call such as `RAND()` raises the
  // argument-expected error.
  node->Add(argument());
  auto comma = [&]() {
    if (Peek() && Peek()->Kind == tktComma) {
      ++position_;
      return true;
    }
    return false;
  };
  switch (info->op) {
    case eoPos:
      // Accepts `POS(a, b)` or `POS(a IN b)`.
      if (!comma() && !TakeWord(rwIN)) RaiseExpected(30065, ",");
      node->Add(argument());
      break;
    case eoSubstring:
      // Accepts `SUBSTRING(s, f[, n])` or `SUBSTRING(s FROM f [FOR n])`. Commas and keywords may
      // be mixed.
      if (!comma() && !TakeWord(rwFROM)) RaiseExpected(30065, "FROM");
      node->Add(argument());
      if (comma() || TakeWord(rwFOR)) node->Add(argument());
      break;
    // POWER requires a comma and has its own error, 30075, for a missing one.
    case eoPower:
      if (!comma()) {
        const TToken* t = Peek();
        throw EVLMException(30075, "comma (\",\") expected but not found at line %d, column %d",
                            {t ? t->Line : name.Line, t ? t->Column : name.Column});
      }
      node->Add(argument());
      break;
    // Reads ROUND(x[, digits[, mode]]). Any reserved word numbered from rwHALFEVEN to rwRNDUP
    // inclusive is accepted as the mode and stored in RoundMode.
    case eoRound:
      if (comma()) {
        node->Add(argument());
        if (comma()) {
          const TToken& mode = Take();
          if (mode.Kind != tktReservedWord || mode.ReservedWord < rwHALFEVEN ||
              mode.ReservedWord > rwRNDUP)
            throw EVLMException(30065, "Token '%s' expected, but '%s' found at line %d, column %d",
                                {"HALFEVEN, HALFPOS, HALFNEG, HALFDOWN, HALFUP, RNDNEG, RNDPOS, "
                                 "RNDDOWN or RNDUP",
                                 mode.Text, mode.Line, mode.Column});
          static_cast<TVLMExprNodeArithmetic*>(node.get())->RoundMode = mode.ReservedWord;
        }
      }
      break;
    case eoToDate:
    case eoToString: {
      // Accepts TODATE(value, 'pattern') and TOSTRING with a comma or FROM. The pattern must be a
      // quoted literal, not a parameter, because the formatter is built at parse time.
      if (!comma() && !(info->op == eoToString && TakeWord(rwFROM))) RaiseExpected(30065, ",");
      const TToken& pattern = Take();
      if (pattern.Kind != tktQuotedString)
        throw EVLMException(
            30109, "Const DateFormat string expected, but '%s' found at line %d, column %d",
            {pattern.Text, pattern.Line, pattern.Column});
      static_cast<TVLMExprNodeDateFunction*>(node.get())->Formater =
          std::make_unique<TDateFormater>(pattern.Text);
      break;
    }
    default:
      break;
  }
  // Closes every table function, so an extra argument raises the ')'-expected error.
  Expect(tktRightParenthesis, ")");
  return node;
}

}  // namespace vlm
