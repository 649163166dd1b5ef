// Large-value fields of records: the cache side table and its handles, values through streams
// and compression, writing values when a record is posted and removing them when it is deleted,
// an emptied MEMO, a failed post that must lose nothing, and block sizes out of range (asked for
// at create, or read from a damaged definition).
#include "engine/tables/disk_blob_manager.h"

#include <gtest/gtest.h>

#include "engine/file/byte_order.h"
#include "engine/system/internal_file.h"
#include "support/engine_errors.h"
#include "table_storage_fixture.h"

namespace vlm::test {
namespace {

constexpr int32_t kNote = 1;

class BlobManagerTest : public TableStorageTest {
 protected:
  TVLMDiskTableStorage& Notes(uint8_t algorithm = 0, uint8_t mode = 0) {
    CreateDatabase();
    return Create("notes", NoteDefinition(algorithm, mode));
  }
  TVLMBlobRef RefOf(TVLMDiskTableStorage& table, const std::vector<uint8_t>& record) {
    return TVLMBlobRef::Read(record.data() + table.Fields()[kNote].MemoryOffset());
  }
  // Inserts a record with a note and returns its id.
  TVLMRecordId InsertNote(TVLMDiskTableStorage& table, const std::string& name,
                          const std::string& note) {
    std::vector<uint8_t> record = NewRecord(table.Fields());
    SetText(table.Fields(), record, 0, name);
    table.Blobs().WriteValue(kNote, record.data(), note.data(), note.size());
    TVLMRecordId id;
    EXPECT_TRUE(table.InsertRecord(kSession, record.data(), id)) << table.Records().LastError();
    EXPECT_EQ(table.Blobs().Cache().Count(), 0u);
    return id;
  }
  std::string ReadNote(TVLMDiskTableStorage& table, const TVLMRecordId& id) {
    std::vector<uint8_t> record = NewRecord(table.Fields());
    EXPECT_TRUE(table.ReadRecord(kSession, id, record.data()));
    const std::vector<uint8_t> bytes = table.Blobs().ReadValue(kSession, kNote, record.data());
    table.Blobs().FreeRecord(record.data());
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(BlobManagerTest, HandlesNameOneBufferAndFieldAndAreNeverGivenTwice) {
  TVLMDiskTableStorage& table = Notes();
  const TVLMRecordId id = InsertNote(table, "a", "first note");
  Commit();
  TVLMDiskBlobManager& blobs = table.Blobs();
  const TVLMFieldDef& field = table.Fields()[kNote];
  std::vector<uint8_t> record = NewRecord(table.Fields());
  ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
  EXPECT_EQ(TVLMBlobCache::HandleOf(record.data(), field), 0u);
  const TVLMBlobCacheEntry* entry = blobs.OpenValue(kSession, kNote, record.data());
  ASSERT_NE(entry, nullptr);
  const uint32_t handle = TVLMBlobCache::HandleOf(record.data(), field);
  EXPECT_EQ(entry->Handle, handle);
  EXPECT_EQ(blobs.OpenValue(kSession, kNote, record.data()), entry);  // loaded once

  // A copy of the buffer carries the handle but not the entry.
  std::vector<uint8_t> copy = record;
  EXPECT_EQ(blobs.Cache().Find(copy.data(), field, kNote), nullptr);
  const TVLMBlobCacheEntry* other = blobs.OpenValue(kSession, kNote, copy.data());
  ASSERT_NE(other, nullptr);
  const uint32_t otherHandle = other->Handle;
  EXPECT_NE(otherHandle, handle);
  EXPECT_EQ(blobs.Cache().Count(), 2u);

  // The buffer reused for another reference: the unmodified entry no longer counts.
  const TVLMBlobRef stored = RefOf(table, record);
  TVLMBlobRef{stored.PageNo, static_cast<int16_t>(stored.Item + 1)}.Write(record.data() +
                                                                          field.MemoryOffset());
  EXPECT_EQ(blobs.Cache().Find(record.data(), field, kNote), nullptr);
  EXPECT_FALSE(blobs.Cache().IsLive(handle));
  stored.Write(record.data() + field.MemoryOffset());

  // Freed handles stay dead: a new entry gets a new one.
  blobs.FreeRecord(copy.data());
  blobs.OpenValue(kSession, kNote, record.data());
  const uint32_t renewed = TVLMBlobCache::HandleOf(record.data(), field);
  EXPECT_NE(renewed, handle);
  EXPECT_NE(renewed, otherHandle);
  EXPECT_FALSE(blobs.Cache().IsLive(otherHandle));
  // Leaving entries behind is reported when the table closes.
  EXPECT_EQ(NativeErrorOf([&] { blobs.Close(); }), 20150);
  EXPECT_EQ(blobs.Cache().Count(), 0u);
}

TEST_F(BlobManagerTest, ValuesRoundTripThroughEveryCompression) {
  struct Case {
    uint8_t algorithm, mode;
  };
  for (const Case c : {Case{0, 0}, Case{1, 6}, Case{2, 9}, Case{3, 4}}) {
    SCOPED_TRACE(int(c.algorithm));
    TVLMDiskTableStorage& table = Notes(c.algorithm, c.mode);
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i % 97) + "\n";
    const std::vector<std::string> notes = {"", "x", std::string(3000, 'q'), big};
    std::vector<TVLMRecordId> ids;
    for (const std::string& note : notes) ids.push_back(InsertNote(table, "n", note));
    Commit();
    Reopen();
    TVLMDiskTableStorage& again = *tables_["notes"];
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(ReadNote(again, ids[i]), notes[i]);
    // Compressible text stays small on the pages when it is compressed.
    std::vector<uint8_t> record = NewRecord(again.Fields());
    ASSERT_TRUE(again.ReadRecord(kSession, ids[3], record.data()));
    const TVLMStoredBlob stored = again.Blobs().Store().Read(kSession, RefOf(again, record));
    EXPECT_EQ(stored.UncompressedLength, static_cast<int64_t>(big.size()));
    if (c.algorithm != 0)
      EXPECT_LT(stored.Bytes.size(), big.size() / 4);
    else
      EXPECT_EQ(stored.Bytes.size(), big.size());
    ExpectEveryPageOwnedOnce({&again});
    CloseDatabase();
    std::filesystem::remove(path_);
  }
}

// Setting a MEMO to an empty value leaves the field NULL with the reference (-1, -1), and its old
// value leaves the pages.
TEST_F(BlobManagerTest, AnEmptiedMemoIsNullWithNoReference) {
  TVLMDiskTableStorage& table = Notes();
  const TVLMRecordId id = InsertNote(table, "a", "old note");
  Commit();
  std::vector<uint8_t> record = NewRecord(table.Fields());
  ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
  const TVLMBlobRef old = RefOf(table, record);
  ASSERT_TRUE(old.Stored());
  table.Blobs().WriteValue(kNote, record.data(), "", 0);
  EXPECT_TRUE(VLMIsFieldNull(record.data(), kNote));
  ASSERT_TRUE(table.UpdateRecord(kSession, record.data(), id));
  Commit();
  std::vector<uint8_t> reread = NewRecord(table.Fields());
  ASSERT_TRUE(table.ReadRecord(kSession, id, reread.data()));
  EXPECT_TRUE(VLMIsFieldNull(reread.data(), kNote));
  EXPECT_EQ(RefOf(table, reread), (TVLMBlobRef{-1, -1}));
  EXPECT_EQ(table.Blobs().OpenValue(kSession, kNote, reread.data()), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { table.Blobs().Store().Read(kSession, old); }), 20291);
  ExpectEveryPageOwnedOnce({&table});

