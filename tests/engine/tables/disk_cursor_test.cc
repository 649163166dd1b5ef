// Cursors on tables of a real database file: the shared fixture written by another
// implementation read through the cursor API, large values through streams, and a table of the
// password book's shape that reads back identically after closing and reopening.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"
#include "support/variant_values.h"

namespace vlm::test {
namespace {

// Each test works on its own database file in a temporary directory; cursors live in cursors_ so
// that a reference handed out by NewCursor stays valid until Close, which TearDown calls after
// every test.
class DiskCursorTest : public ::testing::Test {
 protected:
  // The setters must run before db_.Open(); engine_ is taken from the opened session's data, so it
  // is only valid between Open and Close.
  void Open(const std::string& password) {
    db_.SetDatabaseName("db");
    db_.SetDatabaseFileName(path_);
    db_.SetPassword(password);
    db_.SetCryptoAlgorithm(1);
    db_.SetSilentMode(true);
    db_.Open();
    engine_ = VLMTableEngineFor(db_.SessionObject()->Data());
  }
  // CreateDatabase makes the file with the same settings, and the Open afterwards leaves the test
  // with an open database and an engine, exactly as Open alone would.
  void Create(const std::string& password) {
    db_.SetDatabaseName("db");
    db_.SetDatabaseFileName(path_);
    db_.SetPassword(password);
    db_.SetCryptoAlgorithm(1);
    db_.SetSilentMode(true);
    db_.CreateDatabase();
    Open(password);
  }
  // Release runs in the reverse of construction: cursors, built from db_ and *engine_, go first,
  // then the engine handle, then the database; a test may Close and Open again, and TearDown then
  // closes the reopened file.
  void Close() {
    cursors_.clear();
    engine_.reset();
    db_.Close();
  }
  void TearDown() override { Close(); }
  TVLMLocalCursor& NewCursor(const std::string& table) {
    // Each cursor is heap-allocated, so growing the vector moves only pointers and earlier
    // references stay valid.
    cursors_.push_back(std::make_unique<TVLMLocalCursor>(VLMConnectionSession(db_, *engine_)));
    cursors_.back()->SetTableName(table);
    return *cursors_.back();
  }
  std::string ReadBlob(TVLMLocalCursor& cursor, int32_t fieldNo) {
    TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Read, fieldNo);
    // The buffer is sized from the stream, so an empty value yields an empty string; the read must
    // return every byte, and the stream is closed before returning so the field can be opened
    // again.
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
    cursor.CloseBlob(fieldNo);
    return bytes;
  }
  void WriteBlob(TVLMLocalCursor& cursor, int32_t fieldNo, const std::string& bytes) {
    // The test calls this after InitRecord and before Post, so the value is in place when the
    // record is posted.
    TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, fieldNo);
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    cursor.CloseBlob(fieldNo);
  }

  TempDir dir_;
  // Members initialise in declaration order, so dir_ exists before path_ asks it for a file name.
  std::string path_ = dir_.File("book.vlm");
  TVLMDatabase db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::vector<std::unique_ptr<TVLMLocalCursor>> cursors_;
};

