// Sealing: the little-endian Blowfish adapter, the count-carrying block framing, Base64 and the
// run's key.

#include "app/sealing.h"

#include <string.h>

#include <cryptopp/blowfish.h>
#include <algorithm>

#include "app/secure_random.h"
#include "engine/file/secure_wipe.h"

namespace brindle {
namespace {

// These are the only two messages this file raises as ESealingError; a failing secure source
// surfaces from RunSealer as ESecureRandomError instead.
constexpr std::string_view kInvalidFormat = "Invalid file format";
constexpr std::string_view kInvalidBase64 = "Invalid Base64 Character";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 45 is a multiple of 3, so every piece but the last encodes without padding and the pieces join
// into one unbroken Base64 text.
constexpr size_t kEncodePiece = 45;  // bytes, 60 characters
// 88 is a multiple of 4, so a piece never splits a group of four; the length check in Base64Decode
// keeps the last piece whole too.
constexpr size_t kDecodePiece = 88;  // characters, 22 groups

// Reverses the bytes within each 4-byte half: 01 02 03 04 05 06 07 08 becomes 04 03 02 01 08 07 06
// 05. Applying it twice restores the input, so one helper serves both on the way into the library
// cipher and on the way out.
void SwapHalves(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 4; ++i) {
    out[i] = in[3 - i];
    out[4 + i] = in[7 - i];
  }
}

// The 6-bit value of a Base64 character, or -1 outside the alphabet.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Built on the first call, which draws the key; later calls return the same sealer, and its
// destructor wipes the key at program exit. If the constructor throws, the next call tries again.
const TSealer& RunSealer() {
  static const TSealer sealer;
  return sealer;
}

}  // namespace

// Holds one key schedule per direction, both built once in the constructor, so each block call
// only processes.
struct TBlowfishLE::TImpl {
  TImpl(const uint8_t* key, size_t keyLength)
      : encryption(key, keyLength), decryption(key, keyLength) {}
  CryptoPP::Blowfish::Encryption encryption;
  CryptoPP::Blowfish::Decryption decryption;
};

TBlowfishLE::TBlowfishLE(const uint8_t* key, size_t keyLength)
    : impl_(std::make_unique<TImpl>(key, keyLength)) {}

TBlowfishLE::~TBlowfishLE() = default;

// Swaps into a local copy, enciphers it, swaps back into the caller's block, then wipes the copy
// so no intermediate bytes stay on the stack.
void TBlowfishLE::EncryptBlock(uint8_t* block) const {
  uint8_t swapped[kSealingBlockSize];
  SwapHalves(block, swapped);
  impl_->encryption.ProcessBlock(swapped);
  SwapHalves(swapped, block);
  vlm::SecureWipe(swapped, sizeof swapped);
}

void TBlowfishLE::DecryptBlock(uint8_t* block) const {
  uint8_t swapped[kSealingBlockSize];
  SwapHalves(block, swapped);
  impl_->decryption.ProcessBlock(swapped);
  SwapHalves(swapped, block);
  vlm::SecureWipe(swapped, sizeof swapped);
}

