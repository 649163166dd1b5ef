// Writing a new password file: the connection, the three tables and the default categories.

#include "app/password_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "dataset/table.h"
#include "engine/file/database.h"
#include "engine/sql/variant.h"

namespace brindle {
namespace {

void CreatePasswds(vlm::TVLMDatabase& db) {
  vlm::TVLMTable table;
  table.SetDatabase(&db);
  table.SetTableName(std::string(kTablePasswds));
  vlm::TVLMDataSetFieldDefs& defs = table.FieldDefs();
  defs.Add("itemCat", vlm::ftString, true, 30);
  defs.Add("itemName", vlm::ftString, true, 50);
  defs.Add("UserName", vlm::ftString, false, 50);
  defs.Add("passes", vlm::ftString, false, 100);
  defs.Add("URL", vlm::ftString, false, 200);
  defs.Add("itemNotes", vlm::ftMemo, false);
  defs.Add("DateCreated", vlm::ftDate, true);
  defs.Add("itemFlag", vlm::ftBoolean, false);
  defs.Add("active", vlm::ftBoolean, false);
  defs.Add("ItemId", vlm::ftAutoInc, true);
  table.CreateTable();
}

void CreateCategories(vlm::TVLMDatabase& db) {
  vlm::TVLMTable table;
  table.SetDatabase(&db);
  table.SetTableName(std::string(kTableCategories));
  table.FieldDefs().Add("catName", vlm::ftString, true, 25);
  table.CreateTable();
  table.Open();
  for (std::string_view category : kDefaultCategories) {
    vlm::TVLMVariant value(vlm::TVLMStorageType::String);
    value.SetAsString(category);
    table.InsertRecord({value});
  }
  table.Close();
}

void CreateDetails(vlm::TVLMDatabase& db) {
  vlm::TVLMTable table;
  table.SetDatabase(&db);
  table.SetTableName(std::string(kTableDetails));
  vlm::TVLMDataSetFieldDefs& defs = table.FieldDefs();
  defs.Add("misc1", vlm::ftString, true, 25);
  defs.Add("misc2", vlm::ftString, false, 20);
  defs.Add("misc3", vlm::ftString, false, 20);
  defs.Add("misc4", vlm::ftBoolean, false);
  defs.Add("misc5", vlm::ftSmallint, false);
  table.CreateTable();
}

}  // namespace

EPasswordFileExists::EPasswordFileExists(const std::string& path)
    : std::runtime_error("File name already exists!"), path_(path) {}

void CreatePasswordFile(const std::string& path, const std::string& password) {
  vlm::TVLMDatabase db;
  db.SetPassword(password);
  db.SetCryptoAlgorithm(kPasswordFileCipher);
  db.SetMaxConnections(kPasswordFileMaxConnections);
  db.SetDatabaseName("createnew");
  db.SetDatabaseFileName(path);
  db.SetSilentMode(true);
  // The engine replaces an existing file when it creates one. Taking the name first with an
  // exclusive create means a file that appeared since the caller looked is never lost, and
  // whatever is at `path` after a failure below is ours to remove.
  const int reserved = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (reserved < 0) {
    if (errno == EEXIST) throw EPasswordFileExists(path);
    throw std::system_error(errno, std::generic_category(), "Cannot create " + path);
  }
  ::close(reserved);
  try {
    db.CreateDatabase();
    db.Open();
    CreatePasswds(db);
    CreateCategories(db);
    CreateDetails(db);
    db.Close();
  } catch (...) {
    if (db.Connected()) {
      try {
        db.Close();
      } catch (...) {
        // The original error is the one worth reporting.
      }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
    throw;
  }
}

}  // namespace brindle
