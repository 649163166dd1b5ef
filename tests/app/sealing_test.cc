// Sealing of the master password: the little-endian Blowfish against the published vectors, the
// count-carrying block framing, Base64, and unsealing of damaged or foreign text.

#include "app/sealing.h"

#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <array>
#include <random>
#include <vector>

namespace brindle::test {
namespace {

std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  // Reads pairs of hex digits, so "4EF9" gives 0x4E 0xF9; a trailing odd digit is dropped, and
  // stoi throws on a non-hex pair.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string Bytes(std::string_view hex) {
  // The same bytes as a string, for comparison with sealed output.
  std::vector<uint8_t> b = FromHex(hex);
  return std::string(b.begin(), b.end());
}

// Reverses the bytes of each 32-bit half: big-endian published blocks to our little-endian form.
std::vector<uint8_t> SwapHalves(std::vector<uint8_t> b) {
  // Needs at least 8 bytes; 01 23 45 67 89 AB CD EF becomes 67 45 23 01 EF CD AB 89.
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[7]);
  std::swap(b[5], b[6]);
  return b;
}

// Published Blowfish test vectors (key, plain, cipher), halves big-endian.
struct TVector {
  const char* key;
  const char* plain;
  const char* cipher;
};
// Every key here is eight bytes; each vector is checked both ways.
constexpr TVector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

TEST(BlowfishLETest, PublishedVectorsThroughByteSwap) {
  for (const TVector& v : kVectors) {
    std::vector<uint8_t> key = FromHex(v.key);
    TBlowfishLE cipher(key.data(), key.size());
    std::vector<uint8_t> block = SwapHalves(FromHex(v.plain));
    // Enciphering and deciphering work in place on the same 8-byte buffer.
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(block, SwapHalves(FromHex(v.cipher))) << v.key << " " << v.plain;
    cipher.DecryptBlock(block.data());
    EXPECT_EQ(block, SwapHalves(FromHex(v.plain))) << v.key;
  }
  // The halves really are little-endian: the published plain text unswapped does not give the
  // published cipher text.
  std::vector<uint8_t> key = FromHex("FEDCBA9876543210");
  TBlowfishLE cipher(key.data(), key.size());
  std::vector<uint8_t> block = FromHex("0123456789ABCDEF");
  cipher.EncryptBlock(block.data());
  EXPECT_NE(block, FromHex("0ACEAB0FC6A0A28D"));
}

std::array<uint8_t, kSealingKeySize> Key16(std::string_view hex8) {
  // Key bytes are used cyclically, so an 8-byte key written twice keys the same cipher; that
  // lets the published 8-byte-key vectors check whole sealed streams.
  std::vector<uint8_t> k = FromHex(hex8);
  std::array<uint8_t, kSealingKeySize> key{};
  // For example, key[8] is k[0] and key[15] is k[7].
  for (size_t i = 0; i < key.size(); ++i) key[i] = k[i % k.size()];
  return key;
}

TEST(EncipherStreamTest, KnownBytes) {
  std::string out;
  // The empty text still yields one block, the final block carrying count 0; the expected bytes
  // are the first vector's cipher block with each half reversed.
  EncipherStream("", out, Key16("0000000000000000"), true);
  EXPECT_EQ(out, Bytes("4597F94E78DD9861"));  // the zero block: empty text, count 0
  // Eight zero bytes make one full block plus the zero final block; both encipher alike because
  // each block is enciphered alone under the same key.
  EncipherStream(std::string(8, '\0'), out, Key16("0000000000000000"), true);
  EXPECT_EQ(out, Bytes("4597F94E78DD9861"
                       "4597F94E78DD9861"));
  EncipherStream(Bytes("1111111111111111"), out, Key16("0123456789ABCDEF"), true);
  // The first block matches the fifth vector's cipher text, halves reversed.
  EXPECT_EQ(out.substr(0, 8), Bytes("80C3F96196B08122"));
  EXPECT_EQ(out.size(), 16u);
}

