// Record buffers: the null bitmap, conversion between the memory and stored layouts, equality,
// normalisation, defaults, and field access for datasets (with widening) and for values.
#include "engine/tables/record_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/tables/extended_real.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;
using C = TVLMColumnType;
using S = TVLMStorageType;

// The span includes the terminating zero, so "abc" gives 4 bytes and "" gives a 1-byte span
// holding just the terminator.
std::span<const uint8_t> Text(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1};
}

TVLMVariant StringValue(const std::string& text) {
  TVLMVariant v(S::String);
  v.SetAsString(text);
  return v;
}

// Field i is bit i%8 of byte i/8. For example, field 9 is byte 1, bit 1 (0x02), and field 23 is
// byte 2, bit 7 (0x80). Clearing one bit leaves its neighbours alone.
TEST(NullBitmap, BitIOfByteIDiv8LeastSignificantFirst) {
  uint8_t record[3] = {0, 0, 0};
  VLMSetFieldNull(record, 0, true);
  VLMSetFieldNull(record, 9, true);
  VLMSetFieldNull(record, 23, true);
  EXPECT_EQ(record[0], 0x01);
  EXPECT_EQ(record[1], 0x02);
  EXPECT_EQ(record[2], 0x80);
  EXPECT_TRUE(VLMIsFieldNull(record, 9));
  EXPECT_FALSE(VLMIsFieldNull(record, 8));
  VLMSetFieldNull(record, 9, false);
  EXPECT_EQ(record[1], 0x00);
  EXPECT_TRUE(VLMIsFieldNull(record, 23));
}

// Three strings, a memo, a date: 1 bitmap byte, 6 + 10 + 10 + 4 in memory.
class RecordTest : public ::testing::Test {
 protected:
  // Both buffers are filled with 0xCC first, so InitRecord and the conversions must write every
  // byte rather than rely on zeroed memory.
  RecordTest() {
    fields.AddNew("name", C::String, 5);
    fields.AddNew("notes", C::Memo);
    fields.AddNew("wide", C::WideString, 4);
    fields.AddNew("day", C::Date);
    memory.assign(static_cast<size_t>(fields.MemoryRecordLength()), 0xCC);
    stored.assign(static_cast<size_t>(fields.StoredRecordLength()), 0xCC);
    VLMInitRecord(fields, memory);
  }

  // Points at the field's data in the memory layout, after the bitmap byte.
  uint8_t* Slot(int fieldNo) { return memory.data() + fields[fieldNo].MemoryOffset(); }

  TVLMFieldDefs fields;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> stored;
};

// Only four fields exist, yet the whole bitmap byte becomes 0xFF. The data bytes are zero even
// though the buffer was filled with 0xCC.
TEST_F(RecordTest, ANewRecordIsAllNullWithEveryBitmapBitSet) {
  EXPECT_EQ(memory[0], 0xFF);
  for (size_t i = 1; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0) << i;
}

TEST_F(RecordTest, MemoToStoredAndBackKeepsTheReferenceAndZeroesTheHandle) {
  VLMSetFieldData(fields, memory, 0, Text("abc"));
  // A memo slot in memory is a 6-byte reference followed by a 4-byte handle. Only the 6 reference
  // bytes reach the stored layout.
  uint8_t reference[10] = {7, 0, 0, 0, 3, 0, 0xAA, 0xBB, 0xCC, 0xDD};  // page 7, item 3, handle
  std::memcpy(Slot(1), reference, 10);
  VLMSetFieldNull(memory.data(), 1, false);

  VLMMemoryToStored(fields, memory, stored);
  // The memo shrinks from 10 bytes to 6 in the stored layout, so the fields after it move. The
  // wide string starts at 1 + 6 + 6 = 13 instead of 17.
  ASSERT_EQ(stored.size(), 1u + 6 + 6 + 10 + 4);
  EXPECT_EQ(stored[0], memory[0]);
  EXPECT_EQ(0, std::memcmp(stored.data() + fields[1].DataOffset(), reference, 6));
  EXPECT_EQ(fields[2].DataOffset(), 13);

  // Filling back with 0xEE shows that the conversion writes the handle as zeros instead of leaving
  // those bytes untouched.
  std::vector<uint8_t> back(memory.size(), 0xEE);
  VLMStoredToMemory(fields, stored, back);
  EXPECT_EQ(0, std::memcmp(back.data() + fields[1].MemoryOffset(), reference, 6));
  const uint8_t zeroHandle[4] = {0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(back.data() + fields[1].MemoryOffset() + 6, zeroHandle, 4));
  EXPECT_EQ(0, std::memcmp(back.data() + fields[0].MemoryOffset(), "abc", 4));
  // Equal to the original: the cache handle does not count.
  EXPECT_TRUE(VLMRecordsEqual(fields, memory, back));
  // Offset 5 is the last reference byte. Changing it breaks equality, whereas the handle bytes
  // never count.
  back[fields[1].MemoryOffset() + 5] ^= 1;
  EXPECT_FALSE(VLMRecordsEqual(fields, memory, back));
}

