// TVLMVariant: fields and invariants, raw and typed access, the typed-store rules, the host
// variant bridge and the persistent form.
#include "engine/sql/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value_test_support.h"

namespace vlm {
namespace {

using S = TVLMStorageType;
using testing::RaisesVLM;
using testing::ScopedEngineLocale;

// Null is kept as a mark, not only as a missing buffer: NullMark reads 255 while nothing is
// stored, and a type given at construction stays set even though the value is Null.
TEST(VariantTest, NewValueIsNullWithItsTypeAndNoBuffer) {
  TVLMVariant untyped;
  EXPECT_TRUE(untyped.IsNull());
  EXPECT_EQ(untyped.DataType(), S::Unknown);
  EXPECT_EQ(untyped.DataSize(), 0);
  EXPECT_EQ(untyped.Data(), nullptr);
  EXPECT_EQ(untyped.NullMark(), 255);
  TVLMVariant typed(S::Date);
  EXPECT_TRUE(typed.IsNull());
  EXPECT_EQ(typed.DataType(), S::Date);
  EXPECT_TRUE(RaisesVLM([&] { typed.CheckNotNull(); }, 30016, "Value is Null"));
}

// SetNull only sets the mark, so the INTEGER buffer stays allocated and typed reads still raise
// 30016; Clear instead drops the buffer and sets the new type given to it.
TEST(VariantTest, SetNullKeepsTypeAndBufferClearRetypes) {
  TVLMVariant v;
  v.SetAsInteger(7);
  EXPECT_EQ(v.DataType(), S::Integer);
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.DataType(), S::Integer);
  EXPECT_NE(v.Data(), nullptr);
  EXPECT_TRUE(RaisesVLM([&] { v.AsInteger(); }, 30016, "Value is Null"));
  v.Clear(S::String);
  EXPECT_EQ(v.DataType(), S::String);
  EXPECT_EQ(v.Data(), nullptr);
  EXPECT_EQ(v.AsString(), "");  // Null read as text is empty text
}

// SetData with false as its last argument points the value at the caller's bytes instead of
// copying them; a later typed store moves the value into a buffer of its own, and the record keeps
// 1234 after both the store and Negate.
TEST(VariantTest, BorrowedBufferIsNeverWrittenOrFreed) {
  uint8_t record[4];
  int32_t stored = 1234;
  std::memcpy(record, &stored, 4);
  TVLMVariant v;
  v.SetData(record, 4, S::Integer, false);
  EXPECT_TRUE(v.Borrowed());
  EXPECT_EQ(v.Data(), record);
  EXPECT_EQ(v.AsInteger(), 1234);
  v.SetAsInteger(99);  // must not write into the record
  EXPECT_FALSE(v.Borrowed());
  EXPECT_NE(v.Data(), record);
  EXPECT_EQ(v.AsInteger(), 99);
  int32_t after;
  std::memcpy(&after, record, 4);
  EXPECT_EQ(after, 1234);
  v.Negate();
  std::memcpy(&after, record, 4);
  EXPECT_EQ(after, 1234);

  // Assign with false shares the source's buffer in the same way; storing into the view gives the
  // view its own buffer and leaves the source's text alone, while Assign with true copies at once.
  TVLMVariant source;
  source.SetAsString("shared");
  TVLMVariant view;
  view.Assign(source, false);
  EXPECT_TRUE(view.Borrowed());
  EXPECT_EQ(view.Data(), source.Data());
  view.SetAsString("other");
  EXPECT_EQ(source.AsString(), "shared");
  TVLMVariant copy;
  copy.Assign(source, true);
  EXPECT_FALSE(copy.Borrowed());
  EXPECT_NE(copy.Data(), source.Data());
  EXPECT_EQ(copy.AsString(), "shared");
}

// For a fixed-size type, a store of the same type writes into the owned buffer already held, so a
// Data pointer taken after the first store stays valid.
TEST(VariantTest, SameTypedFixedStoreOverwritesInPlace) {
  TVLMVariant v;
  v.SetAsLargeInt(1);
  const uint8_t* buffer = v.Data();
  v.SetAsLargeInt(2);
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(v.AsLargeInt(), 2);
  int64_t raw = 3;
  v.SetData(&raw, 8, S::LargeInt, true);  // same size: the owned buffer is reused
  EXPECT_EQ(v.Data(), buffer);
  EXPECT_EQ(v.AsLargeInt(), 3);
}

TEST(VariantTest, TextsOfOtherSizesReuseABlockThatFitsThem) {
  // Texts copied in one after another; `same` says whether the value still uses the block
  // taken for the first one (12 bytes): a text that fits it does, a longer one does not.
  struct TStep {
    std::string Text;
    bool Same;
  };
  const TStep kSteps[] = {{"item 123456", true},
                          {"cat1", true},
                          {"item 65", true},
                          {"item 123456", true},
                          {"item 1234567", false}};
  TVLMVariant v;
  // The first block holds 12 bytes: "item 123456" is 11 characters plus the terminator, so it and
  // the shorter texts fit, while "item 1234567" needs 13 and takes a new block. DataSize follows
  // the current text, not the block.
  v.SetData("item 000000", 12, S::String, true);
  const uint8_t* first = v.Data();
  for (const TStep& step : kSteps) {
    v.SetData(step.Text.c_str(), static_cast<int32_t>(step.Text.size() + 1), S::String, true);
    EXPECT_EQ(v.Data() == first, step.Same) << step.Text;
    EXPECT_EQ(v.AsString(), step.Text);
    EXPECT_EQ(v.DataSize(), static_cast<int32_t>(step.Text.size() + 1));
  }
  // A block far larger than a short text is given back rather than kept for it.
  const std::string huge(500, 'y');
  v.SetData(huge.c_str(), 501, S::String, true);
  const uint8_t* big = v.Data();
  // The shrink shows only as a changed Data pointer; the contents and DataSize match the new
  // two-byte text.
  v.SetData("b", 2, S::String, true);
  EXPECT_NE(v.Data(), big);
  EXPECT_EQ(v.AsString(), "b");
  EXPECT_EQ(v.DataSize(), 2);
}

// GetData copies the stored bytes with their terminator, so "abc" needs a capacity of 4 and 3
// raises 20056; a capacity of -1 skips the check. It returns false for a Null value and for text
// that is only a terminator.
TEST(VariantTest, GetDataChecksCapacityAndNull) {
  TVLMVariant v;
  v.SetAsString("abc");
  char out[8] = {};
  EXPECT_TRUE(v.GetData(out, 4));
  EXPECT_STREQ(out, "abc");
  EXPECT_TRUE(RaisesVLM([&] { v.GetData(out, 3); }, 20056, "Buffer size exceeded"));
  EXPECT_TRUE(v.GetData(out, -1));
  TVLMVariant null(S::Integer);
  EXPECT_FALSE(null.GetData(out, 8));
  TVLMVariant emptyText;
  emptyText.SetData("", 1, S::String, true);  // a bare terminator
  EXPECT_FALSE(emptyText.GetData(out, 8));
}

// Each typed setter on an untyped value gives it that setter's type; Clear(Unknown) between steps
// keeps the next setter from converting into the type left by the one before.
TEST(VariantTest, TypedSettersAndGettersOfEveryType) {
  TVLMVariant v;
  v.SetAsShortInt(-5);
  EXPECT_EQ(v.DataType(), S::ShortInt);
  EXPECT_EQ(v.AsShortInt(), -5);
  v.Clear(S::Unknown);
  v.SetAsSmallInt(-30000);
  EXPECT_EQ(v.AsSmallInt(), -30000);
  v.Clear(S::Unknown);
  v.SetAsByte(200);
  EXPECT_EQ(v.DataType(), S::Byte);
  EXPECT_EQ(v.AsByte(), 200);
  v.Clear(S::Unknown);
  v.SetAsWord(65000);
  EXPECT_EQ(v.AsWord(), 65000);
  v.Clear(S::Unknown);
  v.SetAsCardinal(4000000000u);
  EXPECT_EQ(v.AsCardinal(), 4000000000u);
  EXPECT_EQ(v.AsLargeInt(), 4000000000);
  v.Clear(S::Unknown);
  v.SetAsSingle(1.5f);
  EXPECT_EQ(v.DataType(), S::Single);
  EXPECT_EQ(v.AsSingle(), 1.5f);
  v.Clear(S::Unknown);
  v.SetAsExtended(2.25);
  EXPECT_EQ(v.DataType(), S::Extended);
  // EXTENDED is stored in 10 bytes, and AsFloat reads 2.25 back as a double without loss.
  EXPECT_EQ(v.DataSize(), 10);
  EXPECT_EQ(v.AsExtended(), 2.25);
  EXPECT_EQ(v.AsFloat(), 2.25);
  v.Clear(S::Unknown);
  v.SetAsCurrency(12.5);
  EXPECT_EQ(v.DataType(), S::Currency);
  EXPECT_EQ(v.AsCurrency(), 12.5);
  v.Clear(S::Unknown);
  v.SetAsLogical(true);
  EXPECT_EQ(v.DataType(), S::Logical);
  // LOGICAL true is stored as a 16-bit -1, not as 1.
  int16_t raw;
  std::memcpy(&raw, v.Data(), 2);
  EXPECT_EQ(raw, -1);
  EXPECT_TRUE(v.AsLogical());

  TVLMVariant date;
  // Date number 38001 is stored as day count 731595, and AsDateNumber gives back only the whole
  // day, 38001.0.
  date.SetAsDateNumber(38001.9);  // the time is dropped
  EXPECT_EQ(date.DataType(), S::Date);
  EXPECT_EQ(date.AsDate(), 731595);
  EXPECT_EQ(date.AsDateNumber(), 38001.0);
  TVLMVariant time;
  // Times are milliseconds within the day: 0.5 of a day is 86400000 / 2 = 43200000.
  time.SetAsTimeNumber(0.5);
  EXPECT_EQ(time.AsTime(), 43200000);
  EXPECT_EQ(time.AsTimeNumber(), 0.5);
  TVLMVariant stamp;
  // DATETIME splits the number into a day and milliseconds: 38001.75 gives day 731595 and 0.75 ×
  // 86400000 = 64800000, and AsDate and AsTime can each read one part.
  stamp.SetAsDateTimeNumber(38001.75);
  EXPECT_EQ(stamp.AsDateTime(), (TVLMDayMs{731595, 64800000}));
  EXPECT_EQ(stamp.AsDateTimeNumber(), 38001.75);
  EXPECT_EQ(stamp.AsDate(), 731595);
  EXPECT_EQ(stamp.AsTime(), 64800000);

  TVLMVariant wide;
  // WIDESTRING holds UTF-16 with a terminator: four units plus one make 10 bytes, while AsString
  // converts the text to UTF-8.
  wide.SetAsWideString(u"d\u00e9j\u00e0");
  EXPECT_EQ(wide.DataType(), S::WideString);
  EXPECT_EQ(wide.DataSize(), 10);
  EXPECT_EQ(wide.AsString(), "d\xc3\xa9j\xc3\xa0");
  EXPECT_EQ(wide.TextLength(), 4);
}

// A value built with a type converts every later store into that type: the text "12" becomes
// INTEGER 12, and INTEGER -42 stored into a STRING becomes the text "-42".
TEST(VariantTest, TypedValueKeepsItsType) {
  TVLMVariant v(S::Integer);
  v.SetAsString("12");
  EXPECT_EQ(v.DataType(), S::Integer);
  EXPECT_EQ(v.AsInteger(), 12);
  // A failed conversion leaves the value unchanged.
  EXPECT_TRUE(
      RaisesVLM([&] { v.SetAsString("12x"); }, 30051, "Cannot cast from 'STRING' to 'INTEGER'"));
  EXPECT_EQ(v.AsInteger(), 12);

  TVLMVariant text(S::String);
  text.SetAsInteger(-42);
  EXPECT_EQ(text.DataType(), S::String);
  EXPECT_EQ(text.AsString(), "-42");

  TVLMVariant small(S::SmallInt);
  small.SetAsInteger(70000);  // cut to 16 bits
  // 70000 − 65536 = 4464, which is the low 16 bits read as a signed number.
  EXPECT_EQ(small.AsSmallInt(), 4464);
}

// Empty text is stored as Null whatever the target is, and the type stays; an untyped value takes
// WIDESTRING from the setter even though it ends up Null.
TEST(VariantTest, EmptyTextIsNull) {
  TVLMVariant v(S::String);
  v.SetAsString("");
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.AsString(), "");
  TVLMVariant number;
  number.SetAsInteger(5);
  number.SetAsString("");  // storing empty text into an INTEGER makes it Null
  EXPECT_TRUE(number.IsNull());
  EXPECT_EQ(number.DataType(), S::Integer);
  TVLMVariant untyped;
  untyped.SetAsWideString(u"");
  EXPECT_TRUE(untyped.IsNull());
  EXPECT_EQ(untyped.DataType(), S::WideString);
}

