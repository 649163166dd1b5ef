// The eight ciphers of a database file on top of Crypto++'s raw block ciphers and RIPEMD hashes:
// key derivation from the password, the three-block triple DES of id 3, and the chaining mode.
//
// The chaining mode feeds back F := C xor F from an all-0xFF start, so the feedback value of
// every block is the start XORed with all ciphertext blocks before it. Decryption therefore
// computes all feedback values of a run first and then decrypts the whole run through the
// library's multi-block path, which pipelines AES-NI; encryption needs each ciphertext block
// before the next one and stays one block at a time within a buffer. Several buffers (the pages
// of a commit) are independent, so EncryptMany gives the library one block of each per call.
//
// Thread safety: a keyed object is only read while it encrypts or decrypts, with one exception
// handled in LibraryBlocks::WithEncryption (Crypto++'s AES encryption scratch area).
#include "crypto/cipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/cpu.h>
#include <cryptopp/des.h>
#include <cryptopp/misc.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/secblock.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "crypto/cipher_object.h"

namespace vlm {
namespace {

enum class KeyHash { kRipemd128, kRipemd256 };

struct CipherInfo {
  std::string_view name;
  std::string_view className;
  size_t blockSize;
  size_t largestKey;
  KeyHash hash;
};

constexpr std::array<CipherInfo, kVLMCipherCount> kCiphers = {{
    {"Rijndael_128", "TVLMCipherRijndael", 16, 32, KeyHash::kRipemd128},
    {"Rijndael_256", "TVLMCipherRijndael", 16, 32, KeyHash::kRipemd256},
    {"DES_Single", "TVLMCipherDES", 8, 8, KeyHash::kRipemd128},
    {"DES_Triple", "TVLMCipherTripleDES", 24, 24, KeyHash::kRipemd128},
    {"Blowfish", "TVLMCipherBlowfish", 8, 56, KeyHash::kRipemd256},
    {"Twofish_128", "TVLMCipherTwofish", 16, 32, KeyHash::kRipemd128},
    {"Twofish_256", "TVLMCipherTwofish", 16, 32, KeyHash::kRipemd256},
    {"Square", "TVLMCipherSquare", 16, 16, KeyHash::kRipemd128},
}};

constexpr uint8_t kTripleDesId = 3;

// Decryption works in runs of at most this many bytes, the size of its stack buffer of
// feedback values; a 4096-byte page's data is one run.
constexpr size_t kRunBytes = 4096;

using CryptoPP::BlockTransformation;

// Two 64-bit lanes in one vector register (SSE2 on x86-64, NEON on ARM).
typedef uint64_t Lanes128 __attribute__((vector_size(16)));

// A feedback register of B bytes held in registers: one 128-bit unit for 16-byte blocks,
// 64-bit units for the 8- and 24-byte blocks. Loads and stores go unit by unit through memcpy,
// so blocks need no alignment and no store is ever read back by a wider load.
template <size_t B>
class Feedback {
 public:
  using Unit = std::conditional_t<B % 16 == 0, Lanes128, uint64_t>;
  static constexpr size_t kUnits = B / sizeof(Unit);

  explicit Feedback(uint8_t fill) {
    uint8_t bytes[B];
    std::memset(bytes, fill, B);
    for (size_t i = 0; i < kUnits; ++i) std::memcpy(&w_[i], bytes + i * sizeof(Unit), sizeof(Unit));
  }
  // F := F xor block
  void Absorb(const uint8_t* block) {
    for (size_t i = 0; i < kUnits; ++i) w_[i] ^= Load(block + i * sizeof(Unit));
  }
  // block := block xor F
  void XorInto(uint8_t* block) const {
    for (size_t i = 0; i < kUnits; ++i) {
      Unit v = Load(block + i * sizeof(Unit)) ^ w_[i];
      std::memcpy(block + i * sizeof(Unit), &v, sizeof(Unit));
    }
  }
  void Store(uint8_t* out) const {
    for (size_t i = 0; i < kUnits; ++i) std::memcpy(out + i * sizeof(Unit), &w_[i], sizeof(Unit));
  }

