// Stored forms of field, index and constraint definitions: the exact bytes of a table shaped
// like the password list, round trips of every item kind, and damaged streams (every prefix,
// random byte flips), which must raise the code of the step that failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/streams/memory_stream.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/def_stream.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "support/engine_errors.h"

namespace vlm {
namespace {

using test::NativeErrorOf;
using C = TVLMColumnType;

// Expected bytes, written by hand; every piece remembers the code of its step so a test can
// tell which step a cut falls into.
class Expected {
 public:
  // A piece covers the bytes from the previous piece's end up to, but not including, `end`, so
  // `end` is the buffer size just after the piece was appended.
  struct Piece {
    size_t end;
    int32_t code;
  };

  Expected& U8(uint8_t v, int32_t code) { return Put({v}, code); }
  // Little-endian, least significant byte first: 10 becomes 0A 00 00 00 and -1 becomes FF FF FF
  // FF.
  Expected& I32(int32_t v, int32_t code) {
    auto u = static_cast<uint32_t>(v);
    return Put({uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)}, code);
  }
  Expected& I64(int64_t v, int32_t code) {
    auto u = static_cast<uint64_t>(v);
    std::vector<uint8_t> b;
    // The same order over eight bytes, so INT64_MAX becomes seven FF bytes followed by 7F.
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(u >> (8 * i)));
    return Put(b, code);
  }
  Expected& Text(const std::string& s, int32_t code) {
    // One length byte, then the characters: "itemCat" becomes 07 and then seven bytes. The cast
    // wraps at 256, so a 256-character string would get length byte 0.
    std::vector<uint8_t> b{uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return Put(b, code);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // The code of the step whose bytes include position `at`.
  int32_t CodeAt(size_t at) const {
    // Linear scan for the first piece ending after `at`. With a count piece ending at 4 and a name
    // piece ending at 12, position 4 gives the name code. Positions at or past the last end give
    // 0.
    for (const Piece& p : pieces_)
      if (at < p.end) return p.code;
    return 0;
  }

 private:
  // Every append records the new end with its code, which is what CodeAt searches.
  Expected& Put(const std::vector<uint8_t>& b, int32_t code) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    pieces_.push_back({bytes_.size(), code});
    return *this;
  }
  std::vector<uint8_t> bytes_;
  std::vector<Piece> pieces_;
};

std::vector<uint8_t> StreamBytes(TVLMMemoryStream& stream) {
  // Copies from the start of the stream to its size, whatever the current position is.
  return {stream.Memory(), stream.Memory() + stream.Size()};
}

void Fill(TVLMMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  // The write is skipped for an empty prefix, which leaves the stream empty.
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Rewinding is needed because the write leaves the position at the end. Without it, every read
  // would find no bytes and fail at the count.
  stream.Seek(0, TVLMSeekOrigin::kBeginning);
}

// `storageCode` and `columnCode` are the two type bytes expected in the stream for the field.
// `required` decides whether BuildPasswds adds a not-null constraint.
struct PasswdsField {
  const char* name;
  C column;
  int32_t size;
  uint8_t storageCode;
  uint8_t columnCode;
  bool required;
};

// The password list: ten fields, ids 2..11 (the table has id 1), four not-null constraints
// with ids 12..15.
const PasswdsField kPasswds[] = {
    {"itemCat", C::String, 30, 3, 2, true},    {"itemName", C::String, 50, 3, 2, true},
    {"UserName", C::String, 50, 3, 2, false},  {"passes", C::String, 100, 3, 2, false},
    {"URL", C::String, 200, 3, 2, false},      {"itemNotes", C::Memo, 0, 19, 33, false},
    {"DateCreated", C::Date, 0, 15, 25, true}, {"itemFlag", C::Logical, 0, 21, 23, false},
    {"active", C::Logical, 0, 21, 23, false},  {"ItemId", C::AutoInc, 0, 7, 12, true},
};

// Constraints are added only for required fields: itemCat, itemName, DateCreated and ItemId. Their
// ids continue after the fields' last id, 11. ResolveTargets links each constraint to its field,
// so the target id the writer emits is the field's id.
void BuildPasswds(TVLMFieldDefs& fields, TVLMIndexDefs& indexes, TVLMConstraintDefs& constraints) {
  int32_t id = 2;
  for (const PasswdsField& f : kPasswds) fields.AddNew(f.name, f.column, f.size).SetObjectID(id++);
  for (const PasswdsField& f : kPasswds)
    if (f.required) constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", f.name));
  for (const auto& c : constraints) c->SetObjectID(id++);
  constraints.SetTableName("passwds");
  constraints.NameUnnamed("passwds");
  constraints.ResolveTargets(fields, indexes);
}

// For each field the stream holds: name, id, two type bytes, size, BLOB settings only for storage
// code 19, 33 bytes of autoinc settings, then the default. The whole list is preceded by a
// four-byte count.
Expected ExpectedPasswdsFields() {
  Expected e;
  e.I32(10, kVLMErrFieldCount);
  int32_t id = 2;
  for (const PasswdsField& f : kPasswds) {
    e.Text(f.name, kVLMErrFieldName).I32(id++, kVLMErrFieldID);
    e.U8(f.storageCode, kVLMErrFieldType).U8(f.columnCode, kVLMErrFieldType);
    e.I32(f.size, kVLMErrFieldSize);
    if (f.storageCode == 19) {  // MEMO: no compression, 102400-byte blocks
      e.U8(0, kVLMErrFieldBlob).U8(0, kVLMErrFieldBlob).I32(102400, kVLMErrFieldBlob);
    }
    // These 33 bytes (four 64-bit values and one byte) are expected for every field, not only for
    // autoinc fields.
    e.I64(1, kVLMErrFieldAutoinc).I64(0, kVLMErrFieldAutoinc).I64(0, kVLMErrFieldAutoinc);
    e.I64(INT64_MAX, kVLMErrFieldAutoinc).U8(0, kVLMErrFieldAutoinc);
    // No default: the field's storage type, then the null mark.
    e.U8(f.storageCode, kVLMErrFieldDefault).U8(255, kVLMErrFieldDefault);
  }
  return e;
}

// Each constraint is a type byte, name, id, three 32-bit ids (two zeros and the target field id),
// then three texts. Each text is preceded by an extra byte holding its length plus one: "" has 1,
// "passwds" has 8.
Expected ExpectedPasswdsConstraints() {
  Expected e;
  e.I32(4, kVLMErrConstraintCount);
  int32_t id = 12;
  int32_t fieldID = 2;
  for (const PasswdsField& f : kPasswds) {
    // The target is taken before the skip, so it follows the field's position: 2, 3, 8 and 11 for
    // the four required fields.
    int32_t target = fieldID++;
    if (!f.required) continue;
    std::string name = std::string("$C_NotNull$passwds$") + f.name;
    e.U8(3, kVLMErrConstraintType);
    e.Text(name, kVLMErrConstraintName).I32(id++, kVLMErrConstraintID);
    e.I32(0, kVLMErrConstraintIDs).I32(0, kVLMErrConstraintIDs).I32(target, kVLMErrConstraintIDs);
    e.U8(1, kVLMErrConstraintTexts).Text("", kVLMErrConstraintTexts);
    e.U8(8, kVLMErrConstraintTexts).Text("passwds", kVLMErrConstraintTexts);
    e.U8(uint8_t(std::string(f.name).size() + 1), kVLMErrConstraintTexts);
    e.Text(f.name, kVLMErrConstraintTexts);
  }
  return e;
}

TEST(DefinitionStreams, PasswdsTableHasTheExactBytes) {
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  BuildPasswds(fields, indexes, constraints);

  TVLMMemoryStream fieldStream, indexStream, constraintStream;
  fields.WriteToStream(fieldStream);
  indexes.WriteToStream(indexStream);
  constraints.WriteToStream(constraintStream);

  EXPECT_EQ(StreamBytes(fieldStream), ExpectedPasswdsFields().Bytes());
  // An index list with no indexes is stored as just its zero count.
  EXPECT_EQ(StreamBytes(indexStream), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(StreamBytes(constraintStream), ExpectedPasswdsConstraints().Bytes());
}

TEST(DefinitionStreams, PasswdsBytesReadBackToTheSameDefinitions) {
  TVLMMemoryStream fieldStream;
  Fill(fieldStream, ExpectedPasswdsFields().Bytes());
  TVLMFieldDefs fields;
  fields.ReadFromStream(fieldStream);
  ASSERT_EQ(fields.Count(), 10);
  EXPECT_EQ(fieldStream.Position(), fieldStream.Size());
  EXPECT_EQ(fields[5].Name(), "itemNotes");
  // The memo keeps 10 bytes in memory but only 6 in the stored record. The 50-character string at
  // index 1 takes 51 bytes.
  EXPECT_EQ(fields[5].MemoryDataSize(), 10);
  EXPECT_EQ(fields[5].DataSize(), 6);
  EXPECT_EQ(fields[1].MemoryDataSize(), 51);
  EXPECT_EQ(fields[9].ObjectID(), 11);
  EXPECT_TRUE(fields[9].DefaultValue().IsNull());
  // 2 bytes of bitmap, strings 31+51+51+101+201, memo 10 (6 stored), date 4, two Booleans,
  // autoinc 4.
  EXPECT_EQ(fields.MemoryRecordLength(), 2 + 435 + 10 + 4 + 2 + 2 + 4);
  EXPECT_EQ(fields.StoredRecordLength(), 2 + 435 + 6 + 4 + 2 + 2 + 4);

  TVLMMemoryStream constraintStream;
  Fill(constraintStream, ExpectedPasswdsConstraints().Bytes());
  TVLMConstraintDefs constraints;
  constraints.ReadFromStream(constraintStream);
  ASSERT_EQ(constraints.Count(), 4);
  EXPECT_EQ(constraints[1].Name(), "$C_NotNull$passwds$itemName");
  EXPECT_EQ(constraints[1].TableName(), "passwds");
  EXPECT_EQ(constraints[3].TargetName(), "ItemId");
  // 11 is ItemId's field id, so the target id read back matches the one written.
  EXPECT_EQ(constraints[3].TargetID(), 11);
}

// Every cut of a valid stream raises the code of the step whose bytes are missing, except
// that a count the remaining bytes cannot hold is refused at the count itself.
void ExpectEveryPrefixFails(const Expected& expected, int32_t countCode, int32_t count,
                            int32_t minItemBytes, const std::function<void(TVLMStream&)>& read) {
  // The full stream is never tried, since the cut only goes up to the size minus one.
  const auto& bytes = expected.Bytes();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
    TVLMMemoryStream stream;
    Fill(stream, prefix);
    // For the field list, 4 + 10*46 = 464, so every cut below byte 464 must fail at the count.
    // This means the reader must check the count against the remaining bytes before reading any
    // item.
    int32_t want =
        cut < 4 + static_cast<size_t>(count * minItemBytes) ? countCode : expected.CodeAt(cut);
    EXPECT_EQ(NativeErrorOf([&] { read(stream); }), want) << "cut at " << cut;
  }
}

TEST(DefinitionStreams, EveryPrefixOfTheFieldListRaisesItsStepCode) {
  // 46 is the smallest field: name length byte 1, id 4, types 2, size 4, autoinc 33, default type
  // and null mark 2.
  ExpectEveryPrefixFails(ExpectedPasswdsFields(), kVLMErrFieldCount, 10, 46, [](TVLMStream& s) {
    TVLMFieldDefs fields;
    fields.ReadFromStream(s);
  });
}

TEST(DefinitionStreams, EveryPrefixOfTheConstraintListRaisesItsStepCode) {
  // 24 is the smallest constraint: type 1, empty name 1, id 4, three ids 12, three empty texts of
  // 2 bytes each. So cuts below 4 + 4*24 = 100 must fail at the count.
  ExpectEveryPrefixFails(ExpectedPasswdsConstraints(), kVLMErrConstraintCount, 4, 24,
                         [](TVLMStream& s) {
                           TVLMConstraintDefs constraints;
                           constraints.ReadFromStream(s);
                         });
}

TEST(DefinitionStreams, AFailedReadLeavesTheListAsItWas) {
  TVLMFieldDefs fields;
  fields.AddNew("keep", C::Integer);
  std::vector<uint8_t> bytes = ExpectedPasswdsFields().Bytes();
  // Dropping the last byte removes the last field's null mark, so the failure falls in the default
  // step. The list must still hold only its earlier field.
  bytes.resize(bytes.size() - 1);
  TVLMMemoryStream stream;
  Fill(stream, bytes);
  EXPECT_EQ(NativeErrorOf([&] { fields.ReadFromStream(stream); }), kVLMErrFieldDefault);
  ASSERT_EQ(fields.Count(), 1);
  EXPECT_EQ(fields[0].Name(), "keep");
  EXPECT_EQ(fields.MemoryRecordLength(), 5);
}

// A table with every kind of item: BLOB settings, autoinc settings, defaults, three indexes
// (one temporary), and unique, primary, not-null and check constraints.
struct RichTable {
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;

