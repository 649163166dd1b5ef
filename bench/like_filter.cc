// The main grid's name filter (itemName Like 'ab%', case-insensitive) evaluated over 100,000
// memory records, next to SQLite's LIKE on the same texts in an in-memory table (a full scan:
// SELECT count(*) ... WHERE itemName LIKE 'ab%'). Also a pattern that needs the matcher
// ('%bank%'). Prints milliseconds per pass (best of several, thread CPU time) and the ratio
// peer / ours, so a ratio of 1.0 or more means we are at least as fast.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/tables/record_layout.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using namespace vlm;

namespace {

// Number of records in the engine's record buffer and, when SQLite is built in, in the SQLite
// table; every loop below runs over all of them.
constexpr int kRecords = 100000;
constexpr int kRepetitions = 7;

// CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, so waits and other processes
// are left out; for example tv_sec 2 and tv_nsec 500000 give 2000.5 ms.
double ThreadMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The fixed seed gives the same 100,000 names on every run, and both stores are filled from this
// one vector.
std::vector<std::string> MakeNames() {
  std::mt19937 random(42);
  const char* words[] = {"Bank",   "mail",  "Abacus", "about",  "AB Shop", "shop",
                         "Zürich", "forum", "abbey",  "router", "Work",    "home"};
  std::vector<std::string> names;
  for (int i = 0; i < kRecords; ++i) {
    // Each name is two of the twelve words and a number from 0 to 999, for example "Bank shop
    // 417", so both patterns match some names and miss others.
    std::string name = words[random() % 12];
    name += " ";
    name += words[random() % 12];
    name += " " + std::to_string(random() % 1000);
    names.push_back(name);
  }
  return names;
}

// Keeps the fastest of kRepetitions passes; count holds the last pass's result, which every pass
// recomputes from the same data.
template <typename F>
double Best(F&& pass, int64_t& count) {
  double best = 1e300;
  for (int r = 0; r < kRepetitions; ++r) {
    double start = ThreadMilliseconds();
    count = pass();
    best = std::min(best, ThreadMilliseconds() - start);
  }
  return best;
}

}  // namespace

int main() {
  std::vector<std::string> names = MakeNames();
  TVLMFieldDefs fields;
  fields.AddNew("itemName", TVLMColumnType::String, 40);
  fields.AddNew("id", TVLMColumnType::Integer);
  // The record length is read only after the layout is computed from both fields.
  fields.ComputeLayout();
  size_t length = static_cast<size_t>(fields.MemoryRecordLength());
  // One contiguous buffer: record i starts at byte length * i, the same offset the filter loop
  // uses.
  std::vector<uint8_t> records(length * kRecords);
  for (int i = 0; i < kRecords; ++i) {
    std::span<uint8_t> record(records.data() + length * i, length);
    VLMInitRecord(fields, record);
    TVLMVariant name(TVLMStorageType::String);
    name.SetAsString(names[i]);
    // Field 0 is itemName because it was added first.
    VLMSetFieldValue(fields, record, 0, name, kVLMErrSetFieldNo);
  }

#ifdef VLM_HAVE_SQLCIPHER
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // BEGIN here and COMMIT below put all 100,000 inserts in one transaction.
  sqlite3_exec(db, "CREATE TABLE t(itemName TEXT, id INTEGER); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < kRecords; ++i) {
    // SQLITE_STATIC tells SQLite not to copy the text; names stays alive and unchanged until main
    // returns.
    sqlite3_bind_text(insert, 1, names[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, i);
    sqlite3_step(insert);
    // Resetting lets the one prepared insert be stepped again for the next row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
#endif

  // "ab%" is a prefix match; "%bank%" needs a search anywhere in the text.
  for (const char* pattern : {"ab%", "%bank%"}) {
    // The filter is parsed once per pattern, outside the timed passes.
    auto filter = TVLMExpression::ParseFilter(
        fields, std::string("itemName Like '") + pattern + "'", true, true);
    int64_t ours = 0;
    double oursMs = Best(
        [&] {
          int64_t n = 0;
          for (int i = 0; i < kRecords; ++i)
            n += filter->Evaluate(fields, records.data() + length * i);
          return n;
        },
        ours);
    std::printf("itemName Like '%s' (case-insensitive), %d records: Vellum %.2f ms, %lld match\n",
                pattern, kRecords, oursMs, static_cast<long long>(ours));
#ifdef VLM_HAVE_SQLCIPHER
    sqlite3_stmt* select = nullptr;
    std::string sql = std::string("SELECT count(*) FROM t WHERE itemName LIKE '") + pattern + "'";
    // Prepared once per pattern; each pass steps it once for the single count(*) row and resets it
    // for the next pass.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
    int64_t theirs = 0;
    double peerMs = Best(
        [&] {
          sqlite3_step(select);
          int64_t n = sqlite3_column_int64(select, 0);
          sqlite3_reset(select);
          return n;
        },
        theirs);
    sqlite3_finalize(select);
    // Above 1.0, SQLite took longer than the engine.
    std::printf("  SQLite %.2f ms, %lld match; ratio SQLite / Vellum %.2f\n", peerMs,
                static_cast<long long>(theirs), peerMs / oursMs);
#else
    std::printf("  SQLite not available in this build: no ratio\n");
#endif
  }
#ifdef VLM_HAVE_SQLCIPHER
  sqlite3_close(db);
#endif
  return 0;
}
