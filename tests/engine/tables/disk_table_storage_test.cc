// Where a table lives: creating it (ids, internal files, metadata and header data as stored),
// opening it again, emptying and dropping it with every page accounted for, a table of the
// `passwds` shape that must read back identically after reopening, and damaged header data.
#include "engine/tables/disk_table_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/file/byte_order.h"
#include "engine/system/whole_file_compression.h"
#include "support/engine_errors.h"
#include "table_storage_fixture.h"

namespace vlm::test {
namespace {

using TableStoreTest = TableStorageTest;

// The content of a transacted internal file as stored: prefix, then the bytes on the chain.
std::vector<uint8_t> StoredFile(TVLMDiskDatabaseData& data, int32_t firstPage, uint8_t* algorithm,
                                int32_t* uncompressed) {
  TVLMPageHold page(data.Pages().GetPage(0, firstPage));
  // The first page starts with a prefix: stored size at byte 1, uncompressed size at byte 5, the
  // algorithm at byte 9, and content from byte 10 on.
  const uint8_t* d = page->Data();
  *algorithm = d[9];
  *uncompressed = GetI32(d + 5);
  const int32_t stored = GetI32(d + 1);
  std::vector<uint8_t> bytes;
  // The chain is followed until page -1 or until the stored size is collected; take caps the last
  // piece, so a 92-byte header on one page copies only bytes 10..101 and ignores the rest of the
  // page.
  for (int32_t n = firstPage; n != -1 && static_cast<int32_t>(bytes.size()) < stored;) {
    TVLMPageHold p(data.Pages().GetPage(0, n));
    const uint32_t from = n == firstPage ? 10 : 0;
    const size_t take = std::min<size_t>(p->DataSize() - from, stored - bytes.size());
    bytes.insert(bytes.end(), p->Data() + from, p->Data() + from + take);
    n = p->NextPageNo();
  }
  return bytes;
}

TEST_F(TableStoreTest, CreateGivesIdsAndWritesTheTablesFiles) {
  CreateDatabase();
  TVLMTableDefinition definition = PasswdsDefinition();
  definition.Indexes.AddNew("byName", {TVLMIndexColumn{"itemName"}});
  // Create fills the object ids and the index root into definition, so the checks below read them
  // back from it.
  const int32_t tableId = TVLMDiskTableStorage::Create(*data_, "passwds", definition);
  // Ids in order: table, fields, indexes, constraints.
  int32_t next = tableId;
  // Ids are handed out consecutively: ten fields after the table's id, then the one index, then
  // the constraints, so the first constraint gets tableId + 12.
  for (const auto& field : definition.Fields) EXPECT_EQ(field->ObjectID(), ++next);
  EXPECT_EQ(definition.Indexes[0].ObjectID(), ++next);
  for (const auto& constraint : definition.Constraints) EXPECT_EQ(constraint->ObjectID(), ++next);
  // A not-null constraint's name is built from the table and field names, and it targets its field
  // by id.
  EXPECT_EQ(definition.Constraints[0].Name(), "$C_NotNull$passwds$itemCat");
  EXPECT_EQ(definition.Constraints[0].TargetID(), definition.Fields[0].ObjectID());
  EXPECT_EQ(definition.Constraints[0].TableName(), "passwds");
  EXPECT_GE(definition.Indexes[0].RootPageNo(), 0);

  // Looking up "PASSWDS" finds "passwds": the table list matches names regardless of letter case.
  const TVLMTableListEntry entry = data_->Tables().Find("PASSWDS");
  EXPECT_EQ(entry.TableId, tableId);
  // The three internal files in creation order.
  EXPECT_LT(entry.MetadataPage, entry.MostUpdatedPage);
  EXPECT_LT(entry.MostUpdatedPage, entry.LocksPage);

  // Header data: stored plain, 4 + 8 F + 4 + 4 bytes, the autoinc counter at its initial value.
  uint8_t algorithm = 0xFF;
  int32_t uncompressed = 0;
  std::vector<uint8_t> header =
      StoredFile(*data_, entry.MostUpdatedPage, &algorithm, &uncompressed);
  EXPECT_EQ(algorithm, 0);
  // With 10 fields the header is 4 + 80 + 8 = 92 bytes: field count at offset 0, one 8-byte
  // counter per field at 4..83, change counter at 84, record count at 88.
  ASSERT_EQ(header.size(), 4u + 8 * 10 + 8);
  EXPECT_EQ(GetI32(header.data()), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GetI64(header.data() + 4 + 8 * i), 0);
  EXPECT_EQ(GetI32(header.data() + 84), 0);  // change counter
  EXPECT_EQ(GetI32(header.data() + 88), 0);  // record count

  // Metadata: zlib at level 1, holding the definitions and then the two page-index roots.
  std::vector<uint8_t> meta = StoredFile(*data_, entry.MetadataPage, &algorithm, &uncompressed);
  EXPECT_EQ(algorithm, 1);
  ASSERT_GE(meta.size(), 2u);
  EXPECT_EQ(meta[0], 0x78);
  EXPECT_EQ(meta[1], 0x01);
  std::vector<uint8_t> plain;
  // Decompressing with algorithm 1 must give exactly the uncompressed size recorded in the prefix.
  ASSERT_TRUE(DecompressWholeFile(1, meta, uncompressed, plain));
  ASSERT_EQ(plain.size(), static_cast<size_t>(uncompressed));

  TVLMDiskTableStorage& table = Open("passwds");
  // The last eight bytes of the plain metadata are the record page-index root and then the BLOB
  // page-index root, each compared with what the opened table reports.
  EXPECT_EQ(GetI32(plain.data() + plain.size() - 8), table.Records().PageIndexRoot());
  EXPECT_EQ(GetI32(plain.data() + plain.size() - 4), table.Blobs().Store().PageIndexRoot());
  EXPECT_GE(table.Blobs().Store().PageIndexRoot(), 0);  // the table has a MEMO
  EXPECT_EQ(table.TableId(), tableId);
  ASSERT_EQ(table.Fields().Count(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(table.Fields()[i].Name(), definition.Fields[i].Name());
    EXPECT_EQ(table.Fields()[i].ColumnType(), definition.Fields[i].ColumnType());
    EXPECT_EQ(table.Fields()[i].ObjectID(), definition.Fields[i].ObjectID());
  }
  ASSERT_EQ(table.Indexes().Count(), 1);
  EXPECT_EQ(table.Indexes()[0].RootPageNo(), definition.Indexes[0].RootPageNo());
  ASSERT_EQ(table.Constraints().Count(), 4);
  EXPECT_EQ(table.Constraints()[3].Name(), "$C_NotNull$passwds$ItemId");
  ExpectEveryPageOwnedOnce({&table});

  // A table without large values gets no BLOB-page index.
  TVLMDiskTableStorage& plainTable = Create("plain", FixedLengthDefinition(40));
  // -1 marks a BLOB page index that was never created.
  EXPECT_EQ(plainTable.Blobs().Store().PageIndexRoot(), -1);
}

TEST_F(TableStoreTest, CreateRefusesBadDefinitionsAndLeavesNothingBehind) {
  CreateDatabase();
  TVLMDiskTableStorage& first = Create("t", FixedLengthDefinition(40));
  // The pages in use before the failing creates; each refused create must leave exactly this set.
  const std::vector<int32_t> before = PagesInUse();
  struct Case {
    const char* what;
    std::function<TVLMTableDefinition()> make;
    std::string name;
    int32_t code;
  };
  const Case cases[] = {
      {"no fields", [] { return TVLMTableDefinition{}; }, "x", 20128},
      {"name taken, in other letters", [] { return FixedLengthDefinition(10); }, "T", 30395},
      {"bzip2 without a block size", [] { return NoteDefinition(2, 0); }, "x", 10085},
      {"index over a MEMO",
       [] {
         TVLMTableDefinition d = NoteDefinition();
         d.Indexes.AddNew("byNote", {TVLMIndexColumn{"note"}});
         return d;
       },
       "x", 20295},
      {"constraint on a missing field",
       [] {
         TVLMTableDefinition d = FixedLengthDefinition(10);
         d.Constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "nothing"));
         return d;
       },
       "x", 30027},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVLMTableDefinition d = c.make();
    EXPECT_EQ(NativeErrorOf([&] { TVLMDiskTableStorage::Create(*data_, c.name, d); }), c.code);
    // A refused create leaves both the table list and the set of used pages as they were, so
    // nothing half-made remains.
    EXPECT_EQ(data_->Tables().Names(), std::vector<std::string>{"t"});
    EXPECT_EQ(PagesInUse(), before);
  }
  ExpectEveryPageOwnedOnce({&first});
}

TEST_F(TableStoreTest, DropFreesEveryPageOfTheTableAndNothingElse) {
  // 1024-byte pages make each 3000-byte note (every third record, 20 of 60) span several pages, so
  // the drop must free BLOB chains as well as record and index pages.
  CreateDatabase(1024);
  TVLMTableDefinition definition = PasswdsDefinition();
  definition.Indexes.AddNew("byName", {TVLMIndexColumn{"itemName"}});
  TVLMDiskTableStorage& doomed = Create("passwds", std::move(definition));
  TVLMDiskTableStorage& kept = Create("kept", NoteDefinition());
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> record = NewRecord(doomed.Fields());
    SetText(doomed.Fields(), record, 1, "item " + std::to_string(i));
    const std::string note(i % 3 == 0 ? 3000 : 50, 'n');
    doomed.Blobs().WriteValue(5, record.data(), note.data(), note.size());
    TVLMRecordId id;
    ASSERT_TRUE(doomed.InsertRecord(kSession, record.data(), id));
    std::vector<uint8_t> other = NewRecord(kept.Fields());
    SetText(kept.Fields(), other, 0, "k");
    kept.Blobs().WriteValue(1, other.data(), note.data(), note.size());
    ASSERT_TRUE(kept.InsertRecord(kSession, other.data(), id));
  }
  Commit();
  // Ownership is checked with both tables before the drop and with kept alone after it, so any
  // page of passwds left in use, or any page of kept freed, fails the second check.
  ExpectEveryPageOwnedOnce({&doomed, &kept});
  doomed.Drop();
  EXPECT_FALSE(doomed.IsOpen());
  EXPECT_EQ(data_->Tables().Names(), std::vector<std::string>{"kept"});
  ExpectEveryPageOwnedOnce({&kept});
  EXPECT_EQ(RecordIds(kept).size(), 60u);
  // The dropped table leaves the fixture's map before Reopen, and opening it by name afterwards is
  // refused.
  tables_.erase("passwds");
  Reopen();
  EXPECT_EQ(NativeErrorOf([&] { Open("passwds"); }), 30396);
  ExpectEveryPageOwnedOnce({tables_["kept"].get()});
}

