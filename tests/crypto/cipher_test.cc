// How the database ciphers combine the library's block ciphers: the key each id derives from the
// password, the three-block triple DES of id 3, and the chaining mode with its all-0xFF start and
// partial final block. Expected bytes come from a serial reference written here from those rules
// over raw Crypto++ calls, so the library's multi-block decryption path is checked against the
// one-block-at-a-time definition.
#include "crypto/cipher.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/cpu.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cipher_object.h"
#include "crypto/engine_checksum.h"
#include "crypto/hex.h"

namespace vlm {
namespace {

using test::Bytes;
using test::ToHex;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  return b;
}

template <class Hash>
Bytes Digest(std::string_view text) {
  Bytes d(Hash::DIGESTSIZE);
  Hash().CalculateDigest(d.data(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return d;
}

// One id's block functions built by hand from raw Crypto++ objects.
struct Reference {
  size_t blockSize = 0;
  std::function<void(uint8_t*)> encrypt;  // block := E(block)
  std::function<void(uint8_t*)> decrypt;  // block := D(block)
};

template <class Cipher>
Reference LibraryReference(const Bytes& key) {
  auto enc = std::make_shared<typename Cipher::Encryption>(key.data(), key.size());
  auto dec = std::make_shared<typename Cipher::Decryption>(key.data(), key.size());
  return {Cipher::BLOCKSIZE, [enc](uint8_t* b) { enc->ProcessBlock(b); },
          [dec](uint8_t* b) { dec->ProcessBlock(b); }};
}

void ExchangeMiddle(uint8_t* b) {
  for (int i = 0; i < 4; ++i) std::swap(b[4 + i], b[8 + i]);
}

// Id 3: DES keys k1, k2, k3 over the three 8-byte parts, exchanging bytes 4..7 and 8..11.
Reference TripleDesReference(const Bytes& k1, const Bytes& k2, const Bytes& k3) {
  using Enc = CryptoPP::DES::Encryption;
  using Dec = CryptoPP::DES::Decryption;
  auto e1 = std::make_shared<Enc>(k1.data(), 8), e2 = std::make_shared<Enc>(k2.data(), 8),
       e3 = std::make_shared<Enc>(k3.data(), 8);
  auto d1 = std::make_shared<Dec>(k1.data(), 8), d2 = std::make_shared<Dec>(k2.data(), 8),
       d3 = std::make_shared<Dec>(k3.data(), 8);
  auto each = [](const CryptoPP::BlockTransformation& t, uint8_t* b) {
    for (int i = 0; i < 3; ++i) t.ProcessBlock(b + 8 * i);
  };
  return {24,
          [=](uint8_t* b) {
            each(*e1, b);
            ExchangeMiddle(b);
            each(*d2, b);
            ExchangeMiddle(b);
            each(*e3, b);
          },
          [=](uint8_t* b) {
            each(*d3, b);
            ExchangeMiddle(b);
            each(*e2, b);
            ExchangeMiddle(b);
            each(*d1, b);
          }};
}

Bytes Prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + n);
}

// Key hash and key length of each id, written out per id.
Reference ReferenceFor(uint8_t id, std::string_view password) {
  const Bytes d128 = Digest<CryptoPP::RIPEMD128>(password);
  const Bytes d256 = Digest<CryptoPP::RIPEMD256>(password);
  switch (id) {
    case 0:
      return LibraryReference<CryptoPP::Rijndael>(d128);
    case 1:
      return LibraryReference<CryptoPP::Rijndael>(d256);
    case 2:
      return LibraryReference<CryptoPP::DES>(Prefix(d128, 8));
    case 3:
      return TripleDesReference(Prefix(d128, 8), Bytes(d128.begin() + 8, d128.end()), Bytes(8, 0));
    case 4:
      return LibraryReference<CryptoPP::Blowfish>(d256);
    case 5:
      return LibraryReference<CryptoPP::Twofish>(d128);
    case 6:
      return LibraryReference<CryptoPP::Twofish>(d256);
    case 7:
      return LibraryReference<CryptoPP::Square>(d128);
  }
  throw std::invalid_argument("no such cipher id");
}

void XorBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// The chaining mode, one block at a time, exactly as its rules read.
Bytes SerialEncrypt(const Reference& r, Bytes data) {
  const size_t b = r.blockSize;
  Bytes f(b, 0xFF), x(b);
  size_t pos = 0;
  for (; pos + b <= data.size(); pos += b) {
    std::copy_n(&data[pos], b, x.begin());
    XorBytes(x.data(), f.data(), b);  // P xor F
    r.encrypt(x.data());              // C := E(P xor F)
    std::copy_n(x.begin(), b, &data[pos]);
    XorBytes(f.data(), x.data(), b);  // F := C xor F
  }
  if (pos < data.size()) {
    Bytes k = f;
    r.encrypt(k.data());  // K := E(F)
    XorBytes(&data[pos], k.data(), data.size() - pos);
  }
  return data;
}

Bytes SerialDecrypt(const Reference& r, Bytes data) {
  const size_t b = r.blockSize;
  Bytes f(b, 0xFF), c(b);
  size_t pos = 0;
  for (; pos + b <= data.size(); pos += b) {
    std::copy_n(&data[pos], b, c.begin());
    r.decrypt(&data[pos]);
    XorBytes(&data[pos], f.data(), b);  // P := D(C) xor F
    XorBytes(f.data(), c.data(), b);    // F := C xor F
  }
  if (pos < data.size()) {
    Bytes k = f;
    r.encrypt(k.data());  // K := E(F), in this direction too
    XorBytes(&data[pos], k.data(), data.size() - pos);
  }
  return data;
}

// Whole blocks only, partial blocks under every block size, several 4096-byte runs.
const size_t kSizes[] = {0,   1,   7,   8,    15,   16,   17,   23,   24,    25,
                         256, 472, 984, 2008, 4056, 4096, 4104, 8152, 16344, 65495};

const std::string kPassword = "correct horse";

class CipherById : public ::testing::TestWithParam<uint8_t> {};

TEST_P(CipherById, MatchesTheSerialDefinitionBothWays) {
  const uint8_t id = GetParam();
  // Every byte of the password counts: no terminator, none dropped.
  const std::string passwords[] = {kPassword, std::string("a\0b", 3), "\xC3\xA9t\xC3\xA9"};
  for (const std::string& password : passwords) {
    const Reference ref = ReferenceFor(id, password);
    auto cipher = TVLMBufferCipher::Create(id, password);
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(cipher->Id(), id);
    EXPECT_EQ(cipher->BlockSize(), ref.blockSize);
    for (size_t size : kSizes) {
      SCOPED_TRACE("size " + std::to_string(size));
      const Bytes plain = RandomBytes(size, static_cast<uint32_t>(size * 31 + id));
      Bytes buf = plain;
      ASSERT_TRUE(cipher->Encrypt(buf.data(), buf.size()));
      EXPECT_EQ(ToHex(buf), ToHex(SerialEncrypt(ref, plain)));
      // Decrypting random bytes (not only our own output) through the multi-block path.
      const Bytes noise = RandomBytes(size, static_cast<uint32_t>(size * 17 + id + 1000));
      buf = noise;
      ASSERT_TRUE(cipher->Decrypt(buf.data(), buf.size()));
      EXPECT_EQ(ToHex(buf), ToHex(SerialDecrypt(ref, noise)));
    }
  }
}

TEST_P(CipherById, RoundTripsThroughBothEntryPoints) {
  const uint8_t id = GetParam();
  auto cipher = TVLMBufferCipher::Create(id, kPassword);
  ASSERT_NE(cipher, nullptr);
  for (size_t size : kSizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Bytes plain = RandomBytes(size, static_cast<uint32_t>(size + 7));
    Bytes kept = plain, oneShot = plain;
    ASSERT_TRUE(cipher->Encrypt(kept.data(), kept.size()));
    ASSERT_TRUE(EncryptBuffer(id, oneShot.data(), oneShot.size(), kPassword));
    EXPECT_EQ(kept, oneShot);  // every buffer starts from the same state
    if (size > 0) {
      EXPECT_NE(kept, plain);
    }
    ASSERT_TRUE(cipher->Decrypt(kept.data(), kept.size()));
    ASSERT_TRUE(DecryptBuffer(id, oneShot.data(), oneShot.size(), kPassword));
    EXPECT_EQ(kept, plain);
    EXPECT_EQ(oneShot, plain);
  }
}

TEST_P(CipherById, WrongPasswordChangesTheChecksum) {
  const uint8_t id = GetParam();
  const Bytes plain = RandomBytes(256, 99);
  Bytes buf = plain;
  ASSERT_TRUE(EncryptBuffer(id, buf.data(), buf.size(), kPassword));
  ASSERT_TRUE(DecryptBuffer(id, buf.data(), buf.size(), "correct horsf"));
  EXPECT_NE(EngineChecksum(0, buf.data(), buf.size()),
            EngineChecksum(0, plain.data(), plain.size()));
}

TEST_P(CipherById, EqualPlainBuffersGiveEqualResults) {
  const uint8_t id = GetParam();
  const Bytes plain = RandomBytes(4056, 5);
  Bytes a = plain, b = plain;
  ASSERT_TRUE(EncryptBuffer(id, a.data(), a.size(), kPassword));
  ASSERT_TRUE(EncryptBuffer(id, b.data(), b.size(), kPassword));
  EXPECT_EQ(a, b);
  // Equal leading blocks encrypt equally even inside different buffers.
  Bytes c = plain;
  c.back() ^= 1;
  ASSERT_TRUE(EncryptBuffer(id, c.data(), c.size(), kPassword));
  const size_t block = CipherBlockSize(id);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + block, c.begin()));
  EXPECT_NE(a, c);
}

