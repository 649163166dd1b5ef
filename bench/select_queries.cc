// Three SELECTs of the password book's shape over 100,000 records, run read-only through the
// statement processor on an encrypted Vellum file and on SQLite (plain, and SQLCipher with a
// key) holding the same rows, fetching every result row:
//   SELECT itemName, UserName FROM passwds WHERE active = True ORDER BY itemName  (no index)
//   SELECT itemCat, COUNT(*) FROM passwds GROUP BY itemCat
//   SELECT p.itemName, c.catName FROM passwds p JOIN categories c ON p.itemCat = c.catName
// Prints milliseconds (best of several, wall time) and the ratio peer / ours, so a ratio of 1.0
// or more means we are at least as fast. Statements given as arguments run instead of these.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/sql_processor.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using namespace vlm;

namespace {

// Rows in passwds, in both SQLite files and in the engine's file.
constexpr int kRecords = 100000;
// Number of distinct itemCat values, cat0 to cat19, and of rows in categories.
constexpr int kCategories = 20;
// Each query runs this many times per store; the best time counts.
constexpr int kRepetitions = 3;

// One source row, written the same way into every store so the queries see the same data.
struct TRow {
  std::string cat, name, user;
  bool active;
};

// The fixed seed makes runs comparable; names are "item N" with N below 1,000,000, so repeats are
// possible, users are unique by index, and active is true when random() % 4 is 1, 2 or 3, about
// three rows in four.
std::vector<TRow> MakeRows() {
  std::mt19937 random(42);
  std::vector<TRow> rows;
  for (int i = 0; i < kRecords; ++i)
    rows.push_back({"cat" + std::to_string(random() % kCategories),
                    "item " + std::to_string(random() % 1000000), "user" + std::to_string(i),
                    random() % 4 != 0});
  return rows;
}

// Best wall time in milliseconds over kRepetitions passes; count holds the last pass's row count.
template <typename F>
double Best(F&& pass, int64_t& count) {
  double best = 1e300;
  for (int r = 0; r < kRepetitions; ++r) {
    auto start = std::chrono::steady_clock::now();
    count = pass();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count());
  }
  return best;
}

// The default statements; arguments on the command line replace them all.
const char* const kQueries[] = {
    "SELECT itemName, UserName FROM passwds WHERE active = True ORDER BY itemName",
    "SELECT itemCat, COUNT(*) FROM passwds GROUP BY itemCat",
    "SELECT p.itemName, c.catName FROM passwds p JOIN categories c ON p.itemCat = c.catName",
};

// Holds the engine's database and its table engine; Load fills both, and Run and Session rely on
// engine being set.
struct TVellum {
  TVLMDatabase db;
  std::shared_ptr<TVLMDatabaseData> engine;

  // Builds a fresh cursor session from the database's session id and the engine pointer; it always
  // reports no open transaction.
  TVLMCursorSession Session() {
    TVLMCursorSession session;
    session.SessionId = db.SessionObject()->SessionId();
    session.Database = engine.get();
    session.InTransaction = [] { return false; };
    return session;
  }

  void Load(const std::string& path, const std::vector<TRow>& rows) {
    db.SetDatabaseName("bench");
    db.SetDatabaseFileName(path);
    db.SetPassword("bench password");
    db.SetCryptoAlgorithm(1);
    db.SetSilentMode(true);
    db.CreateDatabase();
    db.Open();
    // The table engine is fetched only after Open, from the opened session's data.
    engine = VLMTableEngineFor(db.SessionObject()->Data());
    TVLMFieldDefs fields;
    fields.AddNew("itemCat", TVLMColumnType::String, 40);
    fields.AddNew("itemName", TVLMColumnType::String, 40);
    fields.AddNew("UserName", TVLMColumnType::String, 40);
    fields.AddNew("active", TVLMColumnType::Logical);
    // Field indices 0 to 3 used below follow the order of AddNew above.
    TVLMLocalCursor cursor(Session());
    cursor.SetTableName("passwds");
    cursor.CreateTable(fields, TVLMIndexDefs(), TVLMConstraintDefs());
    cursor.OpenTable();
    // The 100,000 posts into passwds run between BeginBatch and EndBatch; the 20 category rows are
    // posted outside a batch.
    cursor.BeginBatch();
    // The two variants are reused for every row, with only their values reset.
    TVLMVariant text(TVLMStorageType::String), flag(TVLMStorageType::Logical);
    for (const TRow& row : rows) {
      // Each row starts from an initialised record before its four fields are set.
      cursor.InitRecord(false);
      text.SetAsString(row.cat);
      cursor.SetFieldValue(0, text);
      text.SetAsString(row.name);
      cursor.SetFieldValue(1, text);
      text.SetAsString(row.user);
      cursor.SetFieldValue(2, text);
      flag.SetAsLogical(row.active);
      cursor.SetFieldValue(3, flag);
      cursor.Post(true);
    }
    cursor.EndBatch();
    cursor.CloseTable();
    TVLMFieldDefs categories;
    categories.AddNew("catName", TVLMColumnType::String, 40);
    TVLMLocalCursor cats(Session());
    cats.SetTableName("categories");
    cats.CreateTable(categories, TVLMIndexDefs(), TVLMConstraintDefs());
    cats.OpenTable();
    for (int i = 0; i < kCategories; ++i) {
      cats.InitRecord(false);
      text.SetAsString("cat" + std::to_string(i));
      cats.SetFieldValue(0, text);
      cats.Post(true);
    }
    cats.CloseTable();
  }

