// Published known-answer vectors for the library ciphers and hashes the database ciphers are
// built on, checked through the same Crypto++ classes and the same byte order we use: AES, DES,
// Blowfish (its block read as two big-endian halves), Twofish, Square, RIPEMD-128, RIPEMD-256.
// Besides the vectors written here from the algorithms' own documents, the vector files that
// Debian's Crypto++ utilities install are read when present.
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/hex.h"

namespace vlm::test {
namespace {

// Each vector is hex text. The key's byte count sets the key length that the cipher is built with,
// so one table can mix key sizes. FromHex skips spaces, so the AES row whose key is written as two
// 16-byte groups is one 32-byte key.
struct BlockVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Encrypts the plain block and decrypts the cipher block of each vector.
template <class Cipher>
void CheckBlockVector(const std::string& keyHex, const std::string& plainHex,
                      const std::string& cipherHex) {
  // The trace adds the key and plain text to any failure inside this call, so a failing row of a
  // table or of a vector file can be told apart from the others.
  SCOPED_TRACE("key " + keyHex + " plain " + plainHex);
  const Bytes key = FromHex(keyHex), plain = FromHex(plainHex), cipher = FromHex(cipherHex);
  // A vector of the wrong width stops here, before ProcessBlock reads or writes past a buffer of
  // BLOCKSIZE bytes. An ASSERT in a helper returns only from the helper, so the caller's loop goes
  // on to the next vector.
  ASSERT_EQ(plain.size(), size_t{Cipher::BLOCKSIZE});
  ASSERT_EQ(cipher.size(), size_t{Cipher::BLOCKSIZE});
  typename Cipher::Encryption enc(key.data(), key.size());
  typename Cipher::Decryption dec(key.data(), key.size());
  // One buffer serves both directions. The decryption starts again from the published cipher
  // block, not from the encryption result, so each direction is checked on its own.
  Bytes out(plain.size());
  enc.ProcessBlock(plain.data(), out.data());
  // Both sides go through ToHex, so upper-case vectors such as the DES and Blowfish rows compare
  // equal to the lower-case output, and a failure prints readable bytes.
  EXPECT_EQ(ToHex(out), ToHex(cipher));
  dec.ProcessBlock(cipher.data(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(plain));
}

// N is deduced from the array reference, so each test passes its local table without a count.
template <class Cipher, size_t N>
void CheckBlockVectors(const BlockVector (&vectors)[N]) {
  for (const BlockVector& v : vectors) CheckBlockVector<Cipher>(v.key, v.plain, v.cipher);
}

TEST(BlockCipherVectors, AesFips197AppendixC) {
  const BlockVector vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f 101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  // Crypto++'s Rijndael has a 16-byte block, so both rows use 16-byte blocks. The 16- and 32-byte
  // keys give the 128- and 256-bit forms.
  CheckBlockVectors<CryptoPP::Rijndael>(vectors);
}

TEST(BlockCipherVectors, Des) {
  const BlockVector vectors[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // "Now is t"
  };
  CheckBlockVectors<CryptoPP::DES>(vectors);
}

// The published Blowfish rows are fed to the Crypto++ class unchanged, so a pass shows that its
// byte order matches them. The last row uses a 24-byte key.
TEST(BlockCipherVectors, BlowfishPublishedVectorsAreBigEndianHalves) {
  const BlockVector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  CheckBlockVectors<CryptoPP::Blowfish>(vectors);
}

// The three keys are 16, 24 and 32 bytes long, one for each Twofish key size.
TEST(BlockCipherVectors, TwofishAuthorsVectors) {
  const BlockVector vectors[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000",
       "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
       "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  CheckBlockVectors<CryptoPP::Twofish>(vectors);
}

// Lines of "key plain cipher" in hexadecimal, as in the Crypto++ test data folder.
template <class Cipher>
void CheckVectorFile(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path("/usr/share/crypto++/TestData") / name;
  // GTEST_SKIP inside this helper marks the calling test as skipped and returns. Nothing follows
  // the call in those tests.
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << path << " is missing (install libcrypto++-utils, as ./test does)";
  }
  std::ifstream in(path);
  std::string key, plain, cipher;
  int count = 0;
  // `>>` splits on any whitespace, so each vector is three tokens and a hex value in a file cannot
  // contain spaces. Reading stops at end of file, and an incomplete last group is dropped.
  while (in >> key >> plain >> cipher) {
    CheckBlockVector<Cipher>(key, plain, cipher);
    ++count;
  }
  // Without this count, a file that exists but yields no vectors would pass silently.
  EXPECT_GT(count, 0) << "no vectors read from " << path;
}

TEST(BlockCipherVectorFiles, Rijndael) {
  CheckVectorFile<CryptoPP::Rijndael>("rijndael.dat");
}
TEST(BlockCipherVectorFiles, Des) {
  CheckVectorFile<CryptoPP::DES>("descert.dat");
}
TEST(BlockCipherVectorFiles, Twofish) {
  CheckVectorFile<CryptoPP::Twofish>("twofishv.dat");
}
TEST(BlockCipherVectorFiles, Square) {
  CheckVectorFile<CryptoPP::Square>("squareva.dat");
}

struct HashVector {
  // The message is a std::string, so it can hold the built 80-character repeat and the
  // million-byte message, not only literals.
  std::string message;
  const char* ripemd128;
  const char* ripemd256;
};

template <class Hash>
std::string Digest(const std::string& message) {
  Bytes digest(Hash::DIGESTSIZE);
  // A new Hash object is made for each call, so no state carries from one message to the next. The
  // cast is needed because CalculateDigest takes byte pointers.
  Hash().CalculateDigest(digest.data(), reinterpret_cast<const uint8_t*>(message.data()),
                         message.size());
  return ToHex(digest);
}

TEST(HashVectors, RipemdAuthorsVectors) {
  std::string eightTimes;
  for (int i = 0; i < 8; ++i) eightTimes += "1234567890";
  const HashVector vectors[] = {
      {"", "cdf26213a150dc3ecb610f18f6b38b46",
       "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {"a", "86be7afa339d0fc7cfc785e72f578d33",
       "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
      {"abc", "c14a12199c66e4ba84636b0f69144c77",
       "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {"message digest", "9e327b3d6e523062afc1132d7df9d1b8",
       "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
      {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e",
       "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "a1aa0689d0fafa2ddc22e88b49133a06",
       "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d1e959eb179c911faea4624c60c5c702",
       "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
      {eightTimes, "3f45ef194732c2dbb2c4a2c769795fa3",
       "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
      {std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f",
       "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
  };
  for (const HashVector& v : vectors) {
    SCOPED_TRACE(v.message.substr(0, 64));
    // ToHex writes lower case, so these expected digests must be written in lower case. The block
    // tests avoid this by hexing both sides.
    EXPECT_EQ(Digest<CryptoPP::RIPEMD128>(v.message), v.ripemd128);
    EXPECT_EQ(Digest<CryptoPP::RIPEMD256>(v.message), v.ripemd256);
  }
}

}  // namespace
}  // namespace vlm::test
