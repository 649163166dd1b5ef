// Repair of every table of an open database file: record-page index, header data and indexes.
#include "engine/tables/database_repair.h"

#include <exception>
#include <mutex>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/disk_table_storage.h"

namespace vlm {
namespace {

void AppendLine(std::string& log, const std::string& line) {
  if (!log.empty()) log += "\n";
  log += line;
}

// Builds every index of the open table again from its records. The old trees are dropped when
// they can still be walked; the pages of a tree too damaged for that stay behind unused.
void RebuildIndexes(TVLMDiskTableStorage& table, int32_t session) {
  TVLMDiskPageManager& pages = table.Database().Pages();
  TVLMIndexDefs& defs = table.Indexes();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const int32_t oldRoot = defs[i].RootPageNo();
    try {
      TVLMBTreeRecordIndex old(pages, table.Fields(), defs[i], &table);
      old.Open();
      old.Drop(session);
      pages.CommitSession(session);
    } catch (const EVLMException&) {
      pages.RollbackSession(session);
      defs[i].SetRootPageNo(oldRoot);
    }
    TVLMBTreeRecordIndex index(pages, table.Fields(), defs[i], &table);
    index.Build(session);
  }
  table.WriteMetadata(session);
  pages.CommitSession(session);
}

// A failure to write the file being repaired, as opposed to damage found in a table: the copy
// itself can no longer be trusted, so the run must end rather than go on to the next table.
bool IsWriteFailure(const std::exception& e, TVLMDiskPageManager& pages) {
  if (pages.Broken()) return true;
  const std::string text = e.what();
  if (text.find("Cannot Write to file") != std::string::npos ||
      text.find("Cannot flush file buffers") != std::string::npos)
    return true;
  const auto* engine = dynamic_cast<const EVLMException*>(&e);
  return engine && (engine->NativeError() == 20214 || engine->NativeError() == 30379);
}

}  // namespace

void VLMRegisterDatabaseRepair() {
  TVLMDatabase::SetTableRepair(VLMRepairTables);
}

void VLMRepairTables(TVLMDiskDatabaseData& data, int32_t sessionId, std::string& log,
                     const std::function<bool(int)>& progress) {
  TVLMDiskPageManager& pages = data.Pages();
  std::lock_guard<std::recursive_mutex> lock(pages.Lock());
  data.Tables().Load();
  std::vector<std::string> names;
  for (const auto& entry : data.Tables().Entries()) names.push_back(entry.Name);
  const size_t n = names.size();
  for (size_t i = 0; i < n; ++i) {
    if (progress && !progress(static_cast<int>(i * 100 / n))) return;
    TVLMDiskTableStorage table(data);
    try {
      table.Open(sessionId, names[i], true);
      // Counts that agree prove little after a cut-off commit: a page the index lists may hold
      // no records any more, so the index is always built again from the pages themselves.
      try {
        table.Records().RepairPageIndex(sessionId, pages, names[i]);
        table.WriteMetadata(sessionId);
        table.WriteHeaderData(sessionId);
        pages.CommitSession(sessionId);
      } catch (const EVLMException& e) {
        if (e.NativeError() != 10512) throw;  // records too large to be found page by page
        pages.RollbackSession(sessionId);
      }
      RebuildIndexes(table, sessionId);
      table.Close();
    } catch (const std::exception& e) {
      try {
        pages.RollbackSession(sessionId);
      } catch (...) {
      }
      try {
        table.Close();
      } catch (...) {
      }
      if (IsWriteFailure(e, pages)) throw;
      AppendLine(log, "Table \"" + names[i] + "\": " + e.what());
    }
  }
  if (progress) progress(100);
}

}  // namespace vlm
