// TVLMJournal: the rollback journal beside a database file (NAME-journal). Before a commit
// overwrites a byte range of the file, the range's old bytes go to the journal; the commit
// point is the moment the journal is emptied. A journal left non-empty by a process that died
// mid-commit is "hot": playing it back puts the old bytes and the old file size back, so the
// file is again what it was before the interrupted commit.
//
// Layout (little-endian): a 40-byte head ("VLMJRNL1", nonce u64, original file size i64,
// main header position i64, change counter i32, head checksum u32), then records of offset
// i64, length u32, bytes, checksum u32 (over the nonce, offset, length and bytes). Records are
// read until the first that does not check, so a record cut by a crash ends the journal.
//
// The committer holds a lock on the journal's first byte while it commits, so another
// descriptor can tell a hot journal from one being written.
//
// The commit point zeroes the head rather than cutting the file: a write in place needs no new
// blocks and no change of the file's size, so both it and the next commit's journal sync
// cheaper. A journal whose head is all zero bytes is as empty as one of no bytes. A journal
// grown past a limit by a large commit is cut back to nothing instead.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file/database_file.h"
#include "engine/file/file_ops.h"

namespace vlm {

class TVLMJournal {
 public:
  enum class Recovery { None, Restored, Discarded, Busy };

  explicit TVLMJournal(std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());
  ~TVLMJournal();
  TVLMJournal(const TVLMJournal&) = delete;
  TVLMJournal& operator=(const TVLMJournal&) = delete;

  static std::string PathFor(const std::string& databaseName) { return databaseName + "-journal"; }

  // Starts the journal of one commit of `database`: opens or creates the journal (syncing the
  // folder when it is new and `durable`), takes its lock and writes its head.
  void Begin(TVLMDatabaseFile& database, int64_t headerPosition, int32_t changeCounter,
             bool durable);
  bool Active() const { return database_ != nullptr; }
  // Saves the old bytes of a range about to be written, unless already saved. Bytes past the
  // original end of the file need none: cutting the file back restores them.
  void Save(int64_t position, int64_t length);
  // Saves several ranges (position, length) with one write to the journal; ranges that touch
  // become one record. `known`, when given, holds the file's current bytes at `knownPosition`,
  // so a range inside it is not read again.
  void SaveAll(std::vector<std::pair<int64_t, int64_t>> ranges, int64_t knownPosition = 0,
               const uint8_t* known = nullptr, size_t knownLength = 0);
  // Makes what was saved durable (when durable) before the first write in place.
  void Sync();
  // A journal begun by changes outside a commit is taken over by the commit, whose durability
  // may differ. Turning durability on makes the next Sync cover everything written so far.
  void SetDurable(bool durable);
  // The commit point: empties the journal (synced when durable) and releases its lock.
  void Finish();
  // Leaves the journal as it stands (after a failed commit: it is now hot) and releases it.
  void Abandon() noexcept;
  // Closes the journal. With `remove`, an empty journal that no other connection has open is
  // deleted too.
  void Close(bool remove = false) noexcept;

  // Plays back a hot journal beside `database` (opened read/write): the old bytes and size come
  // back and are synced, then the journal is emptied. A journal that does not belong to the
  // file (bad checksum, a change counter neither the saved one nor the next) is emptied too.
  // Busy when another descriptor holds the journal's lock. `readOnly` only reports whether one
  // is hot (Restored meaning "would restore") and changes nothing. `remove` deletes the emptied
  // journal: only safe when no other connection can have it open.
  static Recovery Recover(TVLMDatabaseFile& database, const std::shared_ptr<TVLMFileOps>& ops,
                          bool readOnly, bool remove);

 private:
  void BeginLocked(TVLMDatabaseFile& database, int64_t headerPosition, int32_t changeCounter,
                   bool durable);
  void Append(const void* bytes, size_t count);
  // Writes at the end of the journal, or with the head still unwritten, the head and `bytes`
  // behind it from the start.
  void Write(const uint8_t* bytes, size_t count, bool withHead);
  void WriteHeadIfPending();

  std::shared_ptr<TVLMFileOps> ops_;
  TVLMDatabaseFile journal_;
  TVLMDatabaseFile* database_ = nullptr;
  bool durable_ = false;
  bool locked_ = false;
  uint64_t nonce_ = 0;
  int64_t originalSize_ = 0;
  int64_t end_ = 0;
  bool dirty_ = false;        // appended since the last sync
  int64_t fileSize_ = 0;      // the journal file's size as far as we wrote it
  bool headPending_ = false;  // the head waits to go out with the first records
  uint8_t head_[40] = {};
  bool folderUnsynced_ = false;       // created by a commit that did not sync
  std::map<int64_t, int64_t> saved_;  // start -> end of ranges saved, merged
  bool batching_ = false;             // SaveAll collects records in pending_
  std::vector<uint8_t> pending_;      // records not yet written
  std::vector<uint8_t> record_;       // one record being made
  std::vector<uint8_t> joined_;       // the head and the first records, written together
  int64_t knownPosition_ = 0;         // bytes of the file SaveAll was given
  const uint8_t* known_ = nullptr;
  size_t knownLength_ = 0;
};

}  // namespace vlm
