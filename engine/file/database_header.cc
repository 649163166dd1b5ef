// The database file's header: creating it, opening and checking it (layout, password), the
// refresh of its counts, and the header and NextObjectID locks.
#include "engine/file/database_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "crypto/engine_checksum.h"
#include "engine/file/byte_lock.h"
#include "engine/file/byte_order.h"
#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/file/lock_wait.h"
#include "engine/file/secure_wipe.h"

namespace vlm {
namespace {

// PageSize minus this value gives UsableSize in TVLMPageGeometry::For; with 4096-byte pages that
// is 4056 usable bytes.
constexpr uint32_t kPageHeaderSize = 40;

// The signature as it may appear in a message: bytes a terminal or a dialog would not show
// plainly become '.'.
std::string PrintableSignature(const TVLMMainHeader& header, size_t length) {
  // Output stops at whichever is shorter, `length` or the signature array, so a 3-byte file shows
  // at most 3 characters.
  std::string text;
  for (size_t i = 0; i < length && i < header.Signature.size(); ++i) {
    uint8_t c = header.Signature[i];
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

// Shared by every layout and size check here, so any structurally impossible header raises the
// same code 20237.
[[noreturn]] void RaiseInvalidFormat() {
  throw EVLMException(20237, "Invalid database format");
}

// Reads exactly `count` bytes; a short read is a failure of the structure being read.
void ReadWhole(TVLMDatabaseFile& file, void* buffer, int64_t position, size_t count, int32_t code) {
  // ReadBuffer reports end of file as a short count, not an exception. This turns that short count
  // into an error using the same message layout, with error code 0 and its own text.
  size_t n = file.ReadBuffer(buffer, position, count, code);
  if (n != count)
    throw EVLMException(code,
                        "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                        "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                        {file.FileName(), position, static_cast<uint64_t>(count),
                         file.GetPosition(), file.GetSize(), 0, "Unexpected end of file"});
}

// Reads the main header at `position`: a file without the signature raises 10470 with the
// bytes found, a header cut short raises the read code 10464.
TVLMMainHeader ReadSignedMainHeader(TVLMDatabaseFile& file, int64_t position) {
  // Zero-filled so that Decode sees zeros, not stack garbage, past the `n` bytes actually read.
  uint8_t bytes[kVLMMainHeaderSize] = {};
  size_t n = file.ReadBuffer(bytes, position, sizeof bytes, 10464);
  TVLMMainHeader header = TVLMMainHeader::Decode(bytes);
  // Checked before completeness, so a foreign file names the bytes it really starts with (only the
  // first `n` are printed) instead of reporting a read error.
  if (n < kVLMSignature.size() || !header.HasSignature())
    throw EVLMException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                        {PrintableSignature(header, n), std::string(kVLMSignature)});
  // A signed but truncated header is read again through ReadWhole, which then raises 10464 with
  // "Unexpected end of file".
  if (n < sizeof bytes) ReadWhole(file, bytes, position, sizeof bytes, 10464);
  return header;
}
}  // namespace

// Example: 4096-byte pages and 8 pages per extent give UsableSize 4056, PagesPerPfs 32448,
// ExtentsPerEam 16224 and PagesPerEam 129792.
TVLMPageGeometry TVLMPageGeometry::For(uint64_t pageSize, uint64_t pageCountInExtent) {
  TVLMPageGeometry g;
  // Anything beyond 16 bits fails Fits() below; clamping keeps the products within 64 bits.
  g.PageSize = static_cast<int64_t>(std::min<uint64_t>(pageSize, 1u << 20));
  g.PagesPerExtent = static_cast<int64_t>(std::min<uint64_t>(pageCountInExtent, 1u << 20));
  // A page size of 40 bytes or less gives 0, not a negative size; Fits then rejects the page size
  // anyway.
  g.UsableSize = std::max<int64_t>(g.PageSize - kPageHeaderSize, 0);
  g.PagesPerPfs = 8 * g.UsableSize;
  g.ExtentsPerEam = 4 * g.UsableSize;
  // Both inputs are capped at 2^20, so UsableSize is at most 2^20, ExtentsPerEam at most 2^22, and
  // this product at most 2^42, well inside int64_t.
  g.PagesPerEam = g.ExtentsPerEam * g.PagesPerExtent;
  return g;
}

// Rejects sizes from disk or from a caller that would overflow the int32 page numbers of one
// extent map. For example, 4096-byte pages with 65535 pages per extent give 1,063,239,840 pages,
// which still fits.
bool TVLMPageGeometry::Fits() const {
  return PageSize >= kVLMSmallestPageSize && PageSize <= kVLMLargestPageSize &&
         PagesPerExtent >= 1 && PagesPerExtent <= 65535 &&
         PagesPerEam <= std::numeric_limits<int32_t>::max();
}

TVLMDatabaseHeader::TVLMDatabaseHeader(std::shared_ptr<TVLMFileOps> ops) : file_(std::move(ops)) {}

TVLMDatabaseHeader::~TVLMDatabaseHeader() {
  Reset();
}

// Lock depths are zeroed without UnlockByte. Every caller reaches this with file_ closed, never
// opened, or about to be destroyed, and closing the descriptor drops its locks.
void TVLMDatabaseHeader::Reset() {
  cipher_.reset();
  password_ = TVLMPassword();
  mainHeader_ = TVLMMainHeader();
  cryptoHeader_ = TVLMCryptoHeader();
  lockArea_ = TVLMLockArea();
  geometry_ = TVLMPageGeometry();
  fixedHeader_ = {};
  headerPosition_ = 0;
  readOnly_ = false;
  journalAtOpen_ = TVLMJournal::Recovery::None;
  headerLockDepth_ = 0;
  nextObjectIdLockDepth_ = 0;
  countsPending_ = false;
}

// LastUsedPageNo must lie in -1 .. PageCount-1, so a header with PageCount 0 is accepted only with
// LastUsedPageNo -1.
void TVLMDatabaseHeader::CheckLayout() const {
  const TVLMMainHeader& m = mainHeader_;
  if (m.HeaderSize != kVLMMainHeaderSize || !geometry_.Fits() || m.PageCount < 0 ||
      m.LastUsedPageNo < -1 || m.LastUsedPageNo >= m.PageCount)
    RaiseInvalidFormat();
}

void TVLMDatabaseHeader::CheckOpenFor(int32_t code) const {
  if (!file_.IsOpen()) throw EVLMException(code, "Error - database file is not opened.");
}

// Checked before every header write, so a read-only open fails with the caller's code instead of a
// system write error.
void TVLMDatabaseHeader::CheckWritable(int32_t code) const {
  if (readOnly_)
    throw EVLMException(code, "Cannot write to database file %s: it is open read-only.",
                        {file_.FileName()});
}

// Member form of ReadWhole, so that a short read of any header part is an error.
void TVLMDatabaseHeader::ReadExactly(void* buffer, int64_t position, size_t count, int32_t code) {
  ReadWhole(file_, buffer, position, count, code);
}

void TVLMDatabaseHeader::CreateFile(const std::string& fileName, const TVLMPassword& password,
                                    uint16_t pageCountInExtent, uint32_t pageSize) {
  // All argument checks come before Reset and file_.Create, so a rejected call leaves an existing
  // object and any existing file untouched.
  if (file_.IsOpen()) throw EVLMException(10461, "Error - database file %s is in use.", {fileName});
  if (pageSize < kVLMSmallestNewPageSize || pageSize > kVLMLargestPageSize)
    throw EDatabaseError("Invalid page size " + std::to_string(pageSize) + ": pages must have " +
                         std::to_string(kVLMSmallestNewPageSize) + " to " +
                         std::to_string(kVLMLargestPageSize) + " bytes");
  if (pageCountInExtent < 1)
    throw EDatabaseError("Invalid page count in extent " + std::to_string(pageCountInExtent));
  const TVLMPageGeometry geometry = TVLMPageGeometry::For(pageSize, pageCountInExtent);
  if (!geometry.Fits())
    throw EDatabaseError("Invalid page count in extent " + std::to_string(pageCountInExtent) +
                         ": with " + std::to_string(pageSize) +
                         "-byte pages one extent map would describe more pages than a file can "
                         "have");
  // An empty password means an unencrypted file; the cipher id is validated only when a password
  // is given.
  const bool encrypted = !password.Password.empty();
  if (encrypted && password.CryptoAlgorithm >= kVLMCipherCount)
    throw EDatabaseError("Invalid cipher id " + std::to_string(password.CryptoAlgorithm));

  // Reset runs only after validation, and before the file exists, so no state from an earlier file
  // leaks into the new header.
  Reset();
  file_.Create(fileName);
  // A journal of the file this one replaces must never be played back into it.
  ::unlink(TVLMJournal::PathFor(fileName).c_str());
  try {
    password_ = password;
    mainHeader_ =
        TVLMMainHeader::ForNewFile(static_cast<uint16_t>(pageSize), pageCountInExtent, encrypted);
    fixedHeader_ = mainHeader_.Encode();
    geometry_ = geometry;
    cryptoHeader_ = TVLMCryptoHeader();
    if (encrypted) {
      cipher_ = TVLMBufferCipher::Create(password.CryptoAlgorithm, password.Password);
      cryptoHeader_.CryptoAlgorithm = password.CryptoAlgorithm;
      // The random check block's checksum is taken in plain form, then the block is encrypted in
      // place. OpenFile reverses this: it decrypts a copy and compares the checksum, which is how
      // a wrong password is recognised.
      for (auto& b : cryptoHeader_.CheckBlock) b = static_cast<uint8_t>(EngineRandomBelow(255));
      cryptoHeader_.CheckBlockCrc =
          EngineChecksum(0, cryptoHeader_.CheckBlock.data(), cryptoHeader_.CheckBlock.size());
      if (!cipher_ || !cipher_->Encrypt(cryptoHeader_.CheckBlock.data(), kVLMCheckBlockSize))
        throw EVLMException(30438, "Cannot encrypt the password check block of %s", {fileName});
    }
    lockArea_ = TVLMLockArea();
    headerPosition_ = 0;
    // Written in file order: main header, crypto header, lock area, and last the four-byte
    // NextObjectID counter, written to zero while idLock is in scope.
    WriteMainHeader();
    WriteCryptoHeader();
    WriteLockArea();
    TVLMNextObjectIDLock idLock(*this);
    uint8_t zero[4] = {0, 0, 0, 0};
    file_.WriteBuffer(zero, NextObjectIdPosition(), sizeof zero, 30404);
  } catch (...) {
    // A file whose header could not be written is no database: leave nothing behind.
    try {
      file_.Close();
    } catch (...) {
    }
    ::unlink(fileName.c_str());
    Reset();
    throw;
  }
}

bool TVLMDatabaseHeader::OpenFile(const std::string& fileName, const TVLMPassword& password,
                                  TVLMOpenOptions& options) {
  if (file_.IsOpen()) throw EVLMException(10462, "Error - database file %s is in use.", {fileName});
  Reset();
  password_ = password;

  // Decide read-only without writing anything: the read-only attribute, then whether the file
  // can be opened for writing in the mode we would use.
  struct stat st;
  // When stat fails, the read-only guess is skipped and the real Open below reports the error.
  if (!options.ReadOnly && stat(fileName.c_str(), &st) == 0) {
    // No write bit for anyone: open read-only, and single-user, because such a file cannot take
    // part in shared writing.
    if ((st.st_mode & 0222) == 0) {
      options.ReadOnly = true;
      options.MultiUser = false;
    } else {
      // A throwaway open in exactly the mode to be used. A share conflict or a permission error
      // demotes the open to read-only instead of failing. The trial is closed, and its share locks
      // released, before the real open.
      TVLMDatabaseFile trial;
      try {
        trial.Open(
            fileName, TVLMDatabaseFile::kAccessReadWrite,
            options.MultiUser ? TVLMDatabaseFile::kShareReadWrite : TVLMDatabaseFile::kShareNone);
        trial.Close();
      } catch (const EVLMException&) {
        options.ReadOnly = true;
      }
    }
  }
  readOnly_ = options.ReadOnly;
  // A read-only opener denies nothing, so other readers and writers can still open the file.
  if (options.ReadOnly) {
    file_.Open(fileName, TVLMDatabaseFile::kAccessRead, TVLMDatabaseFile::kShareReadWrite);
  } else {
    if (options.Exclusive) options.MultiUser = false;
    file_.Open(
        fileName, TVLMDatabaseFile::kAccessReadWrite,
        options.Exclusive ? TVLMDatabaseFile::kShareNone : TVLMDatabaseFile::kShareReadWrite);
  }

  try {
    bool needsRepair = false;
    {
      // The inner block limits headerLock to journal recovery and the header read; a lock that is
      // not held after waiting fails the open with 20230.
      TVLMByteLock headerLock = TVLMByteLock::Wait(file_, kVLMHeaderLockAtOpen);
      if (!headerLock.Held()) throw EVLMException(20230, "Database is locked");
      // A commit that died half-way left the old bytes in its journal: put them back first.
      journalAtOpen_ = TVLMJournal::Recover(file_, file_.Ops(), readOnly_, !options.MultiUser);
      // When no signature is found, offset 0 is tried anyway, so ReadSignedMainHeader raises 10470
      // showing the bytes found there.
      if (!file_.FindHeader(headerPosition_)) headerPosition_ = 0;
      mainHeader_ = ReadSignedMainHeader(file_, headerPosition_);
      needsRepair = mainHeader_.State != TVLMMainHeader::kConsistent;
    }

    // The header's own sizes must describe a layout we can address: every size derived from
    // them is computed once here and checked before anything uses it.
    geometry_ = TVLMPageGeometry::For(mainHeader_.PageSize, mainHeader_.PageCountInExtent);
    CheckLayout();
    fixedHeader_ = mainHeader_.Encode();
    if (!(mainHeader_.Version >= kVLMOldestReadableVersion))
      throw EVLMException(20238,
                          "Database file %s is of an old format and cannot be converted to the "
                          "current format",
                          {fileName});

    uint8_t crypto[kVLMCryptoHeaderSize];
    ReadExactly(crypto, CryptoHeaderPosition(), sizeof crypto, 30439);
    cryptoHeader_ = TVLMCryptoHeader::Decode(crypto);
    CheckEncryptionAgrees(mainHeader_, cryptoHeader_);

    if (mainHeader_.Encrypted != 0) {
      // The algorithm id is range-checked before it selects a cipher; an empty password is refused
      // with the same message as a wrong one.
      if (cryptoHeader_.CryptoAlgorithm >= kVLMCipherCount) RaiseInvalidFormat();
      password_.CryptoAlgorithm = cryptoHeader_.CryptoAlgorithm;
      if (password_.Password.empty())
        throw EVLMException(30445, "Cannot open database because incorrect password");
      cipher_ = TVLMBufferCipher::Create(password_.CryptoAlgorithm, password_.Password);
      // The check block is decrypted in a copy, so the header in memory stays as stored.
      std::array<uint8_t, kVLMCheckBlockSize> check = cryptoHeader_.CheckBlock;
      // The plaintext copy is wiped before the comparison, so it does not stay in memory whichever
      // way the check ends.
      bool ok = cipher_ && cipher_->Decrypt(check.data(), check.size());
      uint32_t crc = EngineChecksum(0, check.data(), check.size());
      SecureWipe(check.data(), check.size());
      if (!ok || crc != cryptoHeader_.CheckBlockCrc)
        throw EVLMException(30445, "Cannot open database because incorrect password");
    }
    // Checked only after the password test, so for an encrypted file a wrong password is reported
    // before a malformed crypto header.
    if (cryptoHeader_.CryptoHeaderSize != kVLMCryptoHeaderSize) RaiseInvalidFormat();

    uint8_t lockSize[2];
    ReadExactly(lockSize, LockAreaPosition(), sizeof lockSize, 30442);
    // Only the two-byte size of the lock area is read here. It may exceed kVLMLockAreaSize but
    // never be smaller, because later offsets are computed from it.
    lockArea_.LockAreaSize = GetI16(lockSize);
    if (lockArea_.LockAreaSize < kVLMLockAreaSize) RaiseInvalidFormat();
    return needsRepair;
  } catch (...) {
    try {
      file_.Close();
    } catch (...) {
    }
    Reset();
    throw;
  }
}

// State is reset whether or not the close throws, so a failed close never leaves stale header data
// behind.
void TVLMDatabaseHeader::Close() {
  if (file_.IsOpen()) {
    try {
      file_.Close();
    } catch (...) {
      Reset();
      throw;
    }
  }
  Reset();
}

void TVLMDatabaseHeader::ReadMainHeader() {
  CheckOpenFor(10459);
  uint8_t bytes[kVLMMainHeaderSize];
  ReadExactly(bytes, headerPosition_, sizeof bytes, 10464);
  // lastRead_ keeps the raw bytes exactly as read, before any field is taken from them.
  std::memcpy(lastRead_.data(), bytes, sizeof bytes);
  // Signature, sizes, version and the Encrypted flag end before PageCount at 30; the flag is
  // byte 43. None of them may change while the file is open.
  constexpr size_t kCountsStart = 30, kEncryptedAt = 43;
  // The fixed part is compared byte for byte with the snapshot taken at open or create; another
  // writer changing it makes the file invalid for this holder.
  if (std::memcmp(bytes, fixedHeader_.data(), kCountsStart) != 0 ||
      bytes[kEncryptedAt] != fixedHeader_[kEncryptedAt])
    RaiseInvalidFormat();
  const TVLMMainHeader read = TVLMMainHeader::Decode(bytes);
  if (read.PageCount < 0 || read.LastUsedPageNo < -1 || read.LastUsedPageNo >= read.PageCount)
    RaiseInvalidFormat();
  // While countsPending_ is set, the in-memory page counts win over the disk copy until
  // WriteMainHeader stores them and clears the flag. ChangeCounter and State are always refreshed.
  if (!countsPending_) {
    mainHeader_.PageCount = read.PageCount;
    mainHeader_.LastUsedPageNo = read.LastUsedPageNo;
  }
  mainHeader_.ChangeCounter = read.ChangeCounter;
  mainHeader_.State = read.State;
}

void TVLMDatabaseHeader::WriteMainHeader() {
  CheckOpenFor(10460);
  CheckWritable(10460);
  auto bytes = mainHeader_.Encode();
  file_.WriteBuffer(bytes.data(), headerPosition_, bytes.size(), 10463);
  countsPending_ = false;
}

// Writes the single byte at offset 42 instead of the whole header; mainHeader_.State changes only
// after the write succeeds, so a throw leaves it as it was.
void TVLMDatabaseHeader::WriteState(uint8_t state) {
  CheckOpenFor(10460);
  CheckWritable(10460);
  constexpr int64_t kStateAt = 42;
  file_.WriteBuffer(&state, headerPosition_ + kStateAt, 1, 10463);
  mainHeader_.State = state;
}

void TVLMDatabaseHeader::ReadCryptoHeader() {
  CheckOpenFor(30436);
  uint8_t bytes[kVLMCryptoHeaderSize];
  ReadExactly(bytes, CryptoHeaderPosition(), sizeof bytes, 30439);
  cryptoHeader_ = TVLMCryptoHeader::Decode(bytes);
}

void TVLMDatabaseHeader::WriteCryptoHeader() {
  CheckOpenFor(30437);
  CheckWritable(30437);
  auto bytes = cryptoHeader_.Encode();
  file_.WriteBuffer(bytes.data(), CryptoHeaderPosition(), bytes.size(), 30438);
}

void TVLMDatabaseHeader::ReadLockArea() {
  CheckOpenFor(30441);
  uint8_t bytes[kVLMLockAreaSize];
  ReadExactly(bytes, LockAreaPosition(), sizeof bytes, 30442);
  lockArea_ = TVLMLockArea::Decode(bytes);
}

void TVLMDatabaseHeader::WriteLockArea() {
  CheckOpenFor(30443);
  CheckWritable(30443);
  auto bytes = lockArea_.Encode();
  file_.WriteBuffer(bytes.data(), LockAreaPosition(), bytes.size(), 30444);
}

// Reentrant: only the outermost call waits for the byte through WaitLockByte, and nested calls
// only count. A failed wait leaves the depth at 0.
void TVLMDatabaseHeader::LockHeader(int32_t nativeCode) {
  if (headerLockDepth_ > 0) {
    ++headerLockDepth_;
    return;
  }
  if (!file_.WaitLockByte(HeaderLockPosition()))
    throw EVLMException(nativeCode, "Database is locked");
  headerLockDepth_ = 1;
}

// An unmatched unlock does nothing. The last unlock releases the byte only if the file is still
// open, because a closed descriptor has already dropped it.
void TVLMDatabaseHeader::UnlockHeader() {
  if (headerLockDepth_ == 0) return;
  if (--headerLockDepth_ == 0 && file_.IsOpen()) file_.UnlockByte(HeaderLockPosition());
}

// Same counting scheme as LockHeader, but with the NextObjectID byte and a fixed error code 30401.
void TVLMDatabaseHeader::LockNextObjectID() {
  if (nextObjectIdLockDepth_ > 0) {
    ++nextObjectIdLockDepth_;
    return;
  }
  if (!file_.WaitLockByte(NextObjectIdPosition()))
    throw EVLMException(30401, "Cannot get NextObjectID. File area is Locked.");
  nextObjectIdLockDepth_ = 1;
}

void TVLMDatabaseHeader::UnlockNextObjectID() {
  if (nextObjectIdLockDepth_ == 0) return;
  if (--nextObjectIdLockDepth_ == 0 && file_.IsOpen()) file_.UnlockByte(NextObjectIdPosition());
}

// Reads header fields without a password check, journal recovery or header lock, through a
// read-only descriptor that denies no one. Every offset is derived from HeaderPosition: the crypto
// header follows the main header, the lock area follows that, and the counter follows LockAreaSize
// bytes later.
TVLMHeaderInfo InspectHeader(const std::string& fileName) {
  TVLMDatabaseFile file;
  file.Open(fileName, TVLMDatabaseFile::kAccessRead, TVLMDatabaseFile::kShareReadWrite);
  TVLMHeaderInfo info;
  if (!file.FindHeader(info.HeaderPosition)) info.HeaderPosition = 0;
  auto readExactly = [&](uint8_t* buffer, int64_t position, size_t count, int32_t code) {
    ReadWhole(file, buffer, position, count, code);
  };
  info.Main = ReadSignedMainHeader(file, info.HeaderPosition);
  // The crypto and lock offsets assume kVLMMainHeaderSize, so a header declaring another size is
  // rejected before they are used.
  if (info.Main.HeaderSize != kVLMMainHeaderSize) RaiseInvalidFormat();
  uint8_t crypto[kVLMCryptoHeaderSize];
  const int64_t cryptoPosition = info.HeaderPosition + kVLMMainHeaderSize;
  readExactly(crypto, cryptoPosition, sizeof crypto, 30439);
  info.Crypto = TVLMCryptoHeader::Decode(crypto);
  uint8_t lockArea[2];
  const int64_t lockPosition = cryptoPosition + kVLMCryptoHeaderSize;
  readExactly(lockArea, lockPosition, sizeof lockArea, 30442);
  info.LockAreaSize = GetI16(lockArea);
  if (info.LockAreaSize < kVLMLockAreaSize) RaiseInvalidFormat();
  uint8_t counter[4];
  readExactly(counter, lockPosition + info.LockAreaSize, sizeof counter, 30400);
  info.NextObjectID = GetI32(counter);
  // On any exception above, the local file's destructor closes the descriptor instead.
  file.Close();
  return info;
}

}  // namespace vlm
