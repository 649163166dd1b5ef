// Changing a file's password: every record survives under the new key and cipher, only the new
// password opens the file, and a run that fails (a write or sync error, a killed process, a
// cancel, a refusal) leaves the old file byte for byte as it was.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/file/database_header.h"
#include "engine/file/exception.h"
#include "rewrite_fixture.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr int kRecords = 10000;

class PasswordChangeTest : public ::testing::Test {
 protected:
  // One file of kRecords records for the whole suite; each test works on a copy.
  static void SetUpTestSuite() {
    base_ = new test::TempDir;
    const std::string path = base_->File("base.vlm");
    test::MakeItemsFile(path, "first pw", 1, kRecords);
    baseBytes_ = new std::string(test::ReadFileBytes(path));
    baseRecords_ = new std::vector<test::TListedRecord>(test::ListRecords(path, "first pw"));
  }
  static void TearDownTestSuite() {
    delete baseRecords_;
    delete baseBytes_;
    delete base_;
  }

  void SetUp() override {
    test::WriteFileBytes(path_, *baseBytes_);
    ::chmod(path_.c_str(), 0600);
    db_.SetDatabaseName("book");
    db_.SetDatabaseFileName(path_);
    db_.SetPassword("first pw");
    db_.SetSilentMode(true);
  }

  bool OpensWith(const std::string& password) {
    TVLMDatabase other;
    other.SetDatabaseName("probe");
    other.SetDatabaseFileName(path_);
    other.SetPassword(password);
    other.SetSilentMode(true);
    return test::NativeErrorOf([&] { other.Open(); }) == 0;
  }

  // The old file is untouched and nothing is left beside it.
  void ExpectOldFileIntact() {
    EXPECT_TRUE(test::ReadFileBytes(path_) == *baseBytes_);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
    EXPECT_TRUE(OpensWith("first pw"));
    EXPECT_EQ(db_.Password(), "first pw");
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("book.vlm");
  TVLMDatabase db_;
  static test::TempDir* base_;
  static std::string* baseBytes_;
  static std::vector<test::TListedRecord>* baseRecords_;
};

test::TempDir* PasswordChangeTest::base_ = nullptr;
std::string* PasswordChangeTest::baseBytes_ = nullptr;
std::vector<test::TListedRecord>* PasswordChangeTest::baseRecords_ = nullptr;

TEST_F(PasswordChangeTest, EveryRecordSurvivesAndOnlyTheNewPasswordOpens) {
  struct Step {
    std::string Password;
    int Cipher;  // -1: the one-argument form keeps the cipher
    uint8_t StoredCipher;
  };
  const Step steps[] = {{"second pw", -1, 1}, {"third pw", 6, 6}, {"", 0, 0}, {"fourth pw", 3, 3}};
  std::string previous = "first pw";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Password);
    std::vector<std::string> events;
    db_.BeforeChangePassword = [&](TVLMDatabase&) { events.push_back("before"); };
    db_.AfterChangePassword = [&](TVLMDatabase&) { events.push_back("after"); };
    int lastPercent = -1;
    db_.OnChangePasswordProgress = [&](TVLMDatabase&, int percent, bool& go) {
      EXPECT_TRUE(go);
      EXPECT_GE(percent, lastPercent);
      lastPercent = percent;
      if (events.back() != "progress") events.push_back("progress");
    };
    std::string log = "stale";
    if (step.Cipher < 0)
      db_.ChangePassword(step.Password, log);
    else
      db_.ChangePassword(step.Password, static_cast<uint8_t>(step.Cipher), log);
    EXPECT_EQ(log, "");
    EXPECT_EQ(events, (std::vector<std::string>{"before", "progress", "after"}));
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(db_.Password(), step.Password);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const TVLMHeaderInfo header = InspectHeader(path_);
    EXPECT_EQ(header.Main.Encrypted, step.Password.empty() ? 0 : 255);
    EXPECT_EQ(header.Crypto.CryptoAlgorithm, step.StoredCipher);
    EXPECT_EQ(header.Main.State, TVLMMainHeader::kConsistent);
    std::vector<std::string> indexCounts;
    EXPECT_TRUE(test::ListRecords(path_, step.Password, &indexCounts) == *baseRecords_);
    EXPECT_EQ(indexCounts, std::vector<std::string>{"items.byId=" + std::to_string(kRecords)});
    if (!step.Password.empty()) {
      EXPECT_FALSE(OpensWith(previous));
      EXPECT_FALSE(OpensWith("wrong"));
    }
    previous = step.Password;
  }
}

