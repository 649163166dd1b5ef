// Tests of the file header: exact bytes of a new file, the password check and damaged headers.

#include "engine/file/database_header.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "crypto/cipher.h"
#include "crypto/engine_checksum.h"
#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

// Gives the Get* readers an unsigned view of the string's bytes; the pointer is valid only while
// the string is not changed.
const uint8_t* U(const std::string& s, size_t offset = 0) {
  return reinterpret_cast<const uint8_t*>(s.data()) + offset;
}

class DatabaseHeaderTest : public ::testing::Test {
 protected:
  // A new file, closed again, as its bytes on disk.
  std::string Create(const std::string& password, uint8_t cipher = 1) {
    TVLMDatabaseHeader header;
    // 8 pages per extent and 4096-byte pages; the exact-bytes test finds 4096 at offset 26 and 8
    // at offset 28.
    header.CreateFile(path_, TVLMPassword(password, cipher), 8, 4096);
    header.Close();
    return test::ReadFileBytes(path_);
  }

  // Returns 0 on success or the exception's native error; a failed open must also leave the header
  // closed, and the message is kept for later checks.
  int32_t OpenCode(const std::string& password, TVLMOpenOptions options = {}) {
    TVLMDatabaseHeader header;
    try {
      // Always passes cipher 1; the file's own cipher is what gets used, as
      // OpenChecksThePasswordAndTakesTheFilesCipher shows.
      header.OpenFile(path_, TVLMPassword(password, 1), options);
    } catch (const EVLMException& e) {
      lastMessage_ = e.what();
      EXPECT_FALSE(header.IsOpen());
      return e.NativeError();
    }
    return 0;
  }

