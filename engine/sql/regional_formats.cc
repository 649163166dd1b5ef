// Regional number, date and time formats (see regional_formats.h).
#include "engine/sql/regional_formats.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cmath>
#include <memory>

#include "engine/sql/locale_settings.h"

namespace vlm {
namespace {

// These can stand before AM/PM in ICU patterns; NormaliseSpaces turns them into plain blanks.
constexpr char16_t kNarrowNoBreakSpace = 0x202F;
constexpr char16_t kNoBreakSpace = 0x00A0;

// ICU's date formats keep state while formatting, so each thread keeps its own set; they are
// rebuilt when the engine's locale changes.
struct TFormats {
  // Generation 0 never equals the global generation, which starts at 1, so the first call on each
  // thread builds the set.
  uint64_t generation = 0;
  std::string decimalSeparator = ".";
  // A format is null when its pattern is empty or ICU fails. timeMs and dateTimeMs are null when
  // the time pattern has no seconds field.
  std::unique_ptr<icu::SimpleDateFormat> date, time, timeMs, dateTime, dateTimeMs;
  std::string datePattern, timePattern;
};

// Applied to the patterns and to parsed input alike, so input with any of the three spaces reads
// the same, and output carries a plain blank.
void NormaliseSpaces(icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i)
    if (text[i] == kNarrowNoBreakSpace || text[i] == kNoBreakSpace) text.setCharAt(i, u' ');
}

// Forces every year field to four digits.
icu::UnicodeString FourDigitYear(const icu::UnicodeString& pattern) {
  icu::UnicodeString out;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    char16_t c = pattern[i];
    // The quote itself is still copied. A doubled quote toggles twice and leaves the state
    // unchanged.
    if (c == u'\'') quoted = !quoted;
    // An unquoted run of y of any length becomes exactly yyyy: "d.M.yy" gives "d.M.yyyy".
    if (!quoted && c == u'y') {
      while (i + 1 < pattern.length() && pattern[i + 1] == u'y') ++i;
      out.append(u"yyyy", 4);
      continue;
    }
    out.append(c);
  }
  return out;
}

// Inserts the decimal separator and three millisecond digits after the seconds field; returns
// an empty pattern when there is no seconds field.
icu::UnicodeString WithMilliseconds(const icu::UnicodeString& pattern,
                                    const std::string& separator) {
  icu::UnicodeString out;
  bool quoted = false, done = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    char16_t c = pattern[i];
    if (c == u'\'') quoted = !quoted;
    out.append(c);
    // Fires once, at the last s of the first unquoted seconds run: "HH:mm:ss" with separator ","
    // becomes "HH:mm:ss','SSS". The separator is quoted so ICU reads it as a literal.
    if (!quoted && !done && c == u's' && (i + 1 == pattern.length() || pattern[i + 1] != u's')) {
      out.append(u'\'');
      out.append(icu::UnicodeString::fromUTF8(separator));
      out.append(u'\'');
      out.append(u"SSS", 3);
      done = true;
    }
  }
  // An empty result makes MakeFormat return null, which callers treat as having no millisecond
  // format.
  return done ? out : icu::UnicodeString();
}

icu::UnicodeString PatternOf(icu::DateFormat* format, const char16_t* fallback) {
  icu::UnicodeString pattern;
  // dynamic_cast of a null pointer yields null, so a failed create also takes the fallback.
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format))
    simple->toPattern(pattern);
  else
    pattern = fallback;
  return pattern;
}

