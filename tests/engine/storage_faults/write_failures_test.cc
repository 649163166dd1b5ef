// Every write of the storage paths made to fail, one at a time: creating a file, allocating and
// freeing pages (growing the file across new map pages, cutting it past an EAM page),
// committing and rolling back sessions, and rewriting the table list through the shared state
// of an open file. Each run counts the calls that change the file (pwrite, ftruncate, fsync),
// then repeats with each of them failing, in four ways:
//   one write fails         only that call fails
//   one write tears         that call puts half of its bytes into the file, then fails
//   the disk fails for good that call and every later one fail
//   the power fails         as the last, then the file loses whatever was not synced
// After each run the file must open again, report needs-repair exactly when its State is 1,
// and have maps that never mark a page in use as free. A file that says it is consistent must
// have exact maps, except when the disk failed for good (there is no journal to finish or undo
// a step then), and it must hold the old content or, after a completed commit, the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/file/disk_database_data.h"
#include "engine/file/exception.h"
#include "engine/pages/disk_page_manager.h"
#include "support/engine_errors.h"
#include "support/fault_file_ops.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

using test::TFaultFileOps;
using test::TMapReport;

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);

struct Mode {
  const char* name;
  bool persistent;
  bool torn;
  bool powerCut;
  bool exactWhenConsistent;
};
constexpr Mode kModes[] = {
    {"one write fails", false, false, false, true},
    {"one write tears", false, true, false, true},
    {"the disk fails for good", true, false, false, false},
    {"the power fails", true, false, true, true},
};

// What a run does and how its result is judged.
struct Scenario {
  // Puts the file in place before each run (with the real file operations).
  std::function<void(const std::string& path)> prepare;
  // The work under test, on the given file operations. It cleans up as a caller would and
  // lets the failure propagate.
  std::function<void(const std::string& path, std::shared_ptr<TFaultFileOps> ops)> act;
  // Judges the file after a run: `failed` tells whether a failure was injected.
  std::function<void(const std::string& path, const Mode& mode, bool failed)> check;
  // The work syncs what it completed, so that survives a power cut.
  bool syncs = false;
};

constexpr Mode kNoFailure = {"no failure", false, false, false, true};

void RunEveryFailure(const Scenario& scenario, const std::string& path) {
  // A run without failures: it counts the calls and must end with the new content.
  scenario.prepare(path);
  auto counter = std::make_shared<TFaultFileOps>();
  counter->Arm({.FailAt = std::numeric_limits<int>::max()});
  scenario.act(path, counter);
  const int calls = counter->Calls();
  ASSERT_GT(calls, 0);
  scenario.check(path, kNoFailure, false);
  if (scenario.syncs) {
    counter->PowerCut();
    scenario.check(path, kNoFailure, false);
  }

  for (const Mode& mode : kModes) {
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(mode.name) + " at call " + std::to_string(n) + " of " +
                   std::to_string(calls));
      scenario.prepare(path);
      auto ops = std::make_shared<TFaultFileOps>();
      ops->Arm({.FailAt = n, .Persistent = mode.persistent, .Torn = mode.torn});
      bool raised = false;
      try {
        scenario.act(path, ops);
      } catch (const std::exception&) {
        raised = true;
      }
      ASSERT_TRUE(ops->Injected());
      EXPECT_TRUE(raised) << "the failure was swallowed";
      if (mode.powerCut) ops->PowerCut();
      scenario.check(path, mode, true);
      if (::testing::Test::HasFailure()) return;  // one broken run says enough
    }
  }
}

// Opens the file again with the real file operations and checks what every run must leave: it
// opens, needs repair exactly when State is 1, no page in use is marked free, exact maps when
// it says it is consistent (as the mode allows), and it still takes new pages and commits.
// Returns the map report.
TMapReport CheckReopens(const std::string& path, const std::string& password, const Mode& mode) {
  TVLMDiskPageManager pm;
  TVLMOpenOptions options;
  bool needsRepair = false;
  // Opening plays back what a journal holds; the maps are judged as the file stands after it.
  EXPECT_EQ(test::NativeErrorOf(
                [&] { needsRepair = pm.OpenFile(path, TVLMPassword(password, 1), options); }),
            0);
  TMapReport report = test::CheckFreeSpaceMaps(path);
  if (!pm.IsOpen()) return report;
  EXPECT_EQ(needsRepair, report.State == TVLMMainHeader::kWriting);
  EXPECT_TRUE(report.Unsafe.empty()) << report.Describe();
  if (mode.exactWhenConsistent && report.State == TVLMMainHeader::kConsistent) {
    EXPECT_TRUE(report.Untidy.empty()) << report.Describe();
  }
  // Still usable: a page is added and committed, then freed again.
  EXPECT_EQ(test::NativeErrorOf([&] {
              TVLMPage* page = pm.AddPage(1, kRecord);
              const int32_t n = page->PageNo();
              pm.ReleasePage(page);
              pm.CommitSession(1);
              pm.DeletePage(1, n);
              pm.CommitSession(1);
            }),
            0);
  pm.Close();
  const TMapReport after = test::CheckFreeSpaceMaps(path);
  EXPECT_TRUE(after.Unsafe.empty()) << after.Describe();
  return report;
}

