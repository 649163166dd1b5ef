// Expression behaviour that scripts cannot show: nesting limits, tree shapes, index
// conditions, key conditions, default expressions and the LIKE matcher on long inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/like_matcher.h"
#include "engine/tables/record_layout.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;

// Fixture with three fields, whose order fixes their numbers in later calls: itemName is 0, a is 1
// and notes is 2. The 10-character width of itemName matters to the index-condition test, where a
// 10-character key gives no condition.
class ExpressionTest : public testing::Test {
 protected:
  ExpressionTest() {
    fields_.AddNew("itemName", TVLMColumnType::String, 10);
    fields_.AddNew("a", TVLMColumnType::Integer);
    fields_.AddNew("notes", TVLMColumnType::Memo);
    // ComputeLayout runs before MemoryRecordLength, which sizes the buffer. VLMInitRecord then
    // fills that buffer, so every test starts from an initialised record in which the memo field
    // is Null.
    fields_.ComputeLayout();
    record_.resize(static_cast<size_t>(fields_.MemoryRecordLength()));
    VLMInitRecord(fields_, record_);
  }

  // Parses the filter against the fixture fields and gathers the index conditions of the resulting
  // tree. The ci argument is passed as ParseFilter's case flag; the last argument is true here as
  // in every ParseFilter call of this file.
  std::vector<TVLMIndexCondition> Conditions(const std::string& filter, bool ci = false) {
    std::vector<TVLMIndexCondition> out;
    TVLMExpression::ParseFilter(fields_, filter, ci, true)->CollectIndexConditions(out);
    return out;
  }

  TVLMFieldDefs fields_;
  std::vector<uint8_t> record_;
};

// Three texts nest 100000 levels deep: parentheses, repeated NOT, and repeated unary minus. Each
// must be refused with kVLMErrExprTooDeep rather than crash. A 50-level text must still parse and
// evaluate to true once a holds 1.
TEST_F(ExpressionTest, DeepNestingIsAnEngineErrorNotAStackOverflow) {
  const int depth = 100000;
  const std::vector<std::string> texts = {
      std::string(depth, '(') + "a = 1" + std::string(depth, ')'),
      [&] {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "NOT ";
        return s + "a = 1";
      }(),
      [&] {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "- ";
        return s + "1 = a";
      }(),
  };
  // Each deep text must fail while parsing, before any evaluation.
  for (const std::string& text : texts)
    EXPECT_EQ(NativeErrorOf([&] { TVLMExpression::ParseFilter(fields_, text, false, true); }),
              kVLMErrExprTooDeep);
  // Reasonable nesting still parses.
  std::string ok = std::string(50, '(') + "a = 1" + std::string(50, ')');
  // Stores 1 in field 1, which is a, so the 50-level filter "a = 1" is true. kVLMErrSetFieldNo is
  // the last argument as in every VLMSetFieldValue call of this file.
  VLMSetFieldValue(
      fields_, record_, 1,
      [] {
        TVLMVariant v(TVLMStorageType::Integer);
        v.SetAsInteger(1);
        return v;
      }(),
      kVLMErrSetFieldNo);
  EXPECT_TRUE(
      TVLMExpression::ParseFilter(fields_, ok, false, true)->Evaluate(fields_, record_.data()));
}

// Two parenthesised AND groups around a plain conjunct must flatten into one AND node with five
// children in source order. Child i therefore compares a with i + 1, so children 0 to 4 carry the
// constants 1 to 5.
TEST_F(ExpressionTest, TopLevelAndIsFlattenedInOrder) {
  auto e = TVLMExpression::ParseFilter(fields_, "(a = 1 AND a = 2) AND a = 3 AND (a = 4 AND a = 5)",
                                       false, true);
  TVLMExprNode* root = e->Root();
  ASSERT_EQ(root->Operator(), eoAnd);
  ASSERT_EQ(root->Children().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // Child(1) is the constant side of each comparison; the mirroring test below is what puts it
    // there.
    const auto* constant = dynamic_cast<const TVLMExprNodeConst*>(root->Child(i)->Child(1));
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->Value().AsInteger(), i + 1);
  }
}

// "5 > a" is stored as "a < 5": the field moves to child 0 and the operator turns into eoLess.
TEST_F(ExpressionTest, ConstantsMoveRightWithTheOperatorMirrored) {
  auto e = TVLMExpression::ParseFilter(fields_, "5 > a", false, true);
  ASSERT_EQ(e->Root()->Operator(), eoLess);
  EXPECT_NE(dynamic_cast<TVLMExprNodeField*>(e->Root()->Child(0)), nullptr);
}

