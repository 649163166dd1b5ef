// Byte-level reading and writing of stored definitions, with the bounds checks that keep a
// damaged metadata file from reading past its end or sizing anything from unchecked bytes.
#include "engine/tables/def_stream.h"

#include <string>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/sql/variant.h"

namespace vlm {

namespace {

// Raised after a partial write; the message gives the stream's position and size as they stand
// after the short write, with the requested and written byte counts.
[[noreturn]] void RaiseShortWrite(TVLMStream& stream, int64_t count, int64_t written,
                                  int32_t errorCode) {
  throw EVLMException(errorCode,
                      "Cannot write to stream. Position = %d, Stream size = %d, Block size = "
                      "%d, Bytes Write = %d",
                      {stream.Position(), stream.Size(), count, written});
}

}  // namespace

void TVLMDefStreamWriter::WriteBytes(const void* bytes, int64_t count, int32_t errorCode) {
  // Nothing is written for a zero or negative count, so an empty short text goes out as its length
  // byte alone.
  if (count <= 0) return;
  int64_t written = stream_.Write(bytes, count);
  if (written != count) RaiseShortWrite(stream_, count, written, errorCode);
}

void TVLMDefStreamWriter::WriteU8(uint8_t value, int32_t errorCode) {
  WriteBytes(&value, 1, errorCode);
}

void TVLMDefStreamWriter::WriteBool(bool value, int32_t errorCode) {
  // True is stored as 255 and false as 0; the reader takes any non-zero byte as true.
  WriteU8(value ? 255 : 0, errorCode);
}

void TVLMDefStreamWriter::WriteI32(int32_t value, int32_t errorCode) {
  uint8_t bytes[4];
  PutI32(bytes, value);
  WriteBytes(bytes, 4, errorCode);
}

void TVLMDefStreamWriter::WriteI64(int64_t value, int32_t errorCode) {
  uint8_t bytes[8];
  PutI64(bytes, value);
  WriteBytes(bytes, 8, errorCode);
}

void TVLMDefStreamWriter::WriteShortText(std::string_view text, int32_t errorCode) {
  // The length travels in one byte, so 255 is the most it can state; "abc" goes out as the byte 3
  // followed by its three bytes.
  if (text.size() > 255)
    throw EVLMException(errorCode, "Name '%s' is longer than 255 characters", {text});
  WriteU8(static_cast<uint8_t>(text.size()), errorCode);
  WriteBytes(text.data(), static_cast<int64_t>(text.size()), errorCode);
}

void TVLMDefStreamWriter::WriteValue(const TVLMVariant& value, uint8_t nullType,
                                     int32_t errorCode) {
  if (value.IsNull()) {
    WriteU8(nullType, errorCode);
    WriteU8(kVLMNullMark, errorCode);
    return;
  }
  std::vector<uint8_t> bytes;
  // The variant puts its whole persistent form into a buffer first, so it goes out through one
  // checked write.
  value.WriteToStream(bytes);
  WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()), errorCode);
}

TVLMDefStreamReader::TVLMDefStreamReader(TVLMStream& stream)
    : stream_(stream), position_(stream.Position()), end_(stream.Size()) {
  // A position outside 0..end is moved to the end, so Remaining() is 0 and every later read raises
  // its code instead of reading from an unknown place.
  if (position_ < 0 || position_ > end_) position_ = end_;
}

void TVLMDefStreamReader::Fail(int32_t errorCode, std::string_view what) {
  throw EVLMException(errorCode, "Invalid stored definition: %s", {what});
}

void TVLMDefStreamReader::ReadBytes(void* buffer, int64_t count, int32_t errorCode) {
  // The stream is not asked at all when the request exceeds the bytes left before end_, so a
  // damaged length never reads past the definition; position_ advances only after a full read.
  int64_t got = count <= Remaining() ? stream_.Read(buffer, count) : 0;
  if (got != count || count > Remaining())
    throw EVLMException(errorCode,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                        "%d, Bytes Read = %d",
                        {position_, end_, count, got});
  position_ += count;
}

uint8_t TVLMDefStreamReader::ReadU8(int32_t errorCode) {
  uint8_t value = 0;
  ReadBytes(&value, 1, errorCode);
  return value;
}

bool TVLMDefStreamReader::ReadBool(int32_t errorCode) {
  return ReadU8(errorCode) != 0;
}

int32_t TVLMDefStreamReader::ReadI32(int32_t errorCode) {
  uint8_t bytes[4];
  ReadBytes(bytes, 4, errorCode);
  return GetI32(bytes);
}

int64_t TVLMDefStreamReader::ReadI64(int32_t errorCode) {
  uint8_t bytes[8];
  ReadBytes(bytes, 8, errorCode);
  return GetI64(bytes);
}

std::string TVLMDefStreamReader::ReadShortText(int32_t errorCode) {
  uint8_t length = ReadU8(errorCode);
  std::string text(length, '\0');
  ReadBytes(text.data(), length, errorCode);
  return text;
}

void TVLMDefStreamReader::ReadValue(TVLMVariant& value, int32_t errorCode) {
  uint8_t head[6];
  ReadBytes(head, 2, errorCode);
  // A non-zero second byte means the value is complete in these two bytes; otherwise a four-byte
  // size follows them.
  if (head[1] != 0) {
    value.ReadFromStream(std::span<const uint8_t>(head, 2), errorCode);
    return;
  }
  ReadBytes(head + 2, 4, errorCode);
  int32_t size = GetI32(head + 2);
  // The size is checked against the bytes left before any vector is sized by it: a stored size of
  // 1000 with 200 bytes left raises this code instead of allocating.
  if (size < 0 || size > Remaining()) Fail(errorCode, "value size beyond the data");
  // The six header bytes stay in front, so ReadFromStream gets the whole persistent form.
  std::vector<uint8_t> bytes(head, head + 6);
  bytes.resize(6 + static_cast<size_t>(size));
  ReadBytes(bytes.data() + 6, size, errorCode);
  value.ReadFromStream(bytes, errorCode);
}

int32_t TVLMDefStreamReader::ReadCount(int32_t minItemBytes, int32_t errorCode) {
  int32_t count = ReadI32(errorCode);
  if (count < 0) Fail(errorCode, "negative count");
  // The product is taken in 64 bits, so it cannot overflow: count 1000 with 8-byte items needs
  // 8000 bytes, and with 4000 left the count is refused. A minItemBytes of 0 or below checks only
  // the sign.
  if (minItemBytes > 0 && static_cast<int64_t>(count) * minItemBytes > Remaining())
    Fail(errorCode, "count beyond the data");
  return count;
}

}  // namespace vlm
