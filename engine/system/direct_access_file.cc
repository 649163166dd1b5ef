// Direct-access internal files: created in the system session, then read, written and locked
// byte by byte with raw page access.
#include "engine/system/direct_access_file.h"

#include <algorithm>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"
#include "engine/system/internal_file.h"

namespace vlm {

void TVLMInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
  if (firstPage_ < 0)
    throw EVLMException(20156, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
}

int32_t TVLMInternalDBDirectAccessFile::Size() const {
  CheckOpen("GetSize");
  return size_;
}

int32_t TVLMInternalDBDirectAccessFile::Create(int32_t size) {
  // Create refuses an open object. Its state is set only after every page has been added, so a
  // failure partway leaves it closed.
  if (firstPage_ >= 0)
    throw EVLMException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {firstPage_});
  CheckInternalFilePages(pages_);
  if (size < 0)
    throw EVLMException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {0, 0, size});
  const uint32_t usable = pages_.UsablePageSize();
  // These are the pages needed, rounded up, for the prefix plus the data. With 4000 usable bytes
  // per page, a size of 4000 still takes two pages because the prefix uses room on the first.
  const size_t needed = (static_cast<size_t>(size) + kVLMInternalPrefixSize + usable - 1) / usable;
  std::vector<int32_t> chain;
  TVLMPageHold previous;
  for (size_t i = 0; i < needed; ++i) {
    TVLMPageHold page(pages_.AddPage(kVLMSystemSession, pageType_));
    page->SetStoredPlain(true);
    if (i == 0) {
      // The first page opens with the prefix: its own length in byte 0, then the size.
      page->Data()[0] = kVLMInternalPrefixSize;
      PutI32(page->Data() + 1, size);  // bytes 5..9 stay zero
    } else {
      previous->SetNextPageNo(page->PageNo());
    }
    chain.push_back(page->PageNo());
    // Keeping the hold on this page lets the next iteration write its link to the page that
    // follows.
    previous = std::move(page);
  }
  firstPage_ = chain.front();
  size_ = size;
  chain_ = std::move(chain);
  return firstPage_;
}

void TVLMInternalDBDirectAccessFile::Open(int32_t firstPage) {
  CheckInternalFilePages(pages_);
  uint8_t prefix[5];
  // Only the prefix is read here, past the page header; the size comes from its bytes 1..4.
  pages_.ReadPagePartial(firstPage, kVLMPageHeaderSize, sizeof prefix, prefix);
  const int32_t size = GetI32(prefix + 1);
  std::vector<int32_t> chain;
  TVLMChainWalk walk(pages_);
  for (int32_t n = firstPage; n != -1;) {
    // A link back into the chain, or a chain longer than the file, can only be damage.
    if (!walk.Visit(n)) throw EVLMException(20237, "Invalid database format");
    uint8_t header[kVLMPageHeaderSize];
    pages_.ReadPagePartial(n, 0, sizeof header, header);
    // In the page header, bytes 8..9 hold the page type and bytes 10..13 the next page number; -1
    // ends the chain.
    const uint16_t type = GetU16(header + 8);
    if (type != pageType_)
      throw EVLMException(20155, "Invalid PageType found: %d but wanted: %d", {type, pageType_});
    chain.push_back(n);
    n = GetI32(header + 10);
  }
  // The stored size is trusted only as far as the chain can hold it.
  const uint32_t usable = pages_.UsablePageSize();
  // The size plus the prefix must fit in the chain's pages. With 3 pages of 4000 usable bytes, any
  // size that needs a fourth page is rejected.
  if (size < 0 ||
      (static_cast<uint64_t>(size) + kVLMInternalPrefixSize + usable - 1) / usable > chain.size())
    throw EVLMException(
        20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
        {static_cast<uint64_t>(chain.size()) * usable - kVLMInternalPrefixSize, size});
  firstPage_ = firstPage;
  size_ = size;
  chain_ = std::move(chain);
}

void TVLMInternalDBDirectAccessFile::Close() {
  firstPage_ = -1;
  size_ = 0;
  chain_.clear();
}

void TVLMInternalDBDirectAccessFile::CheckPosition(int32_t position) const {
  // A position equal to size_ is allowed, so a zero-length read or write at the end passes.
  if (position < 0 || position > size_)
    throw EVLMException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {size_, position});
}

int64_t TVLMInternalDBDirectAccessFile::FilePosition(int32_t position) const {
  const uint32_t usable = pages_.UsablePageSize();
  // A logical position is shifted by the prefix, then split into a chain index and an offset. With
  // 4000 usable bytes, position 4000 minus the prefix size is the first byte of the second page.
  const int64_t p = int64_t{position} + kVLMInternalPrefixSize;
  return pages_.DataBytePosition(chain_[static_cast<size_t>(p / usable)],
                                 static_cast<uint32_t>(p % usable));
}

