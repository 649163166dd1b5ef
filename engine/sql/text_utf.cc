// UTF-8 / UTF-16 helpers (see text_utf.h); conversion goes through ICU's substituting
// converters so malformed input can never raise.
#include "engine/sql/text_utf.h"

#include <unicode/ustring.h>

#include <limits>
#include <stdexcept>

namespace vlm {
namespace {

// The code point ICU writes in place of each invalid UTF-8 sequence or lone surrogate.
constexpr UChar32 kReplacement = 0xFFFD;

bool IsTrailSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
bool IsLeadSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  if (text.empty()) return {};
  // Keeps the size within the int32_t lengths ICU takes.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    throw std::length_error("text too long");
  std::u16string out(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, text.data(), static_cast<int32_t>(text.size()), kReplacement,
                       nullptr, &status);
  // Malformed bytes are replaced rather than reported, so this is reached only on other ICU
  // errors.
  if (U_FAILURE(status)) throw std::runtime_error("UTF-8 conversion failed");
  // Shrinks to the units actually written: three 2-byte characters, 6 bytes, leave 3 units.
  out.resize(static_cast<size_t>(length));
  return out;
}

std::u16string Utf16LeUnits(std::string_view bytes) {
  // An odd final byte is dropped by the halving: 5 bytes give 2 units.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return units;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  // So that size times 3 below still fits an int32_t.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 3))
    throw std::length_error("text too long");
  std::string out(text.size() * 3, '\0');  // at most 3 bytes per UTF-16 unit
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     kReplacement, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("UTF-16 conversion failed");
  out.resize(static_cast<size_t>(length));
  return out;
}

// Counts every byte that is not a continuation byte, so a code point counts once: bytes 61 C3 A9
// give 2, and bytes 80 41 also give 2.
size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    if (!IsUtf8Continuation(c)) ++count;
  // Leading stray continuation bytes still count as (replacement) characters.
  if (!text.empty() && IsUtf8Continuation(static_cast<unsigned char>(text[0]))) ++count;
  return count;
}

size_t Utf16Length(std::u16string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lead unit followed by a trail unit is stepped over as one code point; a lone surrogate of
    // either kind counts alone.
    if (IsLeadSurrogate(text[i]) && i + 1 < text.size() && IsTrailSurrogate(text[i + 1])) ++i;
    ++count;
  }
  return count;
}

// Each step passes one byte and the continuation bytes after it: for 61 C3 A9, count 1 cuts after
// 1 byte and count 2 after 3. A count past the end gives the whole text.
std::string_view Utf8Prefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size(); ++seen) {
    if (seen == count) break;
    ++i;
    while (i < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  return text.substr(0, i);
}

std::u16string_view Utf16Prefix(std::u16string_view text, size_t count) {
  size_t i = 0;
  for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
    // A valid pair advances two units for one count, the same way Utf16Length counts it.
    if (IsLeadSurrogate(text[i]) && i + 1 < text.size() && IsTrailSurrogate(text[i + 1])) ++i;
    ++i;
  }
  return text.substr(0, i);
}

}  // namespace vlm
