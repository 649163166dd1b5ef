// The journal as a connection sees it: a read-only open of a file whose commit was cut short
// warns instead of asking to repair and leaves the journal for a writer, who plays it back; the
// connection's durability setting reaches the commits of its open file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/engine_hooks.h"
#include "engine/pages/disk_page_manager.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

class RecordingHooks : public TVLMEngineHooks {
 public:
  bool AskPassword(std::string&) override { return false; }
  bool AskYesNo(const std::string& question) override {
    Questions.push_back(question);
    return false;
  }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void BeginWait(const std::string&) override {}
  bool ProgressWait(int) override { return true; }
  void EndWait() override {}
  std::vector<std::string> Questions, Messages;
};

class DatabaseJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks_ = std::make_shared<RecordingHooks>();
    SetEngineHooks(hooks_);
    TVLMDatabase db;
    Name(db);
    db.CreateDatabase();
  }
  void TearDown() override { SetEngineHooks(nullptr); }
  void Name(TVLMDatabase& db) {
    db.SetDatabaseName("journal");
    db.SetDatabaseFileName(path_);
    db.SetPassword("pw");
    db.SetCryptoAlgorithm(1);
  }
  // A record page holding 0x11, then a commit that writes 0x22 into it and stops half-way for
  // good: the file says it needs repair and its journal is hot.
  void LeaveAHotJournal() {
    int32_t pageNo = -1;
    {
      TVLMDiskPageManager pm;
      TVLMOpenOptions options;
      pm.OpenFile(path_, TVLMPassword("pw", 1), options);
      TVLMPageHold page(pm.AddPage(1, kRecord));
      std::fill(page->Data(), page->Data() + page->DataSize(), 0x11);
      pageNo = page->PageNo();
      page.Reset();
      pm.CommitSession(1, true);
      pm.Close();
    }
    // The first write in place that fails for good leaves the commit half-done; earlier
    // failures leave the file as it was, so the next try starts from the same file.
    for (int failAt = 1; failAt < 50; ++failAt) {
      auto ops = std::make_shared<test::TFaultFileOps>();
      TVLMDiskPageManager pm(ops);
      TVLMOpenOptions options;
      pm.OpenFile(path_, TVLMPassword("pw", 1), options);
      TVLMPageHold page(pm.GetPage(1, pageNo, false, kRecord));
      std::fill(page->Data(), page->Data() + page->DataSize(), 0x22);
      page->SetDirty(true);
      page.Reset();
      ops->Arm({.FailAt = failAt, .Persistent = true});
      ASSERT_NE(test::NativeErrorOf([&] { pm.CommitSession(1, true); }), 0);
      if (pm.Broken()) return;
      pm.RollbackSession(1);
    }
    FAIL() << "no failure left the commit half-done";
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("book.vlm");
  std::shared_ptr<RecordingHooks> hooks_;
};

TEST_F(DatabaseJournalTest, ReadOnlyOpenOfAnInterruptedCommitWarnsAndLeavesTheJournal) {
  LeaveAHotJournal();
  const std::string journal = test::ReadFileBytes(TVLMJournal::PathFor(path_));
  ASSERT_FALSE(journal.empty());
  const std::string file = test::ReadFileBytes(path_);
  {
    TVLMDatabase db;
    Name(db);
    db.SetReadOnly(true);
    db.Open();
    // Repairing would make the half-written state permanent.
    EXPECT_TRUE(hooks_->Questions.empty());
    EXPECT_NE(db.OpenWarning().find("interrupted commit"), std::string::npos) << db.OpenWarning();
    ASSERT_EQ(hooks_->Messages.size(), 1u);
    EXPECT_EQ(hooks_->Messages[0], db.OpenWarning());
    db.Close();
  }
  EXPECT_TRUE(test::ReadFileBytes(TVLMJournal::PathFor(path_)) == journal);
  EXPECT_TRUE(test::ReadFileBytes(path_) == file);
  {
    // Silent mode still sets the warning, without showing it.
    TVLMDatabase db;
    Name(db);
    db.SetReadOnly(true);
    db.SetSilentMode(true);
    db.Open();
    EXPECT_FALSE(db.OpenWarning().empty());
    EXPECT_EQ(hooks_->Messages.size(), 1u);
    db.Close();
  }
  TVLMDatabase db;
  Name(db);
  db.Open();
  EXPECT_EQ(db.SessionObject()->Data().Pages().Header().JournalAtOpen(),
            TVLMJournal::Recovery::Restored);
  EXPECT_TRUE(db.OpenWarning().empty());
  EXPECT_TRUE(hooks_->Questions.empty());
  EXPECT_EQ(hooks_->Messages.size(), 1u);
  db.Close();
}

// The setting applies to autocommitted changes, which take the page manager's durability.
TEST_F(DatabaseJournalTest, DurableCommitsFollowTheConnectionSetting) {
  TVLMDatabase db;
  Name(db);
  EXPECT_FALSE(db.DurableCommits());
  db.SetDurableCommits(true);
  db.Open();
  TVLMDiskPageManager& pages = db.SessionObject()->Data().Pages();
  EXPECT_TRUE(pages.DurableCommits());
  db.SetDurableCommits(false);
  EXPECT_FALSE(pages.DurableCommits());
  db.Close();
  db.Open();
  EXPECT_FALSE(db.SessionObject()->Data().Pages().DurableCommits());
  db.SetDurableCommits(true);
  EXPECT_TRUE(db.SessionObject()->Data().Pages().DurableCommits());
  db.Close();
  // Connections sharing the open file share the setting: the last one opened or set applies.
  TVLMDatabase other;
  Name(other);
  other.SetDatabaseName("other");
  db.Open();
  other.Open();
  EXPECT_FALSE(db.SessionObject()->Data().Pages().DurableCommits());
  other.Close();
  db.Close();
}

}  // namespace
}  // namespace vlm