  RichTable() {
    // Object ids are set below as 100 to 104 in field order. The check constraint's expected
    // target, 103, is Price.
    auto& id = fields.AddNew("ID", C::AutoIncLargeInt);
    id.SetAutoincIncrement(5);
    id.SetAutoincInitialValue(-7);
    id.SetAutoincMinValue(-100);
    id.SetAutoincMaxValue(1000);
    id.SetAutoincCycled(true);
    auto& name = fields.AddNew("Name", C::WideString, 40);
    TVLMVariant text(TVLMStorageType::String);
    text.SetAsString("nobody");
    name.SetDefaultValue(text);
    auto& blob = fields.AddNew("Data", C::Blob);
    blob.SetBlobCompressionAlgorithm(2);
    blob.SetBlobCompressionMode(9);
    blob.SetBlobBlockSize(65536);
    auto& price = fields.AddNew("Price", C::Extended);
    TVLMVariant number(TVLMStorageType::Extended);
    number.SetAsExtended(2.5);
    price.SetDefaultValue(number);
    fields.AddNew("Stamp", C::TimeStamp);
    for (int i = 0; i < fields.Count(); ++i) fields[i].SetObjectID(100 + i);

    auto& pk = indexes.AddNew("PK", {{"ID", false, false, 20}}, true, true);
    // Only PK gets a root page. ByName reads back with root page -1.
    pk.SetRootPageNo(17);
    pk.SetObjectID(200);
    // The temporary index is neither given an id nor written, so it is absent after reading.
    indexes.AddNew("TEMPORARY_INDEX_x", {{"Name", true, true, 8}}).SetTemporary(true);
    auto& byName = indexes.AddNew("ByName", {{"Name", true, true, 12}, {"Price", true, false, 20}},
                                  true, false);
    byName.SetObjectID(201);

    for (const auto& index : indexes)
      if (auto c = VLMConstraintFromIndex(*index)) constraints.Add(std::move(c));
    constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", "Name"));
    auto& check = constraints.Add(std::make_unique<TVLMConstraintDefCheck>("", "Price"));
    TVLMVariant low(TVLMStorageType::Extended);
    low.SetAsExtended(-1);
    check.SetMinValue(low);
    // A null Extended value: the reading test expects it null but still of Extended type.
    check.SetMaxValue(TVLMVariant(TVLMStorageType::Extended));  // no maximum
    // The unused first pair is kept as read.
    check.SetText(0, "kept");
    check.SetID(0, 77);
    check.SetID(1, 78);
    constraints.SetTableName("rich");
    constraints.NameUnnamed("rich");
    constraints.ResolveTargets(fields, indexes);
  }

