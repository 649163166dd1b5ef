#include "engine/system/internal_file.h"

#include <algorithm>
#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/system/whole_file_compression.h"

namespace vlm {

void TVLMInternalDBTransactedAccessFile::CheckOpen(const char* operation) const {
  if (firstPage_ < 0)
    throw EVLMException(30389, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
}

int32_t TVLMInternalDBTransactedAccessFile::Create(int32_t session) {
  if (firstPage_ >= 0)
    throw EVLMException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {firstPage_});
  TVLMPageHold page(pages_.AddPage(session, pageType_));
  uint8_t* data = page->Data();
  data[0] = kVLMInternalPrefixSize;  // sizes 0 and algorithm 0: the buffer is zero-filled
  firstPage_ = page->PageNo();
  return firstPage_;
}

TVLMInternalFileInfo TVLMInternalDBTransactedAccessFile::Info(int32_t session) {
  CheckOpen("GetSize");
  TVLMPageHold page(pages_.GetPage(session, firstPage_, false, pageType_));
  const uint8_t* data = page->Data();
  return TVLMInternalFileInfo{GetI32(data + 1), GetI32(data + 5), data[9]};
}

std::vector<int32_t> TVLMInternalDBTransactedAccessFile::Chain(int32_t session) {
  std::vector<int32_t> chain;
  for (int32_t n = firstPage_; n != -1;) {
    // A chain longer than the file has pages can only be a loop in damaged links.
    if (chain.size() > static_cast<size_t>(pages_.Header().MainHeader().PageCount))
      throw EVLMException(30388, "Internal file chain starting at page %d is damaged",
                          {firstPage_});
    chain.push_back(n);
    TVLMPageHold page(pages_.GetPage(session, n, false, pageType_));
    n = page->NextPageNo();
  }
  return chain;
}

std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadAll(int32_t session) {
  return ReadWhole(session, Info(session).UncompressedSize);
}

std::vector<uint8_t> TVLMInternalDBTransactedAccessFile::ReadWhole(int32_t session,
                                                                   int32_t expectedSize) {
  CheckOpen("ReadBuffer");
  const TVLMInternalFileInfo info = Info(session);
  if (info.UncompressedSize < expectedSize || expectedSize < 0 || info.StoredSize < 0)
    throw EVLMException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                        {info.UncompressedSize, expectedSize});
  const int32_t toCopy = info.Algorithm == 0 ? expectedSize : info.StoredSize;
  std::vector<uint8_t> bytes(static_cast<size_t>(toCopy));
  const uint32_t usable = pages_.UsablePageSize();
  size_t copied = 0;
  uint32_t offset = kVLMInternalPrefixSize;
  for (int32_t n = firstPage_; n != -1 && copied < bytes.size();) {
    TVLMPageHold page(pages_.GetPage(session, n, false, pageType_));
    size_t take = std::min<size_t>(usable - offset, bytes.size() - copied);
    std::memcpy(bytes.data() + copied, page->Data() + offset, take);
    copied += take;
    offset = 0;
    n = page->NextPageNo();
  }
  if (copied < bytes.size())
    throw EVLMException(
        30388, "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
        {info.StoredSize, toCopy, static_cast<uint64_t>(copied)});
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

  std::vector<int32_t> chain = Chain(session);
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
  for (int32_t n : Chain(session)) pages_.DeletePage(session, n);
  firstPage_ = -1;
}

}  // namespace vlm
