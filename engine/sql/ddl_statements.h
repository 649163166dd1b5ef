// The definition statements: CREATE TABLE, DROP TABLE, TRUNCATE TABLE, ALTER TABLE, RENAME
// TABLE, CREATE INDEX and DROP INDEX, each parsed into its own statement object and run in a
// cursor session; and SELECT ... INTO, which copies a query's rows into a new table.
//
// Every statement changes the file as a whole or not at all: CREATE, DROP and RENAME are single
// steps of the table layer, and ALTER TABLE builds the new table beside the old one under a
// fresh name and only then swaps the two, putting the old table back when a later step fails.
// Definition statements are refused inside a transaction, because the table layer commits
// structure changes at once and a rollback could not undo them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/select_ast.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/token.h"
#include "engine/sql/variant.h"
#include "engine/tables/cursor.h"
#include "engine/tables/data_types.h"
#include "engine/tables/index_def.h"

namespace vlm {

// Run errors.
inline constexpr int32_t kVLMErrTableAlreadyExists = 30247;
inline constexpr int32_t kVLMErrCreateTable = 30248;
inline constexpr int32_t kVLMErrDropTable = 30250;
inline constexpr int32_t kVLMErrFieldNotFoundAlter = 30259;
inline constexpr int32_t kVLMErrAlterTable = 30265;
inline constexpr int32_t kVLMErrRestructure = 30347;
inline constexpr int32_t kVLMErrFieldAlreadyExists = 30351;
inline constexpr int32_t kVLMErrTruncateTable = 30491;
inline constexpr int32_t kVLMErrIntoTableExists = 30448;
inline constexpr int32_t kVLMErrImportTable = 10403;
inline constexpr int32_t kVLMErrDDLInTransaction = 20182;
inline constexpr int32_t kVLMErrDDLDropInTransaction = 20183;
// Parse errors of the definition statements.
inline constexpr int32_t kVLMErrUnknownFieldType = 30620;
inline constexpr int32_t kVLMErrSymbolExpected = 30621;
inline constexpr int32_t kVLMErrDecimalExpected = 30622;
inline constexpr int32_t kVLMErrAutoincType = 30623;
inline constexpr int32_t kVLMErrNullExpected = 30624;
inline constexpr int32_t kVLMErrDefaultTwice = 30625;
inline constexpr int32_t kVLMErrAlterKeyword = 30626;
inline constexpr int32_t kVLMErrIndexKeyword = 30627;
inline constexpr int32_t kVLMErrIndexNameExpected = 30628;
inline constexpr int32_t kVLMErrOnKeyword = 30629;
// A check bound written with > or < that the column cannot hold as a range.
inline constexpr int32_t kVLMErrCheckStrict = 30633;

// Where a statement's table lives: [ MEMORY ] [ database "." ] table [ alias ] [ PASSWORD text ].
struct TVLMDDLTableTarget {
  bool InMemory = false;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  std::string Password;
  int32_t Line = 0;
  int32_t Column = 0;
};

// A column of CREATE TABLE or ALTER TABLE.
struct TSQLFieldDef {
  std::string Name;
  TVLMColumnType ColumnType = TVLMColumnType::Unknown;
  int32_t Size = 0;
  bool Required = false;
  bool HasDefault = false;
  TVLMVariant DefaultValue;
  // NOW, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE or SYSDATE; empty otherwise.
  std::string DefaultFunction;
  bool HasMinValue = false;
  TVLMVariant MinValue;
  bool HasMaxValue = false;
  TVLMVariant MaxValue;
  // A bound written with > or <: the value itself is outside the range. Only whole-number
  // columns take one (it is stored as the next whole number inside).
  bool MinExclusive = false;
  bool MaxExclusive = false;
  bool HasBlobBlockSize = false;
  int32_t BlobBlockSize = 0;
  bool HasBlobCompressionMode = false;
  uint8_t BlobCompressionMode = 0;
  bool HasBlobCompressionAlgorithm = false;
  uint8_t BlobCompressionAlgorithm = 0;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = 9223372036854775807LL;
  bool AutoincCycled = false;
  // ALTER TABLE ADD: skip the column when the table already has it.
  bool IfNotExists = false;
  int32_t Line = 0;
  int32_t Column = 0;
};

// An index of CREATE TABLE or ALTER TABLE (named after its columns when no name was written).
struct TSQLIndexDef {
  std::string Name;
  bool Primary = false;
  bool Unique = false;
  std::vector<TVLMIndexColumn> Columns;
};

// The elements of a column list: columns and indexes in the order written.
struct TSQLTableElements {
  std::vector<TSQLFieldDef> Fields;
  std::vector<TSQLIndexDef> Indexes;
  // ALTER TABLE ADD: checks on columns the table has already (name, bounds and NOT NULL only).
  std::vector<TSQLFieldDef> Checks;
};

class TVLMDDLStatement {
 public:
  virtual ~TVLMDDLStatement() = default;
  // Reads the statement from its first token; raises the parse errors.
  virtual void Parse(const TSQLCommand& command) = 0;
  // Carries the statement out; returns the records it touched (0 for definitions).
  virtual int64_t Run(const TVLMCursorSession& session) = 0;
};

class TVLMDDLTableManipulation : public TVLMDDLStatement {
 public:
  const TVLMDDLTableTarget& Target() const { return target_; }

 protected:
  TVLMDDLTableTarget target_;
};

class TVLMDDLCreateTable final : public TVLMDDLTableManipulation {
 public:
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;
  const TSQLTableElements& Elements() const { return elements_; }

 private:
  bool ifNotExists_ = false;
  TSQLTableElements elements_;
};

class TVLMDDLDropTable final : public TVLMDDLTableManipulation {
 public:
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;
};

class TVLMDDLTruncateTable final : public TVLMDDLTableManipulation {
 public:
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;
};

class TVLMDDLAlterTable final : public TVLMDDLTableManipulation {
 public:
  enum class TAction : uint8_t { Add, Modify, Drop, RenameColumn, RenameTable };
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;

 private:
  void Restructure(const TVLMCursorSession& session);

  TAction action_ = TAction::Add;
  TSQLTableElements elements_;
  std::vector<std::string> dropColumns_;
  std::string oldName_;
  std::string newName_;
};

class TVLMDDLRenameTable final : public TVLMDDLTableManipulation {
 public:
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;

 private:
  std::string newName_;
};

class TVLMDDLCreateIndex final : public TVLMDDLTableManipulation {
 public:
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;

 private:
  bool ifNotExists_ = false;
  TSQLIndexDef index_;
};

class TVLMDDLDropIndex final : public TVLMDDLTableManipulation {
 public:
  void Parse(const TSQLCommand& command) override;
  int64_t Run(const TVLMCursorSession& session) override;

 private:
  bool ifExists_ = false;
  std::string indexName_;
};

// The statement object for a statement starting with CREATE, DROP, ALTER, RENAME or TRUNCATE,
// already parsed; nullptr for any other first word. A wrong object word raises "Object type
// keyword expected" (30155), a statement that ends after its first word "Unexpected end of SQL
// command" (30063).
std::unique_ptr<TVLMDDLStatement> VLMParseDefinitionStatement(const TSQLCommand& command);

// SELECT ... INTO table: runs the query (whose top block names the new table), creates the
// table with one field per result column and copies the rows into it. The result is the rows
// written. A table of that name that exists already raises 30448.
TVLMSelectResult VLMRunSelectInto(const TVLMCursorSession& session, TVLMQueryExprNode& query);

}  // namespace vlm
