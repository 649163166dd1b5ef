// The engine's internal files that are read and written whole through sessions, and the guards
// every reader of internal files uses against damaged links and sizes.
#include "engine/system/internal_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/streams/compression.h"
#include "engine/streams/memory_manager.h"
#include "engine/system/whole_file_compression.h"

namespace vlm {

namespace {

// The text of 30388 is the one callers and users know, stray "%" included. The "%" is doubled
// here only so that the checked formatter prints it and the numbers instead of its complaint
// about an unknown directive.
constexpr const char* kShortRead =
    "Cannot Read %% bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d";

[[noreturn]] void RaiseShortRead(int64_t fileSize, int64_t readSize, int64_t count) {
  throw EVLMException(30388, kShortRead, {fileSize, readSize, count});
}

// Bytes of content the chain's first `pages` pages hold.
int64_t ChainCapacity(size_t pages, uint32_t usable) {
  return pages == 0 ? 0 : static_cast<int64_t>(pages) * usable - kVLMInternalPrefixSize;
}

// The most a compressed internal file can unpack to: within the memory the engine may use, and
// for zlib within deflate's largest ratio (1032 to 1).
bool PlausibleUncompressedSize(uint8_t algorithm, int64_t stored, int64_t uncompressed) {
  if (algorithm == kVLMCompressionZlib && uncompressed > 1032 * stored + 1024) return false;
  return static_cast<uint64_t>(uncompressed) <= VLMRecentAvailableMemory();
}

}  // namespace

uint64_t VLMRecentAvailableMemory() {
  // Asking the system costs a file read; the figure only bounds sizes, so one a little stale
  // does. A new engine memory limit is seen at once.
  constexpr auto kFreshFor = std::chrono::milliseconds(100);
  static std::mutex mutex;
  static uint64_t figure = 0;
  static uint64_t limitThen = 0;
  static std::chrono::steady_clock::time_point takenAt;
  TVLMMemoryManager& memory = TVLMMemoryManager::Instance();
  const uint64_t limit = memory.Limit();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  if (figure == 0 || limit != limitThen || now - takenAt >= kFreshFor) {
    figure = memory.AvailableMemory();
    limitThen = limit;
    takenAt = now;
  }
  return figure;
}

void CheckInternalFilePages(const TVLMDiskPageManager& pages) {
  if (pages.PageSize() < kVLMPageHeaderSize + kVLMInternalPrefixSize)
    throw EVLMException(20237, "Invalid database format");
}

TVLMChainWalk::TVLMChainWalk(TVLMDiskPageManager& pages)
    : pages_(pages), bound_(std::max<int32_t>(pages.Header().MainHeader().PageCount, 0)) {}

bool TVLMChainWalk::Visit(int32_t pageNo) {
  if (static_cast<int64_t>(seen_.size()) >= bound_) {
    if (boundFromDisk_) return false;
    // The count in memory may be behind the file (another connection grew it) or ahead of it
    // (a damaged header): from here on the size on disk decides.
    const int64_t size = pages_.Header().File().GetSize();
    const int64_t base = pages_.Header().PageBase();
    bound_ = size > base ? (size - base) / pages_.PageSize() : 0;
    boundFromDisk_ = true;
    if (static_cast<int64_t>(seen_.size()) >= bound_) return false;
  }
  return seen_.insert(pageNo).second;
}

void TVLMInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
  if (firstPage_ < 0)
    throw EVLMException(30389, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
}

int32_t TVLMInternalDBTransactedAccessFile::Create(int32_t session) {
  if (firstPage_ >= 0)
    throw EVLMException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {firstPage_});
  CheckInternalFilePages(pages_);
  TVLMPageHold page(pages_.AddPage(session, pageType_));
  uint8_t* data = page->Data();
  data[0] = kVLMInternalPrefixSize;  // sizes 0 and algorithm 0: the buffer is zero-filled
  firstPage_ = page->PageNo();
  return firstPage_;
}

TVLMInternalFileInfo TVLMInternalDBTransactedAccessFile::Info(int32_t session) {
  CheckOpen("GetSize");
  CheckInternalFilePages(pages_);
  TVLMPageHold page(pages_.GetPage(session, firstPage_, false, pageType_));
  const uint8_t* data = page->Data();
  return TVLMInternalFileInfo{GetI32(data + 1), GetI32(data + 5), data[9]};
}

std::vector<int32_t> TVLMInternalDBTransactedAccessFile::Chain(int32_t session,
                                                               const TVLMInternalFileInfo& info,
                                                               int64_t bytes) {
  const uint32_t usable = pages_.UsablePageSize();
  std::vector<int32_t> chain;
  TVLMChainWalk walk(pages_);
  for (int32_t n = firstPage_; n != -1;) {
    if (bytes >= 0 && ChainCapacity(chain.size(), usable) >= bytes) break;
    if (!walk.Visit(n))
      RaiseShortRead(info.StoredSize, bytes,
                     std::max<int64_t>(ChainCapacity(chain.size(), usable), 0));
    chain.push_back(n);
    TVLMPageHold page(pages_.GetPage(session, n, false, pageType_));
    n = page->NextPageNo();
  }
  if (bytes >= 0 && ChainCapacity(chain.size(), usable) < bytes)
    RaiseShortRead(info.StoredSize, bytes,
                   std::max<int64_t>(ChainCapacity(chain.size(), usable), 0));
  return chain;
}