  // A record never given a value keeps reference page 0: nothing stored either.
  std::vector<uint8_t> fresh = NewRecord(table.Fields());
  SetText(table.Fields(), fresh, 0, "no note");
  TVLMRecordId freshId;
  ASSERT_TRUE(table.InsertRecord(kSession, fresh.data(), freshId));
  EXPECT_FALSE(RefOf(table, fresh).Stored());
}

TEST_F(BlobManagerTest, StreamsReadAndReplaceValues) {
  TVLMDiskTableStorage& table = Notes(1, 1);
  const TVLMRecordId id = InsertNote(table, "a", "stream me");
  Commit();
  TVLMDiskBlobManager& blobs = table.Blobs();
  std::vector<uint8_t> record = NewRecord(table.Fields());
  ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
  {
    auto stream = blobs.OpenStream(kSession, kNote, record.data(), false);
    EXPECT_EQ(stream->Size(), 9);
    char text[9];
    ASSERT_EQ(stream->Read(text, 9), 9);
    EXPECT_EQ(std::string(text, 9), "stream me");
  }
  {
    auto stream = blobs.OpenStream(kSession, kNote, record.data(), true);
    EXPECT_EQ(stream->Size(), 0);
    ASSERT_EQ(stream->Write("new value", 9), 9);
    blobs.StoreStream(kNote, record.data(), *stream);
  }
  EXPECT_FALSE(VLMIsFieldNull(record.data(), kNote));
  ASSERT_TRUE(table.UpdateRecord(kSession, record.data(), id));
  Commit();
  EXPECT_EQ(ReadNote(table, id), "new value");

  // A value header that claims a negative length is refused before any stream is made.
  TVLMStoredBlob broken;
  broken.UncompressedLength = -5;
  EXPECT_EQ(NativeErrorOf([&] { TVLMBlobValueStream s(table.Fields()[kNote], &broken); }), 20248);
}

// A stream that is only read takes a stored value straight from its pages (nothing is cached
// for the buffer), seeks across compressed blocks, refuses changes, and shows a value changed in
// the buffer and not posted yet.
TEST_F(BlobManagerTest, ReadStreamsShowStoredAndPendingValuesWithoutCaching) {
  TVLMDiskTableStorage& table = Notes(1, 6);
  std::string big;
  for (int i = 0; i < 30000; ++i) big += "row " + std::to_string(i) + "\n";
  ASSERT_GT(big.size(), size_t{kVLMDefaultBlobBlockSize});
  const TVLMRecordId id = InsertNote(table, "a", big);
  Commit();
  TVLMDiskBlobManager& blobs = table.Blobs();
  std::vector<uint8_t> record = NewRecord(table.Fields());
  ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
  {
    auto stream = blobs.OpenReadStream(kSession, kNote, record.data());
    EXPECT_EQ(blobs.Cache().Count(), 0u);
    EXPECT_EQ(stream->Size(), static_cast<int64_t>(big.size()));
    // Past the first block, then back into it.
    for (const size_t at : {big.size() - 20, size_t{100}}) {
      ASSERT_EQ(stream->Seek(static_cast<int64_t>(at), TVLMSeekOrigin::kBeginning),
                static_cast<int64_t>(at));
      char text[20];
      ASSERT_EQ(stream->Read(text, 20), 20);
      EXPECT_EQ(std::string(text, 20), big.substr(at, 20));
    }
    EXPECT_EQ(NativeErrorOf([&] { stream->Write("x", 1); }), 10115);
    EXPECT_EQ(NativeErrorOf([&] { stream->SetSize(0); }), 10116);
    EXPECT_EQ(stream->Stored().Bytes, blobs.Store().Read(kSession, RefOf(table, record)).Bytes);
  }
  blobs.WriteValue(kNote, record.data(), "pending", 7);
  {
    auto stream = blobs.OpenReadStream(kSession, kNote, record.data());
    char text[8] = {};
    EXPECT_EQ(stream->Read(text, 8), 7);
    EXPECT_EQ(std::string(text), "pending");
  }
  blobs.FreeRecord(record.data());
  EXPECT_EQ(ReadNote(table, id), big);
}

// Values are written before the record; if the change then fails and the session is rolled
// back, the record gets its old reference back and the new value is still pending.
TEST_F(BlobManagerTest, AFailedPostLosesNeitherTheOldNorTheNewValue) {
  TVLMDiskTableStorage& table = Notes();
  const TVLMRecordId id = InsertNote(table, "a", std::string(5000, 'o'));
  Commit();
  TVLMDiskBlobManager& blobs = table.Blobs();
  std::vector<uint8_t> record = NewRecord(table.Fields());
  ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
  const TVLMBlobRef old = RefOf(table, record);
  const std::string edited(7000, 'n');
  blobs.WriteValue(kNote, record.data(), edited.data(), edited.size());
  blobs.FlushValues(kSession, record.data());
  EXPECT_NE(RefOf(table, record), old);
  // The change fails after the values went to pages.
  data_->Pages().RollbackSession(kSession);
  table.ReadHeaderData(kSession);
  blobs.RestoreFlushed(record.data());
  EXPECT_EQ(RefOf(table, record), old);
  EXPECT_EQ(ReadNote(table, id), std::string(5000, 'o'));
  // Posting again writes the pending value.
  ASSERT_TRUE(table.UpdateRecord(kSession, record.data(), id));
  Commit();
  EXPECT_EQ(blobs.Cache().Count(), 0u);
  EXPECT_EQ(ReadNote(table, id), edited);
  ExpectEveryPageOwnedOnce({&table});
}

TEST_F(BlobManagerTest, DeletingARecordRemovesItsValues) {
  TVLMDiskTableStorage& table = Notes();
  const TVLMRecordId small = InsertNote(table, "s", "tiny");
  const TVLMRecordId large = InsertNote(table, "l", std::string(20000, 'L'));
  const TVLMRecordId kept = InsertNote(table, "k", "kept");
  Commit();
  DeleteRecord(table, small);
  DeleteRecord(table, large);
  Commit();
  EXPECT_EQ(ReadNote(table, kept), "kept");
  EXPECT_EQ(table.Records().RecordCount(), 1);
  ExpectEveryPageOwnedOnce({&table});
}

TEST_F(BlobManagerTest, BlockSizesOutOfRangeAreRefusedAtCreate) {
  CreateDatabase();
  const std::vector<int32_t> before = PagesInUse();
  TVLMTableDefinition tooLarge = NoteDefinition();
  tooLarge.Fields[kNote].SetBlobBlockSize(kVLMMaxBlobBlockSize + 1);
  EXPECT_EQ(NativeErrorOf([&] { TVLMDiskTableStorage::Create(*data_, "x", tooLarge); }), 10421);
  EXPECT_TRUE(data_->Tables().Names().empty());
  EXPECT_EQ(PagesInUse(), before);
  TVLMTableDefinition largest = NoteDefinition();
  largest.Fields[kNote].SetBlobBlockSize(kVLMMaxBlobBlockSize);
  TVLMDiskTableStorage& table = Create("x", std::move(largest));
  EXPECT_EQ(ReadNote(table, InsertNote(table, "a", "under the largest block")),
            "under the largest block");
}

TEST_F(BlobManagerTest, ADamagedBlockSizeInTheMetadataIsAnErrorNotAnAllocation) {
  constexpr int32_t kStoredBlockSize = 77777;  // a value found once in the metadata
  CreateDatabase();
  TVLMTableDefinition definition = NoteDefinition();
  definition.Fields[kNote].SetBlobBlockSize(kStoredBlockSize);
  TVLMDiskTableStorage& table = Create("notes", std::move(definition));
  const TVLMRecordId id = InsertNote(table, "a", "kept note");
  Commit();
  table.Close();

  TVLMInternalDBTransactedAccessFile metadata(data_->Pages(),
                                              static_cast<uint16_t>(TVLMPageType::TableMetaData));
  metadata.Open(data_->Tables().Find("notes").MetadataPage);
  const std::vector<uint8_t> original = metadata.ReadAll(kSession);
  uint8_t pattern[4];
  PutI32(pattern, kStoredBlockSize);
  const auto found = std::search(original.begin(), original.end(), pattern, pattern + 4);
  ASSERT_NE(found, original.end());
  ASSERT_EQ(std::search(found + 1, original.end(), pattern, pattern + 4), original.end());
  const size_t at = static_cast<size_t>(found - original.begin());
  auto store = [&](int32_t blockSize) {
    std::vector<uint8_t> bytes = original;
    PutI32(bytes.data() + at, blockSize);
    metadata.WriteWhole(kSession, bytes.data(), static_cast<int32_t>(bytes.size()), 1, 1);
    Commit();
  };

  for (const int32_t damaged : {INT32_MAX, kVLMMaxBlobBlockSize + 1}) {
    SCOPED_TRACE(damaged);
    store(damaged);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { table.Open(kSession, "notes"); }, &message), 10421);
    EXPECT_NE(message.find("note"), std::string::npos) << message;
    EXPECT_FALSE(table.IsOpen());
  }
  // A size that is not positive reads as the default, which this one-block note fits.
  store(-1);
  table.Open(kSession, "notes");
  EXPECT_EQ(table.Fields()[kNote].BlobBlockSize(), kVLMDefaultBlobBlockSize);
  EXPECT_EQ(ReadNote(table, id), "kept note");
  table.Close();
  store(kStoredBlockSize);
  table.Open(kSession, "notes");
  EXPECT_EQ(ReadNote(table, id), "kept note");
}

}  // namespace
}  // namespace vlm::test
