// Durable single-record commits: one 4096-byte page changed and committed with a sync, on
// Vellum (rollback journal, synced before the write in place and emptied after the file is
// synced) against SQLite in the same run (one row updated per transaction, journal_mode DELETE
// and WAL, synchronous=FULL). Also Vellum's commits that do not sync, for the cost of the syncs.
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
#include "engine/pages/disk_page_manager.h"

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

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

double Sqlite(const std::string& path, int commits, const char* journalMode) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, (std::string("PRAGMA journal_mode=") + journalMode).c_str());
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER)");
  Exec(db, "INSERT INTO t VALUES(1, 0)");
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE t SET v=? WHERE id=1", -1, &update, nullptr);
  const auto start = Clock::now();
  for (int i = 0; i < commits; ++i) {
    sqlite3_bind_int(update, 1, i);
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
  const double deleteMode = Sqlite(dir + "/bench_durable.db", commits, "DELETE");
  const double wal = Sqlite(dir + "/bench_durable.db", commits, "WAL");
  std::printf("%d single-page commits\n", commits);
  std::printf("  Vellum durable (journal)      %9.0f commits/s\n", ours);
  std::printf("  Vellum without sync (journal) %9.0f commits/s  (durable costs %.1fx)\n", ourFast,
              ourFast / ours);
  std::printf("  SQLite DELETE, FULL           %9.0f commits/s  ratio %.2fx\n", deleteMode,
              ours / deleteMode);
  std::printf("  SQLite WAL, FULL              %9.0f commits/s  ratio %.2fx\n", wal, ours / wal);
  return 0;
}