 private:
  static Unit Load(const uint8_t* p) {
    Unit v;
    std::memcpy(&v, p, sizeof(Unit));
    return v;
  }
  Unit w_[kUnits];
};

// A final partial block of n < B bytes: K := E(F); data := data xor first n bytes of K. The same
// step both ways, which is why decryption uses E here.
template <size_t B, class P>
void ProcessPartial(const P& blocks, Feedback<B> f, uint8_t* data, size_t n) {
  uint8_t k[B];
  f.Store(k);
  blocks.EncryptBlock(k);
  for (size_t i = 0; i < n; ++i) data[i] ^= k[i];
  CryptoPP::SecureWipeBuffer(k, B);
}

template <size_t B, class P>
void EncodeChain(const P& blocks, uint8_t* data, size_t size) {
  Feedback<B> f(0xFF);
  const size_t whole = size / B;
  for (size_t i = 0; i < whole; ++i, data += B) {
    f.XorInto(data);            // P xor F
    blocks.EncryptBlock(data);  // C := E(P xor F)
    f.Absorb(data);             // F := C xor F
  }
  if (size_t rest = size % B) ProcessPartial<B>(blocks, f, data, rest);
}

// Writes the feedback value of each of `n` blocks to `feed` and returns F after them. Four
// blocks per step: this pass is the only work decryption adds to the library's, and unrolled it
// runs at about one block per cycle. F is a value, not a reference, so that it stays in a
// register while `feed` is written.
template <size_t B>
Feedback<B> ComputeFeed(Feedback<B> f, const uint8_t* data, uint8_t* feed, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t* c = data + i * B;
    uint8_t* out = feed + i * B;
    f.Store(out);
    f.Absorb(c);
    f.Store(out + B);
    f.Absorb(c + B);
    f.Store(out + 2 * B);
    f.Absorb(c + 2 * B);
    f.Store(out + 3 * B);
    f.Absorb(c + 3 * B);
  }
  for (; i < n; ++i) {
    f.Store(feed + i * B);
    f.Absorb(data + i * B);
  }
  return f;
}

template <size_t B, class P>
void DecodeChain(const P& blocks, uint8_t* data, size_t size) {
  constexpr size_t kRunBlocks = kRunBytes / B;
  alignas(16) uint8_t feed[kRunBlocks * B];
  Feedback<B> f(0xFF);
  size_t whole = size / B;
  while (whole > 0) {
    const size_t n = std::min(whole, kRunBlocks);
    // The feedback value of each block is known before any block is decrypted.
    f = ComputeFeed<B>(f, data, feed, n);
    blocks.DecryptBlocks(data, feed, data, n);  // P := D(C) xor F
    data += n * B;
    whole -= n;
  }
  if (size_t rest = size % B) ProcessPartial<B>(blocks, f, data, rest);
}

// dst := dst xor src over `size` bytes, a multiple of 8.
void XorWords(uint8_t* dst, const uint8_t* src, size_t size) {
  for (size_t i = 0; i < size; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
}

// Buffers encrypted side by side, at most this many at a time.
constexpr size_t kLanes = 8;

// EncodeChain over each of `count` buffers. Step i takes block i of every buffer into one
// contiguous run, so the library encrypts the independent blocks in one call (pipelined where
// the processor allows) instead of waiting for each block's result before the next.
template <size_t B, class P>
void EncodeChains(const P& blocks, uint8_t* const* buffers, size_t count, size_t size) {
  const size_t whole = size / B;
  const size_t rest = size % B;
  for (size_t first = 0; first < count; first += kLanes) {
    const size_t n = std::min(kLanes, count - first);
    uint8_t* const* lane = buffers + first;
    alignas(16) uint8_t feed[kLanes * B];  // F of each buffer
    alignas(16) uint8_t work[kLanes * B];
    std::memset(feed, 0xFF, n * B);
    for (size_t i = 0; i < whole; ++i) {
      const size_t at = i * B;
      for (size_t j = 0; j < n; ++j) std::memcpy(work + j * B, lane[j] + at, B);
      blocks.EncryptBlocksXor(work, feed, n);  // C := E(P xor F)
      for (size_t j = 0; j < n; ++j) std::memcpy(lane[j] + at, work + j * B, B);
      XorWords(feed, work, n * B);  // F := C xor F
    }
    if (rest == 0) continue;
    for (size_t j = 0; j < n; ++j) {
      uint8_t k[B];
      std::memcpy(k, feed + j * B, B);
      blocks.EncryptBlock(k);
      uint8_t* data = lane[j] + whole * B;
      for (size_t b = 0; b < rest; ++b) data[b] ^= k[b];
      CryptoPP::SecureWipeBuffer(k, B);
    }
  }
}

}  // namespace

// The scheduled block cipher of one id, running the chaining mode over a buffer.
class TVLMCipher::Blocks {
 public:
  virtual ~Blocks() = default;
  virtual void Encode(uint8_t* data, size_t size) const = 0;
  virtual void Decode(uint8_t* data, size_t size) const = 0;
  virtual void EncodeMany(uint8_t* const* buffers, size_t count, size_t size) const = 0;
};

namespace {

// A library cipher used as it is (every id except 3).
template <class Cipher>
class LibraryBlocks final : public TVLMCipher::Blocks {
 public:
  explicit LibraryBlocks(const CryptoPP::SecByteBlock& key)
      : enc_(key.data(), key.size()), dec_(key.data(), key.size()) {}

