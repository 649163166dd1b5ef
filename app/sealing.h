// The sealed in-memory copy of the master password.
//
// While a password file is open the program keeps its master password only in sealed form, so
// it can check a typed password later without keeping it in clear. Sealing is Blowfish (16
// rounds, each 8-byte block read as two little-endian 32-bit halves) in electronic-codebook mode
// with a final block that carries the count of its used bytes, then Base64. The 16-byte key is
// drawn from the kernel's secure source once per run, held only in memory and wiped at exit; it
// is never written anywhere, so a sealed text is useless outside the run that made it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr size_t kSealingKeySize = 16;
inline constexpr size_t kSealingBlockSize = 8;

// "Invalid file format" (a sealed text of the wrong length or count) and
// "Invalid Base64 Character".
class ESealingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Blowfish with the standard key schedule whose block halves are little-endian: the library's
// cipher is big-endian, so each half is byte-swapped on the way in and out.
class TBlowfishLE {
 public:
  // Keys of 4 to 56 bytes.
  TBlowfishLE(const uint8_t* key, size_t keyLength);
  ~TBlowfishLE();
  TBlowfishLE(const TBlowfishLE&) = delete;
  TBlowfishLE& operator=(const TBlowfishLE&) = delete;

  void EncryptBlock(uint8_t* block) const;  // 8 bytes in place
  void DecryptBlock(uint8_t* block) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// The block framing of sealing. Enciphering writes 8 x (floor(n / 8) + 1) bytes: the whole
// blocks, then a zero-filled block holding the n mod 8 remaining bytes and, in its last byte,
// that count. Deciphering needs a whole number of blocks (at least one) and a count of 0 to 7;
// otherwise it raises "Invalid file format" and leaves `output` empty.
void EncipherStream(std::string_view input, std::string& output,
                    std::span<const uint8_t, kSealingKeySize> key, bool encipher);

// Standard Base64 with "=" padding and no line breaks, written in 45-byte pieces.
std::string Base64Encode(std::string_view bytes);
// Decodes 88 characters at a time; raises "Invalid Base64 Character" for any character outside
// the alphabet, misplaced padding or an incomplete group of four.
std::string Base64Decode(std::string_view text);

// One sealing key and the operations under it.
class TSealer {
 public:
  // A fresh key from the secure source; raises ESecureRandomError when there is none.
  TSealer();
  ~TSealer();
  TSealer(const TSealer&) = delete;
  TSealer& operator=(const TSealer&) = delete;

  std::string Seal(std::string_view text) const;
  // Raises ESealingError for text not made by Seal under this key's framing.
  std::string Unseal(std::string_view sealed) const;

 private:
  std::array<uint8_t, kSealingKeySize> key_;
};

// Draws the run's key; called at start-up so a missing secure source stops the program before
// any window opens. Later calls do nothing.
void InitSealingKey();
// Seal and unseal under the run's key.
std::string SealText(std::string_view text);
std::string UnsealText(std::string_view sealed);

// Overwrites a text that held a clear password (its whole buffer) and empties it.
void WipeText(std::string& text);

}  // namespace brindle
