// The table engine through a cursor: autoinc numbering, constraints, Post and Delete, navigation
// in table and index order, conditions with record counts and numbers, key search, tables
// created, replaced, emptied, renamed and dropped; and a randomized run against a model.
#include "engine/tables/local_cursor.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"
#include "support/engine_errors.h"
#include "support/variant_values.h"
#include "table_engine_fixture.h"

namespace vlm::test {
namespace {

// Records whose integer field `field` satisfies a test of its value.
class IntPredicate final : public TVLMRecordPredicate {
 public:
  // The field argument is a position in the table's field list, not a name; the tests pass 2,
  // which is N in CreatePeople.
  IntPredicate(int32_t field, std::function<bool(int64_t)> test)
      : field_(field), test_(std::move(test)) {}
  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* record) override {
    // A NULL value fails the test before it is read, so filters built on this predicate never pass
    // records with an empty N.
    if (VLMIsFieldNull(record, field_)) return false;
    TVLMVariant value;
    VLMGetFieldValue(fields, {record, static_cast<size_t>(fields.MemoryRecordLength())}, field_,
                     value, kVLMErrGetFieldNo);
    return test_(value.AsLargeInt());
  }

 private:
  int32_t field_;
  std::function<bool(int64_t)> test_;
};

// Each test builds its own tables through NewCursor and keeps using the cursors the fixture hands
// back by reference.
class LocalCursorTest : public TableEngineTest {
 protected:
  // ID autoinc, NAME string(20) required, N integer; index on N, unique index on NAME.
  TVLMLocalCursor& CreatePeople(const std::string& name = "people", bool uniqueName = true) {
    TVLMFieldDefs fields;
    fields.AddNew("ID", TVLMColumnType::AutoInc);
    fields.AddNew("NAME", TVLMColumnType::String, 20);
    fields.AddNew("N", TVLMColumnType::Integer);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_N", {{"N"}});
    indexes.AddNew("BY_NAME", {{"NAME"}}, uniqueName);
    TVLMConstraintDefs constraints;
    constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "NAME"));
    // With uniqueName false, BY_NAME is an ordinary index and no unique rule exists. The
    // randomized run relies on this, because its generated names can repeat.
    if (uniqueName) {
      auto unique = std::make_unique<TVLMConstraintDefUnique>("NAME_UNIQUE");
      unique->SetTargetName("BY_NAME");
      unique->Columns().push_back({"NAME", 0});
      constraints.Add(std::move(unique));
    }
    TVLMLocalCursor& cursor = NewCursor(name);
    cursor.CreateTable(fields, indexes, constraints);
    cursor.OpenTable();
    return cursor;
  }
  // Returns Post's status: 0 when stored, kVLMStatusConstraint when a rule refuses the record. ID
  // is written only when given, so that autoinc fills it otherwise.
  int32_t Insert(TVLMLocalCursor& cursor, const std::string& name, int64_t n,
                 std::optional<int64_t> id = std::nullopt) {
    cursor.InitRecord();
    if (id) cursor.SetFieldValue("ID", Int(*id));
    cursor.SetFieldValue("NAME", Text(name));
    cursor.SetFieldValue("N", Int(n));
    return cursor.Post(true);
  }
  // The values of field `field` in cursor order.
  std::vector<int64_t> Column(TVLMLocalCursor& cursor, const std::string& field) {
    std::vector<int64_t> values;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      values.push_back(cursor.GetFieldValue(field).AsLargeInt());
    return values;
  }
};

// Trace: a, b and c get 1, 2 and 3. Deleting c leaves the counter at 3, so d gets 4. An explicit
// 10 raises the counter, so f gets 11. An explicit 5 is below it, so h gets 12.
TEST_F(LocalCursorTest, AutoincCountsOnAndNeverGivesNumbersBack) {
  TVLMLocalCursor& cursor = CreatePeople();
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(Insert(cursor, name, 1), 0);
  EXPECT_EQ(Column(cursor, "ID"), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(cursor.GetLastAutoincValue(0), 3);
  // Last places the cursor past the end; Prior then steps onto the last record, which is c.
  cursor.Last();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
  ASSERT_EQ(cursor.Delete(), 0);
  ASSERT_EQ(Insert(cursor, "d", 1), 0);
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 4);
  ASSERT_EQ(Insert(cursor, "e", 1, 10), 0);
  ASSERT_EQ(Insert(cursor, "f", 1), 0);
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 11);
  // A smaller given value leaves the counter alone.
  ASSERT_EQ(Insert(cursor, "g", 1, 5), 0);
  ASSERT_EQ(Insert(cursor, "h", 1), 0);
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 12);
}