  void Encode(uint8_t* data, size_t size) const override {
    WithEncryption([&](const BlockTransformation& enc) {
      EncodeChain<Cipher::BLOCKSIZE>(Primitives{enc, dec_}, data, size);
    });
  }

  void Decode(uint8_t* data, size_t size) const override {
    WithEncryption([&](const BlockTransformation& enc) {
      DecodeChain<Cipher::BLOCKSIZE>(Primitives{enc, dec_}, data, size);
    });
  }

  void EncodeMany(uint8_t* const* buffers, size_t count, size_t size) const override {
    WithEncryption([&](const BlockTransformation& enc) {
      EncodeChains<Cipher::BLOCKSIZE>(Primitives{enc, dec_}, buffers, count, size);
    });
  }

 private:
  struct Primitives {
    const BlockTransformation& enc;
    const BlockTransformation& dec;
    // block := E(block)
    void EncryptBlock(uint8_t* block) const { enc.ProcessBlock(block); }
    // blocks[i] := E(blocks[i] xor mask[i]) for `count` blocks.
    void EncryptBlocksXor(uint8_t* blocks, const uint8_t* mask, size_t count) const {
      enc.AdvancedProcessBlocks(
          blocks, mask, blocks, count * Cipher::BLOCKSIZE,
          BlockTransformation::BT_AllowParallel | BlockTransformation::BT_XorInput);
    }
    // out[i] := D(in[i]) xor mask[i] for `count` blocks; `out` may be `in`.
    void DecryptBlocks(const uint8_t* in, const uint8_t* mask, uint8_t* out, size_t count) const {
      dec.AdvancedProcessBlocks(in, mask, out, count * Cipher::BLOCKSIZE,
                                BlockTransformation::BT_AllowParallel);
    }
  };

  // Crypto++'s AES encryption object keeps a mutable scratch area that even its one-block calls
  // use on x86 processors without AES-NI, so there every call works on its own copy of the
  // schedule. All other library objects used here only read their state.
  template <class Fn>
  void WithEncryption(Fn fn) const {
#if CRYPTOPP_BOOL_X86 || CRYPTOPP_BOOL_X32 || CRYPTOPP_BOOL_X64
    if constexpr (std::is_same_v<Cipher, CryptoPP::Rijndael>) {
      if (!CryptoPP::HasAESNI()) {
        const typename Cipher::Encryption own(enc_);
        fn(own);
        return;
      }
    }
#endif
    fn(enc_);
  }

  typename Cipher::Encryption enc_;
  typename Cipher::Decryption dec_;
};

// The 24-byte block of id 3: three DES blocks, each stage applied to all three, with bytes
// 4..7 and 8..11 exchanged between the stages.
class TripleDesBlocks final : public TVLMCipher::Blocks {
 public:
  explicit TripleDesBlocks(const CryptoPP::SecByteBlock& key)
      : enc1_(key.data(), 8),
        dec1_(key.data(), 8),
        enc2_(key.data() + 8, 8),
        dec2_(key.data() + 8, 8),
        enc3_(key.data() + 16, 8),
        dec3_(key.data() + 16, 8) {}

