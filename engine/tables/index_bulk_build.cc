// One-pass index builds: sort keys made from the table's records, an in-memory sort with sorted
// runs spilled to scratch files past the memory limit, and the bottom-up layout of the B-tree.
#include "engine/tables/index_bulk_build.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/sql/collation.h"
#include "engine/tables/btree_page.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/temp_file.h"

namespace vlm {
namespace {

std::atomic<size_t> gMemoryLimit{size_t{64} << 20};

// Integer-like storage whose value order is the order of the integer read from its bytes.
bool IsPlainInteger(TVLMStorageType type) {
  switch (type) {
    case TVLMStorageType::ShortInt:
    case TVLMStorageType::SmallInt:
    case TVLMStorageType::Integer:
    case TVLMStorageType::LargeInt:
    case TVLMStorageType::Byte:
    case TVLMStorageType::Word:
    case TVLMStorageType::Cardinal:
    case TVLMStorageType::Date:
    case TVLMStorageType::Time:
      return true;
    default:
      return false;
  }
}

void AppendText(const TVLMRecordKeyPart& part, const uint8_t* bytes, int32_t size,
                std::string& out) {
  if (!IsWideStorageType(part.StorageType)) {
    VLMAppendTextSortKey(std::string_view(reinterpret_cast<const char*>(bytes), size_t(size)),
                         part.CaseInsensitive, out);
    return;
  }
  thread_local std::u16string wide;
  wide.clear();
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(GetU16(bytes + i));
    if (unit == 0) break;
    wide.push_back(unit);
  }
  VLMAppendWideTextSortKey(wide, part.CaseInsensitive, out);
}

// Appends the sort key of a record whose index key is `key`. Each part is a null byte (0 for
// NULL, 1 for a value) and the value's bytes; a cut text part carries the key's prefix first and
// then the full value, as the index compares them. Parts are prefix-free, so a descending part
// is its bytes inverted.
void AppendSortKey(const std::vector<TVLMRecordKeyPart>& parts, const uint8_t* record,
                   const uint8_t* key, std::string& out) {
  for (const TVLMRecordKeyPart& part : parts) {
    const size_t start = out.size();
    const bool isNull = key[part.KeyOffset] != 0;
    out.push_back(isNull ? 0 : 1);
    if (!isNull) {
      const uint8_t* value = record + part.MemoryOffset;
      if (IsPlainInteger(part.StorageType)) {
        const uint64_t bits = static_cast<uint64_t>(VLMReadPlainInteger(value, part.StorageType)) ^
                              (uint64_t{1} << 63);
        for (int shift = 56; shift >= 0; shift -= 8)
          out.push_back(static_cast<char>((bits >> shift) & 0xFF));
      } else {
        if (part.Truncated) AppendText(part, key + part.KeyOffset + 1, part.ValueSize, out);
        AppendText(part, value, part.MemoryDataSize, out);
      }
    }
    if (part.Descending)
      for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
  }
}

// Moves the bytes to a larger buffer before they would outgrow theirs, wiping the old one, so
// that no copy of a key is left behind in freed memory.
template <typename Buffer>
void GrowWiping(Buffer& bytes, size_t needed) {
  if (needed <= bytes.capacity()) return;
  Buffer bigger;
  bigger.reserve(std::max(needed, bytes.capacity() * 2));
  bigger.assign(bytes.begin(), bytes.end());
  SecureWipe(bytes.data(), bytes.capacity());
  bytes.swap(bigger);
}

// One sorted entry as it travels through runs and into the tree.
struct TEntryView {
  std::string_view SortKey;
  const uint8_t* Key = nullptr;
  TVLMRecordId Id;
};

bool Before(const TEntryView& a, const TEntryView& b) {
  const int c = a.SortKey.compare(b.SortKey);
  return c != 0 ? c < 0 : a.Id < b.Id;
}

// Entries kept in memory: sort keys in one arena, index keys side by side. Entries whose key
// values are equal may share one copy of the key and sort key (a "distinct" value); a batch made
// of shared entries alone, added in record-id order, sorts by counting the entries of each
// distinct value after sorting only the distinct values.
class TBatch {
 public:
  explicit TBatch(size_t keyLength) : keyLength_(keyLength) {}
  ~TBatch() { Clear(); }

