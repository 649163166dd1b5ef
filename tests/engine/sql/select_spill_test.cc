// SELECT results larger than their memory limit: the row store moves chunks to its scratch file
// and brings them back unchanged; sorts, joins, grouping and DISTINCT give the same rows with a
// tiny limit as with the default one. Also: text sort keys order texts as the comparison does.
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/collation.h"
#include "engine/sql/locale_settings.h"
#include "engine/sql/row_store.h"
#include "engine/sql/sql_processor.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "sql_database_fixture.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// Sets the row stores' memory limit for one test.
class TMemoryLimit {
 public:
  explicit TMemoryLimit(int64_t bytes) { TVLMRowStore::SetMemoryLimit(bytes); }
  ~TMemoryLimit() { TVLMRowStore::SetMemoryLimit(0); }
};

void FillRow(uint8_t* row, int32_t length, int64_t n) {
  for (int32_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>((n * 31 + i * 7) & 0xFF);
  std::memcpy(row, &n, sizeof n);
}

bool RowIs(const uint8_t* row, int32_t length, int64_t n) {
  std::vector<uint8_t> want(static_cast<size_t>(length));
  FillRow(want.data(), length, n);
  return std::memcmp(row, want.data(), want.size()) == 0;
}

TEST(RowStoreTest, RowsPastTheLimitGoToTheFileAndComeBackUnchanged) {
  TMemoryLimit limit(64 * 1024);
  constexpr int32_t kLength = 100;
  constexpr int64_t kRows = 20000;  // about 2 MB, thirty times the limit
  TVLMRowStore store(kLength);
  for (int64_t n = 0; n < kRows; ++n) FillRow(store.Append(), kLength, n);
  ASSERT_EQ(store.Count(), kRows);
  EXPECT_TRUE(store.Spilled());

  for (int64_t n = 0; n < kRows; ++n)
    ASSERT_TRUE(RowIs(store.Row(n, false), kLength, n)) << "row " << n;
  // Random access, backwards and jumping between chunks.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    int64_t n = static_cast<int64_t>(random() % kRows);
    ASSERT_TRUE(RowIs(store.Row(n, false), kLength, n)) << "row " << n;
  }
  // A changed row that is moved out and back keeps the change.
  FillRow(store.Row(5, true), kLength, 12345);
  for (int64_t n = kRows - 1; n >= 0; n -= 97) (void)store.Row(n, false);
  EXPECT_TRUE(RowIs(store.Row(5, false), kLength, 12345));
  EXPECT_TRUE(RowIs(store.Row(6, false), kLength, 6));
  // The last row can be taken back and appended again.
  store.RemoveLast();
  FillRow(store.Append(), kLength, 999999);
  EXPECT_TRUE(RowIs(store.Row(kRows - 1, false), kLength, 999999));
}

TEST(RowStoreTest, SmallResultsStayInMemory) {
  TMemoryLimit limit(64 * 1024);
  TVLMRowStore store(100);
  for (int64_t n = 0; n < 300; ++n) FillRow(store.Append(), 100, n);
  EXPECT_FALSE(store.Spilled());
  for (int64_t n = 0; n < 300; ++n) ASSERT_TRUE(RowIs(store.Row(n, false), 100, n));
}

int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST(SortKeyTest, KeysOrderTextsAsTheComparisonDoes) {
  VLMSetLocale("en_US.UTF-8");
  const std::vector<std::string> texts = {
      "",      "a",     "A",      "ab",      "aB",    "Ab",        "abc",      "b",    "apple",
      "Äpfel", "apfel", "straße", "strasse", "co-op", "coop",      "co op",    "日本", "zebra",
      "Zebra", "10",    "9",      "a\xff",   "a\xc3", "e\xcc\x81", "\xc3\xa9", "ñu",   "nu"};
  for (bool caseInsensitive : {false, true}) {
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        std::string ka, kb;
        VLMAppendTextSortKey(a, caseInsensitive, ka);
        VLMAppendTextSortKey(b, caseInsensitive, kb);
        EXPECT_EQ(Sign(ka.compare(kb)), Sign(VLMCompareText(a, b, caseInsensitive)))
            << "'" << a << "' vs '" << b << "' case-insensitive " << caseInsensitive;
      }
    }
  }
  // 16-bit texts, including units whose low byte is zero and a prefix pair.
  const std::vector<std::u16string> wide = {u"",        u"a",      u"A",     u"ab",    u"a\u0100",
                                            u"a\u0101", u"\u0100", u"Äpfel", u"apfel", u"日本"};
  for (const std::u16string& a : wide) {
    for (const std::u16string& b : wide) {
      std::string ka, kb;
      VLMAppendWideTextSortKey(a, false, ka);
      VLMAppendWideTextSortKey(b, false, kb);
      EXPECT_EQ(Sign(ka.compare(kb)), Sign(VLMCompareWideText(a, b, false)));
    }
  }
  VLMSetLocale("");
}

