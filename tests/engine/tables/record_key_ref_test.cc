// TVLMRecordKeyRef: key layout (null bytes, whole and cut parts, character-boundary cuts), the
// definition errors, and the order of keys: NULL first, descending columns, case-insensitive
// columns, dates as day numbers, full values deciding between equal cut parts.
#include "engine/tables/record_key_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree_fixture.h"
#include "engine/sql/locale_settings.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using C = TVLMColumnType;

class RecordKeyRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VLMSetLocale("en_US");
    fields_.AddNew("n", C::Integer);
    fields_.AddNew("long", C::String, 50);
    fields_.AddNew("s19", C::String, 19);
    fields_.AddNew("s20", C::String, 20);
    fields_.AddNew("small", C::SmallInt);
    fields_.AddNew("notes", C::Memo);
    fields_.AddNew("day", C::Date);
  }
  void TearDown() override { VLMSetLocale(""); }

  // Compares two records through their keys, as a leaf search would (the left one as the
  // search key with its record, the right one as an entry with its record id).
  int Order(TVLMRecordKeyRef& ref, const std::vector<uint8_t>& left,
            const std::vector<uint8_t>& right) {
    table_.rows[{9, 9}] = right;
    std::vector<uint8_t> a(ref.KeyLength()), b(ref.KeyLength()), rid(6);
    ref.BuildKey(left.data(), a.data());
    ref.BuildKey(right.data(), b.data());
    TVLMRecordId{9, 9}.Write(rid.data());
    TVLMBTreeSearchKey search{a.data(), nullptr, left.data(), nullptr};
    const int c = ref.Compare(search, b.data(), rid.data(), nullptr);
    EXPECT_EQ(c, ref.CompareRecords(left.data(), right.data()));
    return c;
  }

  TVLMFieldDefs fields_;
  test::MemoryTable table_{fields_};
};

TEST_F(RecordKeyRefTest, KeyLayoutKeepsShortColumnsWholeAndCutsLongStrings) {
  TVLMIndexDef def("i", {{"n"}, {"long"}, {"s19"}, {"s20"}, {"small"}});
  TVLMRecordKeyRef ref(fields_, def);
  // INTEGER 1+4, STRING(50) cut 1+20+2, STRING(19) whole 1+20, STRING(20) cut 1+20+2, SMALLINT 1+2.
  EXPECT_EQ(ref.KeyLength(), 5 + 23 + 21 + 23 + 3);
  EXPECT_EQ(ref.FullKeyLength(), 5 + 52 + 21 + 22 + 3);
  EXPECT_EQ(ref.DataLength(), 6);
  const auto& parts = ref.Parts();
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_TRUE(parts[1].Truncated);
  EXPECT_FALSE(parts[2].Truncated);
  EXPECT_TRUE(parts[3].Truncated);
  EXPECT_EQ(parts[3].KeyOffset, 5 + 23 + 21);
  EXPECT_EQ(parts[3].FullOffset, 5 + 52 + 21);

  std::vector<uint8_t> record = table_.NewRecord();
  table_.SetInt(record, 0, -2);
  // 19 letters then a 3-byte character that would end at byte 22: cut after the letters.
  table_.SetText(record, 1, std::string(19, 'a') + "\xe2\x82\xac" + "tail");
  table_.SetText(record, 2, "short");
  table_.SetText(record, 3, std::string(20, 'b'));
  std::vector<uint8_t> key(ref.KeyLength(), 0xEE);
  ref.BuildKey(record.data(), key.data());

  std::vector<uint8_t> expected;
  expected.push_back(0);
  for (uint8_t b : test::I32Bytes(-2)) expected.push_back(b);
  expected.push_back(0);
  expected.insert(expected.end(), 19, 'a');
  expected.insert(expected.end(), 3, 0);
  expected.push_back(0);
  const std::string shortText = "short";
  expected.insert(expected.end(), shortText.begin(), shortText.end());
  expected.insert(expected.end(), 20 - shortText.size(), 0);
  expected.push_back(0);
  expected.insert(expected.end(), 20, 'b');
  expected.insert(expected.end(), 2, 0);
  expected.push_back(1);  // NULL smallint: null byte 1, value zeros
  expected.insert(expected.end(), 2, 0);
  EXPECT_EQ(key, expected);
}

