// Tests of date patterns: compiling (longest token first, quotes, case), formatting every token
// kind, parsing with the consumption rules and its errors, the result type and the maximum
// formatted length.
#include "engine/sql/date_formater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tables/date_time_number.h"
#include "value_test_support.h"

namespace vlm {
namespace {

using vlm::testing::RaisesVLM;
using vlm::testing::ScopedEngineLocale;

// Builds the date-time number for a calendar moment from a day number and a millisecond count. A
// failed encode only records a non-fatal test failure, and the function still returns a number.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  int32_t dayNumber = 0, ms = 0;
  EXPECT_TRUE(EncodeDayNumber(year, month, day, dayNumber));
  EXPECT_TRUE(EncodeTimeMs(hour, minute, second, 0, ms));
  return DayMsToDateTimeNumber(dayNumber, ms);
}

// "kind:text" for each compiled token.
std::vector<std::string> Compiled(const char* pattern) {
  // Each compiled token becomes "kind:text", so the expectations check both how a run of the
  // pattern was classified and which characters it kept.
  std::vector<std::string> out;
  TDateFormater formater(pattern);
  for (const TDateFormatToken& t : formater.Tokens())
    out.push_back(std::to_string(t.Kind) + ":" + t.Text);
  return out;
}

TEST(DateFormater, CompilesLongestTokenFirst) {
  using V = std::vector<std::string>;
  // Matching ignores case but keeps the written text. "yyyy" gets the same kind as "YYYY" below,
  // and four letters are taken before the two-letter year can match.
  EXPECT_EQ(Compiled("yyyy-mm-dd"), (V{"0:yyyy", "26:-", "6:mm", "26:-", "10:dd"}));
  EXPECT_EQ(Compiled("DDD"), (V{"9:DDD"}));
  EXPECT_EQ(Compiled("DD.MM.YYYY HH24:NN:SS"), (V{"10:DD", "26:.", "6:MM", "26:.", "0:YYYY", "26: ",
                                                  "16:HH24", "26::", "21:NN", "26::", "23:SS"}));
  // Greedy matching splits "MONDAY" into MON and DAY once "Month" has been taken. No token spans
  // the whole word.
  EXPECT_EQ(Compiled("MonthMONDAY"), (V{"4:Month", "5:MON", "11:DAY"}));
  // Each hour form is tried longest first. HH12 wins over H12, and H12 and H24 win over the bare H
  // that follows them. AMPM is matched as one token.
  EXPECT_EQ(Compiled("HH12H12H24HAMPM"), (V{"15:HH12", "18:H12", "19:H24", "20:H", "25:AMPM"}));
  EXPECT_EQ(Compiled("YEAR YY Q RM DY DW D M N S"),
            (V{"2:YEAR", "26: ", "1:YY", "26: ", "3:Q", "26: ", "8:RM", "26: ", "12:DY",
               "26: ", "13:DW", "26: ", "14:D", "26: ", "7:M", "26: ", "22:N", "26: ", "24:S"}));
  // Quotes: the other kind is literal inside; an unclosed quote runs to the end.
  EXPECT_EQ(Compiled("'Day' DD"), (V{"26:Day ", "10:DD"}));
  // Inside double quotes the apostrophe is plain text. The single quote before x is never closed,
  // so it takes the double quote and y as literal text up to the end.
  EXPECT_EQ(Compiled("\"it's\"Q'x\"y"), (V{"26:it's", "3:Q", "26:x\"y"}));
  // Characters that start no token gather into one literal.
  EXPECT_EQ(Compiled("xi\xc3\xa9"
                     "D"),
            (V{"26:xi\xc3\xa9", "14:D"}));
  // An empty pattern compiles to no tokens at all.
  EXPECT_TRUE(Compiled("").empty());
}

// One row of the formatting table: a pattern and the exact text it must produce for the fixed
// moment.
struct FormatCase {
  const char* pattern;
  const char* expected;
};

class DateFormatting : public ::testing::TestWithParam<FormatCase> {};

// 5 March 2004, a Friday, 14:07:09.
TEST_P(DateFormatting, FormatsTheSameMoment) {
  // The names that MONTH, MON, DAY and DDD produce depend on the engine locale, so it is fixed
  // here to keep the expected English text stable.
  ScopedEngineLocale locale("en_US");
  EXPECT_EQ(TDateFormater(GetParam().pattern).Format(At(2004, 3, 5, 14, 7, 9)), GetParam().expected)
      << GetParam().pattern;
}

// Worked values for 5 March 2004 at 14:07:09. RM for month 3 is "III". Under HH with AMPM, hour 14
// shows as "02 PM". Q for March is 1. DY is 31 + 29 + 5 = 65, since 2004 is a leap year. The
// single-letter tokens M, D, H24, N and S are not zero-padded, which gives "3/5 14:7:9". Quoted
// token names come out as text.
INSTANTIATE_TEST_SUITE_P(
    Table, DateFormatting,
    ::testing::Values(FormatCase{"DD.MM.YYYY HH24:NN:SS", "05.03.2004 14:07:09"},
                      FormatCase{"RM", "III"}, FormatCase{"HH AMPM", "02 PM"},
                      FormatCase{"DW", "5"}, FormatCase{"Q", "1"}, FormatCase{"DY", "65"},
                      FormatCase{"yyyy-mm-dd", "2004-03-05"}, FormatCase{"'Day' DD", "Day 05"},
                      FormatCase{"YY/YEAR", "04/2004"}, FormatCase{"M/D H24:N:S", "3/5 14:7:9"},
                      FormatCase{"HH12 H12 H", "02 2 2"},
                      FormatCase{"MONTH MON DAY DDD", "March Mar Friday Fri"},
                      FormatCase{"\"DD\" 'HH'", "DD HH"}));

TEST(DateFormater, FormatsEdgesOfTheCalendar) {
  // One pattern covering every numeric token, reused across the bounds of the supported range.
  TDateFormater pattern("YYYY-MM-DD HH24:NN:SS DY DW Q RM HH AMPM");
  // The first supported day, 1 January of year 1, at midnight.
  EXPECT_EQ(pattern.Format(At(1, 1, 1)), "0001-01-01 00:00:00 1 1 1 I 00 AM");
  // The last supported second. Its day of the year is 365 because 9999 is not a leap year.
  EXPECT_EQ(pattern.Format(At(9999, 12, 31, 23, 59, 59)), "9999-12-31 23:59:59 365 5 4 XII 11 PM");
  // Noon shows as "00 PM" under HH. The day of the year is 366 because 2004 is a leap year.
  EXPECT_EQ(pattern.Format(At(2004, 12, 31, 12, 0, 0)), "2004-12-31 12:00:00 366 5 4 XII 00 PM");
  // Before 1899 the date-time number is negative; a fraction still counts forward in the day.
  EXPECT_EQ(pattern.Format(At(1850, 7, 4, 6, 30, 0)), "1850-07-04 06:30:00 185 4 3 VII 06 AM");
}

// The same name tokens give German names under de_DE. The expected text holds non-ASCII bytes as
// they are encoded.
TEST(DateFormater, RegionalNamesFollowTheLocale) {
  ScopedEngineLocale locale("de_DE");
  TDateFormater pattern("DAY, D. MONTH YYYY");
  EXPECT_EQ(pattern.Format(At(2004, 3, 5)), "Freitag, 5. M\xc3\xa4rz 2004");
}

TEST(DateFormater, FormatErrors) {
  TDateFormater pattern("DD.MM.YYYY");
  // Every out-of-range or non-numeric input reports the same cast error rather than producing a
  // text.
  const char* castText = "Cannot cast from 'DATETIME' to 'STRING'";
  // One day before the first supported date and one day after the last are both refused, and so is
  // NaN.
  EXPECT_TRUE(RaisesVLM([&] { pattern.Format(At(1, 1, 1) - 1); }, 30051, castText));
  EXPECT_TRUE(RaisesVLM([&] { pattern.Format(At(9999, 12, 31) + 1); }, 30051, castText));
  EXPECT_TRUE(RaisesVLM([&] { pattern.Format(std::nan("")); }, 30051, castText));
  // A token vector is built directly with a kind value past those the compile tests produce, which
  // bypasses pattern compiling.
  TDateFormater unknown(std::vector<TDateFormatToken>{{static_cast<TDateFormatKind>(27), "?"}});
  // This failure is a plain std::runtime_error, not an engine error, so RaisesVLM cannot be used
  // and it is caught by hand.
  try {
    // Zero is a valid moment, so only the unknown kind can make this call raise.
    unknown.Format(0);
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown DateFormatType");
  }
}

// One row of the parsing table: pattern, input text and the date-time number it must yield.
struct ParseCase {
  const char* pattern;
  const char* text;
  double expected;
};

class DateParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DateParsing, ReadsTheMoment) {
  const ParseCase& c = GetParam();
  // EXPECT_DOUBLE_EQ tolerates the rounding left in day fractions such as 7/86400.
  EXPECT_DOUBLE_EQ(TDateFormater(c.pattern).Parse(c.text), c.expected)
      << c.pattern << " / " << c.text;
}

