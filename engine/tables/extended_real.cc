// 80-bit extended real codec (see extended_real.h).
#include "engine/tables/extended_real.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vlm {
namespace {

constexpr int kBias80 = 16383;
constexpr int kBias64 = 1023;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

void Store(uint64_t mantissa, uint16_t signExponent, uint8_t out[kVLMExtendedSize]) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<uint8_t>(signExponent);
  out[9] = static_cast<uint8_t>(signExponent >> 8);
}

}  // namespace

void EncodeExtended(double value, uint8_t out[kVLMExtendedSize]) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (exponent == 0x7FF) {  // infinity or NaN
    uint64_t mantissa = kIntegerBit | (fraction << 11);
    if (fraction != 0) mantissa |= uint64_t{1} << 62;  // keep NaNs quiet
    Store(mantissa, sign | 0x7FFF, out);
    return;
  }
  if (exponent == 0) {
    if (fraction == 0) {
      Store(0, sign, out);
      return;
    }
    // A double subnormal is a normal number in the wider exponent range.
    int shift = 0;
    while ((fraction & (uint64_t{1} << 52)) == 0) {
      fraction <<= 1;
      ++shift;
    }
    int e80 = 1 - kBias64 - shift + kBias80;
    Store(fraction << 11, static_cast<uint16_t>(sign | e80), out);
    return;
  }
  uint64_t mantissa = kIntegerBit | (fraction << 11);
  Store(mantissa, static_cast<uint16_t>(sign | (exponent - kBias64 + kBias80)), out);
}

bool DecodeExtended(const uint8_t in[kVLMExtendedSize], double& value) {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= static_cast<uint64_t>(in[i]) << (8 * i);
  uint16_t signExponent = static_cast<uint16_t>(in[8] | (in[9] << 8));
  bool negative = (signExponent & 0x8000) != 0;
  int exponent = signExponent & 0x7FFF;
  double result;
  if (exponent == 0x7FFF) {
    if ((mantissa & kIntegerBit) == 0) return false;  // pseudo-infinity or pseudo-NaN
    if ((mantissa << 1) == 0)
      result = std::numeric_limits<double>::infinity();
    else
      result = std::numeric_limits<double>::quiet_NaN();
  } else if (exponent == 0) {
    // Zero, denormals and pseudo-denormals: all far below the double range.
    result = std::ldexp(static_cast<double>(mantissa), 1 - kBias80 - 63);
  } else {
    if ((mantissa & kIntegerBit) == 0) return false;  // unnormal
    // Round the 64-bit mantissa to 53 bits once, then scale; beyond the double range fails.
    int e = exponent - kBias80;
    if (e > kBias64) return false;
    result = std::ldexp(static_cast<double>(mantissa), e - 63);
    if (std::isinf(result)) return false;
  }
  value = negative ? -result : result;
  return true;
}

}  // namespace vlm
