// Text ordering through ICU collators (see collation.h).
#include "engine/sql/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <cstring>
#include <memory>

#include "engine/file/exception.h"
#include "engine/sql/locale_settings.h"

namespace vlm {
namespace {

struct TCollators {
  uint64_t generation = 0;
  std::unique_ptr<icu::Collator> caseSensitive;
  std::unique_ptr<icu::Collator> caseInsensitive;
  UErrorCode status = U_ZERO_ERROR;
};

std::unique_ptr<icu::Collator> MakeCollator(const icu::Locale& locale, UColAttributeValue strength,
                                            UErrorCode& status) {
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  collator->setAttribute(UCOL_STRENGTH, strength, status);
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

TCollators& Collators() {
  thread_local TCollators cache;
  uint64_t generation = VLMLocaleGeneration();
  if (cache.generation != generation) {
    icu::Locale locale(VLMCollationLocale().c_str());
    UErrorCode status = U_ZERO_ERROR;
    cache.caseSensitive = MakeCollator(locale, UCOL_TERTIARY, status);
    if (U_SUCCESS(status)) cache.caseInsensitive = MakeCollator(locale, UCOL_SECONDARY, status);
    cache.status = status;
    cache.generation = generation;
  }
  return cache;
}

template <typename Char>
int CompareUnits(std::basic_string_view<Char> left, std::basic_string_view<Char> right) {
  int c = left.compare(right);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int Sign(UCollationResult r) { return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0); }

}  // namespace

int VLMCompareText(std::string_view left, std::string_view right, bool caseInsensitive) {
  TCollators& c = Collators();
  UErrorCode status = c.status;
  int result = 0;
  if (U_SUCCESS(status)) {
    icu::Collator* collator = caseInsensitive ? c.caseInsensitive.get() : c.caseSensitive.get();
    result = Sign(collator->compareUTF8(icu::StringPiece(left.data(), static_cast<int32_t>(left.size())),
                                        icu::StringPiece(right.data(), static_cast<int32_t>(right.size())),
                                        status));
  }
  if (U_FAILURE(status)) throw EVLMException(30045, "Unknown return code: %d", {static_cast<int>(status)});
  if (result == 0 && !caseInsensitive) result = CompareUnits(left, right);
  return result;
}

int VLMCompareWideText(std::u16string_view left, std::u16string_view right, bool caseInsensitive) {
  TCollators& c = Collators();
  UErrorCode status = c.status;
  int result = 0;
  if (U_SUCCESS(status)) {
    icu::Collator* collator = caseInsensitive ? c.caseInsensitive.get() : c.caseSensitive.get();
    result = Sign(collator->compare(reinterpret_cast<const UChar*>(left.data()),
                                    static_cast<int32_t>(left.size()),
                                    reinterpret_cast<const UChar*>(right.data()),
                                    static_cast<int32_t>(right.size()), status));
  }
  if (U_FAILURE(status))
    throw EVLMException(30046,
                        "This system does not support 16-bit text comparison: the ICU "
                        "collation library (libicu) that provides it failed with %s",
                        {u_errorName(status)});
  if (result == 0 && !caseInsensitive) result = CompareUnits(left, right);
  return result;
}

}  // namespace vlm
