// The password file's tables made by SQL statements (the script beside the SQL scripts) have
// the layout CreatePasswordFile gives them, compared through `vellum dump --schema`.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/password_file.h"
#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/sql_processor.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "schema_dump.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// The SQL of every "statement ok" record of a script of the SQL test runner.
std::vector<std::string> ScriptStatements(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> statements;
  std::string line;
  bool collecting = false;
  while (std::getline(in, line)) {
    if (collecting && line.empty()) {
      collecting = false;
    } else if (collecting) {
      statements.back() += line + "\n";
    } else if (line == "statement ok") {
      statements.emplace_back();
      collecting = true;
    }
  }
  return statements;
}

// Only the structure: table names, fields, indexes and constraints (the rows and record
// counts differ, since the application also writes the default categories).
std::string SchemaLines(const std::string& dump) {
  std::istringstream in(dump);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("-- table ", 0) == 0) line = line.substr(0, line.find(':'));
    if (line.rfind("--", 0) == 0) out += line + "\n";
  }
  return out;
}

class PasswordFileSqlTest : public ::testing::Test {
 protected:
  std::string DumpSchema(const std::string& file, const std::string& password) {
    return test::DumpSchema(dir_, file, password);
  }

  vlm::test::TempDir dir_;
};

TEST_F(PasswordFileSqlTest, TablesMadeBySqlHaveTheApplicationsLayout) {
  const fs::path script =
      fs::path(__FILE__).parent_path().parent_path() / "engine/sql/scripts/password_file.test";
  const std::vector<std::string> statements = ScriptStatements(script);
  ASSERT_EQ(statements.size(), 3u) << script;

  const std::string bySql = dir_.File("sql.vlm");
  {
    vlm::TVLMDatabase db;
    db.SetDatabaseName("bysql");
    db.SetDatabaseFileName(bySql);
    db.SetPassword("pw");
    db.SetCryptoAlgorithm(1);
    db.SetSilentMode(true);
    db.CreateDatabase();
    db.Open();
    auto engine = vlm::VLMTableEngineFor(db.SessionObject()->Data());
    const vlm::TVLMCursorSession session = vlm::VLMConnectionSession(db, *engine);
    for (const std::string& sql : statements) {
      vlm::TVLMSQLProcessor processor(session);
      processor.SetSQL(sql);
      processor.Run();
    }
    engine.reset();
    db.Close();
  }
  const std::string byApp = dir_.File("app.vlm");
  CreatePasswordFile(byApp, "pw");

  const std::string expected = SchemaLines(DumpSchema(byApp, "pw"));
  ASSERT_NE(expected.find("--   field ItemId"), std::string::npos) << expected;
  EXPECT_EQ(SchemaLines(DumpSchema(bySql, "pw")), expected);
}

}  // namespace
}  // namespace brindle
