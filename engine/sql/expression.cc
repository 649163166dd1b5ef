// TVLMExpression: parsing entry points, binding, evaluation as a record predicate, the index
// conditions of top-level conjuncts, and the factory of computed field defaults.
#include "engine/sql/expression.h"

#include "engine/file/exception.h"

namespace vlm {
namespace {

using S = TVLMStorageType;

// Strips only spaces and tabs from both ends, so an all-blank piece comes back empty and
// BuildKeyCondition drops it.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The field goes in as child 0 and the constant as child 1, which is the order IndexConditionOf
// reads them back in; the field carries an empty qualifier.
std::unique_ptr<TVLMExprNode> FieldComparison(std::string name, const TVLMVariant& value,
                                              uint8_t op, bool partial, bool caseInsensitive) {
  auto node = std::make_unique<TVLMExprNodeComparison>(op, false);
  node->Partial = partial;
  node->CaseInsensitive = caseInsensitive;
  node->Add(std::make_unique<TVLMExprNodeField>("", std::move(name)));
  node->Add(std::make_unique<TVLMExprNodeConst>(value));
  return node;
}

// The index condition one conjunct implies, when it is a plain comparison of a field with a
// constant that an index range can answer exactly as the comparison does.
bool IndexConditionOf(const TVLMExprNode& node, TVLMIndexCondition& out) {
  // A childless node gives a null operand, which the field cast below rejects.
  const TVLMExprNode* operand = node.Children().empty() ? nullptr : node.Child(0);
  // UPPER(f) or LOWER(f) against a constant already in that case: a case-insensitive index on f
  // holds every record that can match.
  const TVLMExprNode* folded = nullptr;
  if (operand && (operand->Operator() == eoUpper || operand->Operator() == eoLower) &&
      operand->Children().size() == 1 && dynamic_cast<const TVLMExprNodeStringFunction*>(operand)) {
    folded = operand;
    operand = operand->Child(0);
  }
  const auto* field = dynamic_cast<const TVLMExprNodeField*>(operand);
  // A field node that has not been bound to a definition cannot name an index column, so it yields
  // no condition.
  if (!field || !field->Field()) return false;
  S type = field->Field()->StorageType();
  if (IsBlobStorageType(type)) return false;
  // Case folding gives an index range only on string fields.
  if (folded && !IsStringStorageType(type)) return false;
  // IS NULL becomes Equal to a Null key of the field's type, and IS NOT NULL becomes Greater than
  // that Null key, so the range starts after the Null key.
  if (node.Operator() == eoIsNull || node.Operator() == eoIsNotNull) {
    if (folded) return false;
    // Only a Boolean node carries the IS NULL meaning; another node class with that operator code
    // is not trusted to mean it.
    if (!dynamic_cast<const TVLMExprNodeBoolean*>(&node)) return false;
    out.FieldNames = {field->Field()->Name()};
    out.Operator =
        node.Operator() == eoIsNull ? TVLMConditionOperator::Equal : TVLMConditionOperator::Greater;
    out.Values = {TVLMVariant(type)};
    return true;
  }
  // Partial (prefix) comparisons are left to the scan.
  if (!dynamic_cast<const TVLMExprNodeComparison*>(&node) || node.Partial) return false;
  const auto* constant = dynamic_cast<const TVLMExprNodeConst*>(node.Child(1));
  if (!constant) return false;
  bool caseInsensitive = false;
  if (IsStringStorageType(type)) {
    caseInsensitive = node.CaseInsensitive || folded != nullptr;
    // A string constant as long as the field's size or longer gets no range and is left to the
    // scan.
    if (constant->Value().TextLength() >= field->Field()->Size()) return false;
  }
  // The constant must already be in the folded case. UPPER(name) = 'ABC' passes because
  // UPPER('ABC') is 'ABC', while UPPER(name) = 'abc' maps to 'ABC', differs from the constant, and
  // gives no condition.
  if (folded) {
    if (constant->Value().IsNull()) return false;
    TVLMExprNodeStringFunction mapping(folded->Operator());
    mapping.Add(std::make_unique<TVLMExprNodeConst>(constant->Value()));
    const TVLMVariant& mapped = mapping.Evaluate();
    if (mapped.IsNull() || mapped.AsString() != constant->Value().AsString()) return false;
  }
  TVLMConditionOperator op;
  switch (node.Operator()) {
    case eoEqual:
      op = TVLMConditionOperator::Equal;
      break;
    case eoGreater:
      op = TVLMConditionOperator::Greater;
      break;
    case eoLess:
      op = TVLMConditionOperator::Less;
      break;
    case eoGreaterOrEqual:
      op = TVLMConditionOperator::GreaterOrEqual;
      break;
    case eoLessOrEqual:
      op = TVLMConditionOperator::LessOrEqual;
      break;
    // Any other comparison operator gets no index range.
    default:
      return false;
  }
  // A raw comparison with Null holds for no record; no index range says that.
  if (constant->Value().IsNull()) return false;
  TVLMVariant key;
  key.Assign(constant->Value(), true);
  // A constant that cannot be converted to the field's type gives no condition rather than an
  // error, and the scan then decides.
  try {
    key.ConvertTo(type);
  } catch (const EVLMException&) {
    return false;
  }
  // A key that does not survive the conversion unchanged would move the range.
  if (constant->Value().Compare(key, true) != kVLMCompareEqual) return false;
  out.FieldNames = {field->Field()->Name()};
  out.Operator = op;
  out.Values = {std::move(key)};
  out.CaseInsensitive = caseInsensitive;
  return true;
}

// "value expression = constant" for Locate by expression.
class TValueEquals : public TVLMRecordPredicate {
 public:
  // Keeps its own copy of the compared value.
  TValueEquals(std::unique_ptr<TVLMExpression> expression, const TVLMVariant& value, bool partial,
               bool caseInsensitive)
      : expression_(std::move(expression)), partial_(partial), caseInsensitive_(caseInsensitive) {
    value_.Assign(value, true);
  }
  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* record) override {
    // Rebinds only when a different field-definition object arrives, so repeated calls for one
    // cursor prepare the expression once.
    if (bound_ != &fields) {
      expression_->Prepare(&fields);
      bound_ = &fields;
    }
    expression_->SetRecord(record);
    const TVLMVariant& value = expression_->Value();
    // Null on either side never counts as equal.
    if (value.IsNull() || value_.IsNull()) return false;
    return value.Compare(value_, false, partial_, caseInsensitive_) == kVLMCompareEqual;
  }