  void Add(const TVLMRecordId& id, const uint8_t* key, std::string_view sortKey) {
    Note(id);
    entries_.push_back(Store(id, key, sortKey));
    onlyShared_ = false;
  }
  // A new distinct value; returns its number for AddShared.
  size_t AddDistinct(const uint8_t* key, std::string_view sortKey) {
    distinct_.push_back(Store(TVLMRecordId{}, key, sortKey));
    return distinct_.size() - 1;
  }
  void AddShared(const TVLMRecordId& id, size_t distinct) {
    Note(id);
    TEntry entry = distinct_[distinct];
    entry.Id = id;
    entries_.push_back(entry);
  }
  size_t Count() const { return entries_.size(); }
  size_t Bytes() const {
    return sortKeys_.size() + keys_.size() + (entries_.size() + distinct_.size()) * sizeof(TEntry);
  }
  void Sort() {
    if (onlyShared_ && ascending_) {
      SortByDistinct();
      return;
    }
    std::sort(entries_.begin(), entries_.end(), [&](const TEntry& a, const TEntry& b) {
      // One stored key row means equal keys: the record id decides.
      if (a.Row == b.Row) return a.Id < b.Id;
      return Before(View(a), View(b));
    });
  }
  TEntryView At(size_t i) const { return View(entries_[i]); }
  // Forgets the entries and distinct values; the bytes are wiped, as keys may hold secrets in
  // clear.
  void Clear() {
    SecureWipe(sortKeys_.data(), sortKeys_.size());
    sortKeys_.clear();
    SecureWipe(keys_);
    entries_.clear();
    distinct_.clear();
    onlyShared_ = ascending_ = true;
  }

 private:
  struct TEntry {
    size_t Offset, Length, Row;
    TVLMRecordId Id;
  };
  TEntryView View(const TEntry& e) const {
    return {std::string_view(sortKeys_).substr(e.Offset, e.Length),
            keys_.data() + e.Row * keyLength_, e.Id};
  }
  TEntry Store(const TVLMRecordId& id, const uint8_t* key, std::string_view sortKey) {
    GrowWiping(sortKeys_, sortKeys_.size() + sortKey.size());
    GrowWiping(keys_, keys_.size() + keyLength_);
    const TEntry entry{sortKeys_.size(), sortKey.size(), keys_.size() / keyLength_, id};
    sortKeys_.append(sortKey);
    keys_.insert(keys_.end(), key, key + keyLength_);
    return entry;
  }
  void Note(const TVLMRecordId& id) {
    if (!entries_.empty() && !(entries_.back().Id < id)) ascending_ = false;
  }
  // Every entry shares a distinct value and the ids ascend: the distinct values are sorted and
  // the entries placed by a stable count, so each value's records keep record-id order.
  void SortByDistinct() {
    std::vector<size_t> order(distinct_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return View(distinct_[a]).SortKey < View(distinct_[b]).SortKey;
    });
    // Rows of distinct values are their numbers: Store gives each the next row.
    std::vector<size_t> start(distinct_.size() + 1, 0);
    std::vector<size_t> rank(distinct_.size());
    // Values that differ only in bytes the sort key ignores share a rank: their records then
    // interleave in record-id order, as equal keys do.
    size_t next = 0;
    for (size_t r = 0; r < order.size(); ++r) {
      if (r > 0 && View(distinct_[order[r]]).SortKey != View(distinct_[order[r - 1]]).SortKey)
        ++next;
      rank[order[r]] = next;
    }
    for (const TEntry& e : entries_) ++start[rank[e.Row] + 1];
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::vector<TEntry> sorted(entries_.size());
    for (const TEntry& e : entries_) sorted[start[rank[e.Row]]++] = e;
    entries_.swap(sorted);
  }

  size_t keyLength_;
  std::string sortKeys_;
  std::vector<uint8_t> keys_;
  std::vector<TEntry> entries_;
  std::vector<TEntry> distinct_;
  bool onlyShared_ = true;
  bool ascending_ = true;
};

// Remembers the distinct values of a batch by the bytes their key is made from (each key
// column's null bit and memory bytes), so that a value met again reuses its key and sort key
// instead of building them anew. It gives up on columns whose values hardly repeat.
class TDistinctValues {
 public:
  ~TDistinctValues() { Forget(); }