  // Overwrites bytes in place, keeping the file size, unless the patch runs past the end.
  void Patch(size_t offset, const std::string& bytes) {
    std::string file = test::ReadFileBytes(path_);
    file.replace(offset, bytes.size(), bytes);
    test::WriteFileBytes(path_, file);
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("book.vlm");
  std::string lastMessage_;
};

TEST_F(DatabaseHeaderTest, NewEncryptedFileHasTheExactHeaderBytes) {
  const std::string file = Create("secret");
  // 380 bytes is 76 of main header + 280 of crypto header + 20 of lock area + 4 of NextObjectID,
  // which puts the crypto header at 76, the lock area at 356 and the counter at 376.
  ASSERT_EQ(file.size(), 380u);
  EXPECT_EQ(file.substr(0, 16), "VELLUM00DATABASE");
  EXPECT_EQ(GetI16(U(file, 16)), 76);
  EXPECT_EQ(file.substr(18, 8), std::string("\x9A\x99\x99\x99\x99\x99\x14\x40", 8));
  EXPECT_EQ(GetU16(U(file, 26)), 4096);
  EXPECT_EQ(GetU16(U(file, 28)), 8);
  EXPECT_EQ(GetI32(U(file, 30)), 0);
  // A new file has page count 0, last used page -1, change counter 0, state 2 and the Encrypted
  // flag 255.
  EXPECT_EQ(GetI32(U(file, 34)), -1);
  EXPECT_EQ(GetI32(U(file, 38)), 0);
  EXPECT_EQ(static_cast<uint8_t>(file[42]), 2);
  EXPECT_EQ(static_cast<uint8_t>(file[43]), 255);
  EXPECT_EQ(file.substr(44, 32), std::string(32, '\0'));
  // Crypto header at 76.
  EXPECT_EQ(GetI16(U(file, 76)), 280);
  EXPECT_EQ(static_cast<uint8_t>(file[78]), 1);
  EXPECT_EQ(file[79], '\0');
  // The 256-byte check block at 80 decrypts with the password to bytes that are never 255, and the
  // checksum at 336 (80 + 256) is taken over the decrypted block.
  std::string check = file.substr(80, 256);
  ASSERT_TRUE(DecryptBuffer(1, check.data(), check.size(), "secret"));
  for (unsigned char c : check) EXPECT_LT(c, 255);
  EXPECT_EQ(GetU32(U(file, 336)), EngineChecksum(0, check.data(), check.size()));
  EXPECT_EQ(file.substr(340, 16), std::string(16, '\0'));
  // Lock area at 356, NextObjectID at 376.
  EXPECT_EQ(GetI16(U(file, 356)), 20);
  EXPECT_EQ(file.substr(358, 18), std::string(18, '\0'));
  EXPECT_EQ(GetI32(U(file, 376)), 0);
}

TEST_F(DatabaseHeaderTest, FileWithoutPasswordIsPlainAndOpensWithAnyPassword) {
  const std::string file = Create("");
  EXPECT_EQ(static_cast<uint8_t>(file[43]), 0);
  EXPECT_EQ(static_cast<uint8_t>(file[78]), 0);
  // A plain file stores Encrypted 0 and cipher 0 and zeroes the whole 260 bytes, so no password
  // check can be made and any password opens it.
  EXPECT_EQ(file.substr(80, 260), std::string(260, '\0'));  // check block and its checksum
  EXPECT_EQ(OpenCode(""), 0);
  EXPECT_EQ(OpenCode("anything"), 0);
}

TEST_F(DatabaseHeaderTest, OpenChecksThePasswordAndTakesTheFilesCipher) {
  Create("secret", 6);
  TVLMDatabaseHeader header;
  TVLMOpenOptions options;
  // A false result means no repair is needed; the password passed cipher 1, but the header adopts
  // the file's cipher 6, and pages start at PageBase 380.
  EXPECT_FALSE(header.OpenFile(path_, TVLMPassword("secret", 1), options));
  EXPECT_EQ(header.Password().CryptoAlgorithm, 6);
  ASSERT_NE(header.Cipher(), nullptr);
  EXPECT_EQ(header.Cipher()->Id(), 6);
  EXPECT_EQ(header.PageBase(), 380);
  EXPECT_FALSE(options.ReadOnly);
  header.Close();

  // The check is case-sensitive: "Secret" is refused with 30445, and so is an empty password for
  // an encrypted file.
  EXPECT_EQ(OpenCode("Secret"), 30445);
  EXPECT_EQ(lastMessage_, "Cannot open database because incorrect password - Native error: 30445");
  EXPECT_EQ(OpenCode(""), 30445);
}

TEST_F(DatabaseHeaderTest, EveryCipherIdRoundTrips) {
  for (uint8_t id = 0; id < kVLMCipherCount; ++id) {
    Create("pw", id);
    EXPECT_EQ(OpenCode("pw"), 0) << int(id);
    EXPECT_EQ(OpenCode("wrong"), 30445) << int(id);
  }
}

TEST_F(DatabaseHeaderTest, ForeignAndDamagedFilesGiveTheirCodes) {
  std::string good = Create("secret");
  auto withBytes = [&](size_t offset, const std::string& bytes) {
    std::string f = good;
    f.replace(offset, bytes.size(), bytes);
    return f;
  };
  std::string crypto200 = withBytes(76, std::string("\xC8\x00", 2));
  struct Case {
    const char* name;
    std::string contents;
    const char* password;
    int32_t code;
  };
  std::string random(5000, '\0');
  // Deterministic filler bytes below 251 that do not start with the signature.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) % 251);
  // Cut inside the main header (50 bytes), the open fails as a read error, 10464; cut after it
  // (100 bytes), it gets 30439; a bad field in a readable header is damage, 20237, except the
  // version, which has its own 20238.
  const Case cases[] = {
      {"text file", "This is just a text file, not a database.\n", "secret", 10470},
      {"empty file", "", "secret", 10470},
      {"random bytes", random, "secret", 10470},
      {"truncated after the main header", good.substr(0, 100), "secret", 30439},
      {"truncated inside the main header", good.substr(0, 50), "secret", 10464},
      {"crypto header size 200, right password", crypto200, "secret", 20237},
      {"crypto header size 200, wrong password", crypto200, "nope", 30445},
      {"page size 40", withBytes(26, std::string("\x28\x00", 2)), "secret", 20237},
      {"no pages per extent", withBytes(28, std::string("\x00\x00", 2)), "secret", 20237},
      {"header size 77", withBytes(16, std::string("\x4D\x00", 2)), "secret", 20237},
      {"lock area size 4", withBytes(356, std::string("\x04\x00", 2)), "secret", 20237},
      {"cipher id 9", withBytes(78, std::string("\x09", 1)), "secret", 20237},
      {"version 2.5", withBytes(18, std::string("\x00\x00\x00\x00\x00\x00\x04\x40", 8)), "secret",
       20238},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(path_, c.contents);
    EXPECT_EQ(OpenCode(c.password), c.code) << c.name << ": " << lastMessage_;
  }
  // The message quotes the first 16 bytes found where the signature should be.
  test::WriteFileBytes(path_, "This is just a text file, not a database.\n");
  OpenCode("secret");
  EXPECT_EQ(lastMessage_,
            "Invalid file format. Found signature: 'This is just a t', expected: "
            "'VELLUM00DATABASE' - Native error: 10470");
}

TEST_F(DatabaseHeaderTest, NeedsRepairWhenNotClosedCleanly) {
  Create("secret");
  // State byte 42 set to 1 instead of the 2 of a clean close makes OpenFile return true, meaning
  // repair is needed.
  Patch(42, std::string("\x01", 1));
  TVLMDatabaseHeader header;
  TVLMOpenOptions options;
  EXPECT_TRUE(header.OpenFile(path_, TVLMPassword("secret", 1), options));
}

TEST_F(DatabaseHeaderTest, HeaderAfterDataInFrontIsFound) {
  std::string file = Create("secret");
  // 12345 junk bytes in front move the header to 12345, and pages start 380 bytes after it.
  test::WriteFileBytes(path_, std::string(12345, 'x') + file);
  TVLMDatabaseHeader header;
  TVLMOpenOptions options;
  header.OpenFile(path_, TVLMPassword("secret", 1), options);
  EXPECT_EQ(header.HeaderPosition(), 12345);
  EXPECT_EQ(header.PageBase(), 12345 + 380);
}

TEST_F(DatabaseHeaderTest, ReadOnlyAttributeOpensReadOnlyWithoutMultiUser) {
  Create("secret");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  TVLMDatabaseHeader header;
  TVLMOpenOptions options;
  options.MultiUser = true;
  // The options are changed in place: a read-only file sets ReadOnly and clears MultiUser, and
  // writing the header then throws.
  header.OpenFile(path_, TVLMPassword("secret", 1), options);
  EXPECT_TRUE(options.ReadOnly);
  EXPECT_FALSE(options.MultiUser);
  EXPECT_TRUE(header.ReadOnly());
  EXPECT_THROW(header.WriteMainHeader(), EVLMException);
}

TEST_F(DatabaseHeaderTest, FileInUseSingleUserMakesASecondOpenReadOnly) {
  Create("secret");
  TVLMDatabaseHeader first, second;
  TVLMOpenOptions a, b;
  // The first single-user open gets write access; a second open of the file in use is made
  // read-only instead of failing.
  first.OpenFile(path_, TVLMPassword("secret", 1), a);
  EXPECT_FALSE(a.ReadOnly);
  second.OpenFile(path_, TVLMPassword("secret", 1), b);
  EXPECT_TRUE(b.ReadOnly);
  // The header in memory is re-read and written whole.
  first.MainHeader().ChangeCounter = 7;
  first.WriteMainHeader();
  second.ReadMainHeader();
  EXPECT_EQ(second.MainHeader().ChangeCounter, 7);
}

TEST_F(DatabaseHeaderTest, HeaderLockHeldElsewhereFailsOpenWithDatabaseLocked) {
  Create("secret");
  // A short lock wait makes the multi-user open give up with 20230 while byte 360 is held
  // elsewhere, and succeed once it is released.
  SetLockWaitForTests({2, 1});
  TVLMDatabaseFile holder;
  holder.Open(path_, TVLMDatabaseFile::kAccessReadWrite, TVLMDatabaseFile::kShareReadWrite);
  ASSERT_TRUE(holder.LockByte(360));
  TVLMOpenOptions options;
  options.MultiUser = true;
  EXPECT_EQ(OpenCode("secret", options), 20230);
  holder.UnlockByte(360);
  EXPECT_EQ(OpenCode("secret", options), 0);
  SetLockWaitForTests({});
}

TEST_F(DatabaseHeaderTest, SecondOpenOfTheSameObjectIsRefused) {
  Create("secret");
  TVLMDatabaseHeader header;
  TVLMOpenOptions options;
  header.OpenFile(path_, TVLMPassword("secret", 1), options);
  try {
    // Reopening an already open object fails with 10462, and Text holds the message without the
    // native-error suffix.
    header.OpenFile(path_, TVLMPassword("secret", 1), options);
    FAIL();
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError(), 10462);
    EXPECT_EQ(e.Text(), "Error - database file " + path_ + " is in use.");
  }
}

}  // namespace
}  // namespace vlm
