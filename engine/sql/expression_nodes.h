// The nodes of an expression tree. Each node evaluates to a TVLMVariant that it owns and
// recomputes on every call; field nodes read the current record of the binding they were
// prepared against, borrowing the record's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/aggregate.h"
#include "engine/sql/date_formater.h"
#include "engine/sql/like_matcher.h"
#include "engine/sql/variant.h"
#include "engine/tables/data_types.h"
#include "engine/tables/field_def.h"
#include "engine/tables/record_value_reader.h"

namespace vlm {

// Operator codes; messages print their names (TVLMExprNode::OperatorName).
enum TVLMExprOperator : uint8_t {
  eoNone = 0,
  eoEqual = 1,
  eoNotEqual = 2,
  eoGreater = 3,
  eoLess = 4,
  eoGreaterOrEqual = 5,
  eoLessOrEqual = 6,
  eoNot = 7,
  eoAnd = 8,
  eoOr = 9,
  eoIn = 10,
  eoNotIn = 11,
  eoExists = 12,
  eoBetween = 13,
  eoNotBetween = 14,
  eoLike = 15,
  eoNotLike = 16,
  eoIsNull = 17,
  eoIsNotNull = 18,
  eoSum = 21,
  eoNegate = 22,
  eoMultiply = 23,
  eoDivide = 24,
  eoConcat = 25,
  eoUpper = 26,
  eoLower = 27,
  eoTrim = 28,
  eoLTrim = 29,
  eoRTrim = 30,
  eoLength = 31,
  eoPos = 32,
  eoSubstring = 33,
  eoAggSum = 34,
  eoAggAvg = 35,
  eoAggMin = 36,
  eoAggMax = 37,
  eoAggCount = 38,
  eoAggCountAll = 39,
  eoSysDate = 40,
  eoCurrentDate = 41,
  eoCurrentTime = 42,
  eoToDate = 43,
  eoToString = 44,
  eoExtract = 45,
  eoLastAutoinc = 47,
  eoMimeToBin = 48,
  eoRowNum = 49,
  eoAbs = 50,
  eoAcos = 51,
  eoAsin = 52,
  eoAtan = 53,
  eoCeil = 54,
  eoCos = 55,
  eoExp = 56,
  eoFloor = 57,
  eoLog = 58,
  eoPower = 59,
  eoRand = 60,
  eoRound = 61,
  eoSign = 62,
  eoSin = 63,
  eoSqr = 64,
  eoSqrt = 65,
};

class TVLMExprNodeField;

// Binds field nodes that a plain field list cannot (statements with several sources).
class TVLMFieldResolver {
 public:
  virtual ~TVLMFieldResolver() = default;
  // Calls node.BindTo with the binding and field number the node's name resolves to, or raises.
  virtual void ResolveField(TVLMExprNodeField& node) = 0;
};

// What field nodes read: the field list and the current row, either a memory record or one
// value per field (`Values`, used when set). Large values (MEMO, BLOB) of a memory record are
// read through `LargeValues`. During Prepare a `Resolver`, when set, binds the field nodes.
struct TVLMExprBinding {
  const TVLMFieldDefs* Fields = nullptr;
  const uint8_t* Record = nullptr;
  const TVLMVariant* Values = nullptr;
  TVLMRecordValueReader* LargeValues = nullptr;
  TVLMFieldResolver* Resolver = nullptr;
};

// "Field '%s' not found".
inline constexpr int32_t kVLMErrExprFieldNotFound = 30115;
// "Dataset and AO not assigned".
inline constexpr int32_t kVLMErrExprNotBound = 30196;
// "Invalid MIME (Base64) text in MIMETOBIN".
inline constexpr int32_t kVLMErrInvalidMimeText = 30577;
// "Cannot extract %s from a TIME value".
inline constexpr int32_t kVLMErrExtractFromTime = 30578;

class TVLMExprNode {
 public:
  explicit TVLMExprNode(uint8_t op) : operator_(op) {}
  virtual ~TVLMExprNode() = default;
  TVLMExprNode(const TVLMExprNode&) = delete;
  TVLMExprNode& operator=(const TVLMExprNode&) = delete;

  uint8_t Operator() const { return operator_; }
  static std::string_view OperatorName(uint8_t op);
  std::vector<std::unique_ptr<TVLMExprNode>>& Children() { return children_; }
  const std::vector<std::unique_ptr<TVLMExprNode>>& Children() const { return children_; }
  TVLMExprNode* Child(size_t i) const { return children_.at(i).get(); }
  void Add(std::unique_ptr<TVLMExprNode> child) { children_.push_back(std::move(child)); }

  bool CaseInsensitive = false;
  bool Partial = false;

