// Fixed facts of the database file header that both the file object (header search) and the
// header code need.
#pragma once

#include <cstdint>
#include <string_view>

namespace vlm {

inline constexpr std::string_view kVLMSignature = "VELLUM00DATABASE";  // 16 bytes, no terminator
inline constexpr int16_t kVLMMainHeaderSize = 76;
inline constexpr int16_t kVLMCryptoHeaderSize = 280;
inline constexpr int16_t kVLMLockAreaSize = 20;
inline constexpr int kVLMCheckBlockSize = 256;
inline constexpr double kVLMFormatVersion = 5.15;
inline constexpr double kVLMOldestReadableVersion = 2.99;
// The header lock is byte 4 of the lock area; at open it is taken before the header is located,
// at its place in a file with the header at offset 0.
inline constexpr int64_t kVLMHeaderLockAtOpen = kVLMMainHeaderSize + kVLMCryptoHeaderSize + 4;

}  // namespace vlm