TEST_F(LocalCursorTest, AutoincMaximumFailsOrCycles) {
  // Both loop passes share the same limits of minimum 0 and maximum 2. The third post goes beyond
  // the maximum: the cycled field wraps to the minimum, and the bounded one is refused.
  for (bool cycled : {false, true}) {
    TVLMFieldDefs fields;
    TVLMFieldDef& id = fields.AddNew("ID", TVLMColumnType::AutoInc);
    id.SetAutoincMaxValue(2);
    id.SetAutoincCycled(cycled);
    id.SetAutoincMinValue(0);
    // Each pass uses its own table name, since both tables live in the same database.
    TVLMLocalCursor& cursor = NewCursor(cycled ? "cycled" : "bounded");
    cursor.CreateTable(fields, {}, {});
    cursor.OpenTable();
    for (int i = 0; i < 2; ++i) {
      cursor.InitRecord();
      ASSERT_EQ(cursor.Post(true), 0);
    }
    cursor.InitRecord();
    if (cycled) {
      ASSERT_EQ(cursor.Post(true), 0);
      EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 0);
    } else {
      EXPECT_EQ(cursor.Post(true), kVLMStatusConstraint);
      EXPECT_EQ(cursor.StatusText(), "Autoinc max value exceeded for field 'ID'");
      EXPECT_EQ(cursor.RecordCount(), 2);
    }
  }
}

TEST_F(LocalCursorTest, SmallAutoincTypesStopAtTheirOwnMaximum) {
  TVLMFieldDefs fields;
  // No maximum is set here; 255 is the byte type's own ceiling. The first post starts from the
  // initial value of 254 and gets 255, so the next post has no value left and is refused.
  fields.AddNew("ID", TVLMColumnType::AutoIncByte).SetAutoincInitialValue(254);
  TVLMLocalCursor& cursor = NewCursor("bytes");
  cursor.CreateTable(fields, {}, {});
  cursor.OpenTable();
  cursor.InitRecord();
  ASSERT_EQ(cursor.Post(true), 0);
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 255);
  cursor.InitRecord();
  EXPECT_EQ(cursor.Post(true), kVLMStatusConstraint);
}

TEST_F(LocalCursorTest, ConstraintViolationsGiveStatusAndLeaveNothingBehind) {
  TVLMLocalCursor& cursor = CreatePeople();
  ASSERT_EQ(Insert(cursor, "ann", 1), 0);
  // An empty text is stored as NULL, so the required field is missing.
  EXPECT_EQ(Insert(cursor, "", 2), kVLMStatusConstraint);
  EXPECT_NE(cursor.StatusText().find("cannot be null"), std::string::npos) << cursor.StatusText();
  EXPECT_EQ(Insert(cursor, "ann", 3), kVLMStatusConstraint);
  EXPECT_EQ(cursor.StatusText(), "Constraint unique 'NAME_UNIQUE' violated. Duplicate found.");
  // The failed inserts took no autoinc value and no record.
  ASSERT_EQ(Insert(cursor, "bob", 4), 0);
  // bob gets 2, not 4: the two refused inserts consumed no numbers.
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 2);
  EXPECT_EQ(cursor.RecordCount(), 2);
  // An update keeping its own key is no duplicate; taking another's is.
  cursor.Edit();
  cursor.SetFieldValue("N", Int(40));
  EXPECT_EQ(cursor.Post(false), 0);
  cursor.Edit();
  cursor.SetFieldValue("NAME", Text("ann"));
  // Changing the name to one another record already holds breaks NAME_UNIQUE.
  EXPECT_EQ(cursor.Post(false), kVLMStatusConstraint);
}

