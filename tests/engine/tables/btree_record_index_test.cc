// TVLMBTreeRecordIndex: a randomized model test against an ordered set with the same ordering,
// long strings ordered by their full values, the five key search modes, moving with the
// position cache, record numbers, building, dropping and the index version.
#include "engine/tables/btree_record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "btree_fixture.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using C = TVLMColumnType;

// Fields: 0 "n" INTEGER, 1 "s" STRING(50), 2 "pad" SMALLINT.
class RecordIndexTest : public test::IndexFileFixture {
 protected:
  // The field order fixes the column numbers that Row writes by: SetInt goes to column 0 ("n") and
  // SetText to column 1 ("s"), and "pad" is never set.
  void SetUp() override {
    fields_.AddNew("n", C::Integer);
    fields_.AddNew("s", C::String, 50);
    fields_.AddNew("pad", C::SmallInt);
  }
  // The def is built with the given columns, its object id is set, and Build runs on the empty
  // table. The index therefore already has a tree before the first Insert, which every test relies
  // on.
  void Make(uint32_t pageSize, std::vector<TVLMIndexColumn> columns) {
    CreateFile(pageSize);
    def_ = TVLMIndexDef("i", std::move(columns));
    def_.SetObjectID(77);
    index_ = std::make_unique<TVLMBTreeRecordIndex>(pm_, fields_, def_, &table_);
    index_->Build(kSession);
  }
  // A nullopt argument is passed straight to the table setter, so the key column holds NULL. This
  // is how tests build search rows, such as the probes in FindKey, as well as stored rows.
  std::vector<uint8_t> Row(std::optional<int64_t> n, std::optional<std::string> s) {
    auto r = table_.NewRecord();
    table_.SetInt(r, 0, n);
    table_.SetText(r, 1, s);
    return r;
  }
  // A default TVLMRecordId has PageNo -1. It is replaced by {rows + 1, 0}, so on an empty table
  // the inserts get {1,0}, {2,0}, {3,0} and so on. The row is stored in the table before the index
  // is told, so the index can read the record back when it must compare long strings.
  TVLMRecordId Insert(std::optional<int64_t> n, std::optional<std::string> s,
                      TVLMRecordId rid = {}) {
    if (rid.PageNo == -1) rid = {int32_t(table_.rows.size()) + 1, 0};
    table_.rows[rid] = Row(n, s);
    index_->InsertRecord(kSession, table_.rows[rid].data(), rid);
    return rid;
  }
  // Walks the tree from First with Next and turns each position into its record id. Tests compare
  // the result with the expected record order as a whole vector.
  std::vector<TVLMRecordId> InOrder() {
    std::vector<TVLMRecordId> out;
    TVLMKeyPath path;
    for (bool ok = index_->Tree().First(kSession, path); ok;
         ok = index_->Tree().Next(kSession, path))
      out.push_back(index_->RecordIdAt(kSession, path));
    return out;
  }

  TVLMFieldDefs fields_;
  // Declared after fields_ so that it is constructed from the field defs that SetUp fills in;
  // members are initialised in declaration order.
  test::MemoryTable table_{fields_};
  TVLMIndexDef def_;
  // Created in Make, so every test must call Make before using it.
  std::unique_ptr<TVLMBTreeRecordIndex> index_;
};

// ---- The model -------------------------------------------------------------------------------

struct ModelEntry {
  // Holds the key the same way Row stores it: an empty optional is a NULL column.
  std::optional<int32_t> n;
  std::optional<std::string> s;
  // Is unique across the model, which keeps entries with equal keys distinct in the set.
  TVLMRecordId rid;
};

// The index (n DESC, s ASC): NULL first before the descending negation, so NULL n sorts last;
// the strings are lowercase ASCII, whose collation order is their byte order.
int CompareKeys(const ModelEntry& a, const ModelEntry& b, bool firstColumnOnly) {
  // Only one side has an n: that side sorts first, so NULL n comes after every number.
  if (a.n.has_value() != b.n.has_value()) return a.n.has_value() ? -1 : 1;
  // A larger n sorts first because the column is descending. For example, n 5 against n -3 gives
  // -1.
  if (a.n && *a.n != *b.n) return *a.n > *b.n ? -1 : 1;
  // Set for probes whose second length is 0. Every entry with the same n then compares equal,
  // whatever s it holds.
  if (firstColumnOnly) return 0;
  // For s the order is the other way round: an entry without s sorts before every string, because
  // the column is ascending.
  if (a.s.has_value() != b.s.has_value()) return a.s.has_value() ? 1 : -1;
  // std::string comparison is by bytes, which matches the collation only because the test strings
  // are lowercase ASCII.
  if (a.s && *a.s != *b.s) return *a.s < *b.s ? -1 : 1;
  return 0;
}