// Runs `body` on a page manager over `ops`; on failure rolls back what the sessions hold and
// closes, as a caller would, and rethrows.
void WithPages(const std::string& path, const std::string& password,
               std::shared_ptr<TFaultFileOps> ops,
               const std::function<void(TVLMDiskPageManager&)>& body) {
  TVLMDiskPageManager pm(std::move(ops));
  TVLMOpenOptions options;
  pm.OpenFile(path, TVLMPassword(password, 1), options);
  try {
    body(pm);
  } catch (...) {
    for (int32_t session : {1, 2}) {
      try {
        pm.RollbackSession(session);
      } catch (...) {
      }
    }
    try {
      pm.Close();
    } catch (...) {
    }
    throw;
  }
  pm.Close();
}

// The pattern of a page's data for a version of its content.
uint8_t PatternByte(int32_t pageNo, int version, uint32_t i) {
  return uint8_t(pageNo * 31 + version * 7 + i);
}
void FillPage(TVLMPage* page, int version) {
  for (uint32_t i = 0; i < page->DataSize(); ++i)
    page->Data()[i] = PatternByte(page->PageNo(), version, i);
}
// The version of a page's content, or -1 when it is none of `versions`.
int VersionOf(TVLMDiskPageManager& pm, int32_t pageNo, std::initializer_list<int> versions) {
  TVLMPageHold page(pm.GetPage(3, pageNo, false, kRecord));
  for (int version : versions) {
    bool same = true;
    for (uint32_t i = 0; same && i < page->DataSize(); ++i)
      same = page->Data()[i] == PatternByte(pageNo, version, i);
    if (same) return version;
  }
  return -1;
}

class WriteFailuresTest : public ::testing::Test {
 protected:
  // A fixture file, built once per test with the real file operations.
  void SaveFixture() { fixture_ = test::ReadFileBytes(path_); }
  void RestoreFixture(const std::string& path) { test::WriteFileBytes(path, fixture_); }

  test::TempDir dir_;
  std::string path_ = dir_.File("faults.vlm");
  std::string fixture_;
};

// Creating a file: the header, the first allocations, the commit of the system structures and
// the final sync. A failed creation leaves no file; a finished one opens with its structures.
TEST_F(WriteFailuresTest, CreatingAFile) {
  Scenario s;
  s.prepare = [](const std::string& path) { std::filesystem::remove(path); };
  s.act = [](const std::string& path, std::shared_ptr<TFaultFileOps> ops) {
    TVLMDiskDatabaseData::CreateFile(path, TVLMPassword("pw", 1), 512, 8, 4, ops);
  };
  s.syncs = true;
  s.check = [](const std::string& path, const Mode& mode, bool failed) {
    if (failed) {
      EXPECT_FALSE(std::filesystem::exists(path));
      return;
    }
    CheckReopens(path, "pw", mode);
    TVLMDiskDatabaseData data(path);
    TVLMConnectParams params;
    params.FileName = path;
    params.Password = TVLMPassword("pw", 1);
    EXPECT_FALSE(data.Open(params));
    EXPECT_TRUE(data.Tables().Names().empty());
    EXPECT_EQ(data.MaxConnections(), 4);
  };
  RunEveryFailure(s, path_);
}

