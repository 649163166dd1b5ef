// Durable single-record commits: one 4096-byte page changed and committed with a sync, on
// Vellum (rollback journal, synced before the write in place and emptied after the file is
// synced) against SQLite in the same run (one row updated per transaction, journal_mode DELETE
// and WAL, synchronous=FULL). Also Vellum's commits that do not sync, for the cost of the syncs.
// Then the same through the cursor API: one record inserted per autocommit on a connection with
// durable commits on (and off), against one row inserted per SQLite transaction.
// Wall-clock time: syncs wait for the disk, which CPU time would not show.
//
//   build/release/bench/bench_durable_commit [commits]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/file/byte_order.h"
#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kRecord = static_cast<uint16_t>(vlm::TVLMPageType::TableRecord);

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Vellum(const std::string& path, int commits, bool durable) {
  std::filesystem::remove(path);
  vlm::TVLMDiskPageManager pm;
  pm.CreateFile(path, vlm::TVLMPassword("", 0), 8, 4096);
  int32_t pageNo = 0;
  {
    vlm::TVLMPageHold page(pm.AddPage(1, kRecord));
    pageNo = page->PageNo();
  }
  pm.CommitSession(1, true);
  const auto start = Clock::now();
  for (int i = 0; i < commits; ++i) {
    vlm::TVLMPageHold page(pm.GetPage(1, pageNo, false, kRecord));
    vlm::PutI32(page->Data(), i);
    page->SetDirty(true);
    page.Reset();
    pm.CommitSession(1, durable);
  }
  const double s = Seconds(start);
  pm.Close();
  std::filesystem::remove(path);
  return commits / s;
}

void RemoveVellum(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(vlm::TVLMJournal::PathFor(path));
}

vlm::TVLMVariant Text(const std::string& text) {
  vlm::TVLMVariant value;
  value.SetAsString(text);
  return value;
}

// Records of three fields inserted one per autocommit through a cursor.
double VellumRecords(const std::string& path, int commits, bool durable) {
  RemoveVellum(path);
  double s = 0;
  {
    vlm::TVLMDatabase db;
    db.SetDatabaseName("bench");
    db.SetDatabaseFileName(path);
    db.SetSilentMode(true);
    db.CreateDatabase();
    db.SetDurableCommits(durable);
    db.Open();
    auto engine = vlm::VLMTableEngineFor(db.SessionObject()->Data());
    vlm::TVLMLocalCursor cursor(vlm::VLMConnectionSession(db, *engine));
    cursor.SetTableName("t");
    vlm::TVLMFieldDefs fields;
    fields.AddNew("id", vlm::TVLMColumnType::AutoInc);
    fields.AddNew("name", vlm::TVLMColumnType::String, 100);
    fields.AddNew("pass", vlm::TVLMColumnType::String, 100);
    cursor.CreateTable(fields, {}, {});
    cursor.OpenTable();
    const auto start = Clock::now();
    for (int i = 0; i < commits; ++i) {
      cursor.InitRecord();
      cursor.SetFieldValue("name", Text("site " + std::to_string(i)));
      cursor.SetFieldValue("pass", Text("pw " + std::to_string(i)));
      if (cursor.Post(true) != 0) std::exit(1);
    }
    s = Seconds(start);
    cursor.CloseTable();
    engine.reset();
    db.Close();
  }
  RemoveVellum(path);
  return commits / s;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// One row updated per transaction, or with `inserts` one row of three fields inserted.
double Sqlite(const std::string& path, int commits, const char* journalMode, bool inserts) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, (std::string("PRAGMA journal_mode=") + journalMode).c_str());
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, name TEXT, pass TEXT)");
  Exec(db, "INSERT INTO t VALUES(1, 0, '', '')");
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(
      db, inserts ? "INSERT INTO t(name, pass) VALUES(?, ?)" : "UPDATE t SET v=? WHERE id=1", -1,
      &update, nullptr);
  const auto start = Clock::now();
  for (int i = 0; i < commits; ++i) {
    if (inserts) {
      const std::string name = "site " + std::to_string(i), pass = "pw " + std::to_string(i);
      sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(update, 2, pass.c_str(), -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int(update, 1, i);
    }
    if (sqlite3_step(update) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(update);
  }
  const double s = Seconds(start);
  sqlite3_finalize(update);
  sqlite3_close(db);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    std::filesystem::remove(path + suffix);
  return commits / s;
}

}  // namespace

int main(int argc, char** argv) {
  const int commits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const std::string dir = std::filesystem::temp_directory_path().string();
  const double ours = Vellum(dir + "/bench_durable.vlm", commits, true);
  const double ourFast = Vellum(dir + "/bench_durable.vlm", commits, false);
  const double deleteMode = Sqlite(dir + "/bench_durable.db", commits, "DELETE", false);
  const double wal = Sqlite(dir + "/bench_durable.db", commits, "WAL", false);
  const double records = VellumRecords(dir + "/bench_durable.vlm", commits, true);
  const double recordsFast = VellumRecords(dir + "/bench_durable.vlm", commits, false);
  const double deleteInserts = Sqlite(dir + "/bench_durable.db", commits, "DELETE", true);
  const double walInserts = Sqlite(dir + "/bench_durable.db", commits, "WAL", true);
  std::printf("%d single-page commits\n", commits);
  std::printf("  Vellum durable (journal)      %9.0f commits/s\n", ours);
  std::printf("  Vellum without sync (journal) %9.0f commits/s  (durable costs %.1fx)\n", ourFast,
              ourFast / ours);
  std::printf("  SQLite DELETE, FULL           %9.0f commits/s  ratio %.2fx\n", deleteMode,
              ours / deleteMode);
  std::printf("  SQLite WAL, FULL              %9.0f commits/s  ratio %.2fx\n", wal, ours / wal);
  std::printf("%d single-record inserts, one per commit, through the cursor API\n", commits);
  std::printf("  Vellum durable commits        %9.0f commits/s\n", records);
  std::printf("  Vellum commits without sync   %9.0f commits/s  (durable costs %.1fx)\n",
              recordsFast, recordsFast / records);
  std::printf("  SQLite DELETE, FULL           %9.0f commits/s  ratio %.2fx\n", deleteInserts,
              records / deleteInserts);
  std::printf("  SQLite WAL, FULL              %9.0f commits/s  ratio %.2fx\n", walInserts,
              records / walInserts);
  return 0;
}
