// The encrypted, unlinked scratch file of temporary tables.
#include "engine/tables/temp_file.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace vlm {

namespace {

constexpr size_t kKeySize = 32;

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

}  // namespace

struct TVLMTempFile::Cipher {
  uint8_t Nonce[CryptoPP::AES::BLOCKSIZE] = {};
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
  // The nonce's first half is random per file; the second half counts blocks.
  FillRandom(cipher_->Nonce, 8);
  cipher_->Mode.SetKeyWithIV(RunKey(), kKeySize, cipher_->Nonce, sizeof cipher_->Nonce);
}

TVLMTempFile::~TVLMTempFile() {
  if (fd_ >= 0) close(fd_);
}

void TVLMTempFile::Crypt(int64_t offset, uint8_t* bytes, int64_t count) {
  cipher_->Mode.Seek(static_cast<CryptoPP::lword>(offset));
  cipher_->Mode.ProcessData(bytes, bytes, static_cast<size_t>(count));
}

int64_t TVLMTempFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count < 0)
    throw EVLMException(10103, "Cannot read from stream. Position = %d, Stream size = %d",
                        {offset, size_});
  auto* bytes = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd_, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EVLMException(10103, "Cannot read from stream. Position = %d, Stream size = %d",
                          {offset, size_});
    }
    if (n == 0) break;
    done += n;
  }
  Crypt(offset, bytes, done);
  return done;
}

void TVLMTempFile::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (offset < 0 || count < 0) throw EVLMException(10102, "Error writing to stream");
  // Encrypted in pieces, so a large write needs no copy of its own size.
  constexpr int64_t kPiece = 65536;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min(count, kPiece)));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const int64_t size = std::min(kPiece, count - done);
    std::memcpy(piece.data(), bytes + done, static_cast<size_t>(size));
    Crypt(offset + done, piece.data(), size);
    int64_t written = 0;
    while (written < size) {
      const ssize_t n = pwrite(fd_, piece.data() + written, static_cast<size_t>(size - written),
                               offset + done + written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        SecureWipe(piece.data(), piece.size());
        throw EVLMException(10102, "Error writing to stream");
      }
      written += n;
    }
    done += size;
  }
  SecureWipe(piece.data(), piece.size());
  size_ = std::max(size_, offset + count);
}

void TVLMTempFile::SetSize(int64_t size) {
  if (size < 0) throw EVLMException(10102, "Error writing to stream");
  if (size > size_) {
    // Zero plain bytes, stored encrypted like everything else.
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(size - size_, 65536)), 0);
    for (int64_t at = size_; at < size;) {
      const int64_t n = std::min<int64_t>(static_cast<int64_t>(zeros.size()), size - at);
      WriteAt(at, zeros.data(), n);
      at += n;
    }
  } else if (size < size_) {
    if (ftruncate(fd_, size) != 0) throw EVLMException(10102, "Error writing to stream");
    size_ = size;
  }
}

}  // namespace vlm
