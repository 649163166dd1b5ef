// The 10-byte (80-bit) extended real of the EXTENDED storage type.
//
// Values are kept and computed as IEEE doubles here; the record and persistent forms stay the
// 80-bit layout (64-bit mantissa with an explicit integer bit, then sign and a 15-bit exponent
// biased by 16383, little-endian). Encoding a double is exact. Decoding rounds to the nearest
// double and refuses encodings the format does not define (unnormals, pseudo-infinities) and
// finite values beyond the double range, so a damaged record can never yield garbage.
#pragma once

#include <cstdint>

namespace vlm {

inline constexpr int kVLMExtendedSize = 10;

void EncodeExtended(double value, uint8_t out[kVLMExtendedSize]);
// False for an invalid encoding or a finite value that a double cannot hold.
bool DecodeExtended(const uint8_t in[kVLMExtendedSize], double& value);

}  // namespace vlm
