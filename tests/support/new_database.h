// A new database file for a test, encrypted under the password "pw", open through `db`.
#pragma once

#include <string>

#include "engine/file/database.h"

namespace vlm::test {

// `name` is the connection's name, `file` the full path of the file to create.
inline void CreateTestDatabase(TVLMDatabase& db, const std::string& name, const std::string& file) {
  db.SetDatabaseName(name);
  db.SetDatabaseFileName(file);
  db.SetPassword("pw");
  db.SetCryptoAlgorithm(1);
  db.SetSilentMode(true);
  db.CreateDatabase();
  db.Open();
}

}  // namespace vlm::test
