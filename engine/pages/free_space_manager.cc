// The free-space maps of a database file: finding a free page, growing the file, freeing pages
// and cutting the free tail, each as one recorded step under the header lock.
#include "engine/pages/free_space_manager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "engine/file/byte_order.h"
#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/pages/page.h"

namespace vlm {
namespace {

constexpr uint16_t kPfs = static_cast<uint16_t>(TVLMPageType::PFS);
constexpr uint16_t kEam = static_cast<uint16_t>(TVLMPageType::EAM);
constexpr int64_t kMaxPageCount = std::numeric_limits<int32_t>::max();

}  // namespace

// One change of the maps under the header lock. It refreshes the header counts when it starts
// and remembers what it changes in the file: the image of every map page before its first
// write, whether it grew the file, whether it wrote the header. Finish writes the header when
// the counts changed. A step left by an exception writes those images and the header back and
// gives the file its old size, so a failed allocation or free changes nothing; when that fails
// too, the manager is marked damaged. Cutting the file ends what can be put back: it is always
// the last change of its step.
class TVLMDatabaseFreeSpaceManager::Step {
 public:
  Step(TVLMDatabaseFreeSpaceManager& manager, int32_t lockCode)
      : manager_(manager), header_(manager.header_) {
    // A file only we write holds no newer counts than ours, and no one else takes numbers
    // from its maps: the lock and the fresh read are for shared files.
    if (!manager_.keepPages_) {
      lock_.emplace(header_, lockCode);
      header_.ReadMainHeader();
    }
    original_ = header_.MainHeader();
    manager_.imageCount_ = 0;
    manager_.step_ = this;
  }
  ~Step() {
    manager_.step_ = nullptr;
    if (!done_) Undo();
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

  const Buffer* Cached(int64_t pageNo) const {
    const MapImage* image = Find(pageNo);
    return image == nullptr || image->current.empty() ? nullptr : &image->current;
  }
  const Buffer& Remember(int64_t pageNo, const Buffer& page) {
    return Entry(pageNo).current = page;
  }
  // Called before a map page is written: a write that fails may still have reached the file.
  // Until the first write the file holds what was read, so that is the image to put back.
  // `kept` is the manager's kept copy of the page, which then holds that image; `deferred`
  // says the write changes only that copy.
  void BeforeWrite(int64_t pageNo, bool created, const Buffer* kept, bool deferred) {
    MapImage& image = Entry(pageNo);
    if (created) image.created = true;
    if (!image.written && !image.created) image.original = kept ? *kept : image.current;
    image.written = true;
    if (deferred) image.deferred = true;
  }
  // Only a step without kept pages reads its pages back from here.
  void AfterWrite(int64_t pageNo, const Buffer& page) {
    if (!manager_.keepPages_) Entry(pageNo).current = page;
  }
  void BeforeGrow() { grown_ = true; }
  void WriteHeader() {
    headerWritten_ = true;
    header_.WriteMainHeader();
    written_ = header_.MainHeader();
    writtenValid_ = true;
  }
  void Finish() {
    const TVLMMainHeader& m = header_.MainHeader();
    const TVLMMainHeader& last = writtenValid_ ? written_ : original_;
    if (m.PageCount != last.PageCount || m.LastUsedPageNo != last.LastUsedPageNo) {
      // Under a journal on a file only we write, the next commit writes the header anyway, and
      // a process that dies first leaves the journal, which holds the header as it was.
      if (manager_.deferHeader_ && manager_.keepPages_)
        header_.DeferCountsWrite();
      else
        WriteHeader();
    }
    done_ = true;
  }
  // After the file was cut nothing of the step can be put back.
  void Done() { done_ = true; }

 private:
  const MapImage* Find(int64_t pageNo) const {
    for (size_t i = 0; i < manager_.imageCount_; ++i)
      if (manager_.images_[i].pageNo == pageNo) return &manager_.images_[i];
    return nullptr;
  }
  MapImage& Entry(int64_t pageNo) {
    if (const MapImage* found = Find(pageNo)) return const_cast<MapImage&>(*found);
    if (manager_.imageCount_ == manager_.images_.size()) manager_.images_.emplace_back();
    MapImage& image = manager_.images_[manager_.imageCount_++];
    image.pageNo = pageNo;
    image.original.clear();
    image.current.clear();
    image.written = image.created = image.deferred = false;
    return image;
  }

  void Undo() noexcept {
    bool ok = true;
    auto attempt = [&](auto&& action) {
      try {
        action();
      } catch (...) {
        ok = false;
      }
    };
    TVLMDatabaseFile& file = header_.File();
    const int64_t pageSize = header_.Geometry().PageSize;
    bool wroteFile = false;
    for (size_t i = 0; i < manager_.imageCount_; ++i) {
      MapImage& image = manager_.images_[i];
      const int64_t pageNo = image.pageNo;
      if (!image.written) continue;
      if (image.deferred) {
        // The file never saw this step's bytes: putting the kept copy back undoes it.
        if (image.created) {
          manager_.kept_.erase(pageNo);
          manager_.dirty_.erase(pageNo);
        } else if (!image.original.empty()) {
          manager_.kept_[pageNo] = image.original;
        }
        continue;
      }
      wroteFile = true;
      if (image.created || image.original.empty()) continue;
      attempt([&, &original = image.original] {
        file.WriteBuffer(original.data(), header_.PageBase() + pageNo * pageSize, original.size(),
                         10469);
      });
    }
    // The images written back and a failed write leave the kept map pages in doubt. Changed
    // pages not yet written cannot be read again from the file: the maps are then in doubt.
    if (wroteFile) {
      if (manager_.dirty_.empty())
        manager_.kept_.clear();
      else
        ok = false;
    }
    header_.MainHeader() = original_;
    if (headerWritten_) attempt([&] { header_.WriteMainHeader(); });
    if (grown_)
      attempt([&] { file.SetSize(header_.PageBase() + int64_t{original_.PageCount} * pageSize); });
    if (!ok) manager_.damaged_ = true;
  }

  TVLMDatabaseFreeSpaceManager& manager_;
  TVLMDatabaseHeader& header_;
  std::optional<TVLMHeaderLock> lock_;
  TVLMMainHeader original_;
  TVLMMainHeader written_;
  bool writtenValid_ = false;
  bool grown_ = false;
  bool headerWritten_ = false;
  bool done_ = false;
};

int32_t TVLMDatabaseFreeSpaceManager::PagesPerExtent() const {
  return static_cast<int32_t>(header_.Geometry().PagesPerExtent);
}
int32_t TVLMDatabaseFreeSpaceManager::PagesPerPfs() const {
  return static_cast<int32_t>(header_.Geometry().PagesPerPfs);
}
int32_t TVLMDatabaseFreeSpaceManager::ExtentsPerEam() const {
  return static_cast<int32_t>(header_.Geometry().ExtentsPerEam);
}
int32_t TVLMDatabaseFreeSpaceManager::PagesPerEam() const {
  return static_cast<int32_t>(header_.Geometry().PagesPerEam);
}

int32_t TVLMDatabaseFreeSpaceManager::PfsPageNo(int32_t index) const {
  return static_cast<int32_t>(int64_t{index} * header_.Geometry().PagesPerPfs);
}

int32_t TVLMDatabaseFreeSpaceManager::EamPageNo(int32_t index) const {
  return static_cast<int32_t>(EamPosition(index));
}

int64_t TVLMDatabaseFreeSpaceManager::EamPosition(int64_t index) const {
  const TVLMPageGeometry& g = header_.Geometry();
  int64_t n = index * g.PagesPerEam;
  if (g.PagesPerPfs > 0 && n % g.PagesPerPfs == 0) ++n;
  return n;
}

bool TVLMDatabaseFreeSpaceManager::IsSystemPage(int32_t n) const {
  return IsSystem(n);
}

bool TVLMDatabaseFreeSpaceManager::IsSystem(int64_t n) const {
  const int64_t p = header_.Geometry().PagesPerPfs, s = header_.Geometry().PagesPerEam;
  if (n < 0 || p <= 0 || s <= 0) return false;
  if (n % p == 0 || n % s == 0) return true;
  return (n - 1) % p == 0 && (n - 1) % s == 0;
}

void TVLMDatabaseFreeSpaceManager::CheckAddressable(int64_t pageNo, int32_t code) const {
  const int32_t count = header_.MainHeader().PageCount;
  if (pageNo < 0 || pageNo >= count)
    throw EVLMException(code, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, count});
}

const TVLMDatabaseFreeSpaceManager::Buffer& TVLMDatabaseFreeSpaceManager::ReadMapPage(
    int64_t pageNo, uint16_t expectedType, int32_t wrongTypeCode) {
  // Kept pages are what the file holds (or will hold): a step writes them as it goes.
  const Buffer* cached = nullptr;
  if (keepPages_) {
    auto it = kept_.find(pageNo);
    if (it != kept_.end()) cached = &it->second;
  } else if (step_) {
    cached = step_->Cached(pageNo);
  }
  if (cached) {
    const uint16_t type = GetU16(cached->data() + 8);
    if (type != expectedType) RaiseWrongPageType(wrongTypeCode, type, expectedType);
    return *cached;
  }
  read_.resize(static_cast<size_t>(header_.Geometry().PageSize));
  const int64_t offset = header_.PageBase() + pageNo * header_.Geometry().PageSize;
  size_t n = header_.File().ReadBuffer(read_.data(), offset, read_.size(), wrongTypeCode);
  if (n != read_.size())
    throw EVLMException(wrongTypeCode, "Cannot read map page %d: the file ends before it",
                        {pageNo});
  const uint16_t type = GetU16(read_.data() + 8);
  if (type != expectedType) RaiseWrongPageType(wrongTypeCode, type, expectedType);
  if (keepPages_) return kept_[pageNo] = read_;
  if (step_) return step_->Remember(pageNo, read_);
  return read_;
}

void TVLMDatabaseFreeSpaceManager::KeepMapPages(bool keep) {
  if (keep == keepPages_) return;
  keepPages_ = keep;
  ForgetMapPages();
}

void TVLMDatabaseFreeSpaceManager::WriteMapPage(int64_t pageNo, Buffer& page, bool created) {
  PutI32(page.data() + 4, NextModificationCounter(GetI32(page.data() + 4)));
  PutU32(page.data() + 14, 0);  // map pages carry no checksum and no cipher
  page[20] = 0;
  const bool deferred = deferWrites_ && keepPages_;
  if (step_) {
    const Buffer* kept = nullptr;
    if (keepPages_) {
      auto it = kept_.find(pageNo);
      if (it != kept_.end()) kept = &it->second;
    }
    step_->BeforeWrite(pageNo, created, kept, deferred);
  }
  if (deferred) {
    kept_[pageNo] = page;  // an assignment: both buffers keep their storage
    dirty_.insert(pageNo);
    return;
  }
  const int64_t offset = header_.PageBase() + pageNo * header_.Geometry().PageSize;
  try {
    header_.File().WriteBuffer(page.data(), offset, page.size(), 10469);
  } catch (...) {
    // The write may or may not have reached the file.
    if (!dirty_.count(pageNo)) kept_.erase(pageNo);
    throw;
  }
  if (step_) step_->AfterWrite(pageNo, page);
  if (keepPages_) {
    kept_[pageNo] = page;
    dirty_.erase(pageNo);
  }
}

void TVLMDatabaseFreeSpaceManager::WriteDirtyMapPages() {
  const int64_t pageSize = header_.Geometry().PageSize;
  while (!dirty_.empty()) {
    const int64_t pageNo = *dirty_.begin();
    auto it = kept_.find(pageNo);
    if (it != kept_.end())
      header_.File().WriteBuffer(it->second.data(), header_.PageBase() + pageNo * pageSize,
                                 it->second.size(), 10469);
    dirty_.erase(dirty_.begin());
  }
}

TVLMDatabaseFreeSpaceManager::Buffer TVLMDatabaseFreeSpaceManager::NewMapPage(uint16_t type) const {
  Buffer page(static_cast<size_t>(header_.Geometry().PageSize), 0);
  InitPageHeader(page.data(), type, static_cast<int32_t>(EngineRandomBelow(0x3FFFFFFF)));
  page[kVLMPageHeaderSize] = 1;
  return page;
}

int32_t TVLMDatabaseFreeSpaceManager::AllocatePage() {
  Step step(*this, 20231);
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
  const int64_t lastEam = std::max<int64_t>(m.PageCount - 1, 0) / header_.Geometry().PagesPerEam;
  bool found = ProbeEam(lastEam, pageNo);
  for (int64_t k = 0; !found && k < lastEam; ++k) found = ProbeEam(k, pageNo);
  if (found) SetPageUsed(pageNo, true);
  return found;
}

bool TVLMDatabaseFreeSpaceManager::ProbeEam(int64_t eamIndex, int32_t& pageNo) {
  const Buffer& eam = ReadMapPage(EamPosition(eamIndex), kEam, 30423);
  const uint8_t* data = eam.data() + kVLMPageHeaderSize;
  const size_t dataSize = eam.size() - kVLMPageHeaderSize;
  size_t j = 0;
  while (j < dataSize && data[j] == 0xFF) ++j;
  if (j == dataSize) return false;
  int pair = 0;
  while (pair < 4 && (data[j] >> (2 * pair + 1)) & 1) ++pair;
  // `eam` is not used past here: reading the PFS pages may replace it.
  if (pair == 4) return false;
  const TVLMPageGeometry& g = header_.Geometry();
  const int64_t extent = eamIndex * g.ExtentsPerEam + int64_t(j) * 4 + pair;
  const int64_t e = g.PagesPerExtent, p = g.PagesPerPfs;
  const int64_t pageCount = header_.MainHeader().PageCount;
  int64_t firstPfs = extent * e / p;
  int64_t lastPfs = (extent * e + e - 1) / p;
  if (firstPfs * p >= pageCount) return false;
  while (lastPfs * p >= pageCount) --lastPfs;
  int64_t candidate = -1;
  for (int64_t f = firstPfs; f <= lastPfs; ++f) {
    const Buffer& pfs = ReadMapPage(f * p, kPfs, 30423);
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

int64_t TVLMDatabaseFreeSpaceManager::GrowthAmount() const {
  const int64_t count = header_.MainHeader().PageCount;
  return count == 0 ? 6 : std::max<int64_t>(count / 10, header_.Geometry().PagesPerExtent);
}

int32_t TVLMDatabaseFreeSpaceManager::Grow() {
  TVLMMainHeader& m = header_.MainHeader();
  const TVLMPageGeometry& geometry = header_.Geometry();
  const int64_t p = geometry.PagesPerPfs, s = geometry.PagesPerEam;
  const int64_t oldCount = m.PageCount;
  const int64_t lastPfs = oldCount == 0 ? -1 : (oldCount - 1) / p;
  const int64_t lastEam = oldCount == 0 ? -1 : (oldCount - 1) / s;

  // A LastUsedPageNo behind the maps (a step that stopped before it wrote the header) must not
  // hand out a page that is in use.
  int64_t candidate = int64_t{m.LastUsedPageNo} + 1;
  while (IsSystem(candidate) || (candidate < oldCount && PfsBit(candidate))) ++candidate;
  int64_t g = GrowthAmount();
  if (candidate >= oldCount + g) g = candidate - oldCount + 1;
  while (IsSystem(oldCount + g - 1)) ++g;
  if (oldCount + g > kMaxPageCount)
    throw EVLMException(30430, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {oldCount + g - 1, oldCount});
  ExtendFile(g);

  const int64_t newLastPfs = (int64_t{m.PageCount} - 1) / p;
  const int64_t newLastEam = (int64_t{m.PageCount} - 1) / s;
  std::vector<int64_t> newPfs, newEam;
  for (int64_t k = lastPfs + 1; k <= newLastPfs; ++k) {
    Buffer page = NewMapPage(kPfs);
    WriteMapPage(k * p, page, true);
    newPfs.push_back(k * p);
  }
  for (int64_t k = lastEam + 1; k <= newLastEam; ++k) {
    Buffer page = NewMapPage(kEam);
    WriteMapPage(EamPosition(k), page, true);
    newEam.push_back(EamPosition(k));
  }
  m.LastUsedPageNo = static_cast<int32_t>(candidate);
  // A new map page's bit and the bit of a page beyond the old end are ours whatever they say: a
  // step that stopped half-way, or a file cut past an EAM page by an older version, can leave
  // them set.
  for (int64_t eam : newEam) SetPfsBit(eam, true, false);
  for (int64_t pfs : newPfs) RecomputeEamEntry(pfs);
  for (int64_t eam : newEam) RecomputeEamEntry(eam);
  SetPfsBit(candidate, true, candidate < oldCount);
  RecomputeEamEntry(candidate);
  return m.LastUsedPageNo;
}

void TVLMDatabaseFreeSpaceManager::SetPageUsed(int32_t pageNo, bool used) {
  SetPfsBit(pageNo, used, true);
  RecomputeEamEntry(pageNo);
}

bool TVLMDatabaseFreeSpaceManager::IsPageUsed(int32_t pageNo) {
  CheckAddressable(pageNo, 30430);
  return PfsBit(pageNo);
}

bool TVLMDatabaseFreeSpaceManager::PfsBit(int64_t pageNo) {
  const int64_t p = header_.Geometry().PagesPerPfs;
  const Buffer& pfs = ReadMapPage(pageNo / p * p, kPfs, 30424);
  const int64_t r = pageNo % p;
  return (pfs[kVLMPageHeaderSize + r / 8] >> (r % 8)) & 1;
}

void TVLMDatabaseFreeSpaceManager::SetPfsBit(int64_t pageNo, bool used, bool strict) {
  CheckAddressable(pageNo, 30430);
  const int64_t p = header_.Geometry().PagesPerPfs;
  const int64_t pfsNo = pageNo / p * p;
  Buffer& pfs = work_;
  pfs = ReadMapPage(pfsNo, kPfs, 30424);
  const int64_t r = pageNo % p;
  uint8_t& byte = pfs[kVLMPageHeaderSize + r / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (r % 8));
  const bool isUsed = byte & mask;
  if (isUsed == used) {
    if (!strict) return;
    if (used) throw EVLMException(30425, "Page: %d already used", {pageNo});
    throw EVLMException(30427, "Page: %d already free", {pageNo});
  }
  byte = used ? (byte | mask) : (byte & ~mask);
  WriteMapPage(pfsNo, pfs);
}

void TVLMDatabaseFreeSpaceManager::RecomputeEamEntry(int64_t pageNo) {
  CheckAddressable(pageNo, 30431);
  const TVLMPageGeometry& g = header_.Geometry();
  const int64_t e = g.PagesPerExtent, p = g.PagesPerPfs, q = g.ExtentsPerEam;
  const int64_t extent = pageNo / e;
  const int64_t eamNo = EamPosition(extent / q);
  const int64_t j = extent % q;
  const int shift = 2 * static_cast<int>(j % 4);
  const uint8_t byte = ReadMapPage(eamNo, kEam, 30428)[kVLMPageHeaderSize + j / 4];
  const TVLMMainHeader& m = header_.MainHeader();

  int64_t used = 0, freeCount = 0;
  int64_t loadedPfs = -1;
  const Buffer* pfs = nullptr;
  for (int64_t n = extent * e; n < extent * e + e && !(used > 0 && freeCount > 0); ++n) {
    const int64_t pfsNo = n / p * p;
    if (n >= m.PageCount || pfsNo > m.LastUsedPageNo) {
      ++freeCount;
      continue;
    }
    if (pfsNo != loadedPfs) {
      pfs = &ReadMapPage(pfsNo, kPfs, 30430);
      loadedPfs = pfsNo;
    }
    const int64_t r = n % p;
    if (((*pfs)[kVLMPageHeaderSize + r / 8] >> (r % 8)) & 1)
      ++used;
    else
      ++freeCount;
  }
  const uint8_t entry = (used > 0 && freeCount == 0) ? 3 : (used + freeCount > 0 ? 1 : 0);
  const uint8_t updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (entry << shift));
  if (updated == byte) return;
  Buffer& eam = work_;
  eam = ReadMapPage(eamNo, kEam, 30428);
  eam[kVLMPageHeaderSize + j / 4] = updated;
  WriteMapPage(eamNo, eam);
}

int32_t TVLMDatabaseFreeSpaceManager::HighestUsedPage() {
  const TVLMMainHeader& m = header_.MainHeader();
  if (m.PageCount == 0) return -1;
  const int64_t p = header_.Geometry().PagesPerPfs;
  for (int64_t k = (int64_t{m.PageCount} - 1) / p; k >= 0; --k) {
    const Buffer& pfs = ReadMapPage(k * p, kPfs, 30432);
    const uint8_t* bits = pfs.data() + kVLMPageHeaderSize;
    for (int64_t b = static_cast<int64_t>(pfs.size() - kVLMPageHeaderSize) - 1; b >= 0; --b) {
      if (bits[b] == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!((bits[b] >> bit) & 1)) continue;
        const int64_t n = k * p + b * 8 + bit;
        // A bit beyond the end of the file is a leftover, not a page in use.
        if (n < m.PageCount && !IsSystem(n)) return static_cast<int32_t>(n);
      }
    }
  }
  return -1;
}

void TVLMDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  Step step(*this, 20232);
  SetPageUsed(pageNo, false);
  TVLMMainHeader& m = header_.MainHeader();
  m.LastUsedPageNo = HighestUsedPage();
  const int64_t g = GrowthAmount();
  const int64_t freeTail = int64_t{m.PageCount} - m.LastUsedPageNo - 1;
  if (freeTail >= g) {
    int64_t cut = freeTail / g * g;
    // Never leave a map page as the last page of the file.
    while (cut > 0 && IsSystem(m.PageCount - cut - 1)) --cut;
    if (cut > 0) CutFile(cut);
  }
  step.Finish();
}

