// Arithmetic on values: Null rules, the common type without temporal preference (text
// concatenates), wrap-around of integers in their width, temporal carries, LOGICAL as OR,
// division faults and unsupported types.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/sql/variant.h"
#include "value_test_support.h"

namespace vlm {
namespace {

using S = TVLMStorageType;
using testing::RaisesVLM;

TVLMVariant Text(const std::string& text) {
  TVLMVariant v;
  v.SetAsString(text);
  return v;
}

// Make runs one setter on a fresh variant, so each test value is built in a single expression.
template <typename Setter>
TVLMVariant Make(Setter setter) {
  TVLMVariant v;
  setter(v);
  return v;
}

TVLMVariant Int(int32_t x) {
  return Make([&](TVLMVariant& v) { v.SetAsInteger(x); });
}

TEST(ArithmeticTest, AddNullRules) {
  TVLMVariant text = Text("abc");
  text.Add(TVLMVariant(S::Integer));
  EXPECT_EQ(text.AsString(), "abc");  // text + Null: unchanged
  // A number plus Null becomes Null but keeps its own type.
  TVLMVariant number = Int(5);
  number.Add(TVLMVariant(S::Integer));
  EXPECT_TRUE(number.IsNull());
  EXPECT_EQ(number.DataType(), S::Integer);

  TVLMVariant nullText(S::String);
  nullText.Add(Int(7));  // Null text + value: a copy of the value, type included
  EXPECT_EQ(nullText.DataType(), S::Integer);
  EXPECT_EQ(nullText.AsInteger(), 7);
  // Null on the left of a numeric sum stays Null; only Null text takes over the right value.
  TVLMVariant nullNumber(S::Float);
  nullNumber.Add(Int(7));
  EXPECT_TRUE(nullNumber.IsNull());

  // Multiply and Divide share one rule: Null on either side makes the result Null.
  for (auto op : {&TVLMVariant::Multiply, &TVLMVariant::Divide}) {
    TVLMVariant left = Int(4);
    (left.*op)(TVLMVariant(S::Integer));
    EXPECT_TRUE(left.IsNull());
    TVLMVariant nullLeft(S::Integer);
    (nullLeft.*op)(Int(2));
    EXPECT_TRUE(nullLeft.IsNull());
  }
}

// Text with a number concatenates instead of adding, so "5" plus 1 is "51", not 6.
TEST(ArithmeticTest, TextWinsAndConcatenates) {
  TVLMVariant five = Text("5");
  five.Add(Int(1));
  EXPECT_EQ(five.DataType(), S::String);
  EXPECT_EQ(five.AsString(), "51");
  TVLMVariant a = Text("a");
  a.Add(Int(1));
  EXPECT_EQ(a.AsString(), "a1");
  TVLMVariant one = Int(1);
  one.Add(Text("5"));  // the left value takes the common type
  EXPECT_EQ(one.DataType(), S::String);
  EXPECT_EQ(one.AsString(), "15");
  TVLMVariant wide = Make([](TVLMVariant& v) { v.SetAsWideString(u"x"); });
  // The narrow text is joined to the wide one as UTF-8, as the expected wide result shows.
  wide.Add(Text("\xc3\xbc"));
  EXPECT_EQ(wide.AsWideString(), u"x\u00fc");
  TVLMVariant date = Make([](TVLMVariant& v) { v.SetAsDate(731595); });
  TVLMVariant left = Text("on ");
  // STRING with DATE has STRING as the common type, so the date is appended as text; the test
  // checks only that the string changed, not its wording.
  EXPECT_EQ(CommonType(S::String, S::Date, false), S::String);
  left.Add(date);
  EXPECT_EQ(left.DataType(), S::String);
  EXPECT_NE(left.AsString(), "on ");
}

TEST(ArithmeticTest, IntegersWrapInTheirWidth) {
  // INT32 max + 1 wraps to INT32 min instead of widening the type.
  TVLMVariant max = Int(std::numeric_limits<int32_t>::max());
  max.Add(Int(1));
  EXPECT_EQ(max.AsInteger(), std::numeric_limits<int32_t>::min());
  TVLMVariant byte = Make([](TVLMVariant& v) { v.SetAsByte(250); });
  // BYTE plus BYTE stays BYTE: 250 + 10 = 260, which wraps to 4.
  byte.Add(Make([](TVLMVariant& v) { v.SetAsByte(10); }));
  EXPECT_EQ(byte.DataType(), S::Byte);
  EXPECT_EQ(byte.AsByte(), 4);
  TVLMVariant big =
      Make([](TVLMVariant& v) { v.SetAsLargeInt(std::numeric_limits<int64_t>::max()); });
  // INT64 max times 2 is all ones but the lowest bit in two's complement, which reads as -2.
  big.Multiply(Make([](TVLMVariant& v) { v.SetAsLargeInt(2); }));
  EXPECT_EQ(big.AsLargeInt(), -2);
  TVLMVariant word = Make([](TVLMVariant& v) { v.SetAsWord(300); });
  // 300 * 300 = 90000 wraps to 90000 - 65536 = 24464 in 16 bits.
  word.Multiply(Make([](TVLMVariant& v) { v.SetAsWord(300); }));
  EXPECT_EQ(word.AsWord(), static_cast<uint16_t>(90000));
  // SHORTINT with WORD is WORD; WORD with SHORTINT is INTEGER.
  TVLMVariant shortint = Make([](TVLMVariant& v) { v.SetAsShortInt(-1); });
  // -1 taken as WORD is 65535, and adding 1 wraps it to 0.
  shortint.Add(Make([](TVLMVariant& v) { v.SetAsWord(1); }));
  EXPECT_EQ(shortint.DataType(), S::Word);
  EXPECT_EQ(shortint.AsWord(), 0);
  TVLMVariant word2 = Make([](TVLMVariant& v) { v.SetAsWord(1); });
  word2.Add(Make([](TVLMVariant& v) { v.SetAsShortInt(-2); }));
  EXPECT_EQ(word2.DataType(), S::Integer);
  EXPECT_EQ(word2.AsInteger(), -1);
}

TEST(ArithmeticTest, RealsAndCurrency) {
  TVLMVariant f = Make([](TVLMVariant& v) { v.SetAsFloat(1.5); });
  // FLOAT times INTEGER stays FLOAT: 1.5 * 3 = 4.5.
  f.Multiply(Int(3));
  EXPECT_EQ(f.DataType(), S::Float);
  EXPECT_EQ(f.AsFloat(), 4.5);
  TVLMVariant money = Make([](TVLMVariant& v) { v.SetAsCurrency(10.25); });
  money.Add(Int(2));
  EXPECT_EQ(money.DataType(), S::Currency);
  EXPECT_EQ(money.AsCurrency(), 12.25);
  TVLMVariant ext = Make([](TVLMVariant& v) { v.SetAsExtended(1); });
  // EXTENDED divided by INTEGER is real division, so 1 / 4 gives 0.25, not 0.
  ext.Divide(Int(4));
  EXPECT_EQ(ext.DataType(), S::Extended);
  EXPECT_EQ(ext.AsExtended(), 0.25);
  TVLMVariant single = Make([](TVLMVariant& v) { v.SetAsSingle(0.1f); });
  // The result is compared with the sum as computed in float, bit for bit.
  single.Add(Make([](TVLMVariant& v) { v.SetAsSingle(0.2f); }));
  EXPECT_EQ(single.AsSingle(), 0.1f + 0.2f);
}

TEST(ArithmeticTest, TemporalValues) {
  // 23:00 plus 0 days and 02:00 is 01:00 on the next day.
  TVLMVariant stamp = Make([](TVLMVariant& v) { v.SetAsDateTime(731595, 23 * 3600000); });
  stamp.Add(Make([](TVLMVariant& v) { v.SetAsDateTime(0, 2 * 3600000); }));
  // 23:00 is 82800000 ms; adding 7200000 gives 90000000, one day of 86400000 carries over and
  // 3600000 ms remain.
  EXPECT_EQ(stamp.AsDateTime(), (TVLMDayMs{731596, 3600000}));
  // A DATE plus an INTEGER adds days.
  TVLMVariant date = Make([](TVLMVariant& v) { v.SetAsDate(731595); });
  // Day 731595 plus 17 is day 731612, and the type stays DATE.
  date.Add(Int(17));
  EXPECT_EQ(date.DataType(), S::Date);
  EXPECT_EQ(date.AsDate(), 731612);
  TVLMVariant time = Make([](TVLMVariant& v) { v.SetAsTime(1000); });
  // TIME times INTEGER scales the milliseconds: 1000 * 3 = 3000.
  time.Multiply(Int(3));
  EXPECT_EQ(time.AsTime(), 3000);
  // DATE with TIME is DATETIME.
  TVLMVariant day = Make([](TVLMVariant& v) { v.SetAsDate(731595); });
  day.Add(Make([](TVLMVariant& v) { v.SetAsTime(3600000); }));
  EXPECT_EQ(day.DataType(), S::DateTime);
  // A DATE's day number is shifted by kVLMEmptyDate when it becomes part of a DATETIME.
  EXPECT_EQ(day.AsDateTime(), (TVLMDayMs{731595 + kVLMEmptyDate, 3600000}));
  TVLMVariant halves = Make([](TVLMVariant& v) { v.SetAsDateTime(10, 40000000); });
  halves.Divide(Make([](TVLMVariant& v) { v.SetAsDateTime(2, 4); }));
  // DATETIME by DATETIME divides days and milliseconds separately: 10 / 2 = 5 days and 40000000 /
  // 4 = 10000000 ms.
  EXPECT_EQ(halves.AsDateTime(), (TVLMDayMs{5, 10000000}));
  TVLMVariant product = Make([](TVLMVariant& v) { v.SetAsDateTime(1, 43200000); });
  // Multiplication also works part by part: 1 * 2 days and 43200000 * 4 ms.
  product.Multiply(Make([](TVLMVariant& v) { v.SetAsDateTime(2, 4); }));
  EXPECT_EQ(product.AsDateTime(), (TVLMDayMs{2 + 2, 0}));  // 172800000 ms carry two days
}

TEST(ArithmeticTest, LogicalIsOr) {
  auto logical = [](bool b) { return Make([&](TVLMVariant& v) { v.SetAsLogical(b); }); };
  // For LOGICAL all three operators act as OR, and dividing by false raises nothing.
  for (auto op : {&TVLMVariant::Add, &TVLMVariant::Multiply, &TVLMVariant::Divide}) {
    TVLMVariant f = logical(false);
    (f.*op)(logical(false));
    EXPECT_FALSE(f.AsLogical());
    TVLMVariant t = logical(false);
    (t.*op)(logical(true));
    EXPECT_TRUE(t.AsLogical());
  }
}

TEST(ArithmeticTest, Negate) {
  TVLMVariant byte = Make([](TVLMVariant& v) { v.SetAsByte(5); });
  // Negate keeps the type and wraps in its width: BYTE 5 becomes 256 - 5 = 251, and CARDINAL 1
  // becomes 2^32 - 1.
  byte.Negate();
  EXPECT_EQ(byte.DataType(), S::Byte);
  EXPECT_EQ(byte.AsByte(), 251);
  TVLMVariant cardinal = Make([](TVLMVariant& v) { v.SetAsCardinal(1); });
  cardinal.Negate();
  EXPECT_EQ(cardinal.AsCardinal(), 4294967295u);
  TVLMVariant min = Make([](TVLMVariant& v) { v.SetAsShortInt(-128); });
  // -128 negated is 128, one past the SHORTINT range, so it wraps back to -128.
  min.Negate();
  EXPECT_EQ(min.AsShortInt(), -128);
  TVLMVariant real = Make([](TVLMVariant& v) { v.SetAsExtended(2.5); });
  real.Negate();
  EXPECT_EQ(real.AsExtended(), -2.5);
  TVLMVariant date = Make([](TVLMVariant& v) { v.SetAsDate(731595); });
  date.Negate();
  EXPECT_EQ(date.AsDate(), -731595);
  TVLMVariant logical = Make([](TVLMVariant& v) { v.SetAsLogical(false); });
  logical.Negate();
  EXPECT_TRUE(logical.AsLogical());
  TVLMVariant null(S::Integer);
  null.Negate();
  EXPECT_TRUE(null.IsNull());
  // STRING, TIME and DATETIME cannot be negated even when their text reads as a time; the message
  // names the type.
  for (S type : {S::String, S::Time, S::DateTime}) {
    TVLMVariant v(type);
    v.SetAsString("12:00:00");
    EXPECT_TRUE(RaisesVLM(
        [&] { v.Negate(); }, 30123,
        "Cannot invert value with not numeric type '" + std::string(StorageTypeName(type)) + "'"));
  }
}

TEST(ArithmeticTest, Division) {
  TVLMVariant seven = Int(7);
  // INTEGER divided by INTEGER stays integral: 7 / 2 = 3.
  seven.Divide(Int(2));
  EXPECT_EQ(seven.AsInteger(), 3);
  TVLMVariant negative = Int(-7);
  negative.Divide(Int(2));
  EXPECT_EQ(negative.AsInteger(), -3);  // toward zero
  TVLMVariant unsignedValue = Make([](TVLMVariant& v) { v.SetAsCardinal(4000000000u); });
  // CARDINAL divides unsigned, so 4000000000, which is above INT32 max, halves correctly.
  unsignedValue.Divide(Make([](TVLMVariant& v) { v.SetAsCardinal(2); }));
  EXPECT_EQ(unsignedValue.AsCardinal(), 2000000000u);

  TVLMVariant zero = Int(7);
  EXPECT_TRUE(RaisesVLM([&] { zero.Divide(Int(0)); }, 30128, "Division error: Division by zero"));
  EXPECT_EQ(zero.AsInteger(), 7);  // unchanged after the fault
  TVLMVariant min = Int(std::numeric_limits<int32_t>::min());
  // INT32 min / -1 would be 2147483648, outside INTEGER, and it raises the same division error
  // instead of wrapping.
  EXPECT_TRUE(RaisesVLM([&] { min.Divide(Int(-1)); }, 30128));
  TVLMVariant real = Make([](TVLMVariant& v) { v.SetAsFloat(1); });
  // A FLOAT zero divisor raises too instead of giving an infinity.
  EXPECT_TRUE(RaisesVLM([&] { real.Divide(Int(0)); }, 30128));
  TVLMVariant huge = Make([](TVLMVariant& v) { v.SetAsFloat(1e308); });
  // 1e308 / 1e-308 overflows the double range and is reported as 30128.
  EXPECT_TRUE(
      RaisesVLM([&] { huge.Divide(Make([](TVLMVariant& v) { v.SetAsFloat(1e-308); })); }, 30128));
  TVLMVariant date = Make([](TVLMVariant& v) { v.SetAsDate(10); });
  EXPECT_TRUE(RaisesVLM([&] { date.Divide(Int(0)); }, 30128));
  // Engine errors pass through unchanged.
  TVLMVariant text = Int(7);
  // A text divisor raises 30127 for '/', while text times a number in UnsupportedTypes raises
  // 30126 for '*'.
  EXPECT_TRUE(RaisesVLM([&] { text.Divide(Text("x")); }, 30127,
                        "Not numeric argument in numeric operator '/'"));
}

TEST(ArithmeticTest, UnsupportedTypes) {
  TVLMVariant text = Text("a");
  EXPECT_TRUE(RaisesVLM([&] { text.Multiply(Int(2)); }, 30126,
                        "Not numeric argument in numeric operator '*'"));
  // The failed Multiply leaves the text as it was.
  EXPECT_EQ(text.AsString(), "a");
  TVLMVariant blob;
  blob.SetData("ab", 2, S::Blob, true);
  // BLOB has no cast to INTEGER; the error 30052 names both types.
  EXPECT_TRUE(RaisesVLM([&] { blob.Add(Int(1)); }, 30052, "Cannot cast from 'BLOB' to 'INTEGER'"));
  TVLMVariant memo;
  memo.SetData("ab", 2, S::Memo, true);
  memo.Add(Text("c"));  // MEMO with STRING is STRING
  EXPECT_EQ(memo.DataType(), S::String);
  EXPECT_EQ(memo.AsString(), "abc");
  TVLMVariant logical = Make([](TVLMVariant& v) { v.SetAsLogical(true); });
  TVLMVariant date = Make([](TVLMVariant& v) { v.SetAsDate(1); });
  // LOGICAL plus DATE raises the same cast error 30052.
  EXPECT_TRUE(RaisesVLM([&] { logical.Add(date); }, 30052));
}

}  // namespace
}  // namespace vlm
