// vellum passwd and vellum repair run as a user would: the dump of a file is the same before
// and after a password change, only the new password opens it, and a torn file dumps after
// repair as it did before the damage, less what the damage destroyed.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/tables/rewrite_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace vlm {
namespace {

using test::ToolResult;

class PasswdRepairTest : public ::testing::Test {
 protected:
  // Runs the tool without a controlling terminal, so prompts read standard input.
  ToolResult Run(const std::string& arguments, const std::string& environment = "",
                 const std::string& input = "") {
    return test::RunTool(dir_, VELLUM_CLI_PATH " " + arguments,
                         {.Environment = environment, .Input = input, .NoTerminal = true});
  }
  std::string Dump(const std::string& password) {
    const ToolResult r = Run("dump --schema " + db_, "VELLUM_PASSWORD='" + password + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  test::TempDir dir_;
  std::string db_ = dir_.File("book.vlm");
};

TEST_F(PasswdRepairTest, PasswdKeepsEveryRecordAndOnlyTheNewPasswordOpens) {
  test::MakeItemsFile(db_, "old pw", 1, 10000);
  const std::string before = Dump("old pw");
  ASSERT_NE(before.find("-- table items: 10000 records"), std::string::npos);
  test::WriteFileBytes(dir_.File("old"), "old pw\n");
  test::WriteFileBytes(dir_.File("new"), "new pw\n");

  struct Step {
    std::string Arguments, Environment, Input, Password;
  };
  const Step steps[] = {
      {"--password-file " + dir_.File("old") + " --new-password-file " + dir_.File("new"), "", "",
       "new pw"},
      {"--cipher 6", "VELLUM_PASSWORD='new pw' VELLUM_NEW_PASSWORD=third", "", "third"},
      {"", "VELLUM_PASSWORD=third", "fourth\nfourth\n", "fourth"},  // asked twice
  };
  std::string previous = "old pw";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Password);
    const ToolResult r = Run("passwd " + db_ + " " + step.Arguments, step.Environment, step.Input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The password has been changed.\n");
    EXPECT_EQ(r.out.find(step.Password), std::string::npos);
    EXPECT_EQ(r.err.find(step.Password), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(db_ + ".tmp"));
    EXPECT_EQ(Dump(step.Password), before);
    EXPECT_EQ(Run("dump " + db_, "VELLUM_PASSWORD='" + previous + "'").exitCode, 1);
    previous = step.Password;
  }
  EXPECT_NE(Run("info " + db_).out.find("cipher:            6 Twofish_256"), std::string::npos);

  // Refusals leave the file as it was.
  const std::string bytes = test::ReadFileBytes(db_);
  EXPECT_EQ(Run("passwd " + db_, "VELLUM_PASSWORD=wrong VELLUM_NEW_PASSWORD=x").exitCode, 1);
  EXPECT_EQ(Run("passwd " + db_, "VELLUM_PASSWORD=fourth", "a\nb\n").exitCode, 2);
  EXPECT_EQ(Run("passwd " + db_ + " --cipher 9", "VELLUM_PASSWORD=fourth").exitCode, 2);
  EXPECT_EQ(Run("passwd").exitCode, 2);
  EXPECT_EQ(Run("dump " + db_ + " --new-password-file x").exitCode, 2);
  EXPECT_TRUE(test::ReadFileBytes(db_) == bytes);
}

TEST_F(PasswdRepairTest, RepairBringsBackWhatTheDamageSpared) {
  test::MakeItemsFile(db_, "pw", 1, 3000);
  const std::vector<test::TListedRecord> records = test::ListRecords(db_, "pw");
  const std::string before = Dump("pw");
  // Cut the last commit short: State 1 and one record page destroyed.
  const int32_t lost = records[1500].Id.PageNo;
  std::string bytes = test::ReadFileBytes(db_);
  bytes[42] = 1;
  for (int i = 0; i < 32; ++i) bytes[380 + static_cast<size_t>(lost) * 4096 + 200 + i] ^= 0x33;
  test::WriteFileBytes(db_, bytes);

  const ToolResult r = Run("repair " + db_, "VELLUM_PASSWORD=pw");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "The file has been repaired.\n");
  EXPECT_NE(r.err.find("vellum: warning: 1 damaged pages"), std::string::npos) << r.err;
  EXPECT_NE(Run("info " + db_).out.find("state:             2 (consistent)"), std::string::npos);

  // The dump after lists every record but those of the lost page, in the same order.
  std::string expected;
  size_t lostCount = 0;
  for (const auto& record : records) lostCount += record.Id.PageNo == lost;
  const std::string after = Dump("pw");
  const std::string header = "-- table items: ";
  ASSERT_EQ(after.rfind(header + std::to_string(records.size() - lostCount) + " records\n", 0), 0u)
      << after.substr(0, 200);
  std::vector<std::string> beforeLines, afterLines;
  for (auto [text, lines] : {std::pair{&before, &beforeLines}, std::pair{&after, &afterLines}})
    for (size_t at = text->find('\n') + 1; at < text->size();) {
      const size_t end = text->find('\n', at);
      lines->push_back(text->substr(at, end - at));
      at = end + 1;
    }
  std::vector<std::string> spared;
  size_t row = 0;
  for (const std::string& line : beforeLines) {
    const bool isRecord = line.rfind("  ", 0) == 0;
    if (isRecord && records[row++].Id.PageNo == lost) continue;
    spared.push_back(line);
  }
  EXPECT_EQ(afterLines, spared);

  EXPECT_EQ(Run("repair " + db_, "VELLUM_PASSWORD=wrong").exitCode, 1);
  EXPECT_EQ(Run("repair " + dir_.File("missing.vlm")).exitCode, 2);
}

}  // namespace
}  // namespace vlm
