// Comparison of values: Null ordering and raw results, text by the pinned locale's collation
// (case, accents, symbols), partial and case-insensitive options, comparison across types and
// the buffer comparison used for index keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/sql/variant.h"
#include "value_test_support.h"

namespace vlm {
namespace {

using S = TVLMStorageType;
using testing::RaisesVLM;
using testing::ScopedEngineLocale;

TVLMVariant Text(const std::string& text) {
  TVLMVariant v;
  v.SetAsString(text);
  return v;
}

TVLMVariant Integer(int32_t x) {
  TVLMVariant v;
  v.SetAsInteger(x);
  return v;
}

TEST(CompareTest, NullsFirstAndRawResults) {
  TVLMVariant null(S::Integer), one = Integer(1);
  EXPECT_EQ(null.Compare(one), kVLMCompareLess);
  EXPECT_EQ(one.Compare(null), kVLMCompareGreater);
  EXPECT_EQ(null.Compare(TVLMVariant(S::String)), kVLMCompareEqual);
  EXPECT_EQ(null.Compare(one, true), kVLMCompareLeftNull);
  EXPECT_EQ(one.Compare(null, true), kVLMCompareRightNull);
  EXPECT_EQ(null.Compare(null, true), kVLMCompareBothNull);
  EXPECT_EQ(one.Compare(Integer(2), true), kVLMCompareLess);
  EXPECT_EQ(Integer(2).Compare(one, true), kVLMCompareGreater);
  // Nulls need no common type.
  TVLMVariant blob(S::Blob);
  EXPECT_EQ(blob.Compare(one, true), kVLMCompareLeftNull);
}

TEST(CompareTest, CaseAndPartialOptions) {
  ScopedEngineLocale locale("en_US");
  TVLMVariant abc = Text("abc"), ABC = Text("ABC"), abcdef = Text("abcdef");
  EXPECT_NE(abc.Compare(ABC), kVLMCompareEqual);
  EXPECT_EQ(abc.Compare(ABC, false, false, true), kVLMCompareEqual);
  EXPECT_EQ(abcdef.Compare(ABC, false, true, true), kVLMCompareEqual);
  EXPECT_EQ(abcdef.Compare(ABC, false, true, false), abc.Compare(ABC));
  EXPECT_EQ(abcdef.Compare(ABC, false, false, true), kVLMCompareGreater);
  // The right-hand length decides: "ab" against "abc" stays shorter.
  EXPECT_EQ(Text("ab").Compare(abc, false, true, false), kVLMCompareLess);
  // Partial counts characters, not bytes.
  EXPECT_EQ(Text("\xc3\xa9t\xc3\xa9s").Compare(Text("\xc3\x89T"), false, true, true),
            kVLMCompareEqual);
  // A right value that is not text compares whole texts.
  EXPECT_EQ(Text("123").Compare(Integer(12), false, true), kVLMCompareGreater);

  TVLMVariant wide, WIDE;
  wide.SetAsWideString(u"stra\u00dfe-1");
  WIDE.SetAsWideString(u"STRA\u00dfE");
  EXPECT_EQ(wide.Compare(WIDE, false, true, true), kVLMCompareEqual);
  EXPECT_NE(wide.Compare(WIDE, false, true, false), kVLMCompareEqual);
}

// Expected orders of text pairs under the pinned locale: left sorts before right.
struct OrderedPair {
  const char* locale;
  const char* left;
  const char* right;
  int caseInsensitive;  // expected result with the case-insensitive option
};

const OrderedPair kPairs[] = {
    // case: letters first, then case; lower case before upper case
    {"en_US", "apple", "Banana", kVLMCompareLess},
    {"en_US", "a", "A", kVLMCompareEqual},
    {"en_US", "Zebra", "zebras", kVLMCompareLess},
    // accents are a secondary difference and stay under the case-insensitive option
    {"en_US", "resume", "r\xc3\xa9sum\xc3\xa9", kVLMCompareLess},
    {"en_US", "r\xc3\xa9sum\xc3\xa9", "resumes", kVLMCompareLess},
    // hyphens and apostrophes count as symbols, which sort before letters
    {"en_US", "co-op", "cook", kVLMCompareLess},
    {"en_US", "o'neil", "oa", kVLMCompareLess},
    {"en_US", "it's", "its", kVLMCompareLess},
    // digits compare as characters
    {"en_US", "10", "9", kVLMCompareLess},
    {"en_US", "9", "a", kVLMCompareLess},
    // German: umlauts sort with their base letter, not after z as their bytes would
    {"de_DE", "\xc3\xa4hnlich", "bauen", kVLMCompareLess},
    {"de_DE", "Apfel", "\xc3\x84pfel", kVLMCompareLess},
    {"de_DE", "Mueller", "M\xc3\xbcller", kVLMCompareLess},
};

TEST(CompareTest, TextFollowsTheLocaleCollation) {
  for (const OrderedPair& p : kPairs) {
    ScopedEngineLocale locale(p.locale);
    SCOPED_TRACE(std::string(p.locale) + ": " + p.left + " / " + p.right);
    TVLMVariant left = Text(p.left), right = Text(p.right);
    EXPECT_EQ(left.Compare(right), kVLMCompareLess);
    EXPECT_EQ(right.Compare(left), kVLMCompareGreater);
    EXPECT_EQ(left.Compare(right, false, false, true), p.caseInsensitive);
    TVLMVariant wideLeft = left, wideRight = right;
    wideLeft.ConvertTo(S::WideString);
    wideRight.ConvertTo(S::WideChar);
    EXPECT_EQ(wideLeft.Compare(wideRight), kVLMCompareLess);
    EXPECT_EQ(wideLeft.Compare(wideRight, false, false, true), p.caseInsensitive);
  }
}

TEST(CompareTest, CaseSensitiveEqualityMeansIdenticalText) {
  ScopedEngineLocale locale("en_US");
  // Composed and decomposed e-acute collate equal; only identical texts are equal.
  TVLMVariant composed = Text("caf\xc3\xa9"), decomposed = Text("cafe\xcc\x81");
  EXPECT_NE(composed.Compare(decomposed), kVLMCompareEqual);
  EXPECT_EQ(composed.Compare(decomposed, false, false, true), kVLMCompareEqual);
  EXPECT_EQ(composed.Compare(Text("caf\xc3\xa9")), kVLMCompareEqual);
}

TEST(CompareTest, AcrossTypes) {
  ScopedEngineLocale locale("en_US");
  TVLMVariant date;
  date.SetAsDate(731595);  // 2004-01-15
  // Text meets a date: compared as dates.
  EXPECT_EQ(Text("2004-01-15").Compare(date), kVLMCompareEqual);
  EXPECT_EQ(Text("1/16/2004").Compare(date), kVLMCompareGreater);
  EXPECT_EQ(date.Compare(Text("2004-01-14")), kVLMCompareGreater);
  // Text meets a number: compared as text.
  EXPECT_EQ(Text("10").Compare(Integer(9)), kVLMCompareLess);
  // Numbers of different types.
  TVLMVariant big;
  big.SetAsCardinal(4000000000u);
  EXPECT_EQ(Integer(-1).Compare(big), kVLMCompareLess);
  TVLMVariant half;
  half.SetAsFloat(0.5);
  EXPECT_EQ(Integer(0).Compare(half), kVLMCompareLess);
  TVLMVariant byte;
  byte.SetAsByte(255);
  TVLMVariant shortint;
  shortint.SetAsShortInt(-1);
  EXPECT_EQ(byte.Compare(shortint), kVLMCompareGreater);  // unsigned stays unsigned
  // DATETIME: day, then milliseconds; a DATE is a DATETIME at midnight.
  TVLMVariant stamp;
  stamp.SetAsDateTime(731595, 1);
  EXPECT_EQ(date.Compare(stamp), kVLMCompareLess);
  // LOGICAL: false before true.
  TVLMVariant yes, no;
  yes.SetAsLogical(true);
  no.SetAsLogical(false);
  EXPECT_EQ(no.Compare(yes), kVLMCompareLess);
  EXPECT_EQ(yes.Compare(Integer(5)), kVLMCompareLess);  // LOGICAL with INTEGER is INTEGER: 1 < 5
  // MEMO is compared as text.
  TVLMVariant memo;
  memo.SetData("abc", 3, S::Memo, true);
  EXPECT_EQ(memo.Compare(Text("ABC"), false, false, true), kVLMCompareEqual);
  EXPECT_EQ(memo.Compare(memo), kVLMCompareEqual);
}

TEST(CompareTest, Errors) {
  TVLMVariant blob;
  blob.SetData("a", 1, S::Blob, true);
  EXPECT_TRUE(RaisesVLM([&] { blob.Compare(Integer(1)); }, 30044,
                        "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER'"));
  EXPECT_TRUE(RaisesVLM([&] { blob.Compare(blob); }, 30047, "Unknown DataType: 'BLOB'"));
  TVLMVariant varbytes;
  varbytes.SetData("a", 2, S::VarBytes, true);
  EXPECT_TRUE(
      RaisesVLM([&] { varbytes.Compare(varbytes); }, 30047, "Unknown DataType: 'VARBYTES'"));
  TVLMVariant date;
  date.SetAsDate(731595);
  EXPECT_TRUE(
      RaisesVLM([&] { Text("soon").Compare(date); }, 30051, "Cannot cast from 'STRING' to 'DATE'"));
  TVLMVariant logical;
  logical.SetAsLogical(true);
  EXPECT_TRUE(RaisesVLM([&] { logical.Compare(date); }, 30044));
}

TEST(CompareTest, BytesCompareBytewiseThenByLength) {
  TVLMVariant a, b, c;
  a.SetData("\x01\x80", 2, S::Bytes, true);
  b.SetData("\x01\x7f\x00", 3, S::Bytes, true);
  c.SetData("\x01\x80\x00", 3, S::Bytes, true);
  EXPECT_EQ(b.Compare(a), kVLMCompareLess);
  EXPECT_EQ(a.Compare(c), kVLMCompareLess);
  EXPECT_EQ(c.Compare(c), kVLMCompareEqual);
}

TEST(CompareTest, BufferComparisonAgreesWithValues) {
  ScopedEngineLocale locale("en_US");
  char left[8] = "Abcdef", right[8] = "abc";
  EXPECT_EQ(VLMCompareBuffers(left, 8, right, 8, S::String, S::String, false, false, 3, true), 0);
  EXPECT_EQ(VLMCompareBuffers(left, 8, right, 8, S::String, S::String, false, false, 0, true), 1);
  EXPECT_EQ(VLMCompareBuffers(left, 8, right, 8, S::String, S::String, true, false, 0, false), -1);
  EXPECT_EQ(VLMCompareBuffers(left, 8, right, 8, S::String, S::String, false, true, 0, false), 1);
  EXPECT_EQ(VLMCompareBuffers(left, 8, right, 8, S::String, S::String, true, true, 0, false), 0);
  // The size bounds the read even without a terminator.
  char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(
      VLMCompareBuffers(unterminated, 3, right, 4, S::Char, S::String, false, false, 0, false), 0);
  int32_t one = 1, two = 2;
  int16_t smallTwo = 2;
  EXPECT_EQ(VLMCompareBuffers(&one, 4, &two, 4, S::Integer, S::Integer, false, false, 0, false),
            -1);
  EXPECT_EQ(
      VLMCompareBuffers(&two, 4, &smallTwo, 2, S::Integer, S::SmallInt, false, false, 0, false), 0);
}

}  // namespace
}  // namespace vlm