// Two-digit years: "04" gives 2004, "30" gives 1930 and "29" gives 2029. Single-letter fields read
// "15" as two digits because its second character is a digit, and "5." as one. For AM and PM, 07
// PM gives 19 hours, 12 AM gives 0 and 12 PM gives 12. A pattern without a date part yields only
// the day fraction, and "DD.MM" alone yields 0.0. Literals skip by length, not by content: 'at'
// consumes "am", and the two-byte literal consumes a different two-byte character. Quarter 2
// stands for month 4.
INSTANTIATE_TEST_SUITE_P(
    Table, DateParsing,
    ::testing::Values(ParseCase{"DD/MM/YY", "05/03/04", At(2004, 3, 5)},
                      ParseCase{"DD/MM/YY", "05/03/30", At(1930, 3, 5)},
                      ParseCase{"DD/MM/YY", "05/03/29", At(2029, 3, 5)},
                      ParseCase{"YYYY-MM-DD HH24:NN:SS", "2004-03-05 14:07:09",
                                At(2004, 3, 5, 14, 7, 9)},
                      ParseCase{"YEAR.MM.DD", "2004.03.05", At(2004, 3, 5)},
                      // One or two characters: two when the second is a digit.
                      ParseCase{"D.M.YYYY", "5.3.2004", At(2004, 3, 5)},
                      ParseCase{"D.M.YYYY", "15.11.2004", At(2004, 11, 15)},
                      ParseCase{"H24:N:S", "9:5:7", 9 / 24.0 + 5 / 1440.0 + 7 / 86400.0},
                      // AM and PM, applied after all fields, in either case.
                      ParseCase{"HH:NN AMPM", "07:05 PM", 19 / 24.0 + 5 / 1440.0},
                      ParseCase{"HH:NN AMPM", "07:05 am", 7 / 24.0 + 5 / 1440.0},
                      ParseCase{"HH12:NN AMPM", "12:30 AM", 30 / 1440.0},
                      ParseCase{"HH12:NN AMPM", "12:30 PM", 12 / 24.0 + 30 / 1440.0},
                      ParseCase{"AMPM HH", "pm 3", 15 / 24.0},
                      // No date part: 30 December 1899.
                      ParseCase{"HH24:NN", "14:07", 14 / 24.0 + 7 / 1440.0},
                      ParseCase{"DD.MM", "05.03", 0.0},
                      // Name tokens and literals skip their own length.
                      ParseCase{"MONTH MM/DD/YYYY", "March 03/05/2004", At(2004, 3, 5)},
                      // A name sets no field, so without a month there is no date part.
                      ParseCase{"MONTH DD YYYY", "March 05 2004", 0.0},
                      ParseCase{"DDD, DD.MM.YYYY", "Fri, 05.03.2004", At(2004, 3, 5)},
                      ParseCase{"'at' DD.MM.YYYY", "am 05.03.2004", At(2004, 3, 5)},
                      ParseCase{"\xc3\xa9 DD.MM.YYYY", "\xc3\xa0 05.03.2004", At(2004, 3, 5)},
                      // A quarter stands for its first month; a month field wins.
                      ParseCase{"Q YYYY DD", "2 2004 05", At(2004, 4, 5)},
                      ParseCase{"Q MM YYYY DD", "2 06 2004 05", At(2004, 6, 5)}));

