// Encoding and decoding of the header structures at the start of a database file, and the
// agreement between the Encrypted flag and the crypto header.
#include "engine/file/file_header.h"

#include <algorithm>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"

namespace vlm {

// Only the signature, the page sizes and the flag are set; the other fields keep their defaults
// (PageCount 0, LastUsedPageNo -1, State consistent).
TVLMMainHeader TVLMMainHeader::ForNewFile(uint16_t pageSize, uint16_t pageCountInExtent,
                                          bool encrypted) {
  TVLMMainHeader header;
  std::copy(kVLMSignature.begin(), kVLMSignature.end(), header.Signature.begin());
  header.PageSize = pageSize;
  header.PageCountInExtent = pageCountInExtent;
  // True is stored as 255, but readers such as CheckEncryptionAgrees test only for nonzero.
  header.Encrypted = encrypted ? 255 : 0;
  return header;
}

// The fields are packed with no padding: signature 0..15, HeaderSize 16, Version as an 8-byte
// double at 18, sizes at 26 and 28, then three 32-bit counters from 30, and State and Encrypted at
// 42 and 43.
std::array<uint8_t, kVLMMainHeaderSize> TVLMMainHeader::Encode() const {
  std::array<uint8_t, kVLMMainHeaderSize> b{};
  std::copy(Signature.begin(), Signature.end(), b.begin());
  PutI16(&b[16], HeaderSize);
  PutF64(&b[18], Version);
  PutU16(&b[26], PageSize);
  PutU16(&b[28], PageCountInExtent);
  PutI32(&b[30], PageCount);
  PutI32(&b[34], LastUsedPageNo);
  PutI32(&b[38], ChangeCounter);
  b[42] = State;
  b[43] = Encrypted;
  return b;  // 44..75 reserved, zero
}

// This reads bytes 0..43 of `b`, so the caller must supply at least that many.
TVLMMainHeader TVLMMainHeader::Decode(const uint8_t* b) {
  TVLMMainHeader h;
  std::copy(b, b + 16, h.Signature.begin());
  h.HeaderSize = GetI16(b + 16);
  h.Version = GetF64(b + 18);
  h.PageSize = GetU16(b + 26);
  h.PageCountInExtent = GetU16(b + 28);
  h.PageCount = GetI32(b + 30);
  h.LastUsedPageNo = GetI32(b + 34);
  h.ChangeCounter = GetI32(b + 38);
  h.State = b[42];
  h.Encrypted = b[43];
  return h;
}

std::string TVLMMainHeader::SignatureText() const {
  return std::string(reinterpret_cast<const char*>(Signature.data()), Signature.size());
}

bool TVLMMainHeader::HasSignature() const {
  return SignatureText() == kVLMSignature;
}

// Byte 3 and bytes 264..279 stay zero; the check block fills 4..259.
std::array<uint8_t, kVLMCryptoHeaderSize> TVLMCryptoHeader::Encode() const {
  std::array<uint8_t, kVLMCryptoHeaderSize> b{};
  PutI16(&b[0], CryptoHeaderSize);
  b[2] = CryptoAlgorithm;
  std::copy(CheckBlock.begin(), CheckBlock.end(), b.begin() + 4);
  PutU32(&b[260], CheckBlockCrc);
  return b;
}

bool TVLMCryptoHeader::IsBlank() const {
  return CryptoAlgorithm == 0 && CheckBlockCrc == 0 &&
         std::all_of(CheckBlock.begin(), CheckBlock.end(), [](uint8_t b) { return b == 0; });
}

void CheckEncryptionAgrees(const TVLMMainHeader& main, const TVLMCryptoHeader& crypto) {
  // Marked encrypted with a blank crypto header, or marked plain with a non-blank one, both make
  // the two sides of the comparison equal and raise 20237.
  if ((main.Encrypted != 0) == crypto.IsBlank())
    throw EVLMException(20237, "Invalid database format");
}

TVLMCryptoHeader TVLMCryptoHeader::Decode(const uint8_t* b) {
  TVLMCryptoHeader h;
  h.CryptoHeaderSize = GetI16(b);
  h.CryptoAlgorithm = b[2];
  std::copy(b + 4, b + 4 + kVLMCheckBlockSize, h.CheckBlock.begin());
  h.CheckBlockCrc = GetU32(b + 260);
  return h;
}

// Only the size field is written; the other 18 bytes stay zero.
std::array<uint8_t, kVLMLockAreaSize> TVLMLockArea::Encode() const {
  std::array<uint8_t, kVLMLockAreaSize> b{};
  PutI16(&b[0], LockAreaSize);
  return b;
}

TVLMLockArea TVLMLockArea::Decode(const uint8_t* b) {
  TVLMLockArea area;
  area.LockAreaSize = GetI16(b);
  return area;
}

}  // namespace vlm