// Each row gives a filter with its expected operator and its Raw and Partial flags. Every row
// parses with the case flag true, so CaseInsensitive must be set on each comparison node.
TEST_F(ExpressionTest, ComparisonFlagsFollowTheOperands) {
  struct Row {
    const char* filter;
    uint8_t op;
    bool raw;
    bool partial;
  };
  // Only the integer equality expects Raw. A trailing '*' in a string constant, or LIKE with a
  // single trailing '%', becomes a partial eoEqual; NOT LIKE becomes a partial eoNotEqual.
  // Comparing with NULL stays a plain, non-raw eoEqual.
  const Row rows[] = {
      {"a = 1", eoEqual, true, false},
      {"a <> 1", eoNotEqual, false, false},
      {"itemName = 'x'", eoEqual, false, false},
      {"itemName = 'x*'", eoEqual, false, true},
      {"itemName LIKE 'x%'", eoEqual, false, true},
      {"itemName NOT LIKE 'x%'", eoNotEqual, false, true},
      {"a = NULL", eoEqual, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter);
    auto e = TVLMExpression::ParseFilter(fields_, row.filter, true, true);
    auto* c = dynamic_cast<TVLMExprNodeComparison*>(e->Root());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Operator(), row.op);
    EXPECT_EQ(c->Raw(), row.raw);
    EXPECT_EQ(c->Partial, row.partial);
    EXPECT_TRUE(c->CaseInsensitive);
  }
  // Other LIKE patterns keep the matcher.
  for (const char* filter : {"itemName LIKE 'a_c%'", "itemName LIKE '%b'", "itemName LIKE '%'",
                             "itemName LIKE 'ab%' ESCAPE '!'"})
    EXPECT_EQ(TVLMExpression::ParseFilter(fields_, filter, false, true)->Root()->Operator(), eoLike)
        << filter;
}

// Seven conjuncts give five conditions, in conjunct order: a >= 3, itemName = 'abc', IS NULL, IS
// NOT NULL and the mirrored 7 > a. The conjuncts a <> 4 and the partial itemName = 'ab*' give
// none.
TEST_F(ExpressionTest, IndexConditionsComeFromServableConjuncts) {
  auto conditions = Conditions(
      "a >= 3 AND itemName = 'abc' AND a <> 4 AND itemName = 'ab*' AND "
      "a IS NULL AND a IS NOT NULL AND 7 > a");
  ASSERT_EQ(conditions.size(), 5u);
  EXPECT_EQ(conditions[0].FieldNames, std::vector<std::string>{"a"});
  EXPECT_EQ(conditions[0].Operator, TVLMConditionOperator::GreaterOrEqual);
  EXPECT_EQ(conditions[0].Values[0].AsInteger(), 3);
  EXPECT_EQ(conditions[1].FieldNames, std::vector<std::string>{"itemName"});
  EXPECT_EQ(conditions[1].Operator, TVLMConditionOperator::Equal);
  EXPECT_EQ(conditions[1].Values[0].AsString(), "abc");
  EXPECT_EQ(conditions[2].Operator, TVLMConditionOperator::Equal);
  // IS NULL comes out as Equal to a Null value.
  EXPECT_TRUE(conditions[2].Values[0].IsNull());
  // IS NOT NULL comes out as Greater than a Null value.
  EXPECT_EQ(conditions[3].Operator, TVLMConditionOperator::Greater);
  EXPECT_TRUE(conditions[3].Values[0].IsNull());
  // "7 > a" reaches the index as "a < 7", the operator mirrored as in
  // ConstantsMoveRightWithTheOperatorMirrored.
  EXPECT_EQ(conditions[4].Operator, TVLMConditionOperator::Less);
  EXPECT_EQ(conditions[4].Values[0].AsInteger(), 7);
  // Disjunctions, case-insensitive text, keys as long as the field, fractions against an
  // INTEGER field and large values give none.
  for (const char* filter : {"a = 1 OR a = 2", "itemName LIKE 'ab%'", "itemName = '0123456789'",
                             "a = 2.5", "NOT (a = 1)"})
    EXPECT_TRUE(Conditions(filter).empty()) << filter;
  // Case-insensitive text and UPPER/LOWER against a constant in that case carry the case flag;
  // a constant in the other case gives none.
  for (auto [filter, ci] :
       std::vector<std::pair<const char*, bool>>{{"itemName = 'abc'", true},
                                                 {"UPPER(itemName) = 'ABC'", false},
                                                 {"LOWER(itemName) >= 'abc'", false}}) {
    auto folded = Conditions(filter, ci);
    ASSERT_EQ(folded.size(), 1u) << filter;
    EXPECT_TRUE(folded[0].CaseInsensitive) << filter;
    EXPECT_EQ(folded[0].FieldNames, std::vector<std::string>{"itemName"});
  }
  // The same equality parsed case-sensitively yields a condition with the case flag off.
  EXPECT_FALSE(Conditions("itemName = 'abc'")[0].CaseInsensitive);
  // 'Abc' is not all upper case, so UPPER cannot be served by an index. UPPER over the integer
  // field gives no condition either.
  EXPECT_TRUE(Conditions("UPPER(itemName) = 'Abc'").empty());
  EXPECT_TRUE(Conditions("UPPER(a) = 1").empty());
}

