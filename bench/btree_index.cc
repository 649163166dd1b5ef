// Index throughput: 1,000,000 INTEGER keys and 100,000 STRING(50) keys inserted in random order
// into a Vellum record index (then committed) and looked up one by one, against SQLite doing the
// same in the same run: once as an index on a table column (CREATE INDEX, so SQLite also writes
// the table rows) and once as a table WITHOUT ROWID keyed by (key, row id), which is a bare
// B-tree of the same entries as ours. Text keys are compared with SQLite's default BINARY order
// and, for the same order as ours, with an ICU collation registered with SQLite.
//
// Both sides: plain files, 4096-byte pages, 256 MiB of page cache, a rollback journal beside the
// file and no sync at commit (Vellum's default commit; SQLite: journal_mode=DELETE,
// synchronous=OFF). Thread CPU time, so other processes on a shared machine count against
// neither side.
//
//   build/release/bench/bench_btree_index [integer-keys] [string-keys]
#include <unicode/ucol.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/sql/locale_settings.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/record_layout.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using namespace vlm;

namespace {

constexpr int32_t kSession = 1;
constexpr int kSlotsPerPage = 64;

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Time(const std::function<void()>& body) {
  const double start = ThreadSeconds();
  body();
  return ThreadSeconds() - start;
}

TVLMRecordId RowId(size_t i) {
  return {static_cast<int32_t>(i / kSlotsPerPage) + 1, static_cast<uint16_t>(i % kSlotsPerPage)};
}

// The table behind the index: memory records by row number, read when cut text keys tie.
class Rows final : public TVLMIndexRecordSource {
 public:
  std::vector<std::vector<uint8_t>> records;
  bool ReadIndexedRecord(int32_t, const TVLMRecordId& id, uint8_t* out) override {
    const size_t i = size_t(id.PageNo - 1) * kSlotsPerPage + id.Slot;
    if (id.PageNo < 1 || i >= records.size()) return false;
    std::memcpy(out, records[i].data(), records[i].size());
    return true;
  }
  void ForEachRecord(int32_t,
                     const std::function<void(const TVLMRecordId&, const uint8_t*)>&) override {}
};

struct Result {
  double insert = 0, lookup = 0;
  int64_t found = 0;
};

// Vellum: insert every record (in the given order) and commit, then look up `probes`. Like a
// cursor, each operation writes the key value into one record buffer and hands that over;
// `rows` stays the table behind the index.
Result RunVellum(const std::string& path, TVLMFieldDefs& fields, const std::string& column,
                 Rows& rows, const std::vector<size_t>& order, const std::vector<size_t>& probes,
                 const std::function<void(std::vector<uint8_t>&, size_t)>& setKey, int32_t* depth) {
  std::filesystem::remove(path);
  TVLMDiskPageManager pm;
  pm.CreateFile(path, TVLMPassword("", 0), 8, 4096);
  pm.SetCacheCapacity(65536);
  pm.SetDurableCommits(false);
  TVLMIndexDef def("bench", {{column}});
  def.SetObjectID(1);
  TVLMBTreeRecordIndex index(pm, fields, def, &rows);
  index.Build(kSession);
  pm.CommitSession(kSession);
  std::vector<uint8_t> buffer(static_cast<size_t>(fields.MemoryRecordLength()));
  VLMInitRecord(fields, buffer);
  Result r;
  r.insert = Time([&] {
    for (size_t i : order) {
      setKey(buffer, i);
      index.InsertRecord(kSession, buffer.data(), RowId(i));
    }
    pm.CommitSession(kSession);
  });
  r.lookup = Time([&] {
    TVLMKeyPath path;
    TVLMRecordId found;
    for (size_t i : probes) {
      setKey(buffer, i);
      if (index.FindKey(kSession, buffer.data(), nullptr, TVLMFindKeyMode::Equal, path, &found) &&
          found == RowId(i))
        ++r.found;
    }
  });
  *depth = index.CheckIntegrity(kSession).Depth;
  pm.Close();
  return r;
}

#ifdef VLM_HAVE_SQLCIPHER
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  return stmt;
}

int IcuCollate(void* collator, int leftLength, const void* left, int rightLength,
               const void* right) {
  UErrorCode status = U_ZERO_ERROR;
  return ucol_strcollUTF8(static_cast<UCollator*>(collator), static_cast<const char*>(left),
                          leftLength, static_cast<const char*>(right), rightLength, &status);
}

