// Statement name binding: qualified and unqualified references over several sources, aliases,
// case-insensitive names, the unknown and ambiguous name errors with their positions, outer
// sources of a subquery, and rows given as values instead of records.
#include "engine/sql/name_binding.h"

#include <gtest/gtest.h>

#include "engine/file/exception.h"
#include "engine/sql/expression.h"
#include "engine/tables/record_layout.h"

namespace vlm {
namespace {

// Builds a field list in the given order. String fields get a size of 20 and other types 0.
// ComputeLayout runs only after every field is added, so Record and the binder can rely on
// MemoryRecordLength and the field offsets.
TVLMFieldDefs Fields(std::initializer_list<std::pair<const char*, TVLMColumnType>> list) {
  TVLMFieldDefs fields;
  for (const auto& [name, type] : list)
    fields.AddNew(name, type, type == TVLMColumnType::String ? 20 : 0);
  fields.ComputeLayout();
  return fields;
}

// Returns one record buffer sized to the layout and initialised by VLMInitRecord. Each field is
// then set from its string through a String variant and converted to the field's type. `values`
// needs one string per field, in field order.
std::vector<uint8_t> Record(const TVLMFieldDefs& fields, std::vector<std::string> values) {
  std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
  VLMInitRecord(fields, record);
  for (int32_t i = 0; i < fields.Count(); ++i) {
    TVLMVariant v(TVLMStorageType::String);
    v.SetAsString(values[static_cast<size_t>(i)]);
    VLMSetFieldValue(fields, record, i, v, kVLMErrSetFieldNo);
  }
  return record;
}

// A statement over items AS i and cats (no alias): the parsed value, bound and evaluated.
class NameBindingTest : public testing::Test {
 protected:
  // Members are initialised in declaration order, so the field lists and row buffers already exist
  // here. The indices returned by AddSource are the source numbers used by Row, SourcesOf and
  // FindSource. The empty alias leaves cats qualified by its table name.
  NameBindingTest() {
    items_ = binder_.AddSource("items", "i", itemFields_);
    cats_ = binder_.AddSource("cats", "", catFields_);
    binder_.Row(items_).Record = itemRow_.data();
    binder_.Row(cats_).Record = catRow_.data();
  }
  // NextStatement has to succeed before ParseValueExpression reads one value expression. The
  // returned tree is unbound.
  std::unique_ptr<TVLMExpression> Parse(const std::string& text) {
    TVLMLexer lexer(text, nullptr);
    EXPECT_TRUE(lexer.NextStatement());
    auto e = std::make_unique<TVLMExpression>();
    e->ParseValueExpression(lexer);
    return e;
  }
  // Binds against the given binder, so outer and inner binders can both be tested. It then
  // evaluates the tree. A binding or evaluation exception becomes "error <native code> <text>", so
  // each case compares against a single string.
  std::string Run(TVLMNameBinder& binder, const std::string& text) {
    try {
      auto e = Parse(text);
      binder.Bind(*e->Root());
      return e->Value().AsString();
    } catch (const EVLMException& error) {
      return "error " + std::to_string(error.NativeError()) + " " + error.Text();
    }
  }

