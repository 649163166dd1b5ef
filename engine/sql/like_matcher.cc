// The LIKE matcher: one pass over text and pattern with a single backtrack point.
#include "engine/sql/like_matcher.h"

#include <string>
#include <vector>

#include "engine/sql/collation.h"
#include "engine/sql/text_utf.h"

namespace vlm {
namespace {

// A pattern element: a literal code point, any one character, or a run of "%".
struct TPatternItem {
  enum Kind : uint8_t { Literal, One, Any } kind;
  char32_t ch;
};

std::vector<TPatternItem> Compile(std::u32string_view pattern, std::optional<char32_t> escape) {
  std::vector<TPatternItem> items;
  items.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char32_t c = pattern[i];
    if (escape && c == *escape) {
      // A trailing escape character stands for itself.
      if (i + 1 < pattern.size()) ++i;
      items.push_back({TPatternItem::Literal, pattern[i]});
    } else if (c == U'%') {
      if (items.empty() || items.back().kind != TPatternItem::Any)
        items.push_back({TPatternItem::Any, 0});
    } else if (c == U'_') {
      items.push_back({TPatternItem::One, 0});
    } else {
      items.push_back({TPatternItem::Literal, c});
    }
  }
  return items;
}

std::u16string ToUtf16(char32_t c) {
  std::u16string out;
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

bool SameChar(char32_t a, char32_t b, bool caseInsensitive) {
  if (a == b) return true;
  if (!caseInsensitive) return false;
  if (a < 0x80 && b < 0x80) {
    auto lower = [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return lower(a) == lower(b);
  }
  return VLMCompareWideText(ToUtf16(a), ToUtf16(b), true) == 0;
}

}  // namespace

bool VLMLikeMatch(std::u32string_view text, std::u32string_view pattern,
                  std::optional<char32_t> escape, bool caseInsensitive) {
  std::vector<TPatternItem> items = Compile(pattern, escape);
  size_t t = 0, p = 0;
  // Where the last "%" stood and the text position it is currently tried against.
  size_t starItem = SIZE_MAX, starText = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == TPatternItem::Any) {
      starItem = p++;
      starText = t;
      continue;
    }
    if (p < items.size() &&
        (items[p].kind == TPatternItem::One || SameChar(items[p].ch, text[t], caseInsensitive))) {
      ++p;
      ++t;
      continue;
    }
    if (starItem == SIZE_MAX) return false;
    // Let the last "%" swallow one more character and retry the rest from there.
    p = starItem + 1;
    t = ++starText;
  }
  while (p < items.size() && items[p].kind == TPatternItem::Any) ++p;
  return p == items.size();
}

std::u32string VLMUtf8ToCodePoints(std::string_view text) {
  return VLMUtf16ToCodePoints(Utf8ToUtf16(text));
}

std::u32string VLMUtf16ToCodePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(0xFFFD);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vlm