  void Encode(uint8_t* data, size_t size) const override { EncodeChain<24>(*this, data, size); }
  void Decode(uint8_t* data, size_t size) const override { DecodeChain<24>(*this, data, size); }
  void EncodeMany(uint8_t* const* buffers, size_t count, size_t size) const override {
    EncodeChains<24>(*this, buffers, count, size);
  }

  void EncryptBlock(uint8_t* block) const {
    Stage(enc1_, block, block, nullptr, 1);
    Exchange(block, 1);
    Stage(dec2_, block, block, nullptr, 1);
    Exchange(block, 1);
    Stage(enc3_, block, block, nullptr, 1);
  }

  void EncryptBlocksXor(uint8_t* blocks, const uint8_t* mask, size_t count) const {
    XorWords(blocks, mask, count * 24);
    Stage(enc1_, blocks, blocks, nullptr, count);
    Exchange(blocks, count);
    Stage(dec2_, blocks, blocks, nullptr, count);
    Exchange(blocks, count);
    Stage(enc3_, blocks, blocks, nullptr, count);
  }

  void DecryptBlocks(const uint8_t* in, const uint8_t* mask, uint8_t* out, size_t count) const {
    Stage(dec3_, in, out, nullptr, count);
    Exchange(out, count);
    Stage(enc2_, out, out, nullptr, count);
    Exchange(out, count);
    Stage(dec1_, out, out, mask, count);
  }

 private:
  static void Stage(const BlockTransformation& des, const uint8_t* in, uint8_t* out,
                    const uint8_t* mask, size_t count) {
    des.AdvancedProcessBlocks(in, mask, out, count * 24, BlockTransformation::BT_AllowParallel);
  }

  static void Exchange(uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      uint8_t* b = blocks + i * 24;
      uint8_t t[4];
      std::memcpy(t, b + 4, 4);
      std::memcpy(b + 4, b + 8, 4);
      std::memcpy(b + 8, t, 4);
    }
  }

  CryptoPP::DES::Encryption enc1_;
  CryptoPP::DES::Decryption dec1_;
  CryptoPP::DES::Encryption enc2_;
  CryptoPP::DES::Decryption dec2_;
  CryptoPP::DES::Encryption enc3_;
  CryptoPP::DES::Decryption dec3_;
};

// Key bytes: the first min(digest, largest key) bytes of the password's hash; for id 3 the 16
// digest bytes and 8 zero bytes. The digest lives in wiped memory.
CryptoPP::SecByteBlock DeriveKey(uint8_t id, std::string_view password) {
  const CipherInfo& info = kCiphers[id];
  const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(password.data());
  CryptoPP::SecByteBlock digest;
  if (info.hash == KeyHash::kRipemd128) {
    digest.New(CryptoPP::RIPEMD128::DIGESTSIZE);
    CryptoPP::RIPEMD128().CalculateDigest(digest.data(), bytes, password.size());
  } else {
    digest.New(CryptoPP::RIPEMD256::DIGESTSIZE);
    CryptoPP::RIPEMD256().CalculateDigest(digest.data(), bytes, password.size());
  }
  const size_t used = std::min(digest.size(), info.largestKey);
  CryptoPP::SecByteBlock key(id == kTripleDesId ? 24 : used);
  std::memset(key.data(), 0, key.size());
  std::memcpy(key.data(), digest.data(), used);
  return key;
}

std::unique_ptr<const TVLMCipher::Blocks> ScheduleBlocks(uint8_t id,
                                                         const CryptoPP::SecByteBlock& key) {
  switch (id) {
    case 0:
    case 1:
      return std::make_unique<LibraryBlocks<CryptoPP::Rijndael>>(key);
    case 2:
      return std::make_unique<LibraryBlocks<CryptoPP::DES>>(key);
    case kTripleDesId:
      return std::make_unique<TripleDesBlocks>(key);
    case 4:
      return std::make_unique<LibraryBlocks<CryptoPP::Blowfish>>(key);
    case 5:
    case 6:
      return std::make_unique<LibraryBlocks<CryptoPP::Twofish>>(key);
    default:
      return std::make_unique<LibraryBlocks<CryptoPP::Square>>(key);
  }
}

void RaiseNotInitialized(std::string_view className) {
  throw EVLMCipherError(
      kVLMCipherErrorNotInitialized,
      std::string(className) + " is not initialized call Init() or InitKey() before.");
}

}  // namespace

