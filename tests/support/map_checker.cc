// The map checker: PFS bits, EAM entries and header counts against the pages of a file.
#include "support/map_checker.h"

#include <fstream>
#include <string_view>

namespace vlm::test {
namespace {

constexpr size_t kPageHeader = 40;
constexpr uint16_t kEamType = 2;
constexpr uint16_t kPfsType = 3;
constexpr int32_t kFreedMark = 0x7FFFFFFF;
// Enough findings to see what went wrong without drowning the message.
constexpr size_t kMaxFindings = 12;

uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
int32_t I32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
  return static_cast<int32_t>(v);
}

void Note(std::vector<std::string>& list, const std::string& text) {
  if (list.size() < kMaxFindings) list.push_back(text);
}

class Layout {
 public:
  Layout(const std::string& file, int64_t base, int64_t pageSize, int64_t extent, int64_t count)
      : file_(file), base_(base), size_(pageSize), e_(extent), count_(count) {
    p_ = 8 * (pageSize - int64_t(kPageHeader));
    q_ = 4 * (pageSize - int64_t(kPageHeader));
    s_ = q_ * extent;
  }
  int64_t P() const { return p_; }
  int64_t Q() const { return q_; }
  int64_t S() const { return s_; }
  int64_t E() const { return e_; }
  int64_t Count() const { return count_; }

  int64_t Eam(int64_t k) const { return k * s_ % p_ == 0 ? k * s_ + 1 : k * s_; }
  bool IsMapPage(int64_t n) const {
    return n % p_ == 0 || n % s_ == 0 || ((n - 1) % p_ == 0 && (n - 1) % s_ == 0);
  }
  // The page's bytes when the file holds all of them, else empty.
  std::string_view Page(int64_t n) const {
    const int64_t at = base_ + n * size_;
    if (at + size_ > int64_t(file_.size())) return {};
    return std::string_view(file_).substr(size_t(at), size_t(size_));
  }
  bool InUse(int64_t n) const {
    const std::string_view page = Page(n);
    return !page.empty() && page.substr(0, 4) == "VLMP" && I32(page, 4) != kFreedMark;
  }
  // The PFS bit of page n; false when the PFS page is not in the file.
  bool Bit(int64_t n) const {
    const std::string_view pfs = Page(n / p_ * p_);
    if (pfs.empty()) return false;
    const int64_t r = n % p_;
    return (uint8_t(pfs[kPageHeader + size_t(r / 8)]) >> (r % 8)) & 1;
  }
  int Entry(int64_t extent) const {
    const std::string_view eam = Page(Eam(extent / q_));
    if (eam.empty()) return -1;
    const int64_t j = extent % q_;
    return (uint8_t(eam[kPageHeader + size_t(j / 4)]) >> (2 * (j % 4))) & 3;
  }

 private:
  const std::string& file_;
  int64_t base_, size_, e_, count_;
  int64_t p_ = 0, q_ = 0, s_ = 0;
};

}  // namespace

std::string TMapReport::Describe() const {
  std::string text = "State " + std::to_string(State) + ", PageCount " + std::to_string(PageCount) +
                     ", LastUsedPageNo " + std::to_string(LastUsedPageNo);
  for (const auto& line : Unsafe) text += "\n  unsafe: " + line;
  for (const auto& line : Untidy) text += "\n  untidy: " + line;
  return text;
}

TMapReport CheckFreeSpaceMaps(const std::string& path) {
  TMapReport report;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string file(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  if (file.size() < 380) {
    Note(report.Unsafe,
         "the file has no complete header (" + std::to_string(file.size()) + " bytes)");
    return report;
  }
  const int64_t pageSize = U16(file, 26);
  const int64_t extent = U16(file, 28);
  report.PageCount = I32(file, 30);
  report.LastUsedPageNo = I32(file, 34);
  report.State = uint8_t(file[42]);
  const int64_t lockArea = int16_t(U16(file, 356));
  const int64_t base = 356 + lockArea + 4;
  if (pageSize <= int64_t(kPageHeader) || extent < 1 || report.PageCount < 0 || lockArea < 20) {
    Note(report.Unsafe, "the header describes no usable layout");
    return report;
  }
  const int64_t count = report.PageCount;
  const int64_t expectedSize = base + count * pageSize;
  if (int64_t(file.size()) < expectedSize)
    Note(report.Unsafe, "the file has " + std::to_string(file.size()) + " bytes, PageCount needs " +
                            std::to_string(expectedSize));
  else if (int64_t(file.size()) > expectedSize)
    Note(report.Untidy, "the file has " + std::to_string(file.size()) +
                            " bytes, more than PageCount says (" + std::to_string(expectedSize) +
                            ")");

  const Layout layout(file, base, pageSize, extent, count);
  auto typeOf = [&](int64_t n) {
    const std::string_view page = layout.Page(n);
    return page.empty() || page.substr(0, 4) != "VLMP" ? -1 : int(U16(page, 8));
  };
  for (int64_t k = 0; k * layout.P() < count; ++k) {
    const int64_t n = k * layout.P();
    if (typeOf(n) != kPfsType)
      Note(report.Unsafe, "page " + std::to_string(n) + " should be a PFS page");
    else if (!layout.Bit(n))
      Note(report.Unsafe, "PFS page " + std::to_string(n) + " is not marked used");
  }
  for (int64_t k = 0; layout.Eam(k) < count; ++k) {
    const int64_t n = layout.Eam(k);
    if (typeOf(n) != kEamType)
      Note(report.Unsafe, "page " + std::to_string(n) + " should be an EAM page");
    else if (!layout.Bit(n))
      Note(report.Unsafe, "EAM page " + std::to_string(n) + " is not marked used");
  }

  int64_t highest = -1;
  for (int64_t n = 0; n < count; ++n) {
    if (layout.IsMapPage(n)) continue;
    const bool bit = layout.Bit(n), used = layout.InUse(n);
    if (used && !bit) Note(report.Unsafe, "page " + std::to_string(n) + " is in use, marked free");
    if (bit && !used) Note(report.Untidy, "page " + std::to_string(n) + " is marked used, unused");
    if (bit) highest = n;
  }
  if (count > 0) {
    // Bits past the end, in the last PFS page.
    const int64_t lastPfs = (count - 1) / layout.P() * layout.P();
    for (int64_t n = count; n < lastPfs + layout.P(); ++n)
      if (layout.Bit(n)) {
        Note(report.Untidy, "page " + std::to_string(n) + " lies past the end, marked used");
        break;
      }
  }
  if (highest != report.LastUsedPageNo)
    Note(report.Untidy, "LastUsedPageNo " + std::to_string(report.LastUsedPageNo) +
                            ", highest page marked used " + std::to_string(highest));

  for (int64_t x = 0; x * layout.E() < count; ++x) {
    const int entry = layout.Entry(x);
    if (entry < 0) continue;  // its EAM page is reported above
    bool allUsed = true, anyUsed = false;
    for (int64_t n = x * layout.E(); n < (x + 1) * layout.E(); ++n) {
      const bool bit = n < count && layout.Bit(n);
      allUsed &= bit;
      anyUsed |= bit;
    }
    if ((entry & 2) && !allUsed)
      Note(report.Untidy, "extent " + std::to_string(x) + " is marked full, has a free page");
    if (entry == 0 && anyUsed)
      Note(report.Untidy, "extent " + std::to_string(x) + " is unrecorded, has a page in use");
  }
  return report;
}

}  // namespace vlm::test
