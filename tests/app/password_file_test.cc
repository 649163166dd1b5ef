// A new password file: the layout of the shared fixture (compared through `vellum dump
// --schema`), the eight categories, required fields refused, ItemId numbering, and opening
// only with its own password.

#include "app/password_file.h"

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dataset/table.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "schema_dump.h"
#include "support/engine_errors.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace brindle {
namespace {

// Each test gets a temporary folder of its own, and DumpSchema dumps from there through the shared
// helper.
class PasswordFileTest : public ::testing::Test {
 protected:
  std::string DumpSchema(const std::string& file, const std::string& password) {
    return test::DumpSchema(dir_, file, password);
  }

  vlm::test::TempDir dir_;
};

// The dump without the rows of `passwds` and with its record count blanked.
std::string WithoutPasswdsRows(const std::string& dump) {
  // Lines indented by two spaces under "-- table passwds:" are dropped, and that header loses its
  // record count. Every other "-- table " header resets inPasswds, so the rows of other tables,
  // the categories among them, stay and are compared.
  std::istringstream in(dump);
  std::string line, out;
  bool inPasswds = false;
  while (std::getline(in, line)) {
    if (line.rfind("-- table ", 0) == 0) {
      inPasswds = line.rfind("-- table passwds:", 0) == 0;
      if (inPasswds) line = "-- table passwds:";
    } else if (inPasswds && line.rfind("  ", 0) == 0) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// The fixture holds three records and the new file none, so passwds rows are excluded from the
// comparison. Everything else, categories rows included, must match.
TEST_F(PasswordFileTest, LayoutMatchesTheSharedFixture) {
  const std::string fixture = vlm::test::FixtureFile("book-three-records.vlm");
  ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
  // The dump reads a copy in the temporary folder, not the fixture itself.
  const std::string copy = dir_.File("fixture.vlm");
  vlm::test::WriteFileBytes(copy, vlm::test::ReadFileBytes(fixture));
  const std::string made = dir_.File("new.vlm");
  CreatePasswordFile(made, "n3w book");

  const std::string ours = DumpSchema(made, "n3w book");
  EXPECT_NE(ours.find("-- table passwds: 0 records\n"), std::string::npos) << ours;
  EXPECT_NE(ours.find("-- table details: 0 records\n"), std::string::npos) << ours;
  EXPECT_EQ(WithoutPasswdsRows(ours), WithoutPasswdsRows(DumpSchema(copy, "master pw")));
}

TEST_F(PasswordFileTest, OpensOnlyWithItsPasswordAndHasTheDesignedHeader) {
  const std::string path = dir_.File("book.vlm");
  CreatePasswordFile(path, "Right one");
  // The wrong passwords differ from the right one only in case, by a trailing space, or by being
  // empty. Each must fail with native error 30445.
  for (const char* wrong : {"right one", "Right one ", ""}) {
    vlm::TVLMDatabase db;
    db.SetDatabaseName("probe");
    db.SetDatabaseFileName(path);
    db.SetPassword(wrong);
    db.SetSilentMode(true);
    try {
      db.Open();
      ADD_FAILURE() << "opened with '" << wrong << "'";
    } catch (const vlm::EVLMException& e) {
      EXPECT_EQ(e.NativeError(), 30445) << wrong;
    }
  }
  vlm::TVLMDatabase db;
  db.SetDatabaseName("probe");
  db.SetDatabaseFileName(path);
  db.SetPassword("Right one");
  db.Open();
  EXPECT_TRUE(db.Connected());
  std::vector<std::string> tables;
  db.GetTableNames(tables);
  // The order of the table names is part of the expected header.
  EXPECT_EQ(tables, (std::vector<std::string>{"passwds", "categories", "details"}));
}

TEST_F(PasswordFileTest, RequiredFieldsAreRefusedAndItemIdsAscend) {
  const std::string path = dir_.File("book.vlm");
  CreatePasswordFile(path, "pw");
  vlm::TVLMDatabase db;
  db.SetDatabaseName("book");
  db.SetDatabaseFileName(path);
  db.SetPassword("pw");
  db.Open();
  vlm::TVLMTable table;
  table.SetDatabase(&db);
  table.SetTableName("passwds");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 0);

  // Each pass clears one required field. Post is refused with the dataset's message, and Cancel
  // drops the appended record, so RecordCount stays 0.
  for (const char* missing : {"itemCat", "itemName", "DateCreated"}) {
    SCOPED_TRACE(missing);
    table.Append();
    table.FieldByName("itemCat").SetAsString("Misc");
    table.FieldByName("itemName").SetAsString("Example");
    table.FieldByName("DateCreated").SetAsDateTime(45306.0);
    table.FieldByName(missing).Clear();
    // The dataset refuses the record before the engine sees it.
    EXPECT_EQ(vlm::test::MessageOf([&] { table.Post(); }),
              "Field '" + std::string(missing) + "' must have a value");
    table.Cancel();
  }
  EXPECT_EQ(table.RecordCount(), 0);

  // ItemId comes out as 1, 2, 3, so numbering starts at 1 and the refused records took no numbers.
  for (int i = 0; i < 3; ++i) {
    table.Append();
    table.FieldByName("itemCat").SetAsString("Misc");
    table.FieldByName("itemName").SetAsString("Item " + std::to_string(i));
    table.FieldByName("DateCreated").SetAsDateTime(45306.0);
    table.Post();
    EXPECT_EQ(table.FieldByName("ItemId").AsInteger(), i + 1);
  }
  table.Close();
}

TEST_F(PasswordFileTest, ExistingFileIsNeitherOverwrittenNorRemoved) {
  const std::string path = dir_.File("book.vlm");
  vlm::test::WriteFileBytes(path, "somebody's data");
  // The bytes compared afterwards show that the file was left in place and unchanged.
  EXPECT_THROW(CreatePasswordFile(path, "pw"), EPasswordFileExists);
  EXPECT_TRUE(vlm::test::ReadFileBytes(path) == "somebody's data");
}

}  // namespace
}  // namespace brindle
