// Walks in table order that keep their place between steps: a walk that keeps a run of listed
// pages and the last record of a page must answer every step as a walk without kept state does,
// however the table changed in between; and read streams a cursor closes and opens again must
// show each record's own value, never bytes of the value they showed before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "support/temp_dir.h"
#include "table_storage_fixture.h"

namespace vlm::test {
namespace {

using RecordWalkTest = TableStorageTest;

// Steps a kept walk through the table while records come and go and sessions roll back; at
// every step the answer from the same record without a kept walk is the reference. Runs of more
// than 64 pages make the walk read the list on from where a run ended.
TEST_F(RecordWalkTest, AKeptWalkAnswersAsAFreshSearchWhateverChangedBetweenSteps) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  TVLMDiskRecordManager& records = table.Records();
  ASSERT_EQ(records.RecordsPerPage(), 6u);
  std::vector<TVLMRecordId> live;
  for (int i = 0; i < 6 * 150; ++i) live.push_back(InsertText(table, std::to_string(i)));
  // Holes: some pages lose a few records, some all of theirs.
  for (size_t i = 0; i < live.size(); i += 7) DeleteRecord(table, live[i]);
  for (size_t i = 300; i < 330; ++i)
    if (i % 7 != 0) DeleteRecord(table, live[i]);
  Commit();
  live = RecordIds(table);

  std::mt19937 random(7);
  std::vector<uint8_t> kept = NewRecord(table.Fields());
  std::vector<uint8_t> fresh = NewRecord(table.Fields());
  TVLMRecordWalk walk;
  for (int pass = 0; pass < 3; ++pass) {
    TVLMRecordRequest step{TVLMGetRecordMode::Next, true, false, {}, kept.data(), &walk};
    TVLMRecordRequest plain{TVLMGetRecordMode::Next, true, false, {}, fresh.data(), nullptr};
    int steps = 0;
    for (;;) {
      TVLMRecordId expected, found;
      const int want = records.GetRecord(kSession, plain, expected);
      const int got = records.GetRecord(kSession, step, found);
      ASSERT_EQ(got, want) << "pass " << pass << " step " << steps;
      if (got != kVLMRecordFound) break;
      ASSERT_EQ(found, expected) << "pass " << pass << " step " << steps;
      ASSERT_EQ(Text(table.Fields(), kept, 0), Text(table.Fields(), fresh, 0));
      step.First = plain.First = false;
      step.RecordId = plain.RecordId = found;
      ++steps;
      // Between steps: nothing most of the time, else a change somewhere in the table.
      const unsigned change = random() % 40;
      if (change == 0) {
        InsertText(table, "new " + std::to_string(steps));
      } else if (change == 1 && records.RecordCount() > 1) {
        // Often the record the walk stands on, or the one after it.
        const std::vector<TVLMRecordId> ids = RecordIds(table);
        auto at = std::find(ids.begin(), ids.end(), found);
        const size_t pick = random() % 3 == 0 || at == ids.end()
                                ? random() % ids.size()
                                : (at - ids.begin() + 1) % ids.size();
        DeleteRecord(table, ids[pick]);
      } else if (change == 2) {
        // A whole page of new records, then the session takes them back.
        for (int i = 0; i < 7; ++i) InsertText(table, "gone " + std::to_string(i));
        data_->Pages().RollbackSession(kSession);
        table.ReadHeaderData(kSession);
      } else if (change == 3) {
        Commit();
      }
    }
    EXPECT_EQ(records.IndexedRecordCount(kSession), records.RecordCount());
  }
  Commit();
}

// What a walk kept at the last record of a page knows goes stale through changes made between
// two steps: the next page losing all its records, or a rollback bringing back a record after
// the one the walk stands on.
TEST_F(RecordWalkTest, AWalkAtTheEndOfAPageSeesChangesMadeSinceItsLastStep) {
  enum class Change { EmptyNextPage, RollBackDeleteAfter };
  for (Change change : {Change::EmptyNextPage, Change::RollBackDeleteAfter}) {
    SCOPED_TRACE(static_cast<int>(change));
    CreateDatabase();
    TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
    std::vector<TVLMRecordId> ids;
    for (int i = 0; i < 6 * 5; ++i) ids.push_back(InsertText(table, std::to_string(i)));
    Commit();
    // Records 6..11 are the second page; the walk will stand on record 10 or 11.
    if (change == Change::RollBackDeleteAfter) DeleteRecord(table, ids[11]);
    TVLMRecordWalk walk;
    TVLMRecordRequest step{TVLMGetRecordMode::Next, true, false, {}, nullptr, &walk};
    TVLMRecordId found;
    const TVLMRecordId stop = change == Change::EmptyNextPage ? ids[11] : ids[10];
    do {
      ASSERT_EQ(table.Records().GetRecord(kSession, step, found), kVLMRecordFound);
      step.First = false;
      step.RecordId = found;
    } while (found != stop);
    TVLMRecordId expected;
    if (change == Change::EmptyNextPage) {
      for (int i = 12; i < 18; ++i) DeleteRecord(table, ids[i]);
      expected = ids[18];
    } else {
      data_->Pages().RollbackSession(kSession);
      table.ReadHeaderData(kSession);
      expected = ids[11];
    }
    ASSERT_EQ(table.Records().GetRecord(kSession, step, found), kVLMRecordFound);
    EXPECT_EQ(found, expected);
    Commit();
    CloseDatabase();
    std::filesystem::remove(path_);
  }
}

// A damaged run (page numbers that do not rise) is never kept: the walk still ends.
TEST_F(RecordWalkTest, AWalkOverAListThatDoesNotRiseStillEnds) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", FixedLengthDefinition(600));
  for (int i = 0; i < 6 * 4; ++i) InsertText(table, std::to_string(i));
  Commit();
  std::vector<int32_t> pages;
  for (const TVLMRecordId& id : RecordIds(table))
    if (pages.empty() || pages.back() != id.PageNo) pages.push_back(id.PageNo);
  ASSERT_EQ(pages.size(), 4u);
  // The list's only leaf is its root: point its third entry back at the first page.
  const int32_t root = table.Records().PageIndexRoot();
  const std::vector<uint8_t> leaf = PageData(root);
  size_t third = 0;
  for (size_t at = 0; at + 4 <= leaf.size(); ++at)
    if (GetI32(leaf.data() + at) == pages[2]) {
      third = at;
      break;
    }
  ASSERT_NE(third, 0u);
  std::vector<uint8_t> bytes(4);
  PutI32(bytes.data(), pages[0]);
  Damage(root, static_cast<int32_t>(third), bytes);
  data_->Pages().CommitSession(kSession);

