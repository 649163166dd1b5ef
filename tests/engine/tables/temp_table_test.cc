// Temporary tables: records past the in-memory limit spill to a temporary file and read back
// identically, in append order and in index order; the file is unlinked and encrypted; edits,
// updates and deletes are refused with their status codes; unique indexes drop duplicates;
// large values, written once or twice, read back; the index pages' manager refuses releasing a
// page it never gave out.
#include "engine/tables/temp_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "engine/tables/memory_page_manager.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/temp_blob_manager.h"
#include "engine/tables/temp_record_manager.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"
#include "support/variant_values.h"

namespace vlm::test {
namespace {

constexpr int32_t kSession = 1;

// Points TMPDIR at a fresh folder for the test's lifetime, so the scratch files can be watched.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* old = std::getenv("TMPDIR");
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv("TMPDIR", dir_.Path().c_str(), 1);
  }
  ~ScratchFolder() {
    if (had_)
      setenv("TMPDIR", old_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  size_t Entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                                             std::filesystem::directory_iterator()));
  }
  // The bytes of every open file of this process that was created in the folder (unlinked files
  // stay reachable through /proc/self/fd).
  std::string OpenFileBytes() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (ec || target.string().rfind(dir_.Path().string(), 0) != 0) continue;
      all += ReadFileBytes(entry.path().string());
    }
    return all;
  }

 private:
  TempDir dir_;
  std::string old_;
  bool had_ = false;
};

TEST(TemporaryRecordManagerTest, RecordsPastTheLimitGoToTheFileAndReadBackInOrder) {
  ScratchFolder folder;
  constexpr int32_t kLength = 12;
  TVLMTemporaryRecordManager records(kLength, /*memoryLimit=*/5, /*growthStep=*/2,
                                     /*writeBlock=*/3, false);
  std::vector<std::vector<uint8_t>> model;
  auto check = [&](int64_t n) {
    std::vector<uint8_t> got(kLength);
    ASSERT_TRUE(records.ReadRecord(kSession, TVLMTemporaryRecordManager::IdOf(n), got.data()));
    EXPECT_EQ(got, model[static_cast<size_t>(n)]) << "record " << n;
  };
  for (int i = 0; i < 38; ++i) {
    std::vector<uint8_t> record(kLength);
    for (int j = 0; j < kLength; ++j) record[j] = static_cast<uint8_t>(i * 7 + j);
    TVLMRecordId id;
    records.Append(record.data(), id);
    EXPECT_EQ(TVLMTemporaryRecordManager::NumberOf(id), i);
    model.push_back(record);
    // Reads in the middle of a write block flush it without losing later appends.
    if (i % 4 == 0) check(i);
  }
  EXPECT_EQ(records.InMemoryCount(), 5);
  EXPECT_TRUE(records.Spilled());
  EXPECT_EQ(records.RecordCount(), 38);
  // Forward and backward walks see every record once, in append order.
  TVLMRecordRequest request;
  request.First = true;
  TVLMRecordId found;
  std::vector<uint8_t> got(kLength);
  request.MemoryRecord = got.data();
  for (int64_t n = 0; n < 38; ++n) {
    ASSERT_EQ(records.GetRecord(kSession, request, found), kVLMRecordFound);
    EXPECT_EQ(got, model[static_cast<size_t>(n)]);
    request.First = false;
    request.RecordId = found;
  }
  EXPECT_EQ(records.GetRecord(kSession, request, found), kVLMAfterLast);
  request.Mode = TVLMGetRecordMode::Prior;
  request.Last = true;
  for (int64_t n = 37; n >= 0; --n) {
    ASSERT_EQ(records.GetRecord(kSession, request, found), kVLMRecordFound);
    EXPECT_EQ(got, model[static_cast<size_t>(n)]);
    request.Last = false;
    request.RecordId = found;
  }
  EXPECT_EQ(records.GetRecord(kSession, request, found), kVLMBeforeFirst);
  EXPECT_EQ(records.RecordNumber(kSession, TVLMTemporaryRecordManager::IdOf(20)), 21);
  EXPECT_EQ(records.RecordByNumber(kSession, 21), TVLMTemporaryRecordManager::IdOf(20));
  EXPECT_FALSE(records.ReadRecord(kSession, TVLMTemporaryRecordManager::IdOf(38), got.data()));
  EXPECT_FALSE(records.Update());
  EXPECT_FALSE(records.Delete());
  // The scratch file is unlinked at once: nothing shows in the folder.
  EXPECT_EQ(folder.Entries(), 0u);
}