std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadAll(int32_t session) {
  return ReadWhole(session, Info(session).UncompressedSize);
}

std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadWhole(int32_t session,
                                                                   int32_t expectedSize) {
  CheckOpen("ReadBuffer");
  const TVLMInternalFileInfo info = Info(session);
  // Without compression the stored bytes are the content, so neither size may promise more.
  const int32_t fileSize = info.Algorithm == 0 ? std::min(info.UncompressedSize, info.StoredSize)
                                               : info.UncompressedSize;
  if (fileSize < expectedSize || expectedSize < 0 || info.StoredSize < 0)
    throw EVLMException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                        {fileSize, expectedSize});
  const int32_t toCopy = info.Algorithm == 0 ? expectedSize : info.StoredSize;
  if (info.Algorithm != 0 &&
      !PlausibleUncompressedSize(info.Algorithm, info.StoredSize, info.UncompressedSize))
    throw EVLMException(20189, "Table file decompression error. Probably table is corrupted");
  // The chain must hold the bytes before a buffer is made for them: sizes come from the file.
  const std::vector<int32_t> chain = Chain(session, info, toCopy);
  std::vector<uint8_t> bytes(static_cast<size_t>(toCopy));
  const uint32_t usable = pages_.UsablePageSize();
  size_t copied = 0;
  uint32_t offset = kVLMInternalPrefixSize;
  for (int32_t n : chain) {
    TVLMPageHold page(pages_.GetPage(session, n, false, pageType_));
    const size_t take = std::min<size_t>(usable - offset, bytes.size() - copied);
    if (take > 0) std::memcpy(bytes.data() + copied, page->Data() + offset, take);
    copied += take;
    offset = 0;
  }
  if (copied < bytes.size()) RaiseShortRead(info.StoredSize, toCopy, static_cast<int64_t>(copied));
  if (info.Algorithm == 0) return bytes;
  std::vector<uint8_t> plain;
  if (!DecompressWholeFile(info.Algorithm, bytes, info.UncompressedSize, plain) ||
      plain.size() < static_cast<size_t>(expectedSize))
    throw EVLMException(20189, "Table file decompression error. Probably table is corrupted");
  plain.resize(static_cast<size_t>(expectedSize));
  return plain;
}
void TVLMInternalDBTransactedAccessFile::WriteWhole(int32_t session, const void* bytes,
                                                    int32_t size, uint8_t algorithm, uint8_t mode) {
  CheckOpen("WriteBuffer");
  CheckInternalFilePages(pages_);
  const uint8_t* source = static_cast<const uint8_t*>(bytes);
  std::vector<uint8_t> compressed;
  int32_t storedSize = size;
  if (size == 0) algorithm = 0;  // nothing to compress
  if (algorithm != 0) {
    if (!CompressWholeFile(algorithm, mode, source, static_cast<size_t>(size), compressed))
      throw EVLMException(20187, "Table file compression error");
    source = compressed.data();
    storedSize = static_cast<int32_t>(compressed.size());
  }
  const uint32_t usable = pages_.UsablePageSize();
  const size_t needed =
      (static_cast<size_t>(storedSize) + kVLMInternalPrefixSize + usable - 1) / usable;

  std::vector<int32_t> chain = Chain(session, Info(session));
  // Grow the chain, linking new pages after the last one.
  while (chain.size() < needed) {
    TVLMPageHold added(pages_.AddPage(session, pageType_));
    TVLMPageHold last(pages_.GetPage(session, chain.back(), false, pageType_));
    last->SetNextPageNo(added->PageNo());
    last->SetDirty(true);
    chain.push_back(added->PageNo());
  }
  // A shorter content gives its surplus pages back.
  if (chain.size() > needed) {
    for (size_t i = needed; i < chain.size(); ++i) pages_.DeletePage(session, chain[i]);
    chain.resize(needed);
  }

  size_t written = 0;
  for (size_t i = 0; i < chain.size(); ++i) {
    TVLMPageHold page(pages_.GetPage(session, chain[i], false, pageType_));
    uint8_t* data = page->Data();
    uint32_t offset = 0;
    if (i == 0) {
      data[0] = kVLMInternalPrefixSize;
      PutI32(data + 1, storedSize);
      PutI32(data + 5, size);
      data[9] = algorithm;
      offset = kVLMInternalPrefixSize;
    }
    const size_t take =
        std::min<size_t>(usable - offset, static_cast<size_t>(storedSize) - written);
    if (take > 0) std::memcpy(data + offset, source + written, take);
    // Old bytes after the end of the content do not linger in the last page.
    std::memset(data + offset + take, 0, usable - offset - take);
    written += take;
    if (i + 1 == chain.size()) page->SetNextPageNo(-1);
    page->SetDirty(true);
  }
}

void TVLMInternalDBTransactedAccessFile::Delete(int32_t session) {
  CheckOpen("Delete");
  for (int32_t n : Chain(session, Info(session))) pages_.DeletePage(session, n);
  firstPage_ = -1;
}

}  // namespace vlm
