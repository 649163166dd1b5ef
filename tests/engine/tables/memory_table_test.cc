// Memory tables: slots that are never reused, record numbers without gaps, refused changes of
// deleted slots; through cursors on a MEMORY state, constraints, large values that are replaced,
// and a randomized run of inserts, updates and deletes against a model in table and index order.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/tables/memory_record_manager.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/temp_table.h"
#include "support/engine_errors.h"
#include "support/variant_values.h"

namespace vlm::test {
namespace {

// Tests the in-memory record manager and cursors on a MEMORY state. The manager hands out slots in
// rising order and leaves deleted slots as holes. Record numbers count only live slots, so they
// run 1..RecordCount with no gaps. The fixture builds a people table on its own database_ with a
// not-null and a unique constraint and two indexes. The tests then check constraints, replacement
// of memo data, object ids, and a seeded random run against a std::map model in table order and in
// BY_N order.
constexpr int32_t kSession = 1;

// Eight equal bytes, matching the record size of 8 given to every manager here.
std::vector<uint8_t> Record(uint8_t fill) {
  return std::vector<uint8_t>(8, fill);
}

// The slots in table order, walking forward.
std::vector<int32_t> Slots(TVLMMemoryRecordManager& records) {
  std::vector<int32_t> slots;
  TVLMRecordRequest request;
  request.First = true;
  TVLMRecordId found;
  // Each found id becomes the RecordId of the next request, with First cleared, so the walk steps
  // forward until the first status other than found.
  while (records.GetRecord(kSession, request, found) == kVLMRecordFound) {
    slots.push_back(found.PageNo);
    request.First = false;
    request.RecordId = found;
  }
  return slots;
}

TEST(MemoryRecordManagerTest, DeletedSlotsAreNeverReusedAndNumbersHaveNoGaps) {
  TVLMMemoryRecordManager records(8);
  TVLMRecordId id;
  for (uint8_t i = 0; i < 6; ++i) ASSERT_TRUE(records.Insert(Record(i).data(), id));
  // Six inserts fill slots 0..5; slot 3 is the fourth live slot, so its number is 4.
  EXPECT_EQ(records.RecordNumber(kSession, {3, 0}), 4);
  // The highest slot goes; the next insert takes the slot after it, not the freed one.
  ASSERT_TRUE(records.Delete({5, 0}));
  // HighestSlot follows live slots (now 4), while the next insert below still gets slot 6.
  EXPECT_EQ(records.HighestSlot(), 4);
  ASSERT_TRUE(records.Insert(Record(6).data(), id));
  EXPECT_EQ(id, (TVLMRecordId{6, 0}));
  ASSERT_TRUE(records.Delete({0, 0}));
  ASSERT_TRUE(records.Delete({2, 0}));
  EXPECT_EQ(records.LowestSlot(), 1);
  // Slots 0, 2 and 5 are deleted, which leaves 1, 3, 4 and 6 in table order.
  EXPECT_EQ(Slots(records), (std::vector<int32_t>{1, 3, 4, 6}));
  // RecordByNumber and RecordNumber are inverses over 1..RecordCount.
  for (int64_t n = 1; n <= records.RecordCount(); ++n) {
    const TVLMRecordId slot = records.RecordByNumber(kSession, n);
    EXPECT_EQ(records.RecordNumber(kSession, slot), n);
  }
  EXPECT_EQ(records.RecordNumber(kSession, {6, 0}), 4);
  // A deleted slot has number 0, and delete, update and read of it fail, as does delete of a slot
  // past the highest.
  EXPECT_EQ(records.RecordNumber(kSession, {2, 0}), 0);
  EXPECT_FALSE(records.Delete({2, 0}));
  EXPECT_FALSE(records.Delete({7, 0}));
  EXPECT_FALSE(records.Update(Record(9).data(), {2, 0}));
  std::vector<uint8_t> read(8);
  EXPECT_FALSE(records.ReadRecord(kSession, {2, 0}, read.data()));
  ASSERT_TRUE(records.Update(Record(9).data(), {3, 0}));
  ASSERT_TRUE(records.ReadRecord(kSession, {3, 0}, read.data()));
  EXPECT_EQ(read, Record(9));
  // Current answers "not found" for a deleted slot; stepping on from it still works.
  TVLMRecordRequest request;
  request.Mode = TVLMGetRecordMode::Current;
  request.RecordId = {2, 0};
  EXPECT_EQ(records.GetRecord(kSession, request, id), kVLMRecordNotFound);
  request.Mode = TVLMGetRecordMode::Next;
  ASSERT_EQ(records.GetRecord(kSession, request, id), kVLMRecordFound);
  EXPECT_EQ(id.PageNo, 3);
  // After every live slot goes, Lowest and Highest report 0, yet the next insert takes slot 7, so
  // slot numbering is not reset by emptying.
  for (int32_t slot : {1, 3, 4, 6}) ASSERT_TRUE(records.Delete({slot, 0}));
  EXPECT_EQ(records.RecordCount(), 0);
  EXPECT_EQ(records.LowestSlot(), 0);
  EXPECT_EQ(records.HighestSlot(), 0);
  ASSERT_TRUE(records.Insert(Record(1).data(), id));
  EXPECT_EQ(id.PageNo, 7);
  EXPECT_EQ(records.RecordNumber(kSession, id), 1);
  // A record size of zero is refused in the constructor with native error 10026.
  EXPECT_EQ(NativeErrorOf([] { TVLMMemoryRecordManager bad(0); }), 10026);
}

TEST(MemoryRecordManagerTest, TheArrayGrowsPastItsStepAndNumbersCountAcrossBytes) {
  TVLMMemoryRecordManager records(8);
  TVLMRecordId id;
  // Two growth steps plus 17 forces the slot array to grow at least twice and end partway into a
  // step.
  const int64_t total = TVLMMemoryRecordManager::kGrowthStep * 2 + 17;
  for (int64_t i = 0; i < total; ++i) ASSERT_TRUE(records.Insert(Record(1).data(), id));
  // Every third slot is deleted, so live slot s has number s - s/3, for example slot 5 follows 1,
  // 2 and 4 and gets 4.
  for (int32_t slot = 0; slot < total; slot += 3) ASSERT_TRUE(records.Delete({slot, 0}));
  int64_t expected = 0;
  for (int32_t slot = 0; slot < total; ++slot) {
    if (slot % 3 == 0) continue;
    ++expected;
    ASSERT_EQ(records.RecordNumber(kSession, {slot, 0}), expected);
    ASSERT_EQ(records.RecordByNumber(kSession, expected), (TVLMRecordId{slot, 0}));
  }
  EXPECT_EQ(expected, records.RecordCount());
}

// Cursors on a MEMORY state of the test's own.
class MemoryTableTest : public ::testing::Test {
 protected:
  std::unique_ptr<TVLMLocalCursor> NewCursor(const std::string& table) {
    // Every cursor shares the fixture's database_ under session kSession.
    auto cursor = std::make_unique<TVLMLocalCursor>(VLMTableSession(database_, kSession));
    cursor->SetTableName(table);
    return cursor;
  }
  // ID integer, NAME string(20) required and unique, N integer, NOTE memo; index on N.
  std::unique_ptr<TVLMLocalCursor> CreatePeople() {
    TVLMFieldDefs fields;
    fields.AddNew("ID", TVLMColumnType::Integer);
    fields.AddNew("NAME", TVLMColumnType::String, 20);
    fields.AddNew("N", TVLMColumnType::Integer);
    fields.AddNew("NOTE", TVLMColumnType::Memo);
    TVLMIndexDefs indexes;
    // BY_N sorts on N and then ID, so records with equal N keep ID order.
    indexes.AddNew("BY_N", {{"N"}, {"ID"}});
    indexes.AddNew("BY_NAME", {{"NAME"}}, true);
    TVLMConstraintDefs constraints;
    constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "NAME"));
    auto unique = std::make_unique<TVLMConstraintDefUnique>("NAME_UNIQUE");
    // The unique constraint is enforced through the BY_NAME unique index.
    unique->SetTargetName("BY_NAME");
    unique->Columns().push_back({"NAME", 0});
    constraints.Add(std::move(unique));
    auto cursor = NewCursor("people");
    cursor->CreateTable(fields, indexes, constraints);
    // The table must be opened after creation before records can be posted.
    cursor->OpenTable();
    return cursor;
  }
  static int32_t Insert(TVLMLocalCursor& cursor, int64_t id, const std::string& name, int64_t n) {
    cursor.InitRecord();
    cursor.SetFieldValue("ID", Int(id));
    // An empty name leaves NAME null, which the not-null constraint refuses.
    if (!name.empty()) cursor.SetFieldValue("NAME", Text(name));
    cursor.SetFieldValue("N", Int(n));
    // Post(true) inserts and returns a status; 0 means success.
    return cursor.Post(true);
  }

