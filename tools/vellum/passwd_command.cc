// vellum passwd FILE: rewrites a database file under a new password (and, with --cipher, a new
// cipher). The new file replaces the old one only once it is complete and on disk.
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "crypto/cipher.h"
#include "engine/file/database.h"
#include "engine/file/secure_wipe.h"
#include "tools/vellum/commands.h"

namespace vlm::cli {
namespace {

// The new password: --new-password-file F, VELLUM_NEW_PASSWORD, or asked twice.
std::string ReadReplacementPassword(const TCommandLine& line) {
  // The first --new-password-file wins and is read like --password-file; the empty prompt is never
  // shown because a file is given.
  for (const auto& [name, value] : line.Options)
    if (name == "--new-password-file") return ReadPassword(TPasswordOptions{value}, "");
  // A variable that is set but empty yields the empty password, which the prompt below calls none.
  if (const char* env = std::getenv("VELLUM_NEW_PASSWORD")) return env;
  return AskPasswordTwice("New password (empty for none): ", "Repeat the new password: ");
}

}  // namespace

// Progress is shown only when standard error is a terminal, so redirected output gets no carriage
// returns.
TProgressLine::TProgressLine(std::string caption)
    : caption_(std::move(caption)), shown_(isatty(STDERR_FILENO) == 1) {}

TProgressLine::~TProgressLine() {
  if (shown_ && percent_ >= 0) std::cerr << "\n";
}

void TProgressLine::Show(int percent) {
  // A repeated percentage writes nothing; the "\r" makes each new one overwrite the last on the
  // same line.
  if (!shown_ || percent == percent_) return;
  percent_ = percent;
  std::cerr << "\r" << caption_ << " " << percent << "%" << std::flush;
}

int RunPasswd(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum passwd FILE [--cipher ID] [--new-password-file F]\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  // -1 keeps the file's own cipher; each --cipher is checked, and the last one stands.
  int cipher = -1;
  for (const auto& [name, value] : line.Options) {
    if (name != "--cipher") continue;
    // from_chars must consume the whole value: "3x" stops short of the end, and "-1" parses but is
    // below zero, so both are rejected.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), cipher);
    if (error != std::errc() || end != value.data() + value.size() || cipher < 0 ||
        cipher >= kVLMCipherCount) {
      err << "vellum: cipher ids are 0 to 7\n";
      return kExitUnusable;
    }
  }
  if (!RequireExistingFile(file, err)) return kExitUnusable;
  std::string newPassword;
  try {
    TVLMDatabase db;
    PrepareConnection(db, file, line, false);
    newPassword = ReadReplacementPassword(line);
    TProgressLine progress("Changing the password:");
    db.OnChangePasswordProgress = [&](TVLMDatabase&, int percent, bool&) {
      progress.Show(percent);
    };
    std::string log;
    // The overload without a cipher keeps the file's cipher.
    if (cipher < 0)
      db.ChangePassword(newPassword, log);
    else
      db.ChangePassword(newPassword, static_cast<uint8_t>(cipher), log);
    SecureWipe(newPassword);
    out << (db.Password().empty() ? "The file is no longer encrypted.\n"
                                  : "The password has been changed.\n");
    return kExitOk;
  } catch (const std::exception& e) {
    // The password is wiped on the error path as well; it is still empty when the failure came
    // before it was read.
    SecureWipe(newPassword);
    return ReportFailure(e, err);
  }
}

}  // namespace vlm::cli