// A key to look up in the model: entries below it are those whose key (on the first column
// only, or on both) sorts before it, or, with `upper`, before or equal to it.
struct ModelProbe {
  const ModelEntry& key;
  // Compares on n alone, matching a FindKey call whose length for s is 0.
  bool firstOnly;
  // Makes entries equal to the key count as below the probe, so lower_bound lands just past the
  // run of equal keys.
  bool upper;
};

struct ModelOrder {
  using is_transparent = void;
  bool operator()(const ModelEntry& a, const ModelEntry& b) const {
    const int c = CompareKeys(a, b, false);
    // Entries whose keys tie are ordered by record id. The expected index order relies on this,
    // and so does the FindKeyModes test, where the first of a run has the lowest id.
    return c != 0 ? c < 0 : a.rid < b.rid;
  }
  // With upper false, lower_bound finds the first entry whose key is greater than or equal to the
  // probe. With upper true, it finds the first whose key is strictly greater.
  bool operator()(const ModelEntry& a, const ModelProbe& p) const {
    const int c = CompareKeys(a, p.key, p.firstOnly);
    return p.upper ? c <= 0 : c < 0;
  }
  // The reverse argument order gives the same split seen from the probe's side, so both overloads
  // agree on which entries lie below the probe.
  bool operator()(const ModelProbe& p, const ModelEntry& a) const {
    const int c = CompareKeys(p.key, a, p.firstOnly);
    return p.upper ? c < 0 : c <= 0;
  }
};

