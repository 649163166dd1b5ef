// Conversions between storage types: the rule table, the digit forms of dates, regional
// formats in pinned locales, round trips through text, and a sweep over every pair of types
// that checks each pair either converts or raises the right error without leaking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/sql/regional_formats.h"
#include "engine/sql/variant.h"
#include "engine/streams/memory_manager.h"
#include "value_test_support.h"

namespace vlm {
namespace {

using S = TVLMStorageType;
using testing::RaisesVLM;
using testing::ScopedEngineLocale;

// Used as the day number of 2004-01-15 in the date assertions throughout this file.
constexpr int32_t kJan15th2004 = 731595;  // 2004-01-15

// Builds a String variant from UTF-8 text. Empty text yields Null, which the reals test relies on.
TVLMVariant Text(const std::string& text) {
  TVLMVariant v;
  v.SetAsString(text);
  return v;
}

// Takes the variant by value, so the caller's copy stays unchanged. ConvertTo raises an
// EVLMException when the conversion fails.
TVLMVariant Converted(TVLMVariant v, S type) {
  v.ConvertTo(type);
  return v;
}

// Renders a value through the String conversion, so the pinned locale's formats decide the text.
std::string AsText(const TVLMVariant& v) {
  return Converted(v, S::String).AsString();
}

TEST(ConversionTest, TextToIntegers) {
  struct Case {
    const char* text;
    S type;
    int64_t expected;
  } cases[] = {
      {"12", S::Integer, 12},
      {" 12 ", S::Integer, 12},
      {"+12", S::Integer, 12},
      {"-2147483648", S::Integer, INT32_MIN},
      {"-1", S::Byte, 255},
      {"300", S::Byte, 44},
      {"70000", S::Word, 4464},
      {"-129", S::ShortInt, 127},
      {"4294967295", S::Cardinal, 4294967295},
      {"-1", S::Cardinal, 4294967295},
      {"9223372036854775807", S::LargeInt, INT64_MAX},
  };
  // Narrower integer targets wrap instead of failing. "300" into Byte gives 300 − 256 = 44,
  // "70000" into Word gives 70000 − 65536 = 4464, "-129" into ShortInt gives 127, and "-1" into
  // Cardinal gives 4294967295. AsLargeInt reads every result back as a signed 64-bit value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Converted(Text(c.text), c.type).AsLargeInt(), c.expected);
  }
  // Each of these raises 30051: trailing junk, one past the 32-bit signed, 32-bit unsigned and
  // 64-bit signed maxima, a decimal point, a hex prefix, a sign split from its digits, and
  // non-ASCII digits.
  for (auto [text, type] : {std::pair{"12x", S::Integer},
                            {"2147483648", S::Integer},
                            {"4294967296", S::Cardinal},
                            {"9223372036854775808", S::LargeInt},
                            {"1.0", S::Integer},
                            {"0x10", S::Integer},
                            {"- 1", S::Integer},
                            {"\xd9\xa1", S::Integer} /* Arabic-Indic one */}) {
    EXPECT_TRUE(RaisesVLM([&] { Converted(Text(text), type); }, 30051)) << text;
  }
  // The error message names both the source and the target storage type.
  EXPECT_TRUE(RaisesVLM([&] { Converted(Text("12x"), S::Integer); }, 30051,
                        "Cannot cast from 'STRING' to 'INTEGER'"));
}

TEST(ConversionTest, TextToRealsAcceptsPointAndRegionalSeparator) {
  {
    // Under de_DE both "." and "," work as the decimal point, but text that uses both, as
    // thousands grouping would, is rejected.
    ScopedEngineLocale locale("de_DE");
    EXPECT_EQ(Converted(Text("1.5"), S::Float).AsFloat(), 1.5);
    EXPECT_EQ(Converted(Text("1,5"), S::Float).AsFloat(), 1.5);
    // Exponents are accepted with the regional separator too: -2,5E3 is -2500.
    EXPECT_EQ(Converted(Text("-2,5E3"), S::Currency).AsCurrency(), -2500);
    EXPECT_TRUE(RaisesVLM([&] { Converted(Text("1.234,5"), S::Float); }, 30051));
  }
  ScopedEngineLocale locale("en_US");
  EXPECT_EQ(Converted(Text("1e3"), S::Extended).AsExtended(), 1000);
  EXPECT_EQ(Converted(Text(".5"), S::Single).AsSingle(), 0.5f);
  // Under en_US a comma is no decimal point. Infinities, NaN, hex floats, values beyond double
  // range and exponents without digits all raise 30051.
  for (const char* bad : {"1,5", "inf", "nan", "-inf", "0x1p3", "1e400", "1.5x", "", "e5"}) {
    SCOPED_TRACE(bad);
    TVLMVariant v = Text(bad);
    if (v.IsNull()) continue;  // empty text is Null and converts to Null
    EXPECT_TRUE(
        RaisesVLM([&] { Converted(v, S::Float); }, 30051, "Cannot cast from 'STRING' to 'FLOAT'"));
  }
  // 1e39 is beyond float range, so Single rejects text that Float would accept.
  EXPECT_TRUE(RaisesVLM([&] { Converted(Text("1e39"), S::Single); }, 30051));
}

// Four-digit-year forms with two-digit month and day, separated by "-", ".", "/" or a space, parse
// the same in every locale tested, including C. One trailing character and a time part are
// tolerated.
TEST(ConversionTest, DigitFormsOfDatesInAnyLocale) {
  for (const char* locale : {"en_US", "de_DE", "ja_JP", "C"}) {
    ScopedEngineLocale pin(locale);
    SCOPED_TRACE(locale);
    for (const char* text : {"2004-01-15", "2004.01.15", "2004/01/15", "2004 01 15", "2004-01-15x",
                             "2004-01-15 10:30:00", "2004-01-15T10:30:00Z"}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(Converted(Text(text), S::Date).AsDate(), kJan15th2004);
    }
    // 10:30:00 is 10.5 × 3600000 = 37800000 ms. A date without a time converts to DateTime at 0
    // ms.
    EXPECT_EQ(Converted(Text("2004-01-15 10:30:00"), S::DateTime).AsDateTime(),
              (TVLMDayMs{kJan15th2004, 37800000}));
    EXPECT_EQ(Converted(Text("2004-01-15"), S::DateTime).AsDateTime(),
              (TVLMDayMs{kJan15th2004, 0}));
    EXPECT_EQ(Converted(Text("10:30:00"), S::Time).AsTime(), 37800000);
    // Dots are accepted as time separators as well as colons.
    EXPECT_EQ(Converted(Text("10.30.00"), S::Time).AsTime(), 37800000);
    // Not digit forms: two trailing characters, an impossible date.
    for (const char* text : {"2004-01-15xx", "2004-02-30"})
      EXPECT_TRUE(RaisesVLM([&] { Converted(Text(text), S::Date); }, 30051,
                            "Cannot cast from 'STRING' to 'DATE'"))
          << text;
    // A one-digit month is no digit form: the regional short date decides.
    if (std::string(locale) == "C") {
      EXPECT_EQ(Converted(Text("2004-1-15"), S::Date).AsDate(), kJan15th2004);  // yyyy-MM-dd
    } else {
      // Outside C, the regional short date does not match "2004-1-15", so the conversion raises.
      EXPECT_TRUE(RaisesVLM([&] { Converted(Text("2004-1-15"), S::Date); }, 30051));
    }
  }
}

TEST(ConversionTest, RegionalDatesAndTimes) {
  {
    ScopedEngineLocale locale("en_US");
    // en_US renders a Date as M/d/yyyy without leading zeros.
    EXPECT_EQ(AsText(Converted(Text("2004-01-15"), S::Date)), "1/15/2004");
    EXPECT_EQ(Converted(Text("1/15/2004"), S::Date).AsDate(), kJan15th2004);
    // 6:00:00 PM is 18 × 3600000 = 64800000 ms.
    EXPECT_EQ(Converted(Text("1/15/2004 6:00:00 PM"), S::DateTime).AsDateTime(),
              (TVLMDayMs{kJan15th2004, 64800000}));
    EXPECT_EQ(Converted(Text("6:00:00 PM"), S::Time).AsTime(), 64800000);
    EXPECT_EQ(Converted(Text("6:00:00\xe2\x80\xafPM"), S::Time).AsTime(), 64800000);  // U+202F
    EXPECT_TRUE(RaisesVLM([&] { Converted(Text("13/45/2004"), S::Date); }, 30051));   // no rolling
    // Day-first text does not fit the en_US month-first form, so it raises instead of being
    // reordered.
    EXPECT_TRUE(RaisesVLM([&] { Converted(Text("15.01.2004"), S::Date); }, 30051));
    TVLMVariant t;
    t.SetAsTime(64800000 + 5);
    // The 5 extra milliseconds show as ".005", so the text keeps millisecond precision.
    EXPECT_EQ(AsText(t), "6:00:00.005 PM");
  }
  ScopedEngineLocale locale("de_DE");
  // de_DE renders dates as dd.MM.yyyy with leading zeros.
  EXPECT_EQ(AsText(Converted(Text("2004.01.15"), S::Date)), "15.01.2004");
  EXPECT_EQ(Converted(Text("15.01.2004"), S::Date).AsDate(), kJan15th2004);
  EXPECT_EQ(Converted(Text("15.01.2004 18:00:00"), S::DateTime).AsDateTime(),
            (TVLMDayMs{kJan15th2004, 64800000}));
  TVLMVariant stamp;
  stamp.SetAsDateTime(kJan15th2004, 64800000);
  EXPECT_EQ(AsText(stamp), "15.01.2004 18:00:00");
  stamp.SetAsDateTime(kJan15th2004, 0);
  EXPECT_EQ(AsText(stamp), "15.01.2004");  // the time is left out at midnight
}

// Midnight, kVLMEmptyDate and a DateTime on that day all convert to Null text and to false.
TEST(ConversionTest, EmptyDatesAndMidnightGiveEmptyText) {
  TVLMVariant midnight;
  midnight.SetAsTime(0);
  TVLMVariant text(S::String);
  // Setting a midnight time on a variant declared as String leaves it Null.
  text.SetAsTime(0);
  EXPECT_TRUE(text.IsNull());
  EXPECT_TRUE(Converted(midnight, S::String).IsNull());
  EXPECT_FALSE(Converted(midnight, S::Logical).AsLogical());

  TVLMVariant empty;
  empty.SetAsDate(kVLMEmptyDate);
  EXPECT_TRUE(Converted(empty, S::String).IsNull());
  EXPECT_FALSE(Converted(empty, S::Logical).AsLogical());
  TVLMVariant emptyStamp;
  emptyStamp.SetAsDateTime(kVLMEmptyDate, 0);
  EXPECT_TRUE(Converted(emptyStamp, S::WideString).IsNull());
  EXPECT_FALSE(Converted(emptyStamp, S::Logical).AsLogical());

  TVLMVariant outOfRange;
  // A day past kVLMMaxDayNumber cannot be rendered, so it raises 30051 instead of giving Null.
  outOfRange.SetAsDate(kVLMMaxDayNumber + 1);
  EXPECT_TRUE(RaisesVLM([&] { Converted(outOfRange, S::String); }, 30051,
                        "Cannot cast from 'DATE' to 'STRING'"));
}

TEST(ConversionTest, NumbersAndTemporalTypes) {
  TVLMVariant real;
  real.SetAsFloat(-2.9);
  // Float to integer truncates toward zero, so -2.9 gives -2.
  EXPECT_EQ(Converted(real, S::Integer).AsInteger(), -2);
  real.SetAsFloat(3.7);
  // Float to Date keeps only the whole part, so 3.7 gives day 3.
  EXPECT_EQ(Converted(real, S::Date).AsDate(), 3);
  real.SetAsFloat(90000000.9);
  // Float to Time drops the fraction and reduces modulo a day: 90000000 − 86400000 = 3600000.
  EXPECT_EQ(Converted(real, S::Time).AsTime(), 3600000);
  real.SetAsFloat(2.25);
  // Float to DateTime splits the value into whole days and a fraction of a day: 2.25 gives day 2
  // and 0.25 × 86400000 = 21600000 ms.
  EXPECT_EQ(Converted(real, S::DateTime).AsDateTime(), (TVLMDayMs{2, 21600000}));
  real.SetAsFloat(1e300);
  // Values beyond the target's range, and NaN, raise 30051 instead of wrapping.
  EXPECT_TRUE(RaisesVLM([&] { Converted(real, S::Integer); }, 30051,
                        "Cannot cast from 'FLOAT' to 'INTEGER'"));
  real.SetAsFloat(std::nan(""));
  EXPECT_TRUE(RaisesVLM([&] { Converted(real, S::LargeInt); }, 30051));

  TVLMVariant integer;
  integer.SetAsInteger(kJan15th2004);
  // Integer to Date and to Time takes the number unchanged. Any nonzero integer is true as
  // Logical.
  EXPECT_EQ(Converted(integer, S::Date).AsDate(), kJan15th2004);
  EXPECT_EQ(Converted(integer, S::DateTime).AsDateTime(), (TVLMDayMs{kJan15th2004, 0}));
  EXPECT_EQ(Converted(integer, S::Time).AsTime(), kJan15th2004);
  EXPECT_TRUE(Converted(integer, S::Logical).AsLogical());
  integer.SetAsInteger(-1);
  // -1 into Word wraps to 65535.
  EXPECT_EQ(Converted(integer, S::Word).AsWord(), 65535);

  TVLMVariant date;
  date.SetAsDate(kJan15th2004);
  EXPECT_EQ(Converted(date, S::LargeInt).AsLargeInt(), kJan15th2004);
  EXPECT_EQ(Converted(date, S::Float).AsFloat(), kJan15th2004);
  EXPECT_EQ(Converted(date, S::DateTime).AsDateTime(), (TVLMDayMs{kJan15th2004, 0}));
  // The day number is below the milliseconds in a day, so the modulo leaves it unchanged as the
  // Time value.
  EXPECT_EQ(Converted(date, S::Time).AsTime(), kJan15th2004 % 86400000);

  TVLMVariant time;
  time.SetAsTime(37800000);
  // A bare Time becomes a DateTime on kVLMEmptyDate.
  EXPECT_EQ(Converted(time, S::DateTime).AsDateTime(), (TVLMDayMs{kVLMEmptyDate, 37800000}));
  EXPECT_EQ(Converted(time, S::Integer).AsInteger(), 37800000);

  TVLMVariant stamp;
  stamp.SetAsDateTime(kJan15th2004, 37800000);
  EXPECT_EQ(Converted(stamp, S::Date).AsDate(), kJan15th2004);
  EXPECT_EQ(Converted(stamp, S::Time).AsTime(), 37800000);

  TVLMVariant logical;
  logical.SetAsLogical(true);
  // Logical renders as "True" or "False", and true converts to 1 for numbers.
  EXPECT_EQ(AsText(logical), "True");
  EXPECT_EQ(Converted(logical, S::SmallInt).AsSmallInt(), 1);
  EXPECT_EQ(Converted(logical, S::Extended).AsExtended(), 1.0);
  logical.SetAsLogical(false);
  EXPECT_EQ(AsText(logical), "False");
}

TEST(ConversionTest, TextWidthsAndBytes) {
  TVLMVariant narrow = Text(
      "Gr\xc3\xbc\xc3\x9f"
      "e");
  TVLMVariant wide = Converted(narrow, S::WideChar);
  // Narrow text is read as UTF-8 and wide text holds UTF-16 units, so the pair converts in both
  // directions without loss.
  EXPECT_EQ(wide.AsWideString(), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(Converted(wide, S::Char).AsString(),
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  TVLMVariant broken = Text(
      "a\xff"
      "b");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, as the expected
  // result shows.
  EXPECT_EQ(Converted(broken, S::WideString).AsWideString(), u"a\ufffdb");

  TVLMVariant memo = Converted(Text("notes"), S::Memo);
  // Memo holds exactly the five characters, with no terminator byte.
  ASSERT_EQ(memo.DataSize(), 5);  // no terminator
  EXPECT_EQ(std::memcmp(memo.Data(), "notes", 5), 0);
  TVLMVariant wideMemo = Converted(memo, S::WideMemo);
  // WideMemo stores two bytes per UTF-16 unit: 5 × 2 = 10.
  EXPECT_EQ(wideMemo.DataSize(), 10);
  EXPECT_EQ(Converted(wideMemo, S::String).AsString(), "notes");
  TVLMVariant number;
  number.SetAsInteger(5);
  // There is no Integer-to-Memo rule, so the code is 30052. 30051 is reserved for a rule that
  // rejects the value.
  EXPECT_TRUE(RaisesVLM([&] { Converted(number, S::Memo); }, 30052,
                        "Cannot cast from 'INTEGER' to 'MEMO'"));

  TVLMVariant blob = Converted(Text("abc"), S::Blob);
  ASSERT_EQ(blob.DataSize(), 3);
  EXPECT_EQ(std::memcmp(blob.Data(), "abc", 3), 0);
  // Wide text into Blob keeps its UTF-16 bytes: 5 units × 2 = 10.
  TVLMVariant wideBlob = Converted(wide, S::Blob);
  EXPECT_EQ(wideBlob.DataSize(), 10);
}

// Whether the conversion table has a rule for the pair (written from the table, not the code).
bool HasRule(int from, int to) {
  // Inclusive range test on type numbers.
  auto in = [](int t, int lo, int hi) { return t >= lo && t <= hi; };
  // Every type converts to itself, including Blob, Bytes and VarBytes.
  if (from == to) return true;
  // Types 1 to 4 are the text types and 19 and 20 the memo types.
  bool textLike = in(from, 1, 4) || from == 19 || from == 20;
  if (to == 19 || to == 20) return textLike;  // text into MEMO / WIDEMEMO (see the CAST rules)
  // No other type converts into Bytes (23) or VarBytes (24).
  if (to == 23 || to == 24) return false;
  bool textTarget = in(to, 1, 4);
  bool numberTarget = in(to, 5, 14) || to == 22;
  // Text reaches text, the numbers (5 to 14 and Currency, 22), Date, Time, DateTime, Blob (18) and
  // Logical (21). Type 0 is excluded.
  if (in(from, 1, 4) || from == 19 || from == 20)
    return to != 0 && (textTarget || numberTarget || in(to, 15, 18) || to == 21);
  // The integer types 5 to 11 reach text, every number, the three temporal types and Logical, but
  // not Blob or the memo types.
  if (in(from, 5, 11)) return textTarget || numberTarget || in(to, 15, 17) || to == 21;
  // The real types 12 to 14 follow the same rule as the integers.
  if (in(from, 12, 14)) return textTarget || numberTarget || in(to, 15, 17) || to == 21;
  // Currency reaches only text and the other numbers.
  if (from == 22) return textTarget || numberTarget;
  // Date reaches text, the numbers 5 to 14, Time, DateTime and Logical, but not Currency.
  if (from == 15) return textTarget || in(to, 5, 14) || to == 16 || to == 17 || to == 21;
  if (from == 16) return textTarget || in(to, 5, 14) || to == 17 || to == 21;
  // DateTime reaches text, Date, Time and Logical, and no number.
  if (from == 17) return textTarget || to == 15 || to == 16 || to == 21;
  // Logical reaches text and the numbers 5 to 14, but not Currency or any temporal type.
  if (from == 21) return textTarget || in(to, 5, 14);
  // Blob, Bytes and VarBytes reach nothing except themselves.
  return false;
}

// One sample value of every storage type.
TVLMVariant Sample(int type) {
  // Values are picked so that many rules succeed: "12" parses as a number, the wide text is a
  // digit-form date, and Integer holds a day number.
  TVLMVariant v;
  switch (static_cast<S>(type)) {
    case S::Char:
      // The size 2 counts the terminator after "7". The WideChar size of 4 likewise covers one
      // UTF-16 unit and its terminator.
      v.SetData("7", 2, S::Char, true);
      break;
    case S::WideChar:
      v.SetData(u"8", 4, S::WideChar, true);
      break;
    case S::String:
      v.SetAsString("12");
      break;
    case S::WideString:
      v.SetAsWideString(u"2004-01-15");
      break;
    case S::ShortInt:
      v.SetAsShortInt(-3);
      break;
    case S::SmallInt:
      v.SetAsSmallInt(300);
      break;
    case S::Integer:
      v.SetAsInteger(kJan15th2004);
      break;
    case S::LargeInt:
      v.SetAsLargeInt(-5);
      break;
    case S::Byte:
      v.SetAsByte(200);
      break;
    case S::Word:
      v.SetAsWord(60000);
      break;
    case S::Cardinal:
      v.SetAsCardinal(4000000000u);
      break;
    case S::Single:
      v.SetAsSingle(2.5f);
      break;
    case S::Float:
      v.SetAsFloat(38001.75);
      break;
    case S::Extended:
      v.SetAsExtended(-7.25);
      break;
    case S::Date:
      v.SetAsDate(kJan15th2004);
      break;
    case S::Time:
      v.SetAsTime(37800000);
      break;
    case S::DateTime:
      v.SetAsDateTime(kJan15th2004, 37800123);
      break;
    case S::Blob:
      v.SetData("\x01\x02", 2, S::Blob, true);
      break;
    case S::Memo:
      v.SetData("12", 2, S::Memo, true);
      break;
    case S::WideMemo:
      v.SetData(u"34", 4, S::WideMemo, true);
      break;
    case S::Logical:
      v.SetAsLogical(true);
      break;
    case S::Currency:
      v.SetAsCurrency(19.99);
      break;
    case S::Bytes:
      v.SetData("\x05\x06\x00", 3, S::Bytes, true);
      break;
    case S::VarBytes:
      v.SetData("\x07\x00", 2, S::VarBytes, true);
      break;
    // Type 0 stays a default variant. The sweep never uses it as a source, and the assertion on
    // IsNull guards that.
    default:
      break;
  }
  return v;
}

// Returns 0 on success or the engine's native error code. Any other exception escapes and fails
// the test.
int Outcome(const std::function<void()>& action) {
  try {
    action();
    return 0;
  } catch (const EVLMException& e) {
    return e.NativeError();
  }
}

TEST(ConversionTest, EveryPairConvertsOrRaisesWithoutLeaking) {
  ScopedEngineLocale locale("en_US");
  // The baseline is taken before the scope so that every variant the sweep creates has been
  // destroyed before the final comparison.
  uint64_t before = TVLMMemoryManager::Instance().UsedBytes();
  {
    for (int from = 1; from <= 24; ++from) {
      TVLMVariant source = Sample(from);
      ASSERT_FALSE(source.IsNull()) << from;
      for (int to = 0; to <= 24; ++to) {
        SCOPED_TRACE(std::string(StorageTypeName(static_cast<S>(from))) + " -> " +
                     std::string(StorageTypeName(static_cast<S>(to))));
        TVLMVariant converted = source;
        int code = Outcome([&] { converted.ConvertTo(static_cast<S>(to)); });
        // 30052 means the table has no rule for the pair. 30051 means a rule exists but rejected
        // this sample value.
        if (!HasRule(from, to)) {
          EXPECT_EQ(code, 30052);
        } else {
          EXPECT_TRUE(code == 0 || code == 30051) << code;
        }
        // A failed ConvertTo must leave the type, size and bytes untouched. ChangeType then forces
        // the target type, and the variant is Null afterward.
        if (code != 0) {
          // unchanged after a failure; ChangeType leaves Null of the target type instead
          EXPECT_EQ(converted.DataType(), static_cast<S>(from));
          ASSERT_EQ(converted.DataSize(), source.DataSize());
          EXPECT_EQ(
              std::memcmp(converted.Data(), source.Data(), static_cast<size_t>(source.DataSize())),
              0);
          converted.ChangeType(static_cast<S>(to));
          EXPECT_TRUE(converted.IsNull());
        }
        // Both paths end with the target type, whether the conversion succeeded or was forced by
        // ChangeType.
        EXPECT_EQ(converted.DataType(), static_cast<S>(to));

        // Every other operation on the pair either works or raises an engine error.
        TVLMVariant right = Sample(to);
        TVLMVariant left = source;
        // Results are ignored. Each call must only return or raise EVLMException, and it must not
        // leak.
        Outcome([&] { left.Compare(right, true, true, true); });
        Outcome([&] { left.Add(right); });
        // left is reset because Add may have changed it in place.
        left = source;
        Outcome([&] { left.Multiply(right); });
        left = source;
        Outcome([&] { left.Divide(right); });
        left = source;
        Outcome([&] { left.Negate(); });
        Outcome([&] { (void)left.AsHostVariant(); });
        std::vector<uint8_t> stream;
        // A stream round trip must restore the same data size for every sample type.
        source.WriteToStream(stream);
        TVLMVariant back;
        back.ReadFromStream(stream);
        EXPECT_EQ(back.DataSize(), source.DataSize());
      }
    }
  }
  EXPECT_EQ(TVLMMemoryManager::Instance().UsedBytes(), before);
}

// ---- round trips through text in two locales ----

std::vector<TVLMVariant> RoundTripSamples(S type, std::mt19937_64& random) {
  std::vector<TVLMVariant> out;
  // Each variant is constructed with the target type before the setter runs.
  auto add = [&](auto setter) {
    TVLMVariant v(type);
    setter(v);
    out.push_back(std::move(v));
  };
  switch (type) {
    case S::ShortInt:
      for (int x : {-128, -1, 0, 1, 127})
        add([&](TVLMVariant& v) { v.SetAsShortInt(static_cast<int8_t>(x)); });
      break;
    case S::SmallInt:
      for (int x : {-32768, -300, 32767})
        add([&](TVLMVariant& v) { v.SetAsSmallInt(static_cast<int16_t>(x)); });
      break;
    case S::Integer:
      for (int32_t x : {INT32_MIN, -1, 42, INT32_MAX})
        add([&](TVLMVariant& v) { v.SetAsInteger(x); });
      break;
    case S::LargeInt:
      for (int64_t x : {INT64_MIN, int64_t{-1}, int64_t{1} << 53, INT64_MAX})
        add([&](TVLMVariant& v) { v.SetAsLargeInt(x); });
      break;
    case S::Byte:
      for (int x : {0, 1, 255}) add([&](TVLMVariant& v) { v.SetAsByte(static_cast<uint8_t>(x)); });
      break;
    case S::Word:
      for (int x : {1, 65535}) add([&](TVLMVariant& v) { v.SetAsWord(static_cast<uint16_t>(x)); });
      break;
    case S::Cardinal:
      for (uint32_t x : {1u, 2147483648u, 4294967295u})
        add([&](TVLMVariant& v) { v.SetAsCardinal(x); });
      break;
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency: {
      std::vector<double> values = {0.1,
                                    -0.30000000000000004,
                                    1e20,
                                    1.5e-7,
                                    123456789012345678.0,
                                    std::numeric_limits<double>::max(),
                                    5e-324,
                                    -2.5,
                                    1.0 / 3.0};
      // 300 random bit patterns read as doubles reach subnormals and extreme exponents. Non-finite
      // patterns are dropped, and uniform values in ±1e6 are added alongside.
      for (int i = 0; i < 300; ++i) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        values.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(random));
      }
      for (double d : values) {
        if (type == S::Single) {
          float f = static_cast<float>(d);
          // Doubles beyond float range become infinite when narrowed and are skipped.
          if (std::isfinite(f)) add([&](TVLMVariant& v) { v.SetAsSingle(f); });
        } else if (type == S::Extended) {
          add([&](TVLMVariant& v) { v.SetAsExtended(d); });
        } else if (type == S::Currency) {
          add([&](TVLMVariant& v) { v.SetAsCurrency(d); });
        } else {
          add([&](TVLMVariant& v) { v.SetAsFloat(d); });
        }
      }
      break;
    }
    case S::Date:
      // Takes every 701st day from the minimum. The maximum is added afterward because the stride
      // can step past it.
      for (int32_t day = kVLMMinDayNumber; day <= kVLMMaxDayNumber; day += 701)
        add([&](TVLMVariant& v) { v.SetAsDate(day); });
      add([&](TVLMVariant& v) { v.SetAsDate(kVLMMaxDayNumber); });
      break;
    case S::Time:
      // A stride of 86399 × 7 ms is sampled through the day. The last millisecond and noon are
      // added explicitly.
      for (int32_t ms = 1; ms < kVLMMsPerDay; ms += 86399 * 7)
        add([&](TVLMVariant& v) { v.SetAsTime(ms); });
      add([&](TVLMVariant& v) { v.SetAsTime(kVLMMsPerDay - 1); });
      add([&](TVLMVariant& v) { v.SetAsTime(12 * 3600000); });  // noon
      break;
    case S::DateTime:
      for (int i = 0; i < 300; ++i) {
        int32_t day =
            std::uniform_int_distribution<int32_t>(kVLMMinDayNumber, kVLMMaxDayNumber)(random);
        int32_t ms = std::uniform_int_distribution<int32_t>(0, kVLMMsPerDay - 1)(random);
        // Every third sample has whole seconds and every tenth is exactly midnight, which renders
        // without a time part.
        if (i % 3 == 0) ms -= ms % 1000;
        if (i % 10 == 0) ms = 0;
        add([&](TVLMVariant& v) { v.SetAsDateTime(day, ms); });
      }
      add([&](TVLMVariant& v) { v.SetAsDateTime(kVLMEmptyDate, 1234); });  // a time without a date
      break;
    case S::Logical:
      add([&](TVLMVariant& v) { v.SetAsLogical(true); });
      add([&](TVLMVariant& v) { v.SetAsLogical(false); });
      break;
    default:
      break;
  }
  return out;
}

TEST(ConversionTest, EveryNumericAndTemporalValueReadsBackFromItsText) {
  // The fixed seed makes the random samples the same on every run.
  std::mt19937_64 random(20240115);
  const S types[] = {S::ShortInt, S::SmallInt, S::Integer, S::LargeInt, S::Byte,
                     S::Word,     S::Cardinal, S::Single,  S::Float,    S::Extended,
                     S::Currency, S::Date,     S::Time,    S::DateTime, S::Logical};
  for (const char* locale : {"en_US", "de_DE"}) {
    ScopedEngineLocale pin(locale);
    for (S type : types) {
      for (const TVLMVariant& original : RoundTripSamples(type, random)) {
        for (S textType : {S::String, S::WideString}) {
          TVLMVariant text = original;
          text.ConvertTo(textType);
          std::string shown = text.AsString();
          SCOPED_TRACE(std::string(locale) + " " + std::string(StorageTypeName(type)) + " \"" +
                       shown + "\"");
          TVLMVariant back = text;
          back.ConvertTo(type);
          // The text must read back byte for byte, so rendering keeps full precision, including
          // subnormals and milliseconds.
          ASSERT_EQ(back.DataSize(), original.DataSize());
          ASSERT_EQ(
              std::memcmp(back.Data(), original.Data(), static_cast<size_t>(original.DataSize())),
              0);
        }
      }
    }
  }
}

TEST(ConversionTest, ProcessEnvironmentOnlyChoosesTheDefaultLocale) {
  // The engine reads the environment for its default, and a pinned locale wins over it.
  const char* saved = std::getenv("LC_ALL");
  std::string savedValue = saved ? saved : "";
  // VLMSetLocale("") picks the default locale from the environment, here German, which uses a
  // decimal comma.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  VLMSetLocale("");
  TVLMVariant real;
  real.SetAsFloat(1.5);
  EXPECT_EQ(AsText(real), "1,5");
  {
    ScopedEngineLocale pin("en_US");
    EXPECT_EQ(AsText(real), "1.5");
  }
  // C.UTF-8 selects the root locale, which gives a decimal point and ISO dates.
  setenv("LC_ALL", "C.UTF-8", 1);
  VLMSetLocale("");
  EXPECT_EQ(AsText(real), "1.5");
  TVLMVariant date;
  date.SetAsDate(kJan15th2004);
  EXPECT_EQ(AsText(date), "2004-01-15");  // the root locale
  // LC_ALL is restored and the default is selected again, so later tests see the original
  // environment.
  if (saved)
    setenv("LC_ALL", savedValue.c_str(), 1);
  else
    unsetenv("LC_ALL");
  VLMSetLocale("");
}

}  // namespace
}  // namespace vlm
