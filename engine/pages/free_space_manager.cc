#include "engine/pages/free_space_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/pages/page.h"

namespace vlm {
namespace {

constexpr uint16_t kPfs = static_cast<uint16_t>(TVLMPageType::PFS);
constexpr uint16_t kEam = static_cast<uint16_t>(TVLMPageType::EAM);

// Restores the in-memory header counts when a locked step fails half-way, so the next step
// re-reads them from the file instead of trusting half-applied values.
struct HeaderStep {
  TVLMDatabaseHeader& header;
  int32_t code;
  int32_t pageCount = 0;
  int32_t lastUsed = 0;
  HeaderStep(TVLMDatabaseHeader& h, int32_t c) : header(h), code(c) {
    header.LockHeader(code);
    try {
      header.ReadMainHeader();
    } catch (...) {
      header.UnlockHeader();
      throw;
    }
    pageCount = header.MainHeader().PageCount;
    lastUsed = header.MainHeader().LastUsedPageNo;
  }
  // Writes the main header when the counts changed.
  void Finish() {
    const TVLMMainHeader& m = header.MainHeader();
    if (m.PageCount != pageCount || m.LastUsedPageNo != lastUsed) header.WriteMainHeader();
  }
  ~HeaderStep() {
    try {
      header.UnlockHeader();
    } catch (...) {
    }
  }
};

}  // namespace

int32_t TVLMDatabaseFreeSpaceManager::PagesPerExtent() const {
  return header_.MainHeader().PageCountInExtent;
}
int32_t TVLMDatabaseFreeSpaceManager::PagesPerPfs() const {
  return 8 * static_cast<int32_t>(header_.PageSize() - kVLMPageHeaderSize);
}
int32_t TVLMDatabaseFreeSpaceManager::ExtentsPerEam() const {
  return 4 * static_cast<int32_t>(header_.PageSize() - kVLMPageHeaderSize);
}
int32_t TVLMDatabaseFreeSpaceManager::PagesPerEam() const {
  return ExtentsPerEam() * PagesPerExtent();
}

int32_t TVLMDatabaseFreeSpaceManager::PfsPageNo(int32_t index) const {
  return static_cast<int32_t>(int64_t{index} * PagesPerPfs());
}

int32_t TVLMDatabaseFreeSpaceManager::EamPageNo(int32_t index) const {
  int64_t n = int64_t{index} * PagesPerEam();
  if (n % PagesPerPfs() == 0) ++n;
  return static_cast<int32_t>(n);
}

bool TVLMDatabaseFreeSpaceManager::IsSystemPage(int32_t n) const {
  const int64_t p = PagesPerPfs(), s = PagesPerEam();
  if (n < 0) return false;
  if (n % p == 0 || n % s == 0) return true;
  return (n - 1) % p == 0 && (n - 1) % s == 0;
}

void TVLMDatabaseFreeSpaceManager::CheckAddressable(int32_t pageNo, int32_t code) const {
  const int32_t count = header_.MainHeader().PageCount;
  if (pageNo < 0 || pageNo >= count)
    throw EVLMException(code, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, count});
}

TVLMDatabaseFreeSpaceManager::Buffer TVLMDatabaseFreeSpaceManager::ReadMapPage(
    int32_t pageNo, uint16_t expectedType, int32_t wrongTypeCode) {
  Buffer page(header_.PageSize());
  const int64_t offset = header_.PageBase() + int64_t{pageNo} * header_.PageSize();
  size_t n = header_.File().ReadBuffer(page.data(), offset, page.size(), wrongTypeCode);
  if (n != page.size())
    throw EVLMException(wrongTypeCode, "Cannot read map page %d: the file ends before it",
                        {pageNo});
  uint16_t type = GetU16(page.data() + 8);
  if (type != expectedType) RaiseWrongPageType(wrongTypeCode, type, expectedType);
  return page;
}