  TVLMMemoryDatabaseData database_;
};

TEST_F(MemoryTableTest, ConstraintsHoldAndLargeValuesAreReplacedOnUpdate) {
  auto cursor = CreatePeople();
  ASSERT_EQ(Insert(*cursor, 1, "ann", 5), 0);
  // Both the duplicate name and the missing name are refused, and the count stays at 1.
  EXPECT_EQ(Insert(*cursor, 2, "ann", 6), kVLMStatusConstraint);
  EXPECT_EQ(Insert(*cursor, 3, "", 6), kVLMStatusConstraint);
  EXPECT_EQ(cursor->RecordCount(), 1);

  cursor->First();
  ASSERT_EQ(cursor->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  // Field 3 is NOTE. The second, longer note is written over the first, and the reader must see
  // only that text, with no leftover bytes of the first.
  for (const std::string note : {"first note", "second, longer note"}) {
    cursor->Edit();
    EXPECT_EQ(cursor->Status(), kVLMStatusDone);
    TVLMLocalBLOBStream& stream = cursor->OpenBlob(TVLMBlobOpenMode::Write, 3);
    stream.Write(note.data(), static_cast<int64_t>(note.size()));
    cursor->CloseBlob(3);
    ASSERT_EQ(cursor->Post(false), 0);
  }
  // A second cursor on the same state sees the posted memo.
  auto reader = NewCursor("people");
  reader->OpenTable();
  ASSERT_EQ(reader->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  TVLMLocalBLOBStream& stream = reader->OpenBlob(TVLMBlobOpenMode::Read, 3);
  std::string text(static_cast<size_t>(stream.Size()), '\0');
  stream.Read(text.data(), stream.Size());
  reader->CloseBlob(3);
  EXPECT_EQ(text, "second, longer note");
  reader->CloseTable();

  // Deleting the record releases its unique name, so "ann" can be inserted again below.
  ASSERT_EQ(cursor->Delete(), 0);
  EXPECT_EQ(cursor->RecordCount(), 0);
  // The record's name is free again.
  EXPECT_EQ(Insert(*cursor, 4, "ann", 1), 0);
}

TEST_F(MemoryTableTest, StateErrorsAndObjectIds) {
  TVLMTableDefinition empty;
  // A definition with no fields is refused with native error 10025.
  EXPECT_EQ(NativeErrorOf([&] { database_.Provider().CreateTable("t", empty); }), 10025);
  EXPECT_EQ(database_.Name(), "MEMORY");
  auto cursor = CreatePeople();
  // Table 1, fields 2..5, indexes 6 and 7, constraints 8 and 9.
  EXPECT_EQ(database_.NextObjectId(), 10);
  // An index added through the cursor takes the state's next id and orders the records.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Insert(*cursor, i, "p" + std::to_string(i), 0), 0);
  cursor->AddIndex(TVLMIndexDef("BY_ID_DESC", {{"ID", true}}));
  // Adding the index moves the next object id from 10 to 12.
  EXPECT_EQ(database_.NextObjectId(), 12);
  cursor->SetIndexName("BY_ID_DESC");
  std::vector<int64_t> ids;
  while (cursor->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    ids.push_back(cursor->GetFieldValue("ID").AsLargeInt());
  EXPECT_EQ(ids, (std::vector<int64_t>{4, 3, 2, 1, 0}));
  // Table lookup ignores case: "PEOPLE" and "people" name the same table.
  EXPECT_TRUE(database_.TableExists("PEOPLE"));
  cursor->CloseTable();
  // The table is closed before it is deleted.
  cursor->DeleteTable();
  EXPECT_FALSE(database_.TableExists("people"));
}

TEST_F(MemoryTableTest, RandomChangesMatchAModelInTableAndIndexOrder) {
  auto cursor = CreatePeople();
  // A fixed seed makes every run take the same operations.
  std::mt19937 random(11);
  // Ids only grow, so ascending map order matches table order.
  std::map<int64_t, std::pair<std::string, int64_t>> model;  // by id; ids grow like slots
  int64_t nextId = 0;
  auto check = [&](const char* where) {
    // Table order is insertion order: ids ascending.
    cursor->SetIndexName("");
    cursor->First();
    std::vector<int64_t> ids;
    while (cursor->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      const int64_t id = cursor->GetFieldValue("ID").AsLargeInt();
      // In table order, GetRecNo is the 1-based position of the record.
      ASSERT_EQ(cursor->GetRecNo(), static_cast<int64_t>(ids.size()) + 1) << where;
      ASSERT_TRUE(model.count(id)) << where;
      EXPECT_EQ(cursor->GetFieldValue("NAME").AsString(), model[id].first) << where;
      ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), model.size()) << where;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << where;
    // Index order by (N, ID).
    cursor->SetIndexName("BY_N");
    std::vector<std::pair<int64_t, int64_t>> keys, expected;
    while (cursor->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      keys.emplace_back(cursor->GetFieldValue("N").AsLargeInt(),
                        cursor->GetFieldValue("ID").AsLargeInt());
    // The model is turned into (N, ID) pairs sorted the way BY_N orders its keys.
    for (const auto& [id, value] : model) expected.emplace_back(value.second, id);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << where;
    if (!model.empty()) {
      // With BY_N active, record number k is the k-th key in index order, so its N must equal
      // expected[k-1].first; k = 1 gives the smallest N.
      const int64_t number = static_cast<int64_t>(random() % model.size()) + 1;
      cursor->SetRecNo(number);
      EXPECT_EQ(cursor->GetRecNo(), number) << where;
      EXPECT_EQ(cursor->GetFieldValue("N").AsLargeInt(),
                expected[static_cast<size_t>(number - 1)].first)
          << where;
    }
  };
  for (int step = 0; step < 400; ++step) {
    const int op = static_cast<int>(random() % 10);
    // Values 0..4 insert, 5..7 update N and 8..9 delete. An empty model always inserts, because
    // the picks below need at least one record.
    if (op < 5 || model.empty()) {
      const int64_t n = random() % 20;
      const std::string name = "p" + std::to_string(nextId);
      ASSERT_EQ(Insert(*cursor, nextId, name, n), 0);
      model[nextId++] = {name, n};
      continue;
    }
    // A random record by number in table order.
    cursor->SetIndexName("");
    // The record number is drawn from 1..model.size() in table order.
    cursor->SetRecNo(static_cast<int64_t>(random() % model.size()) + 1);
    const int64_t id = cursor->GetFieldValue("ID").AsLargeInt();
    if (op < 8) {
      const int64_t n = random() % 20;
      cursor->Edit();
      cursor->SetFieldValue("N", Int(n));
      ASSERT_EQ(cursor->Post(false), 0);
      model[id].second = n;
    } else {
      ASSERT_EQ(cursor->Delete(), 0);
      model.erase(id);
    }
    // The full check runs at steps 0, 40, ..., 360, and once more at the end.
    if (step % 40 == 0) check("step");
  }
  check("end");
}

}  // namespace
}  // namespace vlm::test