TEST(EncipherStreamTest, FinalBlockCarriesTheCount) {
  const auto key = Key16("7CA110454A1A6E57");
  TBlowfishLE cipher(key.data(), key.size());
  const std::string source = "0123456789abcdefXYZ";
  for (size_t n = 0; n <= source.size(); ++n) {
    const std::string text = source.substr(0, n);
    std::string sealed;
    EncipherStream(text, sealed, key, true);
    // Full blocks plus one final block: for n = 19, two full blocks and a final block with 3
    // bytes, 24 bytes in all.
    ASSERT_EQ(sealed.size(), 8 * (n / 8 + 1)) << n;
    std::array<uint8_t, 8> last;
    std::copy_n(sealed.end() - 8, 8, last.begin());
    cipher.DecryptBlock(last.data());
    const size_t rest = n % 8;
    // The final block holds the rest bytes, zeros up to index 6, and the count in byte 7.
    EXPECT_EQ(last[7], rest) << n;
    EXPECT_EQ(std::string(last.begin(), last.begin() + rest), text.substr(n - rest)) << n;
    for (size_t i = rest; i < 7; ++i) EXPECT_EQ(last[i], 0) << n;
    // The non-empty start shows that deciphering replaces the output rather than appending to it.
    std::string back = "stale";
    EncipherStream(sealed, back, key, false);
    EXPECT_EQ(back, text) << n;
  }
}

TEST(EncipherStreamTest, DecipherRejectsBadFraming) {
  const auto key = Key16("0131D9619DC1376E");
  TBlowfishLE cipher(key.data(), key.size());
  auto blockWithCount = [&](uint8_t count) {
    std::array<uint8_t, 8> b{'a', 'b', 'c', 0, 0, 0, 0, count};
    cipher.EncryptBlock(b.data());
    return std::string(b.begin(), b.end());
  };
  std::string good;
  EncipherStream("12345678", good, key, true);
  // Refused: an empty input, lengths that are not a multiple of 8, a cut-off stream, and final
  // counts of 8 or more.
  const std::string cases[] = {
      "",
      std::string(7, 'x'),
      std::string(12, 'x'),
      good.substr(0, 15),
      blockWithCount(8),
      blockWithCount(255),
      good.substr(0, 8) + blockWithCount(9),
  };
  for (const std::string& input : cases) {
    std::string out = "previous";
    try {
      EncipherStream(input, out, key, false);
      ADD_FAILURE() << "accepted " << input.size() << " bytes";
    } catch (const ESealingError& e) {
      EXPECT_STREQ(e.what(), "Invalid file format");
    }
    // A refused input also leaves the output empty.
    EXPECT_TRUE(out.empty());
  }
  std::string out;
  // A count of 7 is accepted and gives back seven bytes, the four zeros included.
  EncipherStream(blockWithCount(7), out, key, false);
  EXPECT_EQ(out, std::string("abc\0\0\0\0", 7));
}

