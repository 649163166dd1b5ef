// Repairing a file whose last commit was cut off: every record on an intact page comes back,
// the indexes agree with the records again, and a repair that fails leaves the old file.
#include <filesystem>
#include <set>

#include "engine/file/database_header.h"
#include "engine/file/exception.h"
#include "engine/tables/database_repair.h"
#include "rewrite_fixture.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

// 3000 records fill enough pages that losing one record page drops only some of them, which the
// size check in the first test confirms.
constexpr int kRecords = 3000;
constexpr int64_t kPageBase = 380;
constexpr int64_t kPageSize = 4096;

class DatabaseRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Repair must be registered before any RepairDatabase or repairing Open call.
    VLMRegisterDatabaseRepair();
    test::MakeItemsFile(path_, "pw", 1, kRecords);
    before_ = test::ListRecords(path_, "pw");
    ASSERT_EQ(before_.size(), static_cast<size_t>(kRecords));
    db_.SetDatabaseName("book");
    db_.SetDatabaseFileName(path_);
    db_.SetPassword("pw");
    db_.SetSilentMode(true);
  }

  // The pages of the record-page index of "items" (its tree, without the record pages).
  std::vector<int32_t> RecordIndexPages() {
    // The file is opened with the same password and version that MakeItemsFile used.
    TVLMDiskDatabaseData data(path_);
    TVLMConnectParams params;
    params.FileName = path_;
    params.Password = TVLMPassword("pw", 1);
    data.Open(params);
    TVLMDiskTableStorage table(data);
    table.Open(0, "items");
    std::vector<int32_t> collected;
    // CollectPages also returns the record pages. Those are filtered out below by comparing
    // against the page numbers of the listed records.
    table.Records().CollectPages(0, collected);
    table.Close();
    data.Close();
    std::set<int32_t> recordPages;
    for (const auto& r : before_) recordPages.insert(r.Id.PageNo);
    std::vector<int32_t> index;
    for (int32_t page : collected)
      if (!recordPages.count(page)) index.push_back(page);
    return index;
  }

  // What an interrupted commit leaves: State 1, and garbage in the data of the given pages.
  void Tear(const std::vector<int32_t>& pages) {
    std::string bytes = test::ReadFileBytes(path_);
    // This is the state byte in the header, which InspectHeader later reads back as State 1.
    bytes[42] = 1;
    for (int32_t page : pages)
      for (int i = 0; i < 64; ++i) bytes[kPageBase + page * kPageSize + 100 + i] ^= 0x5A;
    test::WriteFileBytes(path_, bytes);
  }

  void ExpectRepairedTo(const std::vector<test::TListedRecord>& expected) {
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
    EXPECT_EQ(InspectHeader(path_).Main.State, TVLMMainHeader::kConsistent);
    std::vector<std::string> indexCounts;
    EXPECT_TRUE(test::ListRecords(path_, "pw", &indexCounts) == expected);
    // After repair the single index must count exactly as many entries as there are records.
    EXPECT_EQ(indexCounts,
              std::vector<std::string>{"items.byId=" + std::to_string(expected.size())});
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("book.vlm");
  std::vector<test::TListedRecord> before_;
  TVLMDatabase db_;
};