// Round trips cover both ends of the range, a negative number before 1899 and a leap day. At
// second resolution nothing is lost.
TEST(DateFormater, FormatThenParseRoundTrips) {
  TDateFormater pattern("DD.MM.YYYY HH24:NN:SS");
  for (double moment : {At(2004, 3, 5, 14, 7, 9), At(1, 1, 1), At(9999, 12, 31, 23, 59, 59),
                        At(1850, 7, 4, 6, 30, 1), At(2000, 2, 29, 0, 0, 1)})
    EXPECT_DOUBLE_EQ(pattern.Parse(pattern.Format(moment)), moment);
}

// One row of the parse error table: pattern, input, the expected engine error code and the
// message.
struct ParseErrorCase {
  const char* pattern;
  const char* text;
  int code;
  const char* message;
};

class DateParseErrors : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(DateParseErrors, Raise) {
  const ParseErrorCase& c = GetParam();
  // A temporary formater parses each input. The error is expected from Parse, never from compiling
  // the pattern.
  EXPECT_TRUE(RaisesVLM([&] { TDateFormater(c.pattern).Parse(c.text); }, c.code, c.message))
      << c.pattern << " / " << c.text;
}

// Only a wrong two-letter word gives the AM/PM error; a single "P" fails as a cast instead. The
// type in each cast message follows the pattern's result type: TIME, DATE, or DATETIME for
// "DD.MM.YYYY HH24". Inputs refused here include month 13, 31 February, a non-digit inside a year,
// a year that is too short, a leading space, non-ASCII digits, hour 25 with or without PM, and
// quarter 5.
INSTANTIATE_TEST_SUITE_P(
    Table, DateParseErrors,
    ::testing::Values(
        ParseErrorCase{"HH:NN AMPM", "07:05 XM", 30129, "AM/PM word expected, but 'XM' found"},
        ParseErrorCase{"HH:NN AMPM", "07:05 P", 30051, "Cannot cast from 'STRING' to 'TIME'"},
        ParseErrorCase{"MM/DD/YY", "13/01/30", 30051, "Cannot cast from 'STRING' to 'DATE'"},
        ParseErrorCase{"DD.MM.YYYY", "31.02.2004", 30051, "Cannot cast from 'STRING' to 'DATE'"},
        ParseErrorCase{"DD.MM.YYYY", "05.03.20x4", 30051, "Cannot cast from 'STRING' to 'DATE'"},
        ParseErrorCase{"DD.MM.YYYY", "05.03.20", 30051, "Cannot cast from 'STRING' to 'DATE'"},
        ParseErrorCase{"DD.MM.YYYY", " 5.03.2004", 30051, "Cannot cast from 'STRING' to 'DATE'"},
        ParseErrorCase{"DD.MM.YYYY", "05.03.\xd9\xa2\xd9\xa0\xd9\xa0\xd9\xa4", 30051,
                       "Cannot cast from 'STRING' to 'DATE'"},
        ParseErrorCase{"HH24:NN", "25:00", 30051, "Cannot cast from 'STRING' to 'TIME'"},
        ParseErrorCase{"HH:NN AMPM", "25:00 PM", 30051, "Cannot cast from 'STRING' to 'TIME'"},
        ParseErrorCase{"DD.MM.YYYY HH24", "05.03.2004 1x", 30051,
                       "Cannot cast from 'STRING' to 'DATETIME'"},
        ParseErrorCase{"Q YYYY DD", "5 2004 05", 30051, "Cannot cast from 'STRING' to 'DATE'"}));

