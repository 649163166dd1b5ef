// TVLMBTree over a real page manager: the exact page layout, splits that keep the root's page
// number, ordering and exact deletes of equal keys, merges left, right or not at all, root
// collapse, stepping, entry numbers, persistence, and damaged pages reported as engine errors.
#include "engine/tables/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "btree_fixture.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::I32Bytes;
using Entry = std::pair<int32_t, TVLMRecordId>;

// Fields read from a page's header. Byte 0 is root, byte 1 leaf, then the prev and next links at 2
// and 6 and the fresh byte at 10. The u16 at 12 is what the split test calls K, the u16 at 14 the
// entry count, and entries start at byte 18.
struct PageView {
  bool root, leaf;
  int32_t prev, next;
  uint8_t fresh;
  int count;
  std::vector<uint8_t> data;
  // Inner entries take 8 bytes: a 4-byte key, then a 4-byte child page number.
  int32_t Child(int i) const { return GetI32(data.data() + 18 + i * 8 + 4); }
  // Leaf entries take 10 bytes (a 4-byte key and a 6-byte record id) and inner entries 8; the key
  // is the first 4 bytes of either.
  int32_t Key(int i, bool leafPage) const {
    return GetI32(data.data() + 18 + i * (leafPage ? 10 : 8));
  }
};

class BTreeTest : public test::IndexFileFixture {
 protected:
  void SetUp() override { CreateFile(test::kHundredEntryPageSize); }

  // Each entry is a 4-byte key with a 6-byte record id as its data.
  void Add(int32_t key, TVLMRecordId rid) {
    uint8_t k[4], d[6];
    PutI32(k, key);
    rid.Write(d);
    tree_.Insert(kSession, k, d);
  }
  // The default id {key + 1000, 0} lets Remove(key) name the same entry without the test keeping
  // ids.
  void Add(int32_t key) { Add(key, {key + 1000, 0}); }
  void Remove(int32_t key, TVLMRecordId rid) {
    uint8_t k[4], d[6];
    PutI32(k, key);
    rid.Write(d);
    tree_.Delete(kSession, k, d);
  }
  void Remove(int32_t key) { Remove(key, {key + 1000, 0}); }

  std::vector<Entry> Entries() {
    std::vector<Entry> out;
    TVLMKeyPath path;
    for (bool ok = tree_.First(kSession, path); ok; ok = tree_.Next(kSession, path)) {
      uint8_t k[4], d[6];
      tree_.ReadEntry(kSession, path, k, d);
      out.emplace_back(GetI32(k), TVLMRecordId::Read(d));
    }
    return out;
  }
  PageView View(int32_t pageNo) {
    PageView v;
    v.data = PageData(pageNo);
    // Reads the bytes straight from the page, not through the tree, so the tests check the stored
    // layout itself.
    v.root = v.data[0] != 0;
    v.leaf = v.data[1] != 0;
    v.prev = GetI32(v.data.data() + 2);
    v.next = GetI32(v.data.data() + 6);
    v.fresh = v.data[10];
    v.count = GetU16(v.data.data() + 14);
    return v;
  }
  // Pages the free-space maps mark used, map pages aside.
  int32_t UsedPages() {
    // Holds the page manager's lock so the page count and the free-space maps are read as one
    // state.
    std::lock_guard<std::recursive_mutex> lock(pm_.Lock());
    int32_t used = 0;
    for (int32_t p = 0; p < pm_.GetPageCount(); ++p)
      if (!pm_.FreeSpace().IsSystemPage(p) && pm_.FreeSpace().IsPageUsed(p)) ++used;
    return used;
  }
  std::vector<int> LeafCounts() {
    std::vector<int> counts;
    TVLMKeyPath path;
    if (!tree_.First(kSession, path)) return counts;
    // The first leaf comes from First's path. The walk then follows the next links until it
    // reaches -1, so it also tests those links.
    int32_t page = path.Leaf().PageNo;
    while (page != -1) {
      PageView v = View(page);
      counts.push_back(v.count);
      page = v.next;
    }
    return counts;
  }

  test::IntKeyRef keyRef_;
  // Declared after keyRef_ so the tree is constructed with a key reference that already exists.
  TVLMBTree tree_{pm_, keyRef_};
};

