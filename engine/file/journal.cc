// The rollback journal: saving old bytes before a commit writes in place, the commit point that
// empties it, and the play-back of a journal left behind by a commit that never finished.
#include "engine/file/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/engine_checksum.h"
#include "engine/file/byte_order.h"
#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/file/file_header.h"
#include "engine/file/file_header_layout.h"

namespace vlm {
namespace {
constexpr char kMagic[8] = {'V', 'L', 'M', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kHeadSize = 40;
constexpr size_t kRecordHeadSize = 12;
// One saved range is never larger than a page plus slack; a bigger length is damage.
constexpr uint32_t kLargestRecord = 1u << 20;
constexpr int32_t kJournalCode = 30379;
constexpr int kOpenAttempts = 50;
constexpr useconds_t kOpenRetryMicroseconds = 10000;
// A journal left larger than this by a big commit is cut back at its commit point, so the old
// bytes of a large change do not stay on the disk for the life of the connection.
constexpr int64_t kKeptJournalBytes = int64_t{1} << 20;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

uint32_t RecordChecksum(uint64_t nonce, const uint8_t* head, const uint8_t* bytes, size_t n) {
  uint8_t seed[8];
  PutU64(seed, nonce);
  uint32_t sum = EngineChecksum(0, seed, sizeof seed);
  sum = EngineChecksum(sum, head, kRecordHeadSize);
  return EngineChecksum(sum, bytes, n);
}

// Makes a new entry in the journal's folder durable.
void SyncFolder(const std::string& path, TVLMFileOps& ops) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ops.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;  // some file systems cannot open folders; the journal itself is synced
  ops.Sync(fd);
  ops.Close(fd);
}

// An emptied journal: no bytes, or a head of zero bytes.
bool Emptied(TVLMDatabaseFile& journal, int64_t size) {
  if (size == 0) return true;
  uint8_t head[kHeadSize];
  const size_t n = std::min<size_t>(kHeadSize, static_cast<size_t>(size));
  if (journal.ReadBuffer(head, 0, n, kJournalCode) != n) return false;
  return std::all_of(head, head + n, [](uint8_t b) { return b == 0; });
}

struct Head {
  uint64_t Nonce = 0;
  int64_t OriginalSize = 0;
  int64_t HeaderPosition = 0;
  int32_t ChangeCounter = 0;
};

void EncodeHead(uint8_t* out, const Head& h) {
  std::memcpy(out, kMagic, sizeof kMagic);
  PutU64(out + 8, h.Nonce);
  PutI64(out + 16, h.OriginalSize);
  PutI64(out + 24, h.HeaderPosition);
  PutI32(out + 32, h.ChangeCounter);
  PutU32(out + 36, EngineChecksum(0, out, 36));
}

bool DecodeHead(const uint8_t* in, Head& h) {
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return false;
  if (GetU32(in + 36) != EngineChecksum(0, in, 36)) return false;
  h.Nonce = GetU64(in + 8);
  h.OriginalSize = GetI64(in + 16);
  h.HeaderPosition = GetI64(in + 24);
  h.ChangeCounter = GetI32(in + 32);
  return h.OriginalSize >= 0 && h.HeaderPosition >= 0;
}
}  // namespace

TVLMJournal::TVLMJournal(std::shared_ptr<TVLMFileOps> ops) : ops_(ops), journal_(ops) {}

TVLMJournal::~TVLMJournal() {
  Abandon();
  Close(false);
}

void TVLMJournal::Begin(TVLMDatabaseFile& database, int64_t headerPosition, int32_t changeCounter,
                        bool durable) {
  // Another connection removing the empty journal holds it alone for a moment: try again.
  for (int attempt = 1; !journal_.IsOpen(); ++attempt) {
    const std::string path = PathFor(database.FileName());
    try {
      if (!Exists(path)) {
        journal_.Create(path);
        journal_.Close();
        folderUnsynced_ = true;
      }
      journal_.Open(path, TVLMDatabaseFile::kAccessReadWrite, TVLMDatabaseFile::kShareReadWrite);
      fileSize_ = journal_.GetSize();
    } catch (const EVLMException&) {
      if (attempt >= kOpenAttempts) throw;
      ::usleep(kOpenRetryMicroseconds);
    }
  }
  // A journal made by a commit that did not sync reaches the disk's folder with the first that
  // does.
  if (durable && folderUnsynced_) {
    SyncFolder(journal_.FileName(), *ops_);
    folderUnsynced_ = false;
  }
  if (!journal_.LockByte(0, 1))
    throw EVLMException(20213, "Cannot write changes: journal %s is in use", {journal_.FileName()});
  locked_ = true;
  try {
    BeginLocked(database, headerPosition, changeCounter, durable);
  } catch (...) {
    Abandon();
    throw;
  }
}

void TVLMJournal::BeginLocked(TVLMDatabaseFile& database, int64_t headerPosition,
                              int32_t changeCounter, bool durable) {
  database_ = &database;
  durable_ = durable;
  saved_.clear();
  Head head;
  head.Nonce = (uint64_t{EngineRandomBelow(0xFFFFFFFFu)} << 32) | EngineRandomBelow(0xFFFFFFFFu);
  head.OriginalSize = database.GetSize();
  head.HeaderPosition = headerPosition;
  head.ChangeCounter = changeCounter;
  nonce_ = head.Nonce;
  originalSize_ = head.OriginalSize;
  static_assert(sizeof head_ == kHeadSize);
  EncodeHead(head_, head);
  // Whatever an older commit left past the head must not be taken for records of this one:
  // the nonce in every record's checksum sees to that. The head goes out with the first
  // records, in one write.
  headPending_ = true;
  end_ = kHeadSize;
  dirty_ = true;
}

void TVLMJournal::Write(const uint8_t* bytes, size_t count, bool withHead) {
  const int64_t at = withHead ? 0 : end_;
  journal_.WriteBuffer(bytes, at, count, kJournalCode);
  end_ = at + static_cast<int64_t>(count);
  fileSize_ = std::max(fileSize_, end_);
  if (withHead) headPending_ = false;
  dirty_ = true;
}

void TVLMJournal::WriteHeadIfPending() {
  if (headPending_) Write(head_, kHeadSize, true);
}

void TVLMJournal::Append(const void* bytes, size_t count) {
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  if (batching_) {
    pending_.insert(pending_.end(), first, first + count);
    return;
  }
  if (!headPending_) {
    Write(first, count, false);
    return;
  }
  joined_.assign(head_, head_ + kHeadSize);
  joined_.insert(joined_.end(), first, first + count);
  Write(joined_.data(), joined_.size(), true);
  if (joined_.capacity() > (size_t{1} << 20)) joined_ = {};
}

void TVLMJournal::Save(int64_t position, int64_t length) {
  if (!database_ || length <= 0) return;
  int64_t from = position;
  const int64_t to = std::min(position + length, originalSize_);
  while (from < to) {
    // Skip what an earlier save already holds.
    auto it = saved_.upper_bound(from);
    if (it != saved_.begin()) {
      auto prev = std::prev(it);
      if (prev->second > from) {
        from = prev->second;
        continue;
      }
    }
    const int64_t stop = it == saved_.end() ? to : std::min(to, it->first);
    const int64_t n = std::min<int64_t>(stop - from, kLargestRecord);
    std::vector<uint8_t>& record = record_;
    record.resize(kRecordHeadSize + static_cast<size_t>(n) + 4);
    PutI64(record.data(), from);
    PutU32(record.data() + 8, static_cast<uint32_t>(n));
    uint8_t* data = record.data() + kRecordHeadSize;
    size_t got = 0;
    if (known_ && from >= knownPosition_ &&
        from + n <= knownPosition_ + static_cast<int64_t>(knownLength_)) {
      std::memcpy(data, known_ + (from - knownPosition_), static_cast<size_t>(n));
      got = static_cast<size_t>(n);
    } else {
      got = database_->ReadBuffer(data, from, static_cast<size_t>(n), kJournalCode);
    }
    if (got != static_cast<size_t>(n))
      throw EVLMException(kJournalCode, "Cannot save old bytes of %s: the file ends early",
                          {database_->FileName()});
    PutU32(data + n, RecordChecksum(nonce_, record.data(), data, static_cast<size_t>(n)));
    Append(record.data(), record.size());
    saved_[from] = from + n;
    // Merge with neighbours so lookups stay short.
    auto self = saved_.find(from);
    auto next = std::next(self);
    if (next != saved_.end() && next->first == self->second) {
      self->second = next->second;
      saved_.erase(next);
    }
    if (self != saved_.begin()) {
      auto prev = std::prev(self);
      if (prev->second == self->first) {
        prev->second = self->second;
        saved_.erase(self);
      }
    }
    from += n;
  }
}

void TVLMJournal::SaveAll(std::vector<std::pair<int64_t, int64_t>> ranges, int64_t knownPosition,
                          const uint8_t* known, size_t knownLength) {
  if (!database_) return;
  std::sort(ranges.begin(), ranges.end());
  knownPosition_ = knownPosition;
  known_ = known;
  knownLength_ = knownLength;
  struct Batch {
    TVLMJournal& journal;
    explicit Batch(TVLMJournal& j) : journal(j) {
      journal.batching_ = true;
      journal.pending_.clear();
      if (journal.headPending_) journal.pending_.assign(journal.head_, journal.head_ + kHeadSize);
    }
    ~Batch() {
      journal.batching_ = false;
      journal.known_ = nullptr;
      // A large commit's records are not kept around.
      if (journal.pending_.capacity() > (size_t{1} << 20)) journal.pending_ = {};
      journal.pending_.clear();
    }
  } batch(*this);
  for (size_t i = 0; i < ranges.size();) {
    int64_t start = ranges[i].first, end = ranges[i].first + ranges[i].second;
    for (++i; i < ranges.size() && ranges[i].first <= end; ++i)
      end = std::max(end, ranges[i].first + ranges[i].second);
    Save(start, end - start);
  }
  batching_ = false;
  if (!pending_.empty()) Write(pending_.data(), pending_.size(), headPending_);
}

void TVLMJournal::Sync() {
  if (!database_ || !dirty_) return;
  WriteHeadIfPending();
  if (durable_) journal_.FlushFileBuffers();
  dirty_ = false;
}

void TVLMJournal::SetDurable(bool durable) {
  if (!database_ || durable == durable_) return;
  durable_ = durable;
  if (!durable) return;
  dirty_ = true;
  if (folderUnsynced_) {
    SyncFolder(journal_.FileName(), *ops_);
    folderUnsynced_ = false;
  }
}

void TVLMJournal::Finish() {
  if (!database_) return;
  if (fileSize_ > kKeptJournalBytes) {
    journal_.SetSize(0);
    fileSize_ = 0;
  } else {
    const uint8_t zeros[kHeadSize] = {};
    journal_.WriteBuffer(zeros, 0, sizeof zeros, kJournalCode);
    fileSize_ = std::max<int64_t>(fileSize_, kHeadSize);
  }
  if (durable_) journal_.FlushFileBuffers();
  headPending_ = false;
  database_ = nullptr;
  saved_.clear();
  if (locked_) journal_.UnlockByte(0, 1);
  locked_ = false;
}

void TVLMJournal::Abandon() noexcept {
  database_ = nullptr;
  headPending_ = false;
  saved_.clear();
  if (locked_) {
    try {
      journal_.UnlockByte(0, 1);
    } catch (...) {
    }
  }
  locked_ = false;
}

void TVLMJournal::Close(bool remove) noexcept {
  if (!journal_.IsOpen()) return;
  const std::string path = journal_.FileName();
  try {
    journal_.Close();
    if (!remove) return;
    // Opened unshared, the journal is ours alone: no other connection has it open to write
    // into it after it is gone, and none can open it until it is.
    TVLMDatabaseFile alone(ops_);
    alone.Open(path, TVLMDatabaseFile::kAccessReadWrite, TVLMDatabaseFile::kShareNone);
    if (Emptied(alone, alone.GetSize())) ::unlink(path.c_str());
    alone.Close();
  } catch (...) {
  }
}

TVLMJournal::Recovery TVLMJournal::Recover(TVLMDatabaseFile& database,
                                           const std::shared_ptr<TVLMFileOps>& ops, bool readOnly,
                                           bool remove) {
  const std::string path = PathFor(database.FileName());
  if (!Exists(path)) return Recovery::None;
  TVLMDatabaseFile journal(ops);
  try {
    journal.Open(path,
                 readOnly ? TVLMDatabaseFile::kAccessRead : TVLMDatabaseFile::kAccessReadWrite,
                 TVLMDatabaseFile::kShareReadWrite);
  } catch (const EVLMException&) {
    return Recovery::Busy;
  }
  if (journal.IsRegionLocked(0, 1)) return Recovery::Busy;
  const int64_t size = journal.GetSize();
  if (Emptied(journal, size)) {
    if (remove && !readOnly && journal.LockByte(0, 1)) {
      ::unlink(path.c_str());
      journal.UnlockByte(0, 1);
    }
    return Recovery::None;
  }
  Head head;
  uint8_t headBytes[kHeadSize];
  bool valid = size >= static_cast<int64_t>(kHeadSize) &&
               journal.ReadBuffer(headBytes, 0, kHeadSize, kJournalCode) == kHeadSize &&
               DecodeHead(headBytes, head);
  // Read every record that checks; a cut or stale one ends the journal.
  struct Saved {
    int64_t Position;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Saved> records;
  if (valid) {
    int64_t at = kHeadSize;
    while (at + static_cast<int64_t>(kRecordHeadSize) + 4 <= size) {
      uint8_t rh[kRecordHeadSize];
      if (journal.ReadBuffer(rh, at, sizeof rh, kJournalCode) != sizeof rh) break;
      const int64_t position = GetI64(rh);
      const uint32_t n = GetU32(rh + 8);
      if (position < 0 || n == 0 || n > kLargestRecord ||
          at + static_cast<int64_t>(kRecordHeadSize) + n + 4 > size)
        break;
      std::vector<uint8_t> bytes(n + 4);
      if (journal.ReadBuffer(bytes.data(), at + kRecordHeadSize, bytes.size(), kJournalCode) !=
          bytes.size())
        break;
      if (GetU32(bytes.data() + n) != RecordChecksum(head.Nonce, rh, bytes.data(), n)) break;
      bytes.resize(n);
      records.push_back({position, std::move(bytes)});
      at += static_cast<int64_t>(kRecordHeadSize) + n + 4;
    }
    // A journal of another file or another state of this one must not be played back. A header
    // that no longer reads (torn) is what the journal is there to mend.
    uint8_t mainBytes[kVLMMainHeaderSize] = {};
    if (database.ReadBuffer(mainBytes, head.HeaderPosition, sizeof mainBytes, kJournalCode) ==
        sizeof mainBytes) {
      const TVLMMainHeader current = TVLMMainHeader::Decode(mainBytes);
      const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(head.ChangeCounter) + 1u);
      if (current.HasSignature() && current.ChangeCounter != head.ChangeCounter &&
          current.ChangeCounter != next)
        valid = false;
    }
  }
  if (readOnly) return valid ? Recovery::Restored : Recovery::Discarded;
  if (!journal.LockByte(0, 1)) return Recovery::Busy;
  if (valid) {
    for (const Saved& r : records)
      database.WriteBuffer(r.Bytes.data(), r.Position, r.Bytes.size(), kJournalCode);
    database.SetSize(head.OriginalSize);
    database.FlushFileBuffers();
  }
  // Emptied only once the file is back and durable: a crash during play-back plays it again.
  journal.SetSize(0);
  journal.FlushFileBuffers();
  if (remove) ::unlink(path.c_str());
  journal.UnlockByte(0, 1);
  journal.Close();
  return valid ? Recovery::Restored : Recovery::Discarded;
}

}  // namespace vlm
