// UTF-8 and UTF-16 helpers for the engine's 8-bit and 16-bit text.
//
// 8-bit text is UTF-8 on this platform and 16-bit text is UTF-16. A "character" of the SQL
// layer (text length, partial comparison, cuts) is a code point. Converting never fails:
// invalid bytes and lone surrogates become U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm {

// A continuation byte (10xxxxxx) never starts a code point: cuts and counts skip it.
inline bool IsUtf8Continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// How many continuation bytes a lead byte announces (0 for ASCII, a stray continuation byte
// or a byte that can never start a sequence).
inline int Utf8ContinuationCount(unsigned char lead) {
  return lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
}

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-16 code units stored low byte first (as wide notes are), a trailing odd byte ignored.
std::u16string Utf16LeUnits(std::string_view bytes);

// Number of code points (a stray continuation byte or lone surrogate counts as one).
size_t Utf8Length(std::string_view text);
size_t Utf16Length(std::u16string_view text);

// The first `count` code points; never cuts inside a code point.
std::string_view Utf8Prefix(std::string_view text, size_t count);
std::u16string_view Utf16Prefix(std::u16string_view text, size_t count);

}  // namespace vlm
