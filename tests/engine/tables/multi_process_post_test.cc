// Two processes in multi-user mode post to one table of one file at the same time: inserts in
// autocommit and in small transactions, with updates and deletes among them. Afterwards every
// record that should be there is there once with its exact values, the record count, the index
// and the record-page index agree, every page in use belongs to exactly one structure and the
// free-space maps are clean. VLM_MULTI_POSTS sets the posts per process (1500 by default).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/lock_wait.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_lock.h"
#include "support/map_checker.h"
#include "support/variant_values.h"
#include "table_storage_fixture.h"

namespace vlm::test {
namespace {

constexpr int kProcesses = 2;

int PostsPerProcess() {
  const char* text = std::getenv("VLM_MULTI_POSTS");
  const int posts = text ? std::atoi(text) : 0;
  return posts > 0 ? posts : 1500;
}

std::string NameOf(int process, int i) {
  return "p" + std::to_string(process) + "-" + std::to_string(i);
}

// Every fifth note spans pages of its own; every third is NULL; the rest share pages.
std::optional<std::string> NotesOf(int process, int i) {
  if (i % 5 == 0) {
    std::string notes(6000 + i % 97, '\0');
    for (size_t k = 0; k < notes.size(); ++k)
      notes[k] = static_cast<char>('a' + (k * 7 + static_cast<size_t>(i + process)) % 26);
    return notes;
  }
  if (i % 3 == 0) return std::nullopt;
  return "note " + std::to_string(process) + " " + std::to_string(i);
}

// What a process leaves of record i: deleted, edited or as posted.
bool Deleted(int i) {
  return i % 100 == 99;
}
bool Edited(int i) {
  return i % 50 == 25;
}
std::string EditedNotes(int process, int i) {
  return "edited " + std::to_string(process) + " " + std::to_string(i);
}

void WriteNotes(TVLMLocalCursor& cursor, int32_t field, const std::string& notes) {
  TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, field);
  stream.Write(notes.data(), static_cast<int64_t>(notes.size()));
  cursor.CloseBlob(field);
}

// A status of a lock that was not had is tried again; anything else must be 0.
void Expect(const TVLMLocalCursor& cursor, int32_t status, const char* what, int i) {
  if (status != 0)
    throw std::runtime_error(std::string(what) + " of record " + std::to_string(i) +
                             " gave status " + std::to_string(status) + " (" + cursor.StatusText() +
                             ")");
}

[[noreturn]] void PostingProcess(const std::string& path, int process, int posts) {
  int code = 0;
  try {
    // Contended locks are retried every millisecond rather than every 20 to 40.
    SetTableLockTriesForTests({60000, 2});
    SetLockWaitForTests({60000, 1});
    TVLMDatabase db;
    db.SetDatabaseName("p" + std::to_string(process));
    db.SetDatabaseFileName(path);
    db.SetPassword("pw");
    db.SetMultiUser(true);
    db.SetSilentMode(true);
    db.SetDurableCommits(false);
    db.Open();
    std::shared_ptr<TVLMDatabaseData> engine = VLMTableEngineFor(db.SessionObject()->Data());
    const TVLMCursorSession session = VLMConnectionSession(db, *engine);
    {
      TVLMLocalCursor cursor(session);
      cursor.SetTableName("book");
      cursor.OpenTable();
      const int32_t notesField = cursor.TableFields().IndexOfName("notes");
      for (int i = 0; i < posts; ++i) {
        // Records 40..49 of every hundred go in one transaction each.
        const bool transaction = i % 100 == 40;
        if (transaction) db.StartTransaction();
        cursor.InitRecord();
        cursor.SetFieldValue("name", Text(NameOf(process, i)));
        if (const auto notes = NotesOf(process, i)) WriteNotes(cursor, notesField, *notes);
        Expect(cursor, cursor.Post(true), "insert", i);
        if (Edited(i)) {
          cursor.Edit();
          Expect(cursor, cursor.Status(), "edit", i);
          WriteNotes(cursor, notesField, EditedNotes(process, i));
          Expect(cursor, cursor.Post(false), "update", i);
        }
        if (Deleted(i)) Expect(cursor, cursor.Delete(), "delete", i);
        if (i % 100 == 49 && db.InTransaction()) db.Commit();
      }
      if (db.InTransaction()) db.Commit();
      cursor.CloseTable();
    }
    engine.reset();
    db.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "process %d: %s\n", process, e.what());
    code = 1;
  }
  _exit(code);
}