// Every operation is applied both to the index and to the std::set model. Each search must agree
// with the model at once, and the full order, the entry count and the record numbers are checked
// every kBatch operations.
TEST_F(RecordIndexTest, RandomizedAgainstAnOrderedModel) {
  // 512-byte pages: 13 entries a leaf, 14 an inner node, so the tree grows 4+ levels.
  Make(512, {{"n", true}, {"s"}});
  // A fixed seed makes a failure at "op N" repeat at the same step.
  std::mt19937 random(20240611);
  // Returns an integer from 0 to n - 1, inclusive at both ends.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // Many strings share their first 20+ bytes, so cut key parts tie and full values decide.
  const std::string heads[] = {"x", std::string(24, 'a'), std::string(19, 'a'), "ab"};
  // NULL appears about one time in ten for each column. Otherwise n is from -20 to 20 and s is a
  // head plus up to six letters 'a' or 'b', so equal keys and shared long prefixes are common.
  auto randomEntry = [&]() {
    ModelEntry e;
    if (pick(10) != 0) e.n = pick(41) - 20;
    if (pick(10) != 0) {
      std::string s = heads[pick(4)];
      for (int i = pick(7); i > 0; --i) s += char('a' + pick(2));
      e.s = s;
    }
    return e;
  };

  std::set<ModelEntry, ModelOrder> model;
  // Gives the random pick by position that std::set cannot give cheaply. It is kept in step with
  // the model by swap-and-pop.
  std::vector<ModelEntry> live;  // for picking a random entry
  // Makes each record id unique, so the table, the model and the index never see the same id twice
  // at once.
  std::set<TVLMRecordId> usedIds;
  // Sanitizer builds run the same steps, fewer of them.
#if defined(__SANITIZE_ADDRESS__)
  const int kOperations = 60000, kBatch = 3000;
#else
  const int kOperations = 240000, kBatch = 3000;
#endif
  int depth = 0;
  for (int op = 1; op <= kOperations; ++op) {
    // Out of 100: values 0–44 insert, 45–79 delete, 80–89 update and 90–99 search. An empty model
    // always inserts, so delete and update always have a live entry to pick.
    const int what = pick(100);
    if (what < 45 || live.empty()) {
      ModelEntry e = randomEntry();
      // The ids are spread over pages 1–50000 and slots 0–7, so their order differs from insertion
      // order; an id already in use is drawn again.
      do e.rid = {pick(50000) + 1, uint16_t(pick(8))};
      while (!usedIds.insert(e.rid).second);
      Insert(e.n, e.s, e.rid);
      model.insert(e);
      live.push_back(e);
    } else if (what < 80) {
      const size_t at = size_t(pick(int(live.size())));
      const ModelEntry e = live[at];
      // The row is still in the table when DeleteRecord runs, so the index can get the key it has
      // to remove.
      index_->DeleteRecord(kSession, table_.rows[e.rid].data(), e.rid);
      TVLMKeyPath path;
      // After the delete, the record must no longer be found by its id and key.
      ASSERT_FALSE(index_->LocateRecord(kSession, e.rid, table_.rows[e.rid].data(), path));
      table_.rows.erase(e.rid);
      usedIds.erase(e.rid);
      model.erase(e);
      // Swap-and-pop: the picked slot takes the last entry, so removal needs no shifting.
      live[at] = live.back();
      live.pop_back();
    } else if (what < 90) {
      const size_t at = size_t(pick(int(live.size())));
      ModelEntry e = randomEntry();
      e.rid = live[at].rid;
      // Copied before the row is overwritten, because UpdateRecord needs both the old and the new
      // key.
      const std::vector<uint8_t> old = table_.rows[e.rid];
      table_.rows[e.rid] = Row(e.n, e.s);
      index_->UpdateRecord(kSession, old.data(), table_.rows[e.rid].data(), e.rid);
      // The entry is erased under its old key, since the set orders it by key; erasing under the
      // new key would miss it.
      model.erase(live[at]);
      model.insert(e);
      live[at] = e;
      TVLMKeyPath path;
      ASSERT_TRUE(index_->LocateRecord(kSession, e.rid, table_.rows[e.rid].data(), path));
    } else {
      // A key search in one of the five modes, on both columns or on the first only.
      const ModelEntry probe = randomEntry();
      const bool firstOnly = pick(4) == 0;
      // One length for each index column. When firstOnly is set, the 0 for s is what makes the
      // model compare on n alone.
      const int32_t lengths[] = {-1, firstOnly ? 0 : -1};
      // The five modes are numbered 1 to 5, so pick(5) + 1 covers each of them.
      const auto mode = static_cast<TVLMFindKeyMode>(pick(5) + 1);
      // The range from lower up to upper is the run of entries equal to the probe. The mode then
      // picks its first entry, the entry at either end, or the entry just outside the run.
      auto lower = model.lower_bound(ModelProbe{probe, firstOnly, false});
      auto upper = model.lower_bound(ModelProbe{probe, firstOnly, true});
      std::optional<TVLMRecordId> expected;
      switch (mode) {
        case TVLMFindKeyMode::Equal:
          // Equal needs a non-empty run and expects its first entry, which has the lowest record
          // id.
          if (lower != upper) expected = lower->rid;
          break;
        case TVLMFindKeyMode::GreaterOrEqual:
          if (lower != model.end()) expected = lower->rid;
          break;
        case TVLMFindKeyMode::Greater:
          if (upper != model.end()) expected = upper->rid;
          break;
        case TVLMFindKeyMode::LessOrEqual:
          // LessOrEqual expects the last entry of the run, or the entry just before the probe when
          // the run is empty.
          if (upper != model.begin()) expected = std::prev(upper)->rid;
          break;
        case TVLMFindKeyMode::Less:
          // Less expects the entry just before the run. If there is none, no entry qualifies.
          if (lower != model.begin()) expected = std::prev(lower)->rid;
          break;
      }
      const auto search = Row(probe.n, probe.s);
      TVLMKeyPath path;
      const bool found = index_->FindKey(kSession, search.data(), lengths, mode, path);
      ASSERT_EQ(found, expected.has_value()) << "op " << op << " mode " << int(mode);
      if (found) {
        ASSERT_EQ(index_->RecordIdAt(kSession, path), *expected) << "op " << op;
      }
    }

    // The full checks are costly, so they run only once per batch. The tree is still checked many
    // times as it grows and shrinks.
    if (op % kBatch == 0) {
      const TVLMBTreeStats stats = index_->CheckIntegrity(kSession);
      ASSERT_EQ(stats.Entries, int64_t(model.size())) << "op " << op;
      // Keeps the deepest tree seen, for the check at the end that the small pages really made the
      // tree deep.
      depth = std::max(depth, stats.Depth);
      std::vector<TVLMRecordId> expected;
      for (const ModelEntry& e : model) expected.push_back(e.rid);
      ASSERT_EQ(InOrder(), expected) << "op " << op;
      for (int k = 0; k < 10 && !model.empty(); ++k) {
        const size_t rank = size_t(pick(int(model.size())));
        const TVLMRecordId rid = expected[rank];
        // Record numbers count from 1, so the entry at rank 0 in the model has number 1. The check
        // goes both ways, by id and by number.
        ASSERT_EQ(index_->RecordNumber(kSession, rid, table_.rows[rid].data()), int64_t(rank) + 1);
        ASSERT_EQ(index_->RecordByNumber(kSession, int64_t(rank) + 1), rid);
      }
      // Commits once per batch, so later operations work on pages that earlier commits wrote.
      pm_.CommitSession(kSession);
    }
  }
  EXPECT_GE(depth, 4);
}