// Text becomes LOGICAL true only for "true" in any letter case or for "1"; any other text,
// including "yes", "T" and "2", gives false rather than raising.
TEST(VariantTest, TextIntoLogical) {
  for (const char* text : {"true", "TRUE", "1", "True"}) {
    TVLMVariant v(S::Logical);
    v.SetAsString(text);
    EXPECT_TRUE(v.AsLogical()) << text;
  }
  for (const char* text : {"yes", "false", "0", "T", "2"}) {
    TVLMVariant v(S::Logical);
    v.SetAsString(text);
    EXPECT_FALSE(v.AsLogical()) << text;
  }
}

// TextLength counts code points, not bytes or UTF-16 units: the UTF-8 text has 7, a surrogate pair
// plus "x" makes 2, and non-text or Null values give -1.
TEST(VariantTest, TextLengthCountsCodePoints) {
  TVLMVariant v;
  v.SetAsString(
      "Gr\xc3\xbc\xc3\x9f"
      "e \xf0\x9f\x94\x91");  // "Grüße 🔑"
  EXPECT_EQ(v.TextLength(), 7);
  TVLMVariant wide;
  wide.SetAsWideString(u"\U0001F511x");
  EXPECT_EQ(wide.TextLength(), 2);
  TVLMVariant number;
  number.SetAsInteger(12345);
  EXPECT_EQ(number.TextLength(), -1);
  TVLMVariant null(S::String);
  EXPECT_EQ(null.TextLength(), -1);
}

