// Page encryption throughput under cipher id 1 (AES-256) next to Crypto++'s raw AES-256 on the
// same 4056-byte page buffers. Decryption of the chaining mode is parallel and goes through the
// library's multi-block path, so it should come close to raw multi-block (ECB) decryption;
// encryption feeds every ciphertext block into the next and can only be compared with raw
// one-block-at-a-time encryption. Each figure is the best of several interleaved repetitions,
// timed in the thread's CPU time so that other processes on a shared machine disturb it less.
//
//   bench_cipher_throughput [pages] [repetitions]
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>

#include <time.h>
#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/engine_checksum.h"

namespace {

constexpr size_t kPageData = 4096 - 40;              // data bytes of one 4096-byte page
constexpr size_t kWholeBytes = kPageData / 16 * 16;  // 253 AES blocks; raw ECB skips the tail

struct Measure {
  const char* label;
  size_t bytesPerPage;
  std::function<void(uint8_t*)> perPage;
  bool slow = false;    // keys the cipher per page: one pass per timing is plenty
  double best = 1e300;  // seconds per pass over all pages
};

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string password = "benchmark password";

  std::vector<uint8_t> buffers(pages * kPageData);
  std::mt19937 gen(1);
  for (auto& b : buffers) b = static_cast<uint8_t>(gen());

  auto cipher = vlm::TVLMBufferCipher::Create(1, password);
  uint8_t key[32];
  CryptoPP::RIPEMD256().CalculateDigest(key, reinterpret_cast<const uint8_t*>(password.data()),
                                        password.size());
  CryptoPP::Rijndael::Encryption rawEnc(key, sizeof key);
  CryptoPP::Rijndael::Decryption rawDec(key, sizeof key);
  const auto parallel = CryptoPP::BlockTransformation::BT_AllowParallel;

  std::vector<Measure> measures = {
      {"vellum decrypt (id 1, keyed object)", kPageData,
       [&](uint8_t* p) { cipher->Decrypt(p, kPageData); }},
      {"vellum decrypt, whole blocks only (4048 B)", kWholeBytes,
       [&](uint8_t* p) { cipher->Decrypt(p, kWholeBytes); }},
      {"raw AES-256 decrypt, multi-block", kWholeBytes,
       [&](uint8_t* p) { rawDec.AdvancedProcessBlocks(p, nullptr, p, kWholeBytes, parallel); }},
      {"raw AES-256 decrypt, one block at a time", kWholeBytes,
       [&](uint8_t* p) {
         for (size_t i = 0; i < kWholeBytes; i += 16) rawDec.ProcessBlock(p + i);
       }},
      {"vellum encrypt (id 1, keyed object)", kPageData,
       [&](uint8_t* p) { cipher->Encrypt(p, kPageData); }},
      {"raw AES-256 encrypt, multi-block", kWholeBytes,
       [&](uint8_t* p) { rawEnc.AdvancedProcessBlocks(p, nullptr, p, kWholeBytes, parallel); }},
      {"raw AES-256 encrypt, one block at a time", kWholeBytes,
       [&](uint8_t* p) {
         for (size_t i = 0; i < kWholeBytes; i += 16) rawEnc.ProcessBlock(p + i);
       }},
      {"vellum EncryptBuffer (keys every call)", kPageData,
       [&](uint8_t* p) { vlm::EncryptBuffer(1, p, kPageData, password); }, true},
  };

  // Enough passes per timing that one timing lasts a few milliseconds at raw speed.
  const int passes = std::max<int>(1, static_cast<int>(4000 / pages));
  for (int rep = 0; rep < repetitions; ++rep) {
    for (Measure& m : measures) {
      const int n = m.slow ? 1 : passes;
      const double start = ThreadSeconds();
      for (int pass = 0; pass < n; ++pass)
        for (size_t page = 0; page < pages; ++page) m.perPage(&buffers[page * kPageData]);
      m.best = std::min(m.best, (ThreadSeconds() - start) / n);
    }
  }

  auto mbps = [&](const Measure& m) { return pages * m.bytesPerPage / m.best / 1e6; };
  std::printf("%zu pages of %zu bytes, best of %d repetitions\n", pages, kPageData, repetitions);
  for (const Measure& m : measures)
    std::printf("  %-44s %9.1f MB/s  %7.2f us/page\n", m.label, mbps(m), m.best / pages * 1e6);
  auto ratio = [&](const char* label, size_t ours, size_t raw, const char* note) {
    std::printf("  %-44s %6.1f %%  %s\n", label, 100 * mbps(measures[ours]) / mbps(measures[raw]),
                note);
  };
  std::printf("ratios (MB/s over MB/s):\n");
  ratio("page decrypt / raw multi-block decrypt", 0, 2, "(goal >= 90 %)");
  ratio("whole-block decrypt / raw multi-block decrypt", 1, 2, "(same bytes)");
  ratio("page encrypt / raw one-block encrypt", 4, 6, "");
  ratio("page encrypt / raw multi-block encrypt", 4, 5, "(chaining is serial)");
  ratio("EncryptBuffer / keyed page encrypt", 7, 4, "(cost of keying per call)");
  // Keeps the work observable.
  std::printf("(buffer checksum %08x)\n", vlm::EngineChecksum(0, buffers.data(), buffers.size()));
  return 0;
}
