// Expressions over a real database file: filters and values that read MEMO, WIDEMEMO and BLOB
// fields through the record value reader while the cursor walks the table, and LASTAUTOINC
// through a table cursor of the session.
#include <gtest/gtest.h>

#include <array>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/sql/expression.h"
#include "engine/sql/expression_environment.h"
#include "engine/tables/disk_blob_manager.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_data.h"
#include "sql_database_fixture.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

// Builds on SqlDatabaseTest with the session name "db" and the file "expr.vlm"; its helpers create
// a table, fill large fields through blob streams and run filters, and the tests set reader_
// before any expression touches a MEMO, WIDEMEMO or BLOB field.
class ExpressionDatabaseTest : public SqlDatabaseTest {
 protected:
  ExpressionDatabaseTest() : SqlDatabaseTest("db", "expr.vlm") {}
  void WriteBlob(TVLMLocalCursor& cursor, int32_t fieldNo, const std::string& bytes) {
    // An empty string opens no stream, so the field stays Null; row "b" depends on this to pass
    // "NOTES IS NULL" and to fail "DATA IS NOT NULL".
    if (bytes.empty()) return;
    TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, fieldNo);
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    cursor.CloseBlob(fieldNo);
  }
  // NAME, NOTES (MEMO), WIDE (WIDEMEMO, UTF-16 bytes), DATA (BLOB).
  TVLMLocalCursor& CreateItems(const std::vector<std::array<std::string, 4>>& rows) {
    TVLMFieldDefs fields;
    fields.AddNew("NAME", TVLMColumnType::String, 20);
    fields.AddNew("NOTES", TVLMColumnType::Memo);
    fields.AddNew("WIDE", TVLMColumnType::WideMemo);
    fields.AddNew("DATA", TVLMColumnType::Blob);
    TVLMLocalCursor& cursor = NewCursor("items");
    // The two empty lists leave the table without indexes, so filters and First/Next walk the
    // records in insertion order.
    cursor.CreateTable(fields, {}, {});
    cursor.OpenTable();
    for (const auto& row : rows) {
      cursor.InitRecord();
      TVLMVariant name(TVLMStorageType::String);
      name.SetAsString(row[0]);
      cursor.SetFieldValue(0, name);
      // Columns 1 to 3 of each row go to fields 1 to 3 through blob streams, and the record buffer
      // holds them until Post writes the record.
      for (int32_t f = 1; f < 4; ++f) WriteBlob(cursor, f, row[static_cast<size_t>(f)]);
      EXPECT_EQ(cursor.Post(true), 0);
    }
    return cursor;
  }
  TVLMDiskBlobManager& Blobs(const std::string& table) {
    TVLMTableData* data = engine_->FindOpenTable(table);
    EXPECT_NE(data, nullptr);
    // The record value reader needs the disk blob manager of the open table, so the table must
    // already be open, as CreateItems leaves it.
    auto* blobs = dynamic_cast<TVLMDiskBlobManager*>(data->Store().Blobs());
    EXPECT_NE(blobs, nullptr);
    return *blobs;
  }
  // The NAMEs of the records passing `filter`, in table order.
  std::string Passing(TVLMLocalCursor& cursor, const std::string& filter, bool ci = false) {
    // Partial matching is passed as true; the reader is attached before SetFilter because a filter
    // that reaches a large field without one raises, as WithoutAReaderALargeValueFieldRaises
    // shows.
    auto expression = TVLMExpression::ParseFilter(cursor.TableFields(), filter, ci, true);
    expression->SetLargeValueReader(reader_.get());
    cursor.SetFilter(std::move(expression));
    std::string names;
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      names += cursor.GetFieldValue(0).AsString() + ";";
    // The filter is cleared so the next call to Passing starts again on the whole table.
    cursor.ClearFilter();
    return names;
  }

  // Null until a test creates it; expressions get only the raw pointer, so it must outlive every
  // filter and value that uses it.
  std::unique_ptr<TVLMRecordValueReader> reader_;
};

// Writes each UTF-16 code unit low byte first, so u"é" (0x00E9) gives the bytes E9 00.
std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

TEST_F(ExpressionDatabaseTest, FiltersReadLargeValuesOfEveryCandidateRecord) {
  // The 100000 'x' plus "needle" make 100006 characters, so only row c passes "LENGTH(NOTES) >
  // 100000" and the trailing "%needle" pattern.
  std::string big(100000, 'x');
  big += "needle";
  TVLMLocalCursor& cursor = CreateItems({{"a", "call the Bank", Utf16(u"Grüße"), "\x01\x02"},
                                         {"b", "", "", ""},
                                         {"c", big, Utf16(u"hello"), std::string("\0\xff", 2)},
                                         {"d", "bank holiday", Utf16(u"grüße"), "\x01"}});
  reader_ = std::make_unique<TVLMBlobRecordValueReader>(Blobs("items"), cursor.TableFields(),
                                                        Session().SessionId);
  // Matching is case sensitive by default, so "call the Bank" in row a fails; with ci set, both a
  // and d pass.
  EXPECT_EQ(Passing(cursor, "NOTES LIKE '%bank%'"), "d;");
  EXPECT_EQ(Passing(cursor, "NOTES LIKE '%bank%'", true), "a;d;");
  EXPECT_EQ(Passing(cursor, "NOTES IS NULL"), "b;");
  EXPECT_EQ(Passing(cursor, "LENGTH(NOTES) > 100000 AND NOTES LIKE '%needle'"), "c;");
  // Both "Grüße" and "grüße" upper-case to 'GRÜSSE', so the expected result shows that ß becomes
  // SS.
  EXPECT_EQ(Passing(cursor, "UPPER(WIDE) = 'GRÜSSE'"), "a;d;");
  EXPECT_EQ(Passing(cursor, "WIDE = 'hello'"), "c;");
  EXPECT_EQ(Passing(cursor, "DATA IS NOT NULL"), "a;c;d;");
}