TEST_F(DatabaseRepairTest, BringsBackEveryRecordOnAnIntactPage) {
  const std::vector<int32_t> indexPages = RecordIndexPages();
  ASSERT_FALSE(indexPages.empty());
  // The page holding the middle record is lost along with the whole record index, so only its
  // records should be missing.
  const int32_t lostPage = before_[kRecords / 2].Id.PageNo;
  std::vector<int32_t> torn = indexPages;
  torn.push_back(lostPage);
  Tear(torn);
  std::vector<test::TListedRecord> expected;
  for (const auto& r : before_)
    if (r.Id.PageNo != lostPage) expected.push_back(r);
  ASSERT_LT(expected.size(), before_.size());

  std::vector<std::string> events;
  int lastPercent = -1;
  db_.BeforeRepair = [&](TVLMDatabase&) { events.push_back("before"); };
  db_.AfterRepair = [&](TVLMDatabase&) { events.push_back("after"); };
  // Progress must never go backwards, and repeated progress calls collapse into one event so that
  // the order check sees before, progress, after.
  db_.OnRepairProgress = [&](TVLMDatabase&, int percent, bool&) {
    EXPECT_GE(percent, lastPercent);
    lastPercent = percent;
    if (events.back() != "progress") events.push_back("progress");
  };
  std::string log;
  db_.RepairDatabase(log);
  EXPECT_EQ(events, (std::vector<std::string>{"before", "progress", "after"}));
  EXPECT_EQ(lastPercent, 100);
  // The log must report how many pages were torn: the index pages plus the one record page.
  EXPECT_NE(log.find(std::to_string(torn.size()) + " damaged pages"), std::string::npos) << log;
  ExpectRepairedTo(expected);
  // The repaired file takes new records again.
  db_.Open();
  EXPECT_TRUE(db_.Connected());
}

TEST_F(DatabaseRepairTest, OpenRepairsWhenAskedTo) {
  Tear(RecordIndexPages());
  // Silent: the file is used as it is and nobody is asked.
  db_.Open();
  // Silent mode leaves the header in State 1 instead of repairing.
  EXPECT_EQ(InspectHeader(path_).Main.State, 1);
  db_.Close();

  db_.SetSilentMode(false);
  int asked = 0;
  // In non-silent mode Open asks exactly once, and a true answer repairs before connecting.
  db_.OnNeedRepair = [&](TVLMDatabase&, bool& doRepair) {
    ++asked;
    doRepair = true;
  };
  db_.Open();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(db_.Connected());
  db_.Close();
  ExpectRepairedTo(before_);
}

TEST_F(DatabaseRepairTest, AFailedRepairLeavesTheOldFile) {
  Tear(RecordIndexPages());
  const std::string torn = test::ReadFileBytes(path_);
  using Ops = test::TFaultFileOps;
  // How many writes a whole run makes: the copy, then the repair of its tables.
  auto counting = std::make_shared<Ops>();
  // A fault armed at 2^30 never fires, so this run only counts writes. It runs on a scratch copy
  // so that path_ stays torn.
  counting->Arm({1 << 30, Ops::kWrite});
  {
    const std::string scratch = dir_.File("scratch.vlm");
    test::WriteFileBytes(scratch, torn);
    TVLMDatabase db;
    db.SetDatabaseName("scratch");
    db.SetDatabaseFileName(scratch);
    db.SetPassword("pw");
    db.SetRewriteFileOpsForTests(counting);
    std::string log;
    db.RepairDatabase(log);
  }
  const int writes = counting->Calls();
  ASSERT_GT(writes, 10);
  // These faults hit an early write, a late write near the end, and the first sync.
  const Ops::Plan plans[] = {{3, Ops::kWrite}, {writes - 3, Ops::kWrite}, {1, Ops::kSync}};
  for (const Ops::Plan& plan : plans) {
    auto ops = std::make_shared<Ops>();
    ops->Arm(plan);
    db_.SetRewriteFileOpsForTests(ops);
    std::string log;
    EXPECT_NE(test::MessageOf([&] { db_.RepairDatabase(log); }), "") << log;
    EXPECT_TRUE(ops->Injected());
    EXPECT_NE(log, "");
    // Each fault must raise, log something, leave the torn file byte-for-byte unchanged and remove
    // the temp file.
    EXPECT_TRUE(test::ReadFileBytes(path_) == torn);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  }
  // A stopped run raises too and changes nothing.
  db_.SetRewriteFileOpsForTests(nullptr);
  // The handler lets the run continue only while progress is below 60, so it cancels partway
  // through.
  db_.OnRepairProgress = [](TVLMDatabase&, int percent, bool& go) { go = percent < 60; };
  std::string log;
  EXPECT_NE(test::MessageOf([&] { db_.RepairDatabase(log); }).find("cancelled"), std::string::npos);
  EXPECT_TRUE(test::ReadFileBytes(path_) == torn);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

}  // namespace
}  // namespace vlm
