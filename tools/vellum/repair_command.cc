// vellum repair FILE: rewrites a database file whose last change was cut off, rebuilding every
// table's page index, header data and indexes; what could not be saved is reported.
#include <filesystem>
#include <ostream>
#include <sstream>

#include "engine/file/database.h"
#include "engine/file/secure_wipe.h"
#include "tools/vellum/commands.h"

namespace vlm::cli {

int RunRepair(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum repair FILE\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  if (!RequireExistingFile(file, err)) return kExitUnusable;
  try {
    TVLMDatabase db;
    PrepareConnection(db, file, line, false);
    TProgressLine progress("Repairing:");
    db.OnRepairProgress = [&](TVLMDatabase&, int percent, bool&) { progress.Show(percent); };
    std::string log;
    db.RepairDatabase(log);
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) err << "vellum: warning: " << text << "\n";
    out << "The file has been repaired.\n";
    return kExitOk;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

}  // namespace vlm::cli
