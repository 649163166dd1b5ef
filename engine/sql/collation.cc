// Text ordering through ICU collators (see collation.h).
#include "engine/sql/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>

#include "engine/file/exception.h"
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
  const size_t at = key.size();
  key.resize(at + 64 + static_cast<size_t>(length) * 4);
  int32_t room = static_cast<int32_t>(key.size() - at);
  int32_t needed =
      ucol_getSortKey(collator, text, length, reinterpret_cast<uint8_t*>(key.data() + at), room);
  if (needed > room) {
    key.resize(at + static_cast<size_t>(needed));
    needed = ucol_getSortKey(collator, text, length, reinterpret_cast<uint8_t*>(key.data() + at),
                             needed);
  }
  // The collator's key ends with its zero byte, which the length includes.
  key.resize(at + static_cast<size_t>(needed));
}

}  // namespace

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