 private:
  std::unique_ptr<TVLMExpression> expression_;
  TVLMVariant value_;
  bool partial_, caseInsensitive_;
  const TVLMFieldDefs* bound_ = nullptr;
};

// Each Evaluate runs the parsed expression again and returns a fresh copy, so the result stays
// valid after the expression's internal value changes.
class TComputedDefault : public TVLMDefaultExpression {
 public:
  explicit TComputedDefault(std::unique_ptr<TVLMExpression> e) : expression_(std::move(e)) {}
  TVLMVariant Evaluate() override {
    TVLMVariant out;
    out.Assign(expression_->Value(), true);
    return out;
  }

 private:
  std::unique_ptr<TVLMExpression> expression_;
};

}  // namespace

// Parses from the lexer's current position in its current statement, then moves the lexer past the
// consumed tokens so the caller continues after the expression. A negative statement index means
// there is no statement.
void TVLMExpression::Parse(TVLMLexer& lexer, bool condition) {
  if (lexer.CurrentStatementIndex() < 0)
    throw EVLMException(kVLMErrBlankCommand, "Blank SQL command");
  const TSQLCommand& command = lexer.Statement(lexer.CurrentStatementIndex());
  TVLMExprParser parser(command, lexer.GetPosition(), options_);
  root_ = condition ? parser.ParseSearchCondition() : parser.ParseValueExpression();
  lexer.SetPosition(parser.Position());
}

void TVLMExpression::ParseSearchCondition(TVLMLexer& lexer) {
  Parse(lexer, true);
}
void TVLMExpression::ParseValueExpression(TVLMLexer& lexer) {
  Parse(lexer, false);
}