TEST(TemporaryRecordManagerTest, RecordIdsCarryTheLowSixBytesOfTheNumber) {
  const int64_t number = (int64_t{0x1234} << 32) | 0xFEDCBA98;
  const TVLMRecordId id = TVLMTemporaryRecordManager::IdOf(number);
  EXPECT_EQ(static_cast<uint32_t>(id.PageNo), 0xFEDCBA98u);
  EXPECT_EQ(id.Slot, 0x1234);
  EXPECT_EQ(TVLMTemporaryRecordManager::NumberOf(id), number);
  EXPECT_EQ(NativeErrorOf([] { TVLMTemporaryRecordManager(0, 10, 10, 10, false); }), 10133);
}

// A TEMP state whose memory figure makes the in-memory limits small.
class TemporaryTableTest : public ::testing::Test {
 protected:
  TemporaryTableTest() { database_.SetMemoryFigure(kFigure); }

  // ID integer, NAME string(30), NOTE memo.
  static TVLMFieldDefs Fields() {
    TVLMFieldDefs fields;
    fields.AddNew("ID", TVLMColumnType::Integer);
    fields.AddNew("NAME", TVLMColumnType::String, 30);
    fields.AddNew("NOTE", TVLMColumnType::Memo);
    return fields;
  }
  static void WriteMemo(TVLMLocalCursor& cursor, int32_t fieldNo, const std::string& text) {
    TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, fieldNo);
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
    cursor.CloseBlob(fieldNo);
  }
  static std::string ReadMemo(TVLMLocalCursor& cursor, int32_t fieldNo) {
    TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Read, fieldNo);
    std::string text(static_cast<size_t>(stream.Size()), '\0');
    EXPECT_EQ(stream.Read(text.data(), stream.Size()), stream.Size());
    cursor.CloseBlob(fieldNo);
    return text;
  }

  // Ten records in memory at most for the record length of Fields(); no index page in memory.
  static constexpr uint64_t kFigure = 10 * 10 * 60;
  ScratchFolder folder_;
  TVLMTemporaryDatabaseData database_;
};

TEST_F(TemporaryTableTest, ASpilledResultReadsBackInAppendAndIndexOrder) {
  TVLMTemporaryTable table(database_, kSession, Fields());
  ASSERT_LT(table.Fields().MemoryRecordLength(), 60);
  std::mt19937 random(7);
  std::vector<std::pair<int64_t, std::string>> model;
  for (int i = 0; i < 700; ++i) {
    std::string name = "n" + std::to_string(random() % 300);
    if (i % 50 == 0) name += "\xC3\xA9";  // non-ASCII text sorts too
    table.Writer().SetFieldValue("ID", Int(i));
    table.Writer().SetFieldValue("NAME", Text(name));
    ASSERT_TRUE(table.Append());
    model.emplace_back(i, name);
  }
  EXPECT_TRUE(table.SpilledToFile());
  EXPECT_EQ(table.RecordCount(), 700);
  const std::string byName = table.AddIndex({{"NAME"}, {"ID", true}});
  // Appended after the index exists: it enters the index too.
  table.Writer().SetFieldValue("ID", Int(700));
  table.Writer().SetFieldValue("NAME", Text("n0"));
  ASSERT_TRUE(table.Append());
  model.emplace_back(700, "n0");

  TVLMLocalCursor& inOrder = table.OpenCursor();
  for (const auto& [id, name] : model) {
    ASSERT_EQ(inOrder.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
    ASSERT_EQ(inOrder.GetFieldValue("ID").AsLargeInt(), id);
    ASSERT_EQ(inOrder.GetFieldValue("NAME").AsString(), name);
  }
  EXPECT_EQ(inOrder.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordEOF);
  // Random jumps and steps land where the model says, in memory, in the file and in between.
  int64_t at = -1;
  for (int step = 0; step < 300; ++step) {
    const int op = static_cast<int>(random() % 3);
    if (op == 0 || at < 0) {
      at = static_cast<int64_t>(random() % model.size());
      inOrder.SetRecNo(at + 1);
    } else if (op == 1) {
      const int result = inOrder.GetRecord(TVLMGetRecordMode::Next);
      if (at + 1 == static_cast<int64_t>(model.size())) {
        ASSERT_EQ(result, kVLMGetRecordEOF);
        at = -1;
        continue;
      }
      ASSERT_EQ(result, kVLMGetRecordOk);
      ++at;
    } else {
      const int result = inOrder.GetRecord(TVLMGetRecordMode::Prior);
      if (at == 0) {
        ASSERT_EQ(result, kVLMGetRecordBOF);
        at = -1;
        continue;
      }
      ASSERT_EQ(result, kVLMGetRecordOk);
      --at;
    }
    ASSERT_EQ(inOrder.GetRecNo(), at + 1);
    ASSERT_EQ(inOrder.GetFieldValue("ID").AsLargeInt(), model[static_cast<size_t>(at)].first);
    ASSERT_EQ(inOrder.GetFieldValue("NAME").AsString(), model[static_cast<size_t>(at)].second);
  }

  // Index order: names ascending (bytewise agrees with the collation on these names except the
  // accented ones, which only need to stay together), ids descending within a name.
  TVLMLocalCursor& sorted = table.OpenCursor(byName);
  std::vector<std::pair<std::string, int64_t>> seen;
  while (sorted.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    seen.emplace_back(sorted.GetFieldValue("NAME").AsString(),
                      sorted.GetFieldValue("ID").AsLargeInt());
  ASSERT_EQ(seen.size(), model.size());
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i].first == seen[i - 1].first) EXPECT_GT(seen[i - 1].second, seen[i].second);
  std::vector<std::pair<std::string, int64_t>> expected;
  for (const auto& [id, name] : model) expected.emplace_back(name, id);
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
  // Record numbers by position in the index.
  sorted.SetRecNo(350);
  EXPECT_EQ(sorted.GetRecNo(), 350);
  EXPECT_EQ(folder_.Entries(), 0u);
}

