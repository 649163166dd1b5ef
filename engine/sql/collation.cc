// Text ordering through ICU collators (see collation.h).
#include "engine/sql/collation.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/sql/locale_settings.h"

namespace vlm {
namespace {

struct TCloseCollator {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCloseCollator>;

// The collators of one thread. The owning part is only touched when the locale changed; the
// hot path reads a trivially constructed thread_local (no guard, no registration).
struct TOwnedCollators {
  TCollatorPtr caseSensitive;
  TCollatorPtr caseInsensitive;
};

struct TCollatorCache {
  uint64_t generation;  // 0: not built yet
  UCollator* caseSensitive;
  UCollator* caseInsensitive;
  UErrorCode status;
};

thread_local TCollatorCache tCache{};

// What the collator does with each 7-bit character, learnt from the collator itself: a rank
// of its primary weight (0 when the character is ignored altogether) and a rank of its
// tertiary weight among the characters of equal primary weight. Ranks start at 2, so the
// level separator 1 and the end mark 0 sort first.
struct TAsciiWeights {
  uint64_t generation;  // 0: not learnt yet
  bool usable;
  uint8_t primary[128];
  uint8_t tertiary[128];
};

thread_local TAsciiWeights tAscii{};

TCollatorPtr MakeCollator(const char* locale, UColAttributeValue strength, UErrorCode& status) {
  TCollatorPtr collator(ucol_open(locale, &status));
  if (U_FAILURE(status)) return nullptr;
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

void Rebuild(uint64_t generation) {
  thread_local TOwnedCollators owned;
  std::string locale = VLMCollationLocale();
  UErrorCode status = U_ZERO_ERROR;
  owned.caseSensitive = MakeCollator(locale.c_str(), UCOL_TERTIARY, status);
  if (U_SUCCESS(status))
    owned.caseInsensitive = MakeCollator(locale.c_str(), UCOL_SECONDARY, status);
  tCache.caseSensitive = owned.caseSensitive.get();
  tCache.caseInsensitive = owned.caseInsensitive.get();
  tCache.status = status;
  tCache.generation = generation;
}

// The collator for the option; a failure to build it is left in `status`.
inline UCollator* CollatorFor(bool caseInsensitive, UErrorCode& status) {
  uint64_t generation = VLMLocaleGeneration();
  if (tCache.generation != generation) Rebuild(generation);
  status = tCache.status;
  return caseInsensitive ? tCache.caseInsensitive : tCache.caseSensitive;
}

template <typename Char>
int CompareUnits(std::basic_string_view<Char> left, std::basic_string_view<Char> right) {
  int c = left.compare(right);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int Sign(UCollationResult r) {
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

[[noreturn]] void RaiseNarrowFailure(UErrorCode status) {
  throw EVLMException(30045, "Unknown return code: %d", {static_cast<int>(status)});
}

[[noreturn]] void RaiseWideFailure(UErrorCode status) {
  throw EVLMException(30046,
                      "This system does not support 16-bit text comparison: the ICU "
                      "collation library (libicu) that provides it failed with %s",
                      {u_errorName(status)});
}

// Length of 8-bit text in a buffer; -1 when the buffer ends with its terminator (the collator
// then stops at the first zero itself).
int32_t TextLengthIn(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return 0;
  if (data[size - 1] == 0) return -1;
  const void* end = std::memchr(data, 0, static_cast<size_t>(size));
  return end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - data) : size;
}

std::string_view TextView(const uint8_t* data, int32_t length) {
  if (data == nullptr) return {};
  const char* text = reinterpret_cast<const char*>(data);
  return std::string_view(text, length >= 0 ? static_cast<size_t>(length) : std::strlen(text));
}

}  // namespace

int VLMCompareTextBuffers(const uint8_t* left, int32_t leftSize, const uint8_t* right,
                          int32_t rightSize, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = CollatorFor(caseInsensitive, status);
  if (U_FAILURE(status)) RaiseNarrowFailure(status);
  int32_t leftLength = TextLengthIn(left, leftSize);
  int32_t rightLength = TextLengthIn(right, rightSize);
  static const char kEmpty[] = "";
  const char* l = left ? reinterpret_cast<const char*>(left) : kEmpty;
  const char* r = right ? reinterpret_cast<const char*>(right) : kEmpty;
  UCollationResult result = ucol_strcollUTF8(collator, l, leftLength, r, rightLength, &status);
  if (U_FAILURE(status)) RaiseNarrowFailure(status);
  if (result != UCOL_EQUAL || caseInsensitive) return Sign(result);
  // Collation ties between different texts are broken by their bytes.
  return CompareUnits(TextView(left, leftLength), TextView(right, rightLength));
}

int VLMCompareText(std::string_view left, std::string_view right, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = CollatorFor(caseInsensitive, status);
  if (U_FAILURE(status)) RaiseNarrowFailure(status);
  UCollationResult result = ucol_strcollUTF8(
      collator, left.data() ? left.data() : "", static_cast<int32_t>(left.size()),
      right.data() ? right.data() : "", static_cast<int32_t>(right.size()), &status);
  if (U_FAILURE(status)) RaiseNarrowFailure(status);
  if (result != UCOL_EQUAL || caseInsensitive) return Sign(result);
  return CompareUnits(left, right);
}

int VLMCompareWideText(std::u16string_view left, std::u16string_view right, bool caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = CollatorFor(caseInsensitive, status);
  if (U_FAILURE(status)) RaiseWideFailure(status);
  UCollationResult result =
      ucol_strcoll(collator, reinterpret_cast<const UChar*>(left.data() ? left.data() : u""),
                   static_cast<int32_t>(left.size()),
                   reinterpret_cast<const UChar*>(right.data() ? right.data() : u""),
                   static_cast<int32_t>(right.size()));
  if (result != UCOL_EQUAL || caseInsensitive) return Sign(result);
  return CompareUnits(left, right);
}

namespace {

// The collator's key of UTF-16 text appended to `key`.
void AppendCollationKey(UCollator* collator, const UChar* text, int32_t length, std::string& key) {
  // Most keys fit a small buffer, which spares zero-filling room in `key` for each of them.
  uint8_t buffer[256];
  int32_t needed = ucol_getSortKey(collator, text, length, buffer, sizeof buffer);
  if (needed <= static_cast<int32_t>(sizeof buffer)) {
    // The collator's key ends with its zero byte, which the length includes.
    key.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(needed));
    SecureWipe(buffer, static_cast<size_t>(needed));
    return;
  }
  const size_t at = key.size();
  key.resize(at + static_cast<size_t>(needed));
  needed =
      ucol_getSortKey(collator, text, length, reinterpret_cast<uint8_t*>(key.data() + at), needed);
  key.resize(at + static_cast<size_t>(needed));
}

}  // namespace

namespace {

bool AllAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// Whether the locale's tailoring changes what a 7-bit character or a sequence of them maps
// to. The root order maps no 7-bit sequence together and expands no 7-bit character (the
// tests check that on the root collator's full list, which is far too slow to read here), so
// a tailoring is the only way such a mapping comes in. A tailored 7-bit character is refused
// too, as it might expand.
bool AsciiTailored(UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(collator, &status);
  if (U_FAILURE(status)) return true;
  bool found = false;
  const int32_t count = uset_getItemCount(tailored);
  for (int32_t i = 0; i < count && !found; ++i) {
    UChar32 start = 0, end = 0;
    UChar text[64];
    UErrorCode itemStatus = U_ZERO_ERROR;
    const int32_t length = uset_getItem(tailored, i, &start, &end, text, 64, &itemStatus);
    if (U_FAILURE(itemStatus))
      found = true;
    else if (length == 0)
      found = start < 0x80;
    else
      found = AllAscii(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                           static_cast<size_t>(std::min(length, 64))));
  }
  uset_close(tailored);
  return found;
}

UCollationResult CompareChars(UCollator* collator, char a, char b) {
  const UChar ua = static_cast<UChar>(a), ub = static_cast<UChar>(b);
  return ucol_strcoll(collator, &ua, a ? 1 : 0, &ub, b ? 1 : 0);
}

// Learns the 7-bit weights from the three collators' verdicts on single characters. Keys
// made from them order texts as the collator does when each character yields one weight per
// level (no contractions, expansions, numeric ordering or case level) and characters of equal
// primary weight share their secondary weight; anything else leaves the table unusable.
void LearnAscii(uint64_t generation) {
  tAscii = TAsciiWeights{};
  tAscii.generation = generation;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* tertiary = CollatorFor(false, status);
  if (U_FAILURE(status)) return;
  UCollator* secondary = CollatorFor(true, status);
  if (U_FAILURE(status)) return;
  TCollatorPtr primary = MakeCollator(VLMCollationLocale().c_str(), UCOL_PRIMARY, status);
  if (U_FAILURE(status) || !primary) return;
  for (UCollator* c : {tertiary, secondary, primary.get()}) {
    UErrorCode s = U_ZERO_ERROR;
    if (ucol_getAttribute(c, UCOL_NUMERIC_COLLATION, &s) != UCOL_OFF ||
        ucol_getAttribute(c, UCOL_CASE_LEVEL, &s) != UCOL_OFF ||
        ucol_getAttribute(c, UCOL_ALTERNATE_HANDLING, &s) != UCOL_NON_IGNORABLE || U_FAILURE(s))
      return;
  }
  if (AsciiTailored(tertiary)) return;
  std::vector<char> chars;
  for (int c = 1; c < 0x80; ++c) {
    const char ch = static_cast<char>(c);
    if (CompareChars(tertiary, ch, 0) == UCOL_EQUAL) continue;  // ignored at every level
    // Ignored at the first level only: its weights would not follow the simple pattern.
    if (CompareChars(primary.get(), ch, 0) == UCOL_EQUAL) return;
    chars.push_back(ch);
  }
  std::stable_sort(chars.begin(), chars.end(),
                   [&](char a, char b) { return CompareChars(primary.get(), a, b) == UCOL_LESS; });
  uint8_t rank = 2;
  for (size_t first = 0; first < chars.size();) {
    size_t last = first + 1;
    while (last < chars.size() &&
           CompareChars(primary.get(), chars[first], chars[last]) == UCOL_EQUAL)
      ++last;
    // One primary weight: the secondary weights must agree, the tertiary ones are ranked.
    for (size_t i = first + 1; i < last; ++i)
      if (CompareChars(secondary, chars[first], chars[i]) != UCOL_EQUAL) return;
    std::stable_sort(chars.begin() + static_cast<std::ptrdiff_t>(first),
                     chars.begin() + static_cast<std::ptrdiff_t>(last),
                     [&](char a, char b) { return CompareChars(tertiary, a, b) == UCOL_LESS; });
    uint8_t third = 2;
    for (size_t i = first; i < last; ++i) {
      if (i > first && CompareChars(tertiary, chars[i - 1], chars[i]) != UCOL_EQUAL) ++third;
      tAscii.primary[static_cast<uint8_t>(chars[i])] = rank;
      tAscii.tertiary[static_cast<uint8_t>(chars[i])] = third;
    }
    ++rank;
    first = last;
  }
  tAscii.usable = true;
}

}  // namespace

bool VLMAppendAsciiSortKey(std::string_view text, bool caseInsensitive, std::string& key) {
  const uint64_t generation = VLMLocaleGeneration();
  if (tAscii.generation != generation) LearnAscii(generation);
  if (!tAscii.usable) return false;
  if (const void* zero = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  const size_t at = key.size();
  key.resize(at + (caseInsensitive ? 1 : 2) * (text.size() + 1) + text.size() + 1);
  char* out = key.data() + at;
  for (char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte >= 0x80) {
      key.resize(at);
      return false;
    }
    const uint8_t p = tAscii.primary[byte];
    if (p) *out++ = static_cast<char>(p);
  }
  if (caseInsensitive) {
    *out++ = 0;
  } else {
    // Then the tertiary ranks, and the text itself breaks the remaining ties.
    *out++ = 1;
    for (char c : text) {
      const uint8_t byte = static_cast<uint8_t>(c);
      if (tAscii.primary[byte]) *out++ = static_cast<char>(tAscii.tertiary[byte]);
    }
    *out++ = 0;
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    *out++ = 0;
  }
  key.resize(static_cast<size_t>(out - key.data()));
  return true;
}

void VLMAppendTextSortKey(std::string_view text, bool caseInsensitive, std::string& key) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = CollatorFor(caseInsensitive, status);
  if (U_FAILURE(status)) RaiseNarrowFailure(status);
  // Text ends at its first zero byte, as in the buffer comparison.
  if (const void* zero = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  thread_local std::u16string wide;
  wide.resize(text.size() + 1);
  int32_t length = 0;
  // Broken sequences become U+FFFD, as the collator's own 8-bit comparison reads them.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                       &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) RaiseNarrowFailure(status);
  AppendCollationKey(collator, reinterpret_cast<const UChar*>(wide.data()), length, key);
  if (caseInsensitive) return;
  key.append(text);
  key.push_back('\0');
}

void VLMAppendWideTextSortKey(std::u16string_view text, bool caseInsensitive, std::string& key) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = CollatorFor(caseInsensitive, status);
  if (U_FAILURE(status)) RaiseWideFailure(status);
  AppendCollationKey(collator, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(text.size()), key);
  if (caseInsensitive) return;
  for (char16_t unit : text) {
    key.push_back(static_cast<char>(unit >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
  }
  key.append(2, '\0');
}

}  // namespace vlm
