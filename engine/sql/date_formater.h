// TDateFormater: date patterns such as DD.MM.YYYY HH24:NN:SS, compiled once.
//
// The SQL functions TOSTRING and TODATE format date-time numbers as text and parse text into
// them with a pattern; each function node compiles its pattern once into a list of tokens.
// Compiling never fails: anything that is no pattern token is literal text. Month and day
// names come from the engine's format locale (locale_settings.h) through ICU; everything else
// (digits, Roman months, AM/PM) is the same in every locale.
//
// A compiled pattern is immutable and may be used by several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tables/data_types.h"

namespace vlm {

// Pattern token kinds, in table order: on equal length the earlier one wins.
enum TDateFormatKind : uint8_t {
  dfYYYY = 0,
  dfYY = 1,
  dfYEAR = 2,
  dfQ = 3,
  dfMONTH = 4,
  dfMON = 5,
  dfMM = 6,
  dfM = 7,
  dfRM = 8,
  dfDDD = 9,
  dfDD = 10,
  dfDAY = 11,
  dfDY = 12,
  dfDW = 13,
  dfD = 14,
  dfHH12 = 15,
  dfHH24 = 16,
  dfHH = 17,
  dfH12 = 18,
  dfH24 = 19,
  dfH = 20,
  dfNN = 21,
  dfN = 22,
  dfSS = 23,
  dfS = 24,
  dfAMPM = 25,
  dfLiteral = 26,
};

struct TDateFormatToken {
  TDateFormatKind Kind = dfLiteral;
  // The pattern letters as written, or the literal text (quotes removed).
  std::string Text;
};

class TDateFormater {
 public:
  explicit TDateFormater(std::string_view pattern);
  // A pattern built from tokens directly (no compiling).
  explicit TDateFormater(std::vector<TDateFormatToken> tokens) : tokens_(std::move(tokens)) {}

  const std::vector<TDateFormatToken>& Tokens() const { return tokens_; }

  // Formats a date-time number. A date outside 0001-01-01..9999-12-31 raises "Cannot cast
  // from 'DATETIME' to 'STRING'" (30051); a token kind above 26 raises the plain error
  // "Unknown DateFormatType".
  std::string Format(double dateTimeNumber) const;

  // Parses text into a date-time number. AMPM over anything but AM or PM raises "AM/PM word
  // expected, but '%s' found" (30129); a digit field that is no number, text that runs out, or
  // a date or time that does not exist raises "Cannot cast from 'STRING' to '%s'" (30051)
  // with the pattern's result type.
  double Parse(std::string_view text) const;

  // TIME when every pattern token is a time token (HH12..AMPM), DATE when every one is a date
  // token (YYYY..D), DATETIME otherwise; literal text does not count.
  TVLMColumnType ResultType() const;

  // The most bytes Format can write in the current format locale.
  int32_t MaxLength() const;

 private:
  std::vector<TDateFormatToken> tokens_;
};

}  // namespace vlm