TEST_F(RecordTest, EqualityLooksAtTheBitmapAndEveryField) {
  std::vector<uint8_t> other = memory;
  EXPECT_TRUE(VLMRecordsEqual(fields, memory, other));
  // Here only a bitmap bit differs: the day's slot bytes are still zero in both copies.
  VLMSetFieldNull(other.data(), 3, false);
  EXPECT_FALSE(VLMRecordsEqual(fields, memory, other));
  other = memory;
  // The day is null in both records, yet changing its slot bytes makes them unequal. Equality
  // compares data bytes even for null fields.
  Slot(3)[0] = 1;
  EXPECT_FALSE(VLMRecordsEqual(fields, memory, other));
}

// A buffer one byte short is refused with kVLMErrRecordBuffer, in both directions of conversion.
TEST_F(RecordTest, BuffersShorterThanTheLayoutAreRefused) {
  std::vector<uint8_t> shortRecord(memory.size() - 1);
  EXPECT_EQ(NativeErrorOf([&] { VLMInitRecord(fields, shortRecord); }), kVLMErrRecordBuffer);
  std::vector<uint8_t> shortStored(stored.size() - 1);
  EXPECT_EQ(NativeErrorOf([&] { VLMMemoryToStored(fields, memory, shortStored); }),
            kVLMErrRecordBuffer);
  EXPECT_EQ(NativeErrorOf([&] { VLMStoredToMemory(fields, shortStored, memory); }),
            kVLMErrRecordBuffer);
}

TEST_F(RecordTest, NormalisationZeroesTextTailsAndNullTexts) {
  VLMSetFieldData(fields, memory, 0, Text("abcde"));
  // "xyz" and its terminator cover only 4 of the 6 bytes, so 'e' and the old terminator remain as
  // a tail.
  std::memcpy(Slot(0), "xyz", 4);  // a shorter text written over a longer one
  const char16_t wide[5] = {u'l', u'o', u'n', u'g', 0};
  std::memcpy(Slot(2), wide, 10);
  VLMSetFieldNull(memory.data(), 2, false);
  // "ab" and its terminator take 6 of the 10 bytes, so the UTF-16 'n' and 'g' remain behind it.
  std::memcpy(Slot(2), u"ab", 6);
  VLMSetFieldNull(memory.data(), 0, false);
  VLMSetFieldNull(memory.data(), 3, false);
  std::memset(Slot(3), 0x5A, 4);  // a date is left alone

  VLMNormalizeRecord(fields, memory);
  EXPECT_EQ(std::vector<uint8_t>(Slot(0), Slot(0) + 6),
            (std::vector<uint8_t>{'x', 'y', 'z', 0, 0, 0}));
  std::vector<uint8_t> wideExpected(10, 0);
  std::memcpy(wideExpected.data(), u"ab", 4);
  EXPECT_EQ(std::vector<uint8_t>(Slot(2), Slot(2) + 10), wideExpected);
  EXPECT_EQ(Slot(3)[0], 0x5A);

  // A NULL text slot is zeroed whole.
  std::memcpy(Slot(0), "abc", 3);
  // Once the field is null, its bytes are cleared even though they hold text.
  VLMSetFieldNull(memory.data(), 0, true);
  VLMNormalizeRecord(fields, memory);
  EXPECT_EQ(std::vector<uint8_t>(Slot(0), Slot(0) + 6), std::vector<uint8_t>(6, 0));
}

