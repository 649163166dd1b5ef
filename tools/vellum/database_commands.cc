// vellum create and vellum tables: making a new database file and listing its tables.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "crypto/cipher.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "tools/vellum/commands.h"

namespace vlm::cli {
namespace {

// Succeeds only when `from_chars` consumes the whole text. "-1" parses. "12x" and "4096 " fail on
// the trailing characters. "" fails as invalid input, and a value beyond `int32_t` fails as out of
// range. On failure `from_chars` leaves `value` unchanged.
bool ParseNumber(const std::string& text, int32_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Engine exceptions are tested first and sorted by native code. Then `EDatabaseError` gives 1, and
// anything else gives 2. Engine messages are printed bare; only the last case gets the "vellum: "
// prefix.
int ReportFailure(const std::exception& e, std::ostream& err) {
  if (const auto* vlm = dynamic_cast<const EVLMException*>(&e)) {
    err << e.what() << "\n";
    const int32_t code = vlm->NativeError();
    // The test expects 30445 for an incorrect password. Only the two codes listed here count as a
    // failed operation (1); every other engine error means the file is unusable.
    return code == 30445 || code == 20298 ? kExitFailed : kExitUnusable;
  }
  if (dynamic_cast<const EDatabaseError*>(&e)) {
    err << e.what() << "\n";
    return kExitFailed;
  }
  // No password could be read, or something the engine does not raise itself.
  err << "vellum: " << e.what() << "\n";
  return kExitUnusable;
}

int RunCreate(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum create FILE [--cipher ID] [--page-size N] [--max-connections N]\n";
    return kExitUnusable;
  }
  // Defaults used when an option is absent.
  int32_t cipher = 1, pageSize = 4096, maxConnections = 500;
  // An option repeated on the command line overwrites the earlier value. An option name that
  // `create` does not know leaves `target` null and is reported as an invalid value.
  for (const auto& [name, value] : line.Options) {
    int32_t* target = name == "--cipher"            ? &cipher
                      : name == "--page-size"       ? &pageSize
                      : name == "--max-connections" ? &maxConnections
                                                    : nullptr;
    if (!target || !ParseNumber(value, *target)) {
      err << "vellum: invalid value '" << value << "' for " << name << "\n";
      return kExitUnusable;
    }
  }
  // Ids at or above the cipher count are refused, so `--cipher 8` exits 2.
  if (cipher < 0 || cipher >= kVLMCipherCount) {
    err << "vellum: cipher ids are 0 to 7\n";
    return kExitUnusable;
  }
  // Below 512 bytes the engine's own structures would hardly fit a page; the engine refuses such
  // sizes too, this only says so in the tool's words.
  if (pageSize < 512 || pageSize > 65535 || maxConnections < 1) {
    err << "vellum: page sizes are 512 to 65535 bytes, and a file needs at least one "
           "connection\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  try {
    // The password is handed to `db` before the local copy is wiped. Wiping first would create the
    // database with an empty password.
    std::string password = ReadNewPassword(line.Password);
    TVLMDatabase db;
    db.SetDatabaseName("vellum");
    db.SetDatabaseFileName(file);
    db.SetPassword(password);
    SecureWipe(password);
    db.SetCryptoAlgorithm(static_cast<uint8_t>(cipher));
    db.SetPageSize(pageSize);
    db.SetMaxConnections(maxConnections);
    db.SetSilentMode(true);
    db.CreateDatabase();
    // An empty password gives an unencrypted file, which is why the note depends on
    // `db.Password()`.
    out << "Created " << file << (db.Password().empty() ? " (not encrypted)" : "") << ".\n";
    return kExitOk;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

int RunTables(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum tables FILE\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  // Checked before connecting, so a missing file exits 2 without asking for a password.
  if (!RequireExistingFile(file, err)) return kExitUnusable;
  try {
    TVLMDatabase db;
    // Read-only: looking must not disturb anybody using the file.
    PrepareConnection(db, file, line, true);
    db.Open();
    // An open warning goes to `err`, but the listing still succeeds with exit 0.
    if (!db.OpenWarning().empty()) err << "vellum: " << db.OpenWarning() << "\n";
    std::vector<std::string> names;
    db.GetTableNames(names);
    // One name per line. A database with no tables prints nothing.
    for (const auto& name : names) out << name << "\n";
    db.Close();
    return kExitOk;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

}  // namespace vlm::cli