TEST(DateFormater, ResultType) {
  // Only time tokens give Time, and only date tokens, including Q and D, give Date.
  EXPECT_EQ(TDateFormater("HH24:NN:SS").ResultType(), TVLMColumnType::Time);
  EXPECT_EQ(TDateFormater("HH12 AMPM").ResultType(), TVLMColumnType::Time);
  EXPECT_EQ(TDateFormater("DD.MM.YYYY").ResultType(), TVLMColumnType::Date);
  EXPECT_EQ(TDateFormater("YYYY Q D").ResultType(), TVLMColumnType::Date);
  // Mixing date and time tokens gives DateTime. So does a pattern with no field token at all,
  // literal or empty.
  EXPECT_EQ(TDateFormater("DD HH").ResultType(), TVLMColumnType::DateTime);
  EXPECT_EQ(TDateFormater("'only text'").ResultType(), TVLMColumnType::DateTime);
  EXPECT_EQ(TDateFormater("").ResultType(), TVLMColumnType::DateTime);
}

TEST(DateFormater, MaxLength) {
  // Name lengths vary with the locale, so MaxLength is measured under en_US to keep these numbers
  // fixed.
  ScopedEngineLocale locale("en_US");
  EXPECT_EQ(TDateFormater("DD.MM.YYYY").MaxLength(), 10);
  // Worked: 2 + 1 + 2 + 1 + 2 for the time fields, then 1 for the space and 2 for AMPM, makes 11.
  EXPECT_EQ(TDateFormater("HH24:NN:SS AMPM").MaxLength(), 11);
  EXPECT_EQ(TDateFormater("YEAR RM Q DY DW").MaxLength(), 4 + 1 + 4 + 1 + 1 + 1 + 3 + 1 + 2);
  // For MONTH and DAY the bound is the longest name the locale offers.
  EXPECT_EQ(TDateFormater("MONTH").MaxLength(), 9);  // September
  EXPECT_EQ(TDateFormater("DAY").MaxLength(), 9);    // Wednesday
  // 3 for MON, 1 for the space and 3 for DDD makes 7.
  EXPECT_EQ(TDateFormater("MON DDD").MaxLength(), 7);
  // Literal text counts bytes, so two two-byte characters and one ASCII letter give 5.
  EXPECT_EQ(TDateFormater("'\xc3\xa9t\xc3\xa9'").MaxLength(), 5);  // bytes
}

TEST(DateFormater, MaxLengthBoundsEveryFormattedText) {
  // The bound is checked against real output in locales whose names differ in length.
  for (const char* name : {"en_US", "de_DE", "fr_FR", "ru_RU"}) {
    ScopedEngineLocale locale(name);
    // The pattern holds every variable-length token, so any token whose bound is too small shows
    // up as an overflow.
    TDateFormater pattern("DAY DDD MONTH MON DY Q RM HH AMPM D M H N S YY");
    // MaxLength is taken inside the locale scope, so it matches the names used by Format below.
    const int32_t max = pattern.MaxLength();
    // 13:05:07 puts the hour in PM and gives one-digit minutes and seconds. Starting on 1 January
    // of a leap year, the 366 steps cover every day of 2004.
    double first = At(2004, 1, 1, 13, 5, 7);
    for (int day = 0; day < 366; ++day)
      ASSERT_LE(static_cast<int32_t>(pattern.Format(first + day).size()), max)
          << name << " " << day;
  }
}

}  // namespace
}  // namespace vlm