  // The distinct value of the record's key columns, or nullptr (then `source` holds them).
  const size_t* Find(const std::vector<TVLMRecordKeyPart>& parts, const uint8_t* record) {
    if (!active_) return nullptr;
    source_.clear();
    for (const TVLMRecordKeyPart& part : parts) {
      source_.push_back(static_cast<char>((record[part.FieldNo >> 3] >> (part.FieldNo & 7)) & 1));
      source_.append(reinterpret_cast<const char*>(record + part.MemoryOffset),
                     static_cast<size_t>(part.MemoryDataSize));
    }
    auto it = known_.find(source_);
    if (it == known_.end()) return nullptr;
    ++hits_;
    return &it->second;
  }
  // Whether a value that Find did not know should become a distinct value.
  bool Wanted() {
    if (!active_) return false;
    if (known_.size() < kLimit && bytes_ < kLimitBytes) return true;
    // Full: worth keeping only while values repeat.
    if (hits_ < known_.size()) {
      active_ = false;
      Forget();
    }
    return false;
  }
  void Remember(size_t distinct) {
    known_.emplace(source_, distinct);
    bytes_ += source_.size();
  }
  // The batch the numbers point into was cleared.
  void Forget() {
    for (auto& [bytes, distinct] : known_)
      SecureWipe(const_cast<char*>(bytes.data()), bytes.size());
    known_.clear();
    SecureWipe(source_);
    hits_ = bytes_ = 0;
  }

 private:
  static constexpr size_t kLimit = 4096;
  static constexpr size_t kLimitBytes = size_t{4} << 20;
  bool active_ = true;
  size_t hits_ = 0, bytes_ = 0;
  std::string source_;
  std::unordered_map<std::string, size_t> known_;
};

// Sorted runs in one scratch file. A run entry is the sort key's length (32-bit), the sort key,
// the index key and the record id.
class TRuns {
 public:
  explicit TRuns(size_t keyLength) : keyLength_(keyLength) {}
  ~TRuns() { SecureWipe(buffer_); }

  void Write(const TBatch& batch) {
    if (!file_) file_.emplace();
    const int64_t begin = end_;
    for (size_t i = 0; i < batch.Count(); ++i) {
      const TEntryView e = batch.At(i);
      uint8_t head[4];
      PutU32(head, static_cast<uint32_t>(e.SortKey.size()));
      Put(head, 4);
      Put(reinterpret_cast<const uint8_t*>(e.SortKey.data()), e.SortKey.size());
      Put(e.Key, keyLength_);
      uint8_t id[TVLMRecordId::kSize];
      e.Id.Write(id);
      Put(id, sizeof id);
    }
    Flush();
    runs_.push_back({begin, end_});
  }
  bool Empty() const { return runs_.empty(); }
  size_t Count() const { return runs_.size(); }
  TVLMTempFile& File() { return *file_; }
  std::pair<int64_t, int64_t> Run(size_t i) const { return runs_[i]; }

