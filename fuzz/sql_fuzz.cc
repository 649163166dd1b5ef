// Fuzz target for whole SQL scripts: any bytes run through the statement processor against a
// small database (two tables with NULLs, duplicates, non-ASCII text and a MEMO column, and an
// index) either give a result, whose rows are read to the end, or raise an engine error. With
// bit 0 of the first byte the script asks for a live result. Nothing else may escape.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/exception.h"
#include "engine/sql/sql_processor.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"

using namespace vlm;

namespace {

// A process-wide database in a fresh temporary folder, password-protected and silent, holding two
// small tables; scripts of every input run against it.
struct TFixture {
  std::string folder;
  TVLMDatabase db;
  std::shared_ptr<TVLMDatabaseData> engine;

  // Cursor session on the fixture's table engine that always reports being outside a transaction.
  TVLMCursorSession Session() {
    TVLMCursorSession session;
    session.SessionId = db.SessionObject()->SessionId();
    session.Database = engine.get();
    session.InTransaction = [] { return false; };
    return session;
  }

  // Creates table `name` through a local cursor and posts one record per row; a null entry skips
  // that field, so it keeps whatever InitRecord gave it.
  void Table(const char* name, const TVLMFieldDefs& fields, const TVLMIndexDefs& indexes,
             const std::vector<std::vector<const char*>>& rows) {
    TVLMLocalCursor cursor(Session());
    cursor.SetTableName(name);
    cursor.CreateTable(fields, indexes, TVLMConstraintDefs());
    cursor.OpenTable();
    for (const auto& row : rows) {
      cursor.InitRecord(false);
      for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) continue;
        int32_t no = static_cast<int32_t>(i);
        // Blob-stored columns such as MEMO are filled through a write stream, opened and closed
        // per field; all other values go in as strings for the field to convert.
        if (IsBlobStorageType(cursor.TableFields()[no].StorageType())) {
          TVLMLocalBLOBStream& stream = cursor.OpenBlob(TVLMBlobOpenMode::Write, no);
          stream.Write(row[i], static_cast<int64_t>(std::string_view(row[i]).size()));
          cursor.CloseBlob(no);
          continue;
        }
        TVLMVariant value(TVLMStorageType::String);
        value.SetAsString(row[i]);
        cursor.SetFieldValue(no, value);
      }
      cursor.Post(true);
    }
    cursor.CloseTable();
  }

  // Order matters: the file must be created and opened before the session object's data can yield
  // the table engine that Table's cursors use.
  TFixture() {
    char pattern[] = "/tmp/VLMsqlfuzzXXXXXX";
    folder = mkdtemp(pattern);
    db.SetDatabaseName("fuzz");
    db.SetDatabaseFileName(folder + "/fuzz.vlm");
    db.SetPassword("pw");
    db.SetCryptoAlgorithm(1);
    db.SetSilentMode(true);
    db.CreateDatabase();
    db.Open();
    engine = VLMTableEngineFor(db.SessionObject()->Data());
    TVLMFieldDefs t1;
    t1.AddNew("a", TVLMColumnType::Integer);
    t1.AddNew("s", TVLMColumnType::String, 20);
    t1.AddNew("f", TVLMColumnType::Float);
    t1.AddNew("m", TVLMColumnType::Memo);
    TVLMIndexDefs byA;
    byA.AddNew("byA", {TVLMIndexColumn{"a"}});
    // Rows with NULLs in every column, a repeated "apple" and a repeated key 2, so grouping,
    // DISTINCT and joins see duplicates.
    Table("t1", t1, byA,
          {{"1", "apple", "1.5", "memo one"},
           {"2", "Straße", nullptr, nullptr},
           {nullptr, "apple", "-0.5", "x"},
           {"2", nullptr, "1e300", nullptr}});
    TVLMFieldDefs t2;
    t2.AddNew("a", TVLMColumnType::LargeInt);
    t2.AddNew("s2", TVLMColumnType::String, 20);
    t2.AddNew("d", TVLMColumnType::Date);
    Table("t2", t2, TVLMIndexDefs(),
          {{"2", "apple", "2024-02-29"}, {"3", "日本", nullptr}, {nullptr, nullptr, "1899-12-30"}});
  }
};

// Built on the first input and never deleted, so the tables are made once per process and no
// teardown runs at exit.
TFixture& Fixture() {
  static TFixture* fixture = new TFixture();
  return *fixture;
}

}  // namespace

// The first byte carries options and the rest is the script; an empty input has no option byte and
// is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFixture& f = Fixture();
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    TVLMSQLProcessor processor(f.Session());
    processor.SetSQL(text);
    processor.SetRequestLive(data[0] & 1);
    TVLMSelectResult result = processor.Run();
    // A result holds either materialized rows or a cursor; every value is read as text so
    // conversions run too.
    if (result.Rows) {
      for (int64_t r = 0; r < result.Rows->RowCount(); ++r)
        for (int32_t c = 0; c < result.Rows->ColumnCount(); ++c)
          (void)result.Rows->Value(r, c).AsString();
    } else if (result.Cursor) {
      result.Cursor->First();
      // Reads until GetRecord stops returning OK, skipping blob-stored fields.
      while (result.Cursor->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
        for (int32_t no : result.FieldNumbers)
          if (!IsBlobStorageType(result.Cursor->TableFields()[no].StorageType()))
            (void)result.Cursor->GetFieldValue(no).AsString();
    }
  } catch (const EVLMException&) {
  }
  return 0;
}