// ConvertTo changes the contents in place; a Null value only takes on the new type.
TEST(VariantTest, ConvertToAndChangeType) {
  TVLMVariant v;
  v.SetAsString("123");
  v.ConvertTo(S::Integer);
  EXPECT_EQ(v.DataType(), S::Integer);
  EXPECT_EQ(v.AsInteger(), 123);
  TVLMVariant null(S::String);
  null.ConvertTo(S::Date);
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.DataType(), S::Date);

  TVLMVariant bad;
  bad.SetAsString("abc");
  EXPECT_TRUE(
      RaisesVLM([&] { bad.ConvertTo(S::Float); }, 30051, "Cannot cast from 'STRING' to 'FLOAT'"));
  // A failed ConvertTo leaves the type and text as they were, while ChangeType drops the contents
  // and leaves a Null of the new type, so it succeeds where ConvertTo raised.
  EXPECT_EQ(bad.DataType(), S::String);
  EXPECT_EQ(bad.AsString(), "abc");
  bad.ChangeType(S::Float);
  EXPECT_TRUE(bad.IsNull());
  EXPECT_EQ(bad.DataType(), S::Float);

  // BLOB to STRING raises 30052 rather than 30051, yet ChangeType still accepts it.
  TVLMVariant blob;
  blob.SetData("xy", 2, S::Blob, true);
  EXPECT_TRUE(
      RaisesVLM([&] { blob.ConvertTo(S::String); }, 30052, "Cannot cast from 'BLOB' to 'STRING'"));
  blob.ChangeType(S::String);
  EXPECT_TRUE(blob.IsNull());

  TVLMVariant number;
  number.SetAsInteger(1);
  // A type number that is out of range makes ChangeType raise 30289 and keep the old value 1.
  EXPECT_TRUE(
      RaisesVLM([&] { number.ChangeType(static_cast<S>(31)); }, 30289, "Unknown DataType: '31'"));
  EXPECT_EQ(number.AsInteger(), 1);

  // The MEMO bytes set here are 5 bytes with no terminator, while a STRING carries one.
  TVLMVariant memo;
  memo.SetData("notes", 5, S::Memo, true);
  memo.ConvertTo(S::String);
  EXPECT_EQ(memo.DataSize(), 6);  // the terminator appended
  EXPECT_EQ(memo.AsString(), "notes");
}