TEST_F(TemporaryTableTest, KeysLongerThanTheIndexedPartStillSortByTheirWholeValue) {
  TVLMTemporaryTable table(database_, kSession, Fields());
  std::mt19937 random(3);
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    // Equal in the first 20 bytes that a key keeps; only the rest tells them apart.
    names.push_back("common-prefix-of-keys-" + std::to_string(random() % 100000));
    table.Writer().SetFieldValue("NAME", Text(names.back()));
    ASSERT_TRUE(table.Append());
  }
  TVLMLocalCursor& cursor = table.OpenCursor(table.AddIndex({{"NAME"}}));
  std::vector<std::string> seen;
  while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    seen.push_back(cursor.GetFieldValue("NAME").AsString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(seen, names);
}

TEST_F(TemporaryTableTest, TheScratchFileHoldsNoClearTextAndGoesWithTheTable) {
  const std::string marker = "clear-text-marker-0123456789";
  {
    TVLMTemporaryTable table(database_, kSession, Fields());
    for (int i = 0; i < 200; ++i) {
      table.Writer().SetFieldValue("ID", Int(i));
      table.Writer().SetFieldValue("NAME", Text(marker));
      ASSERT_TRUE(table.Append());
    }
    table.AddIndex({{"NAME"}});
    ASSERT_TRUE(table.SpilledToFile());
    const std::string bytes = folder_.OpenFileBytes();
    ASSERT_GT(bytes.size(), 200u * 20u);
    EXPECT_EQ(bytes.find(marker), std::string::npos);
    EXPECT_EQ(bytes.find("clear-text"), std::string::npos);
    EXPECT_EQ(folder_.Entries(), 0u);
  }
  // Dropped with the table: no descriptor of the folder is left open.
  EXPECT_TRUE(folder_.OpenFileBytes().empty());
  EXPECT_FALSE(database_.TableExists("TEMPORARY_TABLE_"));
}

TEST_F(TemporaryTableTest, EditUpdateAndDeleteAreRefusedWithTheirStatusCodes) {
  TVLMTemporaryTable table(database_, kSession, Fields());
  table.Writer().SetFieldValue("ID", Int(1));
  table.Writer().SetFieldValue("NAME", Text("one"));
  ASSERT_TRUE(table.Append());
  TVLMLocalCursor& cursor = table.OpenCursor();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  cursor.Edit();
  EXPECT_EQ(cursor.Status(), kVLMStatusTemporaryEdit);
  cursor.SetFieldValue("NAME", Text("changed"));
  EXPECT_EQ(cursor.Post(false), kVLMStatusUpdateFailed);
  EXPECT_EQ(cursor.Delete(), kVLMStatusTemporaryDelete);
  cursor.First();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_EQ(cursor.GetFieldValue("NAME").AsString(), "one");
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(TemporaryTableTest, AUniqueIndexDropsRecordsWithAKeyAlreadyThere) {
  TVLMTemporaryTable table(database_, kSession, Fields());
  const std::string distinct = table.AddIndex({{"NAME"}}, /*unique=*/true);
  const std::vector<std::string> names = {"b", "a", "b", "", "c", "a", ""};
  std::vector<bool> stored;
  for (const auto& name : names) {
    if (!name.empty()) table.Writer().SetFieldValue("NAME", Text(name));
    stored.push_back(table.Append());
  }
  // An empty text is NULL, and NULL keys are equal: one of them stays.
  EXPECT_EQ(stored, (std::vector<bool>{true, true, false, true, true, false, false}));
  TVLMLocalCursor& cursor = table.OpenCursor(distinct);
  std::vector<std::string> seen;
  while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    seen.push_back(cursor.IsNull(1) ? "<null>" : cursor.GetFieldValue("NAME").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"<null>", "a", "b", "c"}));
}