TEST_F(DiskCursorTest, ReadsTheSharedFixture) {
  const std::string fixture = "/work/shared/fixtures/book-three-records.vlm";
  // The test skips rather than fails when the file is absent, and works on a copy so the shared
  // file is never modified.
  if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "fixture not present";
  std::filesystem::copy_file(fixture, path_);
  Open("master pw");
  TVLMLocalCursor& passwds = NewCursor("passwds");
  passwds.OpenTable();
  EXPECT_EQ(passwds.RecordCount(), 3);
  const TVLMFieldDefs& fields = passwds.TableFields();
  const int32_t notes = fields.IndexOfName("itemNotes");
  // A negative index means the field was not found; stopping here keeps ReadBlob from receiving
  // it.
  ASSERT_GE(notes, 0);
  // After First, GetRecord(Next) returns the first record, so each Next below steps on by one
  // record.
  passwds.First();
  ASSERT_EQ(passwds.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(passwds.GetFieldValue("itemCat").AsString(), "Misc");
  EXPECT_EQ(passwds.GetFieldValue("itemName").AsString(), "Example site");
  EXPECT_EQ(passwds.GetFieldValue("UserName").AsString(), "joe");
  EXPECT_EQ(passwds.GetFieldValue("passes").AsString(), "s3cret!");
  EXPECT_EQ(passwds.GetFieldValue("ItemId").AsLargeInt(), 1);
  EXPECT_EQ(ReadBlob(passwds, notes), "short note");
  ASSERT_EQ(passwds.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(passwds.GetFieldValue("itemCat").AsString(), "Banking");
  EXPECT_TRUE(passwds.IsNull(fields.IndexOfName("UserName")));
  const std::string longNote = ReadBlob(passwds, notes);
  EXPECT_GT(longNote.size(), 4096u);
  // rfind with start 0 can only match at position 0, which makes this a starts-with check.
  EXPECT_EQ(longNote.rfind("long note line\n", 0), 0u);
  ASSERT_EQ(passwds.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  // A fourth Next reaching EOF confirms through navigation the count of three.
  EXPECT_EQ(passwds.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);

  TVLMLocalCursor& categories = NewCursor("categories");
  categories.OpenTable();
  EXPECT_EQ(categories.RecordCount(), 8);
  TVLMLocalCursor& details = NewCursor("details");
  details.OpenTable();
  EXPECT_EQ(details.RecordCount(), 0);
  EXPECT_EQ(details.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
}

TEST_F(DiskCursorTest, BlobStreamsConflictOnlyWhenBothWrite) {
  Create("pw");
  TVLMFieldDefs fields;
  fields.AddNew("ID", TVLMColumnType::AutoInc);
  fields.AddNew("NOTES", TVLMColumnType::Memo);
  TVLMLocalCursor& cursor = NewCursor("notes");
  cursor.CreateTable(fields, {}, {});
  cursor.OpenTable();
  cursor.InitRecord();
  // Post(true) inserts the new record and Post(false) below posts the edit; 0 means success.
  ASSERT_EQ(cursor.Post(true), 0);
  // An empty MEMO stays NULL.
  EXPECT_TRUE(cursor.IsNull(1));
  cursor.Edit();
  cursor.OpenBlob(TVLMBlobOpenMode::ReadWrite, 1).Write("abc", 3);
  // While one writable stream is open, a second writable open of the same field, in either mode,
  // fails with the same native error.
  EXPECT_EQ(NativeErrorOf([&] { cursor.OpenBlob(TVLMBlobOpenMode::ReadWrite, 1); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { cursor.OpenBlob(TVLMBlobOpenMode::Write, 1); }), 10115);
  // A read stream may open beside the writer, but writing through it gives that error too and
  // resizing it a different one.
  TVLMLocalBLOBStream& reader = cursor.OpenBlob(TVLMBlobOpenMode::Read, 1);
  EXPECT_EQ(NativeErrorOf([&] { reader.Write("x", 1); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { reader.SetSize(0); }), 10116);
  cursor.CloseBlob(1);
  ASSERT_EQ(cursor.Post(false), 0);
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordOk);
  EXPECT_EQ(ReadBlob(cursor, 1), "abc");
}

// A table of the password book's shape with notes from empty to 200 KB, some records deleted
// and inserted again, reads back identically after the file is closed and opened again.
TEST_F(DiskCursorTest, PasswordTableReadsBackAfterReopen) {
  Create("pw");
  TVLMFieldDefs fields;
  fields.AddNew("itemCat", TVLMColumnType::String, 50);
  fields.AddNew("itemName", TVLMColumnType::String, 100);
  fields.AddNew("passes", TVLMColumnType::String, 100);
  fields.AddNew("itemNotes", TVLMColumnType::Memo);
  fields.AddNew("ItemId", TVLMColumnType::AutoInc);
  TVLMIndexDefs indexes;
  indexes.AddNew("BY_NAME", {{"itemName"}});
  TVLMLocalCursor& cursor = NewCursor("passwds");
  cursor.CreateTable(fields, indexes, {});
  cursor.OpenTable();
  // A fixed seed makes names, note sizes and the deleted records the same on every run.
  std::mt19937 random(99);
  std::map<int64_t, std::pair<std::string, std::string>> model;  // id -> name, notes
  auto insert = [&](int i) {
    cursor.InitRecord();
    const std::string name = "site " + std::to_string(random() % 1000) + "/" + std::to_string(i);
    const size_t sizes[] = {0, 10, 300, 5000, 70000, 200000};
    // Every fiftieth record (i = 0, 50, 100, ...) draws from all six sizes, up to 200000 bytes;
    // the rest draw from the first four, at most 5000.
    const size_t size = sizes[i % 50 == 0 ? random() % 6 : random() % 4];
    std::string notes(size, '\0');
    for (char& c : notes) c = static_cast<char>('a' + random() % 26);
    cursor.SetFieldValue("itemCat", Text("Misc"));
    cursor.SetFieldValue("itemName", Text(name));
    cursor.SetFieldValue("passes", Text("pw" + std::to_string(i)));
    // An empty note is not written, so the field stays NULL, and ReadBlob after reopening returns
    // the empty string the model holds.
    if (!notes.empty()) WriteBlob(cursor, 3, notes);
    ASSERT_EQ(cursor.Post(true), 0);
    // The autoinc id is known only after Post, so it becomes the model key here.
    model[cursor.GetFieldValue("ItemId").AsLargeInt()] = {name, notes};
  };
  db_.StartTransaction();
  for (int i = 0; i < 600; ++i) insert(i);
  db_.Commit();
  for (int i = 0; i < 100; ++i) {
    // Record numbers run from 1 to the record count, which equals model.size() after every delete,
    // so the pick always lands on a live record.
    cursor.SetRecNo(static_cast<int64_t>(random() % model.size()) + 1);
    model.erase(cursor.GetFieldValue("ItemId").AsLargeInt());
    ASSERT_EQ(cursor.Delete(), 0);
  }
  for (int i = 600; i < 650; ++i) insert(i);
  // Closing and opening again makes the checks below read from the file rather than from memory.
  Close();

  Open("pw");
  TVLMLocalCursor& reopened = NewCursor("passwds");
  reopened.OpenTable();
  ASSERT_EQ(reopened.RecordCount(), static_cast<int64_t>(model.size()));
  size_t seen = 0;
  reopened.First();
  while (reopened.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
    const int64_t id = reopened.GetFieldValue("ItemId").AsLargeInt();
    // Each id read must be one the model holds; the count check after the loop shows none is
    // missing.
    ASSERT_EQ(model.count(id), 1u) << id;
    EXPECT_EQ(reopened.GetFieldValue("itemName").AsString(), model[id].first);
    EXPECT_EQ(ReadBlob(reopened, 3), model[id].second) << id;
    ++seen;
  }
  EXPECT_EQ(seen, model.size());
  reopened.SetIndexName("BY_NAME");
  // An empty previous compares less than or equal to any name, so the first record needs no
  // special case.
  std::string previous;
  reopened.First();
  while (reopened.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
    const std::string name = reopened.GetFieldValue("itemName").AsString();
    EXPECT_LE(previous, name);
    previous = name;
  }
}

}  // namespace
}  // namespace vlm::test
