// Creating, opening (with the password check) and closing a database, side by side with
// SQLCipher opening a keyed database of the same size. Prints the time per operation and the
// ratios, and SQLCipher's key-derivation settings, which dominate its open.
//
//   build/release/bench/bench_open_database [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/file/database.h"

#ifdef VLM_HAVE_SQLCIPHER
#include <sqlite3.h>
#endif

using Clock = std::chrono::steady_clock;

namespace {

// Wall time over all rounds divided by the round count, a mean rather than a best: 200 rounds in
// 50,000 us give 250 us.
template <typename F>
double MicrosecondsPer(int rounds, F&& body) {
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) body(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

#ifdef VLM_HAVE_SQLCIPHER
// Returns the first column of the first row as text, or "?" when preparing fails or no row comes
// back.
std::string Pragma(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string value = "?";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return value;
}

// Counts as opened only when both the open and a first read succeed, since the key is checked on
// that read.
bool OpenKeyed(const std::string& path, sqlite3** db) {
  if (sqlite3_open(path.c_str(), db) != SQLITE_OK) return false;
  // 14 is the byte length of "bench password".
  sqlite3_key(*db, "bench password", 14);
  // The key is derived and checked on the first read.
  return sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
         SQLITE_OK;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Rounds come from the first argument, 200 without one.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vlm-bench-open";
  std::filesystem::create_directories(dir);
  const std::string vellumPath = (dir / "bench.vlm").string();

  vlm::TVLMDatabase db;
  db.SetDatabaseName("bench");
  db.SetDatabaseFileName(vellumPath);
  db.SetPassword("bench password");
  // Cipher 1, the same number the report below names.
  db.SetCryptoAlgorithm(1);
  db.SetSilentMode(true);
  // Every round creates the file anew at the same path; the open loop then works on the last one.
  const double create = MicrosecondsPer(rounds, [&](int) { db.CreateDatabase(); });
  const double open = MicrosecondsPer(rounds, [&](int) {
    db.Open();
    db.Close();
  });
  // The size is taken once both loops are done.
  const auto size = std::filesystem::file_size(vellumPath);
  std::printf("Vellum (cipher 1, key = RIPEMD-256 of the password), file of %ju bytes\n",
              static_cast<uintmax_t>(size));
  std::printf("  create:            %10.1f us\n", create);
  std::printf("  open + close:      %10.1f us\n", open);

#ifdef VLM_HAVE_SQLCIPHER
  const std::string peerPath = (dir / "bench.db").string();
  // Removing any earlier file makes OpenKeyed create a new keyed database.
  std::filesystem::remove(peerPath);
  sqlite3* peer = nullptr;
  OpenKeyed(peerPath, &peer);
  // Fill to about the size of the Vellum file.
  sqlite3_exec(peer, "CREATE TABLE t(x BLOB); INSERT INTO t VALUES(zeroblob(14000));", nullptr,
               nullptr, nullptr);
  // Older SQLCipher versions know no cipher_kdf_algorithm pragma: they use PBKDF2-HMAC-SHA1.
  std::string kdf = Pragma(peer, "PRAGMA cipher_kdf_algorithm");
  if (kdf == "?") kdf = "PBKDF2_HMAC_SHA1";
  const std::string settings = "cipher " + Pragma(peer, "PRAGMA cipher_version") + ", " + kdf +
                               ", kdf_iter " + Pragma(peer, "PRAGMA kdf_iter") + ", page size " +
                               Pragma(peer, "PRAGMA cipher_page_size");
  sqlite3_close(peer);
  const auto peerSize = std::filesystem::file_size(peerPath);
  // Fewer rounds for the slower peer, but at least 5: 200 rounds give 10, and 60 give 5.
  const int peerRounds = std::max(5, rounds / 20);
  const double peerOpen = MicrosecondsPer(peerRounds, [&](int) {
    sqlite3* handle = nullptr;
    // Aborting keeps a failed open from being timed as a fast one.
    if (!OpenKeyed(peerPath, &handle)) std::abort();
    sqlite3_close(handle);
  });
  std::printf("SQLCipher (%s), file of %ju bytes\n", settings.c_str(),
              static_cast<uintmax_t>(peerSize));
  std::printf("  open + key + close:%10.1f us\n", peerOpen);
  std::printf("ratio SQLCipher / Vellum open: %.1fx (Vellum faster when above 1)\n",
              peerOpen / open);
#else
  std::printf("SQLCipher not found: no peer figures\n");
#endif
  // Removes both database files along with the directory.
  std::filesystem::remove_all(dir);
  return 0;
}