// The keys made without the collator put 7-bit texts in the collator's order: every text of
// one and two characters (controls, punctuation, digits, both cases) and random longer ones,
// sorted by those keys, are in order by the comparison too, and equal keys are equal texts.
TEST(SortKeyTest, AsciiKeysOrderSevenBitTextsAsTheCollatorDoes) {
  std::vector<std::string> texts = {""};
  for (int a = 1; a < 0x80; ++a) {
    texts.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 1; b < 0x80; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const std::string alphabet = "aAbBeEzZ09 -'_.,\t\x01\x7f~";
  std::mt19937 random(11);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    for (size_t n = 3 + random() % 8; n > 0; --n) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8", "sv_SE.UTF-8", ""}) {
    VLMSetLocale(locale);
    for (bool caseInsensitive : {false, true}) {
      std::vector<std::pair<std::string, std::string>> keyed;
      for (const std::string& text : texts) {
        std::string key;
        ASSERT_TRUE(VLMAppendAsciiSortKey(text, caseInsensitive, key)) << locale;
        keyed.emplace_back(std::move(key), text);
      }
      std::sort(keyed.begin(), keyed.end());
      for (size_t i = 1; i < keyed.size(); ++i) {
        const std::string& a = keyed[i - 1].second;
        const std::string& b = keyed[i].second;
        const int byCollator = Sign(VLMCompareText(a, b, caseInsensitive));
        const int byKeys = Sign(keyed[i - 1].first.compare(keyed[i].first));
        ASSERT_EQ(byKeys, byCollator) << "'" << a << "' vs '" << b << "' in '" << locale
                                      << "' case-insensitive " << caseInsensitive;
      }
    }
  }
  // The keys rely on the root order mapping no 7-bit sequence together and expanding no 7-bit
  // character (tailorings are checked as the weights are learnt).
  UErrorCode status = U_ZERO_ERROR;
  UCollator* root = ucol_open("", &status);
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(root, contractions, expansions, true, &status);
  ASSERT_FALSE(U_FAILURE(status));
  for (USet* set : {contractions, expansions}) {
    for (int32_t i = 0; i < uset_getItemCount(set); ++i) {
      UChar32 start = 0, end = 0;
      UChar text[64];
      UErrorCode itemStatus = U_ZERO_ERROR;
      const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &itemStatus);
      ASSERT_FALSE(U_FAILURE(itemStatus));
      bool ascii = length > 0 || start < 0x80;
      for (int32_t k = 0; k < length; ++k) ascii = ascii && text[k] < 0x80;
      EXPECT_FALSE(ascii) << "root maps 7-bit text at item " << i;
    }
  }
  uset_close(contractions);
  uset_close(expansions);
  ucol_close(root);
  // Text past 7 bits gets no such key; neither does a collator that joins 7-bit characters
  // (Danish sorts "aa" as one letter).
  VLMSetLocale("en_US.UTF-8");
  std::string key = "kept";
  EXPECT_FALSE(VLMAppendAsciiSortKey("caf\xc3\xa9", false, key));
  EXPECT_EQ(key, "kept");
  VLMSetLocale("da_DK.UTF-8");
  EXPECT_FALSE(VLMAppendAsciiSortKey("aa", false, key));
  EXPECT_EQ(key, "kept");
  VLMSetLocale("");
}

class SelectSpillTest : public SqlDatabaseTest {
 protected:
  SelectSpillTest() : SqlDatabaseTest("spill", "spill.vlm") {}
  void SetUp() override {
    VLMSetLocale("en_US.UTF-8");
    SqlDatabaseTest::SetUp();
    Load();
  }
  void TearDown() override {
    SqlDatabaseTest::TearDown();
    VLMSetLocale("");
  }

  // items(n, name, cat, note) with 3000 rows in a scrambled order, some names and notes Null;
  // cats(cat, label) with one row per category but one.
  void Load() {
    TVLMFieldDefs fields;
    fields.AddNew("n", TVLMColumnType::Integer);
    fields.AddNew("name", TVLMColumnType::String, 30);
    fields.AddNew("cat", TVLMColumnType::String, 10);
    fields.AddNew("note", TVLMColumnType::Memo);
    TVLMLocalCursor cursor(Session());
    cursor.SetTableName("items");
    cursor.CreateTable(fields, TVLMIndexDefs(), TVLMConstraintDefs());
    cursor.OpenTable();
    cursor.BeginBatch();
    std::vector<int> order(kRows);
    for (int i = 0; i < kRows; ++i) order[static_cast<size_t>(i)] = i + 1;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    const char* const kStems[] = {"Alpha", "alpha", "Äpfel", "beta", "Zeta", "zeta", "straße"};
    for (int n : order) {
      cursor.InitRecord(false);
      TVLMVariant value(TVLMStorageType::String);
      value.SetAsString(std::to_string(n));
      cursor.SetFieldValue(0, value);
      if (n % 13 != 0) {
        value.SetAsString(std::string(kStems[n % 7]) + " " + std::to_string(n % 200));
        cursor.SetFieldValue(1, value);
      }
      value.SetAsString("c" + std::to_string(n % 9));
      cursor.SetFieldValue(2, value);
      if (n % 4 == 0) {
        std::string note = "note " + std::to_string(n);
        TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, 3);
        stream.Write(note.data(), static_cast<int64_t>(note.size()));
        cursor.CloseBlob(3);
      }
      ASSERT_EQ(cursor.Post(true), 0) << cursor.StatusText();
    }
    cursor.EndBatch();
    cursor.CloseTable();

