// Locale-aware ordering of text.
//
// One ICU collator per locale and strength is kept per thread (built on first use and again
// after the engine's locale changes), never one per comparison. Symbols such as hyphens and
// apostrophes count as ordinary characters (alternate handling non-ignorable). Case-sensitive
// comparison uses tertiary strength and breaks remaining ties by the text's code units, so
// only identical texts are equal; case-insensitive comparison uses secondary strength.
#pragma once

#include <cstdint>
#include <string_view>

namespace vlm {

// Negative, zero or positive. A failure of the collator raises 30045 (8-bit text) or 30046
// (16-bit text).
int VLMCompareText(std::string_view left, std::string_view right, bool caseInsensitive);
int VLMCompareWideText(std::u16string_view left, std::u16string_view right, bool caseInsensitive);

// The same on 8-bit text kept in buffers of `leftSize` and `rightSize` bytes, up to the first
// zero byte (or the whole buffer when it has none). Buffers that end in a zero byte are handed
// to the collator as zero-terminated text, which spares a separate length scan.
int VLMCompareTextBuffers(const uint8_t* left, int32_t leftSize, const uint8_t* right,
                          int32_t rightSize, bool caseInsensitive);

}  // namespace vlm
