// Reading and writing the byte forms of field, index and constraint definitions.
//
// Stored definitions come from disk and are outside input: every read is bounded by the bytes
// the stream still holds, a count is checked against those bytes before anything is sized by
// it, and a step that cannot complete raises its own native code, so the message tells which
// part of a definition was damaged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/streams/stream.h"

namespace vlm {

class TVLMVariant;

// Native codes of the definition steps, each raised when its read or write cannot complete.
inline constexpr int32_t kVLMErrFieldCount = 30510;
inline constexpr int32_t kVLMErrFieldName = 30511;
inline constexpr int32_t kVLMErrFieldID = 30512;
inline constexpr int32_t kVLMErrFieldType = 30513;
inline constexpr int32_t kVLMErrFieldSize = 30514;
inline constexpr int32_t kVLMErrFieldBlob = 30515;
inline constexpr int32_t kVLMErrFieldAutoinc = 30516;
inline constexpr int32_t kVLMErrFieldDefault = 30517;
inline constexpr int32_t kVLMErrIndexCount = 30520;
inline constexpr int32_t kVLMErrIndexName = 30521;
inline constexpr int32_t kVLMErrIndexID = 30522;
inline constexpr int32_t kVLMErrIndexFlags = 30523;
inline constexpr int32_t kVLMErrIndexColumnCount = 30524;
inline constexpr int32_t kVLMErrIndexRootPage = 30525;
inline constexpr int32_t kVLMErrIndexColumnName = 30526;
inline constexpr int32_t kVLMErrIndexColumnFlags = 30527;
inline constexpr int32_t kVLMErrIndexMaxIndexedSize = 30528;
inline constexpr int32_t kVLMErrConstraintCount = 30530;
inline constexpr int32_t kVLMErrConstraintType = 30531;
inline constexpr int32_t kVLMErrConstraintName = 30532;
inline constexpr int32_t kVLMErrConstraintID = 30533;
inline constexpr int32_t kVLMErrConstraintIDs = 30534;
inline constexpr int32_t kVLMErrConstraintTexts = 30535;
inline constexpr int32_t kVLMErrConstraintCheck = 30536;
inline constexpr int32_t kVLMErrConstraintColumnCount = 30537;
inline constexpr int32_t kVLMErrConstraintColumn = 30538;
// A stored constraint type that does not exist.
inline constexpr int32_t kVLMErrUnknownConstraintType = 30316;

// Writes little-endian integers, Booleans (255 / 0), short texts and values.
class TVLMDefStreamWriter {
 public:
  explicit TVLMDefStreamWriter(TVLMStream& stream) : stream_(stream) {}

  void WriteU8(uint8_t value, int32_t errorCode);
  void WriteBool(bool value, int32_t errorCode);
  void WriteI32(int32_t value, int32_t errorCode);
  void WriteI64(int64_t value, int32_t errorCode);
  // One length byte, then the bytes; a text longer than 255 bytes raises `errorCode`.
  void WriteShortText(std::string_view text, int32_t errorCode);
  // The persistent form of a value; a Null value is written as `nullType` and the null mark,
  // so a missing default still names the field's storage type.
  void WriteValue(const TVLMVariant& value, uint8_t nullType, int32_t errorCode);
  void WriteBytes(const void* bytes, int64_t count, int32_t errorCode);

 private:
  TVLMStream& stream_;
};

// Reads what TVLMDefStreamWriter writes. Every failure raises the given code and leaves the
// stream position after the bytes consumed.
class TVLMDefStreamReader {
 public:
  explicit TVLMDefStreamReader(TVLMStream& stream);

  uint8_t ReadU8(int32_t errorCode);
  bool ReadBool(int32_t errorCode);  // any non-zero byte is true
  int32_t ReadI32(int32_t errorCode);
  int64_t ReadI64(int32_t errorCode);
  std::string ReadShortText(int32_t errorCode);
  void ReadValue(TVLMVariant& value, int32_t errorCode);
  // A count of items that take at least `minItemBytes` each: negative counts and counts the
  // remaining bytes cannot hold raise `errorCode`.
  int32_t ReadCount(int32_t minItemBytes, int32_t errorCode);
  // Bytes left between the position and the end of the stream.
  int64_t Remaining() const { return end_ - position_; }

  // Raises `errorCode` with "Invalid stored definition: %s".
  [[noreturn]] static void Fail(int32_t errorCode, std::string_view what);

 private:
  void ReadBytes(void* buffer, int64_t count, int32_t errorCode);

  TVLMStream& stream_;
  int64_t position_;
  int64_t end_;
};

}  // namespace vlm