TEST_F(RecordKeyRefTest, BlobAndMissingColumnsAreRefused) {
  std::string message;
  EXPECT_EQ(test::NativeErrorOf([&] { TVLMRecordKeyRef(fields_, TVLMIndexDef("i", {{"notes"}})); },
                                &message),
            20295);
  EXPECT_NE(message.find("Cannot index BLOB field 'notes'. Direct indexing of BLOB fields is not "
                         "supported yet, please use CAST(blob_field, string) function"),
            std::string::npos);
  EXPECT_EQ(test::NativeErrorOf(
                [&] {
                  TVLMRecordKeyRef(fields_, TVLMIndexDef("i", {{"n"}, {"nope"}}));
                },
                &message),
            20043);
  EXPECT_NE(message.find("Cannot find index field 'nope'"), std::string::npos);
}

TEST_F(RecordKeyRefTest, NullsDescendingAndCaseDecideThePartOrder) {
  TVLMIndexColumn down{"n", true};
  TVLMIndexColumn folded{"s19", false, true};
  TVLMRecordKeyRef asc(fields_, TVLMIndexDef("a", {{"n"}}));
  TVLMRecordKeyRef desc(fields_, TVLMIndexDef("d", {down}));
  TVLMRecordKeyRef text(fields_, TVLMIndexDef("t", {{"s19"}}));
  TVLMRecordKeyRef caseless(fields_, TVLMIndexDef("c", {folded}));
  TVLMRecordKeyRef days(fields_, TVLMIndexDef("d", {{"day"}}));
  auto withInt = [&](std::optional<int64_t> v) {
    auto r = table_.NewRecord();
    table_.SetInt(r, 0, v);
    return r;
  };
  auto withText = [&](std::optional<std::string> v) {
    auto r = table_.NewRecord();
    table_.SetText(r, 2, v);
    return r;
  };
  auto withDay = [&](int32_t day) {
    auto r = table_.NewRecord();
    TVLMVariant v(TVLMStorageType::Date);
    v.SetAsDate(day);
    VLMSetFieldValue(fields_, r, 6, v, 10317);
    return r;
  };
  struct Case {
    TVLMRecordKeyRef* ref;
    std::vector<uint8_t> left, right;
    int expected;
  } cases[] = {
      {&asc, withInt(std::nullopt), withInt(-1000), -1},
      {&asc, withInt(std::nullopt), withInt(std::nullopt), 0},
      {&asc, withInt(-5), withInt(3), -1},
      {&desc, withInt(std::nullopt), withInt(-1000), 1},
      {&desc, withInt(-5), withInt(3), 1},
      {&text, withText("apple"), withText("Banana"), -1},  // collation, not bytes
      {&text, withText("abc"), withText("ABC"), -1},
      {&caseless, withText("abc"), withText("ABC"), 0},
      {&caseless, withText(std::nullopt), withText("a"), -1},
      {&days, withDay(1000), withDay(45000), -1},
      {&days, withDay(45001), withDay(45000), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Order(*c.ref, c.left, c.right), c.expected);
}

TEST_F(RecordKeyRefTest, EqualCutPartsAreOrderedByTheirFullValues) {
  TVLMRecordKeyRef ref(fields_, TVLMIndexDef("i", {{"long"}, {"n"}}));
  ref.SetRecordSource(&table_);
  auto row = [&](const std::string& text, int64_t n) {
    auto r = table_.NewRecord();
    table_.SetText(r, 1, text);
    table_.SetInt(r, 0, n);
    return r;
  };
  const std::string head(20, 'k');
  EXPECT_EQ(Order(ref, row(head + "b", 1), row(head + "a", 2)), 1);
  EXPECT_EQ(Order(ref, row(head + "a", 1), row(head + "ab", 0)), -1);
  EXPECT_EQ(Order(ref, row(head + "same", 1), row(head + "same", 2)), -1);  // next part decides

  // Without the entry's record id (an inner node's separator) the tie stays undecided; without a
  // way to read the entry's record it is an error, never the prefix order.
  std::vector<uint8_t> a(ref.KeyLength()), b(ref.KeyLength()), rid(6);
  auto left = row(head + "b", 1);
  ref.BuildKey(left.data(), a.data());
  ref.BuildKey(row(head + "a", 1).data(), b.data());
  TVLMBTreeSearchKey search{a.data(), nullptr, left.data(), nullptr};
  bool undecided = false;
  EXPECT_EQ(ref.Compare(search, b.data(), nullptr, &undecided), 0);
  EXPECT_TRUE(undecided);
  TVLMRecordId{404, 0}.Write(rid.data());
  EXPECT_EQ(test::NativeErrorOf([&] { ref.Compare(search, b.data(), rid.data(), nullptr); }),
            20170);
  // A partial compare over the first 5 characters needs no record.
  const int32_t lengths[] = {5, 0};
  TVLMBTreeSearchKey partial{a.data(), nullptr, left.data(), lengths};
  EXPECT_EQ(ref.Compare(partial, b.data(), nullptr, nullptr), 0);
}

}  // namespace
}  // namespace vlm