  // A new processor per call, so parsing and planning are timed along with execution; every cell
  // is fetched through GetValue and the row count is returned.
  int64_t Run(const char* sql) {
    TVLMSQLProcessor processor(Session());
    processor.SetSQL(sql);
    TVLMSelectResult result = processor.Run();
    int64_t count = 0;
    TVLMVariant value;
    for (int64_t r = 0; r < result.Rows->RowCount(); ++r, ++count)
      for (int32_t c = 0; c < result.Rows->ColumnCount(); ++c)
        result.Rows->GetValue(result.Rows->Row(r), c, value);
    return count;
  }
};

#ifdef VLM_HAVE_SQLCIPHER
struct TPeer {
  sqlite3* db = nullptr;
  // With a key, it is applied right after opening and before any table exists, so the file is
  // encrypted from the start; a null key leaves a plain file.
  void Load(const std::string& path, const std::vector<TRow>& rows, const char* key) {
    sqlite3_open(path.c_str(), &db);
    if (key) sqlite3_key(db, key, static_cast<int>(std::string(key).size()));
    sqlite3_exec(db,
                 "CREATE TABLE passwds(itemCat TEXT, itemName TEXT, UserName TEXT, active INT);"
                 "CREATE TABLE categories(catName TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO passwds VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    for (const TRow& row : rows) {
      // SQLITE_TRANSIENT makes SQLite copy the text during the bind.
      sqlite3_bind_text(insert, 1, row.cat.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, row.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 4, row.active ? 1 : 0);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (int i = 0; i < kCategories; ++i)
      sqlite3_exec(db, ("INSERT INTO categories VALUES('cat" + std::to_string(i) + "')").c_str(),
                   nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  int64_t Run(const char* sql) {
    std::string text = sql;
    // SQLite spells the truth value as 1.
    if (auto p = text.find("True"); p != std::string::npos) text.replace(p, 4, "1");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
    int64_t count = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c)
        (void)sqlite3_column_text(statement, c);
      ++count;
    }
    sqlite3_finalize(statement);
    return count;
  }
  // Closing a null handle is a no-op in SQLite, so a peer that never loaded can be destroyed.
  ~TPeer() { sqlite3_close(db); }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  // The process id keeps concurrent runs from sharing files.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vlm-bench-select-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<TRow> rows = MakeRows();
  {
    TVellum vellum;
    vellum.Load((folder / "bench.vlm").string(), rows);
#ifdef VLM_HAVE_SQLCIPHER
    TPeer plain, cipher;
    plain.Load((folder / "plain.db").string(), rows, nullptr);
    cipher.Load((folder / "cipher.db").string(), rows, "bench password");
#endif
    std::vector<const char*> queries(std::begin(kQueries), std::end(kQueries));
    // Any arguments replace the default statements.
    if (argc > 1) queries.assign(argv + 1, argv + argc);
    for (const char* sql : queries) {
      int64_t ours = 0;
      double oursMs = Best([&] { return vellum.Run(sql); }, ours);
      std::printf("%s\n  vellum   %8.1f ms  %lld rows\n", sql, oursMs,
                  static_cast<long long>(ours));
#ifdef VLM_HAVE_SQLCIPHER
      int64_t theirs = 0;
      double plainMs = Best([&] { return plain.Run(sql); }, theirs);
      std::printf("  sqlite   %8.1f ms  %lld rows  ratio %.2f\n", plainMs,
                  static_cast<long long>(theirs), plainMs / oursMs);
      // theirs is overwritten here, so the printed count is the SQLCipher one.
      double cipherMs = Best([&] { return cipher.Run(sql); }, theirs);
      std::printf("  sqlcipher %7.1f ms  %lld rows  ratio %.2f\n", cipherMs,
                  static_cast<long long>(theirs), cipherMs / oursMs);
#endif
    }
    // Drops this struct's reference to the table engine before the database is closed.
    vellum.engine.reset();
    vellum.db.Close();
  }
  // Runs after the block above, once the databases are closed and the peers destroyed.
  std::filesystem::remove_all(folder);
  return 0;
}