std::unique_ptr<icu::SimpleDateFormat> MakeFormat(const icu::UnicodeString& pattern,
                                                  const icu::Locale& locale) {
  if (pattern.isEmpty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  // Fixed to GMT so daylight saving never shifts a converted value.
  auto calendar =
      std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
  calendar->setGregorianChange(U_DATE_MIN, status);  // proleptic, also before 1582
  // One status collects failures of the format constructor, the calendar constructor and
  // setGregorianChange; any of them yields null.
  if (U_FAILURE(status)) return nullptr;
  // adoptCalendar takes ownership, hence the release.
  format->adoptCalendar(calendar.release());
  // Non-lenient parsing rejects fields that would roll over, such as month 13.
  format->setLenient(false);
  return format;
}

TFormats& Formats() {
  thread_local TFormats cache;
  uint64_t generation = VLMLocaleGeneration();
  if (cache.generation == generation) return cache;

  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(VLMFormatLocale().c_str());
  // Failures of these keyword settings are not acted on; status is reset before the symbols are
  // built.
  locale.setKeywordValue("calendar", "gregorian", status);
  locale.setKeywordValue("numbers", "latn", status);

  status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(locale, status);
  // Reset first, so a locale without a usable separator gets "." rather than the previous locale's
  // separator.
  cache.decimalSeparator = ".";
  if (U_SUCCESS(status)) {
    std::string separator;
    symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)
        .toUTF8String(separator);
    if (!separator.empty()) cache.decimalSeparator = separator;
  }

  std::unique_ptr<icu::DateFormat> shortDate(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> mediumTime(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  // The fallbacks apply when ICU gives no SimpleDateFormat to take a pattern from.
  icu::UnicodeString datePattern = FourDigitYear(PatternOf(shortDate.get(), u"yyyy-MM-dd"));
  icu::UnicodeString timePattern = PatternOf(mediumTime.get(), u"HH:mm:ss");
  NormaliseSpaces(datePattern);
  NormaliseSpaces(timePattern);
  // Built only after the separator is known, because the separator is written into the pattern.
  icu::UnicodeString timeMsPattern = WithMilliseconds(timePattern, cache.decimalSeparator);

  cache.date = MakeFormat(datePattern, locale);
  cache.time = MakeFormat(timePattern, locale);
  cache.timeMs = MakeFormat(timeMsPattern, locale);
  // Date and time are joined by one blank, and parsing with these formats expects that same blank.
  cache.dateTime = MakeFormat(datePattern + u" " + timePattern, locale);
  cache.dateTimeMs =
      timeMsPattern.isEmpty() ? nullptr : MakeFormat(datePattern + u" " + timeMsPattern, locale);
  // Cleared because toUTF8String appends to its argument.
  cache.datePattern.clear();
  cache.timePattern.clear();
  datePattern.toUTF8String(cache.datePattern);
  timePattern.toUTF8String(cache.timePattern);
  // Stored last, so the cache counts as current only after every format has been rebuilt.
  cache.generation = generation;
  return cache;
}

bool Format(icu::SimpleDateFormat* format, int32_t day, int32_t ms, std::string& out) {
  if (format == nullptr) return false;
  // Day kVLMUnixDateDelta maps to 0 ms, the ICU epoch. VLMFormatTime passes that day, so only the
  // milliseconds matter there.
  double udate = (static_cast<double>(day) - kVLMUnixDateDelta) * kVLMMsPerDay + ms;
  icu::UnicodeString text;
  format->format(udate, text);
  out.clear();
  text.toUTF8String(out);
  return true;
}

bool Parse(icu::SimpleDateFormat* format, const icu::UnicodeString& text, TVLMDayMs& out) {
  if (format == nullptr) return false;
  icu::ParsePosition position(0);
  UDate udate = format->parse(text, position);
  // A reported error and unread trailing text both reject, so "12:00:00x" fails.
  if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return false;
  if (!std::isfinite(udate)) return false;
  // Floor division keeps ms within the day before the epoch: a total of -1 gives day
  // kVLMUnixDateDelta - 1 and ms kVLMMsPerDay - 1.
  int64_t total = static_cast<int64_t>(std::floor(udate));
  int64_t day = VLMFloorDiv(total, kVLMMsPerDay) + kVLMUnixDateDelta;
  if (day < kVLMMinDayNumber || day > kVLMMaxDayNumber) return false;
  // `out` is written only after every check passes, so callers can try several formats in turn on
  // the same `out`.
  out.Day = static_cast<int32_t>(day);
  out.Ms = static_cast<int32_t>(VLMFloorMod(total, kVLMMsPerDay));
  return true;
}

icu::UnicodeString InputText(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  NormaliseSpaces(u);
  return u;
}

bool ValidDay(int32_t day) {
  return day >= kVLMMinDayNumber && day <= kVLMMaxDayNumber;
}
bool ValidMs(int32_t ms) {
  return ms >= 0 && ms < kVLMMsPerDay;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; any other whitespace makes a parse fail.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "1e+20" -> "1E20", "1e-05" -> "1E-5"; the decimal point becomes the regional separator.
std::string Regionalise(std::string_view plain, const std::string& separator) {
  std::string out;
  // Everything before 'e' is the mantissa; without an 'e' the whole text is the mantissa.
  size_t e = plain.find('e');
  std::string_view mantissa = plain.substr(0, e);
  for (char c : mantissa) {
    if (c == '.')
      out += separator;
    else
      out += c;
  }
  if (e != std::string_view::npos) {
    out += 'E';
    std::string_view exponent = plain.substr(e + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      if (exponent[0] == '-') out += '-';
      exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
    out += exponent;
  }
  return out;
}

bool ParsePlainReal(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The whole text must be consumed, so any trailing character fails.
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::string VLMDecimalSeparator() {
  return Formats().decimalSeparator;
}

std::string VLMFormatReal(double value, bool asSingle) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  std::to_chars_result r;
  if (asSingle) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    double back = 0;
    // Tries 15 significant digits first. 0.1 reads back exactly. 0.1 + 0.2 gives "0.3", which
    // reads back as a different double, so the shortest exact text "0.30000000000000004" is used
    // instead.
    if (!ParsePlainReal(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)), back) ||
        back != value)
      r = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest exact text
  }
  return Regionalise(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)),
                     Formats().decimalSeparator);
}