TEST_F(BTreeTest, HundredAndFirstInsertSplitsTheRootLeafFiftyFiftyOne) {
  const int32_t root = tree_.Create(kSession);
  // The page size holds exactly 100 leaf entries, so keys 0–99 fill the root leaf without a split.
  for (int32_t k = 0; k < 100; ++k) Add(k);
  PageView full = View(root);
  EXPECT_TRUE(full.leaf);
  EXPECT_EQ(full.count, 100);

  Add(100);
  // The root keeps its page number: its entries move into two new leaves, and the root page is
  // rewritten as an inner node.
  EXPECT_EQ(tree_.RootPageNo(), root);
  PageView r = View(root);
  // Root page bytes: root, inner, no neighbours, fresh-root byte kept, K = 4, N = 2, E = 0.
  EXPECT_EQ(r.data[0], 1);
  EXPECT_EQ(r.data[1], 0);
  EXPECT_EQ(r.prev, -1);
  EXPECT_EQ(r.next, -1);
  EXPECT_EQ(r.fresh, 1);
  EXPECT_EQ(r.data[11], 0);
  EXPECT_EQ(GetU16(r.data.data() + 12), 4);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(GetU16(r.data.data() + 16), 0);
  EXPECT_EQ(r.Key(0, false), 0);  // entry 0's key is written as zeros
  EXPECT_EQ(r.Key(1, false), 50);

  // Left gets 50 entries and right 51, with the right leaf starting at key 50, the same key as the
  // separator.
  PageView a = View(r.Child(0)), b = View(r.Child(1));
  EXPECT_TRUE(a.leaf && b.leaf);
  EXPECT_FALSE(a.root || b.root);
  EXPECT_EQ(a.fresh, 0);
  EXPECT_EQ(b.fresh, 0);
  EXPECT_EQ(a.count, 50);
  EXPECT_EQ(b.count, 51);
  EXPECT_EQ(a.prev, -1);
  EXPECT_EQ(a.next, r.Child(1));
  EXPECT_EQ(b.prev, r.Child(0));
  EXPECT_EQ(b.next, -1);
  EXPECT_EQ(a.Key(0, true), 0);
  EXPECT_EQ(b.Key(0, true), 50);
  // Leaf entry: key, then the record id (page number, slot).
  EXPECT_EQ(GetI32(b.data.data() + 18 + 4), 1050);
  EXPECT_EQ(GetU16(b.data.data() + 18 + 8), 0);
  EXPECT_EQ(tree_.CheckIntegrity(kSession).Entries, 101);
}

TEST_F(BTreeTest, EqualKeysAreOrderedByRecordIdAndDeletedExactly) {
  tree_.Create(kSession);
  std::vector<TVLMRecordId> rids;
  for (int32_t page = 1; page <= 60; ++page)
    for (uint16_t slot = 0; slot < 5; ++slot) rids.push_back({page, slot});
  std::vector<TVLMRecordId> shuffled = rids;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  Add(6, {900, 0});
  // Inserted in shuffled order; the tree must still store them by record id.
  for (const auto& rid : shuffled) Add(7, rid);
  Add(8, {1, 0});
  ASSERT_GE(LeafCounts().size(), 4u);  // the equal keys span several leaves and separators

  std::vector<Entry> expected{{6, {900, 0}}};
  for (const auto& rid : rids) expected.emplace_back(7, rid);
  expected.emplace_back(8, TVLMRecordId{1, 0});
  EXPECT_EQ(Entries(), expected);

  // Remove one entry from the middle of the run: exactly that record id goes.
  Remove(7, {31, 2});
  expected.erase(std::find(expected.begin(), expected.end(), Entry{7, {31, 2}}));
  EXPECT_EQ(Entries(), expected);
  // The exact key and id pair is gone, so a second removal raises 20023.
  EXPECT_EQ(test::NativeErrorOf([&] { Remove(7, {31, 2}); }), 20023);
  // {30, 4} is still stored under key 7, so adding it again raises duplicate error 20020.
  EXPECT_EQ(test::NativeErrorOf([&] { Add(7, {30, 4}); }), 20020);

  for (const auto& rid : shuffled)
    if (rid != TVLMRecordId{31, 2}) Remove(7, rid);
  EXPECT_EQ(Entries(), (std::vector<Entry>{{6, {900, 0}}, {8, {1, 0}}}));
  tree_.CheckIntegrity(kSession);
}