  // Writes the three lists back to back in one stream. ReadAll must read them in the same order,
  // since each reader starts where the previous one stopped.
  std::vector<uint8_t> Bytes() const {
    TVLMMemoryStream stream;
    fields.WriteToStream(stream);
    indexes.WriteToStream(stream);
    constraints.WriteToStream(stream);
    return StreamBytes(stream);
  }
};

void ReadAll(TVLMStream& stream, TVLMFieldDefs& fields, TVLMIndexDefs& indexes,
             TVLMConstraintDefs& constraints) {
  fields.ReadFromStream(stream);
  indexes.ReadFromStream(stream);
  constraints.ReadFromStream(stream);
}

TEST(DefinitionStreams, EveryItemKindRoundTrips) {
  RichTable table;
  std::vector<uint8_t> bytes = table.Bytes();
  TVLMMemoryStream stream;
  Fill(stream, bytes);
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;
  ReadAll(stream, fields, indexes, constraints);
  // Reaching the end shows each reader consumed exactly its own list and nothing was left over.
  EXPECT_EQ(stream.Position(), stream.Size());

  ASSERT_EQ(fields.Count(), 5);
  const TVLMFieldDef& id = fields[0];
  EXPECT_EQ(id.StorageType(), TVLMStorageType::LargeInt);
  EXPECT_EQ(id.AutoincIncrement(), 5);
  EXPECT_EQ(id.AutoincInitialValue(), -7);
  EXPECT_EQ(id.AutoincMinValue(), -100);
  EXPECT_EQ(id.AutoincMaxValue(), 1000);
  EXPECT_TRUE(id.AutoincCycled());
  EXPECT_EQ(fields[1].Size(), 40);
  EXPECT_EQ(fields[1].MemoryDataSize(), 82);
  EXPECT_EQ(fields[1].DefaultValue().AsString(), "nobody");
  EXPECT_EQ(fields[2].BlobCompressionAlgorithm(), 2);
  EXPECT_EQ(fields[2].BlobCompressionMode(), 9);
  EXPECT_EQ(fields[2].BlobBlockSize(), 65536);
  EXPECT_EQ(fields[3].DefaultValue().AsExtended(), 2.5);
  EXPECT_EQ(fields[4].ColumnType(), C::TimeStamp);
  EXPECT_EQ(fields[4].ObjectID(), 104);
  // Offsets are recomputed on reading and must equal those of the list that was built.
  EXPECT_EQ(fields[4].MemoryOffset(), table.fields[4].MemoryOffset());

  // Two of the three indexes: the temporary one is not stored.
  ASSERT_EQ(indexes.Count(), 2);
  EXPECT_EQ(indexes[0].Name(), "PK");
  EXPECT_TRUE(indexes[0].Primary());
  EXPECT_EQ(indexes[0].RootPageNo(), 17);
  EXPECT_EQ(indexes[1].Name(), "ByName");
  EXPECT_EQ(indexes[1].RootPageNo(), -1);
  EXPECT_FALSE(indexes[1].Temporary());
  // Compared with `table.indexes[2]` because the temporary index sits at position 1 in the built
  // list.
  EXPECT_EQ(indexes[1].Columns(), table.indexes[2].Columns());

  ASSERT_EQ(constraints.Count(), 4);
  const auto& pk = static_cast<const TVLMConstraintDefUnique&>(constraints[0]);
  EXPECT_EQ(pk.ConstraintType(), TVLMConstraintType::PrimaryKey);
  EXPECT_EQ(pk.Name(), "C_PK$ID");
  // 200 is PK's object id and 100 is the ID field's id.
  EXPECT_EQ(pk.TargetID(), 200);
  ASSERT_EQ(pk.Columns().size(), 1u);
  EXPECT_EQ(pk.Columns()[0].FieldID, 100);
  const auto& unique = static_cast<const TVLMConstraintDefUnique&>(constraints[1]);
  EXPECT_EQ(unique.ConstraintType(), TVLMConstraintType::Unique);
  EXPECT_EQ(unique.Name(), "C_Unique$Name$Price");
  EXPECT_EQ(unique.Columns(),
            static_cast<const TVLMConstraintDefUnique&>(table.constraints[1]).Columns());
  const auto& check = static_cast<const TVLMConstraintDefCheck&>(constraints[3]);
  EXPECT_EQ(check.Name(), "$C_Check$rich$Price");
  EXPECT_EQ(check.MinValue().AsExtended(), -1);
  EXPECT_TRUE(check.MaxValue().IsNull());
  EXPECT_EQ(check.MaxValue().DataType(), TVLMStorageType::Extended);
  EXPECT_EQ(check.Text(0), "kept");
  EXPECT_EQ(check.ID(0), 77);
  EXPECT_EQ(check.ID(1), 78);
  EXPECT_EQ(check.TargetID(), 103);

  // Writing what was read gives the same bytes again.
  TVLMMemoryStream again;
  fields.WriteToStream(again);
  indexes.WriteToStream(again);
  constraints.WriteToStream(again);
  // The built table wrote no temporary index, so rewriting what was read must reproduce the first
  // bytes exactly.
  std::vector<uint8_t> persistentOnly = bytes;
  EXPECT_EQ(StreamBytes(again), persistentOnly);
}

// A 255-character target name makes its length-plus-one byte 256, which wraps to 0. Reading must
// ignore that byte and use the text's own length byte, 255.
TEST(DefinitionStreams, OneByteTextCountWrapsAndIsIgnoredOnReading) {
  std::string longName(255, 'n');
  TVLMConstraintDefs constraints;
  constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("c", longName));
  TVLMMemoryStream stream;
  constraints.WriteToStream(stream);
  std::vector<uint8_t> bytes = StreamBytes(stream);
  // count, type, "c", id, three ids, then "" with 1, "" with 1, and the target with 256 % 256.
  size_t third = 4 + 1 + 2 + 4 + 12 + 2 + 2;
  EXPECT_EQ(bytes[third], 0);
  EXPECT_EQ(bytes[third + 1], 255);
  TVLMMemoryStream in;
  Fill(in, bytes);
  TVLMConstraintDefs read;
  read.ReadFromStream(in);
  EXPECT_EQ(read[0].TargetName(), longName);
}

