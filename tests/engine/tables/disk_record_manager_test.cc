// Records on record pages: the layout of a page, which slot and page a record takes, record-id
// order, record numbers, emptying, the repair of the record-page index, and damaged pages and
// counts, which must give an engine error or "not found", never a wrong record.
#include "engine/tables/disk_record_manager.h"

#include <gtest/gtest.h>

#include "engine/file/byte_order.h"
#include "engine/tables/record_page.h"
#include "support/engine_errors.h"
#include "table_storage_fixture.h"

namespace vlm::test {
namespace {

using RecordManagerTest = TableStorageTest;

std::vector<uint8_t> I32(int32_t value) {
  std::vector<uint8_t> bytes(4);
  PutI32(bytes.data(), value);
  return bytes;
}

TEST(RecordPageLayout, RecordsPerPage) {
  struct Case {
    uint32_t usable, stored, records;
  };
  // R = floor((U - 1) / (S + 1/8)).
  const Case cases[] = {{4056, 600, 6}, {4056, 4054, 1}, {4056, 4055, 0},  {4056, 1, 3604},
                        {472, 58, 8},   {472, 59, 7},    {65495, 1, 58216}};
  for (const auto& c : cases)
    EXPECT_EQ(VLMRecordsPerPage(c.usable, c.stored), c.records) << c.usable << " " << c.stored;
}

// 600-byte records on 4096-byte pages: six per page behind a one-byte bitmap.
TEST_F(RecordManagerTest, SixHundredByteRecordsSixToAPageBehindAOneByteBitmap) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  ASSERT_EQ(table.Fields().StoredRecordLength(), 600);
  EXPECT_EQ(table.Records().RecordsPerPage(), 6u);
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(InsertText(table, "record " + std::to_string(i)));
  Commit();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ids[i], (TVLMRecordId{ids[0].PageNo, uint16_t(i)}));
  EXPECT_NE(ids[6].PageNo, ids[0].PageNo);
  EXPECT_EQ(ids[6].Slot, 0);

  const std::vector<uint8_t> page = PageData(ids[0].PageNo);
  EXPECT_EQ(page[0], 0x3F);
  // Slot 2 starts after the bitmap and two slots: null bitmap byte (padding bits set), then
  // the text.
  EXPECT_EQ(page[1 + 2 * 600], 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&page[1 + 2 * 600 + 1])), "record 2");
  TVLMPageHold raw(data_->Pages().GetPage(kSession, ids[0].PageNo));
  EXPECT_EQ(raw->PageType(), kVLMRecordPageType);
  EXPECT_EQ(raw->Owner(0), table.TableId());
  EXPECT_EQ(table.Records().PageIndex().ReadValue(kSession, ids[0].PageNo), 6);
  EXPECT_EQ(table.Records().PageIndex().ReadValue(kSession, ids[6].PageNo), 1);
}

TEST_F(RecordManagerTest, ARecordLargerThanAPageIsRefused) {
  CreateDatabase(1024);
  // U = 984: a record needs its bitmap bit beside it, so 983 bytes no longer fit.
  TVLMTableDefinition tooLong = FixedLengthDefinition(1024 - 41);
  EXPECT_EQ(NativeErrorOf([&] { TVLMDiskTableStorage::Create(*data_, "t", tooLong); }), 20174);
  EXPECT_FALSE(data_->Tables().Contains("t"));
  TVLMTableDefinition fits = FixedLengthDefinition(1024 - 42);
  TVLMDiskTableStorage& table = Create("t", std::move(fits));
  EXPECT_EQ(table.Records().RecordsPerPage(), 1u);
}

TEST_F(RecordManagerTest, AFreeSlotOnTheFirstPageIsReusedWhenTheLastPageIsFull) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  ASSERT_NE(ids[0].PageNo, ids[11].PageNo);
  DeleteRecord(table, ids[3]);
  Commit();
  EXPECT_EQ(InsertText(table, "again"), ids[3]);
  EXPECT_EQ(ReadText(table, ids[3]), "again");
  EXPECT_EQ(table.Records().RecordCount(), 12);
}

