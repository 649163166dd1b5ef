// Day numbers, milliseconds of the day and the date-time number.
//
// Dates are stored as a day number (1 = 1 January 0001 in the proleptic Gregorian calendar, so
// 30 December 1899 is 693594) and times as milliseconds since midnight. The date-time number
// is the platform's real-valued form: days since 30 December 1899, the fraction being the time
// of day. Conversions go through a (day, milliseconds) pair with floor division and 64-bit
// intermediates, so dates before 1899 work and the milliseconds always stay in one day.
// Kept apart from the value type because the record layer, the SQL lexer and the date patterns
// all need the same arithmetic.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vlm {

inline constexpr int32_t kVLMMsPerDay = 86400000;
// Day number of 30 December 1899, the zero of the date-time number.
inline constexpr int32_t kVLMDateDelta = 693594;
// Day number of 1 January 1970, the zero of Unix time.
inline constexpr int32_t kVLMUnixDateDelta = 719163;
// The empty date: no date at all. It converts to empty text and to false.
inline constexpr int32_t kVLMEmptyDate = std::numeric_limits<int32_t>::min();
// Day numbers that name a calendar date with a four-digit year (0001-01-01 .. 9999-12-31).
inline constexpr int32_t kVLMMinDayNumber = 1;
inline constexpr int32_t kVLMMaxDayNumber = 3652059;

struct TVLMDayMs {
  int32_t Day = 0;
  int32_t Ms = 0;
  friend bool operator==(const TVLMDayMs&, const TVLMDayMs&) = default;
};

// Floor division and modulo for the millisecond carry.
constexpr int64_t VLMFloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr int64_t VLMFloorMod(int64_t a, int64_t b) {
  return a - VLMFloorDiv(a, b) * b;
}

// Splits a date-time number into day number and milliseconds (rounded to the nearest, ties to
// even). False when the number is not finite or its day does not fit 32 bits.
inline bool DateTimeNumberToDayMs(double x, TVLMDayMs& out) {
  if (!std::isfinite(x)) return false;
  double whole = std::floor(x);
  if (whole < -4.0e9 || whole > 4.0e9) return false;
  double ms = std::nearbyint((x - whole) * kVLMMsPerDay);  // x - whole is exact
  int64_t day = static_cast<int64_t>(whole) + kVLMDateDelta;
  int64_t msInt = static_cast<int64_t>(ms);
  day += VLMFloorDiv(msInt, kVLMMsPerDay);
  msInt = VLMFloorMod(msInt, kVLMMsPerDay);
  if (day < std::numeric_limits<int32_t>::min() || day > std::numeric_limits<int32_t>::max())
    return false;
  out.Day = static_cast<int32_t>(day);
  out.Ms = static_cast<int32_t>(msInt);
  return true;
}

inline double DayMsToDateTimeNumber(int32_t day, int32_t ms) {
  return static_cast<double>(static_cast<int64_t>(day) - kVLMDateDelta) +
         static_cast<double>(ms) / kVLMMsPerDay;
}

constexpr bool IsLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int DaysInMonth(int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day number of a proleptic Gregorian date, without range checks (400-year eras).
constexpr int64_t DayNumberOfCivil(int64_t year, int month, int day) {
  int64_t y = month <= 2 ? year - 1 : year;
  int64_t era = VLMFloorDiv(y, 400);
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Day 0 of the shifted calendar is 1 March of year 0; 0001-01-01 is day 1 here.
  return era * 146097 + dayOfEra - 305;
}

// Day number of a valid calendar date with year 1..9999; false for an invalid date.
constexpr bool EncodeDayNumber(int year, int month, int day, int32_t& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  out = static_cast<int32_t>(DayNumberOfCivil(year, month, day));
  return true;
}

struct TVLMCivilDate {
  int64_t Year = 0;
  int Month = 0;
  int Day = 0;
};

constexpr TVLMCivilDate DecodeDayNumber(int64_t dayNumber) {
  int64_t z = dayNumber + 305;
  int64_t era = VLMFloorDiv(z, 146097);
  int64_t dayOfEra = z - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t mp = (5 * dayOfYear + 2) / 153;
  TVLMCivilDate out;
  out.Day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  out.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.Year = yearOfEra + era * 400 + (out.Month <= 2 ? 1 : 0);
  return out;
}

// Milliseconds since midnight of a valid time of day; false when a part is out of range.
constexpr bool EncodeTimeMs(int hour, int minute, int second, int ms, int32_t& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
      ms > 999)
    return false;
  out = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
  return true;
}

struct TVLMTimeOfDay {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Ms = 0;
};

// For milliseconds in 0..86399999.
constexpr TVLMTimeOfDay DecodeTimeMs(int32_t ms) {
  TVLMTimeOfDay t;
  t.Ms = ms % 1000;
  ms /= 1000;
  t.Second = ms % 60;
  ms /= 60;
  t.Minute = ms % 60;
  t.Hour = ms / 60;
  return t;
}

}  // namespace vlm
