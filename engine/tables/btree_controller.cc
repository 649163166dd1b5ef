// Binary searches inside leaf and inner index pages.
#include "engine/tables/btree_controller.h"

namespace vlm {

int TVLMBTreeLeafController::Search(const TVLMBTreeSearchKey& search, const TVLMBTreePage& page,
                                    TVLMBTreeSeek seek, bool* found) {
  int lo = 0, hi = page.Count();
  bool equalAtLo = false;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareLeafEntry(search, page.Key(mid), page.EntryData(mid));
    // Lower stops at the first entry not below the key, Upper at the first entry above it.
    if (seek == TVLMBTreeSeek::Lower ? c <= 0 : c < 0) {
      hi = mid;
      equalAtLo = c == 0;
    } else {
      lo = mid + 1;
    }
  }
  if (found) *found = seek == TVLMBTreeSeek::Lower && lo < page.Count() && equalAtLo;
  return lo;
}

void TVLMBTreeNodeController::EqualRange(const TVLMBTreeSearchKey& search,
                                         const TVLMBTreePage& page, int* lo, int* hi) {
  const int n = page.Count();
  bool undecided = false;
  int a = 1, b = n;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    if (keyRef_.Compare(search, page.Key(mid), nullptr, &undecided) <= 0)
      b = mid;
    else
      a = mid + 1;
  }
  *lo = a;
  // Mostly no separator equals the key: one comparison settles that.
  if (a < n && keyRef_.Compare(search, page.Key(a), nullptr, &undecided) < 0) {
    *hi = a;
    return;
  }
  b = n;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    if (keyRef_.Compare(search, page.Key(mid), nullptr, &undecided) < 0)
      b = mid;
    else
      a = mid + 1;
  }
  *hi = a;
}

}  // namespace vlm