// The whole text must be one search condition, with aggregates disallowed. Leftover tokens in the
// statement fail in ExpectEnd, and a second non-empty statement throws 20260 at the position of
// its first token. The result is bound to `fields`.
std::unique_ptr<TVLMExpression> TVLMExpression::ParseFilter(const TVLMFieldDefs& fields,
                                                            std::string_view text,
                                                            bool caseInsensitive,
                                                            bool partialAllowed) {
  TVLMLexer lexer(text, nullptr);
  if (!lexer.NextStatement() || lexer.Statement(0).TokenCount == 0)
    throw EVLMException(kVLMErrBlankCommand, "Blank SQL command");
  TVLMExprParseOptions options{caseInsensitive, partialAllowed};
  options.AggregatesAllowed = false;
  auto expression = std::make_unique<TVLMExpression>(options);
  const TSQLCommand& command = lexer.Statement(0);
  TVLMExprParser parser(command, 0, expression->options_);
  expression->root_ = parser.ParseSearchCondition();
  parser.ExpectEnd();
  if (lexer.StatementCount() > 1) {
    const TSQLCommand& extra = lexer.Statement(1);
    if (extra.TokenCount > 0)
      throw EVLMException(20260,
                          "End of SQL command expected, but '%s' found at line %d, column %d",
                          {extra.Tokens[0].Text, extra.Tokens[0].Line, extra.Tokens[0].Column});
  }
  expression->Prepare(&fields);
  return expression;
}

