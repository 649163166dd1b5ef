// Tests of the database file object: open states, share modes, reads and writes, lock bytes.

#include "engine/file/database_file.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "engine/file/exception.h"
#include "engine/file/file_header_layout.h"
#include "engine/file/lock_wait.h"
#include "support/child_process.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

using F = TVLMDatabaseFile;

using test::InChild;

// Members are initialized in declaration order, so dir_ must stay above path_, which is built from
// it; each test gets its own directory and file name.
class DatabaseFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string path_ = dir_.File("db.vlm");
};

// Every operation on a never-opened object must throw with its own name in the message and native
// error 30376; once Create has opened the file, Open and Create must both throw 30377.
TEST_F(DatabaseFileTest, OperationsCheckTheOpenState) {
  F file;
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Each lambda captures the same file object by reference, so all cases run against one closed
  // object; Close itself counts as an operation that needs an open file.
  const Case closedCalls[] = {
      {"ReadBuffer",
       [&] {
         char b[4];
         file.ReadBuffer(b, 0, 4, 1);
       }},
      {"WriteBuffer", [&] { file.WriteBuffer("x", 0, 1, 1); }},
      {"GetSize", [&] { file.GetSize(); }},
      {"SetSize", [&] { file.SetSize(0); }},
      {"LockByte", [&] { file.LockByte(0); }},
      {"CloseFile", [&] { file.Close(); }},
      {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
  };
  for (const auto& c : closedCalls) {
    // The whole message is compared, so any change to the wording, the operation name or the
    // native error of the closed-file check fails that case.
    std::string message = test::MessageOf(c.call);
    EXPECT_EQ(message, std::string("Cannot perform this operation (") + c.name +
                           ") on a closed file - Native error: 30376");
  }
  // Create leaves the object open, which is why the next Open is refused as an operation on an
  // opened file rather than succeeding.
  file.Create(path_);
  EXPECT_EQ(test::MessageOf([&] { file.Open(path_, F::kAccessRead, F::kShareReadWrite); }),
            "Cannot perform this operation (OpenFile) on a opened file - Native error: 30377");
  EXPECT_EQ(test::NativeErrorOf([&] { file.Create(path_); }), 30377);
}

TEST_F(DatabaseFileTest, CreateOpenAndModeErrors) {
  F file;
  // An empty name is refused with its own code, 30374, distinct from the 30364 for a path that
  // does not exist.
  EXPECT_EQ(test::NativeErrorOf([&] { file.Create(""); }), 30374);
  EXPECT_EQ(test::NativeErrorOf(
                [&] { file.Open(dir_.File("missing.vlm"), F::kAccessRead, F::kShareNone); }),
            30364);
  // A failed Open must leave the object closed, so the same object can be reused for the next
  // attempts.
  EXPECT_FALSE(file.IsOpen());
  test::WriteFileBytes(path_, "abc");
  // An access value of 2 is refused with 30366 and a share value of 3 with 30367, and neither
  // leaves the object open.
  EXPECT_EQ(test::NativeErrorOf([&] { file.Open(path_, 2, F::kShareNone); }), 30366);
  EXPECT_EQ(test::NativeErrorOf([&] { file.Open(path_, F::kAccessRead, 3); }), 30367);
  EXPECT_FALSE(file.IsOpen());
  // The text of a failed open carries the system error number and its strerror text; a missing
  // path gives errno 2.
  std::string message = test::MessageOf([&] { file.Open(dir_.File("missing.vlm"), 0, 0); });
  EXPECT_NE(message.find("Error code: 2. ErrorMessage: No such file or directory"),
            std::string::npos)
      << message;
}

TEST_F(DatabaseFileTest, CreateReplacesAReadOnlyFile) {
  test::WriteFileBytes(path_, "old contents");
  // Even with the file made read-only, Create truncates it to size 0 and writes through; contrast
  // CreateRefusesToReplaceAFileInUse, where an open holder makes Create fail.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  F file;
  file.Create(path_);
  EXPECT_EQ(file.GetSize(), 0);
  file.WriteBuffer("new", 0, 3, 1);
  file.Close();
  EXPECT_EQ(test::ReadFileBytes(path_), "new");
}

TEST_F(DatabaseFileTest, ReadWriteSizeAndShortReads) {
  F file;
  file.Create(path_);
  const std::string data = "0123456789";
  // Writing 10 bytes at offset 5 extends the file to 5 + 10 = 15 and leaves the position just
  // after the written bytes, also 15.
  file.WriteBuffer(data.data(), 5, data.size(), 1);
  EXPECT_EQ(file.GetSize(), 15);
  EXPECT_EQ(file.GetPosition(), 15);
  char buffer[32] = {};
  // Reading past the end is not an error: fewer bytes come back.
  EXPECT_EQ(file.ReadBuffer(buffer, 10, sizeof buffer, 1), 5u);
  EXPECT_EQ(std::string(buffer, 5), "56789");
  EXPECT_EQ(file.ReadBuffer(buffer, 100, 4, 1), 0u);
  // Truncating to 8 keeps bytes 0..7: the zero gap 0..4 and then "012" from the data written at 5.
  file.SetSize(8);
  EXPECT_EQ(file.GetSize(), 8);
  EXPECT_EQ(file.ReadBuffer(buffer, 0, 8, 1), 8u);
  EXPECT_EQ(std::string(buffer + 5, 3), "012");
  file.SetPosition(3);
  EXPECT_EQ(file.GetPosition(), 3);
  // The second argument is the native error reported on failure; without it SetPosition uses
  // 30372, and SetSize uses 30370 for a negative size.
  EXPECT_EQ(test::NativeErrorOf([&] { file.SetPosition(-1, 12345); }), 12345);
  EXPECT_EQ(test::NativeErrorOf([&] { file.SetPosition(-1); }), 30372);
  EXPECT_EQ(test::NativeErrorOf([&] { file.SetSize(-5); }), 30370);
  file.FlushFileBuffers();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

// Read and write errors carry the code the caller passes (10464, 10469) rather than a fixed one,
// and the read message begins with the path, position and count; rfind at 0 is a prefix test.
TEST_F(DatabaseFileTest, ReadErrorCarriesTheCallersCode) {
  F file;
  file.Create(path_);
  char b[4];
  std::string message = test::MessageOf([&] { file.ReadBuffer(b, -4, 4, 10464); });
  EXPECT_EQ(message.rfind("Cannot Read from file: '" + path_ + "' Position = -4, Count = 4", 0), 0u)
      << message;
  EXPECT_NE(message.find(" - Native error: 10464"), std::string::npos);
  EXPECT_EQ(test::NativeErrorOf([&] { file.WriteBuffer(b, -4, 4, 10469); }), 10469);
}

// Byte locks must exclude a second descriptor in the same process as well as another process, and
// each holder must see its own lock without being able to take it again.
TEST_F(DatabaseFileTest, LocksExcludeOtherDescriptorsAndProcesses) {
  F a, b;
  a.Create(path_);
  a.Close();
  a.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
  b.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);

  EXPECT_FALSE(a.IsRegionLocked(100, 10));
  EXPECT_TRUE(a.LockByte(360));
  EXPECT_TRUE(a.IsByteLocked(360));  // a holder sees its own lock
  EXPECT_FALSE(a.LockByte(360));     // and cannot take it twice
  EXPECT_TRUE(b.IsByteLocked(360));
  EXPECT_FALSE(b.LockByte(360));
  // Region 350..369 covers byte 360 and reports it locked; region 361..380 starts just after it
  // and does not.
  EXPECT_TRUE(b.IsRegionLocked(350, 20));
  EXPECT_FALSE(b.IsRegionLocked(361, 20));
  EXPECT_EQ(InChild([&] {
              F c;
              c.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
              // The child's result packs two checks: 1 if it sees the byte locked, plus 2 if its
              // own lock attempt fails, so 3 means both held.
              return (c.IsByteLocked(360) ? 1 : 0) + (c.LockByte(360) ? 0 : 2);
            }),
            3);

  // Testing never takes a lock: after the tests above, the byte is free once a unlocks.
  EXPECT_FALSE(b.UnlockByte(360));  // not b's to release
  EXPECT_TRUE(a.UnlockByte(360));
  EXPECT_FALSE(a.IsByteLocked(360));
  // With a's lock released the child can take the byte, showing that the earlier checks by b and
  // by the child left no lock behind.
  EXPECT_EQ(InChild([&] {
              F c;
              c.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
              return c.LockByte(360) ? 0 : 1;
            }),
            0);
  // b can lock at once, so the child's lock did not outlive the child.
  EXPECT_TRUE(b.LockByte(360));
  b.Close();  // closing releases every lock of the descriptor
  EXPECT_TRUE(a.LockByte(360));
}

// A short lock-wait setting makes WaitLockByte on a held byte give up and return false rather than
// block; the empty setting at the end restores the default for later tests.
TEST_F(DatabaseFileTest, LockWaitGivesUpAfterTheAttempts) {
  SetLockWaitForTests({3, 1});
  F a, b;
  a.Create(path_);
  a.Close();
  a.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
  b.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
  ASSERT_TRUE(a.LockByte(5));
  EXPECT_FALSE(b.WaitLockByte(5));
  a.UnlockByte(5);
  EXPECT_TRUE(b.WaitLockByte(5));
  SetLockWaitForTests({});
}

// Share modes must act like open-time exclusion: Create opens unshared, so any other open fails
// with 30364 until the creator closes.
TEST_F(DatabaseFileTest, ShareModesExcludeConflictingOpens) {
  F creator;
  creator.Create(path_);
  // Create opens unshared: nobody else may open the file meanwhile.
  F other;
  EXPECT_EQ(test::NativeErrorOf([&] { other.Open(path_, F::kAccessRead, F::kShareReadWrite); }),
            30364);
  creator.Close();

  struct Case {
    int firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  };
  // Rows read: share-nothing blocks every later open; share-read admits readers but not writers; a
  // second open asking share-nothing fails while the file is open; a second open that shares only
  // reading fails while the first has write access.
  const Case cases[] = {
      {F::kAccessReadWrite, F::kShareReadWrite, F::kAccessReadWrite, F::kShareReadWrite, true},
      {F::kAccessReadWrite, F::kShareNone, F::kAccessRead, F::kShareReadWrite, false},
      {F::kAccessReadWrite, F::kShareRead, F::kAccessRead, F::kShareReadWrite, true},
      {F::kAccessReadWrite, F::kShareRead, F::kAccessReadWrite, F::kShareReadWrite, false},
      {F::kAccessRead, F::kShareRead, F::kAccessRead, F::kShareRead, true},
      {F::kAccessReadWrite, F::kShareReadWrite, F::kAccessReadWrite, F::kShareNone, false},
      {F::kAccessReadWrite, F::kShareReadWrite, F::kAccessRead, F::kShareRead, false},
  };
  for (const auto& c : cases) {
    F first, second;
    first.Open(path_, c.firstAccess, c.firstShare);
    bool opened =
        test::NativeErrorOf([&] { second.Open(path_, c.secondAccess, c.secondShare); }) == 0;
    EXPECT_EQ(opened, c.secondOpens)
        << c.firstAccess << c.firstShare << c.secondAccess << c.secondShare;
    // Another process sees the same exclusion.
    int childOpened = InChild([&] {
      F f;
      try {
        f.Open(path_, c.secondAccess, c.secondShare);
      } catch (const EVLMException&) {
        return 0;
      }
      return 1;
    });
    EXPECT_EQ(childOpened == 1, c.secondOpens) << "child";
  }
}

// Create must fail with 30361 while another object has the file open, and must leave the existing
// contents untouched.
TEST_F(DatabaseFileTest, CreateRefusesToReplaceAFileInUse) {
  F creator;
  creator.Create(path_);
  creator.WriteBuffer("keep", 0, 4, 1);
  creator.Close();
  F user;
  user.Open(path_, F::kAccessRead, F::kShareReadWrite);
  F replacer;
  EXPECT_EQ(test::NativeErrorOf([&] { replacer.Create(path_); }), 30361);
  EXPECT_EQ(test::ReadFileBytes(path_), "keep");
}

// File operations that fail the way a dropped network share does: the descriptor stops working
// until the file is opened again.
class LosingOps : public TVLMFileOps {
 public:
  // Set by the test to simulate the loss; atomic because it is also read by the file object's
  // calls.
  std::atomic<bool> lost{false};
  // Counts only the opens made while the handle was lost, so it measures reopens and not the first
  // open.
  int reopens = 0;
  // Any open clears the loss, so the only way past a lost descriptor is to open the file again.
  int Open(const char* path, int flags, mode_t mode) override {
    if (lost) ++reopens;
    lost = false;
    return TVLMFileOps::Open(path, flags, mode);
  }
  // While lost, reads, writes and size queries fail the way the system calls do: -1 with errno
  // EIO.
  ssize_t PRead(int fd, void* b, size_t n, off_t p) override {
    if (lost) {
      errno = EIO;
      return -1;
    }
    return TVLMFileOps::PRead(fd, b, n, p);
  }
  ssize_t PWrite(int fd, const void* b, size_t n, off_t p) override {
    if (lost) {
      errno = EIO;
      return -1;
    }
    return TVLMFileOps::PWrite(fd, b, n, p);
  }
  int64_t Size(int fd) override {
    if (lost) {
      errno = EIO;
      return -1;
    }
    return TVLMFileOps::Size(fd);
  }
};

// After a loss, a read or write must succeed through one reopen and the new descriptor must hold
// the locks taken before; the reopen pause is made short here and restored to 1000 at the end.
TEST_F(DatabaseFileTest, LostHandleIsReopenedAndLocksAreTakenAgain) {
  SetReopenPauseForTests(1);
  auto ops = std::make_shared<LosingOps>();
  F file(ops);
  file.Create(path_);
  file.Close();
  file.Open(path_, F::kAccessReadWrite, F::kShareReadWrite);
  file.WriteBuffer("abcdef", 0, 6, 1);
  ASSERT_TRUE(file.LockByte(360));

  ops->lost = true;
  char buffer[6] = {};
  // The read after the loss still returns all 6 bytes, with exactly one reopen.
  EXPECT_EQ(file.ReadBuffer(buffer, 0, 6, 1), 6u);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(ops->reopens, 1);
  // The lock held before the loss is held again by the new descriptor.
  EXPECT_EQ(InChild([&] {
              F c;
              c.Open(path_, F::kAccessRead, F::kShareReadWrite);
              return c.IsByteLocked(360) ? 1 : 0;
            }),
            1);
  ops->lost = true;
  // The second loss happens during a write; it is reopened again (count 2) and the write lands,
  // giving "XYcdef".
  file.WriteBuffer("XY", 0, 2, 1);
  EXPECT_EQ(ops->reopens, 2);
  file.Close();
  EXPECT_EQ(test::ReadFileBytes(path_), "XYcdef");
  SetReopenPauseForTests(1000);
}

TEST_F(DatabaseFileTest, FindHeaderScansPastDataInFront) {
  // Builds the signature, the header size 76 in little-endian order, and 74 bytes of filler.
  auto header = [] {
    std::string h(kVLMSignature);
    h += std::string("\x4C\x00", 2);  // 76
    return h + std::string(74, 'h');
  };
  struct Case {
    size_t prefix;  // bytes of junk before the header
    bool found;
  };
  // 9984 is where the second window starts; 9990 puts the header across the overlap.
  const Case cases[] = {{0, true},    {1, true},     {9983, true},
                        {9990, true}, {19967, true}, {25000, true}};
  for (const auto& c : cases) {
    test::WriteFileBytes(path_, std::string(c.prefix, 'j') + header());
    F file;
    file.Open(path_, F::kAccessRead, F::kShareReadWrite);
    // The position is moved to 3 first so the test checks that FindHeader restores the file
    // position after its search.
    file.SetPosition(3);
    int64_t position = -1;
    EXPECT_EQ(file.FindHeader(position), c.found);
    EXPECT_EQ(position, static_cast<int64_t>(c.prefix));
    EXPECT_EQ(file.GetPosition(), 3);
  }
  // A signature with another header size does not count.
  test::WriteFileBytes(path_, std::string(kVLMSignature) + std::string("\x4D\x00", 2));
  F file;
  file.Open(path_, F::kAccessRead, F::kShareReadWrite);
  int64_t position = -1;
  EXPECT_FALSE(file.FindHeader(position));
  EXPECT_EQ(position, 0);
}

}  // namespace
}  // namespace vlm