template <typename Visit>
bool TVLMInternalDBDirectAccessFile::ForEachPiece(int32_t position, int32_t count,
                                                  Visit visit) const {
  const uint32_t usable = pages_.UsablePageSize();
  int64_t p = int64_t{position} + kVLMInternalPrefixSize;
  int64_t left = count;
  int32_t done = 0;
  while (left > 0) {
    // Pieces end at page boundaries. With 4000 usable bytes, 25 bytes from offset 3990 are visited
    // as 10 bytes on one page, then 15 on the next; done is the piece's offset in the caller's
    // buffer.
    const int64_t inPage = std::min<int64_t>(left, usable - p % usable);
    const int32_t pageNo = chain_[static_cast<size_t>(p / usable)];
    if (!visit(pageNo, static_cast<uint32_t>(p % usable), static_cast<uint32_t>(inPage), done))
      return false;
    p += inPage;
    left -= inPage;
    done += static_cast<int32_t>(inPage);
  }
  return true;
}

void TVLMInternalDBDirectAccessFile::Read(int32_t position, void* buffer, int32_t count) {
  CheckOpen("Read");
  CheckPosition(position);
  // The end is computed in 64 bits so that position + count cannot wrap around the size check.
  if (count < 0 || int64_t{position} + count > size_)
    throw EVLMException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {size_, int64_t{position} + count});
  auto* out = static_cast<uint8_t*>(buffer);
  ForEachPiece(position, count,
               [&](int32_t pageNo, uint32_t offset, uint32_t length, int32_t done) {
                 // Offsets inside the page are shifted past the page header, which is not part of
                 // the file's data.
                 pages_.ReadPagePartial(pageNo, kVLMPageHeaderSize + offset, length, out + done);
                 return true;
               });
}

void TVLMInternalDBDirectAccessFile::Write(int32_t position, const void* buffer, int32_t count) {
  CheckOpen("Write");
  CheckPosition(position);
  if (count < 0 || int64_t{position} + count > size_)
    throw EVLMException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {size_, position, count});
  const auto* in = static_cast<const uint8_t*>(buffer);
  ForEachPiece(position, count,
               [&](int32_t pageNo, uint32_t offset, uint32_t length, int32_t done) {
                 pages_.WritePagePartial(pageNo, kVLMPageHeaderSize + offset, length, in + done);
                 return true;
               });
}

TVLMByteLock TVLMInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  // Both whole-file locks use the first page's position in the database file: LockFile through
  // TVLMByteLock::Wait, TryLockFile through TVLMByteLock::Try.
  return TVLMByteLock::Wait(pages_.Header().File(), pages_.PageOffset(firstPage_));
}

TVLMByteLock TVLMInternalDBDirectAccessFile::TryLockFile() {
  CheckOpen("LockFile");
  return TVLMByteLock::Try(pages_.Header().File(), pages_.PageOffset(firstPage_));
}

bool TVLMInternalDBDirectAccessFile::LockByte(int32_t position) {
  CheckOpen("LockByte");
  CheckPosition(position);
  // CheckPosition lets position == size_ through, so this returns false there instead of locking
  // the byte after the file.
  if (position >= size_) return false;
  return pages_.Header().File().LockByte(FilePosition(position));
}

bool TVLMInternalDBDirectAccessFile::UnlockByte(int32_t position) {
  CheckOpen("UnlockByte");
  CheckPosition(position);
  if (position >= size_) return false;
  return pages_.Header().File().UnlockByte(FilePosition(position));
}

bool TVLMInternalDBDirectAccessFile::IsByteLocked(int32_t position) {
  return IsRegionLocked(position, 1);
}

bool TVLMInternalDBDirectAccessFile::IsRegionLocked(int32_t position, int32_t count) {
  CheckOpen("IsRegionLocked");
  CheckPosition(position);
  // An empty or overrunning region counts as not locked instead of raising.
  if (count <= 0 || int64_t{position} + count > size_) return false;
  bool locked = false;
  ForEachPiece(position, count, [&](int32_t pageNo, uint32_t offset, uint32_t length, int32_t) {
    locked = pages_.IsPageRegionLocked(pageNo, offset, length);
    // The walk stops at the first piece reported locked, so any locked piece makes the whole
    // region count as locked.
    return !locked;
  });
  return locked;
}

bool TVLMInternalDBDirectAccessFile::LockRegion(int32_t position, int32_t count) {
  CheckOpen("LockRegion");
  CheckPosition(position);
  if (count <= 0 || int64_t{position} + count > size_) return false;
  std::vector<std::pair<int32_t, std::pair<uint32_t, uint32_t>>> taken;
  bool ok =
      ForEachPiece(position, count, [&](int32_t pageNo, uint32_t offset, uint32_t length, int32_t) {
        if (!pages_.LockPageByte(pageNo, offset, length)) return false;
        taken.push_back({pageNo, {offset, length}});
        return true;
      });
  // When a piece cannot be locked, the pieces this call already locked are released before
  // returning false.
  if (!ok)
    for (const auto& [pageNo, piece] : taken)
      pages_.UnlockPageByte(pageNo, piece.first, piece.second);
  return ok;
}

bool TVLMInternalDBDirectAccessFile::UnlockRegion(int32_t position, int32_t count) {
  CheckOpen("UnlockRegion");
  CheckPosition(position);
  if (count <= 0 || int64_t{position} + count > size_) return false;
  bool all = true;
  ForEachPiece(position, count, [&](int32_t pageNo, uint32_t offset, uint32_t length, int32_t) {
    // The unlock is written before && so that every piece is unlocked even after one fails; the
    // result is true only when all of them succeed.
    all = pages_.UnlockPageByte(pageNo, offset, length) && all;
    return true;
  });
  return all;
}

}  // namespace vlm