// The record holds "Bank" and 3. Key conditions take a ';'-separated field list, with spaces
// allowed around ';', one value per field, then the partial and case flags.
TEST_F(ExpressionTest, KeyConditionsCompareEachNamedField) {
  TVLMVariant name(TVLMStorageType::String), number(TVLMStorageType::Integer);
  name.SetAsString("Bank");
  number.SetAsInteger(3);
  VLMSetFieldValue(fields_, record_, 0, name, kVLMErrSetFieldNo);
  VLMSetFieldValue(fields_, record_, 1, number, kVLMErrSetFieldNo);
  TVLMVariant prefix(TVLMStorageType::String);
  prefix.SetAsString("ba");
  // Partial and case-insensitive: "ba" is a prefix of "Bank" when case is ignored, and 3 equals 3,
  // so the record matches.
  EXPECT_TRUE(
      TVLMExpression::BuildKeyCondition(fields_, "itemName; a", {prefix, number}, true, true)
          ->Evaluate(fields_, record_.data()));
  // Partial but case-sensitive: "ba" is not a prefix of "Ba", so there is no match.
  EXPECT_FALSE(
      TVLMExpression::BuildKeyCondition(fields_, "itemName;a", {prefix, number}, true, false)
          ->Evaluate(fields_, record_.data()));
  // Not partial: "ba" must equal the whole value, so there is no match even with case ignored.
  EXPECT_FALSE(TVLMExpression::BuildKeyCondition(fields_, "itemName", {prefix}, false, true)
                   ->Evaluate(fields_, record_.data()));
  std::string message;
  // Two field names with one value fail while building, with kVLMErrKeyCount. The message reports
  // both counts, 2 and 1.
  EXPECT_EQ(
      NativeErrorOf(
          [&] { TVLMExpression::BuildKeyCondition(fields_, "itemName;a", {prefix}, false, false); },
          &message),
      kVLMErrKeyCount);
  EXPECT_NE(message.find("Count of FieldNames (2) not equal counts of KeyValues (1)"),
            std::string::npos);
  // One named field compared with one value under the given operator: 3 >= 3 holds.
  EXPECT_TRUE(TVLMExpression::BuildSingleComparison(fields_, "a", number, eoGreaterOrEqual)
                  ->Evaluate(fields_, record_.data()));
}

// For each ordered pair of the 15 texts and each of four flag settings, a key condition on
// itemName must agree with TVLMVariant::Compare on the stored value. This keeps the expression
// path and the variant comparison from drifting apart.
TEST_F(ExpressionTest, TextEqualityAgreesWithTheCollator) {
  const char* texts[] = {"abc",    "ABC",    "abcdef",  "ab",   "a b", "a-b",    "Ärger", "ärger",
                         "ÄRGER!", "straße", "STRASSE", "x\ty", "xy",  "Zürich", "zurich"};
  for (const char* left : texts) {
    TVLMVariant stored(TVLMStorageType::String);
    stored.SetAsString(left);
    VLMSetFieldValue(fields_, record_, 0, stored, kVLMErrSetFieldNo);
    for (const char* right : texts) {
      TVLMVariant key(TVLMStorageType::String);
      key.SetAsString(right);
      // Bit 0 selects partial and bit 1 selects case-insensitive, so flags 3 turns both on.
      for (int flags = 0; flags < 4; ++flags) {
        bool partial = flags & 1, ci = flags & 2;
        SCOPED_TRACE(std::string(left) + " = " + right + (partial ? " partial" : "") +
                     (ci ? " ci" : ""));
        // The expectation uses the same partial and case flags as the key condition built on the
        // next line.
        bool expected = stored.Compare(key, false, partial, ci) == kVLMCompareEqual;
        EXPECT_EQ(TVLMExpression::BuildKeyCondition(fields_, "itemName", {key}, partial, ci)
                      ->Evaluate(fields_, record_.data()),
                  expected);
      }
    }
  }
}