TEST(DefinitionStreams, RefusesWhatAWriterNeverProduces) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  };
  // Builds a one-field list. Codes are 0 because CodeAt is not used here. The 33 zero bytes and
  // the trailing storage type with null mark complete the field.
  auto field = [](uint8_t storage, uint8_t column, int32_t size) {
    Expected e;
    e.I32(1, 0).Text("f", 0).I32(1, 0).U8(storage, 0).U8(column, 0).I32(size, 0);
    std::vector<uint8_t> b = e.Bytes();
    b.resize(b.size() + 33, 0);  // autoinc settings
    b.push_back(storage);
    b.push_back(255);
    return b;
  };
  std::vector<uint8_t> twice = field(7, 7, 0);
  // Patching the low byte of the little-endian count makes it 2. The second copy is appended
  // without its own four-byte count, so the name "f" appears twice.
  twice[0] = 2;
  {
    std::vector<uint8_t> one = field(7, 7, 0);
    twice.insert(twice.end(), one.begin() + 4, one.end());
  }
  // {00 00 00 10} read little-endian is 0x10000000, which is 268435456 fields in a four-byte
  // stream. FF FF FF FF is -1.
  const Case cases[] = {
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, kVLMErrFieldCount},
      {"count beyond the data", {0x00, 0x00, 0x00, 0x10}, kVLMErrFieldCount},
      {"storage type of another column type", field(3, 7, 0), kVLMErrFieldType},
      {"column type beyond the known ones", field(1, 37, 0), kVLMErrFieldType},
      {"column type without storage", field(0, 0, 0), kVLMErrFieldType},
      {"negative size", field(3, 2, -1), kVLMErrFieldSize},
      {"size whose storage overflows", field(4, 4, 0x7FFFFFF0), kVLMErrFieldSize},
      {"duplicate field name", twice, kVLMErrFieldName},
  };
  for (const Case& c : cases) {
    TVLMMemoryStream stream;
    Fill(stream, c.bytes);
    TVLMFieldDefs fields;
    EXPECT_EQ(NativeErrorOf([&] { fields.ReadFromStream(stream); }), c.code) << c.what;
  }

  // An unknown constraint type and a damaged value.
  std::vector<uint8_t> constraint = ExpectedPasswdsConstraints().Bytes();
  // Byte 4 is the first constraint's type byte, just after the four-byte count. It is changed from
  // 3 to 1.
  constraint[4] = 1;
  TVLMMemoryStream stream;
  Fill(stream, constraint);
  TVLMConstraintDefs constraints;
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { constraints.ReadFromStream(stream); }, &message),
            kVLMErrUnknownConstraintType);
  EXPECT_NE(message.find("Unknown Constraint Type: '1'"), std::string::npos);

  std::vector<uint8_t> badDefault = field(7, 7, 0);
  // The last byte was the null mark 255. With 0 the reader expects a value that the stream no
  // longer holds.
  badDefault[badDefault.size() - 1] = 0;  // a value follows, but its size is missing
  TVLMMemoryStream valueStream;
  Fill(valueStream, badDefault);
  TVLMFieldDefs fields;
  EXPECT_EQ(NativeErrorOf([&] { fields.ReadFromStream(valueStream); }), kVLMErrFieldDefault);
}

