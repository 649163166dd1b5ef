// TVLMDatabaseHeader: the header half of the disk page manager. It creates a new file's header
// (main header, crypto header with the encrypted check block, lock area, NextObjectID), opens an
// existing file (read-only decision, header lock, locating the header, signature check,
// password check against the check block) and reads and writes the header structures.
//
// It owns the file object and the keyed cipher of the open file, so the page code that builds
// on it never derives a key twice. One in-memory main header exists per open file, read once at
// open: a re-read refreshes only the counts other connections change, so no change on disk can
// turn encryption off or move the pages while the file is open; every write writes all 76 bytes.
//
// Thread safety: none of its own; the owning shared database state serialises use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/cipher.h"
#include "engine/file/database_file.h"
#include "engine/file/file_header.h"
#include "engine/file/journal.h"
#include "engine/file/password.h"

namespace vlm {

// The page size bounds. A file's pages must hold the 40-byte page header and the 10-byte
// prefix an internal file keeps at the start of its first page (which also leaves the
// free-space map pages at least 10 bytes of bits); the engine creates nothing below 512 bytes,
// where a page could hardly hold a record or an index key.
inline constexpr uint32_t kVLMSmallestPageSize = 40 + 10;
inline constexpr uint32_t kVLMSmallestNewPageSize = 512;
inline constexpr uint32_t kVLMLargestPageSize = 65535;

// The sizes derived from a file's page size and pages per extent, computed in 64 bits.
struct TVLMPageGeometry {
  int64_t PageSize = 0;
  int64_t UsableSize = 0;      // U: page size - 40
  int64_t PagesPerExtent = 0;  // E
  int64_t PagesPerPfs = 0;     // P = 8U: pages whose bits one PFS page holds
  int64_t ExtentsPerEam = 0;   // Q = 4U: extents one EAM page describes
  int64_t PagesPerEam = 0;     // S = QE: pages one EAM page describes

  static TVLMPageGeometry For(uint64_t pageSize, uint64_t pageCountInExtent);
  // True when the pages leave room for the engine's structures and every derived count fits a
  // page number, so no later computation can overflow or divide by zero.
  bool Fits() const;
};

struct TVLMOpenOptions {
  bool MultiUser = false;  // in/out: switched off for read-only and exclusive opens
  bool Exclusive = false;
  bool ReadOnly = false;  // in/out: set when the file cannot be written
};

class TVLMDatabaseHeader {
 public:
  explicit TVLMDatabaseHeader(std::shared_ptr<TVLMFileOps> ops = DefaultFileOps());
  ~TVLMDatabaseHeader();
  TVLMDatabaseHeader(const TVLMDatabaseHeader&) = delete;
  TVLMDatabaseHeader& operator=(const TVLMDatabaseHeader&) = delete;

  // Creates the file (replacing an existing one) and writes its 380 header bytes. The file
  // stays open, with no pages yet. A page size outside 512..65535, fewer than one page per
  // extent or a combination whose derived sizes do not fit raise EDatabaseError; when writing
  // the header fails, the new file is removed again.
  void CreateFile(const std::string& fileName, const TVLMPassword& password,
                  uint16_t pageCountInExtent, uint32_t pageSize);
  // Opens an existing file and checks its header and password. Returns the needs-repair flag
  // (the file was not closed correctly). A header whose sizes describe no layout the engine can
  // address raises 20237. On failure the file is closed again.
  bool OpenFile(const std::string& fileName, const TVLMPassword& password,
                TVLMOpenOptions& options);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  TVLMDatabaseFile& File() { return file_; }
  const TVLMDatabaseFile& File() const { return file_; }
  const TVLMPassword& Password() const { return password_; }
  bool ReadOnly() const { return readOnly_; }
  // What became of a journal left beside the file when it was opened. A read-only open cannot
  // play one back: Restored then means the file is seen as the interrupted commit left it.
  TVLMJournal::Recovery JournalAtOpen() const { return journalAtOpen_; }
  // Makes an open file read-only for this process (another process holds its session slots).
  void ForceReadOnly() { readOnly_ = true; }
  bool Encrypted() const { return mainHeader_.Encrypted != 0; }
  // The keyed cipher of an encrypted file; nullptr when the file is not encrypted.
  const TVLMBufferCipher* Cipher() const { return cipher_.get(); }

  TVLMMainHeader& MainHeader() { return mainHeader_; }
  const TVLMMainHeader& MainHeader() const { return mainHeader_; }
  const TVLMCryptoHeader& CryptoHeader() const { return cryptoHeader_; }
  // Page size, pages per extent and what follows from them; fixed while the file is open.
  const TVLMPageGeometry& Geometry() const { return geometry_; }