// SQLite: `schema` creates table t with columns k and r; rows go in one transaction.
template <typename Bind>
Result RunSqlite(const std::string& path, const std::string& schema, UCollator* collator,
                 size_t count, const std::vector<size_t>& order, const std::vector<size_t>& probes,
                 Bind bind) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  if (collator) sqlite3_create_collation(db, "LOCALE", SQLITE_UTF8, collator, IcuCollate);
  Exec(db,
       "PRAGMA page_size=4096; PRAGMA cache_size=-262144; PRAGMA synchronous=OFF; "
       "PRAGMA journal_mode=DELETE;");
  Exec(db, schema);
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(k, r) VALUES(?, ?)");
  sqlite3_stmt* select = Prepare(db, "SELECT r FROM t WHERE k = ?");
  Result r;
  r.insert = Time([&] {
    Exec(db, "BEGIN");
    for (size_t i : order) {
      bind(insert, i);
      sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(i));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
  });
  // One read transaction around the lookups, so SQLite takes its file lock once rather than
  // per statement (Vellum's lookups take no file lock either).
  r.lookup = Time([&] {
    Exec(db, "BEGIN");
    for (size_t i : probes) {
      bind(select, i);
      if (sqlite3_step(select) == SQLITE_ROW &&
          sqlite3_column_int64(select, 0) == static_cast<sqlite3_int64>(i))
        ++r.found;
      sqlite3_reset(select);
    }
    Exec(db, "COMMIT");
  });
  (void)count;
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return r;
}
#endif

void Report(const char* what, size_t keys, const Result& ours, const Result* peer,
            const char* peerName) {
  std::printf("  %-40s insert %9.0f keys/s   lookup %9.0f keys/s", what, keys / ours.insert,
              keys / ours.lookup);
  if (peer)
    std::printf("   ratio vs %s: insert %.2fx lookup %.2fx", peerName, peer->insert / ours.insert,
                peer->lookup / ours.lookup);
  std::printf("\n");
}

