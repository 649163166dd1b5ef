// Fuzz target for date patterns: the input is a pattern, a line feed and a text. Compiling
// never fails; formatting a few moments never writes more than the pattern's maximum length;
// parsing either gives a date-time number or raises the cast error (30051) or the AM/PM error
// (30129). A violated rule aborts, so libFuzzer keeps the input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/file/exception.h"
#include "engine/sql/date_formater.h"
#include "engine/sql/locale_settings.h"
#include "engine/tables/date_time_number.h"

using namespace vlm;

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool localeSet = [] {
    VLMSetLocale("de_DE");  // names with non-ASCII letters
    return true;
  }();
  (void)localeSet;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string_view pattern = input.substr(0, split);
  std::string_view text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  TDateFormater formater(pattern);
  const int32_t max = formater.MaxLength();
  Require(max >= 0);
  const double moments[] = {DayMsToDateTimeNumber(1, 0), DayMsToDateTimeNumber(732010, 50829000),
                            DayMsToDateTimeNumber(kVLMMaxDayNumber, kVLMMsPerDay - 1000),
                            -25000.75};
  for (double moment : moments)
    Require(static_cast<int32_t>(formater.Format(moment).size()) <= max);
  (void)formater.ResultType();
  try {
    double result = formater.Parse(text);
    Require(std::isfinite(result));
    TVLMDayMs dayMs;
    Require(DateTimeNumberToDayMs(result, dayMs) && dayMs.Day >= 1 &&
            dayMs.Day <= kVLMMaxDayNumber);
  } catch (const EVLMException& e) {
    Require(e.NativeError() == 30051 || e.NativeError() == 30129);
  }
  return 0;
}