TEST_F(TableStoreTest, EmptyRemovesRecordsValuesAndIndexEntriesAndResetsAutoinc) {
  CreateDatabase();
  TVLMTableDefinition definition = NoteDefinition();
  TVLMFieldDef& id = definition.Fields.AddNew("id", TVLMColumnType::AutoInc);
  // The counter list has one entry per field; the autoinc field is the third and starts at its
  // initial value 100.
  id.SetAutoincInitialValue(100);
  definition.Indexes.AddNew("byName", {TVLMIndexColumn{"name"}});
  TVLMDiskTableStorage& table = Create("t", std::move(definition));
  EXPECT_EQ(table.AutoincCounters(), (std::vector<int64_t>{0, 0, 100}));
  for (int i = 0; i < 30; ++i) {
    std::vector<uint8_t> record = NewRecord(table.Fields());
    SetText(table.Fields(), record, 0, "n" + std::to_string(i));
    const std::string note(i * 300, 'x');
    table.Blobs().WriteValue(1, record.data(), note.data(), note.size());
    TVLMRecordId rid;
    ASSERT_TRUE(table.InsertRecord(kSession, record.data(), rid));
  }
  // Storing 130 makes the stored counter differ from the initial value, so the reset done by Empty
  // can be seen.
  table.AutoincCounters()[2] = 130;
  table.WriteHeaderData(kSession);
  Commit();
  table.Empty(kSession);
  Commit();
  // Empty puts the counter back to its initial value, not to 0, and that value survives Reopen.
  EXPECT_EQ(table.AutoincCounters()[2], 100);
  EXPECT_EQ(table.Records().RecordCount(), 0);
  std::vector<int32_t> shared;
  // Notes grew to 29 * 300 = 8700 bytes, so BLOB pages were in use before Empty.
  table.Blobs().Store().CollectSharedPages(kSession, shared);
  EXPECT_EQ(shared.size(), 1u);  // only the index's root
  ExpectEveryPageOwnedOnce({&table});
  Reopen();
  EXPECT_EQ(tables_["t"]->AutoincCounters()[2], 100);
}

