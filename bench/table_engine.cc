// The table engine's anchor workload on a table of the password book's shape, through the
// cursor API, next to SQLCipher and plain SQLite doing the same in the same run:
//   insert  N records in one transaction (N = 100,000 by default),
//   scan    every record, reading every field (notes included),
//   commit  2,000 single-record transactions, durable (flushed; SQLite synchronous=FULL) and
//           not flushed (SQLite synchronous=OFF),
//   lookup  10,000 records by an indexed field.
// Vellum and SQLCipher encrypt (AES); plain SQLite does not. 4096-byte pages on every side,
// rollback journals on every side (Vellum's own, SQLite's DELETE journal). Wall-clock time, since
// durable commits wait for the disk. Ratios are SQLite time / Vellum time (above 1 = faster).
//
//   build/release/bench/bench_table_engine [records] [folder] [commits]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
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
  std::string cat, name, user, pass, url, notes;
};

// Output depends only on count and seed, so runs with equal arguments build the same records. Each
// name embeds its index i, which keeps names within one call distinct. A field gets null in both
// engines only when random() % 200 gives an empty notes string.
std::vector<Row> MakeRows(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Row> rows(count);
  for (size_t i = 0; i < count; ++i) {
    Row& r = rows[i];
    r.cat = "Category " + std::to_string(random() % 8);
    r.name = "site-" + std::to_string(i) + "-" + std::to_string(random());
    r.user = "user" + std::to_string(random() % 100000);
    r.pass = "pw" + std::to_string(random());
    r.url = "https://example.org/" + std::to_string(random() % 100000);
    r.notes.assign(random() % 200, static_cast<char>('a' + random() % 26));
  }
  return rows;
}

// Wall-clock seconds per phase. checksum sums byte counts and ItemId values read in scan and
// lookup, so that those reads produce a result.
struct Times {
  double insert = 0, scan = 0, durable = 0, nosync = 0, lookup = 0;
  long long checksum = 0;
};

// ---- Vellum -------------------------------------------------------------------------------

TVLMVariant Text(const std::string& s) {
  TVLMVariant v;
  v.SetAsString(s);
  return v;
}

// Phases run in a fixed order on a fresh 4096-byte-page file. The scan sees the inserted rows, and
// the lookup runs after both commit phases. It probes only names from rows.
Times RunVellum(const std::string& path, const std::vector<Row>& rows,
                const std::vector<Row>& extra, const std::vector<size_t>& probes) {
  Times t;
  TVLMDatabase db;
  bench::CreateBenchDatabase(db, path, 4096);
  // The engine is reset at the end before db.Close(), and the cursor scope below ends before that
  // reset.
  auto engine = VLMTableEngineFor(db.SessionObject()->Data());
  const TVLMCursorSession session = VLMConnectionSession(db, *engine);
  {
    TVLMLocalCursor cursor(session);
    cursor.SetTableName("passwds");
    TVLMFieldDefs fields;
    fields.AddNew("itemCat", TVLMColumnType::String, 50);
    fields.AddNew("itemName", TVLMColumnType::String, 100);
    fields.AddNew("UserName", TVLMColumnType::String, 100);
    fields.AddNew("passes", TVLMColumnType::String, 100);
    fields.AddNew("URL", TVLMColumnType::String, 200);
    fields.AddNew("itemNotes", TVLMColumnType::Memo);
    // ItemId is field 6, read back as an integer in the scan and in the lookup. Post() fills it;
    // post never sets it.
    fields.AddNew("ItemId", TVLMColumnType::AutoInc);
    TVLMIndexDefs indexes;
    indexes.AddNew("BY_NAME", {{"itemName", false, false, 100}});
    cursor.CreateTable(fields, indexes, {});
    cursor.OpenTable();
    // Field indexes 0..4 follow the AddNew order above. Notes go through a blob stream and only
    // when non-empty. An empty note therefore stays null, which the scan tests with IsNull(5).
    auto post = [&](const Row& r) {
      cursor.InitRecord(false);
      cursor.SetFieldValue(0, Text(r.cat));
      cursor.SetFieldValue(1, Text(r.name));
      cursor.SetFieldValue(2, Text(r.user));
      cursor.SetFieldValue(3, Text(r.pass));
      cursor.SetFieldValue(4, Text(r.url));
      if (!r.notes.empty()) {
        cursor.OpenBlob(TVLMBlobOpenMode::Write, 5)
            .Write(r.notes.data(), static_cast<int64_t>(r.notes.size()));
        cursor.CloseBlob(5);
      }
      // Any nonzero Post result ends the whole run, so timings are only printed for complete
      // workloads.
      if (cursor.Post(true) != 0) {
        std::fprintf(stderr, "post failed: %s\n", cursor.StatusText().c_str());
        std::exit(1);
      }
    };
    // All rows in one transaction with one flushed commit, matching SQLite's single BEGIN/COMMIT
    // below.
    t.insert = Seconds([&] {
      db.StartTransaction();
      for (const Row& r : rows) post(r);
      db.Commit(true);
    });
    t.scan = Seconds([&] {
      cursor.First();
      std::string notes;
      while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
        for (int32_t f = 0; f < 5; ++f) t.checksum += cursor.GetFieldAsString(f).size();
        t.checksum += cursor.GetFieldAsLargeInt(6);
        if (!cursor.IsNull(5)) {
          TVLMLocalBLOBStream& s = cursor.OpenBlob(TVLMBlobOpenMode::Read, 5);
          notes.resize(static_cast<size_t>(s.Size()));
          s.Read(notes.data(), static_cast<int64_t>(notes.size()));
          cursor.CloseBlob(5);
          t.checksum += static_cast<long long>(notes.size());
        }
      }
    });
    // extra holds 2 × commits records: the first half is committed flushed, the second half is
    // committed unflushed. With the default, that is 2,000 each.
    t.durable = Seconds([&] {
      for (size_t i = 0; i < extra.size() / 2; ++i) {
        db.StartTransaction();
        post(extra[i]);
        db.Commit(true);
      }
    });
    t.nosync = Seconds([&] {
      for (size_t i = extra.size() / 2; i < extra.size(); ++i) {
        db.StartTransaction();
        post(extra[i]);
        db.Commit(false);
      }
    });
    // The index is chosen after the writes, so insert, scan and commits all run without it being
    // set.
    cursor.SetIndexName("BY_NAME");
    t.lookup = Seconds([&] {
      for (size_t i : probes) {
        cursor.SetKeyValue("itemName", Text(rows[i].name));
        if (!cursor.FindKey(TVLMFindKeyMode::Equal)) {
          std::fprintf(stderr, "lookup failed\n");
          std::exit(1);
        }
        t.checksum += cursor.GetFieldValue(6).AsLargeInt();
      }
    });
  }
  engine.reset();
  db.Close();
  return t;
}