// The memo field is read by the filter. While it is Null, evaluation raises nothing. Once its Null
// flag is cleared, evaluation must raise kVLMErrLargeValueField instead of reading the slot as
// text.
TEST_F(ExpressionTest, LargeValueFieldsAreRefusedNotMisread) {
  EXPECT_EQ(NativeErrorOf([&] {
              TVLMExpression::ParseFilter(fields_, "notes = 'x'", false, true)
                  ->Evaluate(fields_, record_.data());
            }),
            0);  // a Null memo is Null without touching its slot
  // Clears the Null flag of field 2, notes, directly in the record; no memo content is stored.
  VLMSetFieldNull(record_.data(), 2, false);
  EXPECT_EQ(NativeErrorOf([&] {
              TVLMExpression::ParseFilter(fields_, "notes = 'x'", false, true)
                  ->Evaluate(fields_, record_.data());
            }),
            kVLMErrLargeValueField);
}

// Only text that parses to one complete expression is valid. A trailing operator, two adjacent
// values, a ';' and empty text all fail.
TEST(ExpressionValidity, ValidExpressionsParseCompletely) {
  EXPECT_TRUE(TVLMExpression::IsValidExpression("CURRENT_DATE"));
  EXPECT_TRUE(TVLMExpression::IsValidExpression("1 + 2"));
  EXPECT_FALSE(TVLMExpression::IsValidExpression("1 +"));
  EXPECT_FALSE(TVLMExpression::IsValidExpression("1 2"));
  EXPECT_FALSE(TVLMExpression::IsValidExpression("1; 2"));
  EXPECT_FALSE(TVLMExpression::IsValidExpression(""));
}

// Once VLMRegisterDefaultExpressions has run, a default text naming CURRENT_DATE yields a
// DefaultExpression, while the literal "plain" yields nullptr. The factory is cleared at the end,
// so later tests see none registered.
TEST(ExpressionDefaults, ComputedDefaultsComeFromTheFactory) {
  VLMRegisterDefaultExpressions();
  TVLMFieldDefs fields;
  TVLMFieldDef& created = fields.AddNew("created", TVLMColumnType::Date);
  TVLMVariant text(TVLMStorageType::String);
  text.SetAsString("CURRENT_DATE");
  created.SetDefaultValue(text);
  TVLMFieldDef& label = fields.AddNew("label", TVLMColumnType::String, 20);
  text.SetAsString("plain");
  label.SetDefaultValue(text);
  fields.ComputeLayout();
  EXPECT_NE(fields[0].DefaultExpression(), nullptr);
  EXPECT_EQ(fields[1].DefaultExpression(), nullptr);
  // Evaluate takes no record and must give a non-Null Date value.
  TVLMVariant today = fields[0].DefaultExpression()->Evaluate();
  EXPECT_EQ(today.DataType(), TVLMStorageType::Date);
  EXPECT_FALSE(today.IsNull());
  VLMSetDefaultExpressionFactory(nullptr);
}

// 2000 "%a" segments are matched against 20000 'a' characters. A pattern ending in "%x" must fail
// on the text alone and succeed once an 'x' is appended, so many '%' over a long input must still
// give the right answer.
TEST(LikeMatcher, PathologicalPatternsMatchCorrectly) {
  std::u32string text(20000, U'a');
  std::u32string pattern;
  for (int i = 0; i < 2000; ++i) pattern += U"%a";
  EXPECT_FALSE(VLMLikeMatch(text, pattern + U"%x", std::nullopt, false));
  EXPECT_TRUE(VLMLikeMatch(text + U"x", pattern + U"%x", std::nullopt, false));
  // Consecutive '%' act as one, so "a%%%c" matches "abc".
  EXPECT_TRUE(VLMLikeMatch(U"abc", U"a%%%c", std::nullopt, false));
  // "a_%_" needs at least three characters, so the two-character "ab" fails.
  EXPECT_FALSE(VLMLikeMatch(U"ab", U"a_%_", std::nullopt, false));
  // With '!' as the escape, a '!' at the end of the pattern escapes nothing. The pattern "a!" is
  // then the literal text "a!", not "a%".
  EXPECT_FALSE(VLMLikeMatch(U"a%", U"a!", U'!', false));
  EXPECT_TRUE(VLMLikeMatch(U"a!", U"a!", U'!', false));  // a trailing escape is literal
  // The last argument turns case folding on; with it the pattern matches, without it the pattern
  // fails, including on the non-ASCII first letter.
  EXPECT_TRUE(VLMLikeMatch(U"ÄbC", U"äB_", std::nullopt, true));
  EXPECT_FALSE(VLMLikeMatch(U"ÄbC", U"äB_", std::nullopt, false));
  // Empty text matches '%', which takes zero characters, but not '_', which needs exactly one.
  EXPECT_TRUE(VLMLikeMatch(U"", U"%", std::nullopt, false));
  EXPECT_FALSE(VLMLikeMatch(U"", U"_", std::nullopt, false));
}

}  // namespace
}  // namespace vlm
