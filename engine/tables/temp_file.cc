// The encrypted, unlinked scratch file of temporary tables, with a fresh key stream for every
// rewrite of a chunk.
#include "engine/tables/temp_file.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace vlm {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 8;
// Generations fill the six counter bytes between the nonce and the block number.
constexpr uint64_t kLastGeneration = (uint64_t{1} << 48) - 1;
// Chunks gathered into one system write.
constexpr int64_t kRunSize = 16 * TVLMTempFile::kChunkSize;

void FillRandom(uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EVLMException(10104, "Cannot create temporary file: no random source (%s)",
                          {std::string(std::strerror(errno))});
    }
    done += static_cast<size_t>(n);
  }
}

// The key of this run's scratch files; never written anywhere.
const uint8_t* RunKey() {
  static uint8_t key[kKeySize];
  static std::once_flag once;
  std::call_once(once, [] { FillRandom(key, sizeof key); });
  return key;
}

[[noreturn]] void RaiseWrite() {
  throw EVLMException(10102, "Error writing to stream");
}

// Plain bytes gathered for one write: wiped whatever way the write ends.
struct TWipedBuffer {
  explicit TWipedBuffer(size_t size) : Bytes(size) {}
  ~TWipedBuffer() { SecureWipe(Bytes.data(), Bytes.size()); }
  std::vector<uint8_t> Bytes;
};

}  // namespace

struct TVLMTempFile::Cipher {
  uint8_t Nonce[kNonceSize] = {};
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption Mode;
};

TVLMTempFile::TVLMTempFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir && *dir ? std::string(dir) : std::string("/tmp")) + "/VLMXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0)
    throw EVLMException(10104, "Cannot create temporary file in %s: %s",
                        {pattern, std::string(std::strerror(errno))});
  unlink(name.data());
  cipher_ = std::make_unique<Cipher>();
  FillRandom(cipher_->Nonce, kNonceSize);
  uint8_t iv[CryptoPP::AES::BLOCKSIZE] = {};
  cipher_->Mode.SetKeyWithIV(RunKey(), kKeySize, iv, sizeof iv);
}

TVLMTempFile::~TVLMTempFile() {
  if (fd_ >= 0) close(fd_);
}

TVLMTempFile::Chunk& TVLMTempFile::ChunkAt(int64_t index) {
  if (static_cast<size_t>(index) >= chunks_.size()) chunks_.resize(static_cast<size_t>(index) + 1);
  return chunks_[static_cast<size_t>(index)];
}

void TVLMTempFile::Crypt(uint64_t generation, int64_t within, uint8_t* bytes, int64_t count) {
  if (count <= 0) return;
  // Counter block: nonce (8 bytes), generation (6 bytes), block within the chunk (2 bytes). A
  // chunk spans 256 blocks, so counting up never reaches the generation.
  uint8_t iv[CryptoPP::AES::BLOCKSIZE] = {};
  std::memcpy(iv, cipher_->Nonce, kNonceSize);
  for (int i = 0; i < 6; ++i) iv[kNonceSize + i] = static_cast<uint8_t>(generation >> (40 - 8 * i));
  cipher_->Mode.Resynchronize(iv, sizeof iv);
  cipher_->Mode.Seek(static_cast<CryptoPP::lword>(within));
  cipher_->Mode.ProcessData(bytes, bytes, static_cast<size_t>(count));
}

void TVLMTempFile::ReadExact(int64_t offset, uint8_t* bytes, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWrite();
    done += n;
  }
}

void TVLMTempFile::WriteExact(int64_t offset, const uint8_t* bytes, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(fd_, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWrite();
    done += n;
  }
}

void TVLMTempFile::Rekey(int64_t index, int64_t keep, uint8_t* scratch) {
  Chunk& chunk = ChunkAt(index);
  const int64_t start = index * kChunkSize;
  ReadExact(start, scratch, keep);
  Crypt(chunk.Generation, 0, scratch, keep);
  if (nextGeneration_ > kLastGeneration) RaiseWrite();
  chunk.Generation = nextGeneration_++;
  Crypt(chunk.Generation, 0, scratch, keep);
  WriteExact(start, scratch, keep);
  chunk.Used = static_cast<uint32_t>(keep);
}