// ---- SQLite / SQLCipher -------------------------------------------------------------------

#ifdef VLM_HAVE_SQLCIPHER
void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// Deletes any earlier file and its -journal before opening, so every run starts from an empty
// database.
Times RunSqlite(const std::string& path, bool encrypted, const std::vector<Row>& rows,
                const std::vector<Row>& extra, const std::vector<size_t>& probes) {
  Times t;
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-journal");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // 14 is the byte length of the key text, with no terminator.
  if (encrypted) sqlite3_key(db, "bench password", 14);
  // An encrypted file takes its page size from cipher_page_size (4096 by default); setting
  // page_size on it as well corrupts it after some ten thousand rows.
  if (!encrypted) Exec(db, "PRAGMA page_size=4096;");
  // FULL stays in force for insert and the durable phase. It is switched to OFF just before the
  // no-sync phase.
  Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  Exec(db,
       "CREATE TABLE passwds(itemCat TEXT, itemName TEXT, UserName TEXT, passes TEXT, URL TEXT, "
       "itemNotes TEXT, ItemId INTEGER PRIMARY KEY AUTOINCREMENT);"
       "CREATE INDEX BY_NAME ON passwds(itemName);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO passwds(itemCat,itemName,UserName,passes,URL,itemNotes) "
                     "VALUES(?,?,?,?,?,?)",
                     -1, &insert, nullptr);
  // SQLITE_STATIC is used because the bound Row strings live in rows or extra for the whole step.
  // Empty notes are bound as null, as in the Vellum post.
  auto post = [&](const Row& r) {
    const std::string* values[] = {&r.cat, &r.name, &r.user, &r.pass, &r.url, &r.notes};
    for (int i = 0; i < 6; ++i) {
      if (i == 5 && r.notes.empty())
        sqlite3_bind_null(insert, 6);
      else
        sqlite3_bind_text(insert, i + 1, values[i]->data(), static_cast<int>(values[i]->size()),
                          SQLITE_STATIC);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite insert: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    // Reset makes the single prepared statement reusable. All six parameters are rebound on every
    // call, so no old binding carries over.
    sqlite3_reset(insert);
  };
  t.insert = Seconds([&] {
    Exec(db, "BEGIN");
    for (const Row& r : rows) post(r);
    Exec(db, "COMMIT");
  });
  // Preparing and finalizing count toward the scan time. column_text runs before column_bytes, so
  // the byte count is that of the text form. Column 6 is ItemId, read as an integer.
  t.scan = Seconds([&] {
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM passwds", -1, &scan, nullptr);
    while (sqlite3_step(scan) == SQLITE_ROW) {
      for (int c = 0; c < 6; ++c) {
        sqlite3_column_text(scan, c);
        t.checksum += sqlite3_column_bytes(scan, c);
      }
      t.checksum += sqlite3_column_int64(scan, 6);
    }
    sqlite3_finalize(scan);
  });
  t.durable = Seconds([&] {
    for (size_t i = 0; i < extra.size() / 2; ++i) {
      Exec(db, "BEGIN");
      post(extra[i]);
      Exec(db, "COMMIT");
    }
  });
  // OFF also stays for the lookup phase, which only reads.
  Exec(db, "PRAGMA synchronous=OFF;");
  t.nosync = Seconds([&] {
    for (size_t i = extra.size() / 2; i < extra.size(); ++i) {
      Exec(db, "BEGIN");
      post(extra[i]);
      Exec(db, "COMMIT");
    }
  });
  t.lookup = Seconds([&] {
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT ItemId FROM passwds WHERE itemName=?", -1, &find, nullptr);
    for (size_t i : probes) {
      sqlite3_bind_text(find, 1, rows[i].name.data(), static_cast<int>(rows[i].name.size()),
                        SQLITE_STATIC);
      // Every probed name is a "site-" name from rows. The renamed extra records never match one,
      // so the first row returned is the probed record.
      if (sqlite3_step(find) != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite lookup: %s\n", sqlite3_errmsg(db));
        std::exit(1);
      }
      t.checksum += sqlite3_column_int64(find, 0);
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
  });
  // The insert statement must be finalized before sqlite3_close releases the connection.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return t;
}
#endif

// Fixed-width columns keep the Vellum, SQLCipher and SQLite lines aligned under each other.
void Print(const char* name, const Times& t) {
  std::printf(
      "%-10s insert %8.3f s  scan %7.3f s  durable %7.3f s  no-sync %7.3f s  lookup %7.3f s\n",
      name, t.insert, t.scan, t.durable, t.nosync, t.lookup);
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument is the record count, the second the folder (defaulting to the system temp
  // folder), and the third the commit count.
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const std::vector<Row> rows = MakeRows(count, 1);
  // A third argument gives the number of single-record commits of each kind (2,000 by default).
  const size_t commits = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2000;
  // Seed 2 differs from seed 1, so extra records are not copies of rows.
  const std::vector<Row> extra = MakeRows(2 * commits, 2);
  std::vector<Row> extraNamed = extra;
  // "extra-i" names are distinct and share no prefix with "site-" names, so committed records
  // never collide with lookup keys.
  for (size_t i = 0; i < extraNamed.size(); ++i) extraNamed[i].name = "extra-" + std::to_string(i);
  std::mt19937 random(3);
  std::vector<size_t> probes(10000);
  // The same 10,000 probe indexes, taken from seed 3 and always below count, are used by every
  // engine.
  for (size_t& p : probes) p = random() % count;

  // Vellum runs first, then SQLCipher, then plain SQLite, each in its own file in the same folder.
  const Times vellum =
      RunVellum((folder / "bench_table_engine.vlm").string(), rows, extraNamed, probes);
  Print("Vellum", vellum);
#ifdef VLM_HAVE_SQLCIPHER
  const Times cipher =
      RunSqlite((folder / "bench_table_engine.sqlcipher").string(), true, rows, extraNamed, probes);
  const Times plain =
      RunSqlite((folder / "bench_table_engine.sqlite").string(), false, rows, extraNamed, probes);
  Print("SQLCipher", cipher);
  Print("SQLite", plain);
  // A zero Vellum time yields 0 instead of dividing by zero. For example, SQLite at 2.0 s and
  // Vellum at 0.5 s print 4.00x.
  auto ratio = [](double peer, double ours) { return ours > 0 ? peer / ours : 0.0; };
  std::printf(
      "ratio vs SQLite    insert %.2fx  scan %.2fx  durable %.2fx  no-sync %.2fx  lookup %.2fx\n",
      ratio(plain.insert, vellum.insert), ratio(plain.scan, vellum.scan),
      ratio(plain.durable, vellum.durable), ratio(plain.nosync, vellum.nosync),
      ratio(plain.lookup, vellum.lookup));
  std::printf(
      "ratio vs SQLCipher insert %.2fx  scan %.2fx  durable %.2fx  no-sync %.2fx  lookup %.2fx\n",
      ratio(cipher.insert, vellum.insert), ratio(cipher.scan, vellum.scan),
      ratio(cipher.durable, vellum.durable), ratio(cipher.nosync, vellum.nosync),
      ratio(cipher.lookup, vellum.lookup));
  // The SQLite files are only created when SQLCipher support is built in, so they are only removed
  // then. The Vellum file is removed in every build.
  std::filesystem::remove(folder / "bench_table_engine.sqlcipher");
  std::filesystem::remove(folder / "bench_table_engine.sqlite");
#endif
  std::filesystem::remove(folder / "bench_table_engine.vlm");
  return 0;
}