void TVLMDatabaseFreeSpaceManager::WriteMapPage(int32_t pageNo, Buffer& page) {
  PutI32(page.data() + 4, NextModificationCounter(GetI32(page.data() + 4)));
  PutU32(page.data() + 14, 0);  // map pages carry no checksum and no cipher
  page[20] = 0;
  const int64_t offset = header_.PageBase() + int64_t{pageNo} * header_.PageSize();
  header_.File().WriteBuffer(page.data(), offset, page.size(), 10469);
}

TVLMDatabaseFreeSpaceManager::Buffer TVLMDatabaseFreeSpaceManager::NewMapPage(uint16_t type) const {
  Buffer page(header_.PageSize(), 0);
  InitPageHeader(page.data(), type, static_cast<int32_t>(EngineRandomBelow(0x3FFFFFFF)));
  page[kVLMPageHeaderSize] = 1;
  return page;
}

int32_t TVLMDatabaseFreeSpaceManager::AllocatePage() {
  HeaderStep step(header_, 20231);
  int32_t pageNo = -1;
  if (!FindFreePage(pageNo)) pageNo = Grow();
  TVLMMainHeader& m = header_.MainHeader();
  if (pageNo > m.LastUsedPageNo) m.LastUsedPageNo = pageNo;
  step.Finish();
  return pageNo;
}

bool TVLMDatabaseFreeSpaceManager::FindFreePage(int32_t& pageNo) {
  const TVLMMainHeader& m = header_.MainHeader();
  if (m.LastUsedPageNo == -1) return false;
  const int32_t lastEam = std::max(m.PageCount - 1, 0) / PagesPerEam();
  bool found = ProbeEam(lastEam, pageNo);
  for (int32_t k = 0; !found && k < lastEam; ++k) found = ProbeEam(k, pageNo);
  if (found) SetPageUsed(pageNo, true);
  return found;
}

bool TVLMDatabaseFreeSpaceManager::ProbeEam(int32_t eamIndex, int32_t& pageNo) {
  Buffer eam = ReadMapPage(EamPageNo(eamIndex), kEam, 30423);
  const uint8_t* data = eam.data() + kVLMPageHeaderSize;
  const size_t dataSize = eam.size() - kVLMPageHeaderSize;
  size_t j = 0;
  while (j < dataSize && data[j] == 0xFF) ++j;
  if (j == dataSize) return false;
  int pair = 0;
  while (pair < 4 && (data[j] >> (2 * pair + 1)) & 1) ++pair;
  if (pair == 4) return false;
  const int64_t extent = int64_t{eamIndex} * ExtentsPerEam() + int64_t(j) * 4 + pair;
  const int64_t e = PagesPerExtent(), p = PagesPerPfs();
  const int32_t pageCount = header_.MainHeader().PageCount;
  int64_t firstPfs = extent * e / p;
  int64_t lastPfs = (extent * e + e - 1) / p;
  if (firstPfs * p >= pageCount) return false;
  while (lastPfs * p >= pageCount) --lastPfs;
  int64_t candidate = -1;
  for (int64_t f = firstPfs; f <= lastPfs; ++f) {
    Buffer pfs = ReadMapPage(static_cast<int32_t>(f * p), kPfs, 30423);
    const uint8_t* bits = pfs.data() + kVLMPageHeaderSize;
    size_t b = 0;
    while (b < dataSize && bits[b] == 0xFF) ++b;
    if (b == dataSize) continue;
    int bit = 0;
    while ((bits[b] >> bit) & 1) ++bit;
    candidate = f * p + int64_t(b) * 8 + bit;
  }
  if (candidate < 0 || candidate >= pageCount) return false;
  pageNo = static_cast<int32_t>(candidate);
  return true;
}

int32_t TVLMDatabaseFreeSpaceManager::GrowthAmount() const {
  const int32_t count = header_.MainHeader().PageCount;
  return count == 0 ? 6 : std::max(count / 10, PagesPerExtent());
}

