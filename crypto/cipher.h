// Page and check-block encryption: the eight cipher ids a database file can name, the key
// derived from the password by a RIPEMD hash, and the engine's chaining mode with its fixed
// all-0xFF initial vector and partial final block.
//
// Keying a cipher costs a hash and a key schedule, so TVLMBufferCipher is built once per
// (cipher id, password) and then used for every buffer; its Encrypt and Decrypt are const and
// may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vlm {

constexpr uint8_t kVLMCipherCount = 8;  // ids 0..7; any other id means "no cipher"

// "Rijndael_128", "Rijndael_256", "DES_Single", "DES_Triple", "Blowfish", "Twofish_128",
// "Twofish_256", "Square"; an empty text for ids of 8 and above.
std::string_view CipherName(uint8_t id);
// Block size in bytes (16, 8 or 24); 0 for ids of 8 and above.
size_t CipherBlockSize(uint8_t id);

class TVLMBufferCipher {
 public:
  virtual ~TVLMBufferCipher() = default;

  // Derives the key from the password's bytes and schedules the cipher. Returns nullptr for
  // ids of 8 and above (such ids leave buffers unchanged).
  static std::unique_ptr<TVLMBufferCipher> Create(uint8_t id, std::string_view password);

  // Encrypt or decrypt `size` bytes in place, each buffer from the initial vector.
  // False when the cipher failed (the buffer may then be partly processed).
  virtual bool Encrypt(void* buffer, size_t size) const = 0;
  virtual bool Decrypt(void* buffer, size_t size) const = 0;
  // Encrypts `count` buffers of `size` bytes each, with the result of `count` calls of Encrypt.
  // Chaining makes one buffer's blocks wait for each other, so a cipher that can take several
  // blocks at once works on the buffers side by side.
  virtual bool EncryptMany(uint8_t* const* buffers, size_t count, size_t size) const;

  virtual uint8_t Id() const = 0;
  virtual size_t BlockSize() const = 0;
};

// One-shot forms: key, process, wipe. Ids of 8 and above leave the buffer as it is and succeed.
bool EncryptBuffer(uint8_t id, void* buffer, size_t size, std::string_view password);
bool DecryptBuffer(uint8_t id, void* buffer, size_t size, std::string_view password);

}  // namespace vlm