// Each host alternative is stored as the paired type and then read back; comparing whole variants
// also checks that the same alternative returns, not only an equal value.
TEST(VariantTest, HostVariantBridge) {
  struct Case {
    TVLMHostVariant host;
    S type;
  } cases[] = {
      {TVLMHostVariant(std::in_place_type<int16_t>, 5), S::SmallInt},
      {TVLMHostVariant(std::in_place_type<int32_t>, 5), S::Integer},
      {TVLMHostVariant(std::in_place_type<float>, 1.5f), S::Single},
      {TVLMHostVariant(std::in_place_type<double>, 2.5), S::Float},
      {TVLMHostCurrency{3.25}, S::Currency},
      {TVLMHostDate{38001.5}, S::DateTime},
      {std::u16string(u"wide"), S::WideString},
      {TVLMHostVariant(std::in_place_type<bool>, true), S::Logical},
      {TVLMHostVariant(std::in_place_type<int8_t>, -3), S::ShortInt},
      {TVLMHostVariant(std::in_place_type<uint8_t>, 250), S::Byte},
      {TVLMHostVariant(std::in_place_type<uint16_t>, 60000), S::Word},
      {TVLMHostVariant(std::in_place_type<uint32_t>, 4000000000u), S::Cardinal},
      {TVLMHostVariant(std::in_place_type<int64_t>, -9000000000), S::LargeInt},
      {std::string("narrow"), S::String},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.index());
    TVLMVariant v;
    v.SetAsHostVariant(c.host);
    EXPECT_EQ(v.DataType(), c.type);
    TVLMHostVariant back = v.AsHostVariant();
    if (c.type == S::Single || c.type == S::Currency) {
      // real types and CURRENCY come back as double
      ASSERT_TRUE(std::holds_alternative<double>(back));
      EXPECT_EQ(std::get<double>(back), c.type == S::Single ? 1.5 : 3.25);
    } else {
      EXPECT_EQ(back, c.host);
    }
  }

  // A typed value keeps INTEGER through host Null and Empty stores, and it converts the host text
  // "41" the way SetAsString does.
  TVLMVariant typed(S::Integer);
  typed.SetAsHostVariant(TVLMHostNull{});
  EXPECT_TRUE(typed.IsNull());
  EXPECT_EQ(typed.DataType(), S::Integer);
  EXPECT_TRUE(std::holds_alternative<TVLMHostNull>(typed.AsHostVariant()));
  typed.SetAsHostVariant(std::string("41"));
  EXPECT_EQ(typed.AsInteger(), 41);
  typed.SetAsHostVariant(TVLMHostEmpty{});
  EXPECT_TRUE(typed.IsNull());

  TVLMVariant date;
  // A DATE alone comes back as a host date with no fraction, and a TIME alone as a fraction of a
  // day with no whole part.
  date.SetAsDate(731595);
  EXPECT_EQ(std::get<TVLMHostDate>(date.AsHostVariant()).Value, 38001.0);
  TVLMVariant time;
  time.SetAsTime(43200000);
  EXPECT_EQ(std::get<TVLMHostDate>(time.AsHostVariant()).Value, 0.5);

  TVLMVariant v;
  // Host alternatives with no storage type raise 30113, and BLOB, which has no host form, raises
  // 30114 when read.
  EXPECT_TRUE(
      RaisesVLM([&] { v.SetAsHostVariant(TVLMHostVariant(std::in_place_type<uint64_t>, 1)); },
                30113, "Unsupported Variant Type 16"));
  EXPECT_TRUE(RaisesVLM(
      [&] {
        v.SetAsHostVariant(std::vector<uint8_t>{1, 2});
      },
      30113, "Unsupported Variant Type 17"));
  TVLMVariant blob;
  blob.SetData("ab", 2, S::Blob, true);
  EXPECT_TRUE(RaisesVLM([&] { blob.AsHostVariant(); }, 30114, "Unsupported Variant Type BLOB"));
}

