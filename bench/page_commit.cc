// Committing batches of dirty pages of an encrypted database file, against the raw limit of
// the same machine: checksumming, encrypting a copy and pwrite-ing the same bytes at the same
// offsets with no engine in between. Prints pages per second for both and their ratio
// (goal: at least 0.8).
//
//   build/release/bench/bench_page_commit [pages-per-batch] [batches]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/engine_checksum.h"
#include "engine/pages/disk_page_manager.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int batchPages = argc > 1 ? std::atoi(argv[1]) : 256;
  const int batches = argc > 2 ? std::atoi(argv[2]) : 40;
  const std::string dir = std::filesystem::temp_directory_path() / "vlm-bench-pages";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/commit.vlm";
  const std::string rawPath = dir + "/raw.bin";

  vlm::TVLMDiskPageManager pm;
  pm.CreateFile(path, vlm::TVLMPassword("bench password", 1), 8, 4096);
  std::vector<int32_t> pages;
  for (int i = 0; i < batchPages; ++i) {
    vlm::TVLMPage* page = pm.AddPage(1, 10);
    pages.push_back(page->PageNo());
    pm.ReleasePage(page);
  }
  pm.CommitSession(1);

  // Engine: change every page of the batch, then commit it.
  double engineSeconds = 0;
  for (int b = 0; b < batches; ++b) {
    for (int32_t n : pages) {
      vlm::TVLMPage* page = pm.GetPage(1, n);
      std::memset(page->Data(), b + n, page->DataSize());
      page->SetDirty(true);
      pm.ReleasePage(page);
    }
    auto start = Clock::now();
    pm.CommitSession(1);
    engineSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  pm.Close();

  // Raw: the same bytes, checksummed, encrypted in a copy and written with pwrite.
  auto cipher = vlm::TVLMBufferCipher::Create(1, "bench password");
  int fd = open(rawPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> page(4096), copy(4096);
  double rawSeconds = 0;
  for (int b = 0; b < batches; ++b) {
    auto start = Clock::now();
    for (int32_t n : pages) {
      std::memset(page.data() + 40, b + n, 4056);
      uint32_t crc = vlm::EngineChecksum(0, page.data() + 40, 4056);
      std::memcpy(page.data() + 14, &crc, 4);
      std::memcpy(copy.data(), page.data(), 4096);
      cipher->Encrypt(copy.data() + 40, 4056);
      if (pwrite(fd, copy.data(), 4096, 380 + off_t(n) * 4096) != 4096) return 1;
    }
    rawSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  close(fd);
  std::filesystem::remove_all(dir);

  const double total = double(batchPages) * batches;
  std::printf("committed pages: %d batches of %d pages (4096-byte pages, cipher 1)\n", batches,
              batchPages);
  std::printf("engine commit:   %10.0f pages/s\n", total / engineSeconds);
  std::printf("raw limit:       %10.0f pages/s (checksum + encrypt copy + pwrite)\n",
              total / rawSeconds);
  std::printf("ratio:           %10.2f (goal >= 0.80)\n", rawSeconds / engineSeconds);
  return 0;
}