bool VLMParseReal(std::string_view text, double& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::string plain(text);
  const std::string& separator = Formats().decimalSeparator;
  // Only the first separator is replaced, so a second one makes the parse fail. A "." is left
  // alone and accepted as well.
  if (separator != ".") {
    size_t at = plain.find(separator);
    if (at != std::string::npos) plain.replace(at, separator.size(), ".");
  }
  // Only digits may start the number: from_chars would take "inf" and "nan".
  char first = plain[0];
  // Also catches a second sign, since one was already removed: "--5" fails.
  if (!((first >= '0' && first <= '9') || first == '.')) return false;
  double parsed = 0;
  if (!ParsePlainReal(plain, parsed)) return false;
  // The sign is applied after parsing, so "-0" yields negative zero.
  value = negative ? -parsed : parsed;
  return true;
}

bool VLMParseInteger(std::string_view text, int64_t& value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A second sign or a blank after the sign is rejected here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, 10);
  if (ec != std::errc() || ptr != end) return false;
  if (negative) {
    // The negative range reaches one further than the positive range: "-9223372036854775808"
    // becomes INT64_MIN, while "9223372036854775808" fails.
    if (magnitude > uint64_t{1} << 63) return false;
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool VLMFormatShortDate(int32_t day, std::string& out) {
  return ValidDay(day) && Format(Formats().date.get(), day, 0, out);
}

bool VLMFormatTime(int32_t ms, std::string& out) {
  if (!ValidMs(ms)) return false;
  TFormats& f = Formats();
  // Whole seconds use the plain time format. Other times use the millisecond format when it
  // exists; without it the fraction is not written.
  return Format(ms % 1000 != 0 && f.timeMs ? f.timeMs.get() : f.time.get(), kVLMUnixDateDelta, ms,
                out);
}

bool VLMFormatDateTime(int32_t day, int32_t ms, std::string& out) {
  if (!ValidDay(day) || !ValidMs(ms)) return false;
  TFormats& f = Formats();
  // At midnight only the date is written, and VLMParseDateTime reads it back through its date-only
  // attempt.
  if (ms == 0) return Format(f.date.get(), day, 0, out);
  return Format(ms % 1000 != 0 && f.dateTimeMs ? f.dateTimeMs.get() : f.dateTime.get(), day, ms,
                out);
}

bool VLMParseShortDate(std::string_view text, int32_t& day) {
  TVLMDayMs parsed;
  if (!Parse(Formats().date.get(), InputText(text), parsed)) return false;
  day = parsed.Day;
  return true;
}

bool VLMParseTime(std::string_view text, int32_t& ms) {
  TFormats& f = Formats();
  icu::UnicodeString input = InputText(text);
  TVLMDayMs parsed;
  // The plain format is tried first. Text with a fraction fails it and is then read by the
  // millisecond format.
  if (!Parse(f.time.get(), input, parsed) && !Parse(f.timeMs.get(), input, parsed)) return false;
  ms = parsed.Ms;
  return true;
}

bool VLMParseDateTime(std::string_view text, TVLMDayMs& out) {
  TFormats& f = Formats();
  icu::UnicodeString input = InputText(text);
  // Tried in this order, and the first format that takes the whole text wins.
  return Parse(f.dateTime.get(), input, out) || Parse(f.dateTimeMs.get(), input, out) ||
         Parse(f.date.get(), input, out);
}

std::string VLMShortDatePattern() {
  return Formats().datePattern;
}
std::string VLMTimePattern() {
  return Formats().timePattern;
}

}  // namespace vlm