// Leaves A(50) B(50) C(51) from ascending inserts; extra keys then fill neighbours before one
// key of a chosen leaf is deleted.
struct MergeCase {
  const char* name;
  std::vector<int32_t> extra;
  int32_t deleted;
  std::vector<int> leafCounts;
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> keys;
  for (int32_t k = from; k < to; ++k) keys.push_back(k);
  return keys;
}

TEST_F(BTreeTest, UnderfullLeafMergesLeftElseRightElseStays) {
  // fillA adds keys -50 to -1 and fills leaf A to 100 entries. fillC adds keys 151 to 199 and
  // brings leaf C from 51 to 100.
  std::vector<int32_t> fillA = Range(-50, 0), fillC = Range(151, 200);
  std::vector<int32_t> fillBoth = fillA;
  fillBoth.insert(fillBoth.end(), fillC.begin(), fillC.end());
  // Each case deletes one key to leave a leaf underfull at 49. The results: 60 from B goes left
  // (50 + 49 = 99); 10 from A goes right, since A has no left neighbour; with A full, B goes right
  // into C (49 + 51 = 100); with both neighbours full, B stays at 49.
  const MergeCase cases[] = {
      {"into left", {}, 60, {99, 51}},
      {"first leaf into right", {}, 10, {99, 51}},
      {"left full, into right", fillA, 60, {100, 100}},
      {"both full, stays", fillBoth, 60, {100, 49, 100}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier case's tree is dropped, so each case starts from a new tree and a fresh root.
    if (tree_.RootPageNo() != -1) tree_.Drop(kSession);
    const int32_t root = tree_.Create(kSession);
    // 151 ascending keys give leaves of 50, 50 and 51, as asserted on the next line.
    for (int32_t k = 0; k <= 150; ++k) Add(k);
    ASSERT_EQ(LeafCounts(), (std::vector<int>{50, 50, 51}));
    const PageView before = View(root);
    for (int32_t k : c.extra) Add(k);
    Remove(c.deleted);
    EXPECT_EQ(LeafCounts(), c.leafCounts);
    EXPECT_EQ(tree_.RootPageNo(), root);
    const PageView after = View(root);
    if (c.leafCounts.size() == 2) {
      // The page that went away is the one whose entries moved: B into A, or A into B.
      const bool intoLeft = c.deleted == 60;
      EXPECT_EQ(after.Child(0), before.Child(intoLeft ? 0 : 1));
      EXPECT_EQ(after.Child(1), before.Child(2));
    }
    const TVLMBTreeStats stats = tree_.CheckIntegrity(kSession);
    // 151 keys, plus the extras, minus the one deleted: 150 + extra.
    EXPECT_EQ(stats.Entries, 150 + int64_t(c.extra.size()));
  }
}

TEST_F(BTreeTest, DeletingEverythingLeavesAnEmptyRootLeafAndFreesThePages) {
  const int32_t root = tree_.Create(kSession);
  pm_.CommitSession(kSession);
  // Counted after commit, with the root alone; the used-page count must return to this at the end.
  const int32_t pagesBefore = UsedPages();
  std::vector<int32_t> keys = Range(0, 20000);
  std::mt19937 random(11);
  std::shuffle(keys.begin(), keys.end(), random);
  for (int32_t k : keys) Add(k);
  EXPECT_GE(tree_.CheckIntegrity(kSession).Depth, 3);
  pm_.CommitSession(kSession);
  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t i = 0; i < keys.size(); ++i) {
    Remove(keys[i]);
    if (i % 2500 == 0) {
      // After removal i, keys.size() - i - 1 entries remain.
      EXPECT_EQ(tree_.CheckIntegrity(kSession).Entries, int64_t(keys.size() - i - 1));
    }
  }
  EXPECT_EQ(tree_.RootPageNo(), root);
  const PageView r = View(root);
  EXPECT_TRUE(r.root && r.leaf);
  EXPECT_EQ(r.count, 0);
  TVLMKeyPath path;
  EXPECT_FALSE(tree_.First(kSession, path));
  EXPECT_FALSE(tree_.Last(kSession, path));
  pm_.CommitSession(kSession);
  // Every page beyond the root is freed once the removals are committed.
  EXPECT_EQ(UsedPages(), pagesBefore);
}