// Item names of a password book: a few words, some accents, a number.
std::vector<std::string> MakeNames(size_t count, std::mt19937& random) {
  const char* words[] = {"Bank",        "mail",     "Work",   "shop",   "Forum",
                         "cloud",       "Router",   "wifi",   "Steuer", "B\xc3\xbcro",
                         "caf\xc3\xa9", "o'Reilly", "e-mail", "Admin",  "home",
                         "VPN",         "backup",   "Konto",  "Server", "photos"};
  std::uniform_int_distribution<int> pick(0, 19), words_(1, 5), number(0, 999999);
  std::vector<std::string> names;
  std::set<std::string> seen;  // unique, so every lookup has one answer
  while (names.size() < count) {
    std::string name;
    for (int n = words_(random); n > 0; --n) name += std::string(words[pick(random)]) + ' ';
    name += std::to_string(number(random));
    if (name.size() > 50 || !seen.insert(name).second) continue;
    names.push_back(name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t intKeys = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const size_t textKeys = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  VLMSetLocale("en_US");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vlm-bench-btree";
  std::filesystem::create_directories(dir);
  std::mt19937 random(42);

  TVLMFieldDefs fields;
  fields.AddNew("k", TVLMColumnType::Integer);
  fields.AddNew("s", TVLMColumnType::String, 50);

  // Integer keys: 0..n-1 in random order; every key looked up once, in another random order.
  Rows ints;
  for (size_t i = 0; i < intKeys; ++i) {
    std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
    VLMInitRecord(fields, record);
    TVLMVariant v(TVLMStorageType::Integer);
    v.SetAsInteger(static_cast<int32_t>(i));
    VLMSetFieldValue(fields, record, 0, v, 10317);
    ints.records.push_back(std::move(record));
  }
  std::vector<size_t> order(intKeys), probes(intKeys);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  probes = order;
  std::shuffle(probes.begin(), probes.end(), random);

  const std::vector<std::string> names = MakeNames(textKeys, random);
  Rows texts;
  for (const std::string& name : names) {
    std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
    VLMInitRecord(fields, record);
    TVLMVariant v(TVLMStorageType::String);
    v.SetAsString(name);
    VLMSetFieldValue(fields, record, 1, v, 10317);
    texts.records.push_back(std::move(record));
  }
  std::vector<size_t> textOrder(textKeys), textProbes(textKeys);
  std::iota(textOrder.begin(), textOrder.end(), 0);
  std::shuffle(textOrder.begin(), textOrder.end(), random);
  textProbes = textOrder;
  std::shuffle(textProbes.begin(), textProbes.end(), random);

  // Writing a field as a cursor does: the value into its slot, the null bit cleared.
  const TVLMFieldDef& intField = fields[0];
  const TVLMFieldDef& textField = fields[1];
  auto setInt = [&](std::vector<uint8_t>& record, size_t i) {
    PutI32(record.data() + intField.MemoryOffset(), static_cast<int32_t>(i));
    VLMSetFieldNull(record.data(), 0, false);
  };
  auto setText = [&](std::vector<uint8_t>& record, size_t i) {
    uint8_t* slot = record.data() + textField.MemoryOffset();
    std::memset(slot, 0, static_cast<size_t>(textField.MemoryDataSize()));
    std::memcpy(slot, names[i].data(), names[i].size());
    VLMSetFieldNull(record.data(), 1, false);
  };
  int32_t depth = 0, textDepth = 0;
  const Result ours =
      RunVellum((dir / "int.vlm").string(), fields, "k", ints, order, probes, setInt, &depth);
  const Result oursText = RunVellum((dir / "text.vlm").string(), fields, "s", texts, textOrder,
                                    textProbes, setText, &textDepth);
  if (ours.found != int64_t(intKeys) || oursText.found != int64_t(textKeys)) {
    std::fprintf(stderr, "Vellum lookups missed keys: %lld of %zu, %lld of %zu\n",
                 static_cast<long long>(ours.found), intKeys,
                 static_cast<long long>(oursText.found), textKeys);
    return 1;
  }

  std::printf("%zu INTEGER keys (Vellum tree depth %d)\n", intKeys, depth);
#ifdef VLM_HAVE_SQLCIPHER
  auto bindInt = [](sqlite3_stmt* s, size_t i) {
    sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(i));
  };
  const std::string intDb = (dir / "int.db").string();
  const Result column =
      RunSqlite(intDb, "CREATE TABLE t(k INTEGER, r INTEGER); CREATE INDEX ik ON t(k);", nullptr,
                intKeys, order, probes, bindInt);
  const Result bare =
      RunSqlite(intDb, "CREATE TABLE t(k INTEGER, r INTEGER, PRIMARY KEY(k, r)) WITHOUT ROWID;",
                nullptr, intKeys, order, probes, bindInt);
  Report("Vellum record index", intKeys, ours, nullptr, "");
  Report("SQLite index on a table column", intKeys, column, nullptr, "");
  Report("SQLite WITHOUT ROWID (bare B-tree)", intKeys, bare, nullptr, "");
  std::printf(
      "  ratio (SQLite time / Vellum time): column index insert %.2fx lookup %.2fx; "
      "bare B-tree insert %.2fx lookup %.2fx\n",
      column.insert / ours.insert, column.lookup / ours.lookup, bare.insert / ours.insert,
      bare.lookup / ours.lookup);

  std::printf("%zu STRING(50) keys (Vellum tree depth %d, en_US collation)\n", textKeys, textDepth);
  auto bindText = [&](sqlite3_stmt* s, size_t i) {
    sqlite3_bind_text(s, 1, names[i].data(), static_cast<int>(names[i].size()), SQLITE_STATIC);
  };
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("en_US", &status);
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  const std::string textDb = (dir / "text.db").string();
  const Result textColumn =
      RunSqlite(textDb, "CREATE TABLE t(k TEXT, r INTEGER); CREATE INDEX ik ON t(k);", nullptr,
                textKeys, textOrder, textProbes, bindText);
  const Result textLocale = RunSqlite(
      textDb, "CREATE TABLE t(k TEXT COLLATE LOCALE, r INTEGER); CREATE INDEX ik ON t(k);",
      collator, textKeys, textOrder, textProbes, bindText);
  const Result textBare =
      RunSqlite(textDb, "CREATE TABLE t(k TEXT, r INTEGER, PRIMARY KEY(k, r)) WITHOUT ROWID;",
                nullptr, textKeys, textOrder, textProbes, bindText);
  ucol_close(collator);
  Report("Vellum record index", textKeys, oursText, nullptr, "");
  Report("SQLite index on a table column (BINARY)", textKeys, textColumn, nullptr, "");
  Report("SQLite index, ICU en_US collation", textKeys, textLocale, nullptr, "");
  Report("SQLite WITHOUT ROWID (BINARY)", textKeys, textBare, nullptr, "");
  std::printf(
      "  ratio (SQLite time / Vellum time): column index insert %.2fx lookup %.2fx; "
      "ICU-collated index insert %.2fx lookup %.2fx; bare B-tree insert %.2fx lookup "
      "%.2fx\n",
      textColumn.insert / oursText.insert, textColumn.lookup / oursText.lookup,
      textLocale.insert / oursText.insert, textLocale.lookup / oursText.lookup,
      textBare.insert / oursText.insert, textBare.lookup / oursText.lookup);
  std::printf("goal: ratios at or above 1.00\n");
#else
  Report("Vellum record index", intKeys, ours, nullptr, "");
  Report("Vellum record index (text)", textKeys, oursText, nullptr, "");
  std::printf("SQLite not found: no peer figures\n");
#endif
  std::filesystem::remove_all(dir);
  return 0;
}