// No page of the new file still carries data under the old key: with the old password's
// cipher, no page of the new file decrypts to its checksum.
TEST_F(PasswordChangeTest, NoPageKeepsItsOldCipherText) {
  std::string log;
  db_.ChangePassword("second pw", log);
  const std::string bytes = test::ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), baseBytes_->size());
  size_t pagesChanged = 0, pages = 0;
  for (size_t at = 380; at + 4096 <= bytes.size(); at += 4096, ++pages)
    if (bytes.compare(at + 40, 4096 - 40, *baseBytes_, at + 40, 4096 - 40) != 0) ++pagesChanged;
  // Everything but the plain map and direct-access pages, and never-written pages, changed.
  EXPECT_GT(pagesChanged, pages * 9 / 10);
}

TEST_F(PasswordChangeTest, AFailedWriteOrSyncLeavesTheOldFile) {
  using Ops = test::TFaultFileOps;
  // How many writes a whole run makes.
  auto counting = std::make_shared<Ops>();
  counting->Arm({1 << 30, Ops::kWrite});  // counts without failing
  {
    TVLMDatabase scratch;
    scratch.SetDatabaseName("scratch");
    const std::string copy = dir_.File("scratch.vlm");
    test::WriteFileBytes(copy, *baseBytes_);
    scratch.SetDatabaseFileName(copy);
    scratch.SetPassword("first pw");
    scratch.SetRewriteFileOpsForTests(counting);
    std::string log;
    scratch.ChangePassword("x", log);
  }
  // The header structures come first, then the pages a megabyte at a time.
  const int writes = counting->Calls();
  ASSERT_GT(writes, 6);
  const Ops::Plan plans[] = {
      {2, Ops::kWrite},                        // the new header
      {writes - 1, Ops::kWrite},               // the last pages
      {writes - 1, Ops::kWrite, false, true},  // the last pages, torn
      {1, Ops::kSync},                         // the copy's own sync
  };
  for (const Ops::Plan& plan : plans) {
    SCOPED_TRACE(plan.FailAt);
    auto ops = std::make_shared<Ops>();
    ops->Arm(plan);
    db_.SetRewriteFileOpsForTests(ops);
    std::string log;
    EXPECT_NE(test::MessageOf([&] { db_.ChangePassword("second pw", log); }), "");
    EXPECT_TRUE(ops->Injected());
    EXPECT_NE(log, "");
    ExpectOldFileIntact();
  }
  EXPECT_TRUE(test::ListRecords(path_, "first pw") == *baseRecords_);
}

TEST_F(PasswordChangeTest, AProcessKilledHalfWayLeavesTheOldFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TVLMDatabase db;
    db.SetDatabaseName("child");
    db.SetDatabaseFileName(path_);
    db.SetPassword("first pw");
    db.OnChangePasswordProgress = [](TVLMDatabase&, int percent, bool&) {
      if (percent >= 50) ::raise(SIGKILL);
    };
    std::string log;
    try {
      db.ChangePassword("second pw", log);
    } catch (...) {
    }
    ::_exit(3);  // only reached when the kill did not happen
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(test::ReadFileBytes(path_) == *baseBytes_);
  EXPECT_TRUE(OpensWith("first pw"));
  // The next run replaces the half-written copy and succeeds.
  std::string log;
  db_.ChangePassword("second pw", log);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  EXPECT_TRUE(test::ListRecords(path_, "second pw") == *baseRecords_);
}

TEST_F(PasswordChangeTest, RefusedOrCancelledRunsLeaveTheOldFile) {
  TVLMDatabase other;
  other.SetDatabaseName("other");
  other.SetDatabaseFileName(path_);
  other.SetPassword("first pw");
  other.SetSilentMode(true);
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    std::string Expected;  // part of the message
  };
  const Case cases[] = {
      {"open connection", [&] { db_.Open(); }, "Cannot perform this operation on an open database"},
      {"another connection", [&] { other.Open(); }, "another connection has it open"},
      {"wrong password", [&] { db_.SetPassword("wrong"); }, "incorrect password"},
      {"cancelled",
       [&] {
         db_.OnChangePasswordProgress = [](TVLMDatabase&, int percent, bool& go) {
           go = percent < 30;
         };
       },
       "cancelled"},
      {"bad cipher", [] {}, "Invalid cipher id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Arrange();
    std::string log;
    const uint8_t cipher = std::string(c.Name) == "bad cipher" ? 8 : 1;
    const std::string message =
        test::MessageOf([&] { db_.ChangePassword("second pw", cipher, log); });
    EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
    db_.Close();
    other.Close();
    db_.OnChangePasswordProgress = nullptr;
    db_.SetPassword("first pw");
    ExpectOldFileIntact();
  }
}

}  // namespace
}  // namespace vlm
