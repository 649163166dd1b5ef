// The LIKE matcher: one pass over text and pattern with a single backtrack point.
#include "engine/sql/like_matcher.h"

#include <string>
#include <vector>

#include "engine/sql/collation.h"
#include "engine/sql/text_utf.h"

namespace vlm {
namespace {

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

inline bool SameChar(char32_t a, char32_t b, bool caseInsensitive) {
  if (a == b) return true;
  if (!caseInsensitive) return false;
  if (a < 0x80 && b < 0x80) {
    auto lower = [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return lower(a) == lower(b);
  }
  return VLMCompareWideText(ToUtf16(a), ToUtf16(b), true) == 0;
}

}  // namespace

TVLMLikePattern::TVLMLikePattern(std::u32string_view pattern, std::optional<char32_t> escape) {
  items_.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char32_t c = pattern[i];
    if (escape && c == *escape) {
      // A trailing escape character stands for itself.
      if (i + 1 < pattern.size()) ++i;
      items_.push_back({TItem::Literal, pattern[i]});
    } else if (c == U'%') {
      // Runs of "%" collapse into one.
      if (items_.empty() || items_.back().kind != TItem::Any) items_.push_back({TItem::Any, 0});
    } else if (c == U'_') {
      items_.push_back({TItem::One, 0});
    } else {
      items_.push_back({TItem::Literal, c});
    }
  }
}

bool TVLMLikePattern::Match(std::u32string_view text, bool caseInsensitive) const {
  size_t t = 0, p = 0;
  // Where the last "%" stood and the text position it is currently tried against.
  size_t starItem = SIZE_MAX, starText = 0;
  while (t < text.size()) {
    if (p < items_.size() && items_[p].kind == TItem::Any) {
      starItem = p++;
      starText = t;
      continue;
    }
    if (p < items_.size() &&
        (items_[p].kind == TItem::One || SameChar(items_[p].ch, text[t], caseInsensitive))) {
      ++p;
      ++t;
      continue;
    }
    if (starItem == SIZE_MAX) return false;
    // Let the last "%" swallow one more character and retry the rest from there.
    p = starItem + 1;
    t = ++starText;
  }
  while (p < items_.size() && items_[p].kind == TItem::Any) ++p;
  return p == items_.size();
}

bool VLMLikeMatch(std::u32string_view text, std::u32string_view pattern,
                  std::optional<char32_t> escape, bool caseInsensitive) {
  return TVLMLikePattern(pattern, escape).Match(text, caseInsensitive);
}

void VLMUtf8ToCodePoints(std::string_view text, std::u32string& out) {
  out.clear();
  size_t i = 0;
  // ASCII runs are copied directly; anything else goes through the checked UTF-16 decoder.
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) out.push_back(text[i++]);
  if (i < text.size()) out += VLMUtf16ToCodePoints(Utf8ToUtf16(text.substr(i)));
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
