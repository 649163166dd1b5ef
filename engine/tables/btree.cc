// TVLMBTree: descent, splits, deletes with merges, stepping, entry numbers and the integrity
// check of the B-tree shared by record and page indexes.
#include "engine/tables/btree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/file/exception.h"

namespace vlm {
namespace {

// Raised (20027) when a path's entry number lies outside the entries of the page it names, or when
// that page is not of the kind (leaf or inner) the caller needs.
[[noreturn]] void RaiseInvalidPosition() {
  throw EVLMException(20027, "Index error: invalid position");
}

// Raised (20032) when a child link leads back to a page that is already on the current path or was
// already visited, so that walks over damaged links stop instead of looping.
[[noreturn]] void RaiseCircular(int32_t pageNo, int entryNo) {
  throw EVLMException(20032, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d",
                      {pageNo, entryNo});
}

// Callers pass 20033 for a wrong PrevPageNo and 20034 for a wrong NextPageNo.
[[noreturn]] void RaiseLeafLink(int32_t code, int32_t pageNo, int entryNo) {
  throw EVLMException(code, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                      {pageNo, entryNo});
}

// Callers pass 20029 for entries out of order, 20030 for an entry below its subtree's lower
// separator and 20031 for one above its upper separator.
[[noreturn]] void RaiseOrder(int32_t code, int32_t pageNo, int entryNo) {
  throw EVLMException(code, "Index integrity violated. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

}  // namespace

// A split must fit two entries of the widest kind plus the header on an empty page. The sum is
// taken in 64 bits so that a large key length cannot wrap around the check. A zero key length is
// rejected as well.
TVLMBTree::TVLMBTree(TVLMPageManager& pages, TVLMBTreeKeyRef& keyRef)
    : pages_(pages), keyRef_(keyRef), leaf_(keyRef), node_(keyRef) {
  // Splits need room for two entries of either kind on an empty page.
  const uint64_t widest =
      uint64_t{keyRef.KeyLength()} + std::max<uint32_t>(keyRef.DataLength(), kVLMBTreeChildSize);
  if (keyRef.KeyLength() == 0 || kVLMBTreeHeaderSize + 2 * widest > pages.UsablePageSize())
    throw EVLMException(20037, "Index error: invalid params");
  // Scratch entry, key bytes then data bytes, that Insert assembles before InsertAt.
  entry_.resize(size_t{keyRef.KeyLength()} + keyRef.DataLength());
  firstKey_.resize(keyRef.KeyLength());
  // Kept at least one byte long so that its buffer exists even when the data length is zero.
  firstData_.resize(std::max<size_t>(keyRef.DataLength(), 1));
}

// Every walk from the root starts here. A root of -1 means there is no tree: it was dropped and
// has not been created or opened since.
void TVLMBTree::CheckRoot() const {
  if (root_ < 0) throw EVLMException(20105, "Invalid page number");
}

// Every page goes through a layout check against the key length. Callers pass `root` as true only
// for the first page of a walk, so a child link that reaches the root, or a root flag on any other
// page, is reported as page damage.
TVLMBTree::Held TVLMBTree::Fetch(int32_t session, int32_t pageNo, bool root) {
  if (pageNo < 0) throw EVLMException(20028, "Index error: invalid page number");
  Held held(pages_.GetPage(session, pageNo, false, kVLMIndexPageType), keyRef_.DataLength());
  held.page.Validate(keyRef_.KeyLength());
  if (held.page.IsRoot() != root) VLMRaiseIndexPageDamaged(pageNo, -1);
  return held;
}

// Rejects an entry outside the node, a negative child, and a child that is the node itself or any
// page already on `path`. This is what keeps every descent finite on damaged links.
int32_t TVLMBTree::CheckedChild(const TVLMBTreePage& node, int entry,
                                const TVLMKeyPath& path) const {
  if (entry < 0 || entry >= node.Count()) RaiseInvalidPosition();
  const int32_t child = node.Child(entry);
  if (child < 0) throw EVLMException(20028, "Index error: invalid page number");
  if (child == node.PageNo() || path.Contains(child)) RaiseCircular(node.PageNo(), entry);
  return child;
}

// The new page becomes an empty root leaf. Splits and collapses later change what the root holds
// but never its page number.
int32_t TVLMBTree::Create(int32_t session) {
  Held held(pages_.AddPage(session, kVLMIndexPageType), keyRef_.DataLength());
  held.page.Format(true, true, keyRef_.KeyLength(), true);
  held.page.MarkDirty();
  root_ = held.page.PageNo();
  return root_;
}

// ---- Descent --------------------------------------------------------------------------------

bool TVLMBTree::Descend(int32_t session, const TVLMBTreeSearchKey& search, TVLMBTreeSeek seek,
                        TVLMKeyPath& path, TVLMBTreeSeek childSeek, std::optional<Held>* leaf) {
  // Each inner node is pushed onto `path` with its entry and count, and the child is chosen by
  // ChildIndex using `childSeek`. At the leaf, the position found by the leaf search with `seek`
  // is recorded. When `leaf` is given, that page is handed back still held, so Insert and Delete
  // do not fetch it again. The return value tells whether the leaf search found an equal entry.
  CheckRoot();
  path.Clear();
  int32_t pageNo = root_;
  for (;;) {
    // Only the first page fetched, while the path is still empty, must be the root.
    Held held = Fetch(session, pageNo, path.Empty());
    const TVLMBTreePage& page = held.page;
    if (page.IsLeaf()) {
      bool found = false;
      const int pos = leaf_.Search(search, page, seek, &found);
      path.Push(pageNo, pos, page.Count());
      if (leaf) leaf->emplace(std::move(held));
      return found;
    }
    // An inner node with no entries has no child to follow.
    if (page.Count() == 0) VLMRaiseIndexPageDamaged(pageNo, 0);
    // The node is pushed before its child is chosen. This lets tie resolution in ChildIndex check
    // its probe descents against this page too.
    path.Push(pageNo, -1, page.Count());
    const int child = ChildIndex(session, page, search, childSeek, path);
    path.Leaf().EntryNo = child;
    pageNo = CheckedChild(page, child, path);
  }
}

// Entry i of an inner node leads to the keys from separator i up to separator i+1; entry 0's key
// is zeroed. EqualRange returns [lo, hi), the separators equal to the key. Example: separators
// _,10,20,20,30 searched for 20 give lo=2 and hi=4. Lower then takes child 1, the earliest child
// that may still end with equal entries, and Upper takes child 3.
int TVLMBTree::ChildIndex(int32_t session, const TVLMBTreePage& node,
                          const TVLMBTreeSearchKey& search, TVLMBTreeSeek seek,
                          const TVLMKeyPath& path) {
  int lo = 0, hi = 0;
  node_.EqualRange(search, node, &lo, &hi);
  // Separators equal to the key say nothing about leaf data or about values cut short in keys:
  // the first entries of those children decide.
  const bool resolve =
      lo < hi && ((search.Data && keyRef_.DataBreaksTies()) || keyRef_.HasTruncatedParts());
  // Without ties to resolve, a Lower descent can end past the last entry of its leaf. Seek settles
  // that case.
  if (!resolve) return (seek == TVLMBTreeSeek::Lower ? lo : hi) - 1;
  // Binary search over children lo..hi-1 by their first leaf entries. Each probe costs one descent
  // to a leaf.
  int a = lo, b = hi;
  while (a < b) {
    const int mid = a + (b - a) / 2;
    // Fills firstKey_ and firstData_ with the first entry of child mid.
    ReadSubtreeFirst(session, CheckedChild(node, mid, path), path);
    const int c = leaf_.CompareLeafEntry(search, firstKey_.data(), firstData_.data());
    if (seek == TVLMBTreeSeek::Lower ? c <= 0 : c < 0)
      b = mid;
    else
      a = mid + 1;
  }
  // `a` is the first child whose first entry is at or after the key (Lower), or after it (Upper);
  // the answer is the child before it. When a stays at lo, this gives lo-1, the same as without
  // resolution.
  return a - 1;
}

// Follows entry 0 down to a leaf and copies that leaf's first entry into firstKey_ and firstData_.
// Any page on the way with no entries raises, because the subtree would then have no first entry.
void TVLMBTree::ReadSubtreeFirst(int32_t session, int32_t pageNo, const TVLMKeyPath& path) {
  // A copy of the path, so the circular check covers the caller's path and this descent together
  // without changing the caller's path.
  TVLMKeyPath walk = path;
  for (;;) {
    Held held = Fetch(session, pageNo, false);
    const TVLMBTreePage& page = held.page;
    if (page.Count() == 0) VLMRaiseIndexPageDamaged(pageNo, 0);
    if (page.IsLeaf()) {
      std::memcpy(firstKey_.data(), page.Key(0), keyRef_.KeyLength());
      std::memcpy(firstData_.data(), page.EntryData(0), keyRef_.DataLength());
      return;
    }
    walk.Push(pageNo, 0, page.Count());
    pageNo = CheckedChild(page, 0, walk);
  }
}

// Follows the first or the last entry at each level down to a leaf. An empty leaf is pushed with
// entry 0 (leftmost) or -1 (rightmost), and Settle then moves on from there.
void TVLMBTree::DescendEdge(int32_t session, TVLMKeyPath& path, int32_t pageNo, bool leftmost) {
  for (;;) {
    Held held = Fetch(session, pageNo, path.Empty());
    const TVLMBTreePage& page = held.page;
    const int n = page.Count();
    if (page.IsLeaf()) {
      path.Push(pageNo, leftmost ? 0 : n - 1, n);
      return;
    }
    if (n == 0) VLMRaiseIndexPageDamaged(pageNo, 0);
    const int entry = leftmost ? 0 : n - 1;
    path.Push(pageNo, entry, n);
    pageNo = CheckedChild(page, entry, path);
  }
}

// ---- Moving along the leaves ----------------------------------------------------------------

bool TVLMBTree::StepLeaf(int32_t session, TVLMKeyPath& path, bool forward) {
  // Climbs from the leaf's parent to the nearest ancestor with an entry next to the path's entry
  // in the chosen direction. It cuts the path below that ancestor and descends the opposite edge
  // of the neighbouring subtree: the leftmost edge when going forward. It returns false at the
  // edge of the tree and then leaves `path` as it was.
  for (int level = path.Depth() - 2; level >= 0; --level) {
    Held held = Fetch(session, path.Level(level).PageNo, level == 0);
    const TVLMBTreePage& node = held.page;
    if (node.IsLeaf()) VLMRaiseIndexPageDamaged(node.PageNo(), path.Level(level).EntryNo);
    const int n = node.Count();
    const int at = path.Level(level).EntryNo;
    // Going back from an entry number that is past a page which has since shrunk clamps first.
    // Example: at=5 with n=3 gives next=2.
    const int next = forward ? at + 1 : std::min(at, n) - 1;
    if (next >= 0 && next < n) {
      path.Truncate(level + 1);
      path.Level(level).EntryNo = next;
      path.Level(level).EntryCount = n;
      const int32_t child = CheckedChild(node, next, path);
      held.hold.Reset();
      DescendEdge(session, path, child, forward);
      return true;
    }
  }
  return false;
}

// Moves a leaf position onto a real entry. It refreshes the entry count and, if the position is
// outside the leaf, steps to the neighbouring leaf in that direction, checking the links and key
// order across the step. It loops because the new leaf may be empty.
bool TVLMBTree::Settle(int32_t session, TVLMKeyPath& path) {
  for (;;) {
    TVLMKeyPathLevel& at = path.Leaf();
    Held held = Fetch(session, at.PageNo, path.Depth() == 1);
    const TVLMBTreePage& leaf = held.page;
    if (!leaf.IsLeaf()) VLMRaiseIndexPageDamaged(at.PageNo, at.EntryNo);
    const int n = leaf.Count();
    at.EntryCount = n;
    if (at.EntryNo >= 0 && at.EntryNo < n) return true;
    // A position at or past the count moves forward; a negative one moves back.
    const bool forward = at.EntryNo >= n;
    const int32_t from = at.PageNo;
    if (!StepLeaf(session, path, forward)) {
      // At the end of the tree the position stays just past the edge: the count after the last
      // leaf, -1 before the first. Next and Prior depend on these two values.
      path.Leaf().EntryNo = forward ? n : -1;
      return false;
    }
    Held next = Fetch(session, path.Leaf().PageNo, false);
    const TVLMBTreePage& to = next.page;
    // Both links must agree with the tree, and keys must keep rising across the step, so a
    // damaged chain can neither loop nor repeat entries.
    if (forward) {
      if (leaf.NextPageNo() != to.PageNo()) RaiseLeafLink(20034, from, n);
      if (to.PrevPageNo() != from) RaiseLeafLink(20033, to.PageNo(), 0);
    } else {
      if (leaf.PrevPageNo() != to.PageNo()) RaiseLeafLink(20033, from, 0);
      if (to.NextPageNo() != from) RaiseLeafLink(20034, to.PageNo(), to.Count());
    }
    // Compares full entries, data included: the last entry of the lower leaf must sort strictly
    // before the first entry of the higher leaf.
    if (n > 0 && to.Count() > 0) {
      const TVLMBTreePage& low = forward ? leaf : to;
      const TVLMBTreePage& high = forward ? to : leaf;
      const int last = low.Count() - 1;
      TVLMBTreeSearchKey s{low.Key(last), low.EntryData(last), nullptr, nullptr};
      if (leaf_.CompareLeafEntry(s, high.Key(0), high.EntryData(0)) >= 0)
        RaiseOrder(20029, high.PageNo(), 0);
    }
  }
}

// Returns false only when no entry lies at or after the position the descent reaches. `equal`
// reports an exact match, and `data` receives the data of the entry at the final position.
bool TVLMBTree::Seek(int32_t session, const TVLMBTreeSearchKey& search, TVLMBTreeSeek seek,
                     TVLMKeyPath& path, bool* equal, uint8_t* data) {
  std::optional<Held> leaf;
  bool found = Descend(session, search, seek, path, seek, &leaf);
  const TVLMKeyPathLevel& at = path.Leaf();
  if (at.EntryNo >= at.EntryCount) {
    // Past the end of its leaf: the answer is the first entry of the next one.
    leaf.reset();
    if (!Settle(session, path)) {
      if (equal) *equal = false;
      return false;
    }
    // The leaf is fetched again because the held page was released before Settle walked on.
    leaf.emplace(Fetch(session, path.Leaf().PageNo, path.Depth() == 1));
    const int entry = path.Leaf().EntryNo;
    found = seek == TVLMBTreeSeek::Lower &&
            leaf_.CompareLeafEntry(search, leaf->page.Key(entry), leaf->page.EntryData(entry)) == 0;
  }
  // On a neighbouring leaf, only a Lower seek can count as equal. An Upper seek stands on the
  // first entry after the key.
  if (equal) *equal = found;
  if (data) std::memcpy(data, leaf->page.EntryData(path.Leaf().EntryNo), keyRef_.DataLength());
  return true;
}

// The descent may end on an empty leaf; Settle then skips forward to the first leaf that has
// entries.
bool TVLMBTree::First(int32_t session, TVLMKeyPath& path) {
  CheckRoot();
  path.Clear();
  DescendEdge(session, path, root_, true);
  return Settle(session, path);
}

bool TVLMBTree::Last(int32_t session, TVLMKeyPath& path) {
  CheckRoot();
  path.Clear();
  DescendEdge(session, path, root_, false);
  return Settle(session, path);
}

// Same descent as Last, but the entry is copied out at the leaf without going through Settle. When
// the leaf is empty, the position is set to -1 so that Settle moves backwards.
bool TVLMBTree::ReadLast(int32_t session, TVLMKeyPath& path, uint8_t* key, uint8_t* data) {
  CheckRoot();
  path.Clear();
  int32_t pageNo = root_;
  for (;;) {
    Held held = Fetch(session, pageNo, path.Empty());
    const TVLMBTreePage& page = held.page;
    const int n = page.Count();
    if (page.IsLeaf()) {
      path.Push(pageNo, n - 1, n);
      if (n == 0) break;
      if (key) std::memcpy(key, page.Key(n - 1), keyRef_.KeyLength());
      if (data) std::memcpy(data, page.EntryData(n - 1), keyRef_.DataLength());
      return true;
    }
    if (n == 0) VLMRaiseIndexPageDamaged(pageNo, 0);
    path.Push(pageNo, n - 1, n);
    pageNo = CheckedChild(page, n - 1, path);
  }
  // An empty last leaf (only an empty root can be one): the entry before it, if any.
  if (!Settle(session, path)) return false;
  ReadEntry(session, path, key, data);
  return true;
}

// Before the first entry (-1), this moves to 0. Already past the end (EntryNo equal to the count),
// it stays there, so repeated calls keep returning false.
bool TVLMBTree::Next(int32_t session, TVLMKeyPath& path) {
  TVLMKeyPathLevel& at = path.Leaf();
  if (at.EntryNo < at.EntryCount || at.EntryNo < 0) ++at.EntryNo;
  return Settle(session, path);
}

// At -1 the position stays put, so Prior before the first entry keeps returning false.
bool TVLMBTree::Prior(int32_t session, TVLMKeyPath& path) {
  TVLMKeyPathLevel& at = path.Leaf();
  if (at.EntryNo >= 0) --at.EntryNo;
  return Settle(session, path);
}

// Checks the position against the page as it is now, not against the count stored in the path.
bool TVLMBTree::AtEntry(int32_t session, const TVLMKeyPath& path) {
  if (path.Empty()) return false;
  Held held = Fetch(session, path.Leaf().PageNo, path.Depth() == 1);
  return held.page.IsLeaf() && path.Leaf().EntryNo >= 0 && path.Leaf().EntryNo < held.page.Count();
}

void TVLMBTree::ReadEntry(int32_t session, const TVLMKeyPath& path, uint8_t* key, uint8_t* data) {
  const TVLMKeyPathLevel& at = path.Leaf();
  Held held = Fetch(session, at.PageNo, path.Depth() == 1);
  if (!held.page.IsLeaf() || at.EntryNo < 0 || at.EntryNo >= held.page.Count())
    RaiseInvalidPosition();
  if (key) std::memcpy(key, held.page.Key(at.EntryNo), keyRef_.KeyLength());
  if (data) std::memcpy(data, held.page.EntryData(at.EntryNo), keyRef_.DataLength());
}

// Copies the keys from the current position to the end of this leaf, at most `most` of them and
// always at least one. The position is left on the last key copied, so Next continues after it.
// Example: n=10, EntryNo=7 and most=5 copy 3 keys and leave EntryNo at 9.
int TVLMBTree::ReadLeafKeys(int32_t session, TVLMKeyPath& path, int most,
                            std::vector<uint8_t>& keys) {
  TVLMKeyPathLevel& at = path.Leaf();
  Held held = Fetch(session, at.PageNo, path.Depth() == 1);
  const int n = held.page.Count();
  if (!held.page.IsLeaf() || at.EntryNo < 0 || at.EntryNo >= n) RaiseInvalidPosition();
  const int copied = std::min(n - at.EntryNo, std::max(most, 1));
  const size_t length = keyRef_.KeyLength();
  keys.resize(static_cast<size_t>(copied) * length);
  for (int i = 0; i < copied; ++i)
    std::memcpy(keys.data() + static_cast<size_t>(i) * length, held.page.Key(at.EntryNo + i),
                length);
  at.EntryNo += copied - 1;
  at.EntryCount = n;
  return copied;
}

// Only the data bytes of the entry are overwritten; the key stays where it is on the page.
void TVLMBTree::WriteEntryData(int32_t session, const TVLMKeyPath& path, const uint8_t* data) {
  const TVLMKeyPathLevel& at = path.Leaf();
  Held held = Fetch(session, at.PageNo, path.Depth() == 1);
  if (!held.page.IsLeaf() || at.EntryNo < 0 || at.EntryNo >= held.page.Count())
    RaiseInvalidPosition();
  std::memcpy(held.page.EntryData(at.EntryNo), data, keyRef_.DataLength());
  held.page.MarkDirty();
}

// ---- Entry numbers --------------------------------------------------------------------------

int64_t TVLMBTree::EntryNumber(int32_t session, const TVLMKeyPath& path) {
  if (!AtEntry(session, path)) RaiseInvalidPosition();
  // The 1-based number of the entry is its index in its leaf plus the entry counts of all earlier
  // leaves. Those counts are gathered by stepping back leaf by leaf, so the cost grows with the
  // number of leaves before the entry.
  int64_t number = path.Leaf().EntryNo + 1;
  // Example: entry 2 of the third leaf, with earlier leaves of 5 and 7 entries, gives 3 + 7 + 5 =
  // 15.
  TVLMKeyPath walk = path;
  while (StepLeaf(session, walk, false)) number += walk.Leaf().EntryCount;
  return number;
}

// The inverse of EntryNumber. It walks forward from the first leaf, subtracting whole leaf counts
// until the number falls inside a leaf.
bool TVLMBTree::SeekNumber(int32_t session, int64_t number, TVLMKeyPath& path) {
  CheckRoot();
  path.Clear();
  DescendEdge(session, path, root_, true);
  // A number below 1 leaves the position before the first entry.
  if (number < 1) {
    path.Leaf().EntryNo = -1;
    return false;
  }
  int64_t before = 0;
  for (;;) {
    const int n = path.Leaf().EntryCount;
    if (number - before <= n) {
      // Example: leaves of 5 and 7 entries and number 9 give before=5 and entry 3 of the second
      // leaf.
      path.Leaf().EntryNo = static_cast<int32_t>(number - before - 1);
      return true;
    }
    before += n;
    if (!StepLeaf(session, path, true)) {
      // A number beyond the total leaves the position just past the last entry of the last leaf.
      path.Leaf().EntryNo = n;
      return false;
    }
  }
}

// Visits every leaf once; the cost grows with the size of the tree.
int64_t TVLMBTree::CountEntries(int32_t session) {
  CheckRoot();
  TVLMKeyPath path;
  DescendEdge(session, path, root_, true);
  int64_t count = path.Leaf().EntryCount;
  while (StepLeaf(session, path, true)) count += path.Leaf().EntryCount;
  return count;
}

// Gives an approximate number of entries from `from` to `to`, both ends included. It is exact only
// when both positions are on one leaf, and 0 when `to` comes first.
int64_t TVLMBTree::Estimate(const TVLMKeyPath& from, const TVLMKeyPath& to) const {
  if (from.Empty() || to.Empty()) return 0;
  if (from.Leaf().PageNo == to.Leaf().PageNo)
    return std::max<int64_t>(0, int64_t{to.Leaf().EntryNo} - from.Leaf().EntryNo + 1);
  // Each path as a fraction of the tree (entry over count, level by level), scaled by the size
  // a tree with the fan-out seen along the path would have.
  auto fraction = [](const TVLMKeyPath& path) {
    double position = 0, scale = 1;
    for (int i = 0; i < path.Depth(); ++i) {
      // Counts are taken as at least 1, so that an empty level does not divide by zero. Entry
      // numbers of -1 or past the end are clamped into range.
      const double count = std::max(1, path.Level(i).EntryCount);
      scale /= count;
      position += std::clamp<double>(path.Level(i).EntryNo, 0, count) * scale;
    }
    return position;
  };
  // Example: `from` at root entry 0 of 4 and leaf entry 2 of 10 gives size 40 and fraction 0.05.
  // `to` at root entry 3 and leaf entry 5 gives 0.875. The span of 0.825 times 40 is 33, and
  // adding 1 gives 34.
  double size = 1;
  for (int i = 0; i < from.Depth(); ++i) size *= std::max(1, from.Level(i).EntryCount);
  const double span = fraction(to) - fraction(from);
  if (span < 0) return 0;
  // Different leaves always give at least 1.
  return std::max<int64_t>(1, std::llround(span * size) + 1);
}

// ---- Insert and split -----------------------------------------------------------------------

void TVLMBTree::Insert(int32_t session, const uint8_t* key, const uint8_t* data,
                       const uint8_t* record) {
  // The leaf search uses Lower and the inner nodes use Upper, so the new entry goes into the last
  // child whose separator does not exceed it. Finding an equal entry is treated as an internal
  // error: the search key, data included, must not already be present.
  TVLMBTreeSearchKey search{key, data, record, nullptr};
  TVLMKeyPath path;
  std::optional<Held> leaf;
  if (Descend(session, search, TVLMBTreeSeek::Lower, path, TVLMBTreeSeek::Upper, &leaf))
    throw EVLMException(20020, "Internal index error");
  std::memcpy(entry_.data(), key, keyRef_.KeyLength());
  std::memcpy(entry_.data() + keyRef_.KeyLength(), data, keyRef_.DataLength());
  // The leaf found by Descend is still held and is passed on, so InsertAt does not fetch it again.
  InsertAt(session, path, path.Depth() - 1, entry_.data(), &leaf);
}

// Inserts `entry` at the path's position on `level`. `pos` may equal the count, which appends. A
// page that is full is split, and the split recurses upwards through the levels of `path`.
void TVLMBTree::InsertAt(int32_t session, TVLMKeyPath& path, int level, const uint8_t* entry,
                         std::optional<Held>* given) {
  Held held =
      given && *given ? std::move(**given) : Fetch(session, path.Level(level).PageNo, level == 0);
  TVLMBTreePage& page = held.page;
  const int n = page.Count();
  const int pos = path.Level(level).EntryNo;
  if (pos < 0 || pos > n) RaiseInvalidPosition();
  // The fast path: there is room, so the entry is simply inserted.
  if (n + 1 <= page.MaxEntries()) {
    page.InsertEntries(pos, entry, 1);
    page.MarkDirty();
    return;
  }
  // No room: lay out the N + 1 entries and split them over two pages.
  const size_t size = page.EntrySize();
  // scratch_ receives all n+1 entries in order with the new one in place. Example: n=4 and pos=2
  // give e0 e1 new e2 e3.
  scratch_.resize((size_t(n) + 1) * size);
  std::memcpy(scratch_.data(), page.Entry(0), size_t(pos) * size);
  std::memcpy(scratch_.data() + size_t(pos) * size, entry, size);
  std::memcpy(scratch_.data() + (size_t(pos) + 1) * size, page.Entry(pos), size_t(n - pos) * size);
  if (page.IsRoot())
    SplitRoot(session, held, n + 1);
  else
    Split(session, path, level, held, n + 1);
}

// The first half stays on the existing page and the rest moves to a new right page. Example:
// total=7 keeps 3 and moves 4. The right page is linked into the level chain after the existing
// page.
void TVLMBTree::Split(int32_t session, TVLMKeyPath& path, int level, Held& held, int total) {
  TVLMBTreePage& page = held.page;
  const size_t size = page.EntrySize();
  const uint16_t keyLength = keyRef_.KeyLength();
  const int keep = total / 2;
  Held right(pages_.AddPage(session, kVLMIndexPageType), keyRef_.DataLength());
  right.page.Format(false, page.IsLeaf(), keyLength, false);
  right.page.InsertEntries(0, scratch_.data() + size_t(keep) * size, total - keep);
  page.SetCount(0);
  page.InsertEntries(0, scratch_.data(), keep);

  // The old neighbour's back link must now point to the new page, otherwise the chain would skip
  // it.
  const int32_t oldNext = page.NextPageNo();
  right.page.SetPrevPageNo(page.PageNo());
  right.page.SetNextPageNo(oldNext);
  if (oldNext != -1) {
    Held after = Fetch(session, oldNext, false);
    after.page.SetPrevPageNo(right.page.PageNo());
    after.page.MarkDirty();
  }
  page.SetNextPageNo(right.page.PageNo());
  page.MarkDirty();
  right.page.MarkDirty();

  // The new page's first key goes up as its separator; on an inner node it is lifted first
  // and only then zeroed.
  std::vector<uint8_t> up(size_t{keyLength} + kVLMBTreeChildSize);
  // The separator is built in a separate vector because the recursive InsertAt below refills
  // scratch_.
  std::memcpy(up.data(), right.page.Key(0), keyLength);
  PutI32(up.data() + keyLength, right.page.PageNo());
  if (!right.page.IsLeaf()) right.page.ZeroKey(0);
  held.hold.Reset();
  right.hold.Reset();
  // The separator goes just after the parent's entry for the split page. The parent may split in
  // turn; a split that reaches the root ends in SplitRoot.
  path.Level(level - 1).EntryNo += 1;
  InsertAt(session, path, level - 1, up.data());
}

// The root keeps its page number. Its entries move to two new pages, and the root becomes an inner
// node with two entries, so every leaf becomes one level deeper.
void TVLMBTree::SplitRoot(int32_t session, Held& held, int total) {
  TVLMBTreePage& root = held.page;
  const size_t size = root.EntrySize();
  const uint16_t keyLength = keyRef_.KeyLength();
  const bool leaf = root.IsLeaf();
  const int keep = total / 2;
  Held left(pages_.AddPage(session, kVLMIndexPageType), keyRef_.DataLength());
  Held right(pages_.AddPage(session, kVLMIndexPageType), keyRef_.DataLength());
  left.page.Format(false, leaf, keyLength, false);
  right.page.Format(false, leaf, keyLength, false);
  left.page.InsertEntries(0, scratch_.data(), keep);
  right.page.InsertEntries(0, scratch_.data() + size_t(keep) * size, total - keep);
  left.page.SetNextPageNo(right.page.PageNo());
  right.page.SetPrevPageNo(left.page.PageNo());
  left.page.MarkDirty();
  right.page.MarkDirty();

  const size_t nodeSize = size_t{keyLength} + kVLMBTreeChildSize;
  // Zero-filled, so entry 0 of the new root gets the zeroed key that inner nodes use for entry 0.
  std::vector<uint8_t> entries(2 * nodeSize, 0);
  PutI32(entries.data() + keyLength, left.page.PageNo());
  std::memcpy(entries.data() + nodeSize, right.page.Key(0), keyLength);
  PutI32(entries.data() + nodeSize + keyLength, right.page.PageNo());
  if (!leaf) right.page.ZeroKey(0);

  // The root has no neighbours on its level.
  root.SetLeaf(false);
  root.SetCount(0);
  root.SetPrevPageNo(-1);
  root.SetNextPageNo(-1);
  root.InsertEntries(0, entries.data(), 2);
  root.MarkDirty();
}

// ---- Delete and merge -----------------------------------------------------------------------

void TVLMBTree::Delete(int32_t session, const uint8_t* key, const uint8_t* data,
                       const uint8_t* record) {
  // The whole entry must match, data included; otherwise 20023 is raised.
  TVLMBTreeSearchKey search{key, data, record, nullptr};
  TVLMKeyPath path;
  std::optional<Held> leaf;
  if (!Descend(session, search, TVLMBTreeSeek::Lower, path, TVLMBTreeSeek::Upper, &leaf))
    throw EVLMException(20023, "Index error: cannot delete entry. Entry not found");
  RemoveAt(session, path, path.Depth() - 1, &leaf);
}

// Removes the path's entry on `level`. It then repairs what the removal changed: the root shape,
// an empty page, a separator that now differs, or a page below its fill limit. Each repair may
// recurse into the parent level.
void TVLMBTree::RemoveAt(int32_t session, TVLMKeyPath& path, int level,
                         std::optional<Held>* given) {
  Held held =
      given && *given ? std::move(**given) : Fetch(session, path.Level(level).PageNo, level == 0);
  TVLMBTreePage& page = held.page;
  const int n = page.Count();
  const int pos = path.Level(level).EntryNo;
  if (n == 0) throw EVLMException(20025, "Index error: page is empty");
  if (pos < 0 || pos >= n) RaiseInvalidPosition();
  // The path's count is updated too, so later steps along this path see the new size.
  page.RemoveEntries(pos, 1);
  page.MarkDirty();
  path.Level(level).EntryCount = n - 1;

  // A root leaf may become empty. A root inner node keeps entry 0's key zeroed and is then
  // collapsed into its child where possible.
  if (page.IsRoot()) {
    if (!page.IsLeaf()) {
      if (pos == 0 && page.Count() > 0) page.ZeroKey(0);
      held.hold.Reset();
      CollapseRoot(session);
    }
    return;
  }
  // Only non-root pages get here, so the path has a parent level to remove from.
  if (page.Count() == 0) {
    // An empty page leaves the tree; its parent loses the entry that pointed to it.
    Unlink(session, page);
    const int32_t pageNo = page.PageNo();
    held.hold.Reset();
    pages_.DeletePage(session, pageNo);
    RemoveAt(session, path, level - 1);
    return;
  }
  // The page's new first key becomes the separator that leads to it. It is copied out before an
  // inner page zeroes it.
  if (pos == 0) {
    std::vector<uint8_t> first(page.Key(0), page.Key(0) + keyRef_.KeyLength());
    if (!page.IsLeaf()) page.ZeroKey(0);
    UpdateSeparator(session, path, level, first.data());
  }
  // Merge runs with the page released and fetches it again itself.
  if (page.Underfull()) {
    held.hold.Reset();
    Merge(session, path, level);
  }
}

// Tries the left neighbour on the level chain first, then the right one; either may sit under a
// different parent. Returns false when neither has room for all of this page's entries, in which
// case the page stays as it is.
bool TVLMBTree::Merge(int32_t session, TVLMKeyPath& path, int level) {
  Held held = Fetch(session, path.Level(level).PageNo, false);
  TVLMBTreePage& page = held.page;
  const int n = page.Count();
  const bool leaf = page.IsLeaf();
  const int32_t prev = page.PrevPageNo(), next = page.NextPageNo();
  // The path down to the parent, used for the circular checks of the subtree probes.
  TVLMKeyPath above = path;
  above.Truncate(level);

  if (prev != -1) {
    Held left = Fetch(session, prev, false);
    if (left.page.IsLeaf() != leaf) VLMRaiseIndexPageDamaged(prev, -1);
    if (left.page.Holds(left.page.Count() + n)) {
      std::vector<uint8_t> first;
      // This page's entry 0 has a zeroed key. When it lands mid-page on the left, it needs its
      // subtree's smallest key.
      if (!leaf) first = SubtreeMinKey(session, page.PageNo(), above);
      const int at = left.page.Count();
      left.page.InsertEntries(at, page.Entry(0), n);
      if (!leaf) left.page.SetKey(at, first.data());
      left.page.SetNextPageNo(next);
      left.page.MarkDirty();
      if (next != -1) {
        Held after = Fetch(session, next, false);
        after.page.SetPrevPageNo(prev);
        after.page.MarkDirty();
      }
      const int32_t pageNo = page.PageNo();
      held.hold.Reset();
      left.hold.Reset();
      pages_.DeletePage(session, pageNo);
      RemoveAt(session, path, level - 1);
      return true;
    }
  }
  // Merging into the right neighbour puts this page's entries in front of its own. The separator
  // for the right branch then becomes this page's first key.
  if (next != -1) {
    Held right = Fetch(session, next, false);
    if (right.page.IsLeaf() != leaf) VLMRaiseIndexPageDamaged(next, -1);
    if (right.page.Holds(right.page.Count() + n)) {
      std::vector<uint8_t> first, rightFirst;
      if (leaf) {
        first.assign(page.Key(0), page.Key(0) + keyRef_.KeyLength());
      } else {
        first = SubtreeMinKey(session, page.PageNo(), above);
        // Each SubtreeMinKey call returns a copy, so both keys survive the second probe.
        rightFirst = SubtreeMinKey(session, next, above);
      }
      right.page.InsertEntries(0, page.Entry(0), n);
      // The right page's old entry 0 now needs a real key.
      if (!leaf) right.page.SetKey(n, rightFirst.data());
      right.page.SetPrevPageNo(prev);
      right.page.MarkDirty();
      if (prev != -1) {
        Held before = Fetch(session, prev, false);
        before.page.SetNextPageNo(next);
        before.page.MarkDirty();
      }
      const int32_t pageNo = page.PageNo();
      held.hold.Reset();
      right.hold.Reset();
      // Done before this page's parent entry is removed, while `path` still matches the tree.
      UpdateRightSeparator(session, path, level, first.data());
      pages_.DeletePage(session, pageNo);
      // The parent entry at path.Level(level-1) is the one pointing to this page, and is now
      // removed.
      RemoveAt(session, path, level - 1);
      return true;
    }
  }
  return false;
}

// Returns a copy of firstKey_, which the next probe overwrites.
std::vector<uint8_t> TVLMBTree::SubtreeMinKey(int32_t session, int32_t pageNo,
                                              const TVLMKeyPath& path) {
  ReadSubtreeFirst(session, pageNo, path);
  return firstKey_;
}

// Joins the page's neighbours to each other, so the level chain skips the page.
void TVLMBTree::Unlink(int32_t session, const TVLMBTreePage& page) {
  const int32_t prev = page.PrevPageNo(), next = page.NextPageNo();
  if (prev != -1) {
    Held before = Fetch(session, prev, false);
    before.page.SetNextPageNo(next);
    before.page.MarkDirty();
  }
  if (next != -1) {
    Held after = Fetch(session, next, false);
    after.page.SetPrevPageNo(prev);
    after.page.MarkDirty();
  }
}

// A page whose branch is leftmost at every level starts the whole tree. Its key is held nowhere,
// so nothing is updated in that case.
void TVLMBTree::UpdateSeparator(int32_t session, const TVLMKeyPath& path, int level,
                                const uint8_t* key) {
  // The nearest ancestor where the page's branch is not the leftmost child holds its key.
  for (int l = level - 1; l >= 0; --l) {
    const int at = path.Level(l).EntryNo;
    if (at > 0) {
      Held node = Fetch(session, path.Level(l).PageNo, l == 0);
      if (node.page.IsLeaf() || at >= node.page.Count()) RaiseInvalidPosition();
      node.page.SetKey(at, key);
      node.page.MarkDirty();
      return;
    }
  }
}

void TVLMBTree::UpdateRightSeparator(int32_t session, const TVLMKeyPath& path, int level,
                                     const uint8_t* key) {
  // The right neighbour's branch starts one entry after ours in the nearest ancestor that has
  // an entry there.
  for (int l = level - 1; l >= 0; --l) {
    Held node = Fetch(session, path.Level(l).PageNo, l == 0);
    if (node.page.IsLeaf()) RaiseInvalidPosition();
    // The entry just after the path's entry at that level starts the right neighbour's branch.
    const int at = path.Level(l).EntryNo + 1;
    if (at < node.page.Count()) {
      node.page.SetKey(at, key);
      node.page.MarkDirty();
      return;
    }
  }
}

// While the root is an inner node with a single child, and that child's entries fit on the root,
// the child's entries move up into the root and the child is freed. Depth shrinks one level per
// pass, and the root's page number stays the same.
void TVLMBTree::CollapseRoot(int32_t session) {
  for (;;) {
    Held root = Fetch(session, root_, true);
    // The loop stops when the root is a leaf or has more than one entry.
    if (root.page.IsLeaf() || root.page.Count() != 1) return;
    TVLMKeyPath path;
    path.Push(root_, 0, 1);
    const int32_t childNo = CheckedChild(root.page, 0, path);
    Held child = Fetch(session, childNo, false);
    const int n = child.page.Count();
    const uint64_t size = uint64_t{keyRef_.KeyLength()} + child.page.DataLength();
    // Checked in 64 bits. If the child's entries do not fit, the tree keeps the extra level.
    if (root.page.EntriesOffset() + n * size > root.page.Capacity()) return;
    root.page.SetLeaf(child.page.IsLeaf());
    root.page.SetCount(0);
    root.page.InsertEntries(0, child.page.Entry(0), n);
    root.page.MarkDirty();
    child.hold.Reset();
    root.hold.Reset();
    pages_.DeletePage(session, childNo);
  }
}

// ---- Clear, drop and the integrity check ----------------------------------------------------

void TVLMBTree::CollectPages(int32_t session, std::vector<int32_t>& pages) {
  // Gathers every page below the root, depth first. The root itself is not included: Clear keeps
  // it and Drop frees it separately.
  CheckRoot();
  std::unordered_set<int32_t> seen{root_};
  std::vector<int32_t> pending{root_};
  while (!pending.empty()) {
    const int32_t pageNo = pending.back();
    pending.pop_back();
    Held held = Fetch(session, pageNo, pageNo == root_);
    if (held.page.IsLeaf()) continue;
    for (int i = 0; i < held.page.Count(); ++i) {
      const int32_t child = held.page.Child(i);
      if (child < 0) throw EVLMException(20028, "Index error: invalid page number");
      // A page reached a second time means circular or shared links.
      if (!seen.insert(child).second) RaiseCircular(pageNo, i);
      pages.push_back(child);
      pending.push_back(child);
    }
  }
}

void TVLMBTree::Clear(int32_t session) {
  std::vector<int32_t> pages;
  CollectPages(session, pages);
  for (int32_t pageNo : pages) pages_.DeletePage(session, pageNo);
  Held root = Fetch(session, root_, true);
  // The root page is kept and reformatted as an empty leaf, so stored references to the root
  // remain valid.
  root.page.Format(true, true, keyRef_.KeyLength(), root.page.FreshRoot());
  root.page.MarkDirty();
}

void TVLMBTree::Drop(int32_t session) {
  std::vector<int32_t> pages;
  CollectPages(session, pages);
  for (int32_t pageNo : pages) pages_.DeletePage(session, pageNo);
  // After this, CheckRoot fails until Create is called again.
  pages_.DeletePage(session, root_);
  root_ = -1;
}

// One recursive walk in key order. It checks entry order, separator bounds, the level links, that
// all leaves sit at one depth, and that no page is reached twice. It returns page, entry and depth
// counts.
TVLMBTreeStats TVLMBTree::CheckIntegrity(int32_t session) {
  CheckRoot();
  TVLMBTreeStats stats;
  TVLMKeyPath path;
  // Holds the last page seen at each depth, which is the page the next one on that level must link
  // back to.
  std::vector<int32_t> lastOnLevel(kVLMMaxKeyPathLevels + 1, -1);
  std::unordered_set<int32_t> visited;
  int leafDepth = -1;
  CheckSubtree(session, root_, path, nullptr, nullptr, lastOnLevel, visited, stats, leafDepth);
  // After the walk, the last page on each level must have no next page.
  for (int32_t pageNo : lastOnLevel) {
    if (pageNo == -1) continue;
    Held held = Fetch(session, pageNo, pageNo == root_);
    if (held.page.NextPageNo() != -1) RaiseLeafLink(20034, pageNo, held.page.Count());
  }
  return stats;
}

// `low` and `high` are the separators around this subtree, each null when there is no separator on
// that side. Child i receives key i as its lower bound (child 0 inherits `low`) and key i+1 as its
// upper bound (the last child inherits `high`).
void TVLMBTree::CheckSubtree(int32_t session, int32_t pageNo, TVLMKeyPath& path, const uint8_t* low,
                             const uint8_t* high, std::vector<int32_t>& lastOnLevel,
                             std::unordered_set<int32_t>& visited, TVLMBTreeStats& stats,
                             int& leafDepth) {
  const int depth = path.Depth();
  visited.insert(pageNo);
  // The page stays held while its subtree is checked, so `low` and `high` may point into it.
  Held held = Fetch(session, pageNo, depth == 0);
  const TVLMBTreePage& page = held.page;
  const int n = page.Count();
  ++stats.Pages;
  stats.Depth = std::max(stats.Depth, depth + 1);

  // Pages of one level are chained in key order.
  const int32_t left = lastOnLevel[static_cast<size_t>(depth)];
  // The page must link back to the page seen just before it at the same depth, which is -1 for the
  // first page of a level. That earlier page must also link forward to it.
  if (page.PrevPageNo() != left) RaiseLeafLink(20033, pageNo, 0);
  if (left != -1) {
    Held before = Fetch(session, left, false);
    if (before.page.NextPageNo() != pageNo) RaiseLeafLink(20034, left, before.page.Count());
  }
  lastOnLevel[static_cast<size_t>(depth)] = pageNo;

  bool undecided = false;
  if (page.IsLeaf()) {
    // The first leaf reached fixes the depth that every other leaf must have.
    if (leafDepth == -1) leafDepth = depth;
    if (leafDepth != depth) VLMRaiseIndexPageDamaged(pageNo, -1);
    stats.Entries += n;
    // Leaf entries must rise strictly, with data included in the comparison.
    for (int i = 1; i < n; ++i) {
      TVLMBTreeSearchKey s{page.Key(i - 1), page.EntryData(i - 1), nullptr, nullptr};
      if (leaf_.CompareLeafEntry(s, page.Key(i), page.EntryData(i)) >= 0)
        RaiseOrder(20029, pageNo, i);
    }
    // Bounds are compared by key only. Ties left undecided by the key comparison are not counted
    // as damage.
    if (n > 0 && low) {
      TVLMBTreeSearchKey s{low, nullptr, nullptr, nullptr};
      if (keyRef_.Compare(s, page.Key(0), page.EntryData(0), &undecided) > 0)
        RaiseOrder(20030, pageNo, 0);
    }
    if (n > 0 && high) {
      TVLMBTreeSearchKey s{high, nullptr, nullptr, nullptr};
      if (keyRef_.Compare(s, page.Key(n - 1), page.EntryData(n - 1), &undecided) < 0)
        RaiseOrder(20031, pageNo, n - 1);
    }
    return;
  }

  // An inner node must have entries and must sit above the leaf depth.
  if (n == 0 || (leafDepth != -1 && depth >= leafDepth)) VLMRaiseIndexPageDamaged(pageNo, 0);
  // Starts at 2 because entry 0's key is zeroed. Separators may be equal to each other, but must
  // not fall.
  for (int i = 2; i < n; ++i) {
    TVLMBTreeSearchKey s{page.Key(i - 1), nullptr, nullptr, nullptr};
    if (keyRef_.Compare(s, page.Key(i), nullptr, &undecided) > 0) RaiseOrder(20029, pageNo, i);
  }
  if (n > 1 && low) {
    TVLMBTreeSearchKey s{low, nullptr, nullptr, nullptr};
    if (keyRef_.Compare(s, page.Key(1), nullptr, &undecided) > 0) RaiseOrder(20030, pageNo, 1);
  }
  if (n > 1 && high) {
    TVLMBTreeSearchKey s{high, nullptr, nullptr, nullptr};
    if (keyRef_.Compare(s, page.Key(n - 1), nullptr, &undecided) < 0)
      RaiseOrder(20031, pageNo, n - 1);
  }
  // Each child is pushed onto the path while its subtree is checked, so CheckedChild sees the
  // whole chain of ancestors.
  for (int i = 0; i < n; ++i) {
    path.Push(pageNo, i, n);
    const int32_t child = CheckedChild(page, i, path);
    // A child already visited elsewhere in the tree is reported as a circular link.
    if (visited.count(child)) RaiseCircular(pageNo, i);
    CheckSubtree(session, child, path, i == 0 ? low : page.Key(i),
                 i + 1 < n ? page.Key(i + 1) : high, lastOnLevel, visited, stats, leafDepth);
    path.Pop();
  }
}

}  // namespace vlm
