// The stored structures at the start of every database file, byte by byte:
//   main header (76 bytes)  signature, format version, page size and counts, state
//   crypto header (280)     cipher id, the encrypted 256-byte check block and its checksum
//   lock area (20)          bytes used only as file-wide mutexes (table list, header)
//   NextObjectID (4)        the file's object id counter
// followed by the pages. Encode writes every byte (reserved bytes as zeros); Decode reads them
// back without judging the values, which is the opener's job.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/file/file_header_layout.h"

namespace vlm {

struct TVLMMainHeader {
  std::array<uint8_t, 16> Signature{};
  int16_t HeaderSize = kVLMMainHeaderSize;
  double Version = kVLMFormatVersion;
  uint16_t PageSize = 4096;
  uint16_t PageCountInExtent = 8;
  int32_t PageCount = 0;
  int32_t LastUsedPageNo = -1;
  int32_t ChangeCounter = 0;
  uint8_t State = 2;  // 2 consistent, 1 while a commit writes pages
  uint8_t Encrypted = 0;

  static constexpr uint8_t kConsistent = 2;
  static constexpr uint8_t kWriting = 1;

  // A header as a new file gets it.
  static TVLMMainHeader ForNewFile(uint16_t pageSize, uint16_t pageCountInExtent, bool encrypted);
  std::array<uint8_t, kVLMMainHeaderSize> Encode() const;
  static TVLMMainHeader Decode(const uint8_t* bytes);
  std::string SignatureText() const;
  bool HasSignature() const;
};

struct TVLMCryptoHeader {
  int16_t CryptoHeaderSize = kVLMCryptoHeaderSize;
  uint8_t CryptoAlgorithm = 0;
  std::array<uint8_t, kVLMCheckBlockSize> CheckBlock{};
  uint32_t CheckBlockCrc = 0;

  std::array<uint8_t, kVLMCryptoHeaderSize> Encode() const;
  static TVLMCryptoHeader Decode(const uint8_t* bytes);
  // True when it names no cipher and holds no check block, as in a file made without a password.
  bool IsBlank() const;
};

// Raises 20237 when the main header's Encrypted flag and the crypto header disagree: a file
// marked plain whose crypto header names a cipher and holds a check block, or a file marked
// encrypted without either. Taking the first for unencrypted would accept any password.
void CheckEncryptionAgrees(const TVLMMainHeader& main, const TVLMCryptoHeader& crypto);

struct TVLMLockArea {
  int16_t LockAreaSize = kVLMLockAreaSize;

  std::array<uint8_t, kVLMLockAreaSize> Encode() const;
  static TVLMLockArea Decode(const uint8_t* bytes);
};

}  // namespace vlm