TEST_F(RecordManagerTest, ThePageOfTheLastRecordIsFreedAndLeavesTheIndex) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  Commit();
  const int32_t second = ids[6].PageNo;
  DeleteRecord(table, ids[6]);
  Commit();
  EXPECT_FALSE(table.Records().PageIndex().Locate(kSession, second));
  {
    std::lock_guard<std::recursive_mutex> lock(data_->Pages().Lock());
    EXPECT_FALSE(data_->Pages().FreeSpace().IsPageUsed(second));
  }
  // The next record that does not fit the first page gets a page of its own again.
  const TVLMRecordId next = InsertText(table, "next");
  Commit();
  EXPECT_NE(next.PageNo, ids[0].PageNo);
  EXPECT_EQ(next.Slot, 0);
  EXPECT_EQ(table.Records().PageIndex().ReadValue(kSession, next.PageNo), 1);
  EXPECT_EQ(table.Records().IndexedRecordCount(kSession), 7);
  ExpectEveryPageOwnedOnce({&table});
}

// Pages holding 3, 0 (freed) and 2 records number their records 1..5 without a gap.
TEST_F(RecordManagerTest, RecordNumbersRunOverPagesHoldingThreeNoneAndTwo) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 18; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  ASSERT_EQ(ids[17].PageNo != ids[11].PageNo && ids[11].PageNo != ids[0].PageNo, true);
  const std::vector<int> keep = {1, 3, 4, 14, 16};
  for (int i = 0; i < 18; ++i)
    if (std::find(keep.begin(), keep.end(), i) == keep.end()) DeleteRecord(table, ids[i]);
  Commit();
  TVLMDiskRecordManager& records = table.Records();
  ASSERT_EQ(records.RecordCount(), 5);
  for (int n = 1; n <= 5; ++n) {
    const TVLMRecordId id = records.RecordByNumber(kSession, n);
    EXPECT_EQ(id, ids[keep[n - 1]]) << n;
    EXPECT_EQ(records.RecordNumber(kSession, id), n);
  }
  EXPECT_EQ(NativeErrorOf([&] { records.RecordByNumber(kSession, 6); }), 20113);
  EXPECT_EQ(NativeErrorOf([&] { records.RecordByNumber(kSession, 0); }), 20113);
  EXPECT_EQ(records.RecordNumber(kSession, ids[0]), 0);  // deleted
  EXPECT_EQ(RecordIds(table),
            (std::vector<TVLMRecordId>{ids[1], ids[3], ids[4], ids[14], ids[16]}));
  // Bitmap numbers: page x R + slot, and back.
  EXPECT_EQ(records.BitNumber(ids[14]), int64_t{ids[14].PageNo} * 6 + ids[14].Slot);
  EXPECT_EQ(records.RecordIdOfBit(records.BitNumber(ids[16])), ids[16]);
  EXPECT_EQ(records.BitCount(kSession), (int64_t{ids[16].PageNo} + 1) * 6);
}