  // Binds field references below this node (recursively).
  virtual void Prepare(TVLMExprBinding* binding);
  virtual const TVLMVariant& Evaluate() = 0;
  // The column type of the result; raises "Cannot determine expression type" when unknown.
  virtual TVLMColumnType ResultType() const;
  virtual bool IsConstant() const { return false; }
  // Aggregates (SUM .. COUNT(*)); HasAggregate looks at the whole subtree.
  virtual bool IsAggregate() const { return false; }
  bool HasAggregate() const;

 protected:
  uint8_t operator_;
  std::vector<std::unique_ptr<TVLMExprNode>> children_;
  TVLMVariant result_;
};

class TVLMExprNodeConst : public TVLMExprNode {
 public:
  explicit TVLMExprNodeConst(TVLMVariant value) : TVLMExprNode(eoNone) {
    result_ = std::move(value);
  }
  const TVLMVariant& Evaluate() override { return result_; }
  const TVLMVariant& Value() const { return result_; }
  TVLMVariant& MutableValue() { return result_; }
  TVLMColumnType ResultType() const override;
  bool IsConstant() const override { return true; }
};

class TVLMExprNodeField : public TVLMExprNode {
 public:
  TVLMExprNodeField(std::string qualifier, std::string name)
      : TVLMExprNode(eoNone), qualifier_(std::move(qualifier)), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  const std::string& Qualifier() const { return qualifier_; }
  // "q.name" or "name", as messages show the reference.
  std::string QualifiedName() const;
  // Where the reference was written (0 when built, not parsed).
  int32_t Line = 0;
  int32_t Column = 0;
  void Prepare(TVLMExprBinding* binding) override;
  // Binds to field `fieldNo` of `binding`'s field list.
  void BindTo(TVLMExprBinding* binding, int32_t fieldNo);
  const TVLMExprBinding* Binding() const { return binding_; }
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;
  // After Prepare: the field definition (null before).
  const TVLMFieldDef* Field() const { return field_; }
  int32_t FieldNo() const { return fieldNo_; }

 private:
  const TVLMVariant& ReadLargeValue();

  std::string qualifier_;
  std::string name_;
  TVLMExprBinding* binding_ = nullptr;
  const TVLMFieldDef* field_ = nullptr;
  int32_t fieldNo_ = -1;
};

class TVLMExprNodeComparison : public TVLMExprNode {
 public:
  TVLMExprNodeComparison(uint8_t op, bool raw) : TVLMExprNode(op), raw_(raw) {}
  bool Raw() const { return raw_; }
  void Prepare(TVLMExprBinding* binding) override;
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override { return TVLMColumnType::Logical; }

 private:
  bool raw_;
};

// NOT, AND, OR, IN, NOT IN, BETWEEN, NOT BETWEEN, LIKE, NOT LIKE, IS NULL, IS NOT NULL.
class TVLMExprNodeBoolean : public TVLMExprNode {
 public:
  explicit TVLMExprNodeBoolean(uint8_t op) : TVLMExprNode(op) {}
  std::optional<char32_t> Escape;
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override { return TVLMColumnType::Logical; }

 private:
  void SetLogical(std::optional<bool> value);
  std::optional<bool> Truth(size_t child);
  std::optional<bool> Like();

  // The last pattern compiled, and buffers reused from record to record.
  std::optional<TVLMLikePattern> compiled_;
  std::u32string compiledText_;
  std::u32string pattern_;
  std::u32string text_;
};

class TVLMExprNodeArithmetic : public TVLMExprNode {
 public:
  explicit TVLMExprNodeArithmetic(uint8_t op) : TVLMExprNode(op) {}
  // ROUND's mode: the reserved-word number of HALFEVEN .. RNDUP.
  uint16_t RoundMode = 0;
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;
};

// The text functions and concatenation.
class TVLMExprNodeStringFunction : public TVLMExprNode {
 public:
  explicit TVLMExprNodeStringFunction(uint8_t op) : TVLMExprNode(op) {}
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;
};

class TVLMExprNodeDateFunction : public TVLMExprNode {
 public:
  explicit TVLMExprNodeDateFunction(uint8_t op) : TVLMExprNode(op) {}
  std::unique_ptr<TDateFormater> Formater;
  // EXTRACT: the reserved-word number of YEAR, MONTH, DAY, HOUR, MINUTE or SECOND.
  uint16_t ExtractPart = 0;
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;

 private:
  void Extract();
};

class TVLMExprNodeCast : public TVLMExprNode {
 public:
  TVLMExprNodeCast(TVLMColumnType target, int32_t size)
      : TVLMExprNode(eoNone), target_(target), size_(size) {}
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override { return target_; }

