// Throughput of large values through the compressed value stream against direct zlib and
// bzip2 calls on the same bytes and the same block split, plus the PPM coder's throughput and
// size next to zlib's. Prints MB/s for both sides and the overhead ratio (ours / library time).
//
// Times are the thread's CPU time (best of three), which keeps the figures steady on a machine
// shared with other work.
//
// Run: bench_compressed_stream [megabytes of input, default 4]
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/engine_checksum.h"
#include "engine/streams/compressed_blob_stream.h"
#include "engine/streams/compression.h"
#include "engine/streams/memory_stream.h"
#include "tests/engine/streams/test_data.h"

using namespace vlm;

namespace {

// CPU time of this thread, so that other work on a shared machine does not enter the figures.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Best of `runs` timings, in seconds of CPU time.
double Best(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    double start = ThreadSeconds();
    work();
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

TVLMBLOBDescriptor Descriptor(uint8_t algorithm, uint8_t mode, uint32_t blockSize) {
  TVLMBLOBDescriptor d;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = mode;
  d.BlockSize = blockSize;
  return d;
}

// The library alone: one stream per block, into buffers sized in advance.
size_t DirectCompress(uint8_t algorithm, uint8_t mode, const std::string& data, size_t blockSize,
                      std::vector<std::string>& blocks) {
  blocks.clear();
  size_t total = 0;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    size_t n = std::min(blockSize, data.size() - at);
    std::string out(n + n / 10 + 1024, '\0');
    if (algorithm == 1) {
      uLongf size = out.size();
      compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data() + at), n, mode);
      out.resize(size);
    } else {
      unsigned size = static_cast<unsigned>(out.size());
      BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data() + at),
                               static_cast<unsigned>(n), mode, 0, 0);
      out.resize(size);
    }
    total += out.size();
    blocks.push_back(std::move(out));
  }
  return total;
}

void DirectDecompress(uint8_t algorithm, const std::vector<std::string>& blocks, size_t blockSize,
                      std::string& out) {
  out.resize(blocks.size() * blockSize);
  size_t at = 0;
  for (const std::string& block : blocks) {
    if (algorithm == 1) {
      uLongf size = blockSize;
      uncompress(reinterpret_cast<Bytef*>(out.data() + at), &size,
                 reinterpret_cast<const Bytef*>(block.data()), block.size());
      at += size;
    } else {
      unsigned size = static_cast<unsigned>(blockSize);
      BZ2_bzBuffToBuffDecompress(out.data() + at, &size, const_cast<char*>(block.data()),
                                 static_cast<unsigned>(block.size()), 0, 0);
      at += size;
    }
  }
  out.resize(at);
}

struct StreamResult {
  double writeSeconds = 0, readSeconds = 0;
  int64_t stored = 0;
  bool same = false;
};

StreamResult ThroughStream(uint8_t algorithm, uint8_t mode, const std::string& data, int runs) {
  StreamResult r;
  uint32_t blockSize = DefaultBLOBBlockSize(mode);
  TVLMMemoryStream under;
  TVLMBLOBDescriptor d = Descriptor(algorithm, mode, blockSize);
  r.writeSeconds = Best(runs, [&] {
    under.SetSize(0);
    d = Descriptor(algorithm, mode, blockSize);
    TVLMCompressedBLOBStream blob(under, d, true, false);
    blob.Write(data.data(), static_cast<int64_t>(data.size()));
  });
  r.stored = under.Size();
  std::string back(data.size(), '\0');
  r.readSeconds = Best(runs, [&] {
    TVLMCompressedBLOBStream blob(under, d, false, false);
    blob.Read(back.data(), blob.Size());
  });
  r.same = back == data;
  return r;
}

double MBs(size_t bytes, double seconds) {
  return bytes / 1048576.0 / seconds;
}

void CompareWithLibrary(const char* name, const std::string& data, uint8_t algorithm,
                        uint8_t mode) {
  const int runs = 3;
  size_t blockSize = DefaultBLOBBlockSize(mode);
  StreamResult ours = ThroughStream(algorithm, mode, data, runs);
  std::vector<std::string> blocks;
  size_t directSize = 0;
  double directWrite =
      Best(runs, [&] { directSize = DirectCompress(algorithm, mode, data, blockSize, blocks); });
  std::string back;
  double directRead = Best(runs, [&] { DirectDecompress(algorithm, blocks, blockSize, back); });
  std::printf(
      "%-6s %-4s mode %d | compress %7.1f MB/s vs %7.1f MB/s  ratio %.3f | "
      "decompress %7.1f MB/s vs %7.1f MB/s  ratio %.3f | stored %zu vs %zu bytes%s\n",
      name, std::string(CompressionAlgorithmName(algorithm)).c_str(), mode,
      MBs(data.size(), ours.writeSeconds), MBs(data.size(), directWrite),
      ours.writeSeconds / directWrite, MBs(data.size(), ours.readSeconds),
      MBs(data.size(), directRead), ours.readSeconds / directRead, static_cast<size_t>(ours.stored),
      directSize, ours.same && back == data ? "" : "  ROUND TRIP FAILED");
}

void PPMFigures(const char* name, const std::string& data, uint8_t mode) {
  StreamResult ppm = ThroughStream(3, mode, data, 1);
  std::vector<std::string> blocks;
  size_t zlib9 = DirectCompress(1, 9, data, DefaultBLOBBlockSize(mode), blocks);
  std::printf(
      "%-6s PPM  mode %d | compress %7.2f MB/s | decompress %7.2f MB/s | stored %zu bytes "
      "(%.3f bits/byte), zlib level 9 %zu bytes: PPM/zlib %.3f%s\n",
      name, mode, MBs(data.size(), ppm.writeSeconds), MBs(data.size(), ppm.readSeconds),
      static_cast<size_t>(ppm.stored), 8.0 * ppm.stored / data.size(), zlib9,
      static_cast<double>(ppm.stored) / zlib9, ppm.same ? "" : "  ROUND TRIP FAILED");
}

std::string LicenceTexts() {
  std::string all;
  for (const char* name :
       {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "MPL-2.0", "GFDL-1.3", "Artistic"}) {
    std::ifstream in(std::string("/usr/share/common-licenses/") + name, std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 4;
  std::string prose = test::ProseText(megabytes << 20);
  std::string records = test::BinaryRecords(megabytes << 20);
  std::printf(
      "Values of %zu MB; ratio = time through the compressed stream / time of the library "
      "alone on the same blocks (1.00 = no overhead).\n",
      megabytes);
  // Every block's bytes pass the engine checksum once per write and once per read; its speed
  // bounds how close the stream can come to the library.
  uint32_t sink = 0;
  double checksum = Best(3, [&] { sink += EngineChecksum(0, prose.data(), prose.size()); });
  std::printf("engine checksum alone: %.1f MB/s (%u)\n", MBs(prose.size(), checksum), sink & 1);
  for (uint8_t mode : {1, 6, 9}) CompareWithLibrary("prose", prose, 1, mode);
  CompareWithLibrary("binary", records, 1, 6);
  for (uint8_t mode : {1, 9}) CompareWithLibrary("prose", prose, 2, mode);
  CompareWithLibrary("binary", records, 2, 9);

  std::string ppmProse = prose.substr(0, std::min<size_t>(prose.size(), 2u << 20));
  for (uint8_t mode : {1, 4, 6, 9}) PPMFigures("prose", ppmProse, mode);
  std::string licences = LicenceTexts();
  if (!licences.empty()) {
    for (uint8_t mode : {4, 6}) PPMFigures("licences", licences, mode);
  }
  return 0;
}