  // Refreshes the counts other connections change (PageCount, LastUsedPageNo, ChangeCounter,
  // State). Every other field must still read as it did at open, and the counts must describe
  // pages the file can have; otherwise 20237, and the header in memory stays as it was.
  void ReadMainHeader();
  // The bytes the last ReadMainHeader found in the file. They are the file's own only while the
  // header lock is held since that read and nothing wrote the header.
  const std::array<uint8_t, kVLMMainHeaderSize>& LastReadMainHeader() const { return lastRead_; }
  // Writes the whole main header; counts left pending are then in the file.
  void WriteMainHeader();
  // For a file no other connection writes: PageCount and LastUsedPageNo changed in memory and
  // are written with the next WriteMainHeader (the commit's) instead of now. Until then
  // ReadMainHeader keeps them, since the file's are older. Whoever puts the file's older bytes
  // back (a journal played back) calls DropPendingCounts and reads the header again.
  void DeferCountsWrite() { countsPending_ = true; }
  bool CountsPending() const { return countsPending_; }
  void DropPendingCounts() { countsPending_ = false; }
  // Writes only the State byte (1 marks the file as needing repair), leaving every other byte
  // of the header on disk as it is.
  void WriteState(uint8_t state);
  void ReadCryptoHeader();
  void WriteCryptoHeader();
  void ReadLockArea();
  void WriteLockArea();

  // Positions derived from the header.
  int64_t HeaderPosition() const { return headerPosition_; }
  int64_t CryptoHeaderPosition() const { return headerPosition_ + mainHeader_.HeaderSize; }
  int64_t LockAreaPosition() const { return CryptoHeaderPosition() + kVLMCryptoHeaderSize; }
  int64_t TablesLockPosition() const { return LockAreaPosition() + 3; }
  int64_t HeaderLockPosition() const { return LockAreaPosition() + 4; }
  int64_t NextObjectIdPosition() const { return LockAreaPosition() + lockArea_.LockAreaSize; }
  int64_t PageBase() const { return NextObjectIdPosition() + 4; }
  uint32_t PageSize() const { return mainHeader_.PageSize; }

  // The header lock, taken with the engine's lock wait and nested with a counter. Failing to
  // get it raises `nativeCode` "Database is locked".
  void LockHeader(int32_t nativeCode);
  void UnlockHeader();
  // The NextObjectID lock (its first byte), nested with a counter like the header lock, so a
  // caller may hold it across several ids. 30401 when it cannot be had.
  void LockNextObjectID();
  void UnlockNextObjectID();

 private:
  void Reset();
  void CheckOpenFor(int32_t code) const;
  void CheckWritable(int32_t code) const;
  void ReadExactly(void* buffer, int64_t position, size_t count, int32_t code);
  // 20237 unless the header describes a layout the engine can address.
  void CheckLayout() const;

  TVLMDatabaseFile file_;
  TVLMPassword password_;
  TVLMMainHeader mainHeader_;
  TVLMCryptoHeader cryptoHeader_;
  TVLMLockArea lockArea_;
  TVLMPageGeometry geometry_;
  // The main header as read at open (or written at create): refreshes must not change anything
  // but the counts.
  std::array<uint8_t, kVLMMainHeaderSize> fixedHeader_{};
  std::array<uint8_t, kVLMMainHeaderSize> lastRead_{};
  std::unique_ptr<TVLMBufferCipher> cipher_;
  int64_t headerPosition_ = 0;
  bool readOnly_ = false;
  TVLMJournal::Recovery journalAtOpen_ = TVLMJournal::Recovery::None;
  int headerLockDepth_ = 0;
  int nextObjectIdLockDepth_ = 0;
  bool countsPending_ = false;
};

// What a file's header says, read without the password (the header itself is not encrypted).
struct TVLMHeaderInfo {
  int64_t HeaderPosition = 0;
  TVLMMainHeader Main;
  TVLMCryptoHeader Crypto;
  int16_t LockAreaSize = 0;
  int32_t NextObjectID = 0;
};

// Reads the header of a file opened for reading only, sharing it with everybody. A file without
// the signature raises 10470; short header structures raise their read codes.
TVLMHeaderInfo InspectHeader(const std::string& fileName);

// RAII holder of the NextObjectID lock.
class TVLMNextObjectIDLock {
 public:
  explicit TVLMNextObjectIDLock(TVLMDatabaseHeader& header) : header_(header) {
    header_.LockNextObjectID();
  }
  ~TVLMNextObjectIDLock() {
    try {
      header_.UnlockNextObjectID();
    } catch (...) {
    }
  }
  TVLMNextObjectIDLock(const TVLMNextObjectIDLock&) = delete;
  TVLMNextObjectIDLock& operator=(const TVLMNextObjectIDLock&) = delete;

 private:
  TVLMDatabaseHeader& header_;
};

// RAII holder of the header lock.
class TVLMHeaderLock {
 public:
  TVLMHeaderLock(TVLMDatabaseHeader& header, int32_t nativeCode) : header_(header) {
    header_.LockHeader(nativeCode);
  }
  ~TVLMHeaderLock() {
    try {
      header_.UnlockHeader();
    } catch (...) {
    }
  }
  TVLMHeaderLock(const TVLMHeaderLock&) = delete;
  TVLMHeaderLock& operator=(const TVLMHeaderLock&) = delete;

 private:
  TVLMDatabaseHeader& header_;
};

}  // namespace vlm