  // ID is in both sources, which makes a bare ID ambiguous. NAME and CAT exist only in items and
  // TITLE only in cats, so those bind without a qualifier.
  TVLMFieldDefs itemFields_ = Fields({{"ID", TVLMColumnType::Integer},
                                      {"NAME", TVLMColumnType::String},
                                      {"CAT", TVLMColumnType::Integer}});
  TVLMFieldDefs catFields_ =
      Fields({{"ID", TVLMColumnType::Integer}, {"TITLE", TVLMColumnType::String}});
  // CAT 7 in the item row equals ID 7 in the cat row, which is why the CASE case yields "same".
  // i.ID + cats.ID gives 1 + 7 = 8.
  std::vector<uint8_t> itemRow_ = Record(itemFields_, {"1", "pen", "7"});
  std::vector<uint8_t> catRow_ = Record(catFields_, {"7", "office"});
  TVLMNameBinder binder_;
  // Both stay -1 until the constructor stores the indices AddSource returns.
  int32_t items_ = -1, cats_ = -1;
};

TEST_F(NameBindingTest, ReferencesResolveOrFailWithTheirPosition) {
  const std::pair<const char*, const char*> cases[] = {
      {"i.ID + cats.ID", "8"},
      {"NAME || '/' || TITLE", "pen/office"},
      {"I.name || [cats].[title]", "penoffice"},
      {"CASE WHEN i.CAT = cats.ID THEN 'same' ELSE 'other' END", "same"},
      {"ID", "error 30571 Ambiguous field reference to 'ID' at line 1, column 1"},
      {"1 +\n  id", "error 30571 Ambiguous field reference to 'id' at line 2, column 3"},
      // An alias replaces the table name as the qualifier.
      {"items.ID", "error 30197 Field 'items.ID' not found at line 1, column 1"},
      {"i.TITLE", "error 30197 Field 'i.TITLE' not found at line 1, column 1"},
      {"x.NAME", "error 30197 Field 'x.NAME' not found at line 1, column 1"},
      {"UPPER(NOPE)", "error 30197 Field 'NOPE' not found at line 1, column 7"},
  };
  // Streaming the case text names the failing expression in the report.
  for (const auto& [text, expected] : cases) EXPECT_EQ(Run(binder_, text), expected) << text;
}

// The bound tree reads each source's Record pointer when it evaluates, not when it binds.
// Repointing items at the "ink" row changes the value with no second Bind. SourcesOf expects items
// before cats even though cats comes first in the text.
TEST_F(NameBindingTest, TheBoundTreeReadsTheSourcesCurrentRowsAndNamesThem) {
  auto e = Parse("cats.TITLE || NAME");
  binder_.Bind(*e->Root());
  EXPECT_EQ(binder_.SourcesOf(*e->Root()), (std::vector<int32_t>{items_, cats_}));
  EXPECT_EQ(e->Value().AsString(), "officepen");
  std::vector<uint8_t> next = Record(itemFields_, {"2", "ink", "7"});
  binder_.Row(items_).Record = next.data();
  EXPECT_EQ(e->Value().AsString(), "officeink");

  // A tree that touches only cats lists only cats.
  auto only = Parse("TITLE");
  binder_.Bind(*only->Root());
  EXPECT_EQ(binder_.SourcesOf(*only->Root()), (std::vector<int32_t>{cats_}));
  // FindSource matches a table name regardless of case. "items" is not found because the alias i
  // replaced it.
  EXPECT_EQ(binder_.FindSource("CATS"), cats_);
  EXPECT_EQ(binder_.FindSource("items"), -1);
}

// The inner binder takes the outer binder as its parent. Its own ID shadows both outer IDs, so "ID
// + i.CAT" gives 100 + 7 = 107 rather than an ambiguity error.
TEST_F(NameBindingTest, ASubqueryPrefersItsOwnSourcesAndReadsOuterRows) {
  TVLMFieldDefs subFields =
      Fields({{"ID", TVLMColumnType::Integer}, {"V", TVLMColumnType::Integer}});
  TVLMNameBinder inner(&binder_);
  int32_t sub = inner.AddSource("sub", "", subFields);
  // A row given as values, one per field.
  TVLMVariant values[2];
  values[0].Clear(TVLMStorageType::Integer);
  values[0].SetAsInteger(100);
  values[1].Clear(TVLMStorageType::Integer);
  // The row is a Values array instead of a record buffer. values[1] is cleared but never set, and
  // the COALESCE case shows it reads as Null.
  inner.Row(sub).Values = values;

  EXPECT_EQ(Run(inner, "ID + i.CAT"), "107");
  EXPECT_EQ(Run(inner, "COALESCE(V, -1)"), "-1");
  // TITLE is not in sub, so the name is found among the outer sources and reads the outer cats
  // row.
  EXPECT_EQ(Run(inner, "TITLE"), "office");
  // A qualifier naming an inner source does not fall back to the outer sources when the field is
  // missing.
  EXPECT_EQ(Run(inner, "sub.TITLE"), "error 30197 Field 'sub.TITLE' not found at line 1, column 1");
  EXPECT_EQ(Run(inner, "NOPE"), "error 30197 Field 'NOPE' not found at line 1, column 1");

  auto e = Parse("ID + CAT");
  inner.Bind(*e->Root());
  // CAT binds to the outer items source, yet only the inner binder's own source is listed.
  EXPECT_EQ(inner.SourcesOf(*e->Root()), (std::vector<int32_t>{sub}));
}

// The tree is a plus node whose children are the multiply node and COUNT(*). SUM sits under the
// multiply. Each group resets both aggregates and accumulates rows 1, 2 and 4: (1+2+4)*10 + 3 =
// 73. The same 73 for the second group shows the reset clears the totals.
TEST_F(NameBindingTest, AggregatesAccumulateBoundRowsOfAGroup) {
  auto e = Parse("SUM(i.ID) * 10 + COUNT(*)");
  binder_.Bind(*e->Root());
  auto* sum = dynamic_cast<TVLMExprNodeAggregated*>(e->Root()->Child(0)->Child(0));
  auto* count = dynamic_cast<TVLMExprNodeAggregated*>(e->Root()->Child(1));
  ASSERT_TRUE(sum && count);
  EXPECT_TRUE(e->Root()->HasAggregate());
  EXPECT_TRUE(count->IsCountAll());
  for (int group = 0; group < 2; ++group) {
    sum->ResetAggregate();
    count->ResetAggregate();
    for (const char* id : {"1", "2", "4"}) {
      std::vector<uint8_t> row = Record(itemFields_, {id, "x", "7"});
      // Accumulate reads the current row when it is called, so each row is taken while its buffer
      // exists.
      binder_.Row(items_).Record = row.data();
      sum->Accumulate();
      count->Accumulate();
    }
    EXPECT_EQ(e->Value().AsLargeInt(), 73) << "group " << group;
  }
  EXPECT_EQ(e->Root()->ResultType(), TVLMColumnType::LargeInt);
}

}  // namespace
}  // namespace vlm