// Builds an AND of equality comparisons from a ';'-separated name list. For example, "Name; City
// ;" with two keys gives Name = keys[0] AND City = keys[1], and the empty piece after the last ';'
// is dropped.
std::unique_ptr<TVLMExpression> TVLMExpression::BuildKeyCondition(
    const TVLMFieldDefs& fields, std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
    bool partial, bool caseInsensitive) {
  std::vector<std::string> names;
  size_t start = 0;
  // Using <= lets the piece after the last ';' be read; start then becomes size + 1 and the loop
  // ends.
  while (start <= fieldNames.size()) {
    size_t end = fieldNames.find(';', start);
    if (end == std::string_view::npos) end = fieldNames.size();
    std::string name = Trim(fieldNames.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  // Counts are checked after empty names are dropped, so a stray ';' does not count as a field.
  if (names.size() != keys.size())
    throw EVLMException(kVLMErrKeyCount,
                        "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                        {static_cast<int64_t>(names.size()), static_cast<int64_t>(keys.size())});
  auto expression =
      std::make_unique<TVLMExpression>(TVLMExprParseOptions{caseInsensitive, partial});
  // A single field stays a bare comparison, so CollectIndexConditions sees it at the root.
  if (names.size() == 1) {
    expression->root_ = FieldComparison(names[0], keys[0], eoEqual, partial, caseInsensitive);
  } else {
    auto node = std::make_unique<TVLMExprNodeBoolean>(eoAnd);
    for (size_t i = 0; i < names.size(); ++i)
      node->Add(FieldComparison(names[i], keys[i], eoEqual, partial, caseInsensitive));
    expression->root_ = std::move(node);
  }
  expression->Prepare(&fields);
  return expression;
}

std::unique_ptr<TVLMExpression> TVLMExpression::BuildSingleComparison(const TVLMFieldDefs& fields,
                                                                      std::string_view fieldName,
                                                                      const TVLMVariant& value,
                                                                      uint8_t op) {
  // Accepts only operator codes from eoEqual to eoLessOrEqual, which relies on that enumeration
  // order.
  if (op < eoEqual || op > eoLessOrEqual)
    throw EVLMException(30064, "Unknown operator: '%s'", {TVLMExprNode::OperatorName(op)});
  auto expression = std::make_unique<TVLMExpression>();
  expression->root_ = FieldComparison(std::string(fieldName), value, op, false, false);
  expression->Prepare(&fields);
  return expression;
}

// Returns the expression unbound; callers call Prepare before field references can be evaluated.
std::unique_ptr<TVLMExpression> TVLMExpression::ParseValueText(std::string_view text) {
  TVLMLexer lexer(text, nullptr);
  if (!lexer.NextStatement() || lexer.Statement(0).TokenCount == 0)
    throw EVLMException(kVLMErrBlankCommand, "Blank SQL command");
  // Extra statements are checked before parsing, and only a non-empty one is an error.
  if (lexer.StatementCount() > 1 && lexer.Statement(1).TokenCount > 0) {
    const TToken& t = lexer.Statement(1).Tokens[0];
    throw EVLMException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {t.Text, t.Line, t.Column});
  }
  TVLMExprParseOptions options;
  options.AggregatesAllowed = false;
  auto expression = std::make_unique<TVLMExpression>(options);
  TVLMExprParser parser(lexer.Statement(0), 0, expression->options_);
  expression->root_ = parser.ParseValueExpression();
  parser.ExpectEnd();
  return expression;
}

// Any std::exception from parsing means invalid, and the parsed expression is discarded.
bool TVLMExpression::IsValidExpression(std::string_view text) {
  try {
    ParseValueText(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A null `fields` prepares the tree without a binding.
void TVLMExpression::Prepare(const TVLMFieldDefs* fields) {
  binding_.Fields = fields;
  if (root_) root_->Prepare(fields ? &binding_ : nullptr);
}

const TVLMVariant& TVLMExpression::Value() {
  if (!root_) throw EVLMException(kVLMErrBlankCommand, "Blank SQL command");
  return root_->Evaluate();
}

// A Null result counts as false.
bool TVLMExpression::Holds() {
  const TVLMVariant& v = Value();
  return !v.IsNull() && v.AsLogical();
}

// Rebinds only when given a different field-definition object; the record pointer is set on every
// call.
bool TVLMExpression::Evaluate(const TVLMFieldDefs& fields, const uint8_t* memoryRecord) {
  if (binding_.Fields != &fields) Prepare(&fields);
  binding_.Record = memoryRecord;
  return Holds();
}

// Only the direct children of a top-level AND are offered, and a non-AND root is offered whole. A
// comparison nested under OR or NOT therefore yields no condition.
void TVLMExpression::CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const {
  if (!root_) return;
  auto offer = [&](const TVLMExprNode& node) {
    TVLMIndexCondition condition;
    if (IndexConditionOf(node, condition)) out.push_back(std::move(condition));
  };
  if (root_->Operator() == eoAnd && dynamic_cast<const TVLMExprNodeBoolean*>(root_.get())) {
    for (const auto& child : root_->Children()) offer(*child);
  } else {
    offer(*root_);
  }
}

void VLMRegisterDefaultExpressions() {
  VLMSetConditionParser([](const TVLMFieldDefs& fields, std::string_view text,
                           const TVLMConditionOptions& options,
                           const TVLMVariant* value) -> std::unique_ptr<TVLMRecordPredicate> {
    // Partial comparison is on unless the options turn it off.
    const bool partial = !options.NoPartialCompare;
    // Without a value the text is a whole filter condition.
    if (!value) {
      auto filter = TVLMExpression::ParseFilter(fields, text, options.CaseInsensitive, partial);
      filter->SetLargeValueReader(options.LargeValues);
      return filter;
    }
    // A field name alone is the Locate comparison, which an index can serve.
    const std::string name = Trim(text);
    // An exact field name goes through BuildKeyCondition, whose plain comparison IndexConditionOf
    // can turn into a range.
    if (fields.IndexOfName(name) >= 0)
      return TVLMExpression::BuildKeyCondition(fields, name, {*value}, partial,
                                               options.CaseInsensitive);
    // Otherwise the text is a value expression, evaluated per record and compared with `value`.
    auto expression = TVLMExpression::ParseValueText(text);
    expression->Prepare(&fields);
    expression->SetLargeValueReader(options.LargeValues);
    return std::make_unique<TValueEquals>(std::move(expression), *value, partial,
                                          options.CaseInsensitive);
  });
  VLMSetDefaultExpressionFactory(
      [](std::string_view text) -> std::unique_ptr<TVLMDefaultExpression> {
        try {
          auto expression = TVLMExpression::ParseValueText(text);
          TVLMExprNode* root = expression->Root();
          // A constant expression gets no computed default and returns null.
          if (!root || root->IsConstant()) return nullptr;
          const TVLMVariant& value = expression->Value();
          // An expression whose value reads back as its own text is not treated as computed
          // either.
          if (!value.IsNull() && value.AsString() == text) return nullptr;
          return std::make_unique<TComputedDefault>(std::move(expression));
        } catch (const std::exception&) {
          // A parse or evaluation failure yields null instead of propagating.
          return nullptr;
        }
      });
}

}  // namespace vlm