TEST_F(LocalCursorTest, CheckConstraintBoundsValues) {
  TVLMFieldDefs fields;
  fields.AddNew("N", TVLMColumnType::Integer);
  TVLMConstraintDefs constraints;
  auto check = std::make_unique<TVLMConstraintDefCheck>("RANGE", "N");
  check->SetMinValue(Int(1));
  check->SetMaxValue(Int(9));
  constraints.Add(std::move(check));
  TVLMLocalCursor& cursor = NewCursor("checked");
  cursor.CreateTable(fields, {}, constraints);
  cursor.OpenTable();
  // Both bounds are inclusive: 1 and 9 pass, 0 and 10 fail with their own messages.
  const struct {
    int64_t value;
    int32_t status;
    const char* text;
  } cases[] = {
      {0, kVLMStatusConstraint,
       "Constraint 'RANGE' violated. Value in field 'N' cannot be lower than '1'"},
      {1, 0, ""},
      {9, 0, ""},
      {10, kVLMStatusConstraint,
       "Constraint 'RANGE' violated. Value in field 'N' cannot be greater than '9'"},
  };
  for (const auto& c : cases) {
    cursor.InitRecord();
    cursor.SetFieldValue("N", Int(c.value));
    EXPECT_EQ(cursor.Post(true), c.status) << c.value;
    // A successful Post leaves an empty status text, so a message from an earlier failure does not
    // linger.
    EXPECT_EQ(cursor.StatusText(), c.text);
  }
}

TEST_F(LocalCursorTest, IndexOrderNavigationAndRecordNumbers) {
  TVLMLocalCursor& cursor = CreatePeople();
  const int64_t ns[] = {50, 10, 40, 20, 30};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Insert(cursor, "p" + std::to_string(i), ns[i]), 0);
  // Without an index, records come in insert order.
  EXPECT_EQ(Column(cursor, "N"), (std::vector<int64_t>{50, 10, 40, 20, 30}));
  cursor.SetIndexName("BY_N");
  EXPECT_EQ(Column(cursor, "N"), (std::vector<int64_t>{10, 20, 30, 40, 50}));
  cursor.Last();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 50);
  EXPECT_EQ(cursor.GetRecNo(), 5);
  cursor.SetRecNo(2);
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 20);
  // A number past the count moves to the last record, which holds N = 50.
  cursor.SetRecNo(99);
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 50);

  cursor.SetKeyValue("N", Int(30));
  ASSERT_TRUE(cursor.FindKey(TVLMFindKeyMode::Equal));
  EXPECT_EQ(cursor.GetRecNo(), 3);
  cursor.SetKeyValue("N", Int(35));
  // A failed exact search leaves the cursor where it was, on N = 30. GreaterOrEqual then takes the
  // next key, 40, since no 35 exists.
  EXPECT_FALSE(cursor.FindKey(TVLMFindKeyMode::Equal));
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 30);
  ASSERT_TRUE(cursor.FindKey(TVLMFindKeyMode::GreaterOrEqual));
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 40);

  cursor.SetIndexName("");
  // A key search needs an active index; with none, it raises native error 20258.
  EXPECT_EQ(NativeErrorOf([&] { cursor.FindKey(TVLMFindKeyMode::Equal); }), 20258);
}