// Applying defaults clears the null bit of each field that has a default. The wide field has none
// and stays null.
TEST_F(RecordTest, DefaultsAreWrittenIntoANewRecord) {
  TVLMVariant day(S::Date);
  day.SetAsDate(738000);
  fields[3].SetDefaultValue(day);
  fields[0].SetDefaultValue(StringValue("dflt"));
  VLMApplyDefaults(fields, memory);
  EXPECT_FALSE(VLMIsFieldNull(memory.data(), 0));
  EXPECT_FALSE(VLMIsFieldNull(memory.data(), 3));
  EXPECT_TRUE(VLMIsFieldNull(memory.data(), 2));
  TVLMVariant value;
  VLMGetFieldValue(fields, memory, 3, value, 20191);
  EXPECT_EQ(value.AsDate(), 738000);
  VLMGetFieldValue(fields, memory, 0, value, 20191);
  EXPECT_EQ(value.AsString(), "dflt");
}

// The string "-12" converts to a SMALLINT. "toolong" does not fit in String(2) and raises 20056.
// By then field 0 has already received its default, as the read below shows.
TEST_F(RecordTest, ADefaultConvertsToTheFieldTypeAndMustFit) {
  TVLMFieldDefs numbers;
  numbers.AddNew("n", C::SmallInt).SetDefaultValue(StringValue("-12"));
  numbers.AddNew("s", C::String, 2).SetDefaultValue(StringValue("toolong"));
  std::vector<uint8_t> record(static_cast<size_t>(numbers.MemoryRecordLength()));
  VLMInitRecord(numbers, record);
  EXPECT_EQ(NativeErrorOf([&] { VLMApplyDefaults(numbers, record); }), 20056);
  TVLMVariant value;
  VLMGetFieldValue(numbers, record, 0, value, 20191);
  EXPECT_EQ(value.AsSmallInt(), -12);
}

// The slot of a STRING(50) field holds 51 bytes at offset 1. The 50 characters occupy
// record[1..50] and the terminator sits at record[51].
TEST_F(RecordTest, StringSlotsHoldTheirSizeAndNoMore) {
  TVLMFieldDefs one;
  one.AddNew("s", C::String, 50);
  std::vector<uint8_t> record(static_cast<size_t>(one.MemoryRecordLength()));
  VLMInitRecord(one, record);
  std::string fifty(50, 'x');
  VLMSetFieldValue(one, record, 0, StringValue(fifty), 20191);
  EXPECT_EQ(record[1 + 49], 'x');
  EXPECT_EQ(record[1 + 50], 0);
  TVLMVariant value;
  VLMGetFieldValue(one, record, 0, value, 20191);
  EXPECT_EQ(value.AsString(), fifty);

  std::string message;
  std::vector<uint8_t> before = record;
  // An overlong value raises 20056 and leaves the record byte-for-byte unchanged.
  EXPECT_EQ(
      NativeErrorOf([&] { VLMSetFieldValue(one, record, 0, StringValue(fifty + "y"), 20191); },
                    &message),
      20056);
  EXPECT_NE(message.find("Buffer size exceeded"), std::string::npos);
  EXPECT_EQ(record, before);
  // The raw-data path refuses the same 51 characters (a 52-byte span with the terminator) with the
  // same code.
  EXPECT_EQ(NativeErrorOf([&] { VLMSetFieldData(one, record, 0, Text((fifty + "y").c_str())); }),
            20056);

  // Wide: 50 UTF-16 units and the terminator take the 102 bytes.
  TVLMFieldDefs wide;
  wide.AddNew("w", C::WideString, 50);
  std::vector<uint8_t> wideRecord(static_cast<size_t>(wide.MemoryRecordLength()));
  VLMInitRecord(wide, wideRecord);
  TVLMVariant wideValue(S::WideString);
  // 50 UTF-16 units of 2 bytes each plus a 2-byte terminator fill the 102 bytes. A 51st unit no
  // longer fits.
  wideValue.SetAsWideString(std::u16string(50, u'é'));
  VLMSetFieldValue(wide, wideRecord, 0, wideValue, 20191);
  VLMGetFieldValue(wide, wideRecord, 0, value, 20191);
  EXPECT_EQ(value.AsWideString(), std::u16string(50, u'é'));
  wideValue.SetAsWideString(std::u16string(51, u'é'));
  EXPECT_EQ(NativeErrorOf([&] { VLMSetFieldValue(wide, wideRecord, 0, wideValue, 20191); }), 20056);
}

