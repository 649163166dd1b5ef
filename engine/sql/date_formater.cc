// Date patterns (see date_formater.h).
//
// Month and day names are read from ICU's date symbols for the format locale (Gregorian
// calendar, stand-alone forms as regional settings list them) and kept per thread until the
// engine's locale changes. Parsing counts characters as code points; digit fields take ASCII
// digits only.
#include "engine/sql/date_formater.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/file/exception.h"
#include "engine/sql/locale_settings.h"
#include "engine/sql/text_utf.h"
#include "engine/sql/value_conversion.h"
#include "engine/tables/date_time_number.h"

namespace vlm {
namespace {

// The pattern tokens in table order; the index is the kind.
constexpr std::string_view kPatternTokens[] = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};
// The table order must match the kind enumeration, with dfLiteral directly after the last token,
// because the constructor turns a table index straight into a TDateFormatKind.
static_assert(std::size(kPatternTokens) == dfLiteral);
// Bounds both the constructor's matching window and its uppercase buffer, so a token longer than
// five characters would need this raised.
constexpr size_t kLongestPatternToken = 5;  // MONTH

// Indexed by month minus one; "VIII" is the longest entry at four characters, which is what
// MaxLength counts for RM.
constexpr std::string_view kRomanMonths[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                               "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Error code thrown by Parse when the two characters at an AM/PM field are neither AM nor PM in
// any case.
constexpr int32_t kAmPmExpected = 30129;

// Only ASCII letters change, so token matching and AM/PM checks do not depend on the locale, and
// bytes of multibyte UTF-8 pass through unchanged.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Regional month and day names; days are indexed from Monday.
struct TNames {
  // Compared with VLMLocaleGeneration by Names to decide whether the cached names must be rebuilt.
  uint64_t generation = 0;
  std::array<std::string, 12> longMonths, shortMonths;
  std::array<std::string, 7> longDays, shortDays;
  // Byte lengths of the UTF-8 names, which MaxLength adds up.
  size_t longestLongMonth = 0, longestShortMonth = 0, longestLongDay = 0, longestShortDay = 0;
};

// Copies names[first] onward into out as UTF-8. Slots past `count`, or every slot when names is
// null, are left empty, so a failed symbol lookup gives empty names instead of an error.
template <size_t N>
void CopyNames(const icu::UnicodeString* names, int32_t count, int32_t first,
               std::array<std::string, N>& out) {
  for (size_t i = 0; i < N; ++i) {
    out[i].clear();
    int32_t index = first + static_cast<int32_t>(i);
    if (names != nullptr && index < count) names[index].toUTF8String(out[i]);
  }
}

template <size_t N>
size_t Longest(const std::array<std::string, N>& names) {
  size_t longest = 0;
  for (const auto& name : names) longest = std::max(longest, name.size());
  return longest;
}

// Returns this thread's cache, rebuilding it in place when the locale generation has moved. The
// reference stays valid, but its contents change at the next rebuild on the same thread.
const TNames& Names() {
  thread_local TNames cache;
  uint64_t generation = VLMLocaleGeneration();
  if (cache.generation == generation) return cache;

  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(VLMFormatLocale().c_str());
  locale.setKeywordValue("calendar", "gregorian", status);
  // Cleared so that a failure to set the calendar keyword does not stop the symbols from being
  // built.
  status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  // When ICU cannot build the symbols, every name becomes empty, so name fields format as nothing
  // and count zero in MaxLength.
  const bool ok = U_SUCCESS(status);
  auto months = [&](icu::DateFormatSymbols::DtWidthType width, std::array<std::string, 12>& out) {
    int32_t count = 0;
    const icu::UnicodeString* names =
        ok ? symbols.getMonths(count, icu::DateFormatSymbols::STANDALONE, width) : nullptr;
    CopyNames(names, count, 0, out);
  };
  auto days = [&](icu::DateFormatSymbols::DtWidthType width, std::array<std::string, 7>& out) {
    // ICU lists weekdays from index 1 = Sunday; ours start on Monday.
    int32_t count = 0;
    const icu::UnicodeString* names =
        ok ? symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, width) : nullptr;
    // ICU's array has eight slots, with index 0 unused; slot 1 is Sunday and slot 7 is Saturday.
    std::array<std::string, 8> fromSunday;
    CopyNames(names, count, 0, fromSunday);
    // Monday is out[0] = fromSunday[2], Saturday is out[5] = fromSunday[7], and Sunday wraps to
    // out[6] = fromSunday[1].
    for (size_t i = 0; i < 7; ++i) out[i] = fromSunday[i == 6 ? 1 : i + 2];
  };
  months(icu::DateFormatSymbols::WIDE, cache.longMonths);
  months(icu::DateFormatSymbols::ABBREVIATED, cache.shortMonths);
  days(icu::DateFormatSymbols::WIDE, cache.longDays);
  days(icu::DateFormatSymbols::ABBREVIATED, cache.shortDays);
  cache.longestLongMonth = Longest(cache.longMonths);
  cache.longestShortMonth = Longest(cache.shortMonths);
  cache.longestLongDay = Longest(cache.longDays);
  cache.longestShortDay = Longest(cache.shortDays);
  // Set only after every array is filled, so the cache is marked current only once it is complete.
  cache.generation = generation;
  return cache;
}

// Pads with leading zeros up to `width` but never truncates: 7 with width 2 gives "07", while 2024
// with width 2 stays "2024".
void AppendNumber(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Relies on the time kinds forming one contiguous run, HH12 through AMPM, in the enumeration.
bool IsTimeKind(TDateFormatKind kind) {
  return kind >= dfHH12 && kind <= dfAMPM;
}
// Every kind up to dfD in table order (YYYY through D) counts as a date field.
bool IsDateKind(TDateFormatKind kind) {
  return kind <= dfD;
}

// Bytes of the character at `at`: a lead byte and the continuation bytes it announces that
// follow; any other byte alone.
size_t CharacterBytes(std::string_view text, size_t at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t owed = Utf8ContinuationCount(lead);
  size_t end = at + 1;
  // Stops at the end of the text or at a byte that is not a continuation, so a cut-off sequence
  // counts as one shorter character and reading never passes the text's end.
  while (owed > 0 && end < text.size() &&
         IsUtf8Continuation(static_cast<unsigned char>(text[end]))) {
    ++end;
    --owed;
  }
  return end - at;
}

// Reads text against a pattern; any mismatch raises the cast error of the pattern's type.
class TDateReader {
 public:
  // Holds only a view and a reference, so both the text and the pattern must outlive the reader.
  TDateReader(std::string_view text, const TDateFormater& pattern)
      : text_(text), pattern_(pattern) {}

  // The target type comes from the pattern: a time-only pattern reports a failed cast to Time, not
  // to DateTime.
  [[noreturn]] void Fail() const {
    VLMRaiseCastFailed(TVLMStorageType::String, ColumnTypeToStorageType(pattern_.ResultType()));
  }

  // The next `count` characters.
  std::string_view Take(size_t count) {
    // Fails if the text runs out before `count` characters. Take(2) on "é5" returns three bytes,
    // because é takes two.
    size_t start = position_;
    for (; count > 0; --count) {
      if (position_ >= text_.size()) Fail();
      position_ += CharacterBytes(text_, position_);
    }
    return text_.substr(start, position_ - start);
  }

  // One character, or two when the second is a decimal digit.
  std::string_view TakeOneOrTwo() {
    // Only the byte after the current one is checked: at "7/" this takes "7" and at "12/" it takes
    // "12". Number then rejects a first character that is not a digit.
    bool two =
        position_ + 1 < text_.size() && text_[position_ + 1] >= '0' && text_[position_ + 1] <= '9';
    return Take(two ? 2 : 1);
  }

  // Empty input gives 0; any byte outside '0'..'9', including UTF-8 bytes, raises the cast error.
  int Number(std::string_view digits) const {
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') Fail();
      value = value * 10 + (c - '0');
    }
    return value;
  }

  // Counted in characters of the token's own text.
  void Skip(std::string_view tokenText) {
    size_t characters = 0;
    for (size_t at = 0; at < tokenText.size(); at += CharacterBytes(tokenText, at)) ++characters;
    Take(characters);
  }

 private:
  std::string_view text_;
  const TDateFormater& pattern_;
  size_t position_ = 0;
};

}  // namespace

