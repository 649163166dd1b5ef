// Changing the password of a file of 100,000 records (id, name, a memo on every 25th, an index
// on the id), side by side with SQLCipher's rekey of the same rows in the same run. Prints the
// time of each (the best of a few rounds) and the ratio Vellum / SQLCipher.
//
//   build/release/bench/bench_change_password [records] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/disk_database_data.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/record_layout.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using Clock = std::chrono::steady_clock;

namespace {

std::string Name(int i) {
  return "name " + std::to_string(i);
}
// The length varies with i: record 325 gets 25 extra 'm' characters (325 % 300), so at most 299
// are added.
std::string Memo(int i) {
  return "memo of record " + std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'm');
}

// Each record goes into the table first, and then into the byId index under the record id the
// table returned.
void MakeVellumFile(const std::string& path, int records) {
  using namespace vlm;
  // The file is created and opened under "password 0", the password the timed rounds in main start
  // from.
  TVLMDiskDatabaseData::CreateFile(path, TVLMPassword("password 0", 1), 4096, 8, 500);
  TVLMDiskDatabaseData data(path);
  TVLMConnectParams params;
  params.FileName = path;
  params.Password = TVLMPassword("password 0", 1);
  data.Open(params);
  TVLMTableDefinition d;
  d.Fields.AddNew("id", TVLMColumnType::LargeInt);
  d.Fields.AddNew("name", TVLMColumnType::String, 40);
  d.Fields.AddNew("note", TVLMColumnType::Memo);
  d.Indexes.AddNew("byId", {TVLMIndexColumn{"id"}});
  TVLMDiskTableStorage::Create(data, "items", d);
  TVLMDiskTableStorage table(data);
  table.Open(0, "items");
  TVLMBTreeRecordIndex byId(data.Pages(), table.Fields(), table.Indexes()[0], &table);
  byId.Open();
  const TVLMFieldDefs& f = table.Fields();
  std::vector<uint8_t> record(static_cast<size_t>(f.MemoryRecordLength()));
  for (int i = 0; i < records; ++i) {
    VLMInitRecord(f, record);
    TVLMVariant id(TVLMStorageType::LargeInt);
    id.SetAsLargeInt(i);
    VLMSetFieldValue(f, record, 0, id, 10317);
    TVLMVariant name(TVLMStorageType::String);
    name.SetAsString(Name(i));
    VLMSetFieldValue(f, record, 1, name, 10317);
    // Only records 0, 25, 50 and so on get a memo, which is written through the table's blob store
    // before the record is inserted.
    if (i % 25 == 0) {
      const std::string memo = Memo(i);
      table.Blobs().WriteValue(2, record.data(), memo.data(), memo.size());
    }
    TVLMRecordId recordId;
    table.InsertRecord(0, record.data(), recordId);
    byId.InsertRecord(0, record.data(), recordId);
    // Session 0 is committed after every 5,000 records (at i = 4999, 9999 and so on) with false.
    // The final commit passes true, after the table metadata has been written.
    if (i % 5000 == 4999) data.Pages().CommitSession(0, false);
  }
  table.WriteMetadata(0);
  data.Pages().CommitSession(0, true);
  table.Close();
  data.Close();
}

#ifdef VLM_HAVE_SQLCIPHER
bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Builds the same rows, with a NULL note where Vellum writes no memo, in one transaction. Returns
// false as soon as a step fails, because every later step is chained on ok.
bool MakeSqlCipherFile(const std::string& path, int records) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // 10 is the length of "password 0".
  sqlite3_key(db, "password 0", 10);
  bool ok = Exec(db, "CREATE TABLE items(id INTEGER, name TEXT, note TEXT)") &&
            Exec(db, "CREATE INDEX byId ON items(id)") && Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?, ?, ?)", -1, &insert, nullptr) ==
                 SQLITE_OK;
  for (int i = 0; ok && i < records; ++i) {
    const std::string name = Name(i), memo = i % 25 == 0 ? Memo(i) : "";
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (i % 25 == 0)
      sqlite3_bind_text(insert, 3, memo.c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(insert, 3);
    // Ends the loop at the first row whose step does not finish or whose reset fails.
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vlm-bench-rekey";
  // The directory is cleared before the run and again at the end, so files left by an earlier run
  // cannot change the sizes or times.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  const std::string vellumPath = (dir / "bench.vlm").string();
  MakeVellumFile(vellumPath, records);
  vlm::TVLMDatabase db;
  db.SetDatabaseName("bench");
  db.SetDatabaseFileName(vellumPath);
  db.SetPassword("password 0");
  db.SetSilentMode(true);
  // Round r changes "password r-1" to "password r": round 1 goes from "password 0" to "password
  // 1", round 2 to "password 2". Only the fastest round is kept, in milliseconds, and with zero
  // rounds it stays 1e300.
  double vellumBest = 1e300;
  for (int round = 1; round <= rounds; ++round) {
    std::string log;
    const auto start = Clock::now();
    // The log text is discarded each round.
    db.ChangePassword("password " + std::to_string(round), log);
    vellumBest = std::min(vellumBest,
                          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("%d records, best of %d rounds\n", records, rounds);
  // The size is read after every round has run.
  std::printf("Vellum ChangePassword (cipher 1), file of %ju bytes: %10.1f ms\n",
              static_cast<uintmax_t>(std::filesystem::file_size(vellumPath)), vellumBest);

#ifdef VLM_HAVE_SQLCIPHER
  const std::string peerPath = (dir / "bench.db").string();
  if (!MakeSqlCipherFile(peerPath, records)) {
    std::printf("SQLCipher: could not build the file\n");
    return 1;
  }
  double peerBest = 1e300;
  std::string current = "password 0";
  for (int round = 1; round <= rounds; ++round) {
    // Each round opens a new connection keyed with the password the previous round set.
    sqlite3* peer = nullptr;
    sqlite3_open(peerPath.c_str(), &peer);
    sqlite3_key(peer, current.data(), static_cast<int>(current.size()));
    // Running this before the clock starts keeps key checking out of the timed rekey.
    Exec(peer, "SELECT count(*) FROM sqlite_master");  // the old key is derived and checked
    const std::string next = "password " + std::to_string(round);
    const auto start = Clock::now();
    // Only the rekey itself is timed, and closing the connection comes after.
    const bool ok = sqlite3_rekey(peer, next.data(), static_cast<int>(next.size())) == SQLITE_OK;
    peerBest =
        std::min(peerBest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    sqlite3_close(peer);
    if (!ok) {
      std::printf("SQLCipher: rekey failed\n");
      return 1;
    }
    // The next round opens the file with the password just set.
    current = next;
  }
  std::printf("SQLCipher rekey, file of %ju bytes:                %10.1f ms\n",
              static_cast<uintmax_t>(std::filesystem::file_size(peerPath)), peerBest);
  // Milliseconds over milliseconds: 40 ms against 100 ms gives 0.40, which meets the goal.
  std::printf("ratio Vellum / SQLCipher: %.2f (goal: at most 0.5)\n", vellumBest / peerBest);
#else
  std::printf("SQLCipher is not installed: no comparison\n");
#endif
  std::filesystem::remove_all(dir);
  return 0;
}
