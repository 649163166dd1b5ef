// LIKE pattern matching over code points: "%" matches any run, "_" any one character, an escape
// character makes the next pattern character literal. Matching is iterative (the last "%" is the
// only resume point), so time is bounded by the product of the lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vlm {

// A pattern compiled once and matched against many texts.
class TVLMLikePattern {
 public:
  TVLMLikePattern(std::u32string_view pattern, std::optional<char32_t> escape);
  bool Match(std::u32string_view text, bool caseInsensitive) const;

 private:
  struct TItem {
    enum Kind : uint8_t { Literal, One, Any } kind;
    char32_t ch;
  };
  std::vector<TItem> items_;
};

// `escape` is a code point or empty. Characters compare exactly, or ignoring case when
// `caseInsensitive` (locale-aware for non-ASCII letters).
bool VLMLikeMatch(std::u32string_view text, std::u32string_view pattern,
                  std::optional<char32_t> escape, bool caseInsensitive);

// The UTF-8 and UTF-16 texts decoded into code points (invalid units become U+FFFD).
std::u32string VLMUtf8ToCodePoints(std::string_view text);
std::u32string VLMUtf16ToCodePoints(std::u16string_view text);
// Decodes UTF-8 into `out` (replacing its contents), reusing its storage.
void VLMUtf8ToCodePoints(std::string_view text, std::u32string& out);

}  // namespace vlm
