// A database file rewritten page by page into a new file (under a new key, or salvaged as it
// stands) and the new file renamed into the old one's place.
#include "engine/pages/database_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "crypto/engine_checksum.h"
#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/pages/page.h"

namespace vlm {
namespace {

constexpr int32_t kPageReadCode = 10468;
constexpr int32_t kPageWriteCode = 10469;
// Pages read and written at a time: large transfers without holding much clear text at once.
constexpr int64_t kChunkBytes = 1 << 20;

bool HasPageSignature(const uint8_t* page) {
  return std::memcmp(page, "VLMP", 4) == 0;
}

// Syncs the folder holding `path`, so a rename inside it survives a power cut. Best effort:
// whichever name the folder keeps after a failure, it names a whole database.
void SyncFolderOf(const std::string& path, TVLMFileOps& ops) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ops.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  ops.Sync(fd);
  ops.Close(fd);
}

}  // namespace

TVLMDatabaseRewrite::TVLMDatabaseRewrite(std::shared_ptr<TVLMFileOps> ops)
    : ops_(ops), source_(ops) {}

TVLMDatabaseRewrite::~TVLMDatabaseRewrite() {
  try {
    Close();
  } catch (...) {
  }
}

void TVLMDatabaseRewrite::OpenSource(const std::string& fileName, const TVLMPassword& password,
                                     bool salvage) {
  TVLMOpenOptions options;
  options.Exclusive = true;
  const bool needsRepair = source_.OpenFile(fileName, password, options);
  try {
    if (options.ReadOnly)
      throw EDatabaseError("Cannot rewrite database file '" + fileName +
                           "': it is read-only or in use by another program");
    if (needsRepair && !salvage)
      throw EDatabaseError("Cannot rewrite database file '" + fileName +
                           "': it was not correctly closed last time and needs repair first");
  } catch (...) {
    source_.Close();
    throw;
  }
  sourceName_ = fileName;
  salvage_ = salvage;
}