TEST_F(BTreeTest, StepsSeeksAndNumbersAgreeWithTheSortedKeys) {
  tree_.Create(kSession);
  std::vector<int32_t> keys;
  // Only even keys are stored, so each odd key falls in a gap for the seeks below.
  for (int32_t k = 0; k < 3000; ++k) keys.push_back(k * 2);  // even keys only
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  for (int32_t k : keys) Add(k);
  std::sort(keys.begin(), keys.end());

  TVLMKeyPath path;
  ASSERT_TRUE(tree_.Last(kSession, path));
  for (int i = int(keys.size()) - 1; i >= 0; --i) {
    uint8_t k[4];
    tree_.ReadEntry(kSession, path, k, nullptr);
    ASSERT_EQ(GetI32(k), keys[size_t(i)]);
    ASSERT_EQ(tree_.EntryNumber(kSession, path), i + 1);
    // Prior returns false only when stepping back from the first entry.
    ASSERT_EQ(tree_.Prior(kSession, path), i > 0);
  }
  // Once before the first entry, Prior stays there, and Next comes back to entry number 1.
  EXPECT_FALSE(tree_.Prior(kSession, path));  // stays before the first entry
  EXPECT_TRUE(tree_.Next(kSession, path));
  EXPECT_EQ(tree_.EntryNumber(kSession, path), 1);

  for (int64_t n : {int64_t{1}, int64_t{100}, int64_t{101}, int64_t{2999}, int64_t{3000}}) {
    ASSERT_TRUE(tree_.SeekNumber(kSession, n, path));
    uint8_t k[4];
    tree_.ReadEntry(kSession, path, k, nullptr);
    EXPECT_EQ(GetI32(k), keys[size_t(n - 1)]);
  }
  // 3001 is past the last entry, so SeekNumber returns false.
  EXPECT_FALSE(tree_.SeekNumber(kSession, 3001, path));
  EXPECT_EQ(tree_.CountEntries(kSession), 3000);

  // Lower finds the first key at or after, Upper the first after; odd keys fall between.
  const struct {
    int32_t key;
    TVLMBTreeSeek seek;
    int32_t expected;  // -1: past the end
  } seeks[] = {{10, TVLMBTreeSeek::Lower, 10},    {10, TVLMBTreeSeek::Upper, 12},
               {11, TVLMBTreeSeek::Lower, 12},    {11, TVLMBTreeSeek::Upper, 12},
               {-5, TVLMBTreeSeek::Lower, 0},     {5998, TVLMBTreeSeek::Upper, -1},
               {5998, TVLMBTreeSeek::Lower, 5998}};
  for (const auto& s : seeks) {
    uint8_t k[4];
    PutI32(k, s.key);
    // Only the key is given. The other three parts are null and play no part in these seeks.
    TVLMBTreeSearchKey search{k, nullptr, nullptr, nullptr};
    const bool found = tree_.Seek(kSession, search, s.seek, path);
    ASSERT_EQ(found, s.expected != -1) << s.key;
    if (found) {
      tree_.ReadEntry(kSession, path, k, nullptr);
      EXPECT_EQ(GetI32(k), s.expected);
    }
  }

  // Estimates grow with the distance between two positions.
  TVLMKeyPath from, near, far;
  tree_.SeekNumber(kSession, 10, from);
  tree_.SeekNumber(kSession, 400, near);
  tree_.SeekNumber(kSession, 2900, far);
  // Estimates grow with distance: from entry 10, entry 2900 (2890 away) rates above entry 400 (390
  // away) and above 1000.
  EXPECT_LT(tree_.Estimate(from, near), tree_.Estimate(from, far));
  EXPECT_GT(tree_.Estimate(from, far), 1000);
  // With the positions swapped, the estimate is 0, not a negative number.
  EXPECT_EQ(tree_.Estimate(far, from), 0);
}

