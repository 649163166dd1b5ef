// Locale-aware ordering of text.
//
// One ICU collator per locale and strength is kept per thread (built on first use and again
// after the engine's locale changes), never one per comparison. Symbols such as hyphens and
// apostrophes count as ordinary characters (alternate handling non-ignorable). Case-sensitive
// comparison uses tertiary strength and breaks remaining ties by the text's code units, so
// only identical texts are equal; case-insensitive comparison uses secondary strength.
#pragma once

#include <string_view>

namespace vlm {

// Negative, zero or positive. A failure of the collator raises 30045 (8-bit text) or 30046
// (16-bit text).
int VLMCompareText(std::string_view left, std::string_view right, bool caseInsensitive);
int VLMCompareWideText(std::u16string_view left, std::u16string_view right, bool caseInsensitive);

}  // namespace vlm
