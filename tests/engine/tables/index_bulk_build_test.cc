// Indexes built in one pass from sorted entries: for every kind of key (cut and whole texts with
// case variants that order differently by prefix and by full value, 16-bit text, integers,
// NULLs, duplicates, descending and case-insensitive columns) the tree holds the records in the
// order that inserting them one by one gives, passes the integrity check, and stays so after
// edits; the same holds when the sort spills runs past a small memory limit.
#include <gtest/gtest.h>

#include <random>

#include "engine/tables/index_bulk_build.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"
#include "support/variant_values.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

// Restores the build's memory limit when a test ends.
class MemoryLimit {
 public:
  explicit MemoryLimit(size_t bytes) : saved_(VLMIndexBuildMemoryLimit()) {
    VLMSetIndexBuildMemoryLimit(bytes);
  }
  ~MemoryLimit() { VLMSetIndexBuildMemoryLimit(saved_); }

 private:
  size_t saved_;
};

struct KeyCase {
  const char* Label;
  std::vector<TVLMIndexColumn> Columns;
  bool Sorted;  // built from sorted entries (else key by key)
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.Label;
}

class IndexBulkBuildTest : public TableEngineTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  // The table "items", empty and open: ID integer, NAME string(nameSize), W wide string(30),
  // N integer, R float.
  TVLMLocalCursor& CreateEmptyItems(int32_t nameSize) {
    TVLMFieldDefs fields;
    fields.AddNew("ID", TVLMColumnType::Integer);
    fields.AddNew("NAME", TVLMColumnType::String, nameSize);
    fields.AddNew("W", TVLMColumnType::WideString, 30);
    fields.AddNew("N", TVLMColumnType::Integer);
    fields.AddNew("R", TVLMColumnType::Float);
    TVLMLocalCursor& cursor = NewCursor("items");
    cursor.CreateTable(fields, {}, {});
    cursor.OpenTable();
    return cursor;
  }
  // "items" with NAME string(60) and 300 records.
  TVLMLocalCursor& CreateItems() {
    TVLMLocalCursor& cursor = CreateEmptyItems(60);
    // Long names that share a 20-byte prefix differing only in case, so that the cut keys and
    // the full values disagree about which comes first.
    const std::vector<std::string> names = {"Aaaaaaaaaaaaaaaaaaaaaaaa-b",
                                            "aaaaaaaaaaaaaaaaaaaaaaaa-z",
                                            "Bank",
                                            "bank",
                                            "b\xC3\xA4nk",
                                            "",
                                            "zeta",
                                            "Zeta",
                                            "\xC3\x96l",
                                            "x-ray"};
    const std::vector<std::string> wides = {"\xC3\xA9t\xC3\xA9", "ete",   "Ete",
                                            "\xF0\x9F\x94\x91",  "omega", ""};
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
      cursor.InitRecord();
      cursor.SetFieldValue("ID", Int(int64_t{i}));
      if (random() % 7 != 0)
        cursor.SetFieldValue("NAME",
                             Text(names[random() % names.size()] + std::to_string(random() % 3)));
      if (random() % 5 != 0) cursor.SetFieldValue("W", Text(wides[random() % wides.size()]));
      if (random() % 6 != 0)
        cursor.SetFieldValue("N", Int(static_cast<int64_t>(random() % 9) - 4 - (i % 2) * 1000));
      TVLMVariant real;
      real.SetAsFloat(static_cast<double>(random() % 11) / 4 - 1);
      cursor.SetFieldValue("R", real);
      EXPECT_EQ(cursor.Post(true), 0);
    }
    return cursor;
  }
  TVLMTableData& Data() { return *db_->FindOpenTable("items"); }

  static std::vector<TVLMRecordId> Walk(TVLMBTreeRecordIndex& index) {
    std::vector<TVLMRecordId> ids;
    TVLMKeyPath path;
    if (!index.Tree().First(kSession, path)) return ids;
    do {
      ids.push_back(index.RecordIdAt(kSession, path));
    } while (index.Tree().Next(kSession, path) && ids.size() < 100000);
    return ids;
  }
  // The order inserting every record's key one at a time gives.
  std::vector<TVLMRecordId> InsertedOrder(const std::vector<TVLMIndexColumn>& columns) {
    TVLMTableStore& store = Data().Store();
    TVLMIndexDef def("REFERENCE", columns);
    TVLMBTreeRecordIndex reference(store.Pages(), store.Fields(), def, &store);
    reference.Build(kSession);
    pm_.CommitSession(kSession);
    std::vector<TVLMRecordId> ids = Walk(reference);
    reference.Drop(kSession);
    pm_.CommitSession(kSession);
    return ids;
  }
  // Checks the index named `name` against the inserted order; returns the tree's depth.
  int32_t ExpectInsertedOrder(const std::string& name,
                              const std::vector<TVLMIndexColumn>& columns) {
    TVLMBTreeRecordIndex& index = Data().Index(Data().Indexes().IndexOfName(name));
    const TVLMBTreeStats stats = index.CheckIntegrity(kSession);
    EXPECT_EQ(stats.Entries, Data().Records().RecordCount());
    const std::vector<TVLMRecordId> built = Walk(index);
    EXPECT_EQ(static_cast<int64_t>(built.size()), Data().Records().RecordCount());
    EXPECT_TRUE(built == InsertedOrder(columns));
    return stats.Depth;
  }
};

