// The cipher object behind TVLMBufferCipher: one cipher id's block cipher with its key schedule
// and the engine's chaining mode. It is declared here, apart from cipher.h, because only code that
// needs an unkeyed object (a cipher that reports "not initialized") has to see it; the engine uses
// TVLMBufferCipher and the one-shot functions, which never raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/cipher.h"

namespace vlm {

// Our own numbering of cipher failures; none of them leaves EncryptBuffer or DecryptBuffer.
constexpr int kVLMCipherErrorNotInitialized = 1;

// A failure of a cipher object, with its code and message.
class EVLMCipherError : public std::runtime_error {
 public:
  EVLMCipherError(int code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// Built without a key; InitKey derives the key from a password and schedules the cipher.
// EncodeBuffer and DecodeBuffer raise EVLMCipherError while there is no key; Encrypt and Decrypt
// turn every failure into false. Once keyed, the object is immutable: Encode, Decode, Encrypt and
// Decrypt may run on several threads at once (REQUIRES: no InitKey running at the same time).
class TVLMCipher final : public TVLMBufferCipher {
 public:
  // `id` must be 0..7 (std::invalid_argument otherwise).
  explicit TVLMCipher(uint8_t id);
  ~TVLMCipher() override;
  TVLMCipher(const TVLMCipher&) = delete;
  TVLMCipher& operator=(const TVLMCipher&) = delete;

  // Drops any previous key schedule (its memory is wiped) and keys the cipher from the password.
  void InitKey(std::string_view password);
  bool Initialized() const { return blocks_ != nullptr; }

  void EncodeBuffer(void* buffer, size_t size) const;
  // Each of the `count` buffers as EncodeBuffer would do it (null buffers only when size is 0).
  void EncodeBuffers(uint8_t* const* buffers, size_t count, size_t size) const;
  void DecodeBuffer(void* buffer, size_t size) const;

  bool Encrypt(void* buffer, size_t size) const override;
  bool Decrypt(void* buffer, size_t size) const override;
  bool EncryptMany(uint8_t* const* buffers, size_t count, size_t size) const override;
  uint8_t Id() const override { return id_; }
  size_t BlockSize() const override;

  // The name of the cipher class, as errors show it ("TVLMCipherRijndael", ...).
  std::string_view ClassName() const;

  // The scheduled block cipher of one id (defined in cipher.cc).
  class Blocks;

 private:
  const Blocks& KeyedBlocks() const;

  uint8_t id_;
  std::unique_ptr<const Blocks> blocks_;
};

}  // namespace vlm
