// The main header as the page manager trusts it: sizes checked before anything is derived from
// them, the same rules for the files we create and the files we open, and a header that may
// change on disk only in the counts other connections keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/pages/disk_page_manager.h"
#include "support/engine_errors.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

void Patch(const std::string& path, size_t offset, const std::vector<uint8_t>& bytes) {
  std::string file = test::ReadFileBytes(path);
  for (size_t i = 0; i < bytes.size(); ++i) file[offset + i] = static_cast<char>(bytes[i]);
  test::WriteFileBytes(path, file);
}

std::vector<uint8_t> U16Bytes(uint16_t v) {
  return {uint8_t(v), uint8_t(v >> 8)};
}
std::vector<uint8_t> I32Bytes(int32_t v) {
  uint8_t b[4];
  PutI32(b, v);
  return {b, b + 4};
}

// A header field changed on disk while the file is open.
struct HeaderChange {
  const char* name;
  size_t offset;
  std::vector<uint8_t> bytes;
};

void PrintTo(const HeaderChange& change, std::ostream* out) {
  *out << change.name;
}

class ChangedHeaderTest : public ::testing::TestWithParam<HeaderChange> {};

// Only PageCount, LastUsedPageNo, ChangeCounter and State may change under an open file, and
// only to values a file can have. Anything else would make the next commit write pages in
// clear text or at other offsets; it is refused before a page is written.
TEST_P(ChangedHeaderTest, IsRefusedBeforeAnyPageIsWritten) {
  test::TempDir dir;
  const std::string path = dir.File("changed.vlm");
  TVLMDiskPageManager pm;
  pm.CreateFile(path, TVLMPassword("secret", 1), 8, 4096);
  TVLMPage* page = pm.AddPage(1, kRecord);
  const int32_t n = page->PageNo();
  pm.ReleasePage(page);
  pm.CommitSession(1);
  page = pm.GetPage(1, n, false, kRecord);
  std::memset(page->Data(), 0x5A, page->DataSize());
  page->SetDirty(true);
  pm.ReleasePage(page);

  Patch(path, GetParam().offset, GetParam().bytes);
  const std::string pagesBefore = test::ReadFileBytes(path).substr(380);
  EXPECT_EQ(test::NativeErrorOf([&] { pm.CommitSession(1); }), 20237);
  EXPECT_EQ(test::ReadFileBytes(path).substr(380), pagesBefore);
  // The manager writes nothing more to that file.
  EXPECT_NE(test::NativeErrorOf([&] { pm.AddPage(2, kRecord); }), 0);
  EXPECT_EQ(test::ReadFileBytes(path).substr(380), pagesBefore);
  pm.RollbackSession(1);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ChangedHeaderTest,
    ::testing::Values(HeaderChange{"Encrypted", 43, {0}},
                      HeaderChange{"PageSize", 26, U16Bytes(2048)},
                      HeaderChange{"PageCountInExtent", 28, U16Bytes(16)},
                      HeaderChange{"HeaderSize", 16, U16Bytes(77)},
                      HeaderChange{"Version", 18, {0, 0, 0, 0, 0, 0, 0x18, 0x40}},
                      HeaderChange{"Signature", 0, {'X'}},
                      HeaderChange{"NegativePageCount", 30, I32Bytes(-1)},
                      HeaderChange{"LastUsedPageNoPastTheEnd", 34, I32Bytes(10000)}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers written by hand: a page size or pages per extent whose derived sizes cannot be used
// (no room for the page header and an internal file's prefix, or an extent map describing more
// pages than a file can have, which would wrap to 0 in 32 bits) and counts no file can have are
// refused with 20237 at open, before anything is computed from them.
TEST(HeaderLayoutTest, OpenRefusesLayoutsTheEngineCannotAddress) {
  struct Case {
    uint16_t pageSize;
    uint16_t extent;
    int32_t pageCount;
    int32_t lastUsed;
    bool opens;
  };
  const Case cases[] = {
      {4096, 8, 6, 2, true},      {50, 8, 6, 2, true},         {49, 8, 6, 2, false},
      {41, 8, 6, 2, false},       {40, 8, 6, 2, false},        {0, 8, 6, 2, false},
      {4096, 0, 6, 2, false},     {32808, 32768, 6, 2, false}, {65535, 8197, 6, 2, true},
      {65535, 8198, 6, 2, false}, {4096, 8, -1, -1, false},    {4096, 8, 6, 6, false},
      {4096, 8, 6, -2, false},    {4096, 8, 0, -1, true},
  };
  test::TempDir dir;
  const std::string path = dir.File("layout.vlm");
  {
    TVLMDiskPageManager pm;
    pm.CreateFile(path, TVLMPassword("", 0), 8, 4096);
    pm.Close();
  }
  const std::string original = test::ReadFileBytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageSize) + "/" + std::to_string(c.extent) + "/" +
                 std::to_string(c.pageCount) + "/" + std::to_string(c.lastUsed));
    test::WriteFileBytes(path, original);
    Patch(path, 26, U16Bytes(c.pageSize));
    Patch(path, 28, U16Bytes(c.extent));
    Patch(path, 30, I32Bytes(c.pageCount));
    Patch(path, 34, I32Bytes(c.lastUsed));
    TVLMDiskPageManager pm;
    TVLMOpenOptions options;
    const int32_t error =
        test::NativeErrorOf([&] { pm.OpenFile(path, TVLMPassword("", 0), options); });
    EXPECT_EQ(error, c.opens ? 0 : 20237);
    if (error == 0) {
      // Everything derived from the layout is usable.
      EXPECT_TRUE(pm.FreeSpace().IsSystemPage(0));
      EXPECT_GT(pm.FreeSpace().PagesPerEam(), 0);
    }
  }
}

// Create refuses page sizes below 512 (and above 65535), and pages per extent whose extent map
// would describe more pages than a file can have. Every file it does create opens, takes pages
// and keeps its maps right.
TEST(HeaderLayoutTest, CreateAndOpenAgree) {
  struct Case {
    uint32_t pageSize;
    uint16_t extent;
    bool created;
  };
  const Case cases[] = {
      {511, 8, false},      {512, 8, true},       {512, 1, true},
      {65535, 8197, true},  {65535, 8198, false}, {32808, 32768, false},
      {32808, 16383, true}, {65536, 8, false},    {4096, 0, false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageSize) + "/" + std::to_string(c.extent));
    const std::string path =
        dir.File("new-" + std::to_string(c.pageSize) + "-" + std::to_string(c.extent) + ".vlm");
    TVLMDiskPageManager pm;
    if (!c.created) {
      EXPECT_THROW(pm.CreateFile(path, TVLMPassword("pw", 1), c.extent, c.pageSize),
                   EDatabaseError);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    pm.CreateFile(path, TVLMPassword("pw", 1), c.extent, c.pageSize);
    pm.Close();
    TVLMOpenOptions options;
    EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
    // Within the first six pages: the next growth of a file with thousands of pages per
    // extent is an extent, hundreds of megabytes.
    for (int i = 0; i < 3; ++i) pm.ReleasePage(pm.AddPage(1, kRecord));
    pm.CommitSession(1);
    pm.Close();
    const test::TMapReport report = test::CheckFreeSpaceMaps(path);
    EXPECT_TRUE(report.Clean()) << report.Describe();
  }
}

}  // namespace
}  // namespace vlm