TEST_F(RecordTest, EmptyTextIsStoredAsNull) {
  VLMSetFieldData(fields, memory, 0, Text("abc"));
  EXPECT_FALSE(VLMIsFieldNull(memory.data(), 0));
  VLMSetFieldData(fields, memory, 0, Text(""));
  EXPECT_TRUE(VLMIsFieldNull(memory.data(), 0));
  uint8_t out[6];
  // GetFieldData returns false for a null field.
  EXPECT_FALSE(VLMGetFieldData(fields, memory, 0, out));

  VLMSetFieldData(fields, memory, 0, Text("abc"));
  VLMSetFieldValue(fields, memory, 0, StringValue(""), 20191);
  EXPECT_TRUE(VLMIsFieldNull(memory.data(), 0));
  // No source at all means NULL for every type.
  VLMSetFieldData(fields, memory, 3, std::span<const uint8_t>());
  EXPECT_TRUE(VLMIsFieldNull(memory.data(), 3));
  TVLMVariant value;
  // A null value still carries the field's storage type, String here.
  VLMGetFieldValue(fields, memory, 0, value, 20191);
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.DataType(), S::String);
}

// Each raw entry point has its own code: 10000 for get and 10004 for set. The value accessors
// raise whatever code the caller passes. With 4 fields, only numbers 0..3 are valid.
TEST_F(RecordTest, BadFieldNumbersRaiseTheCodeOfTheirPath) {
  uint8_t out[16];
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { VLMGetFieldData(fields, memory, 4, out); }, &message), 10000);
  EXPECT_NE(message.find("Invalid field number - FieldNo = 4, FieldCount = 4"), std::string::npos);
  EXPECT_EQ(NativeErrorOf([&] { VLMSetFieldData(fields, memory, -1, Text("a")); }), 10004);
  TVLMVariant value;
  for (int32_t code : {20191, 20192, 20193, 10317}) {
    EXPECT_EQ(NativeErrorOf([&] { VLMGetFieldValue(fields, memory, 9, value, code); }), code);
    EXPECT_EQ(NativeErrorOf([&] { VLMSetFieldValue(fields, memory, 9, value, code); }), code);
  }
  // A destination too small for the field is a copy failure.
  VLMSetFieldData(fields, memory, 0, Text("abc"));
  // A 5-byte destination is smaller than the 6-byte slot. The message reports offset 1 because the
  // bitmap byte comes first.
  EXPECT_EQ(NativeErrorOf([&] { VLMGetFieldData(fields, memory, 0, std::span(out, 5)); }, &message),
            10002);
  EXPECT_NE(message.find("FieldNo = 0, MemoryOffset = 1, MemoryDataSize = 6"), std::string::npos);
}

// For a memo, GetFieldData only reports whether the value is non-null; out keeps its 0x77 fill.
// The dataset size is 0, and value access raises kVLMErrLargeValueField.
TEST_F(RecordTest, LargeValuesAreReportedButNotCopied) {
  uint8_t out[10] = {};
  EXPECT_FALSE(VLMGetFieldData(fields, memory, 1, out));
  VLMSetFieldNull(memory.data(), 1, false);
  std::memset(Slot(1), 0x11, 10);
  std::memset(out, 0x77, sizeof out);
  EXPECT_TRUE(VLMGetFieldData(fields, memory, 1, out));
  EXPECT_EQ(out[0], 0x77);
  EXPECT_EQ(VLMDataSetFieldSize(fields[1]), 0);
  TVLMVariant value;
  EXPECT_EQ(NativeErrorOf([&] { VLMGetFieldValue(fields, memory, 1, value, 20191); }),
            kVLMErrLargeValueField);
}

// With no fields, every buffer is empty and every call must accept zero-length spans. The empty
// memory and stored buffers compare equal.
TEST(EmptyRecord, ATableWithoutFieldsHasNoBytesToTouch) {
  TVLMFieldDefs none;
  std::vector<uint8_t> memory, stored;
  VLMInitRecord(none, memory);
  VLMMemoryToStored(none, memory, stored);
  VLMStoredToMemory(none, stored, memory);
  VLMNormalizeRecord(none, memory);
  EXPECT_TRUE(VLMRecordsEqual(none, memory, stored));
}