TEST_F(RecordManagerTest, MovingInRecordIdOrder) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  TVLMDiskRecordManager& records = table.Records();
  TVLMRecordId found;
  TVLMRecordRequest first{TVLMGetRecordMode::Next, true, false, {}, nullptr};
  TVLMRecordRequest last{TVLMGetRecordMode::Prior, false, true, {}, nullptr};
  EXPECT_EQ(records.GetRecord(kSession, first, found), kVLMAfterLast);  // empty table
  EXPECT_EQ(records.GetRecord(kSession, last, found), kVLMAfterLast);
  EXPECT_EQ(records.BitCount(kSession), 1);

  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 14; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  for (int i = 6; i < 12; ++i) DeleteRecord(table, ids[i]);  // the middle page goes
  DeleteRecord(table, ids[0]);
  Commit();
  const std::vector<TVLMRecordId> expected = {ids[1], ids[2],  ids[3], ids[4],
                                              ids[5], ids[12], ids[13]};
  std::vector<uint8_t> record = NewRecord(table.Fields());
  first.MemoryRecord = record.data();
  ASSERT_EQ(records.GetRecord(kSession, first, found), kVLMRecordFound);
  EXPECT_EQ(found, ids[1]);
  EXPECT_EQ(Text(table.Fields(), record, 0), "1");
  std::vector<TVLMRecordId> forward{found}, backward;
  for (TVLMRecordRequest next{TVLMGetRecordMode::Next, false, false, found, nullptr};
       records.GetRecord(kSession, next, found) == kVLMRecordFound; next.RecordId = found)
    forward.push_back(found);
  EXPECT_EQ(forward, expected);
  ASSERT_EQ(records.GetRecord(kSession, last, found), kVLMRecordFound);
  backward.push_back(found);
  TVLMRecordRequest prior{TVLMGetRecordMode::Prior, false, false, found, nullptr};
  int result;
  while ((result = records.GetRecord(kSession, prior, found)) == kVLMRecordFound) {
    backward.push_back(found);
    prior.RecordId = found;
  }
  EXPECT_EQ(result, kVLMBeforeFirst);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);

  // Moving on from a record deleted meanwhile (its page gone) still finds its neighbour.
  TVLMRecordRequest fromDeleted{TVLMGetRecordMode::Next, false, false, ids[7], nullptr};
  ASSERT_EQ(records.GetRecord(kSession, fromDeleted, found), kVLMRecordFound);
  EXPECT_EQ(found, ids[12]);
  TVLMRecordRequest current{TVLMGetRecordMode::Current, false, false, ids[0], nullptr};
  EXPECT_EQ(records.GetRecord(kSession, current, found), kVLMRecordNotFound);
  current.RecordId = ids[13];
  EXPECT_EQ(records.GetRecord(kSession, current, found), kVLMRecordFound);
  current.RecordId = TVLMRecordId{ids[13].PageNo, 200};  // beyond R
  EXPECT_EQ(records.GetRecord(kSession, current, found), kVLMRecordNotFound);
}

TEST_F(RecordManagerTest, EmptyFreesEveryRecordPageAndKeepsCounting) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  for (int i = 0; i < 20; ++i) InsertText(table, std::to_string(i));
  Commit();
  const int32_t changes = table.Records().ChangeCounter();
  EXPECT_EQ(changes, 20);
  table.Empty(kSession);
  Commit();
  EXPECT_EQ(table.Records().RecordCount(), 0);
  EXPECT_EQ(table.Records().ChangeCounter(), changes + 1);
  EXPECT_TRUE(RecordIds(table).empty());
  ExpectEveryPageOwnedOnce({&table});
  Reopen();
  TVLMDiskTableStorage& again = *tables_["t"];
  EXPECT_EQ(again.Records().RecordCount(), 0);
  EXPECT_EQ(again.Records().ChangeCounter(), changes + 1);
  EXPECT_EQ(InsertText(again, "x").Slot, 0);
}

// Pages and counts read from the file decide nothing on their own: a page that is not this
// table's record page, a count the page does not hold, bits past the last slot.
// Numbers are found from the front for the first half and counted back from the record count
// for the second; both ways must agree with the walk in record-id order, across full pages,
// pages thinned by deletes, a freed page, and the boundaries between pages.
TEST_F(RecordManagerTest, RecordNumbersAgreeWithTheWalkFromEitherEnd) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  TVLMDiskRecordManager& records = table.Records();
  EXPECT_EQ(NativeErrorOf([&] { records.RecordByNumber(kSession, 1); }), 20113);
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 61; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  // Thin pages unevenly and free one page (slots 24..29) whole.
  for (int i = 0; i < 61; ++i)
    if (i % 7 == 3 || i % 11 == 0 || (i >= 24 && i < 30)) DeleteRecord(table, ids[i]);
  Commit();
  const std::vector<TVLMRecordId> order = RecordIds(table);
  ASSERT_EQ(static_cast<int64_t>(order.size()), records.RecordCount());
  for (size_t n = 1; n <= order.size(); ++n) {
    EXPECT_EQ(records.RecordByNumber(kSession, static_cast<int64_t>(n)), order[n - 1]) << n;
    EXPECT_EQ(records.RecordNumber(kSession, order[n - 1]), static_cast<int64_t>(n)) << n;
  }
  EXPECT_EQ(NativeErrorOf(
                [&] { records.RecordByNumber(kSession, static_cast<int64_t>(order.size()) + 1); }),
            20113);
  EXPECT_EQ(records.RecordNumber(kSession, ids[60 - 60 % 11]), 0);  // deleted
}