int64_t TVLMTempFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count < 0)
    throw EVLMException(10103, "Cannot read from stream. Position = %d, Stream size = %d",
                        {offset, size_});
  auto* bytes = static_cast<uint8_t*>(buffer);
  const int64_t total = std::max<int64_t>(0, std::min(count, size_ - offset));
  // One system read for the whole range; what lies past the file's written bytes is zero.
  int64_t got = 0;
  while (got < total) {
    const ssize_t n = pread(fd_, bytes + got, static_cast<size_t>(total - got), offset + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EVLMException(10103, "Cannot read from stream. Position = %d, Stream size = %d",
                          {offset, size_});
    }
    if (n == 0) break;
    got += n;
  }
  for (int64_t done = 0; done < total;) {
    const int64_t at = offset + done;
    const int64_t index = at / kChunkSize;
    const int64_t within = at % kChunkSize;
    const int64_t size = std::min(kChunkSize - within, total - done);
    const Chunk chunk =
        static_cast<size_t>(index) < chunks_.size() ? chunks_[static_cast<size_t>(index)] : Chunk{};
    const int64_t held = std::clamp<int64_t>(int64_t{chunk.Used} - within, 0, size);
    if (held > 0 && done + held > got)
      throw EVLMException(10103, "Cannot read from stream. Position = %d, Stream size = %d",
                          {offset, size_});
    Crypt(chunk.Generation, within, bytes + done, held);
    std::memset(bytes + done + held, 0, static_cast<size_t>(size - held));
    done += size;
  }
  return total;
}

void TVLMTempFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (offset < 0 || count < 0) RaiseWrite();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  TWipedBuffer chunkBytes(static_cast<size_t>(kChunkSize));
  uint8_t* plain = chunkBytes.Bytes.data();
  // Encrypted bytes bound for consecutive places of the file, written with one call.
  std::vector<uint8_t> run(static_cast<size_t>(kRunSize));
  int64_t runStart = 0;
  int64_t runLength = 0;
  for (int64_t done = 0; done < count;) {
    const int64_t at = offset + done;
    const int64_t index = at / kChunkSize;
    const int64_t within = at % kChunkSize;
    const int64_t size = std::min(kChunkSize - within, count - done);
    const int64_t end = within + size;
    Chunk& chunk = ChunkAt(index);
    const int64_t used = chunk.Used;
    // The chunk's bytes [from, to) are written, encrypted under its generation; `plain` holds
    // them at their places in the chunk.
    int64_t from = 0;
    int64_t to = end;
    if (chunk.Generation != 0 && within >= used) {
      // At or past the end of what the chunk holds: its key stream there is still unused.
      from = used;
    } else {
      if (chunk.Generation != 0 && (within > 0 || end < used)) {
        // Over part of what the chunk holds: the rest is kept, under the new generation.
        ReadExact(index * kChunkSize, plain, used);
        Crypt(chunk.Generation, 0, plain, used);
        to = std::max(end, used);
      }
      if (nextGeneration_ > kLastGeneration) RaiseWrite();
      chunk.Generation = nextGeneration_++;
    }
    // A gap before the new bytes holds zeros (bytes past `used` were never written).
    const int64_t zerosFrom = std::max(from, std::min(used, within));
    if (zerosFrom < within)
      std::memset(plain + zerosFrom, 0, static_cast<size_t>(within - zerosFrom));
    std::memcpy(plain + within, bytes + done, static_cast<size_t>(size));
    const int64_t place = index * kChunkSize + from;
    if (runLength > 0 && (runStart + runLength != place || runLength + (to - from) > kRunSize)) {
      WriteExact(runStart, run.data(), runLength);
      runLength = 0;
    }
    if (runLength == 0) runStart = place;
    uint8_t* out = run.data() + runLength;
    std::memcpy(out, plain + from, static_cast<size_t>(to - from));
    Crypt(chunk.Generation, from, out, to - from);
    runLength += to - from;
    chunk.Used = static_cast<uint32_t>(to);
    done += size;
  }
  if (runLength > 0) WriteExact(runStart, run.data(), runLength);
  size_ = std::max(size_, offset + count);
}

void TVLMTempFile::SetSize(int64_t size) {
  if (size < 0) RaiseWrite();
  if (size < size_) {
    if (ftruncate(fd_, size) != 0) RaiseWrite();
    const int64_t kept = (size + kChunkSize - 1) / kChunkSize;
    if (static_cast<size_t>(kept) < chunks_.size()) chunks_.resize(static_cast<size_t>(kept));
    const int64_t within = size % kChunkSize;
    if (within > 0 && static_cast<size_t>(kept) == chunks_.size() &&
        int64_t{chunks_.back().Used} > within) {
      TWipedBuffer scratch(static_cast<size_t>(kChunkSize));
      Rekey(kept - 1, within, scratch.Bytes.data());
    }
  }
  size_ = size;
}

}  // namespace vlm