TEST_P(IndexBulkBuildTest, BuildsTheOrderOfKeyByKeyInsertsInMemoryAndWithSpilledRuns) {
  const KeyCase& c = GetParam();
  TVLMLocalCursor& cursor = CreateItems();
  for (const size_t limit : {size_t{64} << 20, size_t{4096}}) {
    SCOPED_TRACE(limit);
    MemoryLimit memory(limit);
    const std::string name = "BY_" + std::to_string(limit);
    cursor.AddIndex(TVLMIndexDef(name, c.Columns));
    EXPECT_EQ(VLMCanSortIndexEntries(Data().Index(Data().Indexes().IndexOfName(name))), c.Sorted);
    // Several levels, so inner nodes and links between pages are laid out too.
    EXPECT_GE(ExpectInsertedOrder(name, c.Columns), 2);
    cursor.DeleteIndex(name);
  }
}

TEST_P(IndexBulkBuildTest, EditsAfterTheBuildKeepTheTreeInOrder) {
  const KeyCase& c = GetParam();
  TVLMLocalCursor& cursor = CreateItems();
  MemoryLimit memory(4096);
  cursor.AddIndex(TVLMIndexDef("BY_KEY", c.Columns));
  // Walked in table order, every third record changes its keys, every seventh goes, and new
  // ones come.
  TVLMLocalCursor& editor = NewCursor("items");
  editor.OpenTable();
  editor.First();
  for (int row = 0; row < 300 && editor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk;
       ++row) {
    if (row % 7 == 0) {
      ASSERT_EQ(editor.Delete(), 0);
    } else if (row % 3 == 0) {
      editor.Edit();
      editor.SetFieldValue("NAME", Text("bank" + std::to_string(row % 4)));
      editor.SetFieldValue("W", Text("Ete"));
      editor.SetFieldValue("N", TVLMVariant());
      ASSERT_EQ(editor.Post(false), 0);
    }
  }
  EXPECT_LT(Data().Records().RecordCount(), 300);
  for (int i = 0; i < 40; ++i) {
    cursor.InitRecord();
    cursor.SetFieldValue("NAME", Text("Aaaaaaaaaaaaaaaaaaaaaaaa-" + std::to_string(i % 5)));
    cursor.SetFieldValue("N", Int(i % 3));
    ASSERT_EQ(cursor.Post(true), 0);
  }
  ExpectInsertedOrder("BY_KEY", c.Columns);
}

// Past a few thousand values that hardly repeat, the build stops sharing keys between equal
// values partway through, so shared and unshared entries sort together; repeated values that
// differ only in case share a sort key but not their key bytes.
class IndexBulkBuildManyValuesTest : public IndexBulkBuildTest {};

TEST_F(IndexBulkBuildManyValuesTest, MixesSharedAndSingleValuesInTheOrderOfKeyByKeyInserts) {
  TVLMLocalCursor& cursor = CreateEmptyItems(40);
  std::mt19937 random(11);
  const char* repeated[] = {"Bank", "bank", "BANK", "Mail"};
  for (int i = 0; i < 6000; ++i) {
    cursor.InitRecord();
    cursor.SetFieldValue("ID", Int(int64_t{i}));
    // The first records repeat a few values; then unique ones fill the memory of values;
    // repeats come back after it gave up.
    const bool repeat = i < 200 || (i > 5000 && i % 2 == 0);
    cursor.SetFieldValue("NAME", Text(repeat ? repeated[random() % 4]
                                             : "name-" + std::to_string(random() % 100000)));
    cursor.SetFieldValue("N", Int(static_cast<int64_t>(random() % 3)));
    ASSERT_EQ(cursor.Post(true), 0);
  }
  const std::vector<std::vector<TVLMIndexColumn>> keys = {{{"NAME"}},
                                                          {{"NAME", false, true, 40}, {"N", true}}};
  for (const auto& columns : keys) {
    cursor.AddIndex(TVLMIndexDef("BY_KEY", columns));
    ExpectInsertedOrder("BY_KEY", columns);
    cursor.DeleteIndex("BY_KEY");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IndexBulkBuildTest,
    ::testing::Values(KeyCase{"CutText", {{"NAME"}}, true},
                      KeyCase{"CutTextDescending", {{"NAME", true}}, true},
                      KeyCase{"WholeTextCaseInsensitiveThenIntegerDescending",
                              {{"NAME", false, true, 60}, {"N", true}},
                              true},
                      KeyCase{"WideTextThenInteger", {{"W"}, {"N"}}, true},
                      KeyCase{"IntegerThenWideTextDescending", {{"N"}, {"W", true, true}}, true},
                      KeyCase{"RealKeyByKey", {{"R"}, {"N"}}, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Label); });

}  // namespace
}  // namespace vlm::test
