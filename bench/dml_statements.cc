// Data-changing statements through the statement processor on an encrypted Vellum file, next
// to SQLite (plain, and SQLCipher with a key) doing the same work in the same run:
//   load    100,000 rows, one INSERT statement text per row, inside one transaction
//   update  10,000 rows by key (UPDATE ... SET qty = qty + 1 WHERE id = k), one transaction
// Both sides parse every statement from its text (SQLite through sqlite3_exec), both tables have
// a unique index on the key, and both commits are forced to the disk. Prints milliseconds (wall
// time) and the ratio peer / ours, so 1.0 or more means we are at least as fast.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/transaction_statements.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using namespace vlm;

namespace {

// Number of rows loaded. Update keys are also drawn modulo this value, so each key names a row the
// load phase inserted.
constexpr int kRecords = 100000;
constexpr int kUpdates = 10000;

// Builds one complete statement text per row, so each insert goes through the parser and the
// unique index. Ids run 0 to kRecords-1 in order, and qty is i % 100. For i = 2, the name is 'item
// 15838' (2 * 7919 % 100000).
std::vector<std::string> InsertStatements() {
  std::vector<std::string> out;
  out.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i)
    out.push_back("INSERT INTO items (id, name, qty) VALUES (" + std::to_string(i) + ", 'item " +
                  std::to_string(i * 7919 % kRecords) + "', " + std::to_string(i % 100) + ")");
  return out;
}

// The fixed seed 7 gives the same key sequence on every run and to every engine. Keys can repeat,
// so one row may be updated more than once.
std::vector<std::string> UpdateStatements() {
  std::mt19937 random(7);
  std::vector<std::string> out;
  for (int i = 0; i < kUpdates; ++i)
    out.push_back("UPDATE items SET qty = qty + 1 WHERE id = " +
                  std::to_string(random() % kRecords));
  return out;
}

// Measures wall time with steady_clock, so waits for the forced commits to reach the disk are
// included.
template <typename F>
double Millis(F&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count();
}

// Holds the database, the table engine built over its session, and the statement processor bound
// to that session. Create must run before Run.
struct TVellum {
  TVLMDatabase db;
  std::shared_ptr<TVLMDatabaseData> engine;
  std::unique_ptr<TVLMSQLProcessor> processor;

  // Makes an encrypted file, opens it and creates the items table with a unique key. It then binds
  // a processor to a session over this connection.
  void Create(const std::string& path) {
    db.SetDatabaseName("bench");
    db.SetDatabaseFileName(path);
    db.SetPassword("bench password");
    db.SetCryptoAlgorithm(1);
    db.SetSilentMode(true);
    db.CreateDatabase();
    db.Open();
    engine = VLMTableEngineFor(db.SessionObject()->Data());
    const TVLMCursorSession session = VLMConnectionSession(db, *engine);
    TVLMFieldDefs fields;
    fields.AddNew("id", TVLMColumnType::Integer);
    fields.AddNew("name", TVLMColumnType::String, 40);
    fields.AddNew("qty", TVLMColumnType::Integer);
    TVLMIndexDefs indexes;
    TVLMIndexColumn column;
    column.FieldName = "id";
    TVLMConstraintDefs constraints;
    // The true argument makes byId unique. The constraint is built from that index, so the table
    // enforces a unique id, as the SQLite side's UNIQUE INDEX does.
    constraints.Add(VLMConstraintFromIndex(indexes.AddNew("byId", {column}, true)));
    TVLMLocalCursor cursor(session);
    cursor.SetTableName("items");
    cursor.CreateTable(fields, indexes, constraints);
    processor = std::make_unique<TVLMSQLProcessor>(session);
    // Gives the processor this connection's transactions, which the START TRANSACTION and COMMIT
    // FLUSH texts run through Run act on.
    processor->SetTransactions(VLMConnectionTransactions(db));
  }
  // Returns the processor's affected-row count for this statement, which InTransaction adds up.
  int64_t Run(const std::string& sql) {
    processor->SetSQL(sql);
    processor->Run();
    return processor->RowsAffected();
  }
  // Releases the processor, then the engine, then closes the database. The first two were built
  // over the open database's session.
  ~TVellum() {
    processor.reset();
    engine.reset();
    if (db.Connected()) db.Close();
  }
};

