// Little-endian reads and writes of stored integers and doubles. Every structure of the
// database file is little-endian, whatever the machine.
#pragma once

#include <cstdint>
#include <cstring>

namespace vlm {

// Converts between native integers or doubles and their little-endian byte form by shifting single
// bytes, so the result is the same on any host byte order and needs no alignment of the pointer.
// Signed forms reuse the unsigned ones through casts, 64-bit values go as two 32-bit halves, and a
// double travels as its raw bit pattern copied with memcpy.
inline uint16_t GetU16(const uint8_t* p) {
  // The shift promotes to int before the narrowing cast, so bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t GetI16(const uint8_t* p) {
  return static_cast<int16_t>(GetU16(p));
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(GetU32(p));
}
inline uint64_t GetU64(const uint8_t* p) {
  // The low half comes first: bytes 01 00 00 00 02 00 00 00 read as 0x0000000200000001.
  return uint64_t{GetU32(p)} | (uint64_t{GetU32(p + 4)} << 32);
}
inline int64_t GetI64(const uint8_t* p) {
  return static_cast<int64_t>(GetU64(p));
}
inline double GetF64(const uint8_t* p) {
  uint64_t bits = GetU64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* p, int16_t v) {
  PutU16(p, static_cast<uint16_t>(v));
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) {
  PutU32(p, static_cast<uint32_t>(v));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void PutI64(uint8_t* p, int64_t v) {
  PutU64(p, static_cast<uint64_t>(v));
}
inline void PutF64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU64(p, bits);
}

}  // namespace vlm
