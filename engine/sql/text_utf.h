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

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Number of code points (a stray continuation byte or lone surrogate counts as one).
size_t Utf8Length(std::string_view text);
size_t Utf16Length(std::u16string_view text);

// The first `count` code points; never cuts inside a code point.
std::string_view Utf8Prefix(std::string_view text, size_t count);
std::u16string_view Utf16Prefix(std::u16string_view text, size_t count);

}  // namespace vlm