// ---- persistent form ----

TEST(VariantPersistentTest, ExactBytes) {
  // The stream form is a type byte (7 for INTEGER), a null-mark byte of 0, a 4-byte little-endian
  // size and then the data; 0x01020304 lands as 4, 3, 2, 1.
  std::vector<uint8_t> out;
  TVLMVariant number;
  number.SetAsInteger(0x01020304);
  number.WriteToStream(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 0, 4, 0, 0, 0, 4, 3, 2, 1}));

  out.clear();
  TVLMVariant text;
  // STRING data includes its terminator, so "ab" writes a size of 3.
  text.SetAsString("ab");
  text.WriteToStream(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 0, 3, 0, 0, 0, 'a', 'b', 0}));

  out.clear();
  // A Null value writes only its type byte and the mark 255, with no size and no data.
  TVLMVariant null(S::Date);
  null.WriteToStream(out);
  EXPECT_EQ(out, (std::vector<uint8_t>{15, 255}));
}

// Values are written back to back; each ReadFromStream returns the bytes it used, so the running
// offset finds the next value and must end at the stream's length.
TEST(VariantPersistentTest, RoundTripsOfEveryKind) {
  std::vector<TVLMVariant> values(8);
  values[0].SetAsString(
      "Gr\xc3\xbc\xc3\x9f"
      "e");
  values[1].SetAsWideString(u"wide text");
  values[2].SetAsLargeInt(-1234567890123);
  // EXTENDED -0.1 is compared by its 10 raw bytes with memcmp, so any change in the stored form
  // fails even where the numbers would compare equal.
  values[3].SetAsExtended(-0.1);
  values[4].SetAsDateTime(731595, 64800000);
  values[5].SetData("\x00\x01\x02", 3, S::Blob, true);
  values[6].SetAsLogical(true);
  values[7].Clear(S::Currency);
  std::vector<uint8_t> stream;
  for (const auto& v : values) v.WriteToStream(stream);

  size_t offset = 0;
  for (const auto& expected : values) {
    TVLMVariant back;
    back.SetAsInteger(77);  // reading clears first
    offset += back.ReadFromStream(std::span(stream).subspan(offset));
    EXPECT_EQ(back.DataType(), expected.DataType());
    EXPECT_EQ(back.IsNull(), expected.IsNull());
    if (!expected.IsNull()) {
      ASSERT_EQ(back.DataSize(), expected.DataSize());
      EXPECT_EQ(std::memcmp(back.Data(), expected.Data(), static_cast<size_t>(back.DataSize())), 0);
    }
  }
  EXPECT_EQ(offset, stream.size());
}