TEST_F(TemporaryTableTest, LargeValuesReadBackAndAValueWrittenTwiceReadsTheSecond) {
  TVLMTemporaryTable table(database_, kSession, Fields());
  std::vector<std::string> notes;
  for (int i = 0; i < 12; ++i) {
    // Together past the 1 MB the stream keeps in memory.
    std::string note(150000 + i, static_cast<char>('a' + i));
    note += "end" + std::to_string(i);
    table.Writer().SetFieldValue("ID", Int(i));
    WriteMemo(table.Writer(), 2, "first value, replaced");
    WriteMemo(table.Writer(), 2, note);
    ASSERT_TRUE(table.Append());
    notes.push_back(note);
  }
  table.Writer().SetFieldValue("ID", Int(12));
  WriteMemo(table.Writer(), 2, "");
  ASSERT_TRUE(table.Append());
  TVLMLocalCursor& cursor = table.OpenCursor();
  for (const auto& note : notes) {
    ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
    EXPECT_EQ(ReadMemo(cursor, 2), note);
  }
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  EXPECT_TRUE(cursor.IsNull(2));
  EXPECT_EQ(ReadMemo(cursor, 2), "");
  EXPECT_EQ(folder_.Entries(), 0u);
}

TEST_F(TemporaryTableTest, KeptInMemoryNeverTouchesAFile) {
  TVLMTemporaryTable table(database_, kSession, Fields(), /*keepInMemory=*/true);
  for (int i = 0; i < 300; ++i) {
    table.Writer().SetFieldValue("ID", Int(i));
    ASSERT_TRUE(table.Append());
  }
  table.AddIndex({{"ID", true}});
  EXPECT_FALSE(table.SpilledToFile());
  EXPECT_TRUE(folder_.OpenFileBytes().empty());
  EXPECT_EQ(table.RecordCount(), 300);
}

TEST_F(TemporaryTableTest, CreationErrorsAndObjectIds) {
  EXPECT_EQ(NativeErrorOf([&] { TVLMTemporaryTable(database_, kSession, TVLMFieldDefs()); }),
            10132);
  TVLMTemporaryDatabaseData fresh;
  EXPECT_EQ(fresh.Name(), "TEMP");
  TVLMTemporaryTable table(fresh, kSession, Fields());
  // The table, then its three fields: the next id is 5.
  EXPECT_EQ(fresh.NextObjectId(), 5);
  EXPECT_EQ(table.Name().rfind("TEMPORARY_TABLE_{", 0), 0u);
  EXPECT_TRUE(fresh.TableExists(table.Name()));
}

TEST(TemporaryPageManagerTest, PagesPastTheLimitLiveInTheFileAndUnknownPagesCannotBeReleased) {
  ScratchFolder folder;
  TVLMTemporaryPageManager pages(/*memoryPages=*/2, false);
  std::vector<int32_t> numbers;
  for (int i = 0; i < 6; ++i) {
    TVLMPageHold hold(pages.AddPage(kSession, 12));
    std::memset(hold->Data(), 'A' + i, 100);
    numbers.push_back(hold->PageNo());
  }
  pages.CommitSession(kSession);
  EXPECT_TRUE(pages.HasFile());
  pages.ReleaseAllPages();  // read back from where they were stored
  for (int i = 0; i < 6; ++i) {
    TVLMPageHold hold(pages.GetPage(kSession, numbers[static_cast<size_t>(i)]));
    EXPECT_EQ(hold->Data()[99], 'A' + i);
  }
  pages.DeletePage(kSession, 40);
  EXPECT_EQ(NativeErrorOf([&] { pages.CommitSession(kSession); }), 10396);

  TVLMMemoryPageManager memory;
  memory.DeletePage(kSession, 3);
  EXPECT_EQ(NativeErrorOf([&] { memory.CommitSession(kSession); }), 10397);
  EXPECT_EQ(folder.Entries(), 0u);
}

}  // namespace
}  // namespace vlm::test