class MultiProcessPostTest : public TableStorageTest {};

TEST_F(MultiProcessPostTest, TwoProcessesPostingAtOnceLoseNothingAndShareNoPage) {
  const int posts = PostsPerProcess();
  CreateDatabase(4096, "pw");
  TVLMTableDefinition definition;
  definition.Fields.AddNew("id", TVLMColumnType::AutoInc);
  definition.Fields.AddNew("name", TVLMColumnType::String, 30);
  definition.Fields.AddNew("notes", TVLMColumnType::Memo);
  definition.Indexes.AddNew("BY_NAME", {{"name"}});
  Create("book", definition);
  CloseDatabase();

  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) PostingProcess(path_, process, posts);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  std::map<std::string, std::optional<std::string>> expected;
  for (int process = 0; process < kProcesses; ++process)
    for (int i = 0; i < posts; ++i)
      if (!Deleted(i))
        expected[NameOf(process, i)] = Edited(i) ? EditedNotes(process, i) : NotesOf(process, i);

  {
    TVLMDatabase db;
    db.SetDatabaseName("check");
    db.SetDatabaseFileName(path_);
    db.SetPassword("pw");
    db.SetSilentMode(true);
    db.Open();
    std::shared_ptr<TVLMDatabaseData> engine = VLMTableEngineFor(db.SessionObject()->Data());
    TVLMCursorSession session;
    session.SessionId = db.SessionObject()->SessionId();
    session.Database = engine.get();
    TVLMLocalCursor cursor(session);
    cursor.SetTableName("book");
    cursor.OpenTable();
    EXPECT_EQ(cursor.RecordCount(), static_cast<int64_t>(expected.size()));
    std::map<std::string, int> seen;
    std::map<int64_t, int> ids;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      const std::string name = cursor.GetFieldValue("name").AsString();
      ++seen[name];
      ++ids[cursor.GetFieldValue("id").AsLargeInt()];
      auto it = expected.find(name);
      if (it == expected.end()) {
        ADD_FAILURE() << "unexpected record " << name;
        continue;
      }
      const int32_t field = cursor.TableFields().IndexOfName("notes");
      if (!it->second) {
        EXPECT_TRUE(cursor.IsNull(field)) << name;
        continue;
      }
      TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Read, field);
      std::string notes(static_cast<size_t>(stream.Size()), '\0');
      stream.Read(notes.data(), static_cast<int64_t>(notes.size()));
      cursor.CloseBlob(field);
      EXPECT_EQ(notes, *it->second) << name;
    }
    EXPECT_EQ(seen.size(), expected.size());
    for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
    // Autoinc numbers were handed out once each across both processes.
    EXPECT_EQ(ids.size(), seen.size());
    cursor.CloseTable();
    engine.reset();
    db.Close();
  }

  OpenDatabase();
  TVLMDiskTableStorage& table = Open("book");
  table.Records().VerifyRecordCount(kSession);
  EXPECT_EQ(table.Records().RecordCount(), static_cast<int64_t>(expected.size()));
  TVLMBTreeRecordIndex index(data_->Pages(), table.Fields(), table.Indexes()[0], &table);
  index.Open();
  EXPECT_EQ(index.CheckIntegrity(kSession).Entries, static_cast<int64_t>(expected.size()));
  ExpectEveryPageOwnedOnce({&table});
  const TMapReport report = CheckFreeSpaceMaps(path_);
  EXPECT_EQ(report.State, TVLMMainHeader::kConsistent);
  EXPECT_TRUE(report.Clean()) << report.Describe();
}

}  // namespace
}  // namespace vlm::test