// Each input is cut short, inconsistent or of an unknown type; reading must raise the code passed
// to it, 30399, and the value, set to 1 before the read, must end up Null.
TEST(VariantPersistentTest, MalformedInputRaisesAndNeverReadsBeyond) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},                                                           // nothing
      {7},                                                          // no null mark
      {25, 0, 1, 0, 0, 0, 0},                                       // unknown storage type
      {0, 0, 1, 0, 0, 0, 0},                                        // untyped with data
      {7, 0, 4, 0},                                                 // truncated size
      {7, 0, 4, 0, 0, 0, 1, 2},                                     // size beyond the data
      {7, 0, 2, 0, 0, 0, 1, 2},                                     // INTEGER of 2 bytes
      {7, 0, 0xFF, 0xFF, 0xFF, 0xFF},                               // negative size
      {3, 0, 2, 0, 0, 0, 'a', 'b'},                                 // STRING without terminator
      {4, 0, 3, 0, 0, 0, 'a', 0, 0},                                // WIDESTRING of odd size
      {14, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F},  // unnormal EXTENDED
      {60, 255},                                                    // Null of an unknown type
  };
  for (const auto& bytes : bad) {
    SCOPED_TRACE(bytes.size());
    TVLMVariant v;
    v.SetAsInteger(1);
    EXPECT_TRUE(RaisesVLM([&] { v.ReadFromStream(bytes, 30399); }, 30399));
    EXPECT_TRUE(v.IsNull());
  }
}

}  // namespace
}  // namespace vlm