void TVLMDatabaseFreeSpaceManager::TruncateFreeTail() {
  Step step(*this, 20232);
  TVLMMainHeader& m = header_.MainHeader();
  int64_t cut = int64_t{m.PageCount} - 1 - m.LastUsedPageNo;
  while (cut > 0 && IsSystem(m.PageCount - cut - 1)) --cut;
  if (cut > 0) CutFile(cut);
  step.Finish();
}

void TVLMDatabaseFreeSpaceManager::ExtendFile(int64_t pages) {
  TVLMMainHeader& m = header_.MainHeader();
  const int64_t newCount = m.PageCount + pages;
  if (step_) step_->BeforeGrow();
  header_.File().SetSize(header_.PageBase() + newCount * header_.Geometry().PageSize);
  m.PageCount = static_cast<int32_t>(newCount);
}

void TVLMDatabaseFreeSpaceManager::CutFile(int64_t pages) {
  TVLMMainHeader& m = header_.MainHeader();
  const TVLMPageGeometry& g = header_.Geometry();
  const int64_t oldCount = m.PageCount;
  const int64_t newCount = oldCount - pages;
  // The header first: a file longer than its PageCount says is harmless, a shorter one is not.
  m.PageCount = static_cast<int32_t>(newCount);
  step_->WriteHeader();
  for (auto it = kept_.begin(); it != kept_.end();)
    it = it->first >= newCount ? kept_.erase(it) : std::next(it);
  dirty_.erase(dirty_.lower_bound(newCount), dirty_.end());
  header_.File().SetSize(header_.PageBase() + newCount * g.PageSize);
  step_->Done();
  // An EAM page off a PFS position keeps its bit in an earlier PFS page. When the EAM page was
  // cut off and that PFS page stays, clear the bit, or growing again would find it set. Only
  // now: cleared earlier, a failure before the cut would leave a live EAM page marked free.
  try {
    for (int64_t k = newCount / g.PagesPerEam; k <= (oldCount - 1) / g.PagesPerEam; ++k) {
      const int64_t eam = EamPosition(k);
      const int64_t pfsNo = eam / g.PagesPerPfs * g.PagesPerPfs;
      if (eam < newCount || eam >= oldCount || pfsNo >= newCount) continue;
      Buffer pfs = ReadMapPage(pfsNo, kPfs, 30424);
      const int64_t r = eam % g.PagesPerPfs;
      uint8_t& byte = pfs[kVLMPageHeaderSize + r / 8];
      const uint8_t mask = static_cast<uint8_t>(1u << (r % 8));
      if (!(byte & mask)) continue;
      byte = static_cast<uint8_t>(byte & ~mask);
      WriteMapPage(pfsNo, pfs);
    }
  } catch (...) {
    // The cut cannot be taken back; a bit left set past the end is harmless to growing, but
    // the maps no longer say exactly what the file holds.
    damaged_ = true;
    throw;
  }
}

}  // namespace vlm