std::string ReferenceBase64(const std::string& bytes) {
  std::string out;
  // Crypto++ encodes as the reference, with line breaks turned off by the false argument;
  // StringSource takes ownership of the encoder and sink passed to it.
  CryptoPP::StringSource source(bytes, true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
  return out;
}

TEST(Base64Test, StandardEncoding) {
  const std::pair<std::string, std::string> rfc[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& [plain, encoded] : rfc) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
  // Inputs across the 45-byte and 88-character pieces.
  std::mt19937 gen(7);
  for (size_t n = 0; n <= 200; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    const std::string encoded = Base64Encode(bytes);
    ASSERT_EQ(encoded, ReferenceBase64(bytes)) << n;
    ASSERT_EQ(Base64Decode(encoded), bytes) << n;
  }
}

TEST(Base64Test, InvalidCharacters) {
  const std::string cases[] = {
      "Zg=",
      "Zm9vY",
      "Z===",
      "====",
      "=m9v",
      "Zg=A",
      "Zm9v!A==",
      "Zm-v",
      "Zm_v",
      "Zm:v",
      "Zm@v",
      "Zm[v",
      "Zm`v",
      "Zm{v",
      "Zm v",
      "Zm9v\n",
      "Zm\xC3\xA9",
      std::string("Zm9v\0AAA", 8),
      // a bad character in the second 88-character piece
      std::string(88, 'A') + "AA*A",
  };
  for (const std::string& text : cases) {
    try {
      Base64Decode(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const ESealingError& e) {
      EXPECT_STREQ(e.what(), "Invalid Base64 Character") << text;
    }
  }
}

TEST(SealTextTest, RoundTripAndSealedLengths) {
  InitSealingKey();
  // Sealed bytes are 8 * (n / 8 + 1); the Base64 text has four characters per started group of
  // three bytes, so 32 bytes give (34 / 3) * 4 = 44 characters.
  const std::pair<size_t, size_t> lengths[] = {{0, 8},  {1, 8},   {7, 8},    {8, 16},
                                               {9, 16}, {30, 32}, {100, 104}};
  for (const auto& [n, sealedBytes] : lengths) {
    std::string text(n, '\0');
    // Printable characters from '!' onwards, varying with position.
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('!' + (i * 7) % 90);
    const std::string sealed = SealText(text);
    EXPECT_EQ(Base64Decode(sealed).size(), sealedBytes) << n;
    EXPECT_EQ(sealed.size(), (sealedBytes + 2) / 3 * 4) << n;
    EXPECT_EQ(UnsealText(sealed), text) << n;
  }
  // Any bytes, not only printable ones.
  const std::string odd("p\xC3\xA4ss\0w\xFF", 8);
  EXPECT_EQ(UnsealText(SealText(odd)), odd);
}

TEST(SealTextTest, EachRunHasItsOwnKey) {
  TSealer first, second;
  const std::string a = first.Seal("correct horse");
  const std::string b = second.Seal("correct horse");
  // Each TSealer has its own key, so the same text seals differently in the two.
  EXPECT_NE(a, b);
  EXPECT_EQ(first.Unseal(a), "correct horse");
  EXPECT_EQ(second.Unseal(b), "correct horse");
  // A sealer seals the same text to the same output each time.
  EXPECT_EQ(first.Seal("correct horse"), a);  // one key for the whole run
}

TEST(SealTextTest, ForeignTextGivesErrorsNotCrashes) {
  try {
    UnsealText("");
    ADD_FAILURE();
  } catch (const ESealingError& e) {
    EXPECT_STREQ(e.what(), "Invalid file format");
  }
  try {
    // Decodes to three bytes, not a whole block, so the framing check refuses it.
    UnsealText("Zm9v");  // three bytes
    ADD_FAILURE();
  } catch (const ESealingError& e) {
    EXPECT_STREQ(e.what(), "Invalid file format");
  }
  try {
    // The space is outside the Base64 alphabet, so decoding refuses before any framing check.
    UnsealText("not sealed");
    ADD_FAILURE();
  } catch (const ESealingError& e) {
    EXPECT_STREQ(e.what(), "Invalid Base64 Character");
  }
  // Random well-formed Base64 of every block count: either some text or a sealing error.
  std::mt19937 gen(11);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t refused = 0;
  for (int round = 0; round < 2000; ++round) {
    // One to six blocks of random bytes; every third round one character is replaced, which may
    // leave the text unchanged.
    std::string bytes(8 * (1 + round % 6), '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    std::string text = Base64Encode(bytes);
    if (round % 3 == 0) text[gen() % text.size()] = alphabet[gen() % alphabet.size()];
    try {
      std::string clear = UnsealText(text);
      // The final block gives at most 7 text bytes and spends one byte on the count, so clear text
      // is always shorter.
      EXPECT_LT(clear.size(), bytes.size());
    } catch (const ESealingError&) {
      ++refused;
    }
  }
  // A random final count is 0..7 one time in 32, so most are refused.
  EXPECT_GT(refused, 1500u);
}

}  // namespace
}  // namespace brindle::test