TEST_F(BTreeTest, CommittedTreeReadsBackFromAnEncryptedFile) {
  pm_.Close();
  std::filesystem::remove(path_);
  // The same page size as SetUp, but on a file created with a password.
  CreateFile(test::kHundredEntryPageSize, "secret");
  const int32_t root = tree_.Create(kSession);
  // The keys are inserted in descending order. Entry 500 is then key 499, with the default id
  // {1499, 0}.
  for (int32_t k = 999; k >= 0; --k) Add(k);
  pm_.CommitSession(kSession);
  Reopen("secret");
  // A second tree object on the reopened file, pointed at the stored root. It finds the entries
  // only through the committed pages.
  TVLMBTree reopened(pm_, keyRef_);
  reopened.SetRootPageNo(root);
  EXPECT_EQ(reopened.CheckIntegrity(kSession).Entries, 1000);
  TVLMKeyPath path;
  ASSERT_TRUE(reopened.SeekNumber(kSession, 500, path));
  uint8_t k[4], d[6];
  reopened.ReadEntry(kSession, path, k, d);
  EXPECT_EQ(GetI32(k), 499);
  EXPECT_EQ(TVLMRecordId::Read(d), (TVLMRecordId{1499, 0}));
}

TEST_F(BTreeTest, ClearKeepsTheRootAndDropFreesEverything) {
  const int32_t root = tree_.Create(kSession);
  pm_.CommitSession(kSession);
  const int32_t used = UsedPages();
  for (int32_t k = 0; k < 2000; ++k) Add(k);
  // Clear empties the tree but keeps the root page, so its page number stays the same.
  tree_.Clear(kSession);
  EXPECT_EQ(tree_.RootPageNo(), root);
  EXPECT_EQ(tree_.CountEntries(kSession), 0);
  pm_.CommitSession(kSession);
  // After commit, the used pages match the count taken with just the root.
  EXPECT_EQ(UsedPages(), used);
  Add(5);
  EXPECT_EQ(tree_.CountEntries(kSession), 1);
  tree_.Drop(kSession);
  EXPECT_EQ(tree_.RootPageNo(), -1);
  // After Drop there is no root, so Add raises 20105.
  EXPECT_EQ(test::NativeErrorOf([&] { Add(6); }), 20105);
  pm_.CommitSession(kSession);
  // Drop frees the root as well, which leaves one page fewer than after Create.
  EXPECT_EQ(UsedPages(), used - 1);
}

// ---- Damaged pages ------------------------------------------------------------------------

class BTreeDamageTest : public BTreeTest {
 protected:
  // A tree of three levels: root, inner nodes, leaves.
  void Build() {
    tree_.Create(kSession);
    for (int32_t k = 0; k < 15000; ++k) Add(k);
    // 15000 keys give exactly three levels, so root_, inner_ and leaf_ are three distinct levels
    // of the tree.
    ASSERT_EQ(tree_.CheckIntegrity(kSession).Depth, 3);
    pm_.CommitSession(kSession);
    root_ = tree_.RootPageNo();
    // These are fixed children, chosen so that each damage test hits a page in the middle of the
    // tree.
    inner_ = View(root_).Child(1);
    leaf_ = View(inner_).Child(2);
  }
  // Every normal read either works or raises an engine error, and the integrity check raises
  // `code`.
  void ExpectReported(int32_t code) {
    EXPECT_EQ(test::NativeErrorOf([&] { tree_.CheckIntegrity(kSession); }), code);
    // Only EVLMException is caught. Any other exception, or a crash, fails the test.
    auto engineErrorOrNothing = [&](const std::function<void()>& action) {
      try {
        action();
      } catch (const EVLMException&) {
      }
    };
    engineErrorOrNothing([&] { Entries(); });
    engineErrorOrNothing([&] { tree_.CountEntries(kSession); });
    engineErrorOrNothing([&] {
      TVLMKeyPath path;
      for (bool ok = tree_.Last(kSession, path); ok; ok = tree_.Prior(kSession, path)) {
      }
    });
    // The id {1, 1} is not any key's default id, so these adds do not duplicate stored entries.
    for (int32_t k : {0, 7000, 14999}) engineErrorOrNothing([&] { Add(k, {1, 1}); });
    for (int32_t k : {1, 7001, 14998}) engineErrorOrNothing([&] { Remove(k); });
  }
  int32_t root_ = -1, inner_ = -1, leaf_ = -1;
};