// ---- Behaviours -------------------------------------------------------------------------------

TEST_F(RecordIndexTest, LongStringsEqualInTheirFirstTwentyBytesOrderByFullValue) {
  // Indexes column "s" alone. The n values 1–4 only make the rows distinct.
  Make(4096, {{"s"}});
  const std::string head = "Online banking login";  // 20 bytes
  ASSERT_EQ(head.size(), 20u);
  const TVLMRecordId z = Insert(1, head + " zeta");
  const TVLMRecordId a = Insert(2, head + " alpha");
  const TVLMRecordId m = Insert(3, head + " mu");
  const TVLMRecordId shorter = Insert(4, head);
  // The bare head is a prefix of the other three, so it sorts first; after it come " alpha", " mu"
  // and " zeta" in byte order.
  EXPECT_EQ(InOrder(), (std::vector<TVLMRecordId>{shorter, a, m, z}));

  TVLMKeyPath path;
  const auto probe = Row(0, head + " mu");
  // A null lengths pointer searches on the full key. The n value 0 in the probe is not part of
  // this index.
  ASSERT_TRUE(index_->FindKey(kSession, probe.data(), nullptr, TVLMFindKeyMode::Equal, path));
  EXPECT_EQ(index_->RecordIdAt(kSession, path), m);
  const auto missing = Row(0, head + " nu");
  EXPECT_FALSE(index_->FindKey(kSession, missing.data(), nullptr, TVLMFindKeyMode::Equal, path));
  // " nu" is missing and sorts after " mu", so Less returns the " mu" record.
  ASSERT_TRUE(index_->FindKey(kSession, missing.data(), nullptr, TVLMFindKeyMode::Less, path));
  EXPECT_EQ(index_->RecordIdAt(kSession, path), m);

  // The records behind cut parts must be readable; a tie is never settled by the prefix.
  table_.failReads = true;
  // Native error 20170 is what the failed read inside the tie must surface as.
  EXPECT_EQ(test::NativeErrorOf([&] { Insert(5, head + " beta"); }), 20170);
}

TEST_F(RecordIndexTest, NullSortsFirstAscendingAndLastDescending) {
  // Both runs insert the same three rows; only the direction of the column changes.
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending);
    if (descending) {
      // The first pass left a file open. It is committed, closed and removed so that Make can
      // create a new one.
      pm_.CommitSession(kSession);
      pm_.Close();
      std::filesystem::remove(path_);
    }
    // Clearing the rows restarts Insert's automatic ids at {1,0}, which the expected order relies
    // on.
    table_.rows.clear();
    Make(4096, {{"n", descending}});
    const TVLMRecordId low = Insert(-3, "x"), none = Insert(std::nullopt, "y"),
                       high = Insert(9, "z");
    // Ascending puts NULL before -3 and 9. Descending reverses the whole order, which puts NULL
    // last.
    const std::vector<TVLMRecordId> ascending{none, low, high}, descendingOrder{high, low, none};
    EXPECT_EQ(InOrder(), descending ? descendingOrder : ascending);
  }
}