// The password book's table with ten thousand records, notes from nothing to 200 KB, some
// deleted and inserted again: after closing and opening the file every record reads back as
// it was, in record-id order, and every page in use belongs to exactly one structure.
TEST_F(TableStoreTest, TenThousandPasswordRecordsReadBackAfterReopening) {
  CreateDatabase(4096, "book password");
  TVLMDiskTableStorage& table = Create("passwds", PasswdsDefinition());
  std::mt19937 random(20240115);
  struct Row {
    std::string name, user, note;
    int32_t day;
    bool active;
  };
  std::map<TVLMRecordId, Row> model;
  auto noteOf = [&](int i) -> std::string {
    // kind spreads notes as 20% empty, 69% under 300 bytes, 10% from 2000 to 19999 bytes and 1%
    // from 150000 to 204799 bytes.
    const int kind = static_cast<int>(random() % 100);
    if (kind < 20) return "";
    if (kind < 89) return std::string(random() % 300, static_cast<char>('a' + i % 26));
    if (kind < 99) return std::string(2000 + random() % 18000, 'm');
    return std::string(150000 + random() % 54800, static_cast<char>('A' + i % 26));
  };
  auto insert = [&](int i) {
    // Every seventh record (i % 7 == 0) has no user and every fifth is inactive; the day cycles
    // over 900 values from 738000.
    Row row{"item " + std::to_string(i), i % 7 ? "user" + std::to_string(i % 13) : "", noteOf(i),
            738000 + i % 900, i % 5 != 0};
    std::vector<uint8_t> record = NewRecord(table.Fields());
    const TVLMFieldDefs& f = table.Fields();
    SetText(f, record, 0, "Misc");
    SetText(f, record, 1, row.name);
    // An empty user is left unset, so the read after reopening expects std::nullopt for it.
    if (!row.user.empty()) SetText(f, record, 2, row.user);
    // The note is written even when empty; the check after reopening expects an empty note to
    // leave the field NULL.
    table.Blobs().WriteValue(5, record.data(), row.note.data(), row.note.size());
    TVLMVariant date(TVLMStorageType::Date);
    date.SetAsDate(row.day);
    VLMSetFieldValue(f, record, 6, date, 10317);
    TVLMVariant active(TVLMStorageType::Logical);
    active.SetAsLogical(row.active);
    VLMSetFieldValue(f, record, 8, active, 10317);
    SetInt(f, record, 9, i + 1);
    TVLMRecordId id;
    ASSERT_TRUE(table.InsertRecord(kSession, record.data(), id)) << table.Records().LastError();
    model[id] = row;
  };
  for (int i = 0; i < 10000; ++i) {
    insert(i);
    // A commit after every 500 inserts splits the load into twenty transactions.
    if (i % 500 == 499) Commit();
  }
  Commit();
  // Delete every seventh record and insert as many new ones.
  std::vector<TVLMRecordId> doomed;
  // About one record in seven is picked at random; the replacements are numbered from 20000, so
  // their names differ from every earlier one, and the model returns to 10000 records.
  for (const auto& [id, row] : model)
    if (random() % 7 == 0) doomed.push_back(id);
  for (const TVLMRecordId& id : doomed) {
    DeleteRecord(table, id);
    model.erase(id);
  }
  Commit();
  for (size_t i = 0; i < doomed.size(); ++i) insert(20000 + static_cast<int>(i));
  Commit();
  ASSERT_EQ(model.size(), 10000u);

  Reopen();
  TVLMDiskTableStorage& again = *tables_["passwds"];
  EXPECT_EQ(again.Records().RecordCount(), 10000);
  EXPECT_EQ(again.Records().IndexedRecordCount(kSession), 10000);
  // ForEachRecord must visit in record-id order, the order in which std::map keeps its keys, so
  // expected steps through the model alongside it.
  auto expected = model.begin();
  size_t checked = 0;
  again.ForEachRecord(kSession, [&](const TVLMRecordId& id, const uint8_t*) {
    ASSERT_NE(expected, model.end());
    EXPECT_EQ(id, expected->first);
    std::vector<uint8_t> record = NewRecord(again.Fields());
    // The callback's record bytes are not used; each record is read afresh into its own buffer.
    ASSERT_TRUE(again.ReadRecord(kSession, id, record.data()));
    const Row& row = expected->second;
    const TVLMFieldDefs& f = again.Fields();
    EXPECT_EQ(Text(f, record, 1), row.name);
    EXPECT_EQ(Text(f, record, 2), row.user.empty() ? std::nullopt : std::optional(row.user));
    EXPECT_EQ(VLMIsFieldNull(record.data(), 5), row.note.empty());
    const std::vector<uint8_t> note = again.Blobs().ReadValue(kSession, 5, record.data());
    EXPECT_TRUE(std::equal(note.begin(), note.end(), row.note.begin(), row.note.end())) << row.name;
    again.Blobs().FreeRecord(record.data());
    TVLMVariant value;
    VLMGetFieldValue(f, record, 6, value, 10317);
    EXPECT_EQ(value.AsDate(), row.day);
    VLMGetFieldValue(f, record, 8, value, 10317);
    EXPECT_EQ(value.AsLogical(), row.active);
    ++expected;
    ++checked;
  });
  EXPECT_EQ(checked, 10000u);
  ExpectEveryPageOwnedOnce({&again});
}

