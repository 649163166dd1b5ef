// vellum dump: the file written by an independent implementation dumps to exactly the text
// expected beside it, and a file made here shows every kind of value in its dump form.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/file/disk_database_data.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/record_layout.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace vlm {
namespace {

using test::FixtureFile;
using test::ToolResult;

class DumpTest : public ::testing::Test {
 protected:
  ToolResult Run(const std::string& arguments, const std::string& password = "") {
    test::WriteFileBytes(dir_.File("pw"), password + "\n");
    return test::RunTool(dir_, VELLUM_CLI_PATH " " + arguments +
                                   (password.empty() ? "" : " --password-file " + dir_.File("pw")));
  }

  test::TempDir dir_;
};

TEST_F(DumpTest, TheSharedPasswordFileDumpsToTheExpectedText) {
  const std::string fixture = FixtureFile("book-three-records.vlm");
  ASSERT_TRUE(std::filesystem::exists(fixture)) << fixture;
  const std::string copy = dir_.File("book.vlm");
  test::WriteFileBytes(copy, test::ReadFileBytes(fixture));
  const ToolResult r = Run("dump " + copy, "master pw");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, test::ReadFileBytes(FixtureFile("book-three-records.dump")));

  const ToolResult some = Run("dump " + copy + " DETAILS categories", "master pw");
  EXPECT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(some.out.rfind("-- table categories: 8 records\n# catName\n  \"Misc\"\n", 0), 0u)
      << some.out;
  EXPECT_NE(some.out.find("-- table details: 0 records\n# misc1 | misc2"), std::string::npos);
  EXPECT_EQ(some.out.find("passwds"), std::string::npos);

  const ToolResult schema = Run("dump --schema " + copy + " passwds", "master pw");
  EXPECT_EQ(schema.exitCode, 0) << schema.err;
  for (const char* line :
       {"-- table passwds: 3 records\n--   field itemCat: STRING, size 30, required\n",
        "--   field UserName: STRING, size 50\n", "--   field itemNotes: MEMO\n",
        "--   field ItemId: AUTOINC, required\n",
        "--   constraint $C_NotNull$passwds$itemName: not null itemName\n",
        "\n# itemCat | itemName"}) {
    EXPECT_NE(schema.out.find(line), std::string::npos) << line << "\n" << schema.out;
  }

  EXPECT_EQ(Run("dump " + copy + " nosuchtable", "master pw").exitCode, 1);
  EXPECT_EQ(Run("dump " + copy, "wrong").exitCode, 1);
  EXPECT_EQ(Run("dump " + dir_.File("missing.vlm")).exitCode, 2);
  EXPECT_EQ(Run("dump").exitCode, 2);
  EXPECT_EQ(Run("tables --schema " + copy, "master pw").exitCode, 2);
}

// Every kind of value as the dump shows it.
TEST_F(DumpTest, ValuesInTheirDumpForm) {
  const std::string path = dir_.File("values.vlm");
  TVLMDiskDatabaseData::CreateFile(path, TVLMPassword("", 0), 4096, 8, 5);
  {
    TVLMDiskDatabaseData data(path);
    TVLMConnectParams params;
    params.FileName = path;
    data.Open(params);
    TVLMTableDefinition d;
    const std::pair<const char*, TVLMColumnType> columns[] = {
        {"text", TVLMColumnType::String},    {"wide", TVLMColumnType::WideString},
        {"small", TVLMColumnType::SmallInt}, {"big", TVLMColumnType::LargeInt},
        {"real", TVLMColumnType::Float},     {"single", TVLMColumnType::Single},
        {"day", TVLMColumnType::Date},       {"time", TVLMColumnType::Time},
        {"stamp", TVLMColumnType::DateTime}, {"flag", TVLMColumnType::Logical},
        {"memo", TVLMColumnType::Memo},      {"blob", TVLMColumnType::Blob},
        {"card", TVLMColumnType::Cardinal},
    };
    for (const auto& [name, type] : columns) d.Fields.AddNew(name, type, 40);
    TVLMDiskTableStorage::Create(data, "values", d);
    TVLMDiskTableStorage table(data);
    table.Open(0, "values");
    const TVLMFieldDefs& f = table.Fields();
    std::vector<uint8_t> record(static_cast<size_t>(f.MemoryRecordLength()));
    auto set = [&](int32_t fieldNo, const TVLMVariant& value) {
      VLMSetFieldValue(f, record, fieldNo, value, 10317);
    };
    // One record with every field set, one with every field NULL.
    VLMInitRecord(f, record);
    TVLMVariant v(TVLMStorageType::String);
    v.SetAsString("quote \" back \\ tab\t nl\n bell\x07 ü€");
    set(0, v);
    TVLMVariant w(TVLMStorageType::WideString);
    w.SetAsWideString(u"wide ü");
    set(1, w);
    TVLMVariant n(TVLMStorageType::LargeInt);
    n.SetAsLargeInt(-32768);
    set(2, n);
    n.SetAsLargeInt(-9223372036854775807LL - 1);
    set(3, n);
    TVLMVariant r(TVLMStorageType::Float);
    r.SetAsFloat(0.1);
    set(4, r);
    TVLMVariant s(TVLMStorageType::Single);
    s.SetAsSingle(0.1f);
    set(5, s);
    TVLMVariant day(TVLMStorageType::Date);
    day.SetAsDate(1);  // 0001-01-01
    set(6, day);
    TVLMVariant time(TVLMStorageType::Time);
    time.SetAsTime(86399999);
    set(7, time);
    TVLMVariant stamp(TVLMStorageType::DateTime);
    stamp.SetAsDateTime(738900, 3723004);
    set(8, stamp);
    TVLMVariant flag(TVLMStorageType::Logical);
    flag.SetAsLogical(true);
    set(9, flag);
    const std::string memo = "line 1\r\nline 2\f";
    table.Blobs().WriteValue(10, record.data(), memo.data(), memo.size());
    const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    table.Blobs().WriteValue(11, record.data(), bytes, sizeof bytes);
    TVLMVariant card(TVLMStorageType::Cardinal);
    card.SetAsCardinal(4294967295u);
    set(12, card);
    TVLMRecordId id;
    ASSERT_TRUE(table.InsertRecord(0, record.data(), id));
    VLMInitRecord(f, record);
    ASSERT_TRUE(table.InsertRecord(0, record.data(), id));
    data.Pages().CommitSession(0);
    table.Close();
    data.Close();
  }
  const ToolResult r = Run("dump " + path);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "-- table values: 2 records\n"
            "# text | wide | small | big | real | single | day | time | stamp | flag | memo | "
            "blob | card\n"
            "  \"quote \\\" back \\\\ tab\\t nl\\n bell\\u0007 ü€\" | \"wide ü\" | -32768 | "
            "-9223372036854775808 | 0.1 | 0.1 | 0001-01-01 | 23:59:59.999 | 2024-01-15"
            " 01:02:03.004 | True | \"line 1\\r\\nline 2\\f\" | 0x00abff | 4294967295\n"
            "  NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | "
            "NULL | NULL\n");
}

}  // namespace
}  // namespace vlm