// Splits the pattern into field tokens and literal runs. Consecutive literal characters and quoted
// text gather into one literal token, which is flushed before each field token.
TDateFormater::TDateFormater(std::string_view pattern) {
  std::string literal;
  auto flushLiteral = [&] {
    if (!literal.empty()) tokens_.push_back({dfLiteral, std::move(literal)});
    literal.clear();
  };
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c == '\'' || c == '"') {
      // Up to the next quote of the same kind (or the end); the other kind is literal inside.
      size_t end = pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      literal.append(pattern.substr(i + 1, end - i - 1));
      // The min keeps i at the pattern's size when the quote was never closed and end already
      // equals the size.
      i = std::min(pattern.size(), end + 1);
      continue;
    }
    bool found = false;
    // Tries the longest candidate first, so "MONTH" wins over "MON", "DDD" over "DD" and "MM" over
    // "M". Matching ignores case, while the token keeps its text as written, e.g. "mm".
    for (size_t length = std::min(kLongestPatternToken, pattern.size() - i); length > 0 && !found;
         --length) {
      char upper[kLongestPatternToken];
      for (size_t k = 0; k < length; ++k) upper[k] = AsciiUpper(pattern[i + k]);
      std::string_view candidate(upper, length);
      for (size_t kind = 0; kind < std::size(kPatternTokens); ++kind) {
        if (kPatternTokens[kind] != candidate) continue;
        flushLiteral();
        tokens_.push_back(
            {static_cast<TDateFormatKind>(kind), std::string(pattern.substr(i, length))});
        i += length;
        found = true;
        break;
      }
    }
    // A character that starts no token joins the pending literal.
    if (!found) literal += pattern[i++];
  }
  flushLiteral();
}