int32_t TVLMDatabaseFreeSpaceManager::Grow() {
  TVLMMainHeader& m = header_.MainHeader();
  const int32_t oldCount = m.PageCount;
  const int32_t lastPfs = oldCount == 0 ? -1 : std::max(oldCount - 1, 0) / PagesPerPfs();
  const int32_t lastEam = oldCount == 0 ? -1 : std::max(oldCount - 1, 0) / PagesPerEam();

  int32_t candidate = m.LastUsedPageNo + 1;
  while (IsSystemPage(candidate)) ++candidate;
  int32_t g = GrowthAmount();
  if (candidate >= oldCount + g) g = candidate - oldCount + 1;
  while (IsSystemPage(oldCount + g - 1)) ++g;
  ExtendFile(g);

  const int32_t newLastPfs = (m.PageCount - 1) / PagesPerPfs();
  const int32_t newLastEam = (m.PageCount - 1) / PagesPerEam();
  std::vector<int32_t> newPfs, newEam;
  for (int32_t k = lastPfs + 1; k <= newLastPfs; ++k) {
    Buffer page = NewMapPage(kPfs);
    WriteMapPage(PfsPageNo(k), page);
    newPfs.push_back(PfsPageNo(k));
  }
  for (int32_t k = lastEam + 1; k <= newLastEam; ++k) {
    Buffer page = NewMapPage(kEam);
    WriteMapPage(EamPageNo(k), page);
    newEam.push_back(EamPageNo(k));
  }
  m.LastUsedPageNo = candidate;
  while (IsSystemPage(m.LastUsedPageNo)) ++m.LastUsedPageNo;
  for (int32_t eam : newEam) SetPfsBit(eam, true);
  for (int32_t pfs : newPfs) RecomputeEamEntry(pfs);
  for (int32_t eam : newEam) RecomputeEamEntry(eam);
  SetPageUsed(m.LastUsedPageNo, true);
  return m.LastUsedPageNo;
}

void TVLMDatabaseFreeSpaceManager::SetPageUsed(int32_t pageNo, bool used) {
  SetPfsBit(pageNo, used);
  RecomputeEamEntry(pageNo);
}

bool TVLMDatabaseFreeSpaceManager::IsPageUsed(int32_t pageNo) {
  CheckAddressable(pageNo, 30430);
  const int32_t p = PagesPerPfs();
  Buffer pfs = ReadMapPage(pageNo / p * p, kPfs, 30424);
  const int32_t r = pageNo % p;
  return (pfs[kVLMPageHeaderSize + r / 8] >> (r % 8)) & 1;
}

void TVLMDatabaseFreeSpaceManager::SetPfsBit(int32_t pageNo, bool used) {
  CheckAddressable(pageNo, 30430);
  const int32_t p = PagesPerPfs();
  const int32_t pfsNo = pageNo / p * p;
  Buffer pfs = ReadMapPage(pfsNo, kPfs, 30424);
  const int32_t r = pageNo % p;
  uint8_t& byte = pfs[kVLMPageHeaderSize + r / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (r % 8));
  const bool isUsed = byte & mask;
  if (used && isUsed) throw EVLMException(30425, "Page: %d already used", {pageNo});
  if (!used && !isUsed) throw EVLMException(30427, "Page: %d already free", {pageNo});
  byte = used ? (byte | mask) : (byte & ~mask);
  WriteMapPage(pfsNo, pfs);
}