TEST(DefinitionStreams, IndexStreamsRefuseBadColumnsAndKinds) {
  RichTable table;
  TVLMMemoryStream stream;
  table.indexes.WriteToStream(stream);
  std::vector<uint8_t> good = StreamBytes(stream);
  // count, "PK", id, kind at offset 4 + 3 + 4.
  const size_t kind = 4 + 3 + 4;
  // Offsets used below: column count at 14, maxIndexed at 14 + 4 + 4 + 3 + 2 = 27.
  const size_t columnCount = kind + 3;
  const size_t maxIndexed = columnCount + 4 + 4 + 3 + 2;
  struct Case {
    size_t at;
    uint8_t value;
    int32_t code;
  };
  // Offset +3 is the top byte of a little-endian 32-bit value. 0x40 there makes the column count
  // over a billion, and 0x80 makes the size negative.
  for (const Case& c :
       {Case{kind, 1, kVLMErrIndexFlags}, Case{columnCount, 0, kVLMErrIndexColumnCount},
        Case{columnCount + 3, 0x40, kVLMErrIndexColumnCount},
        Case{maxIndexed + 3, 0x80, kVLMErrIndexMaxIndexedSize}}) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    TVLMMemoryStream in;
    Fill(in, bad);
    TVLMIndexDefs indexes;
    EXPECT_EQ(NativeErrorOf([&] { indexes.ReadFromStream(in); }), c.code) << c.at;
  }
}