std::string TDateFormater::Format(double dateTimeNumber) const {
  TVLMDayMs dayMs;
  // A number that does not convert, or that falls outside the supported day range, raises a
  // DateTime-to-String cast failure before any output is made.
  if (!DateTimeNumberToDayMs(dateTimeNumber, dayMs) || dayMs.Day < kVLMMinDayNumber ||
      dayMs.Day > kVLMMaxDayNumber)
    VLMRaiseCastFailed(TVLMStorageType::DateTime, TVLMStorageType::String);
  const TVLMCivilDate date = DecodeDayNumber(dayMs.Day);
  const TVLMTimeOfDay time = DecodeTimeMs(dayMs.Ms);
  const int weekday = (dayMs.Day - 1) % 7;  // 0 = Monday (day 1 was a Monday)
  const TNames* names = nullptr;
  // Names are fetched only when a name field appears, so purely numeric patterns never touch the
  // ICU cache.
  auto regional = [&]() -> const TNames& {
    if (names == nullptr) names = &Names();
    return *names;
  };

  std::string out;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR:
        AppendNumber(out, date.Year, 4);
        break;
      case dfYY:
        // 2024 gives "24" and 2005 gives "05".
        AppendNumber(out, date.Year % 100, 2);
        break;
      case dfQ:
        // April is month 4: (4 - 1) / 3 + 1 gives quarter 2.
        AppendNumber(out, (date.Month - 1) / 3 + 1, 1);
        break;
      case dfMONTH:
        out += regional().longMonths[date.Month - 1];
        break;
      case dfMON:
        out += regional().shortMonths[date.Month - 1];
        break;
      case dfMM:
        AppendNumber(out, date.Month, 2);
        break;
      case dfM:
        AppendNumber(out, date.Month, 1);
        break;
      case dfRM:
        out += kRomanMonths[date.Month - 1];
        break;
      case dfDDD:
        out += regional().shortDays[weekday];
        break;
      case dfDD:
        AppendNumber(out, date.Day, 2);
        break;
      case dfDAY:
        out += regional().longDays[weekday];
        break;
      case dfDY:
        // Day of the year: January 1 gives 1, and December 31 of a leap year gives 366.
        AppendNumber(out, dayMs.Day - DayNumberOfCivil(date.Year, 1, 1) + 1, 1);
        break;
      case dfDW:
        AppendNumber(out, weekday + 1, 1);
        break;
      case dfD:
        AppendNumber(out, date.Day, 1);
        break;
      case dfHH12:
      case dfHH:
        // A 15:00 time gives "03".
        AppendNumber(out, time.Hour % 12, 2);
        break;
      case dfHH24:
        AppendNumber(out, time.Hour, 2);
        break;
      case dfH12:
      case dfH:
        AppendNumber(out, time.Hour % 12, 1);
        break;
      case dfH24:
        AppendNumber(out, time.Hour, 1);
        break;
      case dfNN:
        AppendNumber(out, time.Minute, 2);
        break;
      case dfN:
        AppendNumber(out, time.Minute, 1);
        break;
      case dfSS:
        AppendNumber(out, time.Second, 2);
        break;
      case dfS:
        AppendNumber(out, time.Second, 1);
        break;
      case dfAMPM:
        out += time.Hour > 11 ? "PM" : "AM";
        break;
      case dfLiteral:
        out += token.Text;
        break;
      default:
        // Reached only for a kind outside the token table.
        throw std::runtime_error("Unknown DateFormatType");
    }
  }
  return out;
}

