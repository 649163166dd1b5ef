// Filtered lookups through a table cursor's filter next to SQLite's WHERE on the same data in
// the same run, on a table of the password book's shape with an index on itemName:
//   equal   itemName = 'x' for P names (P = 2,000 by default): the filter is set from text, the
//           matching record read; served from the index by scan planning,
//   prefix  itemName Like 'ab%' without regard to case, every match read, R times (R = 20):
//           a prefix LIKE is never served by an index, so both sides read the whole table.
// Ratios are SQLite time / Vellum time (above 1 = faster). SQLite runs unencrypted with the same
// page size; Vellum encrypts.
//
//   build/release/bench/bench_indexed_filter [records] [folder] [probes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/expression.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

#include "bench_common.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using namespace vlm;

namespace {

using bench::Seconds;

struct Row {
  std::string name, user, url;
};

// Names are letters and digits only, so they can stand in a filter text as they are.
std::vector<Row> MakeRows(size_t count) {
  std::mt19937 random(1);
  std::vector<Row> rows(count);
  const char* starts[] = {"ab", "Ab", "AB", "bank", "cd", "mail", "shop", "x"};
  for (size_t i = 0; i < count; ++i) {
    rows[i].name = std::string(starts[random() % 8]) + "site" + std::to_string(i);
    rows[i].user = "user" + std::to_string(random() % 100000);
    rows[i].url = "https://example.org/" + std::to_string(random() % 100000);
  }
  return rows;
}

struct Times {
  double equal = 0, prefix = 0;
  long long checksum = 0;
};

constexpr int kPrefixRounds = 20;

Times RunVellum(const std::string& path, const std::vector<Row>& rows,
                const std::vector<size_t>& probes) {
  VLMRegisterDefaultExpressions();
  Times t;
  TVLMDatabase db;
  bench::CreateBenchDatabase(db, path, 4096);
  auto engine = VLMTableEngineFor(db.SessionObject()->Data());
  const TVLMCursorSession session = VLMConnectionSession(db, *engine);
  {
    TVLMLocalCursor cursor(session);
    cursor.SetTableName("passwds");
    TVLMFieldDefs fields;
    fields.AddNew("itemName", TVLMColumnType::String, 100);
    fields.AddNew("UserName", TVLMColumnType::String, 100);
    fields.AddNew("URL", TVLMColumnType::String, 200);
    fields.AddNew("ItemId", TVLMColumnType::AutoInc);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_NAME", {{"itemName", false, false, 100}});
    cursor.CreateTable(fields, indexes, {});
    cursor.OpenTable();
    db.StartTransaction();
    for (const Row& r : rows) {
      cursor.InitRecord(false);
      TVLMVariant v;
      v.SetAsString(r.name);
      cursor.SetFieldValue(0, v);
      v.SetAsString(r.user);
      cursor.SetFieldValue(1, v);
      v.SetAsString(r.url);
      cursor.SetFieldValue(2, v);
      if (cursor.Post(true) != 0) {
        std::fprintf(stderr, "post failed: %s\n", cursor.StatusText().c_str());
        std::exit(1);
      }
    }
    db.Commit(true);
    t.equal = Seconds([&] {
      for (size_t i : probes) {
        cursor.SetFilterText("itemName = '" + rows[i].name + "'");
        cursor.First();
        if (cursor.GetRecord(TVLMGetRecordMode::Next) != kVLMGetRecordOk) {
          std::fprintf(stderr, "lookup failed\n");
          std::exit(1);
        }
        t.checksum += cursor.GetFieldValue(3).AsLargeInt();
      }
    });
    t.prefix = Seconds([&] {
      for (int round = 0; round < kPrefixRounds; ++round) {
        cursor.SetFilterText("itemName Like 'ab%'", {true, false});
        cursor.First();
        while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
          t.checksum += cursor.GetFieldValue(3).AsLargeInt();
      }
    });
  }
  engine.reset();
  db.Close();
  return t;
}

#ifdef VLM_HAVE_SQLCIPHER
void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

Times RunSqlite(const std::string& path, const std::vector<Row>& rows,
                const std::vector<size_t>& probes) {
  Times t;
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-journal");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, "PRAGMA page_size=4096;");
  Exec(db,
       "CREATE TABLE passwds (itemName TEXT, UserName TEXT, URL TEXT, ItemId INTEGER PRIMARY "
       "KEY AUTOINCREMENT); CREATE INDEX BY_NAME ON passwds(itemName);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO passwds (itemName, UserName, URL) VALUES (?, ?, ?)", -1,
                     &insert, nullptr);
  Exec(db, "BEGIN");
  for (const Row& r : rows) {
    sqlite3_bind_text(insert, 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, r.user.data(), static_cast<int>(r.user.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, r.url.data(), static_cast<int>(r.url.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);
  t.equal = Seconds([&] {
    for (size_t i : probes) {
      // Prepared per lookup, as the cursor parses its filter per lookup.
      sqlite3_stmt* find = nullptr;
      sqlite3_prepare_v2(db, "SELECT ItemId FROM passwds WHERE itemName = ?", -1, &find, nullptr);
      sqlite3_bind_text(find, 1, rows[i].name.data(), static_cast<int>(rows[i].name.size()),
                        SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite lookup: %s\n", sqlite3_errmsg(db));
        std::exit(1);
      }
      t.checksum += sqlite3_column_int64(find, 0);
      sqlite3_finalize(find);
    }
  });
  t.prefix = Seconds([&] {
    for (int round = 0; round < kPrefixRounds; ++round) {
      sqlite3_stmt* find = nullptr;
      sqlite3_prepare_v2(db, "SELECT ItemId FROM passwds WHERE itemName LIKE 'ab%'", -1, &find,
                         nullptr);
      while (sqlite3_step(find) == SQLITE_ROW) t.checksum += sqlite3_column_int64(find, 0);
      sqlite3_finalize(find);
    }
  });
  sqlite3_close(db);
  return t;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const size_t probeCount = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2000;
  const std::vector<Row> rows = MakeRows(count);
  std::mt19937 random(3);
  std::vector<size_t> probes(probeCount);
  for (size_t& p : probes) p = random() % count;

  const Times vellum = RunVellum((folder / "bench_indexed_filter.vlm").string(), rows, probes);
  std::printf("Vellum  equal %7.3f s  prefix %7.3f s  (checksum %lld)\n", vellum.equal,
              vellum.prefix, vellum.checksum);
#ifdef VLM_HAVE_SQLCIPHER
  const Times plain = RunSqlite((folder / "bench_indexed_filter.sqlite").string(), rows, probes);
  std::printf("SQLite  equal %7.3f s  prefix %7.3f s  (checksum %lld)\n", plain.equal, plain.prefix,
              plain.checksum);
  auto ratio = [](double peer, double ours) { return ours > 0 ? peer / ours : 0.0; };
  std::printf("ratio vs SQLite  equal %.2fx  prefix %.2fx\n", ratio(plain.equal, vellum.equal),
              ratio(plain.prefix, vellum.prefix));
  std::filesystem::remove(folder / "bench_indexed_filter.sqlite");
#endif
  std::filesystem::remove(folder / "bench_indexed_filter.vlm");
  return 0;
}
