// Killing a real process that commits: a child commits numbered page sets and reports each
// committed number over a pipe; the parent kills it with SIGKILL at a random moment. The file
// must then open without a repair, with exact-enough maps, every page of the set carrying the
// same number (no half commit), and that number no older than the last one reported.
// VLM_CRASH_KILLS sets the number of kills per mode (30 by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/pages/disk_page_manager.h"
#include "support/map_checker.h"
#include "support/temp_dir.h"

namespace vlm {
namespace {

constexpr uint16_t kRecord = static_cast<uint16_t>(TVLMPageType::TableRecord);
constexpr int kPages = 6;

int Kills() {
  const char* text = std::getenv("VLM_CRASH_KILLS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 30;
}

// Commits forever: commit k writes number k into a random subset (always page 0) of the pages
// in mode 1, or into all of them in mode 0, then reports k.
[[noreturn]] void Child(const std::string& path, const std::vector<int32_t>& pages, int mode,
                        int fd, unsigned seed) {
  std::mt19937 random(seed);
  TVLMDiskPageManager pm;
  TVLMOpenOptions options;
  pm.OpenFile(path, TVLMPassword("pw", 1), options);
  for (int32_t k = 1;; ++k) {
    for (size_t i = 0; i < pages.size(); ++i) {
      if (mode == 1 && i > 0 && random() % 2) continue;
      TVLMPageHold page(pm.GetPage(1, pages[i], false, kRecord));
      PutI32(page->Data(), k);
      page->SetDirty(true);
    }
    pm.CommitSession(1, false);
    if (write(fd, &k, sizeof k) != sizeof k) _exit(2);
  }
}

TEST(CrashTest, KilledCommitsNeverLeaveAHalfCommit) {
  const int kills = Kills();
  std::mt19937 random(12345);
  int restored = 0;
  for (int mode = 0; mode < 2; ++mode) {
    for (int run = 0; run < kills; ++run) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " run " + std::to_string(run));
      test::TempDir dir;
      const std::string path = dir.File("crash.vlm");
      std::vector<int32_t> pages;
      {
        TVLMDiskPageManager pm;
        pm.CreateFile(path, TVLMPassword("pw", 1), 8, 1024);
        for (int i = 0; i < kPages; ++i) {
          TVLMPageHold page(pm.AddPage(1, kRecord));
          pages.push_back(page->PageNo());
        }
        pm.CommitSession(1, true);
        pm.Close();
      }
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const unsigned seed = random();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        Child(path, pages, mode, fds[1], seed);
      }
      close(fds[1]);
      usleep(1000 + random() % 30000);
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      int32_t last = 0, k = 0;
      while (read(fds[0], &k, sizeof k) == sizeof k) last = k;
      close(fds[0]);

      TVLMDiskPageManager pm;
      TVLMOpenOptions options;
      EXPECT_FALSE(pm.OpenFile(path, TVLMPassword("pw", 1), options));
      if (pm.Header().JournalAtOpen() == TVLMJournal::Recovery::Restored) ++restored;
      const test::TMapReport report = test::CheckFreeSpaceMaps(path);
      EXPECT_EQ(report.State, TVLMMainHeader::kConsistent);
      EXPECT_TRUE(report.Clean()) << report.Describe();
      std::vector<int32_t> values;
      for (int32_t n : pages) {
        TVLMPageHold page(pm.GetPage(2, n, false, kRecord));
        values.push_back(GetI32(page->Data()));
      }
      // Page 0 is written by every commit: it holds the last committed number or the next.
      EXPECT_TRUE(values[0] == last || values[0] == last + 1) << values[0] << " after " << last;
      for (int32_t v : values) {
        if (mode == 0) {
          EXPECT_EQ(v, values[0]);
        }
        EXPECT_LE(v, values[0]);
      }
      pm.Close();
      if (::testing::Test::HasFailure()) return;
    }
  }
  // How many kills landed inside a commit, so a run shows what it exercised.
  RecordProperty("KillsInsideACommit", restored);
  std::printf("kills inside a commit (journal played back): %d of %d\n", restored, 2 * kills);
}

}  // namespace
}  // namespace vlm