 private:
  void Put(const uint8_t* bytes, size_t size) {
    GrowWiping(buffer_, buffer_.size() + size);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    file_->WriteAt(end_, buffer_.data(), static_cast<int64_t>(buffer_.size()));
    end_ += static_cast<int64_t>(buffer_.size());
    SecureWipe(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  static constexpr size_t kChunk = 64 * 1024;
  size_t keyLength_;
  std::optional<TVLMTempFile> file_;
  std::vector<uint8_t> buffer_;
  int64_t end_ = 0;
  std::vector<std::pair<int64_t, int64_t>> runs_;
};

// Reads one run back entry by entry through a small buffer.
class TRunReader {
 public:
  TRunReader(TVLMTempFile& file, int64_t begin, int64_t end, size_t keyLength)
      : file_(file), at_(begin), end_(end), keyLength_(keyLength) {}
  ~TRunReader() {
    SecureWipe(buffer_);
    SecureWipe(sortKey_);
    SecureWipe(key_);
  }
  TRunReader(TRunReader&&) = default;

  // Moves to the next entry; false at the end of the run.
  bool Next() {
    if (Remaining() == 0) return false;
    uint8_t head[4];
    Take(head, 4);
    const uint32_t length = GetU32(head);
    if (int64_t{length} > Remaining()) throw EVLMException(10103, "Error reading from stream");
    GrowWiping(sortKey_, length);
    sortKey_.resize(length);
    Take(reinterpret_cast<uint8_t*>(sortKey_.data()), length);
    key_.resize(keyLength_);
    Take(key_.data(), keyLength_);
    uint8_t id[TVLMRecordId::kSize];
    Take(id, sizeof id);
    id_ = TVLMRecordId::Read(id);
    return true;
  }
  TEntryView Current() const { return {sortKey_, key_.data(), id_}; }

 private:
  // Bytes of the run not yet taken, buffered or not.
  int64_t Remaining() const { return end_ - at_ + static_cast<int64_t>(buffer_.size() - pos_); }
  void Take(uint8_t* out, size_t size) {
    while (size > 0) {
      if (pos_ == buffer_.size()) Fill();
      const size_t n = std::min(size, buffer_.size() - pos_);
      std::memcpy(out, buffer_.data() + pos_, n);
      pos_ += n;
      out += n;
      size -= n;
    }
  }
  void Fill() {
    const int64_t want = std::min<int64_t>(kChunk, end_ - at_);
    if (want <= 0) throw EVLMException(10103, "Error reading from stream");
    buffer_.resize(static_cast<size_t>(want));
    if (file_.ReadAt(at_, buffer_.data(), want) != want)
      throw EVLMException(10103, "Error reading from stream");
    at_ += want;
    pos_ = 0;
  }

  static constexpr int64_t kChunk = 16 * 1024;
  TVLMTempFile& file_;
  int64_t at_, end_;
  size_t keyLength_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  std::string sortKey_;
  std::vector<uint8_t> key_;
  TVLMRecordId id_;
};

// Lays out a B-tree from entries given in key order, with their number known up front. Each
// level's pages share its entries evenly (so none is less than half full), pages on a level are
// linked both ways, an inner entry carries the first key of its child's subtree (entry 0 a zero
// key) and the single page of the top level is the tree's existing root.
class TTreeWriter {
 public:
  TTreeWriter(TVLMPageManager& pages, int32_t session, int32_t rootPageNo, uint16_t keyLength,
              uint16_t leafDataLength, uint32_t capacity, int64_t count)
      : pages_(pages),
        session_(session),
        root_(rootPageNo),
        keyLength_(keyLength),
        leafDataLength_(leafDataLength) {
    const int64_t room = int64_t{capacity} - kVLMBTreeHeaderSize;
    const int64_t leafMax = room / (keyLength + leafDataLength);
    const int64_t nodeMax = room / (keyLength + kVLMBTreeChildSize);
    if (leafMax < 1 || nodeMax < 2) throw EVLMException(20037, "Index error: invalid params");
    int64_t entries = count;
    for (;;) {
      TLevel level;
      level.Entries = entries;
      const int64_t max = levels_.empty() ? leafMax : nodeMax;
      level.Pages = std::max<int64_t>(1, (entries + max - 1) / max);
      levels_.push_back(std::move(level));
      if (levels_.back().Pages == 1) break;
      entries = levels_.back().Pages;
    }
  }

  void Add(const uint8_t* key, const TVLMRecordId& id) {
    uint8_t data[TVLMRecordId::kSize];
    id.Write(data);
    Put(0, key, data);
  }

  // Releases the last pages; raises when fewer entries came than announced.
  void Finish() {
    for (const TLevel& level : levels_)
      if (level.Started != level.Pages || level.InPage != level.Target)
        throw EVLMException(20037, "Index error: invalid params");
    for (TLevel& level : levels_) level.Page.reset();
  }

 private:
  struct THeld {
    THeld(TVLMPage* raw, uint16_t leafDataLength) : hold(raw), page(raw, leafDataLength) {}
    TVLMPageHold hold;
    TVLMBTreePage page;
  };
  struct TLevel {
    int64_t Entries = 0, Pages = 0;
    int64_t Started = 0;  // pages begun so far
    int64_t InPage = 0, Target = 0;
    std::optional<THeld> Page;
  };

  void Put(size_t levelNo, const uint8_t* key, const uint8_t* data) {
    TLevel& level = levels_[levelNo];
    const bool leaf = levelNo == 0;
    const bool top = levelNo + 1 == levels_.size();
    if (!level.Page || level.InPage == level.Target) {
      if (level.Started == level.Pages) throw EVLMException(20037, "Index error: invalid params");
      const int64_t j = level.Started++;
      level.Target = level.Entries / level.Pages + (j < level.Entries % level.Pages ? 1 : 0);
      level.InPage = 0;
      std::optional<THeld> next;
      if (top) {
        next.emplace(pages_.GetPage(session_, root_, false, kVLMIndexPageType), leafDataLength_);
        next->page.Format(true, leaf, keyLength_, true);
      } else {
        next.emplace(pages_.AddPage(session_, kVLMIndexPageType), leafDataLength_);
        next->page.Format(false, leaf, keyLength_, false);
      }
      if (level.Page) {
        level.Page->page.SetNextPageNo(next->page.PageNo());
        next->page.SetPrevPageNo(level.Page->page.PageNo());
        level.Page->page.MarkDirty();
      }
      level.Page = std::move(next);
      level.Page->page.MarkDirty();
      if (!top) {
        uint8_t child[kVLMBTreeChildSize];
        PutI32(child, level.Page->page.PageNo());
        Put(levelNo + 1, key, child);
      }
    }
    TVLMBTreePage& page = level.Page->page;
    const int at = static_cast<int>(level.InPage++);
    page.SetCount(at + 1);
    uint8_t* entry = page.Entry(at);
    if (!leaf && at == 0)
      std::memset(entry, 0, keyLength_);
    else
      std::memcpy(entry, key, keyLength_);
    std::memcpy(entry + keyLength_, data, leaf ? leafDataLength_ : kVLMBTreeChildSize);
  }

  TVLMPageManager& pages_;
  int32_t session_;
  int32_t root_;
  uint16_t keyLength_, leafDataLength_;
  std::vector<TLevel> levels_;
};

// Feeds the sorted entries to the writer: the batch alone, or a merge of the runs.
void WriteSorted(TTreeWriter& writer, TBatch& batch, TRuns& runs, size_t keyLength) {
  if (runs.Empty()) {
    for (size_t i = 0; i < batch.Count(); ++i) {
      const TEntryView e = batch.At(i);
      writer.Add(e.Key, e.Id);
    }
    return;
  }
  std::vector<TRunReader> readers;
  readers.reserve(runs.Count());
  for (size_t i = 0; i < runs.Count(); ++i)
    readers.emplace_back(runs.File(), runs.Run(i).first, runs.Run(i).second, keyLength);
  auto later = [&](size_t a, size_t b) {
    return Before(readers[b].Current(), readers[a].Current());
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t i = 0; i < readers.size(); ++i)
    if (readers[i].Next()) heap.push(i);
  while (!heap.empty()) {
    const size_t i = heap.top();
    heap.pop();
    const TEntryView e = readers[i].Current();
    writer.Add(e.Key, e.Id);
    if (readers[i].Next()) heap.push(i);
  }
}

}  // namespace

bool VLMCanSortIndexEntries(TVLMBTreeRecordIndex& index) {
  for (const TVLMRecordKeyPart& part : index.KeyRef().Parts())
    if (!IsStringStorageType(part.StorageType) && !IsPlainInteger(part.StorageType)) return false;
  return true;
}

void VLMSetIndexBuildMemoryLimit(size_t bytes) {
  gMemoryLimit = std::max<size_t>(bytes, 4096);
}

size_t VLMIndexBuildMemoryLimit() {
  return gMemoryLimit;
}

void VLMBuildRecordIndex(int32_t session, TVLMBTreeRecordIndex& index,
                         TVLMIndexRecordSource& source) {
  if (!VLMCanSortIndexEntries(index)) {
    index.Build(session);
    return;
  }
  TVLMRecordKeyRef& keyRef = index.KeyRef();
  keyRef.SetSession(session);
  TVLMBTree& tree = index.Tree();
  const int32_t root = tree.Create(session);
  index.Def().SetRootPageNo(root);

  const size_t keyLength = keyRef.KeyLength();
  const size_t limit = gMemoryLimit;
  TBatch batch(keyLength);
  TRuns runs(keyLength);
  std::vector<uint8_t> key(keyLength);
  // Reserved so that ordinary keys never move the buffer (a move would leave a copy behind).
  std::string sortKey;
  sortKey.reserve(4096);
  TDistinctValues distinctValues;
  int64_t count = 0;
  source.ForEachRecord(session, [&](const TVLMRecordId& id, const uint8_t* record) {
    if (!record) throw EVLMException(20253, "Cannot retreive record for index");
    if (const size_t* distinct = distinctValues.Find(keyRef.Parts(), record)) {
      batch.AddShared(id, *distinct);
    } else {
      keyRef.BuildKey(record, key.data());
      sortKey.clear();
      AppendSortKey(keyRef.Parts(), record, key.data(), sortKey);
      if (distinctValues.Wanted()) {
        const size_t distinct = batch.AddDistinct(key.data(), sortKey);
        distinctValues.Remember(distinct);
        batch.AddShared(id, distinct);
      } else {
        batch.Add(id, key.data(), sortKey);
      }
    }
    ++count;
    if (batch.Bytes() > limit) {
      batch.Sort();
      runs.Write(batch);
      batch.Clear();
      distinctValues.Forget();
    }
  });
  SecureWipe(key);
  SecureWipe(sortKey);
  if (count == 0) return;
  batch.Sort();
  if (!runs.Empty() && batch.Count() > 0) {
    runs.Write(batch);
    batch.Clear();
  }
  uint32_t capacity;
  {
    TVLMPageHold hold(tree.Pages().GetPage(session, root, false, kVLMIndexPageType));
    capacity = hold->DataSize();
  }
  TTreeWriter writer(tree.Pages(), session, root, static_cast<uint16_t>(keyLength),
                     keyRef.DataLength(), capacity, count);
  WriteSorted(writer, batch, runs, keyLength);
  writer.Finish();
}

}  // namespace vlm
