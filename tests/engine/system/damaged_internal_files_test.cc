// Internal files read from a damaged file: sizes, links and table-list entries come from the
// file and must end in an engine error, never in a huge allocation, an endless walk or a table
// that CreateTable would have refused.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/system/active_sessions_file.h"
#include "engine/system/system_directory.h"
#include "engine/system/table_list_file.h"
#include "support/engine_errors.h"
#include "support/largest_allocation.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

// Counts reads and, past a limit, fails them, so that a walk that does not stop by itself ends
// in a read error instead of hanging the test.
class CountingOps : public TVLMFileOps {
 public:
  ssize_t PRead(int fd, void* buffer, size_t count, off_t position) override {
    if (++reads > 5000) {
      errno = EIO;
      return -1;
    }
    return TVLMFileOps::PRead(fd, buffer, count, position);
  }
  std::atomic<int> reads{0};
};

constexpr int32_t kSessionsPage = 3;
constexpr int32_t kTableListPage = 4;

// An unencrypted file (so its pages can be edited in place) with the system structures and the
// tables "table0" and "table1", closed again.
class DamagedInternalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVLMDiskPageManager pm;
    pm.CreateFile(path_, TVLMPassword("", 0), 8, 4096);
    TVLMSystemDirectory directory(pm);
    TVLMActiveSessionsFile sessions(pm);
    TVLMTableListFile tables(pm);
    directory.Create();
    ASSERT_EQ(sessions.Create(5), kSessionsPage);
    ASSERT_EQ(tables.Create(), kTableListPage);
    directory.AddEntry(TVLMSystemDirectory::kActiveSessions, kSessionsPage);
    directory.AddEntry(TVLMSystemDirectory::kTableList, kTableListPage);
    directory.Write();
    tables.Add({"table0", 10, 20, 21, 22});
    tables.Add({"table1", 11, 23, 24, 25});
    pm.CommitSession(kVLMSystemSession);
    base_ = pm.Header().PageBase();
    pm.Close();
  }

  // Position in the file of byte `offset` of page `page`'s data (after its 40-byte header).
  size_t DataAt(int32_t page, size_t offset) const {
    return static_cast<size_t>(base_) + size_t(page) * 4096 + 40 + offset;
  }
  size_t LinkOf(int32_t page) const {
    return static_cast<size_t>(base_) + size_t(page) * 4096 + 10;
  }
  void PokeI32(size_t at, int32_t value) {
    std::string bytes = test::ReadFileBytes(path_);
    PutI32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
    test::WriteFileBytes(path_, bytes);
  }
  void PokeByte(size_t at, uint8_t value) {
    std::string bytes = test::ReadFileBytes(path_);
    bytes[at] = static_cast<char>(value);
    test::WriteFileBytes(path_, bytes);
  }
  void Open(TVLMDiskPageManager& pm) {
    TVLMOpenOptions options;
    pm.OpenFile(path_, TVLMPassword("", 0), options);
  }
  // Loads the table list of the file as it is now; the engine error, 0 when none.
  int32_t LoadTableList(std::string* message = nullptr) {
    TVLMDiskPageManager pm;
    Open(pm);
    TVLMTableListFile list(pm);
    list.Open(kTableListPage);
    test::ResetLargestAllocation();
    return test::NativeErrorOf([&] { list.Load(); }, message);
  }

  test::TempDir dir_;
  std::string path_ = dir_.File("damaged.vlm");
  int64_t base_ = 0;
};

TEST_F(DamagedInternalFilesTest, TableListEntriesMeetTheRulesOfNewNames) {
  ASSERT_EQ(LoadTableList(), 0);
  const size_t entry1 = 10 + 272;  // the second entry, after the 10-byte prefix
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"empty name", [&] { PokeByte(DataAt(kTableListPage, entry1), 0); }},
      {"the same name in other case",
       [&] {
         PokeByte(DataAt(kTableListPage, entry1 + 1), 'T');
         PokeByte(DataAt(kTableListPage, entry1 + 6), '0');
       }},
      {"an entry cut short",
       [&] {
         PokeI32(DataAt(kTableListPage, 1), 2 * 272 - 1);
         PokeI32(DataAt(kTableListPage, 5), 2 * 272 - 1);
       }},
  };
  const std::string intact = test::ReadFileBytes(path_);
  for (const Case& c : cases) {
    test::WriteFileBytes(path_, intact);
    c.damage();
    EXPECT_EQ(LoadTableList(), 20237) << c.what;
  }
}

TEST_F(DamagedInternalFilesTest, StoredSizesAreCheckedAgainstTheChainBeforeAnyBuffer) {
  struct Case {
    const char* what;
    int32_t stored, uncompressed;
    int32_t code;
  };
  const Case cases[] = {
      {"both sizes huge", INT_MAX - 15, INT_MAX - 15, 30388},
      {"uncompressed size huge", 2 * 272, INT_MAX - 15, 30387},
      {"stored size huge", INT_MAX - 15, 2 * 272, 0},  // reads the 544 bytes that are there
      {"negative sizes", -5, -5, 30387},
  };
  const std::string intact = test::ReadFileBytes(path_);
  for (const Case& c : cases) {
    test::WriteFileBytes(path_, intact);
    PokeI32(DataAt(kTableListPage, 1), c.stored);
    PokeI32(DataAt(kTableListPage, 5), c.uncompressed);
    EXPECT_EQ(LoadTableList(), c.code) << c.what;
    EXPECT_LT(test::LargestAllocation(), size_t{1} << 20) << c.what;
  }
}

TEST_F(DamagedInternalFilesTest, ShortChainMessageKeepsItsTextAndNumbers) {
  // 5000 bytes do not fit the list's one page (4046 bytes after the prefix).
  PokeI32(DataAt(kTableListPage, 1), 5000);
  PokeI32(DataAt(kTableListPage, 5), 5000);
  std::string message;
  EXPECT_EQ(LoadTableList(&message), 30388);
  EXPECT_EQ(message,
            "Cannot Read % bytes from internal file. FileSize=5000. ReadSize=5000, Count=4046"
            " - Native error: 30388");
}

TEST_F(DamagedInternalFilesTest, ChainsThatComeBackAreRefused) {
  // The table list's page links to itself and claims a second page's worth of entries.
  PokeI32(LinkOf(kTableListPage), kTableListPage);
  PokeI32(DataAt(kTableListPage, 1), 15 * 272);
  PokeI32(DataAt(kTableListPage, 5), 15 * 272);
  EXPECT_EQ(LoadTableList(), 30388);
  {
    TVLMDiskPageManager pm;
    Open(pm);
    TVLMTableListFile list(pm);
    list.Open(kTableListPage);
    // Rewriting the list walks its whole chain.
    EXPECT_EQ(test::NativeErrorOf([&] { list.Add({"table2", 12, 1, 2, 3}); }), 30388);
    pm.RollbackSession(kVLMSystemSession);
  }

  // The plain page of the active-sessions file links to itself; the header's page count is no
  // bound (it is raised here), the pages the file really has are.
  PokeI32(LinkOf(kSessionsPage), kSessionsPage);
  auto ops = std::make_shared<CountingOps>();
  TVLMDiskPageManager pm(ops);
  Open(pm);
  pm.Header().MainHeader().PageCount = INT_MAX;
  TVLMActiveSessionsFile sessions(pm);
  ops->reads = 0;
  EXPECT_EQ(test::NativeErrorOf([&] { sessions.Open(kSessionsPage); }), 20237);
  EXPECT_LT(ops->reads.load(), 10);
}

}  // namespace
}  // namespace vlm