std::string_view CipherName(uint8_t id) {
  return id < kVLMCipherCount ? kCiphers[id].name : std::string_view();
}

size_t CipherBlockSize(uint8_t id) {
  return id < kVLMCipherCount ? kCiphers[id].blockSize : 0;
}

TVLMCipher::TVLMCipher(uint8_t id) : id_(id) {
  if (id >= kVLMCipherCount) throw std::invalid_argument("cipher id out of range");
}

TVLMCipher::~TVLMCipher() = default;

void TVLMCipher::InitKey(std::string_view password) {
  blocks_.reset();  // the library objects wipe their schedules when destroyed
  blocks_ = ScheduleBlocks(id_, DeriveKey(id_, password));
}

size_t TVLMCipher::BlockSize() const {
  return kCiphers[id_].blockSize;
}

std::string_view TVLMCipher::ClassName() const {
  return kCiphers[id_].className;
}

const TVLMCipher::Blocks& TVLMCipher::KeyedBlocks() const {
  if (!blocks_) RaiseNotInitialized(ClassName());
  return *blocks_;
}

void TVLMCipher::EncodeBuffer(void* buffer, size_t size) const {
  const Blocks& blocks = KeyedBlocks();
  if (size == 0) return;
  if (buffer == nullptr) throw std::invalid_argument("missing buffer");
  blocks.Encode(static_cast<uint8_t*>(buffer), size);
}

void TVLMCipher::DecodeBuffer(void* buffer, size_t size) const {
  const Blocks& blocks = KeyedBlocks();
  if (size == 0) return;
  if (buffer == nullptr) throw std::invalid_argument("missing buffer");
  blocks.Decode(static_cast<uint8_t*>(buffer), size);
}

void TVLMCipher::EncodeBuffers(uint8_t* const* buffers, size_t count, size_t size) const {
  const Blocks& blocks = KeyedBlocks();
  if (size == 0 || count == 0) return;
  if (buffers == nullptr || std::find(buffers, buffers + count, nullptr) != buffers + count)
    throw std::invalid_argument("missing buffer");
  if (count == 1)
    blocks.Encode(buffers[0], size);
  else
    blocks.EncodeMany(buffers, count, size);
}

bool TVLMCipher::EncryptMany(uint8_t* const* buffers, size_t count, size_t size) const {
  try {
    EncodeBuffers(buffers, count, size);
    return true;
  } catch (...) {
    return false;
  }
}

bool TVLMBufferCipher::EncryptMany(uint8_t* const* buffers, size_t count, size_t size) const {
  for (size_t i = 0; i < count; ++i)
    if (!Encrypt(buffers[i], size)) return false;
  return true;
}

bool TVLMCipher::Encrypt(void* buffer, size_t size) const {
  try {
    EncodeBuffer(buffer, size);
    return true;
  } catch (...) {
    return false;
  }
}

bool TVLMCipher::Decrypt(void* buffer, size_t size) const {
  try {
    DecodeBuffer(buffer, size);
    return true;
  } catch (...) {
    return false;
  }
}

std::unique_ptr<TVLMBufferCipher> TVLMBufferCipher::Create(uint8_t id, std::string_view password) {
  if (id >= kVLMCipherCount) return nullptr;
  auto cipher = std::make_unique<TVLMCipher>(id);
  cipher->InitKey(password);
  return cipher;
}

namespace {

template <class Process>
bool OneShot(uint8_t id, std::string_view password, Process process) {
  if (id >= kVLMCipherCount) return true;
  try {
    TVLMCipher cipher(id);
    cipher.InitKey(password);
    return process(cipher);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool EncryptBuffer(uint8_t id, void* buffer, size_t size, std::string_view password) {
  return OneShot(id, password, [&](const TVLMCipher& c) { return c.Encrypt(buffer, size); });
}

bool DecryptBuffer(uint8_t id, void* buffer, size_t size, std::string_view password) {
  return OneShot(id, password, [&](const TVLMCipher& c) { return c.Decrypt(buffer, size); });
}

}  // namespace vlm