TEST_F(RecordIndexTest, FindKeyModesOnRunsOfEqualKeys) {
  Make(4096, {{"n"}});
  // Keys 10 (x3), 20 (x2), 30 (x1), in record-id order within each key.
  const TVLMRecordId a1 = Insert(10, "a"), a2 = Insert(10, "b"), a3 = Insert(10, "c");
  const TVLMRecordId b1 = Insert(20, "d"), b2 = Insert(20, "e"), c1 = Insert(30, "f");
  (void)a2;
  (void)b2;
  const struct {
    int64_t key;
    TVLMFindKeyMode mode;
    std::optional<TVLMRecordId> expected;
  } cases[] = {
      {20, TVLMFindKeyMode::Equal, b1},          {15, TVLMFindKeyMode::Equal, std::nullopt},
      {20, TVLMFindKeyMode::GreaterOrEqual, b1}, {15, TVLMFindKeyMode::GreaterOrEqual, b1},
      {20, TVLMFindKeyMode::Greater, c1},        {30, TVLMFindKeyMode::Greater, std::nullopt},
      {20, TVLMFindKeyMode::LessOrEqual, b2},    {5, TVLMFindKeyMode::LessOrEqual, std::nullopt},
      {20, TVLMFindKeyMode::Less, a3},           {10, TVLMFindKeyMode::Less, std::nullopt},
      {99, TVLMFindKeyMode::Less, c1},           {10, TVLMFindKeyMode::Equal, a1},
  };
  for (const auto& c : cases) {
    const auto probe = Row(c.key, std::nullopt);
    TVLMKeyPath path;
    TVLMRecordId rid;
    // The optional last argument receives the record id directly; it must agree with RecordIdAt on
    // the returned path.
    const bool found = index_->FindKey(kSession, probe.data(), nullptr, c.mode, path, &rid);
    ASSERT_EQ(found, c.expected.has_value()) << c.key << " mode " << int(c.mode);
    if (found) {
      EXPECT_EQ(rid, *c.expected);
      EXPECT_EQ(index_->RecordIdAt(kSession, path), *c.expected);
    }
  }
}

TEST_F(RecordIndexTest, MovingUsesThePositionCacheWhileItHolds) {
  Make(512, {{"n"}});
  std::vector<TVLMRecordId> ids;
  // k % 50 gives 50 keys with four rows each. On 512-byte pages these 200 entries span several
  // leaves.
  for (int64_t k = 0; k < 200; ++k) ids.push_back(Insert(k % 50, "v"));
  const std::vector<TVLMRecordId> order = InOrder();

  TVLMIndexPositionCache cache;
  TVLMRecordId found;
  // The true second field starts at the first entry: the result is order[0].
  TVLMIndexGetRequest first{TVLMGetRecordMode::Next, true, false, {}};
  ASSERT_EQ(index_->GetRecord(kSession, first, cache, found), kVLMRecordFound);
  EXPECT_EQ(found, order[0]);
  // With the cache holding the record, moving needs no record read at all.
  table_.failReads = true;
  for (size_t i = 1; i < order.size(); ++i) {
    TVLMIndexGetRequest next{TVLMGetRecordMode::Next, false, false, found};
    ASSERT_EQ(index_->GetRecord(kSession, next, cache, found), kVLMRecordFound);
    ASSERT_EQ(found, order[i]);
  }
  TVLMIndexGetRequest past{TVLMGetRecordMode::Next, false, false, found};
  EXPECT_EQ(index_->GetRecord(kSession, past, cache, found), kVLMAfterLast);
  // Stepping past the last entry empties the cache as well as returning kVLMAfterLast.
  EXPECT_TRUE(cache.Empty());

  // A change to the index makes the cache stale: the record is then needed again.
  TVLMIndexGetRequest last{TVLMGetRecordMode::Prior, false, true, {}};
  ASSERT_EQ(index_->GetRecord(kSession, last, cache, found), kVLMRecordFound);
  table_.failReads = false;
  // Reads are allowed for the insert only. The insert changes the index, so the cache built by the
  // last GetRecord no longer holds.
  Insert(1000, "w");
  table_.failReads = true;
  TVLMIndexGetRequest prior{TVLMGetRecordMode::Prior, false, false, found};
  // The stale cache forces a record read, and the failing read shows up as kVLMRecordNotFound.
  EXPECT_EQ(index_->GetRecord(kSession, prior, cache, found), kVLMRecordNotFound);
  table_.failReads = false;
  ASSERT_EQ(index_->GetRecord(kSession, prior, cache, found), kVLMRecordFound);
  // With reads back, Prior from order.back() gives the entry before it. The new key 1000 sorts
  // after 49, so it is not in the way.
  EXPECT_EQ(found, order[order.size() - 2]);

  // Moving on from a record whose entry is gone continues from where it stood.
  const TVLMRecordId gone = order[10];
  // The row stays in table_, which the next request passes as the record data.
  index_->DeleteRecord(kSession, table_.rows[gone].data(), gone);
  // The fifth field carries the deleted record's row, so the index can place the missing key. Next
  // then lands on order[11] and Prior on order[9].
  TVLMIndexGetRequest fromGone{TVLMGetRecordMode::Next, false, false, gone,
                               table_.rows[gone].data()};
  ASSERT_EQ(index_->GetRecord(kSession, fromGone, cache, found), kVLMRecordFound);
  EXPECT_EQ(found, order[11]);
  fromGone.Mode = TVLMGetRecordMode::Prior;
  ASSERT_EQ(index_->GetRecord(kSession, fromGone, cache, found), kVLMRecordFound);
  EXPECT_EQ(found, order[9]);

  TVLMIndexGetRequest current{TVLMGetRecordMode::Current, false, false, {}};
  std::string message;
  test::NativeErrorOf([&] { index_->GetRecord(kSession, current, cache, found); }, &message);
  // The Current mode is rejected with a native error whose message names grmCurrent.
  EXPECT_NE(message.find("Invalid get record mode for index: grmCurrent"), std::string::npos);
}

