// Files that are not what they claim: names that are not regular files, a header search over a
// file that never ends, and an Encrypted flag that its crypto header contradicts.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "engine/file/byte_order.h"
#include "engine/file/database.h"
#include "engine/file/database_file.h"
#include "engine/file/database_header.h"
#include "engine/file/file_header.h"
#include "support/child_process.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

using F = TVLMDatabaseFile;

class DamagedFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string path_ = dir_.File("db.vlm");
};

TEST_F(DamagedFileTest, NamesThatAreNotRegularFilesAreRefusedAtOnce) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {std::string("/dev/zero"), fifo, dir_.Path().string()}) {
    // 30364 for the file object and for the header reader; a FIFO without a writer must not
    // block the open, and a device must not feed the header search forever.
    EXPECT_EQ(test::InChild(
                  [&] {
                    F file;
                    if (test::NativeErrorOf(
                            [&] { file.Open(name, F::kAccessRead, F::kShareReadWrite); }) != 30364)
                      return 1;
                    return test::NativeErrorOf([&] { InspectHeader(name); }) == 30364 ? 0 : 2;
                  },
                  10),
              0)
        << name;
  }
  // Creating over a FIFO does not replace it (nor block on it).
  EXPECT_EQ(test::InChild(
                [&] {
                  F file;
                  return test::NativeErrorOf([&] { file.Create(fifo); }) == 30361 ? 0 : 1;
                },
                10),
            0);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::string message;
  F file;
  EXPECT_EQ(
      test::NativeErrorOf([&] { file.Open("/dev/zero", F::kAccessRead, F::kShareNone); }, &message),
      30364);
  EXPECT_NE(message.find("Not a regular file"), std::string::npos) << message;
}

// File operations whose reads always deliver, as a device would, while the file reports a
// fixed size. After a generous number of reads they give up with end of file, so a search that
// does not stop at the size fails the test instead of hanging it.
class EndlessReads : public TVLMFileOps {
 public:
  ssize_t PRead(int, void* buffer, size_t count, off_t) override {
    if (++reads > 1000) return 0;
    std::memset(buffer, 'x', count);
    return static_cast<ssize_t>(count);
  }
  int64_t Size(int) override { return 50000; }
  std::atomic<int> reads{0};
};

TEST_F(DamagedFileTest, HeaderSearchStopsAtTheFileSize) {
  test::WriteFileBytes(path_, "not a database");
  auto ops = std::make_shared<EndlessReads>();
  F file(ops);
  file.Open(path_, F::kAccessRead, F::kShareReadWrite);
  int64_t position = -1;
  EXPECT_FALSE(file.FindHeader(position));
  // The first 92 bytes, then 50000 bytes in windows of 9984.
  EXPECT_LE(ops->reads, 7);
}

class EncryptionFlagTest : public DamagedFileTest {
 protected:
  void Create(const std::string& password) {
    TVLMDatabaseHeader header;
    header.CreateFile(path_, TVLMPassword(password, 1), 8, 4096);
    header.Close();
  }
  void Poke(size_t offset, uint8_t value) {
    std::string bytes = test::ReadFileBytes(path_);
    bytes[offset] = static_cast<char>(value);
    test::WriteFileBytes(path_, bytes);
  }
  int32_t OpenWith(const std::string& password) {
    TVLMDatabaseHeader header;
    TVLMOpenOptions options;
    return test::NativeErrorOf([&] { header.OpenFile(path_, TVLMPassword(password, 1), options); });
  }
};

TEST_F(EncryptionFlagTest, FlagThatContradictsTheCryptoHeaderIsDamage) {
  constexpr size_t kEncrypted = 43, kCipher = 76 + 2, kCheckBlock = 76 + 4, kCrc = 76 + 260;
  struct Case {
    const char* what;
    std::string password;  // the file's
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"encrypted file marked plain", "secret", kEncrypted, 0},
      {"plain file marked encrypted", "", kEncrypted, 255},
      {"plain file naming a cipher", "", kCipher, 1},
      {"plain file with a check block byte", "", kCheckBlock + 100, 7},
      {"plain file with a check block checksum", "", kCrc, 1},
  };
  for (const Case& c : cases) {
    Create(c.password);
    ASSERT_EQ(OpenWith(c.password), 0) << c.what;
    Poke(c.offset, c.value);
    // Neither the right password, nor a wrong one, nor none opens it: it is damaged.
    for (const std::string& password : {c.password, std::string("guess"), std::string()})
      EXPECT_EQ(OpenWith(password), 20237) << c.what << " / '" << password << "'";
  }
}

// A hand-made plain file with pages of `pageSize` bytes: two zero map pages and the system
// directory at page 2, whose data is cut to what such a small page holds.
std::string FileWithPageSize(uint16_t pageSize) {
  TVLMMainHeader main = TVLMMainHeader::ForNewFile(pageSize, 8, false);
  main.PageCount = 3;
  main.LastUsedPageNo = 2;
  auto mainBytes = main.Encode();
  auto cryptoBytes = TVLMCryptoHeader().Encode();
  auto lockBytes = TVLMLockArea().Encode();
  std::string file(mainBytes.begin(), mainBytes.end());
  file.append(cryptoBytes.begin(), cryptoBytes.end());
  file.append(lockBytes.begin(), lockBytes.end());
  file.append(4, '\0');  // NextObjectID
  file.append(2 * size_t{pageSize}, '\0');
  std::string page(pageSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(page.data());
  std::memcpy(p, "VLMP", 4);
  PutU16(p + 8, 4);  // the system directory
  PutI32(p + 10, -1);
  const uint8_t prefix[10] = {10, 10, 0, 0, 0, 10, 0, 0, 0, 0};
  std::memcpy(p + 40, prefix, std::min<size_t>(sizeof prefix, pageSize - 40u));
  return file + page;
}

TEST_F(DamagedFileTest, PagesTooSmallForTheInternalFilesAreRefused) {
  for (uint16_t pageSize : {41, 45, 49}) {
    test::WriteFileBytes(path_, FileWithPageSize(pageSize));
    TVLMDatabase db;
    db.SetDatabaseName("small");
    db.SetDatabaseFileName(path_);
    db.SetSilentMode(true);
    db.SetReadOnly(true);
    EXPECT_EQ(test::NativeErrorOf([&] { db.Open(); }), 20237) << pageSize;
  }
}

}  // namespace
}  // namespace vlm