TEST_F(BTreeDamageTest, CountLargerThanThePageIsReported) {
  Build();
  // The entry count at byte 14 is set to 200, twice the 100 entries a page holds.
  Damage(leaf_, 14, test::U16Bytes(200));
  EXPECT_EQ(test::NativeErrorOf([&] { Entries(); }), 20194);
  ExpectReported(20194);
}

TEST_F(BTreeDamageTest, KeyLengthPastThePageIsReported) {
  Build();
  // The key length at byte 12 is set to 4000, so entries would reach past the end of the page.
  Damage(inner_, 12, test::U16Bytes(4000));
  ExpectReported(20194);
}

TEST_F(BTreeDamageTest, ChildLinkToItselfIsReported) {
  Build();
  // Entry 3's child now points back to the inner page itself, which would loop a descent forever.
  Damage(inner_, 18 + 3 * 8 + 4, I32Bytes(inner_));
  ExpectReported(20032);
}

TEST_F(BTreeDamageTest, ChildLinkToAnAncestorIsReported) {
  Build();
  // Entry 0's child now points to the root, an ancestor of the page.
  Damage(inner_, 18 + 0 * 8 + 4, I32Bytes(root_));
  ExpectReported(20032);
}

TEST_F(BTreeDamageTest, BrokenLeafLinksAndKeyOrderAreReported) {
  Build();
  const PageView leaf = View(leaf_);
  // The next link is set to the previous leaf, so a forward walk would go backwards.
  Damage(leaf_, 6, I32Bytes(leaf.prev));  // next link points backwards
  EXPECT_EQ(test::NativeErrorOf([&] { tree_.CheckIntegrity(kSession); }), 20034);
  EXPECT_EQ(test::NativeErrorOf([&] { Entries(); }), 20034);
  Damage(leaf_, 6, I32Bytes(leaf.next));
  // Key 5 is set to -7, below keys 0 to 4 of the same leaf.
  Damage(leaf_, 18 + 5 * 10, I32Bytes(-7));  // a key out of order inside the leaf
  EXPECT_EQ(test::NativeErrorOf([&] { tree_.CheckIntegrity(kSession); }), 20029);
  Damage(leaf_, 18 + 5 * 10, I32Bytes(leaf.Key(5, true)));
  // The leaf's first key is set to -7, below the separator its parent holds for it. A plain walk
  // reports this as an order break, 20029, since it sees no separators.
  Damage(leaf_, 18, I32Bytes(-7));  // below the parent's separator
  EXPECT_EQ(test::NativeErrorOf([&] { tree_.CheckIntegrity(kSession); }), 20030);
  EXPECT_EQ(test::NativeErrorOf([&] { Entries(); }), 20029);
}

TEST_F(BTreeDamageTest, DeepChainOfInnerNodesStopsAtThirtyTwoLevels) {
  // Pages that each claim to be an inner node pointing to a fresh page below: descent gives up
  // after 32 levels instead of following them forever.
  Build();
  std::vector<int32_t> chain;
  for (int i = 0; i < 40; ++i) {
    TVLMPageHold hold(pm_.AddPage(kSession, kVLMIndexPageType));
    TVLMBTreePage page(hold.Get(), 6);
    // Each page becomes an inner node with one entry. The loop below chains the child of each
    // entry to the next page, and the root's first child leads into the chain.
    page.Format(false, false, 4, false);
    page.SetCount(1);
    chain.push_back(hold->PageNo());
  }
  for (size_t i = 0; i + 1 < chain.size(); ++i) Damage(chain[i], 18 + 4, I32Bytes(chain[i + 1]));
  Damage(root_, 18 + 4, I32Bytes(chain[0]));
  // Every descent stops with 20026 once it goes deeper than 32 levels.
  EXPECT_EQ(test::NativeErrorOf([&] { Entries(); }), 20026);
  EXPECT_EQ(test::NativeErrorOf([&] { Add(-1); }), 20026);
  EXPECT_EQ(test::NativeErrorOf([&] { tree_.CheckIntegrity(kSession); }), 20026);
}

}  // namespace
}  // namespace vlm