TEST_P(CipherById, RekeyingReplacesTheKey) {
  const uint8_t id = GetParam();
  TVLMCipher cipher(id);
  cipher.InitKey("first");
  cipher.InitKey(kPassword);
  Bytes a = RandomBytes(300, 3), b = a;
  cipher.EncodeBuffer(a.data(), a.size());
  ASSERT_TRUE(EncryptBuffer(id, b.data(), b.size(), kPassword));
  EXPECT_EQ(a, b);
}

// Buffers encrypted side by side give what each gives alone: counts below, at and above the
// number taken per step, partial final blocks, and buffers of different contents.
void ExpectManyMatchSerial(uint8_t id) {
  const Reference ref = ReferenceFor(id, kPassword);
  auto cipher = TVLMBufferCipher::Create(id, kPassword);
  ASSERT_NE(cipher, nullptr);
  for (size_t count : {1, 2, 7, 8, 9, 19}) {
    for (size_t size : {0, 1, 15, 16, 17, 23, 25, 4056, 4104}) {
      SCOPED_TRACE("count " + std::to_string(count) + " size " + std::to_string(size));
      std::vector<Bytes> buffers;
      std::vector<uint8_t*> pointers;
      for (size_t i = 0; i < count; ++i)
        buffers.push_back(RandomBytes(size, static_cast<uint32_t>(i * 1000 + size + id)));
      // Two equal buffers must stay equal.
      if (count > 2) buffers[2] = buffers[0];
      const std::vector<Bytes> plain = buffers;
      for (Bytes& b : buffers) pointers.push_back(b.data());
      ASSERT_TRUE(cipher->EncryptMany(pointers.data(), count, size));
      for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(ToHex(buffers[i]), ToHex(SerialEncrypt(ref, plain[i]))) << "buffer " << i;
    }
  }
}