    TVLMFieldDefs catFields;
    catFields.AddNew("cat", TVLMColumnType::String, 10);
    catFields.AddNew("label", TVLMColumnType::String, 20);
    TVLMLocalCursor cats(Session());
    cats.SetTableName("cats");
    cats.CreateTable(catFields, TVLMIndexDefs(), TVLMConstraintDefs());
    cats.OpenTable();
    for (int c = 0; c < 8; ++c) {
      cats.InitRecord(false);
      TVLMVariant value(TVLMStorageType::String);
      value.SetAsString("c" + std::to_string(c));
      cats.SetFieldValue(0, value);
      value.SetAsString("label " + std::to_string(c));
      cats.SetFieldValue(1, value);
      ASSERT_EQ(cats.Post(true), 0) << cats.StatusText();
    }
    cats.CloseTable();
  }

  struct TResult {
    std::vector<std::string> Lines;
    bool Spilled = false;
  };
  TResult Run(const std::string& sql) {
    TVLMSQLProcessor processor(Session());
    processor.SetSQL(sql);
    TVLMSelectResult result = processor.Run();
    TResult out;
    EXPECT_TRUE(result.Rows) << sql;
    if (!result.Rows) return out;
    TVLMRowSet& rows = *result.Rows;
    out.Spilled = rows.Spilled();
    for (int64_t r = 0; r < rows.RowCount(); ++r) {
      std::string line;
      for (int32_t c = 0; c < rows.ColumnCount(); ++c) {
        TVLMVariant value = rows.Value(r, c);
        line += (c ? "|" : "") + (value.IsNull() ? std::string("NULL") : value.AsString());
      }
      out.Lines.push_back(std::move(line));
    }
    return out;
  }

  static constexpr int kRows = 3000;
};

TEST_F(SelectSpillTest, ResultsPastTheLimitEqualThoseKeptInMemory) {
  struct TCase {
    const char* Sql;
    bool Large;  // the result itself is far larger than the small limit
  };
  const TCase kCases[] = {
      {"SELECT n, name, note FROM items ORDER BY name DESC, n", true},
      {"SELECT i.n, i.name, c.label FROM items i JOIN cats c ON i.cat = c.cat ORDER BY i.n", true},
      {"SELECT i.n, c.label FROM items i LEFT JOIN cats c ON i.cat = c.cat WHERE i.n > 100", true},
      {"SELECT c.label, i.n, i.note FROM cats c RIGHT JOIN items i ON c.cat = i.cat", true},
      {"SELECT a.n, b.n FROM items a, items b WHERE a.n < 70 AND b.n < 70 ORDER BY b.n, a.n", true},
      {"SELECT DISTINCT cat, name FROM items ORDER BY cat, name", true},
      {"SELECT cat, COUNT(*), MIN(name), MAX(n) FROM items GROUP BY cat", false},
      {"SELECT TOP 5, 2000 n, UPPER(name) FROM items ORDER BY n", false},
      {"SELECT name FROM items WHERE n <= 1500 UNION SELECT name FROM items WHERE n > 1400", true},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Sql);
    TResult inMemory = Run(c.Sql);
    EXPECT_FALSE(inMemory.Spilled);
    TResult spilled;
    {
      TMemoryLimit limit(16 * 1024);
      spilled = Run(c.Sql);
    }
    EXPECT_EQ(spilled.Spilled, c.Large);
    EXPECT_EQ(spilled.Lines, inMemory.Lines);
  }
}

TEST_F(SelectSpillTest, SortedResultPastTheLimitIsInOrder) {
  TMemoryLimit limit(16 * 1024);
  TResult result = Run("SELECT n, cat FROM items ORDER BY n DESC");
  ASSERT_EQ(result.Lines.size(), static_cast<size_t>(kRows));
  EXPECT_TRUE(result.Spilled);
  for (int i = 0; i < kRows; ++i) {
    const int n = kRows - i;
    ASSERT_EQ(result.Lines[static_cast<size_t>(i)],
              std::to_string(n) + "|c" + std::to_string(n % 9));
  }
  // Names sort by the collation; Nulls come first.
  TResult names = Run("SELECT name FROM items ORDER BY name");
  ASSERT_EQ(names.Lines.size(), static_cast<size_t>(kRows));
  size_t nulls = 0;
  while (nulls < names.Lines.size() && names.Lines[nulls] == "NULL") ++nulls;
  EXPECT_EQ(nulls, static_cast<size_t>(kRows / 13));
  for (size_t i = nulls + 1; i < names.Lines.size(); ++i)
    ASSERT_LE(VLMCompareText(names.Lines[i - 1], names.Lines[i], false), 0)
        << names.Lines[i - 1] << " before " << names.Lines[i];
}

}  // namespace
}  // namespace vlm::test
