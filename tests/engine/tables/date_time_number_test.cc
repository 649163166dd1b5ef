// Day numbers, milliseconds and the date-time number; the 80-bit extended real codec.
#include "engine/tables/date_time_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/tables/extended_real.h"

namespace vlm {
namespace {

TEST(DateTimeNumberTest, FixedPoints) {
  int32_t day = 0;
  // Day 1 is 0001-01-01, and 693594 is 1899-12-30, the day that date-time number 0.0 maps to
  // below.
  ASSERT_TRUE(EncodeDayNumber(1899, 12, 30, day));
  EXPECT_EQ(day, 693594);
  ASSERT_TRUE(EncodeDayNumber(1, 1, 1, day));
  EXPECT_EQ(day, 1);
  ASSERT_TRUE(EncodeDayNumber(9999, 12, 31, day));
  EXPECT_EQ(day, kVLMMaxDayNumber);
  ASSERT_TRUE(EncodeDayNumber(1970, 1, 1, day));
  EXPECT_EQ(day, kVLMUnixDateDelta);
  ASSERT_TRUE(EncodeDayNumber(2004, 1, 15, day));
  EXPECT_EQ(day, 693594 + 38001);  // 38001 days after 1899-12-30

  int32_t ms = 0;
  ASSERT_TRUE(EncodeTimeMs(12, 0, 0, 0, ms));
  EXPECT_EQ(ms, 43200000);
  ASSERT_TRUE(EncodeTimeMs(23, 59, 59, 999, ms));
  EXPECT_EQ(ms, kVLMMsPerDay - 1);
}

TEST(DateTimeNumberTest, InvalidDatesAndTimesAreRefused) {
  int32_t out = 0;
  EXPECT_FALSE(EncodeDayNumber(1900, 2, 29, out));  // not a leap year
  EXPECT_TRUE(EncodeDayNumber(2000, 2, 29, out));
  EXPECT_FALSE(EncodeDayNumber(2004, 13, 1, out));
  EXPECT_FALSE(EncodeDayNumber(2004, 4, 31, out));
  EXPECT_FALSE(EncodeDayNumber(0, 1, 1, out));
  EXPECT_FALSE(EncodeDayNumber(10000, 1, 1, out));
  EXPECT_FALSE(EncodeTimeMs(24, 0, 0, 0, out));
  EXPECT_FALSE(EncodeTimeMs(0, 60, 0, 0, out));
  EXPECT_FALSE(EncodeTimeMs(0, 0, 60, 0, out));
}

TEST(DateTimeNumberTest, EveryCalendarDayRoundTrips) {
  // expected counts consecutive days from 1, so every date must be exactly one more than the
  // previous one, with no gaps or repeats across the years.
  int32_t expected = 1;
  for (int year = 1; year <= 9999; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int d = 1; d <= DaysInMonth(year, month); ++d, ++expected) {
        int32_t day = 0;
        ASSERT_TRUE(EncodeDayNumber(year, month, d, day));
        ASSERT_EQ(day, expected);
        TVLMCivilDate back = DecodeDayNumber(day);
        ASSERT_EQ(back.Year, year);
        ASSERT_EQ(back.Month, month);
        ASSERT_EQ(back.Day, d);
      }
  EXPECT_EQ(expected - 1, kVLMMaxDayNumber);
}

TEST(DateTimeNumberTest, DateTimeNumberSplitsWithFloorDivision) {
  struct Case {
    double x;
    int32_t day;
    int32_t ms;
  } cases[] = {
      {0.0, 693594, 0},
      {0.5, 693594, 43200000},
      {1.25, 693595, 21600000},
      {-1.25, 693592, 64800000},  // before 1899: still a time of day within 0..86399999
      {-0.5, 693593, 43200000},
      {38001.75, 731595, 64800000},
      {0.99999999999, 693595, 0},  // rounds up to the next midnight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    TVLMDayMs parts;
    ASSERT_TRUE(DateTimeNumberToDayMs(c.x, parts));
    EXPECT_EQ(parts.Day, c.day);
    EXPECT_EQ(parts.Ms, c.ms);
  }
  EXPECT_DOUBLE_EQ(DayMsToDateTimeNumber(693592, 64800000), -1.25);
  EXPECT_DOUBLE_EQ(DayMsToDateTimeNumber(731595, 64800000), 38001.75);

  TVLMDayMs parts;
  EXPECT_FALSE(DateTimeNumberToDayMs(std::numeric_limits<double>::infinity(), parts));
  EXPECT_FALSE(DateTimeNumberToDayMs(std::nan(""), parts));
  // Infinity, NaN and 3e9 days all lie outside the day-number range, so the split refuses them.
  EXPECT_FALSE(DateTimeNumberToDayMs(3e9, parts));
}

TEST(DateTimeNumberTest, MillisecondsRoundToNearest) {
  TVLMDayMs parts;
  // 1000.4 ms rounds down to 1000 and 1000.6 rounds up to 1001.
  ASSERT_TRUE(DateTimeNumberToDayMs(1000.4 / kVLMMsPerDay, parts));
  EXPECT_EQ(parts.Ms, 1000);
  ASSERT_TRUE(DateTimeNumberToDayMs(1000.6 / kVLMMsPerDay, parts));
  EXPECT_EQ(parts.Ms, 1001);
}

TEST(ExtendedRealTest, KnownEncodings) {
  struct Case {
    double value;
    // Each encoding is 8 little-endian mantissa bytes with an explicit integer bit, then 2 bytes
    // of sign and biased exponent. For -2.5 that is 1.01b × 2^1: mantissa 0xA0 in the top byte,
    // exponent 0x4000, with the sign making 0xC000.
    uint8_t bytes[10];
  } cases[] = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.5, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xC0}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t out[10];
    EncodeExtended(c.value, out);
    EXPECT_EQ(std::memcmp(out, c.bytes, 10), 0);
    double back = 0;
    ASSERT_TRUE(DecodeExtended(c.bytes, back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(ExtendedRealTest, DoublesRoundTripExactly) {
  for (double v : {3.141592653589793, -1e-300, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -0.0,
                   123456789.125, 1e308, 0.1}) {
    uint8_t out[10];
    EncodeExtended(v, out);
    double back = 1;
    ASSERT_TRUE(DecodeExtended(out, back)) << v;
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  uint8_t out[10];
  // NaN only has to decode as some NaN; its payload bits are not compared.
  EncodeExtended(std::nan(""), out);
  double back = 0;
  ASSERT_TRUE(DecodeExtended(out, back));
  EXPECT_TRUE(std::isnan(back));
}

TEST(ExtendedRealTest, UndefinedOrOversizedEncodingsAreRefused) {
  double value = 0;
  const uint8_t unnormal[10] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};  // integer bit clear
  const uint8_t pseudoInfinity[10] = {0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F};
  // Exponent 0x7FFE is the largest finite extended exponent, far beyond any double, so decoding it
  // is refused rather than becoming infinity.
  const uint8_t tooLarge[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F};  // 2^16383
  EXPECT_FALSE(DecodeExtended(unnormal, value));
  EXPECT_FALSE(DecodeExtended(pseudoInfinity, value));
  EXPECT_FALSE(DecodeExtended(tooLarge, value));
  // This is an extended denormal far below any double, and it decodes to 0.0 instead of being
  // refused.
  const uint8_t tiny[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // a denormal far below doubles
  ASSERT_TRUE(DecodeExtended(tiny, value));
  EXPECT_EQ(value, 0.0);
}

}  // namespace
}  // namespace vlm