bool TVLMDatabaseRewrite::WriteCopy(const std::string& target, const TVLMPassword& password,
                                    const Progress& progress) {
  if (!source_.IsOpen()) throw EDatabaseError("Cannot rewrite a database file that is not open");
  damagedPages_ = 0;
  TVLMDatabaseHeader& from = source_.Header();
  const TVLMMainHeader sourceMain = from.MainHeader();
  const uint32_t pageSize = from.PageSize();
  TVLMDatabaseHeader to(ops_);
  to.CreateFile(target, password, sourceMain.PageCountInExtent, pageSize);
  // Nobody the old file kept out may read the copy while it is written (it may be plain text).
  struct stat st;
  if (::stat(sourceName_.c_str(), &st) == 0) ::chmod(target.c_str(), st.st_mode & 07777);
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> pfs;  // the map page that holds the bits of the pages being copied
  try {
    // The counts and state of the source, so the copy is the same database.
    TVLMMainHeader& main = to.MainHeader();
    main.Version = sourceMain.Version;
    main.PageCount = sourceMain.PageCount;
    main.LastUsedPageNo = sourceMain.LastUsedPageNo;
    main.ChangeCounter = sourceMain.ChangeCounter;
    main.State = sourceMain.State;
    to.WriteMainHeader();
    uint8_t counter[4];
    if (from.File().ReadBuffer(counter, from.NextObjectIdPosition(), 4, 30400) != 4)
      throw EVLMException(30400, "Cannot read NextObjectID of %s", {sourceName_});
    to.File().WriteBuffer(counter, to.NextObjectIdPosition(), 4, 30404);

    const TVLMBufferCipher* oldCipher = from.Encrypted() ? from.Cipher() : nullptr;
    const TVLMBufferCipher* newCipher = to.Encrypted() ? to.Cipher() : nullptr;
    const int64_t pagesPerPfs = from.Geometry().PagesPerPfs;
    const int64_t dataSize = pageSize - kVLMPageHeaderSize;
    const int64_t pageCount = sourceMain.PageCount;
    const int64_t perChunk = std::max<int64_t>(1, kChunkBytes / pageSize);
    chunk.assign(static_cast<size_t>(perChunk * pageSize), 0);
    int lastPercent = -1;
    if (progress && !progress(0)) return false;
    lastPercent = 0;
    for (int64_t first = 0; first < pageCount; first += perChunk) {
      const int64_t count = std::min(perChunk, pageCount - first);
      const size_t bytes = static_cast<size_t>(count * pageSize);
      const size_t got =
          from.File().ReadBuffer(chunk.data(), source_.PageOffset(first), bytes, kPageReadCode);
      if (got < bytes) {
        if (!salvage_)
          throw EVLMException(kPageReadCode,
                              "Cannot read page %d of %s: the file ends before its last page",
                              {first + static_cast<int64_t>(got / pageSize), sourceName_});
        std::memset(chunk.data() + got, 0, bytes - got);
      }
      for (int64_t i = 0; i < count; ++i) {
        const int64_t pageNo = first + i;
        uint8_t* page = chunk.data() + i * pageSize;
        uint8_t* data = page + kVLMPageHeaderSize;
        if (source_.FreeSpace().IsSystemPage(static_cast<int32_t>(pageNo))) {
          if (pageNo % pagesPerPfs == 0) pfs.assign(page, page + pageSize);
          continue;  // map pages are stored plain in every file
        }
        const int64_t r = pageNo % pagesPerPfs;
        const bool used = pfs.size() == pageSize &&
                          ((pfs[kVLMPageHeaderSize + static_cast<size_t>(r / 8)] >> (r % 8)) & 1);
        if (!used) {
          // A free page: its old contents are nobody's business any more.
          std::memset(data, 0, static_cast<size_t>(dataSize));
          if (HasPageSignature(page)) {
            PutU32(page + 14, 0);
            page[20] = 0;
          }
          continue;
        }
        if (!HasPageSignature(page) || IsStoredPlainType(GetU16(page + 8))) continue;
        if (oldCipher) {
          bool ok = page[20] == oldCipher->Id() && oldCipher->Decrypt(data, dataSize);
          if (!ok || EngineChecksum(0, data, static_cast<size_t>(dataSize)) != GetU32(page + 14)) {
            if (!salvage_)
              throw EVLMException(30446, "Decrypt page error. Check CRC failed. PageNo: %d",
                                  {pageNo});
            // What it held is lost. It goes over as an empty page that reads without error,
            // so every reader passes it by as a page of no structure.
            std::memset(data, 0, static_cast<size_t>(dataSize));
            PutU16(page + 8, static_cast<uint16_t>(TVLMPageType::Empty));
            ++damagedPages_;
          }
        }
        if (newCipher) {
          page[20] = newCipher->Id();
          PutU32(page + 14, EngineChecksum(0, data, static_cast<size_t>(dataSize)));
          if (!newCipher->Encrypt(data, dataSize))
            throw EVLMException(kPageWriteCode, "Cannot encrypt page. PageNo: %d", {pageNo});
        } else {
          PutU32(page + 14, 0);
          page[20] = 0;
        }
      }
      to.File().WriteBuffer(chunk.data(), to.PageBase() + first * pageSize, bytes, kPageWriteCode);
      const int percent = static_cast<int>((first + count) * 100 / pageCount);
      if (percent != lastPercent) {
        lastPercent = percent;
        if (progress && !progress(percent)) {
          SecureWipe(chunk);
          to.Close();
          return false;
        }
      }
    }
    SecureWipe(chunk);
    to.File().FlushFileBuffers();
    to.Close();
  } catch (...) {
    SecureWipe(chunk);
    try {
      to.Close();
    } catch (...) {
    }
    throw;
  }
  if (progress && sourceMain.PageCount == 0 && !progress(100)) return false;
  return true;
}

void TVLMDatabaseRewrite::ReplaceSource(const std::string& target) {
  if (!source_.IsOpen()) throw EDatabaseError("Cannot replace a database file that is not open");
  if (::rename(target.c_str(), sourceName_.c_str()) != 0) {
    const int error = errno;
    throw EDatabaseError("Cannot replace database file '" + sourceName_ + "' by '" + target +
                         "': " + std::strerror(error));
  }
  SyncFolderOf(sourceName_, *ops_);
}

void TVLMDatabaseRewrite::Close() {
  if (source_.IsOpen()) source_.Close();
}

}  // namespace vlm
