// CheckFreeSpaceMaps: what the free-space maps of a database file say against its pages, read
// straight from the file's bytes, without the engine.
//
// A page is in use when it carries the page signature and a ModificationCounter other than the
// freed mark 0x7FFFFFFF; pages never handed out are zeros, freed pages carry the mark. The
// checker recomputes the map positions from the header's page size and pages per extent and
// sorts what it finds into two kinds:
//   Unsafe  the engine could hand out a page in use or lose its maps: a page in use whose bit is
//           clear, a map page missing or of the wrong type, an EAM page whose bit is clear, a
//           file shorter than its PageCount says, a header that cannot be read.
//   Untidy  space is lost or a count is stale, but nothing is overwritten: a bit set for a page
//           nothing uses (or beyond the end of the file), an extent marked full that has a free
//           page or marked empty that has a page in use, a LastUsedPageNo that is not the
//           highest page in use, a file longer than its PageCount says.
// A clean file (State 2) must be neither; a file that says it needs repair (State 1) may be
// untidy, never unsafe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlm::test {

struct TMapReport {
  uint8_t State = 0;
  int32_t PageCount = 0;
  int32_t LastUsedPageNo = 0;
  std::vector<std::string> Unsafe;
  std::vector<std::string> Untidy;

  bool Clean() const { return Unsafe.empty() && Untidy.empty(); }
  // Every finding, one per line, for a failure message.
  std::string Describe() const;
};

// Reads a file whose header starts at offset 0.
TMapReport CheckFreeSpaceMaps(const std::string& path);

}  // namespace vlm::test