TEST_F(RecordManagerTest, DamagedRecordPagesAndCounts) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  Commit();
  const int32_t first = ids[0].PageNo, second = ids[6].PageNo;
  TVLMDiskRecordManager& records = table.Records();
  TVLMRecordId found;

  // Padding bits after slot R - 1 are no records.
  Damage(first, 0, {0xFF});
  Commit();
  EXPECT_EQ(RecordIds(table).size(), 8u);
  EXPECT_EQ(records.RecordNumber(kSession, ids[7]), 8);

  // The second page's first owner field names another table: its records are not ours.
  const std::vector<uint8_t> otherTable = I32(table.TableId() + 1000);
  Damage(second, -40 + 22, otherTable);
  Commit();
  EXPECT_FALSE(ReadText(table, ids[6]));
  TVLMRecordRequest next{TVLMGetRecordMode::Next, false, false, ids[5], nullptr};
  EXPECT_EQ(NativeErrorOf([&] { records.GetRecord(kSession, next, found); }), 20143);
  TVLMRecordRequest last{TVLMGetRecordMode::Prior, false, true, {}, nullptr};
  EXPECT_EQ(NativeErrorOf([&] { records.GetRecord(kSession, last, found); }), 20144);
  EXPECT_EQ(NativeErrorOf([&] { records.RecordByNumber(kSession, 7); }), 20143);
  // An insert never writes into it.
  std::vector<uint8_t> record = NewRecord(table.Fields());
  EXPECT_FALSE(records.Insert(kSession, record.data(), found));
  EXPECT_NE(records.LastError().find("20143"), std::string::npos) << records.LastError();
  data_->Pages().RollbackSession(kSession);

  // A page type other than record page is no record page either.
  Damage(second, -40 + 22, I32(table.TableId()));
  Damage(second, -40 + 8, {static_cast<uint8_t>(TVLMPageType::TableBlob), 0});
  Commit();
  EXPECT_FALSE(ReadText(table, ids[7]));

  // A count in the index above R is refused, not followed.
  EXPECT_EQ(NativeErrorOf([&] { records.PageIndex().WriteValue(kSession, first, 7); }), 20106);
}

// The header data says one thing, the pages another: opening for repair rebuilds the index
// from the pages of this table and recounts.
TEST_F(RecordManagerTest, RepairRebuildsTheIndexFromTheRecordPages) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  TVLMDiskTableStorage& other = Create("other", FixedLengthDefinition(600));
  std::vector<TVLMRecordId> ids;
  for (int i = 0; i < 15; ++i) ids.push_back(InsertText(table, std::to_string(i)));
  for (int i = 0; i < 4; ++i) InsertText(other, "other");
  DeleteRecord(table, ids[2]);
  Commit();
  // Lose two pages from the index and miscount.
  table.Records().PageIndex().SetValue(kSession, ids[0].PageNo, 0);
  table.Records().PageIndex().SetValue(kSession, ids[14].PageNo, 0);
  table.Records().SetCounters(99, table.Records().ChangeCounter());
  table.WriteHeaderData(kSession);
  Commit();

  tables_.erase("t");
  Reopen();
  // The disagreement is a needs-repair answer on opening; opening for repair mends it.
  EXPECT_EQ(NativeErrorOf([&] { Open("t"); }), 20292);
  TVLMDiskTableStorage& repaired = Open("t", true);
  EXPECT_EQ(repaired.Records().RecordCount(), 14);
  EXPECT_EQ(repaired.Records().IndexedRecordCount(kSession), 14);
  std::vector<TVLMRecordId> expected = ids;
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(RecordIds(repaired), expected);
  EXPECT_EQ(RecordIds(*tables_["other"]).size(), 4u);
  // A table whose counts agree opens for repair without one.
  tables_["other"]->Close();
  EXPECT_FALSE(tables_["other"]->Open(kSession, "other", true));
}

}  // namespace
}  // namespace vlm::test