// Committing a session that changes pages, deletes pages (the file is cut behind them) and adds
// pages (the file grows), with its allocations. After a failed commit the same open file takes
// no further commit; a file that says it is consistent holds the old pages.
TEST_F(WriteFailuresTest, CommittingChangesDeletionsAndNewPages) {
  // Forty pages with a hole at 10..14 that the new pages fill, so that deleting the last ten
  // cuts the file.
  int32_t fixtureCount = 0, last = 0;
  {
    TVLMDiskPageManager pm;
    pm.CreateFile(path_, TVLMPassword("pw", 1), 3, 512);
    for (int i = 0; i < 40; ++i) {
      TVLMPageHold page(pm.AddPage(1, kRecord));
      FillPage(page.Get(), 0);
    }
    pm.CommitSession(1);
    for (int32_t n = 10; n <= 14; ++n) pm.DeletePage(1, n);
    pm.CommitSession(1);
    fixtureCount = pm.Header().MainHeader().PageCount;
    last = pm.Header().MainHeader().LastUsedPageNo;
    pm.Close();
  }
  SaveFixture();
  const std::vector<int32_t> changed = {5, 6, 7};
  std::vector<int32_t> deleted = {20};
  for (int32_t n = last - 9; n <= last; ++n) deleted.push_back(n);

  Scenario s;
  s.prepare = [&](const std::string& path) { RestoreFixture(path); };
  s.act = [&](const std::string& path, std::shared_ptr<TFaultFileOps> ops) {
    WithPages(path, "pw", ops, [&](TVLMDiskPageManager& pm) {
      for (int32_t n : changed) {
        TVLMPageHold page(pm.GetPage(1, n, false, kRecord));
        FillPage(page.Get(), 1);
        page->SetDirty(true);
      }
      for (int32_t n : deleted) pm.DeletePage(1, n);
      for (int i = 0; i < 4; ++i) {
        TVLMPageHold page(pm.AddPage(1, kRecord));
        FillPage(page.Get(), 1);
      }
      try {
        pm.CommitSession(1);
      } catch (...) {
        // Either the journal put the file back and the connection goes on, or nothing more
        // may be committed over what the failure left.
        const bool broken = pm.Broken();
        ops->Disarm();
        TVLMPageHold page(pm.GetPage(2, 8, false, kRecord));
        page->SetDirty(true);
        page.Reset();
        EXPECT_EQ(test::NativeErrorOf([&] { pm.CommitSession(2); }), broken ? 20214 : 0);
        throw;
      }
    });
  };
  s.check = [&](const std::string& path, const Mode& mode, bool failed) {
    const TMapReport report = CheckReopens(path, "pw", mode);
    if (!failed) {
      EXPECT_LT(report.PageCount, fixtureCount);  // the deletions cut the file
    }
    if (report.State != TVLMMainHeader::kConsistent) return;
    TVLMDiskPageManager pm;
    TVLMOpenOptions options;
    pm.OpenFile(path, TVLMPassword("pw", 1), options);
    for (int32_t n : changed) EXPECT_EQ(VersionOf(pm, n, {0, 1}), failed ? 0 : 1) << n;
    for (int32_t n : deleted) {
      const bool present = n < pm.GetPageCount() && pm.FreeSpace().IsPageUsed(n);
      EXPECT_EQ(present, failed) << n;
      if (present) {
        EXPECT_EQ(VersionOf(pm, n, {0}), 0) << n;
      }
    }
  };
  RunEveryFailure(s, path_);
}

// Allocating pages while the file grows across new map pages. With one page per extent and
// 512-byte pages, EAM page 1 is page 1888 inside PFS page 0's range; PFS page 1 is page 3776
// and EAM page 2 the page after it. `filledTo` is the page count at which the next page grows
// the file across them.
class GrowingAcrossMapPagesTest : public WriteFailuresTest,
                                  public ::testing::WithParamInterface<int32_t> {};

TEST_P(GrowingAcrossMapPagesTest, AllocatingAndCommitting) {
  const int32_t filledTo = GetParam();
  {
    TVLMDiskPageManager pm;
    pm.CreateFile(path_, TVLMPassword("", 0), 1, 512);
    while (pm.Header().MainHeader().LastUsedPageNo < filledTo - 1) {
      TVLMPageHold page(pm.AddPage(1, kRecord));
      FillPage(page.Get(), 0);
    }
    pm.CommitSession(1);
    ASSERT_EQ(pm.Header().MainHeader().PageCount, filledTo);
    pm.Close();
  }
  SaveFixture();
  Scenario s;
  s.prepare = [&](const std::string& path) { RestoreFixture(path); };
  s.act = [&](const std::string& path, std::shared_ptr<TFaultFileOps> ops) {
    WithPages(path, "", ops, [&](TVLMDiskPageManager& pm) {
      for (int i = 0; i < 3; ++i) {
        TVLMPageHold page(pm.AddPage(1, kRecord));
        FillPage(page.Get(), 1);
      }
      pm.CommitSession(1);
    });
  };
  s.check = [&](const std::string& path, const Mode& mode, bool failed) {
    const TMapReport report = CheckReopens(path, "", mode);
    if (!failed) {
      EXPECT_GT(report.PageCount, filledTo);
    }
  };
  RunEveryFailure(s, path_);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, GrowingAcrossMapPagesTest, ::testing::Values(1719, 3679));