// Each column type's value as the dataset sees it: width and bytes in host order.
TEST(DataSetFieldAccess, WidensToTheDataSetTypeAndNarrowsBack) {
  TVLMFieldDefs fields;
  fields.AddNew("shortint", C::ShortInt);
  fields.AddNew("byte", C::Byte);
  fields.AddNew("cardinal", C::Cardinal);
  fields.AddNew("single", C::Single);
  fields.AddNew("extended", C::Extended);
  fields.AddNew("autobyte", C::AutoIncByte);
  fields.AddNew("word", C::Word);
  fields.AddNew("logical", C::Logical);
  std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
  VLMInitRecord(fields, record);

  // Dataset widths differ from slot widths. SHORTINT and BYTE widen to 2 bytes; CARDINAL widens to
  // 8, which holds its whole unsigned range; SINGLE and EXTENDED become 8-byte doubles; AUTOINC
  // BYTE widens to 4.
  const int32_t widths[] = {2, 2, 8, 8, 8, 4, 2, 2};
  for (int i = 0; i < fields.Count(); ++i)
    EXPECT_EQ(VLMDataSetFieldSize(fields[i]), widths[i]) << fields[i].Name();

  auto put = [&](int fieldNo, auto value) {
    VLMSetFieldData(fields, record, fieldNo,
                    std::span(reinterpret_cast<const uint8_t*>(&value), sizeof value));
  };
  // out is filled with 0xAB first, and only sizeof(T) bytes are copied back into the sentinel.
  auto get = [&]<typename T>(int fieldNo, T sentinel) {
    uint8_t out[8];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_TRUE(VLMGetFieldData(fields, record, fieldNo, out));
    std::memcpy(&sentinel, out, sizeof sentinel);
    return sentinel;
  };
  put(0, int16_t{-100});
  // The SHORTINT slot is a single byte: -100 in two's complement is 0x9C.
  EXPECT_EQ(record[fields[0].MemoryOffset()], 0x9C);
  EXPECT_EQ(get(0, int16_t{}), -100);
  put(1, uint16_t{200});
  // A BYTE of 200 reads back as 200 through the 2-byte signed dataset width, with no sign
  // extension.
  EXPECT_EQ(get(1, int16_t{}), 200);
  put(2, int64_t{4000000000});
  EXPECT_EQ(get(2, int64_t{}), 4000000000);
  put(3, 1.5);
  EXPECT_EQ(get(3, double{}), 1.5);
  put(4, -2.25);
  double decoded;
  // The slot holds the extended-real encoding, not a double. DecodeExtended recovers -2.25, and
  // reading through the dataset gives the double again.
  ASSERT_TRUE(DecodeExtended(record.data() + fields[4].MemoryOffset(), decoded));
  EXPECT_EQ(decoded, -2.25);
  EXPECT_EQ(get(4, double{}), -2.25);
  put(5, int32_t{255});
  EXPECT_EQ(get(5, int32_t{}), 255);
  put(6, uint16_t{65535});
  EXPECT_EQ(get(6, uint16_t{}), 65535);
  put(7, int16_t{1});
  // True is kept as all bits set.
  EXPECT_EQ(get(7, int16_t{}), -1);

  // Values beyond the narrower slot are refused, never cut.
  struct Overflow {
    int fieldNo;
    int64_t value;
  };
  // The slot ranges are -128..127 for SHORTINT, 0..255 for BYTE and AUTOINC BYTE, and
  // 0..4294967295 for CARDINAL. Each value here lies just outside one of them.
  for (Overflow o : {Overflow{0, 128}, Overflow{0, -129}, Overflow{1, 256}, Overflow{2, -1},
                     Overflow{2, 4294967296}, Overflow{5, 256}}) {
    std::vector<uint8_t> before = record;
    EXPECT_EQ(NativeErrorOf([&] {
                std::vector<uint8_t> source(8);
                std::memcpy(source.data(), &o.value, 8);
                VLMSetFieldData(fields, record, o.fieldNo, source);
              }),
              30051)
        << fields[o.fieldNo].Name() << " " << o.value;
    // A refused write leaves the record unchanged.
    EXPECT_EQ(record, before);
  }
  // A source shorter than the dataset width is refused.
  uint8_t one = 1;
  // A 1-byte source is shorter than CARDINAL's 8-byte dataset width. This is a size error, 20056,
  // not the range error 30051.
  EXPECT_EQ(NativeErrorOf([&] { VLMSetFieldData(fields, record, 2, std::span(&one, 1)); }), 20056);
  // 1e300 is beyond what a SINGLE can hold, so it counts as out of range.
  EXPECT_EQ(NativeErrorOf([&] { put(3, 1e300); }), 30051);
}

}  // namespace
}  // namespace vlm
