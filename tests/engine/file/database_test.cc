// Tests of the connection: created structures, password retries, shared states, transactions.

#include "engine/file/database.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "crypto/cipher.h"
#include "engine/file/byte_order.h"
#include "engine/file/database_session.h"
#include "engine/file/engine_hooks.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

// Unsigned view of the file bytes at an offset, valid while the string is unchanged.
const uint8_t* U(const std::string& s, size_t offset) {
  return reinterpret_cast<const uint8_t*>(s.data()) + offset;
}

class DatabaseTest : public ::testing::Test {
 protected:
  // Every connection uses path_ and cipher 1; silent mode keeps opens from asking questions unless
  // a test turns it off.
  void Configure(TVLMDatabase& db, const std::string& password, const std::string& name = "db") {
    db.SetDatabaseName(name);
    db.SetDatabaseFileName(path_);
    db.SetPassword(password);
    db.SetCryptoAlgorithm(1);
    db.SetSilentMode(true);
  }
  // maxConnections becomes the slot count of the active-sessions page; the default 500 is read
  // back at page 3, offset 41.
  void CreateFile(const std::string& password = "secret", int32_t maxConnections = 500) {
    TVLMDatabase db;
    Configure(db, password);
    db.SetMaxConnections(maxConnections);
    db.CreateDatabase();
  }
  test::TempDir dir_;
  std::string path_ = dir_.File("book.vlm");
};