// Inserts, updates (names and notes, notes emptied too), deletes and record-number lookups on
// small pages against a model, with batches committed or rolled back: after every step the
// table agrees with the model, the index counts sum to the record count, and every page in use
// belongs to exactly one structure.
TEST_F(TableStoreTest, RandomizedAgainstAModel) {
  CreateDatabase(1024);
  TVLMDiskTableStorage& table = Create("t", NoteDefinition());
  std::mt19937 random(7);
  using Model = std::map<TVLMRecordId, std::pair<std::string, std::string>>;
  Model model, committed;
  // pick(n) gives 0..n-1 and is only called with n > 0.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto note = [&]() -> std::string {
    // 3 in 10 notes are empty, 5 in 10 are under 400 bytes, and 2 in 10 run from 900 to 5899
    // bytes, which on 1024-byte pages need several BLOB pages.
    const int kind = pick(10);
    if (kind < 3) return "";
    return std::string(kind < 8 ? pick(400) : 900 + pick(5000), static_cast<char>('a' + pick(26)));
  };
  // nth returns the n-th live record in id order; n must be below model.size().
  auto nth = [&](int n) {
    auto it = model.begin();
    std::advance(it, n);
    return it;
  };
  auto write = [&](std::vector<uint8_t>& record, const std::string& name, const std::string& n) {
    SetText(table.Fields(), record, 0, name);
    table.Blobs().WriteValue(1, record.data(), n.data(), n.size());
  };
  auto check = [&] {
    ASSERT_EQ(table.Records().RecordCount(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(table.Records().IndexedRecordCount(kSession), table.Records().RecordCount());
    auto expected = model.begin();
    table.ForEachRecord(kSession, [&](const TVLMRecordId& id, const uint8_t*) {
      ASSERT_NE(expected, model.end());
      ASSERT_EQ(id, expected->first);
      std::vector<uint8_t> record = NewRecord(table.Fields());
      ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
      EXPECT_EQ(Text(table.Fields(), record, 0), expected->second.first);
      const std::vector<uint8_t> n = table.Blobs().ReadValue(kSession, 1, record.data());
      EXPECT_EQ(std::string(n.begin(), n.end()), expected->second.second);
      table.Blobs().FreeRecord(record.data());
      ++expected;
    });
    EXPECT_EQ(expected, model.end());
  };
  for (int step = 1; step <= 3000; ++step) {
    const int what = pick(100);
    // 45% inserts, 25% updates, 20% deletes and 10% record-number lookups; an empty model always
    // inserts, so the other branches always have a record to pick.
    if (what < 45 || model.empty()) {
      std::vector<uint8_t> record = NewRecord(table.Fields());
      const std::string name = "n" + std::to_string(step), n = note();
      write(record, name, n);
      TVLMRecordId id;
      ASSERT_TRUE(table.InsertRecord(kSession, record.data(), id));
      // A new record must never reuse the id of a live one.
      ASSERT_EQ(model.count(id), 0u);
      model[id] = {name, n};
    } else if (what < 70) {
      auto it = nth(pick(static_cast<int>(model.size())));
      std::vector<uint8_t> record = NewRecord(table.Fields());
      ASSERT_TRUE(table.ReadRecord(kSession, it->first, record.data()));
      const std::string name = "u" + std::to_string(step), n = pick(2) ? note() : it->second.second;
      // When the note is unchanged only the name is set, leaving the stored value as it was;
      // otherwise both are written.
      if (n == it->second.second)
        SetText(table.Fields(), record, 0, name);
      else
        write(record, name, n);
      ASSERT_TRUE(table.UpdateRecord(kSession, record.data(), it->first));
      it->second = {name, n};
    } else if (what < 90) {
      auto it = nth(pick(static_cast<int>(model.size())));
      DeleteRecord(table, it->first);
      model.erase(it);
    } else {
      const int n = pick(static_cast<int>(model.size()));
      // Record numbers are 1-based, so model entry n in id order is record n + 1, and RecordNumber
      // must map it back.
      const TVLMRecordId id = table.Records().RecordByNumber(kSession, n + 1);
      ASSERT_EQ(id, nth(n)->first);
      ASSERT_EQ(table.Records().RecordNumber(kSession, id), n + 1);
    }
    if (step % 50 == 0) {
      // One batch in four is rolled back: the pages return to the last commit, the header data is
      // re-read so the in-memory counters match them, and the model returns to its committed copy.
      if (pick(4) == 0) {
        data_->Pages().RollbackSession(kSession);
        table.ReadHeaderData(kSession);
        model = committed;
      } else {
        Commit();
        committed = model;
      }
      // Whether the batch was committed or rolled back, no BLOB values remain cached.
      ASSERT_EQ(table.Blobs().Cache().Count(), 0u);
      check();
    }
    // The full page-ownership walk runs every 500 steps, six times in all.
    if (step % 500 == 0) ExpectEveryPageOwnedOnce({&table});
  }
}

// The password file written by an independent implementation: its tables open, its internal
// files have the stored forms this engine writes, and every page it uses belongs to exactly one
// structure.
TEST_F(TableStoreTest, TheSharedFixtureHasTheSameLayout) {
  std::string fixture = "book-three-records.vlm";
  // VLM_FIXTURES names the fixture directory; without it the file is looked for under
  // shared/fixtures, five directories above this source file.
  if (const char* dir = std::getenv("VLM_FIXTURES"))
    fixture = std::string(dir) + "/" + fixture;
  else
    fixture = (std::filesystem::path(__FILE__)
                   .parent_path()
                   .parent_path()
                   .parent_path()
                   .parent_path()
                   .parent_path() /
               "shared" / "fixtures" / fixture)
                  .string();
  // Unlike the cursor test, this one fails rather than skips when the file is absent.
  ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
  // The test opens the copy at path_, so the shared file is never changed.
  WriteFileBytes(path_, ReadFileBytes(fixture));
  password_ = "master pw";
  OpenDatabase();
  EXPECT_EQ(data_->Tables().Names(),
            (std::vector<std::string>{"passwds", "categories", "details"}));
  std::vector<TVLMDiskTableStorage*> tables;
  for (const std::string name : {"passwds", "categories", "details"}) {
    SCOPED_TRACE(name);
    TVLMDiskTableStorage& table = Open(name);
    tables.push_back(&table);
    const TVLMTableListEntry entry = data_->Tables().Find(name);
    uint8_t algorithm = 0xFF;
    int32_t uncompressed = 0;
    const std::vector<uint8_t> header =
        StoredFile(*data_, entry.MostUpdatedPage, &algorithm, &uncompressed);
    EXPECT_EQ(algorithm, 0);
    // The header size follows the field count, 4 + 8 per field + 8, as for tables this engine
    // creates.
    EXPECT_EQ(header.size(), 4u + 8 * table.Fields().Count() + 8);
    const std::vector<uint8_t> meta =
        StoredFile(*data_, entry.MetadataPage, &algorithm, &uncompressed);
    EXPECT_EQ(algorithm, 1);
    ASSERT_GE(meta.size(), 2u);
    EXPECT_EQ(meta[0], 0x78);
    EXPECT_EQ(meta[1], 0x01);
    EXPECT_EQ(table.Records().IndexedRecordCount(kSession), table.Records().RecordCount());
  }
  EXPECT_EQ(tables[0]->Records().RecordCount(), 3);
  EXPECT_EQ(tables[1]->Records().RecordCount(), 8);
  EXPECT_EQ(tables[2]->Records().RecordCount(), 0);
  // The autoinc counter of field 9 stands at 3, matching the three records.
  EXPECT_EQ(tables[0]->AutoincCounters()[9], 3);
  ExpectEveryPageOwnedOnce(tables);
}

TEST_F(TableStoreTest, DamagedHeaderDataIsRefused) {
  CreateDatabase();
  TVLMDiskTableStorage& table = Create("t", PasswdsDefinition());
  InsertText(table, "x");
  Commit();
  const int32_t first = data_->Tables().Find("t").MostUpdatedPage;
  struct Case {
    const char* what;
    int32_t offset;
    std::vector<uint8_t> bytes;
  };
  // Offsets are within the first page: content begins after the 10-byte prefix, so 10 is the field
  // count and 10 + 88 the record count; offset 1 is the stored size.
  const Case cases[] = {
      {"field count", 10, {9, 0, 0, 0}},
      {"negative record count", 10 + 88, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"content shorter than the fields need", 1, {80, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> original = PageData(first);
    Damage(first, c.offset, c.bytes);
    // Setting both sizes to 80 keeps the prefix consistent while leaving fewer than the 92 bytes
    // that ten fields need.
    if (c.offset == 1) Damage(first, 5, c.bytes);  // stored and uncompressed size alike
    Commit();
    // The damage must be refused both by a plain re-read and by opening, and the failed open
    // leaves the table closed.
    EXPECT_EQ(NativeErrorOf([&] { table.ReadHeaderData(kSession); }), 20164);
    table.Close();
    EXPECT_EQ(NativeErrorOf([&] { table.Open(kSession, "t"); }), 20164);
    EXPECT_FALSE(table.IsOpen());
    // Opening for repair rebuilds what it can and writes the header data again.
    EXPECT_TRUE(table.Open(kSession, "t", true));
    EXPECT_EQ(table.Records().RecordCount(), 1);
    table.Close();
    table.Open(kSession, "t");
    EXPECT_EQ(RecordIds(table).size(), 1u);
    // The original page bytes are restored so that each case starts from undamaged header data.
    Damage(first, 0, original);
  }
}

}  // namespace
}  // namespace vlm::test