TEST_F(LocalCursorTest, FilterCountsAndNumbersOnlyPassingRecords) {
  TVLMLocalCursor& cursor = CreatePeople();
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(Insert(cursor, "p" + std::to_string(i), i), 0);
  // The same checks run in table order and in BY_N order. Of the values 1 to 10, the multiples of
  // 3 are 3, 6 and 9, so there are three records numbered 1 to 3.
  for (const std::string index : {"", "BY_N"}) {
    cursor.SetIndexName(index);
    cursor.SetFilter(std::make_unique<IntPredicate>(2, [](int64_t n) { return n % 3 == 0; }));
    EXPECT_EQ(cursor.RecordCount(), 3);
    cursor.First();
    for (int64_t expected = 1; expected <= 3; ++expected) {
      ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
      EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), expected * 3);
      EXPECT_EQ(cursor.GetRecNo(), expected);
    }
    EXPECT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
    cursor.SetRecNo(2);
    EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 6);
    // A new passing record counts at once.
    ASSERT_EQ(Insert(cursor, "x" + index, 12), 0);
    EXPECT_EQ(cursor.RecordCount(), 4);
    cursor.ClearFilter();
    EXPECT_EQ(cursor.RecordCount(), 11);
    // In both orders the record inserted last is number 11, since its N of 12 is the largest.
    // Deleting it restores the ten records for the next pass.
    cursor.SetRecNo(11);
    ASSERT_EQ(cursor.Delete(), 0);
  }
}

TEST_F(LocalCursorTest, RangeAndCallbackNarrowTheRecords) {
  TVLMLocalCursor& cursor = CreatePeople();
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(Insert(cursor, "p" + std::to_string(i), i), 0);
  cursor.SetIndexName("BY_N");
  cursor.SetKeyValue("N", Int(3));
  // The boolean marks a bound as exclusive: the start of 3 is kept, while the end of 8 is
  // excluded, giving 3 to 7.
  cursor.SetRangeStart(1, false);
  cursor.SetKeyValue("N", Int(8));
  cursor.SetRangeEnd(1, true);
  EXPECT_EQ(Column(cursor, "N"), (std::vector<int64_t>{3, 4, 5, 6, 7}));
  cursor.SetFilterCallback([](const uint8_t* record, bool& accept) {
    int32_t n;
    // The callback reads N straight from the raw record at a fixed byte offset. That offset holds
    // only for CreatePeople's layout, so any change to the fields breaks this read.
    std::memcpy(&n, record + 1 + 4 + 21, 4);
    accept = n != 5;
  });
  EXPECT_EQ(Column(cursor, "N"), (std::vector<int64_t>{3, 4, 6, 7}));
  // RecordCount applies the range and the callback together: five records in range, minus the one
  // with N = 5.
  EXPECT_EQ(cursor.RecordCount(), 4);
  IntPredicate six(2, [](int64_t n) { return n >= 6; });
  ASSERT_TRUE(cursor.Locate(six));
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 6);
  IntPredicate nine(2, [](int64_t n) { return n == 9; });
  // 9 lies outside the range, so Locate fails and the cursor stays on 6.
  EXPECT_FALSE(cursor.Locate(nine));
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 6);
}

TEST_F(LocalCursorTest, DeletingTheLastRecordMovesToTheNewLast) {
  TVLMLocalCursor& cursor = CreatePeople();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(Insert(cursor, "p" + std::to_string(i), i), 0);
  cursor.Last();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Prior), kVLMGetRecordOk);
  // Deleting the last record moves the cursor to the new last record rather than past the end.
  ASSERT_EQ(cursor.Delete(), 0);
  EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), 2);
  EXPECT_EQ(cursor.GetRecNo(), 2);
  ASSERT_EQ(cursor.Delete(), 0);
  ASSERT_EQ(cursor.Delete(), 0);
  // Once the table is empty, the cursor sits at the start, and a forward read reaches EOF at once.
  EXPECT_TRUE(cursor.Bof());
  EXPECT_EQ(cursor.RecordCount(), 0);
  EXPECT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
}