// Freeing pages: a commit that frees the last page in use past EAM page 1 (the file is cut below
// it, its PFS bit in PFS page 0 cleared), and a rollback that gives back the pages a session
// added.
TEST_F(WriteFailuresTest, FreeingCuttingAndRollingBack) {
  int32_t last = -1;
  {
    TVLMDiskPageManager pm;
    pm.CreateFile(path_, TVLMPassword("", 0), 1, 512);
    while (pm.Header().MainHeader().LastUsedPageNo < 1900) {
      TVLMPageHold page(pm.AddPage(1, kRecord));
      FillPage(page.Get(), 0);
    }
    pm.CommitSession(1);
    last = pm.Header().MainHeader().LastUsedPageNo;
    for (int32_t n = 1600; n < last; ++n)
      if (!pm.FreeSpace().IsSystemPage(n)) pm.DeletePage(1, n);
    pm.CommitSession(1);
    ASSERT_GT(pm.Header().MainHeader().PageCount, 1888);
    pm.Close();
  }
  SaveFixture();
  Scenario s;
  s.prepare = [&](const std::string& path) { RestoreFixture(path); };
  s.act = [&](const std::string& path, std::shared_ptr<TFaultFileOps> ops) {
    WithPages(path, "", ops, [&](TVLMDiskPageManager& pm) {
      pm.DeletePage(1, last);
      pm.CommitSession(1);
      if (pm.GetPageCount() > 1888) ADD_FAILURE() << "the file was not cut past EAM page 1";
      for (int i = 0; i < 3; ++i) pm.ReleasePage(pm.AddPage(2, kRecord));
      pm.RollbackSession(2);
    });
  };
  s.check = [&](const std::string& path, const Mode& mode, bool) { CheckReopens(path, "", mode); };
  RunEveryFailure(s, path_);
}

// The table list rewritten through the shared state of an open file, as the table layer does
// it: entries added (its chain grows) or removed (surplus chain pages are deleted), session -2
// committed and the file synced. A file that says it is consistent lists the old tables, or the
// new ones once the commit completed; after a power cut only what was synced counts.
class TableListTest : public WriteFailuresTest {
 protected:
  static TVLMConnectParams Params(const std::string& path) {
    TVLMConnectParams params;
    params.FileName = path;
    params.Password = TVLMPassword("pw", 1);
    return params;
  }
  static std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("table_" + std::to_string(i));
    return names;
  }
  static TVLMTableListEntry Entry(const std::string& name) {
    TVLMTableListEntry entry;
    entry.Name = name;
    entry.TableId = 100 + static_cast<int32_t>(name.size());
    return entry;
  }
  void MakeFixture(int tables) {
    TVLMDiskDatabaseData::CreateFile(path_, TVLMPassword("pw", 1), 512, 8, 4);
    TVLMDiskDatabaseData data(path_);
    data.Open(Params(path_));
    for (const auto& name : Names(tables)) data.Tables().Add(Entry(name));
    data.Pages().CommitSession(kVLMSystemSession);
    data.Close();
    SaveFixture();
  }
  // Rewrites the list from `before` to `after` tables through the connection's shared state.
  Scenario Rewrite(int before, int after) {
    Scenario s;
    s.prepare = [this](const std::string& path) { RestoreFixture(path); };
    s.act = [before, after](const std::string& path, std::shared_ptr<TFaultFileOps> ops) {
      TVLMDiskDatabaseData data(path, ops);
      data.Open(Params(path));
      try {
        const auto names = Names(std::max(before, after));
        for (int i = before; i < after; ++i) data.Tables().Add(Entry(names[i]));
        for (int i = before - 1; i >= after; --i) data.Tables().Delete(names[i]);
        data.Pages().CommitSession(kVLMSystemSession);
        data.Pages().Flush();
      } catch (...) {
        try {
          data.Pages().RollbackSession(kVLMSystemSession);
        } catch (...) {
        }
        try {
          data.Close();
        } catch (...) {
        }
        throw;
      }
      data.Close();
    };
    s.syncs = true;
    s.check = [before, after](const std::string& path, const Mode& mode, bool failed) {
      const TMapReport report = CheckReopens(path, "pw", mode);
      if (report.State != TVLMMainHeader::kConsistent) return;
      TVLMDiskDatabaseData data(path);
      data.Open(Params(path));
      const std::vector<std::string> names = data.Tables().Names();
      if (!failed)
        EXPECT_EQ(names, Names(after));
      else if (mode.powerCut)
        EXPECT_EQ(names, Names(before));  // nothing of a failed run was synced
      else
        EXPECT_TRUE(names == Names(before) || names == Names(after));
    };
    return s;
  }
};

TEST_F(TableListTest, AddingTables) {
  MakeFixture(2);
  RunEveryFailure(Rewrite(2, 7), path_);
}

TEST_F(TableListTest, RemovingTables) {
  MakeFixture(7);
  RunEveryFailure(Rewrite(7, 1), path_);
}

}  // namespace
}  // namespace vlm