TEST_F(DatabaseTest, CreatedFileHasItsSystemStructures) {
  CreateFile();
  const std::string file = test::ReadFileBytes(path_);
  // 380 bytes of headers plus 6 pages of 4096 gives 380 + 24576 = 24956.
  ASSERT_EQ(file.size(), 24956u);
  EXPECT_EQ(GetI32(U(file, 30)), 6);         // PageCount
  EXPECT_EQ(GetI32(U(file, 34)), 4);         // LastUsedPageNo
  EXPECT_EQ(GetI32(U(file, 38)), 1);         // ChangeCounter: one commit
  EXPECT_EQ(uint8_t(file[42]), 2);           // State
  EXPECT_EQ(uint8_t(file[43]), 255);         // Encrypted
  // Byte 40 of page 0 has bits 0..4 set, 0x1F, for pages 0 to 4; page N starts at 380 + N * 4096.
  EXPECT_EQ(uint8_t(file[380 + 40]), 0x1F);  // pages 0..4 in use

  // Page 2: the system directory, encrypted.
  std::string page2 = file.substr(380 + 2 * 4096, 4096);
  // The u16 at offset 8 of a page is 4, 5 or 6 for the directory, the sessions file and the table
  // list, and page data starts after 40 bytes.
  EXPECT_EQ(GetU16(U(page2, 8)), 4);
  std::string data = page2.substr(40);
  ASSERT_TRUE(DecryptBuffer(1, data.data(), data.size(), "secret"));
  const std::string expected(
      "\x0A\x0A\x00\x00\x00\x0A\x00\x00\x00\x00"
      "\x02\x03\x00\x00\x00\x01\x04\x00\x00\x00",
      20);
  EXPECT_EQ(data.substr(0, 20), expected);
  // Page 3: the active-sessions file, plain, 500 slots.
  std::string page3 = file.substr(380 + 3 * 4096, 4096);
  EXPECT_EQ(GetU16(U(page3, 8)), 5);
  EXPECT_EQ(uint8_t(page3[20]), 0);
  EXPECT_EQ(uint8_t(page3[40]), 10);
  EXPECT_EQ(GetI32(U(page3, 41)), 500);
  // Page 4: the empty table list.
  std::string page4 = file.substr(380 + 4 * 4096, 4096);
  EXPECT_EQ(GetU16(U(page4, 8)), 6);
  std::string list = page4.substr(40);
  DecryptBuffer(1, list.data(), list.size(), "secret");
  EXPECT_EQ(list.substr(0, 10), std::string("\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10));

  TVLMDatabase db;
  Configure(db, "secret");
  // The list starts non-empty so the test proves GetTableNames clears it; it works without leaving
  // the connection open.
  std::vector<std::string> names{"stale"};
  db.GetTableNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseTest, WrongPasswordAsksThroughOnPasswordAndRetries) {
  CreateFile();
  TVLMDatabase db;
  Configure(db, "wrong");
  int calls = 0;
  // Each failed attempt calls OnPassword: call 1 asks for a retry with the same wrong password,
  // call 2 sets the right one and retries, and the third attempt succeeds, so calls ends at 2.
  db.OnPassword = [&](TVLMDatabase& sender, bool& retry) {
    ++calls;
    if (calls == 2) sender.SetPassword("secret");
    retry = calls < 3;
  };
  db.Open();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(db.Connected());
  // The cipher and connection limit are read back from the file, not from the configuration.
  EXPECT_EQ(db.CryptoAlgorithm(), 1);
  EXPECT_EQ(db.MaxConnections(), 500);
  db.Close();

  TVLMDatabase refused;
  Configure(refused, "wrong");
  int asked = 0;
  // Refusing the retry on the first call ends Open with 30445 and no connection.
  refused.OnPassword = [&](TVLMDatabase&, bool& retry) {
    ++asked;
    retry = false;
  };
  EXPECT_EQ(test::NativeErrorOf([&] { refused.Open(); }), 30445);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(refused.Connected());
}

TEST_F(DatabaseTest, ConnectionsInOneProcessShareTheFileState) {
  CreateFile();
  TVLMDatabase first, same, other;
  Configure(first, "secret", "first");
  first.Open();
  Configure(same, "secret", "second");
  // The same file under another spelling of its path.
  same.SetDatabaseFileName(dir_.Path().string() + "/./book.vlm");
  same.Open();
  EXPECT_EQ(&first.SessionObject()->Data(), &same.SessionObject()->Data());
  Configure(other, "guess", "third");
  // A wrong password against a file already open in the process gives 20298, and a multi-user open
  // against a single-user one gives 20235.
  EXPECT_EQ(test::NativeErrorOf([&] { other.Open(); }), 20298);
  TVLMDatabase multi;
  Configure(multi, "secret", "fourth");
  multi.SetMultiUser(true);
  EXPECT_EQ(test::NativeErrorOf([&] { multi.Open(); }), 20235);
  TVLMDatabase duplicate;
  // Database names compare without regard to case: "FIRST" clashes with "first".
  Configure(duplicate, "secret", "FIRST");
  EXPECT_EQ(test::MessageOf([&] { duplicate.Open(); }), "Duplicate database name 'FIRST'");
  first.Close();
  same.Close();
  // With the last connection gone the file is closed: it can be deleted.
  TVLMDatabase deleter;
  Configure(deleter, "secret", "deleter");
  deleter.DeleteDatabase();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(DatabaseTest, CreateAndDeleteAreRefusedWhileTheFileIsOpen) {
  CreateFile();
  TVLMDatabase open;
  Configure(open, "secret", "open");
  open.Open();
  TVLMDatabase creator;
  Configure(creator, "secret", "creator");
  // Another connection's open file makes CreateDatabase fail with 20092 and DeleteDatabase throw
  // EDatabaseError, and the file stays.
  EXPECT_EQ(test::NativeErrorOf([&] { creator.CreateDatabase(); }), 20092);
  EXPECT_THROW(creator.DeleteDatabase(), EDatabaseError);
  EXPECT_EQ(test::MessageOf([&] { open.CreateDatabase(); }),
            "Cannot perform this operation on an open database");
  EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(DatabaseTest, MissingNamesAndFiles) {
  TVLMDatabase db;
  EXPECT_EQ(test::MessageOf([&] { db.Open(); }), "Database name missing");
  db.SetDatabaseName("x");
  db.SetDatabaseFileName(dir_.File("none.vlm"));
  EXPECT_EQ(test::MessageOf([&] { db.Open(); }),
            "Database file '" + dir_.File("none.vlm") + "' does not exist");
  db.SetSessionName("NoSuchSession");
  // An unknown session name makes CreateDatabase fail with 20002.
  EXPECT_EQ(test::NativeErrorOf([&] { db.CreateDatabase(); }), 20002);
}

// Engine hooks that record every yes/no question and answer No, refuse password prompts, and let
// waits go on.
struct RecordingHooks : TVLMEngineHooks {
  std::vector<std::string> questions;
  bool AskPassword(std::string&) override { return false; }
  bool AskYesNo(const std::string& q) override {
    questions.push_back(q);
    return false;
  }
  void ShowMessage(const std::string&) override {}
  void BeginWait(const std::string&) override {}
  bool ProgressWait(int) override { return true; }
  void EndWait() override {}
};

TEST_F(DatabaseTest, FileNotClosedCleanlyOpensSilentlyOrAsks) {
  CreateFile();
  std::string file = test::ReadFileBytes(path_);
  // State byte 42 set to 1 marks the file as not closed cleanly.
  file[42] = 1;
  test::WriteFileBytes(path_, file);
  auto hooks = std::make_shared<RecordingHooks>();
  // The hooks are process-wide, so they are cleared at the end to keep them from reaching other
  // tests.
  SetEngineHooks(hooks);
  TVLMDatabase silent;
  Configure(silent, "secret");
  silent.Open();
  EXPECT_TRUE(hooks->questions.empty());
  silent.Close();
  TVLMDatabase asking;
  Configure(asking, "secret");
  asking.SetSilentMode(false);
  // Answering No opens the file without repair.
  asking.Open();  // answered No: used as it is
  ASSERT_EQ(hooks->questions.size(), 1u);
  EXPECT_EQ(hooks->questions[0],
            "Database file was not correctly closed last time. Do you want to repair it?");
  SetEngineHooks(nullptr);
}

TEST_F(DatabaseTest, TransactionsKeepChangesUntilCommit) {
  CreateFile();
  TVLMDatabase db;
  Configure(db, "secret");
  EXPECT_EQ(test::MessageOf([&] { db.StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  db.Open();
  // Commit and Rollback without a transaction fail with 20229.
  EXPECT_EQ(test::NativeErrorOf([&] { db.Commit(); }), 20229);
  EXPECT_EQ(test::NativeErrorOf([&] { db.Rollback(); }), 20229);

  TVLMDatabaseSession& session = *db.SessionObject();
  TVLMDiskPageManager& pages = session.Data().Pages();
  const std::string before = test::ReadFileBytes(path_);
  db.StartTransaction();
  EXPECT_EQ(test::MessageOf([&] { db.StartTransaction(); }), "Database already in transaction");
  TVLMPage* page = pages.AddPage(session.SessionId(), 10);
  const int32_t n = page->PageNo();
  page->Data()[0] = 0x5A;
  pages.ReleasePage(page);
  db.Rollback();
  // Nothing of the transaction reached the file: the header and the system pages are as they
  // were (only the free-space map's own counters moved).
  const std::string after = test::ReadFileBytes(path_);
  // The main header (first 76 bytes) and pages 2 to 4 (3 * 4096 bytes from 380 + 2 * 4096) match
  // byte for byte, and the map still marks only pages 0..4.
  EXPECT_TRUE(after.compare(0, 76, before, 0, 76) == 0);
  EXPECT_TRUE(after.compare(380 + 2 * 4096, 3 * 4096, before, 380 + 2 * 4096, 3 * 4096) == 0);
  EXPECT_EQ(uint8_t(after[380 + 40]), 0x1F);
  EXPECT_FALSE(pages.FreeSpace().IsPageUsed(n));

  db.StartTransaction();
  page = pages.AddPage(session.SessionId(), 10);
  pages.ReleasePage(page);
  // The change counter at 38 stays 1 until Commit writes it as 2.
  EXPECT_EQ(GetI32(U(test::ReadFileBytes(path_), 38)), 1);
  db.Commit();
  EXPECT_EQ(GetI32(U(test::ReadFileBytes(path_), 38)), 2);
  EXPECT_FALSE(db.InTransaction());

  // Closing with an open transaction rolls it back.
  db.StartTransaction();
  page = pages.AddPage(session.SessionId(), 10);
  pages.ReleasePage(page);
  // Close with an open transaction rolls it back, so the counter stays 2.
  db.Close();
  EXPECT_EQ(GetI32(U(test::ReadFileBytes(path_), 38)), 2);
}

// Another process holding a connection: a forked child opens the file, reports its session id
// (or what went wrong) and keeps the connection until it is released or killed. The test
// process itself has no connection open while it forks, so children share nothing with it.
class OtherProcess {
 public:
  // Two pipes: the child reports one int32 on report and then blocks reading release until the
  // parent closes the write end; _exit skips destructors and atexit handlers in the child.
  OtherProcess(const std::function<void(TVLMDatabase&)>& configure) {
    int report[2], release[2];
    if (pipe(report) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(release[1]);
      int32_t result;
      TVLMDatabase db;
      try {
        configure(db);
        db.Open();
        // Results: 1000 for a read-only open, otherwise the session id; minus the native error, -1
        // for any other exception, and -2 if no report arrives.
        result = db.ReadOnly() ? 1000 : db.SessionObject()->SessionId();
      } catch (const EVLMException& e) {
        result = -e.NativeError();
      } catch (...) {
        result = -1;
      }
      if (write(report[1], &result, sizeof result) != sizeof result) _exit(3);
      char c;
      if (read(release[0], &c, 1) < 0) _exit(4);
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    releaseFd_ = release[1];
    // The parent blocks until the child has reported, so when the constructor returns the child's
    // connection is already open or has failed.
    if (read(report[0], &result_, sizeof result_) != sizeof result_) result_ = -2;
    close(report[0]);
  }
  ~OtherProcess() { Release(); }
  // The session id, 1000 for a read-only database, or minus the native error.
  int32_t Result() const { return result_; }
  void Kill() {
    // SIGKILL gives the child no chance to close its connection, so any slot it had must be
    // recovered without its help.
    kill(pid_, SIGKILL);
    Release();
  }
  void Release() {
    // Closing releaseFd_ gives the child end of file so it exits, and waitpid reaps it; the -1
    // guard makes later calls do nothing.
    if (releaseFd_ < 0) return;
    close(releaseFd_);
    releaseFd_ = -1;
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  int32_t result_ = -2;
};

TEST_F(DatabaseTest, SessionSlotsBetweenProcesses) {
  SetLockWaitForTests({5, 1});
  // Only 3 session slots, with a short lock wait.
  CreateFile("secret", 3);
  auto multiUser = [&](TVLMDatabase& db) {
    Configure(db, "secret");
    db.SetMultiUser(true);
  };
  auto singleUser = [&](TVLMDatabase& db) { Configure(db, "secret"); };
  {
    // Slots go 0, 1, 2 in order of opening; the slot of the killed b is reused by c, and e, the
    // fourth live connection, gets -20094.
    OtherProcess a(multiUser), b(multiUser);
    EXPECT_EQ(a.Result(), 0);
    EXPECT_EQ(b.Result(), 1);
    b.Kill();  // a process that dies gives its slot back
    OtherProcess c(multiUser);
    EXPECT_EQ(c.Result(), 1);
    OtherProcess d(multiUser), e(multiUser);
    EXPECT_EQ(d.Result(), 2);
    EXPECT_EQ(e.Result(), -20094);  // three slots only
  }
  {
    // A single-user process holds every slot: another one gets a read-only database and a
    // multi-user connection finds no slot.
    OtherProcess single(singleUser);
    EXPECT_EQ(single.Result(), 0);
    OtherProcess reader(singleUser);
    EXPECT_EQ(reader.Result(), 1000);
    OtherProcess multi(multiUser);
    EXPECT_EQ(multi.Result(), -20094);
  }
  // With all earlier holders gone, a new single-user connection gets session 0 again.
  OtherProcess again(singleUser);
  EXPECT_EQ(again.Result(), 0);
  SetLockWaitForTests({});
}

}  // namespace
}  // namespace vlm