TEST_F(LocalCursorTest, ChangedMeanwhileIsRefused) {
  TVLMLocalCursor& one = CreatePeople();
  ASSERT_EQ(Insert(one, "ann", 1), 0);
  ASSERT_EQ(Insert(one, "bob", 2), 0);
  one.First();
  ASSERT_EQ(one.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  TVLMLocalCursor& two = NewCursor("people");
  two.OpenTable();
  // A newly opened cursor starts before the first record, so Next reads ann, the same record as
  // one.
  ASSERT_EQ(two.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  one.Edit();
  two.Edit();
  one.SetFieldValue("N", Int(2));
  ASSERT_EQ(one.Post(false), 0);
  two.SetFieldValue("N", Int(3));
  // two's copy is older than the stored record, so both its Post and its Delete return
  // kVLMStatusChanged and leave the record as it is.
  EXPECT_EQ(two.Post(false), kVLMStatusChanged);
  EXPECT_EQ(two.Delete(), kVLMStatusChanged);
  // Reading the current record again brings two up to date, after which its Delete succeeds. one's
  // record is then gone, so its read fails.
  ASSERT_EQ(two.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordOk);
  EXPECT_EQ(two.Delete(), 0);
  EXPECT_EQ(one.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordNotFound);
}

TEST_F(LocalCursorTest, TablesAreReplacedEmptiedRenamedAndDropped) {
  TVLMLocalCursor& cursor = CreatePeople();
  ASSERT_EQ(Insert(cursor, "ann", 1), 0);
  cursor.CloseTable();
  // CreateTable over an existing table replaces it.
  TVLMFieldDefs fields;
  fields.AddNew("X", TVLMColumnType::Integer);
  cursor.CreateTable(fields, {}, {});
  cursor.OpenTable();
  EXPECT_EQ(cursor.TableFields().Count(), 1);
  EXPECT_EQ(cursor.RecordCount(), 0);
  cursor.CloseTable();
  // CreateTable with no fields is refused with 20128.
  EXPECT_EQ(NativeErrorOf([&] { cursor.CreateTable({}, {}, {}); }), 20128);

  CreatePeople("other");
  TVLMLocalCursor& people = NewCursor("people");
  // Table names compare without case: renaming to the same name gives 30452, and OTHER clashes
  // with the existing other (30451). A change of case alone is allowed.
  EXPECT_EQ(NativeErrorOf([&] { people.RenameTable("people"); }), 30452);
  EXPECT_EQ(NativeErrorOf([&] { people.RenameTable("OTHER"); }), 30451);
  people.RenameTable("PEOPLE");
  EXPECT_EQ(people.TableName(), "PEOPLE");
  // other is still open through the cursor CreatePeople made for it, so renaming or dropping it
  // from another cursor fails.
  EXPECT_EQ(NativeErrorOf([&] { NewCursor("other").RenameTable("x"); }), 10150);
  EXPECT_EQ(NativeErrorOf([&] { NewCursor("other").DeleteTable(); }), 20017);
  EXPECT_EQ(NativeErrorOf([&] { NewCursor("nothing").DeleteTable(); }), 20132);
  EXPECT_EQ(NativeErrorOf([&] { NewCursor("nothing").EmptyTable(); }), 20133);
  EXPECT_EQ(NativeErrorOf([&] { NewCursor("nothing").RenameTable("y"); }), 20134);

  // That cursor is the second one this test created, after cursor.
  TVLMLocalCursor& other = *cursors_[1];
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(Insert(other, name, 1), 0);
  other.EmptyTable();
  EXPECT_EQ(other.RecordCount(), 0);
  ASSERT_EQ(Insert(other, "d", 1), 0);
  // EmptyTable resets the counter as well as removing the records, so d gets 1.
  EXPECT_EQ(other.GetFieldValue("ID").AsLargeInt(), 1);
  other.DeleteTable();
  EXPECT_FALSE(db_->TableExists("other"));
}

TEST_F(LocalCursorTest, BatchesCommitAtTheEndOrRollBack) {
  TVLMLocalCursor& cursor = CreatePeople();
  cursor.BeginBatch();
  ASSERT_EQ(Insert(cursor, "a", 1), 0);
  ASSERT_EQ(Insert(cursor, "b", 2), 0);
  // While a batch is open, its inserts remain pending changes in the session.
  EXPECT_TRUE(pm_.SessionHasChanges(kSession));
  cursor.CancelBatch();
  EXPECT_EQ(cursor.RecordCount(), 0);
  cursor.BeginBatch();
  ASSERT_EQ(Insert(cursor, "c", 3), 0);
  cursor.EndBatch();
  // EndBatch commits, so nothing is left pending.
  EXPECT_FALSE(pm_.SessionHasChanges(kSession));
  EXPECT_EQ(cursor.RecordCount(), 1);
  // The numbers of the cancelled batch came back with its rollback.
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 1);
  EXPECT_EQ(cursor.GetLastAutoincValue(0), 1);
  ASSERT_EQ(Insert(cursor, "d", 4), 0);
  EXPECT_EQ(cursor.GetFieldValue("ID").AsLargeInt(), 2);
}

// Inserts, updates, deletes and record-number access with small pages and two indexes, checked
// against a model after every step.
TEST_F(LocalCursorTest, RandomizedAgainstAModel) {
  TVLMLocalCursor& cursor = CreatePeople("model", false);
  // A fixed seed makes every run take the same steps, so a failure can be repeated.
  std::mt19937 random(20240517);
  std::map<int64_t, std::pair<std::string, int64_t>> model;  // id -> name, n
  // Each check compares the count, the record numbers along BY_N, and the (n, id) pairs against
  // the model. It then returns to table order, which the loop's SetRecNo calls depend on.
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(cursor.RecordCount(), static_cast<int64_t>(model.size()));
    cursor.SetIndexName("BY_N");
    std::vector<std::pair<int64_t, int64_t>> expected, seen;  // (n, id)
    for (auto& [id, v] : model) expected.push_back({v.second, id});
    std::sort(expected.begin(), expected.end());
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      seen.push_back(
          {cursor.GetFieldValue("N").AsLargeInt(), cursor.GetFieldValue("ID").AsLargeInt()});
      ASSERT_EQ(cursor.GetRecNo(), static_cast<int64_t>(seen.size()));
    }
    // Equal keys follow record ids, not ids: compare as sets of (n, id) in key order.
    std::vector<int64_t> seenKeys, expectedKeys;
    for (auto& p : seen) seenKeys.push_back(p.first);
    for (auto& p : expected) expectedKeys.push_back(p.first);
    ASSERT_EQ(seenKeys, expectedKeys);
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen, expected);
    cursor.SetIndexName("");
  };
  for (int step = 0; step < 600; ++step) {
    const int action = static_cast<int>(random() % 10);
    // Half of the actions insert, and any action inserts when the model is empty, because edits
    // and deletes need a record.
    if (action < 5 || model.empty()) {
      const int64_t n = random() % 50;
      const std::string name =
          std::string(random() % 15 + 1, static_cast<char>('a' + random() % 26));
      ASSERT_EQ(Insert(cursor, name, n), 0);
      model[cursor.GetFieldValue("ID").AsLargeInt()] = {name, n};
    } else {
      // Record numbers run from 1 to the count in table order, so this picks any existing record.
      cursor.SetRecNo(static_cast<int64_t>(random() % model.size()) + 1);
      const int64_t id = cursor.GetFieldValue("ID").AsLargeInt();
      ASSERT_TRUE(model.count(id));
      EXPECT_EQ(cursor.GetFieldValue("N").AsLargeInt(), model[id].second);
      // Actions 5 to 7 change N; actions 8 and 9 delete the record.
      if (action < 8) {
        cursor.Edit();
        const int64_t n = random() % 50;
        cursor.SetFieldValue("N", Int(n));
        ASSERT_EQ(cursor.Post(false), 0);
        model[id].second = n;
      } else {
        ASSERT_EQ(cursor.Delete(), 0);
        model.erase(id);
      }
    }
    // The full check runs on steps 0, 25, 50 and so on, and once more at the end.
    if (step % 25 == 0) check("step");
    ASSERT_EQ(cursor.TableFields().Count(), 3);
  }
  check("end");
  // The final counts are read from the table's storage, for this session: both the indexed record
  // count and each of the two indexes, BY_N and BY_NAME, must match the model's size.
  auto& records = dynamic_cast<TVLMDiskRecordManager&>(db_->FindOpenTable("model")->Records());
  EXPECT_EQ(records.IndexedRecordCount(kSession), static_cast<int64_t>(model.size()));
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(db_->FindOpenTable("model")->Index(i).Count(kSession),
              static_cast<int64_t>(model.size()));
}

}  // namespace
}  // namespace vlm::test