void TVLMDatabaseFreeSpaceManager::RecomputeEamEntry(int32_t pageNo) {
  CheckAddressable(pageNo, 30431);
  const int32_t e = PagesPerExtent(), p = PagesPerPfs(), q = ExtentsPerEam();
  const int64_t extent = pageNo / e;
  const int32_t eamNo = EamPageNo(static_cast<int32_t>(extent / q));
  Buffer eam = ReadMapPage(eamNo, kEam, 30428);
  const TVLMMainHeader& m = header_.MainHeader();

  int used = 0, freeCount = 0;
  int32_t loadedPfs = -1;
  Buffer pfs;
  for (int64_t n = extent * e; n < extent * e + e && !(used > 0 && freeCount > 0); ++n) {
    const int32_t pfsNo = static_cast<int32_t>(n / p * p);
    if (pfsNo > m.LastUsedPageNo || pfsNo >= m.PageCount) {
      ++freeCount;
      continue;
    }
    if (pfsNo != loadedPfs) {
      pfs = ReadMapPage(pfsNo, kPfs, 30430);
      loadedPfs = pfsNo;
    }
    const int64_t r = n % p;
    if ((pfs[kVLMPageHeaderSize + r / 8] >> (r % 8)) & 1)
      ++used;
    else
      ++freeCount;
  }
  const uint8_t entry = (used > 0 && freeCount == 0) ? 3 : (used + freeCount > 0 ? 1 : 0);
  const int64_t j = extent % q;
  uint8_t& byte = eam[kVLMPageHeaderSize + j / 4];
  const int shift = 2 * static_cast<int>(j % 4);
  const uint8_t updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (entry << shift));
  if (updated == byte) return;
  byte = updated;
  WriteMapPage(eamNo, eam);
}

int32_t TVLMDatabaseFreeSpaceManager::HighestUsedPage() {
  const TVLMMainHeader& m = header_.MainHeader();
  if (m.PageCount == 0) return -1;
  const int32_t p = PagesPerPfs();
  for (int32_t k = (m.PageCount - 1) / p; k >= 0; --k) {
    Buffer pfs = ReadMapPage(PfsPageNo(k), kPfs, 30432);
    const uint8_t* bits = pfs.data() + kVLMPageHeaderSize;
    for (int32_t b = static_cast<int32_t>(pfs.size() - kVLMPageHeaderSize) - 1; b >= 0; --b) {
      if (bits[b] == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!((bits[b] >> bit) & 1)) continue;
        const int32_t n = PfsPageNo(k) + b * 8 + bit;
        if (!IsSystemPage(n)) return n;
      }
    }
  }
  return -1;
}

void TVLMDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  HeaderStep step(header_, 20232);
  SetPageUsed(pageNo, false);
  TVLMMainHeader& m = header_.MainHeader();
  m.LastUsedPageNo = HighestUsedPage();
  const int32_t g = GrowthAmount();
  const int32_t freeTail = m.PageCount - m.LastUsedPageNo - 1;
  if (freeTail >= g) {
    int32_t cut = freeTail / g * g;
    // Never leave a map page as the last page of the file.
    while (cut > 0 && m.PageCount - cut - 1 >= 0 && IsSystemPage(m.PageCount - cut - 1)) --cut;
    if (cut > 0) CutFile(cut);
  }
  step.Finish();
}

void TVLMDatabaseFreeSpaceManager::TruncateFreeTail() {
  HeaderStep step(header_, 20232);
  TVLMMainHeader& m = header_.MainHeader();
  int32_t cut = m.PageCount - 1 - m.LastUsedPageNo;
  while (cut > 0 && m.PageCount - cut - 1 >= 0 && IsSystemPage(m.PageCount - cut - 1)) --cut;
  if (cut > 0) CutFile(cut);
  step.Finish();
}

void TVLMDatabaseFreeSpaceManager::ExtendFile(int32_t pages) {
  TVLMMainHeader& m = header_.MainHeader();
  const int32_t newCount = m.PageCount + pages;
  header_.File().SetSize(header_.PageBase() + int64_t{newCount} * header_.PageSize());
  m.PageCount = newCount;
}

void TVLMDatabaseFreeSpaceManager::CutFile(int32_t pages) {
  TVLMMainHeader& m = header_.MainHeader();
  const int32_t newCount = m.PageCount - pages;
  header_.File().SetSize(header_.PageBase() + int64_t{newCount} * header_.PageSize());
  m.PageCount = newCount;
  header_.WriteMainHeader();
}

}  // namespace vlm