#ifdef VLM_HAVE_SQLCIPHER
// The SQLite side. With a null key it is plain SQLite; with a key, sqlite3_key turns on SQLCipher
// encryption before the table is created.
struct TPeer {
  sqlite3* db = nullptr;
  void Create(const std::string& path, const char* key) {
    sqlite3_open(path.c_str(), &db);
    if (key) sqlite3_key(db, key, static_cast<int>(std::string(key).size()));
    Run("CREATE TABLE items(id INTEGER, name TEXT, qty INTEGER);"
        "CREATE UNIQUE INDEX byId ON items(id)");
  }
  int64_t Run(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
      sqlite3_free(error);
    }
    return sqlite3_changes(db);
  }
  ~TPeer() { sqlite3_close(db); }
};
#endif

// Runs the statements inside one transaction; the rows they affected.
template <typename Engine>
int64_t InTransaction(Engine& engine, const std::vector<std::string>& statements, const char* start,
                      const char* commit) {
  // Only the statements' counts are summed. The start and commit results are dropped, so the total
  // reflects the data statements alone.
  int64_t rows = 0;
  engine.Run(start);
  for (const std::string& sql : statements) rows += engine.Run(sql);
  engine.Run(commit);
  return rows;
}

// The ratio is peer time over our time. For example, peer 500 ms and ours 250 ms print 2.00.
void Report(const char* peer, double peerMs, int64_t theirs, double oursMs) {
  std::printf("  %-9s %8.1f ms  %lld rows  ratio %.2f\n", peer, peerMs,
              static_cast<long long>(theirs), peerMs / oursMs);
}

}  // namespace

int main() {
  // The process id in the folder name keeps concurrent runs apart.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vlm-bench-dml-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Both lists are built before any timing, so string building stays out of the figures. Every
  // engine gets the same vectors.
  const std::vector<std::string> inserts = InsertStatements();
  const std::vector<std::string> updates = UpdateStatements();
  {
    // Scoped so every engine's destructor closes its file before remove_all deletes the folder.
    TVellum vellum;
    vellum.Create((folder / "bench.vlm").string());
    int64_t oursLoaded = 0, oursUpdated = 0;
    double loadMs = Millis(
        [&] { oursLoaded = InTransaction(vellum, inserts, "START TRANSACTION", "COMMIT FLUSH"); });
    // Runs after the load, because the updates need the rows it inserted.
    double updateMs = Millis(
        [&] { oursUpdated = InTransaction(vellum, updates, "START TRANSACTION", "COMMIT FLUSH"); });
    std::printf("load: %d INSERT statements in one transaction\n  vellum    %8.1f ms  %lld rows\n",
                kRecords, loadMs, static_cast<long long>(oursLoaded));
#ifdef VLM_HAVE_SQLCIPHER
    // Each peer gets its own file. Both load after Vellum's load and update, and their updates
    // follow their own loads below.
    TPeer plain, cipher;
    plain.Create((folder / "plain.db").string(), nullptr);
    cipher.Create((folder / "cipher.db").string(), "bench password");
    int64_t plainLoaded = 0, cipherLoaded = 0;
    double plainLoadMs =
        Millis([&] { plainLoaded = InTransaction(plain, inserts, "BEGIN", "COMMIT"); });
    double cipherLoadMs =
        Millis([&] { cipherLoaded = InTransaction(cipher, inserts, "BEGIN", "COMMIT"); });
    Report("sqlite", plainLoadMs, plainLoaded, loadMs);
    Report("sqlcipher", cipherLoadMs, cipherLoaded, loadMs);
#endif
    std::printf(
        "update: %d UPDATE statements by key in one transaction\n"
        "  vellum    %8.1f ms  %lld rows\n",
        kUpdates, updateMs, static_cast<long long>(oursUpdated));
#ifdef VLM_HAVE_SQLCIPHER
    int64_t plainUpdated = 0, cipherUpdated = 0;
    double plainUpdateMs =
        Millis([&] { plainUpdated = InTransaction(plain, updates, "BEGIN", "COMMIT"); });
    double cipherUpdateMs =
        Millis([&] { cipherUpdated = InTransaction(cipher, updates, "BEGIN", "COMMIT"); });
    Report("sqlite", plainUpdateMs, plainUpdated, updateMs);
    Report("sqlcipher", cipherUpdateMs, cipherUpdated, updateMs);
#endif
  }
  std::filesystem::remove_all(folder);
  return 0;
}