// Framing example: 10 input bytes give one whole block and a closing block of the last 2 bytes,
// five zeros and the count 2, so 16 bytes out; 8 bytes also give 16, the closing block all zeros;
// empty input gives 8.
void EncipherStream(std::string_view input, std::string& output,
                    std::span<const uint8_t, kSealingKeySize> key, bool encipher) {
  // Earlier content is overwritten and dropped, so the result holds only the bytes appended below.
  WipeText(output);
  const size_t size = input.size();
  // An empty or ragged sealed text cannot end in a count block, so it is refused before the key is
  // scheduled.
  if (!encipher && (size == 0 || size % kSealingBlockSize != 0)) {
    throw ESealingError(std::string(kInvalidFormat));
  }
  TBlowfishLE cipher(key.data(), key.size());
  uint8_t block[kSealingBlockSize];
  auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  // Reserve once so the output never reallocates and leaves stray copies behind.
  output.reserve(size + kSealingBlockSize);

  if (encipher) {
    const size_t whole = size / kSealingBlockSize;
    for (size_t i = 0; i < whole; ++i) {
      std::copy_n(bytes + i * kSealingBlockSize, kSealingBlockSize, block);
      cipher.EncryptBlock(block);
      output.append(reinterpret_cast<const char*>(block), kSealingBlockSize);
    }
    // The closing block is written even when rest is 0, so the decipherer always finds a count in
    // the last block.
    const size_t rest = size % kSealingBlockSize;
    std::fill_n(block, kSealingBlockSize, uint8_t{0});
    std::copy_n(bytes + whole * kSealingBlockSize, rest, block);
    // rest is 0 to 7, so the count fits one byte and never overlaps the at most seven data bytes
    // before it.
    block[kSealingBlockSize - 1] = static_cast<uint8_t>(rest);
    cipher.EncryptBlock(block);
    output.append(reinterpret_cast<const char*>(block), kSealingBlockSize);
  } else {
    const size_t blocks = size / kSealingBlockSize;
    for (size_t i = 0; i < blocks; ++i) {
      std::copy_n(bytes + i * kSealingBlockSize, kSealingBlockSize, block);
      cipher.DecryptBlock(block);
      size_t count = kSealingBlockSize;
      // Only the last block carries a count; earlier blocks are appended whole.
      if (i + 1 == blocks) {
        count = block[kSealingBlockSize - 1];
        // A count of 8 or more means a wrong key or damaged text; the block and the partial output
        // are wiped before raising, so no clear bytes remain.
        if (count >= kSealingBlockSize) {
          vlm::SecureWipe(block, sizeof block);
          WipeText(output);
          throw ESealingError(std::string(kInvalidFormat));
        }
      }
      // For the last block this appends only count bytes, dropping the zero fill and the count
      // byte itself.
      output.append(reinterpret_cast<const char*>(block), count);
    }
  }
  vlm::SecureWipe(block, sizeof block);
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three: 10 bytes reserve (12 / 3) * 4 = 16.
  out.reserve((bytes.size() + 2) / 3 * 4);
  while (!bytes.empty()) {
    std::string_view piece = bytes.substr(0, kEncodePiece);
    bytes.remove_prefix(piece.size());
    // Each step packs up to three bytes into a 24-bit group and emits four 6-bit indices; a group
    // of one byte ends in "==", one of two bytes in "=".
    for (size_t i = 0; i < piece.size(); i += 3) {
      size_t n = std::min<size_t>(3, piece.size() - i);
      uint32_t group = uint32_t{static_cast<uint8_t>(piece[i])} << 16;
      if (n > 1) group |= uint32_t{static_cast<uint8_t>(piece[i + 1])} << 8;
      if (n > 2) group |= uint32_t{static_cast<uint8_t>(piece[i + 2])};
      out += kBase64Alphabet[(group >> 18) & 63];
      out += kBase64Alphabet[(group >> 12) & 63];
      out += n > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
      out += n > 2 ? kBase64Alphabet[group & 63] : '=';
    }
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  // Checked up front so every piece, and every group in it, has four characters to read.
  if (text.size() % 4 != 0) throw ESealingError(std::string(kInvalidBase64));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  while (!text.empty()) {
    std::string_view piece = text.substr(0, kDecodePiece);
    text.remove_prefix(piece.size());
    for (size_t i = 0; i < piece.size(); i += 4) {
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = Base64Value(piece[i + k]);
      // A third "=" ends the group after one byte, a fourth after two; "=" anywhere else, or
      // any character outside the alphabet, is not Base64.
      const bool pad2 = piece[i + 2] == '=';
      const bool pad3 = piece[i + 3] == '=';
      if (v[0] < 0 || v[1] < 0 || (v[2] < 0 && !pad2) || (v[3] < 0 && !pad3) || (pad2 && !pad3)) {
        throw ESealingError(std::string(kInvalidBase64));
      }
      // After the check, pad2 implies pad3, so a group yields one byte ("xx=="), two bytes (only
      // the fourth "=") or three.
      uint32_t group = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12;
      if (!pad2) group |= uint32_t(v[2]) << 6;
      if (!pad3) group |= uint32_t(v[3]);
      out += static_cast<char>((group >> 16) & 0xFF);
      if (!pad2) out += static_cast<char>((group >> 8) & 0xFF);
      if (!pad3) out += static_cast<char>(group & 0xFF);
    }
  }
  return out;
}

TSealer::TSealer() {
  SecureRandomBytes(key_.data(), key_.size());
}

TSealer::~TSealer() {
  vlm::SecureWipe(key_.data(), key_.size());
}

// Enciphers under this run's key, then Base64-encodes the cipher bytes so the sealed text is
// printable.
std::string TSealer::Seal(std::string_view text) const {
  std::string enciphered;
  EncipherStream(text, enciphered, key_, true);
  return Base64Encode(enciphered);
}

std::string TSealer::Unseal(std::string_view sealed) const {
  // A Base64 error is raised before anything is deciphered; a framing error from EncipherStream
  // leaves `text` empty.
  std::string enciphered = Base64Decode(sealed);
  std::string text;
  EncipherStream(enciphered, text, key_, false);
  return text;
}

void InitSealingKey() {
  (void)RunSealer();
}

std::string SealText(std::string_view text) {
  return RunSealer().Seal(text);
}

std::string UnsealText(std::string_view sealed) {
  return RunSealer().Unseal(sealed);
}

void WipeText(std::string& text) {
  // Growing to the capacity first lets the wipe also reach bytes left past the current size by
  // earlier, longer contents; clear then empties the text.
  text.resize(text.capacity());
  vlm::SecureWipe(text.data(), text.size());
  text.clear();
}

}  // namespace brindle