TEST_F(RecordIndexTest, NumbersBitmapsVersionsAndLifecycle) {
  Make(512, {{"n"}});
  // The index is still empty, so asking for number 1 raises 20036.
  EXPECT_EQ(test::NativeErrorOf([&] { index_->RecordByNumber(kSession, 1); }), 20036);
  // Build from a table that already has records.
  for (int64_t k = 0; k < 300; ++k) {
    TVLMRecordId rid{int32_t(k) + 1, 0};
    // Row k holds key 299 - k, so key order runs opposite to id order: id {300,0} holds key 0 and
    // gets number 1.
    table_.rows[rid] = Row(299 - k, "r");
  }
  // Drop clears the def's root page, after which Open raises 20104. Build then recreates the tree
  // and fills it from the 300 stored rows.
  index_->Drop(kSession);
  EXPECT_EQ(def_.RootPageNo(), -1);
  EXPECT_EQ(test::NativeErrorOf([&] { index_->Open(); }), 20104);
  index_->Build(kSession);
  EXPECT_EQ(index_->Count(kSession), 300);
  EXPECT_EQ(index_->RecordByNumber(kSession, 1), (TVLMRecordId{300, 0}));
  // 301 is one past Count, which is 300, so it raises 20113.
  EXPECT_EQ(test::NativeErrorOf([&] { index_->RecordByNumber(kSession, 301); }), 20113);

  // The entries from number 100 to number 110 with their positions.
  TVLMKeyPath from, to;
  // Also returns the path of the numbered entry; the two paths bound the range for FillBitmap.
  index_->RecordByNumber(kSession, 100, &from);
  index_->RecordByNumber(kSession, 110, &to);
  std::vector<int64_t> positions;
  index_->FillBitmap(kSession, from, &to, [&](const TVLMRecordId& rid, int64_t position) {
    // Position p holds key p - 1, which is in row k = 300 - p with id page k + 1. For example,
    // position 100 maps to id {201, 0}.
    EXPECT_EQ(rid, (TVLMRecordId{int32_t(300 - position + 1), 0}));
    positions.push_back(position);
    return true;
  });
  // Both ends count, so numbers 100 to 110 give 11 callbacks. The callback returns true each time.
  EXPECT_EQ(positions.size(), 11u);
  EXPECT_EQ(positions.front(), 100);
  EXPECT_GT(index_->Estimate(from, to), 0);
  EXPECT_EQ(test::NativeErrorOf([&] {
              // A default path as the start raises 20037.
              index_->FillBitmap(kSession, TVLMKeyPath(), nullptr,
                                 [](const TVLMRecordId&, int64_t) { return true; });
            }),
            20037);

  // Each insert, update and delete is one change of the index version.
  const int32_t version = def_.IndexVersion();
  const TVLMRecordId rid = Insert(5, "q");
  auto changed = Row(6, "q");
  index_->UpdateRecord(kSession, table_.rows[rid].data(), changed.data(), rid);
  table_.rows[rid] = changed;
  index_->DeleteRecord(kSession, table_.rows[rid].data(), rid);
  // One Insert, one UpdateRecord and one DeleteRecord raise the version by exactly 3.
  EXPECT_EQ(def_.IndexVersion(), version + 3);
  EXPECT_EQ(
      test::NativeErrorOf([&] { index_->DeleteRecord(kSession, table_.rows[rid].data(), rid); }),
      20023);

  // Committed pages read back through a fresh index object on the stored root.
  pm_.CommitSession(kSession);
  // Built on the same def_, whose stored root page lets Open find the committed tree without a
  // Build.
  TVLMBTreeRecordIndex reopened(pm_, fields_, def_, &table_);
  reopened.Open();
  // Only the 300 built rows remain, since the "q" row was inserted and then deleted.
  EXPECT_EQ(reopened.CheckIntegrity(kSession).Entries, 300);
  index_->Clear(kSession);
  EXPECT_EQ(index_->Count(kSession), 0);
}

}  // namespace
}  // namespace vlm