TEST_P(CipherById, SeveralBuffersAtOnceMatchTheSerialDefinition) {
  ExpectManyMatchSerial(GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllIds, CipherById, ::testing::Range<uint8_t>(0, kVLMCipherCount),
                         [](const auto& info) { return std::string(CipherName(info.param)); });

TEST(Cipher, NamesAndBlockSizes) {
  const struct {
    uint8_t id;
    const char* name;
    size_t block;
  } table[] = {{0, "Rijndael_128", 16},
               {1, "Rijndael_256", 16},
               {2, "DES_Single", 8},
               {3, "DES_Triple", 24},
               {4, "Blowfish", 8},
               {5, "Twofish_128", 16},
               {6, "Twofish_256", 16},
               {7, "Square", 16},
               {8, "", 0},
               {255, "", 0}};
  for (const auto& row : table) {
    EXPECT_EQ(CipherName(row.id), row.name) << int(row.id);
    EXPECT_EQ(CipherBlockSize(row.id), row.block) << int(row.id);
  }
}

TEST(Cipher, PageUnderId1FollowsTheWorkedExample) {
  const Bytes plain = RandomBytes(4056, 42);
  Bytes buf = plain;
  ASSERT_TRUE(EncryptBuffer(1, buf.data(), buf.size(), kPassword));
  const Bytes key = Digest<CryptoPP::RIPEMD256>(kPassword);
  CryptoPP::Rijndael::Encryption aes(key.data(), key.size());

  // First block: AES-256(key, P0 xor sixteen 0xFF bytes); the start vector is not encrypted.
  uint8_t first[16];
  for (int i = 0; i < 16; ++i) first[i] = plain[i] ^ 0xFF;
  aes.ProcessBlock(first);
  EXPECT_EQ(ToHex(buf.data(), 16), ToHex(first, 16));

  // Last 8 bytes: P xor the first 8 bytes of AES-256(key, F), F being the start vector XORed
  // with all 253 ciphertext blocks.
  uint8_t f[16];
  std::fill_n(f, 16, 0xFF);
  for (size_t block = 0; block < 253; ++block) XorBytes(f, &buf[block * 16], 16);
  aes.ProcessBlock(f);
  Bytes tail(plain.end() - 8, plain.end());
  XorBytes(tail.data(), f, 8);
  EXPECT_EQ(ToHex(buf.data() + 4048, 8), ToHex(tail));
}

TEST(Cipher, TripleDesUsesTheDigestHalvesAndAZeroKey) {
  // The 256-byte check block under id 3: ten 24-byte blocks and a 16-byte partial block.
  const std::string password = "check block";
  const Bytes d = Digest<CryptoPP::RIPEMD128>(password);
  const Bytes k1(d.begin(), d.begin() + 8), k2(d.begin() + 8, d.end()), k3(8, 0);
  CryptoPP::DES::Encryption e1(k1.data(), 8), e3(k3.data(), 8);
  CryptoPP::DES::Decryption d2(k2.data(), 8);
  auto tripleEncrypt = [&](uint8_t* b) {
    for (int i = 0; i < 3; ++i) e1.ProcessBlock(b + 8 * i);
    ExchangeMiddle(b);
    for (int i = 0; i < 3; ++i) d2.ProcessBlock(b + 8 * i);
    ExchangeMiddle(b);
    for (int i = 0; i < 3; ++i) e3.ProcessBlock(b + 8 * i);
  };

  const Bytes plain = RandomBytes(256, 7);
  Bytes buf = plain;
  ASSERT_TRUE(EncryptBuffer(3, buf.data(), buf.size(), password));

  uint8_t first[24];
  for (int i = 0; i < 24; ++i) first[i] = plain[i] ^ 0xFF;
  tripleEncrypt(first);
  EXPECT_EQ(ToHex(buf.data(), 24), ToHex(first, 24));

  uint8_t f[24];
  std::fill_n(f, 24, 0xFF);
  for (size_t block = 0; block < 10; ++block) XorBytes(f, &buf[block * 24], 24);
  tripleEncrypt(f);
  Bytes tail(plain.begin() + 240, plain.end());
  XorBytes(tail.data(), f, 16);
  EXPECT_EQ(ToHex(buf.data() + 240, 16), ToHex(tail));

  ASSERT_TRUE(DecryptBuffer(3, buf.data(), buf.size(), password));
  EXPECT_EQ(buf, plain);
}

TEST(Cipher, IdsWithoutACipherLeaveTheBufferAlone) {
  for (uint8_t id : {uint8_t{8}, uint8_t{9}, uint8_t{255}}) {
    const Bytes plain = RandomBytes(4056, id);
    Bytes buf = plain;
    EXPECT_TRUE(EncryptBuffer(id, buf.data(), buf.size(), kPassword));
    EXPECT_EQ(buf, plain);
    EXPECT_TRUE(DecryptBuffer(id, buf.data(), buf.size(), kPassword));
    EXPECT_EQ(buf, plain);
    EXPECT_EQ(TVLMBufferCipher::Create(id, kPassword), nullptr);
  }
}

TEST(Cipher, UnkeyedCipherRaisesAndBufferEntryPointsReportFalse) {
  TVLMCipher cipher(4);
  EXPECT_FALSE(cipher.Initialized());
  Bytes buf = RandomBytes(64, 1);
  const Bytes before = buf;
  try {
    cipher.EncodeBuffer(buf.data(), buf.size());
    ADD_FAILURE() << "no error raised";
  } catch (const EVLMCipherError& e) {
    EXPECT_STREQ(e.what(),
                 "TVLMCipherBlowfish is not initialized call Init() or InitKey() before.");
    EXPECT_EQ(e.Code(), kVLMCipherErrorNotInitialized);
  }
  EXPECT_THROW(cipher.DecodeBuffer(buf.data(), buf.size()), EVLMCipherError);
  EXPECT_FALSE(cipher.Encrypt(buf.data(), buf.size()));
  EXPECT_FALSE(cipher.Decrypt(buf.data(), buf.size()));
  EXPECT_EQ(buf, before);
  EXPECT_THROW(TVLMCipher(8), std::invalid_argument);
}

TEST(Cipher, MissingBufferFailsUnlessEmpty) {
  EXPECT_FALSE(EncryptBuffer(1, nullptr, 16, kPassword));
  EXPECT_FALSE(DecryptBuffer(1, nullptr, 16, kPassword));
  EXPECT_TRUE(EncryptBuffer(1, nullptr, 0, kPassword));
  EXPECT_TRUE(DecryptBuffer(1, nullptr, 0, kPassword));
  auto cipher = TVLMBufferCipher::Create(1, kPassword);
  Bytes one = RandomBytes(32, 2);
  uint8_t* withGap[] = {one.data(), nullptr};
  EXPECT_FALSE(cipher->EncryptMany(withGap, 2, one.size()));
  EXPECT_TRUE(cipher->EncryptMany(withGap, 2, 0));
}

// Four threads encrypt and decrypt with one keyed object and compare every result.
void ExpectSharedUseIsSafe(uint8_t id, int rounds) {
  auto cipher = TVLMBufferCipher::Create(id, kPassword);
  const Reference ref = ReferenceFor(id, kPassword);
  const Bytes plain = RandomBytes(4056, 11);
  const Bytes expected = SerialEncrypt(ref, plain);
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        Bytes buf = plain;
        if (!cipher->Encrypt(buf.data(), buf.size()) || buf != expected) ++failures[t];
        if (!cipher->Decrypt(buf.data(), buf.size()) || buf != plain) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0)) << "id " << int(id);
}

TEST(Cipher, OneKeyedObjectServesSeveralThreads) {
  for (uint8_t id : {uint8_t{1}, uint8_t{3}, uint8_t{4}}) ExpectSharedUseIsSafe(id, 50);
}

#if CRYPTOPP_BOOL_X86 || CRYPTOPP_BOOL_X32 || CRYPTOPP_BOOL_X64
// Without AES instructions Crypto++'s AES encryption works in a scratch area inside the cipher
// object, so a shared object must not hand it to two threads. The library's feature flag is
// switched off for this test to take that path on any machine.
TEST(Cipher, OneKeyedAesObjectServesSeveralThreadsWithoutAesInstructions) {
  CryptoPP::HasAESNI();  // finish feature detection before overriding its result
  struct Restore {
    bool saved = CryptoPP::g_hasAESNI;
    ~Restore() { CryptoPP::g_hasAESNI = saved; }
  } restore;
  CryptoPP::g_hasAESNI = false;
  ExpectSharedUseIsSafe(1, 500);
  // The library's multi-block encryption without AES instructions is another code path.
  ExpectManyMatchSerial(0);
  ExpectManyMatchSerial(1);
}
#endif

}  // namespace
}  // namespace vlm