  TVLMRecordWalk walk;
  TVLMRecordRequest step{TVLMGetRecordMode::Next, true, false, {}, nullptr, &walk};
  TVLMRecordId found;
  int steps = 0;
  int result = kVLMRecordFound;
  while (steps < 1000) {
    try {
      result = table.Records().GetRecord(kSession, step, found);
    } catch (const EVLMException&) {
      result = -1;  // refusing the damaged list is as good as ending
    }
    if (result != kVLMRecordFound) break;
    step.First = false;
    step.RecordId = found;
    ++steps;
  }
  EXPECT_LT(steps, 1000);
  EXPECT_NE(result, kVLMRecordFound);
}

class ReadStreamReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.SetDatabaseName("db");
    db_.SetDatabaseFileName(dir_.File("notes.vlm"));
    db_.SetPassword("pw");
    db_.SetCryptoAlgorithm(1);
    db_.SetSilentMode(true);
    db_.CreateDatabase();
    db_.Open();
    engine_ = VLMTableEngineFor(db_.SessionObject()->Data());
    cursor_ = std::make_unique<TVLMLocalCursor>(VLMConnectionSession(db_, *engine_));
    cursor_->SetTableName("notes");
  }
  void TearDown() override {
    cursor_.reset();
    engine_.reset();
    db_.Close();
  }
  std::string Read(int32_t fieldNo) {
    TVLMLocalBLOBStream& stream = cursor_->OpenBlob(TVLMBlobOpenMode::Read, fieldNo);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
    // Nothing lies beyond the value.
    char extra = 0;
    EXPECT_EQ(stream.Read(&extra, 1), 0);
    cursor_->CloseBlob(fieldNo);
    return bytes;
  }

  TempDir dir_;
  TVLMDatabase db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::unique_ptr<TVLMLocalCursor> cursor_;
};

// Values of every kind in turn through the streams the cursor keeps: shared items longer and
// shorter than the one before, NULL, values with pages of their own, a compressed field, and a
// value changed in the buffer and not yet posted.
TEST_F(ReadStreamReuseTest, EachRecordShowsItsOwnValue) {
  TVLMFieldDefs fields;
  fields.AddNew("ID", TVLMColumnType::AutoInc);
  fields.AddNew("PLAIN", TVLMColumnType::Memo);
  TVLMFieldDef& packed = fields.AddNew("PACKED", TVLMColumnType::Memo);
  packed.SetBlobCompressionAlgorithm(1);
  packed.SetBlobCompressionMode(6);
  cursor_->CreateTable(fields, {}, {});
  cursor_->OpenTable();
  const std::vector<std::string> notes = {std::string(180, 'a'),
                                          "short",
                                          "",
                                          std::string(20000, 'L') + "end",
                                          "tiny",
                                          std::string(3000, 'm'),
                                          "x",
                                          std::string(9000, 'z'),
                                          "after large"};
  for (size_t i = 0; i < notes.size(); ++i) {
    cursor_->InitRecord();
    for (int32_t field : {1, 2})
      if (!notes[i].empty()) {
        cursor_->OpenBlob(TVLMBlobOpenMode::Write, field)
            .Write(notes[i].data(), static_cast<int64_t>(notes[i].size()));
        cursor_->CloseBlob(field);
      }
    ASSERT_EQ(cursor_->Post(true), 0);
  }
  for (int pass = 0; pass < 2; ++pass) {
    cursor_->First();
    for (size_t i = 0; i < notes.size(); ++i) {
      ASSERT_EQ(cursor_->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
      for (int32_t field : {1, 2}) {
        EXPECT_EQ(cursor_->IsNull(field), notes[i].empty());
        EXPECT_EQ(Read(field), notes[i]) << "record " << i << " field " << field;
      }
      // A value written into the buffer and not posted is what a read shows; the next record
      // shows its own again.
      if (pass == 1 && i == 4) {
        cursor_->Edit();
        cursor_->OpenBlob(TVLMBlobOpenMode::Write, 1).Write("pending", 7);
        cursor_->CloseBlob(1);
        EXPECT_EQ(Read(1), "pending");
        cursor_->Cancel();
      }
    }
    EXPECT_EQ(cursor_->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
  }
  // Two read streams open at once on different fields each keep their own value.
  cursor_->First();
  ASSERT_EQ(cursor_->GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  TVLMLocalBLOBStream& one = cursor_->OpenBlob(TVLMBlobOpenMode::Read, 1);
  TVLMLocalBLOBStream& two = cursor_->OpenBlob(TVLMBlobOpenMode::Read, 2);
  EXPECT_EQ(one.Size(), 180);
  EXPECT_EQ(two.Size(), 180);
  cursor_->CloseBlob(1);
  cursor_->CloseBlob(2);
}

}  // namespace
}  // namespace vlm::test