// Fields are read strictly in pattern order from the start of the text, and fields absent from the
// pattern stay 0. Text left over after the last token is not checked.
double TDateFormater::Parse(std::string_view text) const {
  TDateReader reader(text, *this);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, quarter = 0;
  bool amPm = false, pm = false;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR:
        year = reader.Number(reader.Take(4));
        break;
      case dfYY: {
        int yy = reader.Number(reader.Take(2));
        // Two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930.
        year = yy < 30 ? 2000 + yy : 1900 + yy;
        break;
      }
      case dfQ:
        quarter = reader.Number(reader.Take(1));
        if (quarter < 1 || quarter > 4) reader.Fail();
        break;
      case dfMM:
        month = reader.Number(reader.Take(2));
        break;
      case dfM:
        month = reader.Number(reader.TakeOneOrTwo());
        break;
      case dfDD:
        day = reader.Number(reader.Take(2));
        break;
      case dfD:
        day = reader.Number(reader.TakeOneOrTwo());
        break;
      case dfHH12:
      case dfHH:
      case dfH24:
        hour = reader.Number(reader.TakeOneOrTwo());
        break;
      case dfHH24:
        hour = reader.Number(reader.Take(2));
        break;
      case dfNN:
        minute = reader.Number(reader.Take(2));
        break;
      case dfN:
        minute = reader.Number(reader.TakeOneOrTwo());
        break;
      case dfSS:
        second = reader.Number(reader.Take(2));
        break;
      case dfS:
        second = reader.Number(reader.TakeOneOrTwo());
        break;
      case dfAMPM: {
        // Fails when fewer than two characters remain. A multibyte character yields more than two
        // bytes, and the size check then rejects it.
        std::string_view word = reader.Take(2);
        std::string upper{AsciiUpper(word[0]), AsciiUpper(word.size() > 1 ? word[1] : ' ')};
        if (word.size() != 2 || (upper != "AM" && upper != "PM"))
          throw EVLMException(kAmPmExpected, "AM/PM word expected, but '%s' found", {word});
        amPm = true;
        pm = upper == "PM";
        break;
      }
      case dfMONTH:
      case dfMON:
      case dfRM:
      case dfDDD:
      case dfDAY:
      case dfDY:
      case dfDW:
      case dfH12:
      case dfH:
      case dfLiteral:
        // These fields carry no parsed value; the reader passes over as many characters as the
        // token's own text has, so "MON" passes three.
        reader.Skip(token.Text);
        break;
      default:
        throw std::runtime_error("Unknown DateFormatType");
    }
  }
  // A quarter alone names no month; it stands for its first month (April for Q2). A month
  // field of the same pattern wins.
  if (month == 0 && quarter != 0) month = (quarter - 1) * 3 + 1;
  // Applied after all fields, so the hour may come before or after AM/PM; 12 AM is midnight.
  if (amPm) {
    // The range is checked before folding. 15 with PM stays 15, 12 with AM becomes 0, and 12 with
    // PM stays 12.
    if (hour > 23) reader.Fail();
    hour = hour % 12 + (pm ? 12 : 0);
  }
  // If the year, month or day is missing, the date part stays kVLMDateDelta and any date fields
  // that were read are dropped.
  int32_t dayNumber = kVLMDateDelta;
  if (year != 0 && month != 0 && day != 0 && !EncodeDayNumber(year, month, day, dayNumber))
    reader.Fail();
  int32_t ms = 0;
  // An out-of-range hour, minute or second, such as minute 75, raises the cast error.
  if (!EncodeTimeMs(hour, minute, second, 0, ms)) reader.Fail();
  return DayMsToDateTimeNumber(dayNumber, ms);
}

// "HH:NN" gives Time, "YYYY-MM-DD" gives Date, and "YYYY-MM-DD HH" gives DateTime. A pattern made
// only of literals also gives DateTime.
TVLMColumnType TDateFormater::ResultType() const {
  bool any = false, allTime = true, allDate = true;
  for (const TDateFormatToken& token : tokens_) {
    if (token.Kind == dfLiteral) continue;
    any = true;
    allTime = allTime && IsTimeKind(token.Kind);
    allDate = allDate && IsDateKind(token.Kind);
  }
  if (!any) return TVLMColumnType::DateTime;
  if (allTime) return TVLMColumnType::Time;
  if (allDate) return TVLMColumnType::Date;
  return TVLMColumnType::DateTime;
}

// Adds up the longest output of each token in bytes. Numeric fields not listed take two, and DY
// takes three for 366.
int32_t TDateFormater::MaxLength() const {
  size_t total = 0;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR:
      case dfRM:
        total += 4;
        break;
      case dfQ:
        total += 1;
        break;
      case dfMONTH:
        // This may rebuild this thread's names cache if the locale has changed.
        total += Names().longestLongMonth;
        break;
      case dfMON:
        total += Names().longestShortMonth;
        break;
      case dfDDD:
        total += Names().longestShortDay;
        break;
      case dfDAY:
        total += Names().longestLongDay;
        break;
      case dfDY:
        total += 3;
        break;
      case dfLiteral:
        total += token.Text.size();
        break;
      default:
        total += 2;
        break;
    }
  }
  return static_cast<int32_t>(total);
}

}  // namespace vlm