bool IsDefinitionCode(int32_t code) {
  // Any code in this range, or either of the two named codes, counts as a definition failure.
  // Anything else fails the damage test.
  return (code >= 30510 && code <= 30538) || code == kVLMErrUnknownConstraintType ||
         code == kVLMErrRecordLayoutOverflow;
}

// Damaged streams of every kind of item: every prefix and random byte flips either read or
// raise a definition code; under the sanitizers nothing reads out of bounds.
TEST(DefinitionStreams, DamagedStreamsNeverReadOutOfBounds) {
  std::vector<uint8_t> bytes = RichTable().Bytes();
  auto attempt = [](const std::vector<uint8_t>& b) {
    TVLMMemoryStream stream;
    Fill(stream, b);
    TVLMFieldDefs fields;
    TVLMIndexDefs indexes;
    TVLMConstraintDefs constraints;
    return NativeErrorOf([&] { ReadAll(stream, fields, indexes, constraints); });
  };
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // Every cut, including the empty one, must raise. 0 is not accepted because no prefix can hold
    // all three lists.
    int32_t code = attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(cut)));
    EXPECT_TRUE(IsDefinitionCode(code)) << "cut at " << cut << " raised " << code;
  }
  // A fixed seed makes a failing round repeat with the same damage.
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> damaged = bytes;
    // One to three flips. XOR with 1..255 always changes the chosen byte.
    int flips = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < flips; ++i)
      damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    int32_t code = attempt(damaged);
    // A flip can leave a stream that still reads, for example a changed letter in a name, so 0 is
    // accepted here.
    EXPECT_TRUE(code == 0 || IsDefinitionCode(code)) << "round " << round << " raised " << code;
  }
}

}  // namespace
}  // namespace vlm
