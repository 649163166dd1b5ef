// vellum info and vellum verify-password: what a file's header says, and whether a password
// opens it.
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "crypto/cipher.h"
#include "engine/file/database_header.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "tools/vellum/commands.h"

namespace vlm::cli {
namespace {

// Any state other than the consistent one is shown as "not closed correctly".
const char* StateText(uint8_t state) {
  return state == TVLMMainHeader::kConsistent ? "consistent" : "not closed correctly";
}

}  // namespace

TVLMHeaderInfo InspectCheckedHeader(const std::string& file) {
  TVLMHeaderInfo info = InspectHeader(file);
  // Raises when the Encrypted flag and the crypto header disagree. This is why a cleared flag on
  // an encrypted file is reported as an invalid format rather than as a plain file.
  CheckEncryptionAgrees(info.Main, info.Crypto);
  return info;
}

bool FileIsEncrypted(const std::string& file) {
  // Built on the checked header, so a damaged file raises instead of answering false.
  return InspectCheckedHeader(file).Main.Encrypted != 0;
}

bool RequireExistingFile(const std::string& file, std::ostream& err) {
  if (std::filesystem::exists(file)) return true;
  err << "vellum: " << file << " does not exist\n";
  return false;
}

void PrepareConnection(TVLMDatabase& db, const std::string& file, const TCommandLine& line,
                       bool readOnly) {
  db.SetDatabaseName("vellum");
  db.SetDatabaseFileName(file);
  db.SetSilentMode(true);
  db.SetReadOnly(readOnly);
  // Reads the header once more before the open. A password is read only for an encrypted file, so
  // a plain file never prompts. It is wiped once `db` holds it.
  if (FileIsEncrypted(file)) {
    std::string password = ReadPassword(line.Password, "Password: ");
    db.SetPassword(password);
    SecureWipe(password);
  }
}

int RunInfo(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum info FILE\n";
    return kExitUnusable;
  }
  try {
    TVLMHeaderInfo info = InspectCheckedHeader(line.Arguments[0]);
    const TVLMMainHeader& m = info.Main;
    char version[64];
    // Two decimals, e.g. "5.15".
    std::snprintf(version, sizeof version, "%.2f", m.Version);
    out << "file:              " << line.Arguments[0] << "\n"
        << "signature:         " << m.SignatureText() << "\n"
        << "version:           " << version << "\n"
        << "header offset:     " << info.HeaderPosition << "\n"
        << "page size:         " << m.PageSize << "\n"
        << "pages per extent:  " << m.PageCountInExtent << "\n"
        << "page count:        " << m.PageCount << "\n"
        << "last used page:    " << m.LastUsedPageNo << "\n"
        << "change counter:    " << m.ChangeCounter << "\n"
        << "state:             " << unsigned{m.State} << " (" << StateText(m.State) << ")\n"
        << "next object id:    " << info.NextObjectID << "\n"
        << "encrypted:         " << (m.Encrypted ? "yes" : "no") << "\n";
    // The cipher line appears only for encrypted files. An id with no known name prints
    // "(unknown)".
    if (m.Encrypted) {
      std::string_view name = CipherName(info.Crypto.CryptoAlgorithm);
      out << "cipher:            " << unsigned{info.Crypto.CryptoAlgorithm} << " "
          << (name.empty() ? std::string_view("(unknown)") : name) << "\n";
    }
    return kExitOk;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

int RunVerifyPassword(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum verify-password FILE\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  try {
    TVLMHeaderInfo info = InspectCheckedHeader(file);
    // Succeeds without reading any password, since a plain file opens with any password.
    if (!info.Main.Encrypted) {
      out << "The file is not encrypted: any password opens it.\n";
      return kExitOk;
    }
    std::string password = ReadPassword(line.Password, "Password: ");
    TVLMDatabaseHeader header;
    TVLMOpenOptions options;
    options.ReadOnly = true;  // checking a password must not disturb anybody using the file
    // The inner try wipes the password on failure before rethrowing. `ReportFailure` then turns a
    // wrong password into exit 1.
    try {
      // Uses the cipher id from the file's own crypto header, so the user never has to name it.
      header.OpenFile(file, TVLMPassword(password, info.Crypto.CryptoAlgorithm), options);
    } catch (...) {
      SecureWipe(password);
      throw;
    }
    SecureWipe(password);
    header.Close();
    out << "Password accepted.\n";
    return kExitOk;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

}  // namespace vlm::cli