 private:
  TVLMColumnType target_;
  int32_t size_;
};

// CASE in both forms and COALESCE. Children: [input] (when, then)... [else].
class TVLMExprNodeCase : public TVLMExprNode {
 public:
  TVLMExprNodeCase(bool hasInput, bool hasElse, bool coalesce)
      : TVLMExprNode(eoNone), hasInput_(hasInput), hasElse_(hasElse), coalesce_(coalesce) {}
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;

 private:
  bool hasInput_;
  bool hasElse_;
  bool coalesce_;
};

// One aggregate: SUM, AVG, MIN, MAX, COUNT (one child, the argument) or COUNT(*) (none).
// The grouping operator calls ResetAggregate at each group and Accumulate once per row (with
// the row bound); Evaluate gives the aggregate over the rows accumulated so far.
class TVLMExprNodeAggregated : public TVLMExprNode {
 public:
  TVLMExprNodeAggregated(uint8_t op, bool distinct) : TVLMExprNode(op), distinct_(distinct) {}
  bool Distinct() const { return distinct_; }
  bool IsAggregate() const override { return true; }
  bool IsCountAll() const { return operator_ == eoAggCountAll; }
  void Prepare(TVLMExprBinding* binding) override;
  void ResetAggregate();
  void Accumulate();
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;

 private:
  TVLMAggregate& State();

  bool distinct_;
  std::unique_ptr<TVLMAggregate> state_;
};

// The last autoinc value of a table's field, as the statement's database gives it.
class TVLMAutoincSource {
 public:
  virtual ~TVLMAutoincSource() = default;
  // In the field's storage type.
  virtual TVLMVariant LastValue() = 0;
  virtual TVLMColumnType ColumnType() const = 0;
};

// ROWNUM, or LASTAUTOINC with its source.
class TVLMExprNodeSystem : public TVLMExprNode {
 public:
  explicit TVLMExprNodeSystem(uint8_t op, std::unique_ptr<TVLMAutoincSource> source = nullptr)
      : TVLMExprNode(op), source_(std::move(source)) {}
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;

 private:
  int32_t rowNum_ = 0;
  std::unique_ptr<TVLMAutoincSource> source_;
};

// MIMETOBIN: the bytes a Base64 text decodes to (a MEMO value, so that no byte is lost), for
// BLOB columns.
class TVLMExprNodeBlob : public TVLMExprNode {
 public:
  TVLMExprNodeBlob() : TVLMExprNode(eoMimeToBin) {}
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override { return TVLMColumnType::Blob; }
};

// The bytes of MIME Base64 text (line breaks and blanks skipped); false when it is not Base64.
bool VLMDecodeBase64(std::string_view text, std::vector<uint8_t>& out);

// Nested SELECTs are evaluated by the statement layer through this interface.
class TVLMSubquery {
 public:
  virtual ~TVLMSubquery() = default;
  // The enclosing expression is being prepared: `outer` is the row its correlated
  // references read (null when the expression is left unbound).
  virtual void Prepare(TVLMExprBinding* outer) = 0;
  // The single value of a one-column, one-row result.
  virtual TVLMVariant ScalarValue() = 0;
  virtual bool HasRows() = 0;
  // Whether `value` compares by `op` with some (any) or every row's value.
  virtual bool CompareRows(const TVLMVariant& value, uint8_t op, bool all) = 0;
  virtual bool Contains(const TVLMVariant& value) = 0;
};

// A nested SELECT in an expression: its single value, EXISTS, [NOT] IN, or a comparison
// quantified by ALL or ANY. IN and the quantified forms have their operand as child 0.
class TVLMExprNodeSubquery : public TVLMExprNode {
 public:
  enum TKind : uint8_t { Scalar, Exists, In, Quantified };
  // `op`: eoIn or eoNotIn for In, a comparison operator for Quantified.
  TVLMExprNodeSubquery(TKind kind, uint8_t op, bool all, std::unique_ptr<TVLMSubquery> query)
      : TVLMExprNode(kind == Scalar   ? uint8_t{eoNone}
                     : kind == Exists ? uint8_t{eoExists}
                                      : op),
        kind_(kind),
        all_(all),
        query_(std::move(query)) {}
  TKind Kind() const { return kind_; }
  TVLMSubquery& Query() const { return *query_; }
  void Prepare(TVLMExprBinding* binding) override;
  const TVLMVariant& Evaluate() override;
  TVLMColumnType ResultType() const override;

 private:
  TKind kind_;
  bool all_;
  std::unique_ptr<TVLMSubquery> query_;
};

// ROUND of `x` to `digits` places in a mode (reserved-word number of HALFEVEN .. RNDUP).
double VLMRound(double x, int32_t digits, uint16_t mode);

}  // namespace vlm
