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

// Appends the sort key of a text: keys compared byte by byte (as unsigned bytes, a key that is
// a prefix of another first) order their texts exactly as the comparisons above do. A key is
// the collator's key (ending in its zero byte) followed, when case counts, by the text's own
// units as ties break on them; 8-bit text holds no zero byte and ends with one, 16-bit text
// units are written high byte first and end with two zero bytes.
void VLMAppendTextSortKey(std::string_view text, bool caseInsensitive, std::string& key);
void VLMAppendWideTextSortKey(std::u16string_view text, bool caseInsensitive, std::string& key);

// A key for 7-bit text built without the collator: among 7-bit texts such keys order exactly
// as VLMAppendTextSortKey's keys do (the two kinds are not comparable with each other). It is
// available when the collator gives every 7-bit character one weight per level and maps no
// sequence of them together, as learnt from the collator's own verdicts each time the locale
// changes. Returns false and appends nothing when it is not available or the text holds a
// byte of 0x80 or more.
bool VLMAppendAsciiSortKey(std::string_view text, bool caseInsensitive, std::string& key);

}  // namespace vlm