TEST_F(ExpressionDatabaseTest, AChangedValueOfTheRecordBufferIsReadBeforeItIsPosted) {
  TVLMLocalCursor& cursor = CreateItems({{"a", "old", "", ""}});
  reader_ = std::make_unique<TVLMBlobRecordValueReader>(Blobs("items"), cursor.TableFields(),
                                                        Session().SessionId);
  cursor.First();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  // The new text is written during Edit and never posted; the expression reads it from the record
  // buffer and not from the stored record.
  cursor.Edit();
  WriteBlob(cursor, 1, "new text");
  auto value = TVLMExpression::ParseValueText("UPPER(NOTES) || '!'");
  value->Prepare(&cursor.TableFields());
  value->SetLargeValueReader(reader_.get());
  value->SetRecord(cursor.RecordBuffer());
  EXPECT_EQ(value->Value().AsString(), "NEW TEXT!");
  // BLOB bytes come back exactly, zero bytes included.
  WriteBlob(cursor, 3, std::string("\0\xff\0", 3));
  auto data = TVLMExpression::ParseValueText("DATA");
  data->Prepare(&cursor.TableFields());
  data->SetLargeValueReader(reader_.get());
  data->SetRecord(cursor.RecordBuffer());
  const TVLMVariant& bytes = data->Value();
  ASSERT_EQ(bytes.DataType(), TVLMStorageType::Blob);
  ASSERT_EQ(bytes.DataSize(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), 3),
            std::string("\0\xff\0", 3));
  // Cancel drops the edit, so the stored record keeps "old".
  cursor.Cancel();
}

TEST(MimeToBinTest, KeepsEveryByteOnTheWayIntoABlob) {
  auto e = TVLMExpression::ParseValueText("MIMETOBIN('AP8A\r\nYQ==')");
  TVLMVariant value;
  // The expected size of 4 shows that the line break inside the text adds no bytes and the zero
  // bytes are kept.
  value.Assign(e->Value(), true);
  value.ConvertTo(TVLMStorageType::Blob);
  ASSERT_EQ(value.DataSize(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.Data()), 4),
            std::string("\0\xff\0a", 4));
}

TEST_F(ExpressionDatabaseTest, WithoutAReaderALargeValueFieldRaises) {
  TVLMLocalCursor& cursor = CreateItems({{"a", "text", "", ""}});
  cursor.SetFilter(
      TVLMExpression::ParseFilter(cursor.TableFields(), "NOTES = 'text'", false, true));
  cursor.First();
  // Parsing succeeds, and the error appears only when GetRecord evaluates the filter on a record.
  EXPECT_EQ(NativeErrorOf([&] { cursor.GetRecord(TVLMGetRecordMode::Next); }), 30542);
}

TEST_F(ExpressionDatabaseTest, LastAutoincReadsTheTablesCounterWhenEvaluated) {
  TVLMFieldDefs fields;
  fields.AddNew("ID", TVLMColumnType::AutoInc);
  fields.AddNew("NAME", TVLMColumnType::String, 20);
  TVLMLocalCursor& cursor = NewCursor("people");
  cursor.CreateTable(fields, {}, {});
  cursor.OpenTable();
  auto insert = [&] {
    cursor.InitRecord();
    ASSERT_EQ(cursor.Post(true), 0);
  };
  insert();
  insert();

  TVLMCursorExprEnvironment environment(Session());
  TVLMExprParseOptions options;
  options.Environment = &environment;
  auto parse = [&](const std::string& text) {
    TVLMLexer lexer(text, nullptr);
    EXPECT_TRUE(lexer.NextStatement());
    auto e = std::make_unique<TVLMExpression>(options);
    e->ParseValueExpression(lexer);
    return e;
  };
  auto last = parse("LASTAUTOINC(people, id) * 10");
  // After two inserts the counter is 2, so the value is 2 * 10 = 20; the third insert gives 30,
  // which shows the counter is read again on each Value call.
  EXPECT_EQ(last->Value().AsLargeInt(), 20);
  insert();
  EXPECT_EQ(last->Value().AsLargeInt(), 30);
  // The upper-case table and column names resolve too, and the result type is the column's AutoInc
  // type.
  EXPECT_EQ(parse("LASTAUTOINC(PEOPLE, ID)")->Root()->ResultType(), TVLMColumnType::AutoInc);

  EXPECT_EQ(NativeErrorOf([&] { parse("LASTAUTOINC(people, nope)"); }), 30337);
  EXPECT_EQ(NativeErrorOf([&] { parse("LASTAUTOINC(nobody, id)"); }), 10027);
  // A MEMORY table is not found through the session's disk tables and gives the same code as an
  // unknown table.
  EXPECT_EQ(NativeErrorOf([&] { parse("LASTAUTOINC(people MEMORY, id)"); }), 10027);
}

}  // namespace
}  // namespace vlm::test
