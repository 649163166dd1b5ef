// The relational operators of a SELECT, the placement of WHERE conjuncts, grouping, the
// select-list projection, sorting, TOP, the set operations and the live single-table result.
#include "engine/sql/select_plan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/sql/ddl_target.h"
#include "engine/sql/join_key_table.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/select_subquery.h"
#include "engine/tables/database_data.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/meta_object_def.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"

namespace vlm {

namespace {

using S = TVLMStorageType;
using TExpr = std::unique_ptr<TVLMExpression>;
using TRows = std::unique_ptr<TVLMRowSet>;

std::unique_ptr<TVLMRowSet> RunQuery(const TVLMCursorSession& session, TVLMQueryExprNode& query);

// --- conditions ---------------------------------------------------------------------------

std::vector<TExpr> SplitConjuncts(TExpr condition) {
  std::vector<TExpr> out;
  if (!condition || !condition->Root()) return out;
  TVLMExprNode* root = condition->Root();
  if (root->Operator() == eoAnd && dynamic_cast<TVLMExprNodeBoolean*>(root)) {
    for (auto& child : root->Children()) {
      auto part = std::make_unique<TVLMExpression>();
      part->SetRoot(std::move(child));
      out.push_back(std::move(part));
    }
    return out;
  }
  out.push_back(std::move(condition));
  return out;
}

// Conjuncts evaluated together: a scan expression for a cursor, or a row filter.
class TConjunction final : public TVLMRecordPredicate {
 public:
  explicit TConjunction(std::vector<TExpr> parts) : parts_(std::move(parts)) {}
  bool Empty() const { return parts_.empty(); }
  void Bind(const TVLMRowSet& set) {
    for (TExpr& part : parts_) set.Bind(*part);
  }
  // Binds the parts (already rewritten to these names) to the field list a cursor reads with.
  void Prepare(const TVLMFieldDefs& fields) {
    for (TExpr& part : parts_) part->Prepare(&fields);
  }
  // How the parts read large values of the records a cursor hands them.
  void SetLargeValueReader(TVLMRecordValueReader* reader) {
    for (TExpr& part : parts_) part->SetLargeValueReader(reader);
  }
  // On a record of the row set the parts were bound to.
  bool Holds(const uint8_t* record) {
    for (TExpr& part : parts_) {
      part->SetRecord(record);
      if (!part->Holds()) return false;
    }
    return true;
  }
  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* memoryRecord) override {
    for (TExpr& part : parts_)
      if (!part->Evaluate(fields, memoryRecord)) return false;
    return true;
  }
  void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const override {
    for (const TExpr& part : parts_) part->CollectIndexConditions(out);
  }

 private:
  std::vector<TExpr> parts_;
};

// Keeps the rows of `set` that satisfy every conjunct.
void FilterRows(TVLMRowSet& set, std::vector<TExpr> parts) {
  if (parts.empty()) return;
  TConjunction condition(std::move(parts));
  condition.Bind(set);
  std::vector<int64_t> keep;
  for (int64_t r = 0; r < set.RowCount(); ++r)
    if (condition.Holds(set.Row(r))) keep.push_back(r);
  set.Reorder(keep);
}

void CollectRefs(const TVLMExprNode* node, std::vector<const TVLMExprNodeField*>& out) {
  if (!node) return;
  if (auto* field = dynamic_cast<const TVLMExprNodeField*>(node)) out.push_back(field);
  for (const auto& child : node->Children()) CollectRefs(child.get(), out);
}

// Whether every reference of the expression names a column of `columns`.
bool Resolvable(const TVLMExprNode* node, const std::vector<TVLMResultColumn>& columns) {
  // A subquery may read any column of the row around it, so it waits for the whole row.
  if (VLMHasSubquery(node)) return false;
  std::vector<const TVLMExprNodeField*> refs;
  CollectRefs(node, refs);
  for (const auto* ref : refs) {
    if (TVLMSelectParser::IsAggregateColumn(ref->Name())) return false;
    try {
      if (VLMFindColumn(columns, ref->Qualifier(), ref->Name()) < 0) return false;
    } catch (const EVLMException&) {
      return false;
    }
  }
  return true;
}

bool HasRefs(const TVLMExprNode* node) {
  std::vector<const TVLMExprNodeField*> refs;
  CollectRefs(node, refs);
  return !refs.empty();
}

// --- columns a block reads ----------------------------------------------------------------

// The table columns a SELECT block refers to, so base tables read no others. Names are matched
// without their qualifier, which may keep a column too many but never drops one a reference
// resolves to (ambiguity between tables is then still found).
class TNeededColumns {
 public:
  // `withWhere` off leaves out what only the WHERE condition reads, `withJoins` off what only
  // the join conditions (ON, USING, NATURAL) read.
  explicit TNeededColumns(const TVLMSQLSelect& block, bool withWhere = true,
                          bool withJoins = true) {
    all_ = block.SelectAll;
    for (const TVLMSelectListItem& item : block.SelectList) {
      if (item.AllColumns)
        allOf_.push_back(item.Qualifier);
      else if (item.IsExpression)
        AddRefs(item.Expression.get());
      else
        names_.push_back(item.ColumnName);
    }
    if (withWhere) AddRefs(block.Where.get());
    AddRefs(block.Having.get());
    for (const auto& group : block.GroupBy) names_.push_back(group.second);
    for (const TVLMSortKey& sortKey : block.OrderBy)
      if (sortKey.Position == 0) names_.push_back(sortKey.ColumnName);
    for (const TVLMAggregateCall& call : block.Aggregates) AddRefs(call.Argument.get());
    if (withJoins)
      for (const auto& ref : block.From) AddReference(*ref);
  }

  // Whether a column of the table known as `qualifier` is read.
  bool Wants(const std::string& qualifier, const std::string& column) const {
    if (all_) return true;
    for (const std::string& q : allOf_)
      if (VLMSameObjectName(q, qualifier)) return true;
    for (const std::string& name : names_) {
      if (VLMSameObjectName(name, column)) return true;
      // A name made unique across a join ("x_1") still needs the column it came from.
      if (name.size() > column.size() && name[column.size()] == '_' &&
          VLMSameObjectName(name.substr(0, column.size()), column))
        return true;
    }
    return false;
  }

 private:
  void AddRefs(const TVLMExpression* expression) {
    if (!expression) return;
    std::vector<const TVLMExprNodeField*> refs;
    CollectRefs(expression->Root(), refs);
    for (const auto* ref : refs) names_.push_back(ref->Name());
    VLMCollectSubqueryNames(expression->Root(), names_);
  }
  void AddReference(const TVLMTableReference& ref) {
    if (ref.Kind != TVLMTableReference::JoinRef) return;
    // A natural join pairs every column name the two sides share.
    if (ref.Natural) all_ = true;
    AddRefs(ref.On.get());
    for (const std::string& name : ref.Using) names_.push_back(name);
    if (ref.Left) AddReference(*ref.Left);
    if (ref.Right) AddReference(*ref.Right);
  }

  bool all_ = false;
  std::vector<std::string> allOf_;
  std::vector<std::string> names_;
};

// --- operators ----------------------------------------------------------------------------

class TVLMAO {
 public:
  virtual ~TVLMAO() = default;
  // The columns the operator yields (known before it runs).
  virtual const std::vector<TVLMResultColumn>& Columns() = 0;
  virtual TRows Open() = 0;
  // Conjuncts of WHERE placed here; they hold for every row the operator yields.
  std::vector<TExpr> Conditions;
  // Set for the inputs of outer joins, which take no conjuncts from above.
  bool Sealed = false;
};

class TVLMAOTable final : public TVLMAO {
 public:
  // Yields the columns `needed` wants (all when it is null).
  TVLMAOTable(const TVLMCursorSession& session, const TVLMTableReference& ref,
              const TNeededColumns* needed = nullptr) {
    try {
      where_ = std::make_unique<TVLMTargetDatabase>(session, ref.InMemory, ref.DatabaseName,
                                                    ref.Password);
      cursor_ = std::make_unique<TVLMLocalCursor>(where_->Session());
      cursor_->SetTableName(ref.TableName);
      cursor_->OpenTable();
    } catch (const EVLMException& error) {
      throw EVLMException(kVLMErrOpenTable,
                          "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                          {ref.TableName, ref.InMemory ? 1 : 0, error.Text()});
    }
    const TVLMFieldDefs& fields = cursor_->TableFields();
    std::string qualifier = ref.Alias.empty() ? ref.TableName : ref.Alias;
    for (int32_t i = 0; i < fields.Count(); ++i)
      if (!needed || needed->Wants(qualifier, fields[i].Name())) fieldNos_.push_back(i);
    // A row needs some field (COUNT(*) reads none): the narrowest that is not a large value.
    if (fieldNos_.empty() && fields.Count() > 0) {
      int32_t narrowest = 0;
      for (int32_t i = 0; i < fields.Count(); ++i)
        if (IsBlobStorageType(fields[narrowest].StorageType()) ||
            (!IsBlobStorageType(fields[i].StorageType()) &&
             fields[i].MemoryDataSize() < fields[narrowest].MemoryDataSize()))
          narrowest = i;
      fieldNos_.push_back(narrowest);
    }
    for (int32_t no : fieldNos_) {
      TVLMResultColumn c;
      c.Name = c.SourceName = c.DisplayName = fields[no].Name();
      c.Qualifier = qualifier;
      columns_.push_back(std::move(c));
    }
  }
  ~TVLMAOTable() override {
    try {
      cursor_->CloseTable();
    } catch (...) {
    }
  }
  const std::vector<TVLMResultColumn>& Columns() override { return columns_; }

  // Leaves out of the rows the columns `needed` does not want, once the conditions that read
  // them are known to go to the cursor (which evaluates them on its whole record).
  void KeepOnly(const TNeededColumns& needed) {
    std::vector<int32_t> fieldNos;
    std::vector<TVLMResultColumn> columns;
    for (size_t i = 0; i < fieldNos_.size(); ++i)
      if (needed.Wants(columns_[i].Qualifier, columns_[i].SourceName)) {
        fieldNos.push_back(fieldNos_[i]);
        columns.push_back(columns_[i]);
      }
    // A row needs some field: then the columns chosen before stay.
    if (fieldNos.empty()) return;
    fieldNos_ = std::move(fieldNos);
    columns_ = std::move(columns);
  }

  TRows Open() override {
    TRows set = Start();
    TVLMRowSet& rows = *set;
    Scan(
        rows, [&rows] { return rows.AppendRowToFill(); }, [](const uint8_t*) {});
    return set;
  }

  // The table's records; asked before Start, while the cursor has no conditions.
  int64_t RecordCount() { return cursor_->RecordCount(); }

  // The empty row set the table's rows go into; the conditions placed here move to the cursor.
  TRows Start() {
    const TVLMFieldDefs& fields = cursor_->TableFields();
    TVLMFieldDefs chosen;
    for (int32_t no : fieldNos_)
      chosen.AddNew(fields[no].Name(), fields[no].ColumnType(), fields[no].Size());
    auto set = std::make_unique<TVLMRowSet>();
    set->Define(columns_, chosen);
    if (!Conditions.empty()) {
      auto condition = std::make_unique<TConjunction>(std::move(Conditions));
      Conditions.clear();
      // Bound by name against every field of the table, as the rows may leave some out.
      std::vector<TVLMResultColumn> all;
      for (int32_t i = 0; i < fields.Count(); ++i) {
        TVLMResultColumn c;
        c.Name = c.SourceName = c.DisplayName = fields[i].Name();
        c.Qualifier = columns_.empty() ? std::string() : columns_[0].Qualifier;
        all.push_back(std::move(c));
      }
      TVLMRowSet shape;
      shape.Define(std::move(all), fields);
      condition->Bind(shape);
      condition->Prepare(cursor_->TableFields());
      condition->SetLargeValueReader(&cursor_->LargeValueReader());
      cursor_->SetScanExpression(std::move(condition));
    }
    return set;
  }

  // Reads the rows the conditions pass into records of `set` (from Start): `next()` gives the
  // record a row is written to, `done(record)` sees it filled. Every byte of a row's fields
  // and its Null bits is written, so a caller may hand out the same record each time.
  template <typename Next, typename Done>
  void Scan(TVLMRowSet& set, Next&& next, Done&& done) {
    const TVLMFieldDefs& fields = cursor_->TableFields();
    const TVLMFieldDefs& rowFields = set.Fields();
    // Columns of the row by position: large values are read through their streams, the
    // others copied from the cursor's record (all at once when the row keeps every field).
    struct TCopy {
      size_t From, To, Size;
    };
    std::vector<TCopy> copies;
    std::vector<int32_t> large;
    for (int32_t i = 0; i < static_cast<int32_t>(fieldNos_.size()); ++i) {
      const TVLMFieldDef& field = fields[fieldNos_[static_cast<size_t>(i)]];
      if (IsBlobStorageType(field.StorageType()))
        large.push_back(i);
      else
        copies.push_back({static_cast<size_t>(field.MemoryOffset()),
                          static_cast<size_t>(rowFields[i].MemoryOffset()),
                          static_cast<size_t>(field.MemoryDataSize())});
    }
    const bool whole = static_cast<int32_t>(fieldNos_.size()) == fields.Count();
    const size_t length = static_cast<size_t>(fields.MemoryRecordLength());
    cursor_->First();
    while (cursor_->GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk) {
      uint8_t* record = next();
      const uint8_t* source = cursor_->RecordBuffer();
      if (whole) {
        std::memcpy(record, source, length);
      } else {
        for (size_t i = 0; i < fieldNos_.size(); ++i)
          VLMSetFieldNull(record, static_cast<int32_t>(i), VLMIsFieldNull(source, fieldNos_[i]));
        for (const TCopy& copy : copies)
          std::memcpy(record + copy.To, source + copy.From, copy.Size);
      }
      for (int32_t i : large) {
        const int32_t no = fieldNos_[static_cast<size_t>(i)];
        std::memset(record + rowFields[i].MemoryOffset(), 0,
                    static_cast<size_t>(rowFields[i].MemoryDataSize()));
        if (VLMIsFieldNull(record, i)) continue;
        TVLMLocalBLOBStream& stream = cursor_->OpenBlob(TVLMBlobOpenMode::Read, no);
        std::string bytes(static_cast<size_t>(stream.Size()), '\0');
        int64_t read = stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        bytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
        cursor_->CloseBlob(no);
        set.SetLarge(record, i, std::move(bytes));
      }
      done(record);
    }
  }

 private:
  // Declared first: the cursor goes before the database it reads.
  std::unique_ptr<TVLMTargetDatabase> where_;
  std::unique_ptr<TVLMLocalCursor> cursor_;
  std::vector<TVLMResultColumn> columns_;
  // The table's field number of each column.
  std::vector<int32_t> fieldNos_;
};

// Rows computed already (a subquery in FROM), under the subquery's alias.
class TVLMAORows final : public TVLMAO {
 public:
  TVLMAORows(TRows rows, const std::string& alias) : rows_(std::move(rows)) {
    for (TVLMResultColumn& c : rows_->Columns()) {
      c.Qualifier = alias;
      c.SourceName = c.DisplayName;
    }
  }
  const std::vector<TVLMResultColumn>& Columns() override { return rows_->Columns(); }
  TRows Open() override {
    FilterRows(*rows_, std::move(Conditions));
    Conditions.clear();
    return std::move(rows_);
  }

 private:
  TRows rows_;
};

std::string HashPart(const TVLMVariant& value) {
  if (IsStringStorageType(value.DataType()) || IsBlobStorageType(value.DataType()))
    return "s" + value.AsString();
  TVLMVariant number = value;
  try {
    number.ConvertTo(S::Float);
    double d = number.AsFloat();
    if (d == 0) d = 0;  // one key for 0 and -0
    return "n" + std::string(reinterpret_cast<const char*>(&d), sizeof d);
  } catch (const EVLMException&) {
    return "o" + value.AsString();
  }
}

// The numbers of the rows ordered by their keys (each in [0, range)), rows of one key in
// their own order.
std::vector<int64_t> StableOrderBy(const std::vector<int64_t>& keys, int64_t range) {
  std::vector<int64_t> next(static_cast<size_t>(range) + 1, 0);
  for (int64_t k : keys) ++next[static_cast<size_t>(k) + 1];
  for (size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
  std::vector<int64_t> order(keys.size());
  for (size_t r = 0; r < keys.size(); ++r)
    order[static_cast<size_t>(next[static_cast<size_t>(keys[r])]++)] = static_cast<int64_t>(r);
  return order;
}

class TVLMAOJoin final : public TVLMAO {
 public:
  TVLMAOJoin(std::unique_ptr<TVLMAO> left, std::unique_ptr<TVLMAO> right, TVLMJoinKind kind)
      : left_(std::move(left)), right_(std::move(right)), kind_(kind) {
    if (kind_ == TVLMJoinKind::Left || kind_ == TVLMJoinKind::Full) right_->Sealed = true;
    if (kind_ == TVLMJoinKind::Right || kind_ == TVLMJoinKind::Full) left_->Sealed = true;
    columns_ = left_->Columns();
    for (const TVLMResultColumn& c : right_->Columns()) columns_.push_back(c);
    VLMMakeColumnNamesUnique(columns_);
  }
  const std::vector<TVLMResultColumn>& Columns() override { return columns_; }
  TVLMAO& Left() { return *left_; }
  TVLMAO& Right() { return *right_; }
  bool Outer() const { return kind_ != TVLMJoinKind::Inner && kind_ != TVLMJoinKind::Cross; }

  // Leaves out of the joined rows the columns `needed` does not want (join keys are matched on
  // the inputs), unless the rest of the ON condition reads them.
  void KeepOnly(const TNeededColumns& needed) {
    std::vector<int32_t> keep;
    for (size_t i = 0; i < columns_.size(); ++i)
      if (needed.Wants(columns_[i].Qualifier, columns_[i].SourceName))
        keep.push_back(static_cast<int32_t>(i));
    if (keep.empty() || keep.size() == columns_.size()) return;
    for (const TExpr& part : residual_) {
      std::vector<const TVLMExprNodeField*> refs;
      CollectRefs(part->Root(), refs);
      if (VLMHasSubquery(part->Root())) return;
      for (const auto* ref : refs) {
        int32_t c;
        try {
          c = VLMFindColumn(columns_, ref->Qualifier(), ref->Name());
        } catch (const EVLMException&) {
          return;
        }
        if (c < 0 || std::find(keep.begin(), keep.end(), c) == keep.end()) return;
      }
    }
    std::vector<TVLMResultColumn> columns;
    for (int32_t c : keep) columns.push_back(columns_[static_cast<size_t>(c)]);
    columns_ = std::move(columns);
    keep_ = std::move(keep);
  }

  // An equality between a column of each side; false when the condition is not one.
  bool TakePair(const TVLMExprNode* node) {
    auto* comparison = dynamic_cast<const TVLMExprNodeComparison*>(node);
    if (!comparison || comparison->Operator() != eoEqual || comparison->Children().size() != 2)
      return false;
    auto* a = dynamic_cast<const TVLMExprNodeField*>(comparison->Child(0));
    auto* b = dynamic_cast<const TVLMExprNodeField*>(comparison->Child(1));
    if (!a || !b) return false;
    int32_t la, lb, ra, rb;
    try {
      la = VLMFindColumn(left_->Columns(), a->Qualifier(), a->Name());
      ra = VLMFindColumn(right_->Columns(), a->Qualifier(), a->Name());
      lb = VLMFindColumn(left_->Columns(), b->Qualifier(), b->Name());
      rb = VLMFindColumn(right_->Columns(), b->Qualifier(), b->Name());
    } catch (const EVLMException&) {
      return false;
    }
    if (la >= 0 && ra < 0 && rb >= 0 && lb < 0) {
      pairs_.emplace_back(la, rb);
      return true;
    }
    if (lb >= 0 && rb < 0 && ra >= 0 && la < 0) {
      pairs_.emplace_back(lb, ra);
      return true;
    }
    return false;
  }

  void SetOn(TExpr on) {
    for (TExpr& part : SplitConjuncts(std::move(on)))
      if (!TakePair(part->Root())) residual_.push_back(std::move(part));
  }
  void SetUsing(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      int32_t l = VLMFindColumn(left_->Columns(), "", name);
      int32_t r = VLMFindColumn(right_->Columns(), "", name);
      if (l < 0 || r < 0)
        throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found", {name});
      pairs_.emplace_back(l, r);
    }
  }
  void SetNatural() {
    for (size_t l = 0; l < left_->Columns().size(); ++l)
      for (size_t r = 0; r < right_->Columns().size(); ++r)
        if (VLMSameObjectName(left_->Columns()[l].SourceName, right_->Columns()[r].SourceName))
          pairs_.emplace_back(static_cast<int32_t>(l), static_cast<int32_t>(r));
  }

  TRows Open() override {
    auto* leftTable = dynamic_cast<TVLMAOTable*>(left_.get());
    auto* rightTable = dynamic_cast<TVLMAOTable*>(right_.get());
    // The key table is built over the smaller input and the other one probes it; a base table
    // that probes is read row by row as the join goes, never stored. Sizes are known before
    // reading: a table's record count, a computed input's rows. Without key pairs every right
    // row meets every left row, so the right rows are stored and a base table on the left
    // streams.
    TRows left, right;
    bool buildLeft = false;
    if (!pairs_.empty()) {
      if (!leftTable) left = left_->Open();
      if (!rightTable) right = right_->Open();
      const int64_t leftSize = left ? left->RowCount() : leftTable->RecordCount();
      const int64_t rightSize = right ? right->RowCount() : rightTable->RecordCount();
      buildLeft = rightSize > leftSize;
    }
    TVLMAOTable* streamed = nullptr;
    if (buildLeft && !right) {
      streamed = rightTable;
      right = rightTable->Start();
    } else if (!buildLeft && !left && leftTable) {
      streamed = leftTable;
      left = leftTable->Start();
    }
    if (!left) left = left_->Open();
    if (!right) right = right_->Open();
    const int32_t leftCount = left->ColumnCount();
    const int32_t rightCount = right->ColumnCount();
    // Columns of both inputs in order, or those KeepOnly chose.
    std::vector<int32_t> keep = keep_;
    if (keep.empty())
      for (int32_t i = 0; i < leftCount + rightCount; ++i) keep.push_back(i);
    TVLMFieldDefs fields;
    std::vector<std::pair<int32_t, int32_t>> leftPairs, rightPairs;
    for (int32_t c : keep) {
      const bool fromLeft = c < leftCount;
      const TVLMFieldDef& field = fromLeft ? left->Fields()[c] : right->Fields()[c - leftCount];
      (fromLeft ? leftPairs : rightPairs)
          .emplace_back(fromLeft ? c : c - leftCount, fields.Count());
      fields.AddNew("f" + std::to_string(fields.Count()), field.ColumnType(), field.Size());
    }
    auto set = std::make_unique<TVLMRowSet>();
    set->Define(columns_, fields);
    TConjunction residual(std::move(residual_));
    residual_.clear();
    residual.Bind(*set);

    const TVLMColumnCopier leftCopier(*left, *set, leftPairs);
    const TVLMColumnCopier rightCopier(*right, *set, rightPairs);
    // With both inputs and no large values the copies write every byte of a joined row.
    bool anyLarge = false;
    for (int32_t i = 0; i < fields.Count(); ++i)
      anyLarge = anyLarge || IsBlobStorageType(fields[i].StorageType());
    // Rows come out in left-row order, each left row's matches in right-row order, right rows
    // no left row matched last. When the right input probes, rows are made in right-row order:
    // each remembers its left row (past the last for right rows alone), and a stable sort by
    // that restores the order.
    const int64_t leftRows = left->RowCount();
    std::vector<int64_t> leftOf;
    auto emit = [&](const uint8_t* l, const uint8_t* r, int64_t leftRow) -> bool {
      uint8_t* record = l && r && !anyLarge ? set->AppendRowToFill() : set->AppendRow();
      if (l) leftCopier.Copy(l, record);
      if (r) rightCopier.Copy(r, record);
      if (!residual.Empty() && l && r) {
        if (!residual.Holds(record)) {
          set->RemoveLastRow();
          return false;
        }
      }
      if (buildLeft) leftOf.push_back(leftRow);
      return true;
    };

    // The built side by key; rows with a Null key never match. 8-bit texts enter the key as
    // their bytes (texts are equal only when their bytes are), other values through HashPart,
    // whose matches are confirmed by comparing the values.
    bool confirm = false;
    for (const auto& [l, r] : pairs_) {
      const TVLMStorageType lt = left->Fields()[l].StorageType();
      const TVLMStorageType rt = right->Fields()[r].StorageType();
      if (!IsStringStorageType(lt) || IsWideStorageType(lt) || !IsStringStorageType(rt) ||
          IsWideStorageType(rt))
        confirm = true;
    }
    TVLMVariant scratch;
    std::string key;
    // The key of a row, viewing the text itself when one text makes the key; false for Null.
    auto keyOf = [&](const TVLMRowSet& side, const uint8_t* record, bool leftSide,
                     std::string_view& view) -> bool {
      key.clear();
      for (const auto& pair : pairs_) {
        const int32_t column = leftSide ? pair.first : pair.second;
        if (VLMIsFieldNull(record, column)) return false;
        const TVLMFieldDef& field = side.Fields()[column];
        if (!confirm) {
          const char* slot = reinterpret_cast<const char*>(record + field.MemoryOffset());
          const size_t size = static_cast<size_t>(field.MemoryDataSize());
          const void* zero = std::memchr(slot, 0, size);
          const std::string_view text(
              slot, zero ? static_cast<size_t>(static_cast<const char*>(zero) - slot) : size);
          if (pairs_.size() == 1) {
            view = text;
            return true;
          }
          key.append(text);
        } else {
          side.GetValue(record, column, scratch);
          if (scratch.IsNull()) return false;
          key += HashPart(scratch);
        }
        key += '\0';
      }
      view = key;
      return true;
    };
    auto valuesOf = [&](const TVLMRowSet& side, const uint8_t* record, bool leftSide,
                        std::vector<TVLMVariant>& values) {
      values.resize(pairs_.size());
      for (size_t p = 0; p < pairs_.size(); ++p)
        side.GetValue(record, leftSide ? pairs_[p].first : pairs_[p].second, values[p]);
    };
    TVLMRowSet& built = buildLeft ? *left : *right;
    TVLMRowSet& probing = buildLeft ? *right : *left;
    TVLMJoinKeyTable byKey;
    std::vector<std::vector<TVLMVariant>> builtKeys;
    std::string_view view;
    if (!pairs_.empty()) {
      byKey.Reserve(built.RowCount());
      if (confirm) builtKeys.resize(static_cast<size_t>(built.RowCount()));
      for (int64_t b = 0; b < built.RowCount(); ++b) {
        const uint8_t* record = built.Row(b);
        if (!keyOf(built, record, buildLeft, view)) continue;
        byKey.Add(view, b);
        if (confirm) valuesOf(built, record, buildLeft, builtKeys[static_cast<size_t>(b)]);
      }
    }
    std::vector<bool> builtMatched(static_cast<size_t>(built.RowCount()), false);
    // Rows of the probing input without a match are kept by a left join probing with its
    // left rows, a right join probing with its right rows, and a full join either way.
    const bool keepProbing = kind_ == TVLMJoinKind::Full ||
                             kind_ == (buildLeft ? TVLMJoinKind::Right : TVLMJoinKind::Left);
    const bool keepBuilt = kind_ == TVLMJoinKind::Full ||
                           kind_ == (buildLeft ? TVLMJoinKind::Left : TVLMJoinKind::Right);
    std::vector<TVLMVariant> probeKey;
    auto pair = [&](const uint8_t* pr, int64_t b) {
      const uint8_t* br = built.Row(b);
      return buildLeft ? emit(br, pr, b) : emit(pr, br, 0);
    };
    auto probe = [&](const uint8_t* pr) {
      bool matched = false;
      if (pairs_.empty()) {
        for (int64_t b = 0; b < built.RowCount(); ++b)
          if (pair(pr, b)) matched = builtMatched[static_cast<size_t>(b)] = true;
      } else if (keyOf(probing, pr, !buildLeft, view)) {
        int64_t b = byKey.Find(view);
        if (b >= 0 && confirm) valuesOf(probing, pr, !buildLeft, probeKey);
        for (; b >= 0; b = byKey.Next(b)) {
          bool equal = true;
          if (confirm) {
            const auto& bk = builtKeys[static_cast<size_t>(b)];
            for (size_t p = 0; p < pairs_.size() && equal; ++p)
              equal = buildLeft ? bk[p].Compare(probeKey[p], true) == 0
                                : probeKey[p].Compare(bk[p], true) == 0;
          }
          if (equal && pair(pr, b)) matched = builtMatched[static_cast<size_t>(b)] = true;
        }
      }
      if (!matched && keepProbing) buildLeft ? emit(nullptr, pr, leftRows) : emit(pr, nullptr, 0);
    };
    if (streamed) {
      std::vector<uint8_t> record(static_cast<size_t>(probing.RecordLength()));
      streamed->Scan(
          probing, [&record] { return record.data(); }, probe);
      SecureWipe(record);
    } else {
      for (int64_t p = 0; p < probing.RowCount(); ++p) probe(probing.Row(p));
    }
    if (keepBuilt)
      for (int64_t b = 0; b < built.RowCount(); ++b)
        if (!builtMatched[static_cast<size_t>(b)])
          buildLeft ? emit(built.Row(b), nullptr, b) : emit(nullptr, built.Row(b), 0);
    // Often (one left row, or a left input in key order) the rows are in order already.
    if (buildLeft && !std::is_sorted(leftOf.begin(), leftOf.end()))
      set->Reorder(StableOrderBy(leftOf, leftRows + 1));
    return set;
  }

 private:
  std::unique_ptr<TVLMAO> left_;
  std::unique_ptr<TVLMAO> right_;
  TVLMJoinKind kind_;
  std::vector<TVLMResultColumn> columns_;
  std::vector<std::pair<int32_t, int32_t>> pairs_;
  std::vector<TExpr> residual_;
  // The input columns (left ones first) the joined rows hold; empty for all.
  std::vector<int32_t> keep_;
};

std::unique_ptr<TVLMAO> BuildReference(const TVLMCursorSession& session, TVLMTableReference& ref,
                                       const TNeededColumns& needed, std::vector<TVLMAO*>& leaves) {
  switch (ref.Kind) {
    case TVLMTableReference::TableRef: {
      auto table = std::make_unique<TVLMAOTable>(session, ref, &needed);
      leaves.push_back(table.get());
      return table;
    }
    case TVLMTableReference::SubqueryRef: {
      auto rows = std::make_unique<TVLMAORows>(RunQuery(session, *ref.Subquery), ref.Alias);
      leaves.push_back(rows.get());
      return rows;
    }
    case TVLMTableReference::JoinRef:
      break;
  }
  auto left = BuildReference(session, *ref.Left, needed, leaves);
  auto right = BuildReference(session, *ref.Right, needed, leaves);
  auto join = std::make_unique<TVLMAOJoin>(std::move(left), std::move(right), ref.JoinKind);
  if (ref.Natural) join->SetNatural();
  if (!ref.Using.empty()) join->SetUsing(ref.Using);
  if (ref.On) join->SetOn(std::move(ref.On));
  return join;
}

// Whether `leaf` lies under the inner side of an outer join (then it takes no conjuncts).
bool SealedPath(TVLMAO* root, TVLMAO* leaf, bool sealed) {
  sealed = sealed || root->Sealed;
  if (root == leaf) return sealed;
  if (auto* join = dynamic_cast<TVLMAOJoin*>(root))
    return SealedPath(&join->Left(), leaf, sealed) || SealedPath(&join->Right(), leaf, sealed);
  return false;
}

// --- grouping -----------------------------------------------------------------------------

TRows GroupBy(TVLMRowSet& input, TVLMSQLSelect& block) {
  std::vector<int32_t> groupColumns;
  for (const auto& [qualifier, name] : block.GroupBy) {
    int32_t c = input.FindColumn(qualifier, name);
    if (c < 0)
      throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found",
                          {qualifier.empty() ? name : qualifier + "." + name});
    groupColumns.push_back(c);
  }
  std::vector<TVLMAggregateCall>& calls = block.Aggregates;
  std::vector<TVLMColumnType> argumentTypes;
  for (TVLMAggregateCall& call : calls) {
    TVLMColumnType type = TVLMColumnType::Unknown;
    if (call.Argument) {
      input.Bind(*call.Argument);
      try {
        type = call.Argument->Root()->ResultType();
      } catch (const EVLMException&) {
      }
    }
    argumentTypes.push_back(type);
  }
  struct TGroup {
    int64_t FirstRow;
    std::vector<TVLMAggregate> Aggregates;
  };
  std::vector<TGroup> groups;
  std::unordered_map<std::string, size_t> byKey;
  auto newGroup = [&](int64_t row) {
    TGroup g{row, {}};
    for (size_t a = 0; a < calls.size(); ++a) {
      g.Aggregates.emplace_back(calls[a].Kind, calls[a].Distinct, argumentTypes[a]);
      g.Aggregates.back().Start();
    }
    groups.push_back(std::move(g));
    return groups.size() - 1;
  };
  if (groupColumns.empty()) newGroup(-1);
  TVLMVariant value;
  for (int64_t r = 0; r < input.RowCount(); ++r) {
    const uint8_t* record = input.Row(r);
    size_t g = 0;
    if (!groupColumns.empty()) {
      std::string key;
      for (int32_t c : groupColumns) {
        input.GetValue(record, c, value);
        key += value.IsNull() ? std::string("\0", 1) : "\1" + HashPart(value);
        key += '\0';
      }
      auto it = byKey.find(key);
      g = it != byKey.end() ? it->second : byKey.emplace(key, newGroup(r)).first->second;
    }
    for (size_t a = 0; a < calls.size(); ++a) {
      if (!calls[a].Argument) {
        groups[g].Aggregates[a].AddRow();
        continue;
      }
      calls[a].Argument->SetRecord(record);
      groups[g].Aggregates[a].Add(calls[a].Argument->Value());
    }
  }
  TVLMRowSetBuilder builder;
  for (int32_t c : groupColumns)
    builder.AddColumn(input.Columns()[static_cast<size_t>(c)], input.Fields()[c].ColumnType(),
                      input.Fields()[c].Size());
  for (size_t a = 0; a < calls.size(); ++a) {
    TVLMResultColumn column;
    column.Name = column.SourceName = column.DisplayName = calls[a].ColumnName;
    column.Visible = false;
    builder.AddColumn(column, TVLMAggregate::ResultTypeOf(calls[a].Kind, argumentTypes[a]), 0);
  }
  for (TGroup& g : groups) {
    std::vector<TVLMVariant>& row = builder.NewRow();
    size_t i = 0;
    for (int32_t c : groupColumns) input.GetValue(input.Row(g.FirstRow), c, row[i++]);
    for (TVLMAggregate& a : g.Aggregates) row[i++] = a.Result();
  }
  TRows set = builder.Finish();
  std::vector<int32_t> keys;
  for (size_t i = 0; i < groupColumns.size(); ++i) keys.push_back(static_cast<int32_t>(i));
  set->Sort(keys, std::vector<bool>(keys.size(), false));
  if (block.Having) {
    set->Bind(*block.Having);
    std::vector<int64_t> keep;
    for (int64_t r = 0; r < set->RowCount(); ++r) {
      block.Having->SetRecord(set->Row(r));
      if (block.Having->Holds()) keep.push_back(r);
    }
    set->Reorder(keep);
  }
  return set;
}

// --- projection ---------------------------------------------------------------------------

struct TOutput {
  TVLMResultColumn Column;
  int32_t Source = -1;  // input column copied, or -1
  TVLMExpression* Expression = nullptr;
  // The display name was given (an alias); otherwise it follows the unique result name.
  bool Aliased = false;
};

std::vector<TOutput> PlanOutputs(TVLMRowSet& input, TVLMSQLSelect& block, bool grouped) {
  std::vector<TOutput> outputs;
  auto copyColumn = [&](int32_t c) {
    TOutput o;
    o.Column = input.Columns()[static_cast<size_t>(c)];
    o.Column.Visible = true;
    o.Source = c;
    outputs.push_back(std::move(o));
  };
  if (block.SelectAll) {
    for (int32_t c = 0; c < input.ColumnCount(); ++c)
      if (input.Columns()[static_cast<size_t>(c)].Visible) copyColumn(c);
  }
  for (TVLMSelectListItem& item : block.SelectList) {
    if (item.AllColumns) {
      bool any = false;
      for (int32_t c = 0; c < input.ColumnCount(); ++c)
        if (input.Columns()[static_cast<size_t>(c)].Visible &&
            VLMSameObjectName(input.Columns()[static_cast<size_t>(c)].Qualifier, item.Qualifier)) {
          copyColumn(c);
          any = true;
        }
      if (!any)
        throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found", {item.Qualifier + ".*"});
      continue;
    }
    TOutput o;
    if (!item.IsExpression) {
      int32_t c = input.FindColumn(item.Qualifier, item.ColumnName);
      if (c < 0) {
        if (grouped && !TVLMSelectParser::IsAggregateColumn(item.ColumnName))
          throw EVLMException(
              kVLMErrNotGrouped,
              "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. "
              "Possibly expression is not aggregate, but it uses fields not included into "
              "group fields",
              {item.ColumnName, item.Alias.empty() ? item.ColumnName : item.Alias});
        throw EVLMException(
            kVLMErrColumnNotFound, "Cannot find field %s",
            {item.Qualifier.empty() ? item.ColumnName : item.Qualifier + "." + item.ColumnName});
      }
      o.Source = c;
      o.Column.Qualifier = input.Columns()[static_cast<size_t>(c)].Qualifier;
      o.Column.SourceName = item.ColumnName;
      o.Column.Name = item.Alias.empty() ? item.ColumnName : item.Alias;
    } else {
      if (grouped && !Resolvable(item.Expression->Root(), input.Columns())) {
        std::vector<const TVLMExprNodeField*> refs;
        CollectRefs(item.Expression->Root(), refs);
        bool aggregateOnly = true;
        for (const auto* ref : refs)
          if (input.FindColumn(ref->Qualifier(), ref->Name()) < 0) aggregateOnly = false;
        if (!aggregateOnly)
          throw EVLMException(
              kVLMErrNotGrouped,
              "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. "
              "Possibly expression is not aggregate, but it uses fields not included into "
              "group fields",
              {item.Text, item.Alias.empty() ? item.Text : item.Alias});
      }
      input.Bind(*item.Expression);
      o.Expression = item.Expression.get();
      o.Column.Name = item.Alias.empty() ? "Expr" + VLMNewGuidText() : item.Alias;
      o.Column.SourceName = o.Column.Name;
    }
    o.Column.DisplayName = item.Alias.empty() ? o.Column.Name : item.Alias;
    o.Aliased = !item.Alias.empty();
    // An unnamed expression is headed by its text as written ("COUNT(*)"), not by the
    // generated name that keeps it apart from the other columns.
    if (item.IsExpression && item.Alias.empty() && !item.Duplicate && !item.Text.empty()) {
      o.Column.DisplayName = item.Text;
      o.Aliased = true;
    }
    outputs.push_back(std::move(o));
  }
  return outputs;
}

TRows Project(TRows& rows, std::vector<TOutput>& outputs) {
  TVLMRowSet& input = *rows;
  std::vector<TVLMResultColumn> columns;
  for (TOutput& o : outputs) columns.push_back(o.Column);
  VLMMakeColumnNamesUnique(columns);
  for (size_t i = 0; i < columns.size(); ++i)
    if (!outputs[i].Aliased) columns[i].DisplayName = columns[i].Name;
  bool plain = std::all_of(outputs.begin(), outputs.end(),
                           [](const TOutput& o) { return o.Expression == nullptr; });
  bool same = plain && static_cast<int32_t>(outputs.size()) == input.ColumnCount();
  for (size_t i = 0; same && i < outputs.size(); ++i)
    same = outputs[i].Source == static_cast<int32_t>(i);
  if (same) {
    // Every column in its place: the rows stay where they are under the new names.
    input.Rename(std::move(columns));
    return std::move(rows);
  }
  if (plain) {
    TVLMFieldDefs fields;
    for (TOutput& o : outputs)
      fields.AddNew("f" + std::to_string(fields.Count()), input.Fields()[o.Source].ColumnType(),
                    input.Fields()[o.Source].Size());
    auto set = std::make_unique<TVLMRowSet>();
    set->Define(std::move(columns), fields);
    set->Reserve(input.RowCount());
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (size_t i = 0; i < outputs.size(); ++i)
      pairs.emplace_back(outputs[i].Source, static_cast<int32_t>(i));
    const TVLMColumnCopier copier(input, *set, pairs);
    // Without large values the copy writes every byte of a row.
    bool anyLarge = false;
    for (int32_t i = 0; i < fields.Count(); ++i)
      anyLarge = anyLarge || IsBlobStorageType(fields[i].StorageType());
    for (int64_t r = 0; r < input.RowCount(); ++r)
      copier.Copy(input.Row(r), anyLarge ? set->AppendRow() : set->AppendRowToFill());
    return set;
  }
  TVLMRowSetBuilder builder;
  for (size_t i = 0; i < outputs.size(); ++i) {
    TOutput& o = outputs[i];
    TVLMColumnType type = TVLMColumnType::Unknown;
    int32_t size = 0;
    if (o.Expression) {
      try {
        type = o.Expression->Root()->ResultType();
      } catch (const EVLMException&) {
      }
    } else {
      type = input.Fields()[o.Source].ColumnType();
      size = input.Fields()[o.Source].Size();
    }
    builder.AddColumn(columns[i], type, size);
  }
  for (int64_t r = 0; r < input.RowCount(); ++r) {
    const uint8_t* record = input.Row(r);
    std::vector<TVLMVariant>& row = builder.NewRow();
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].Expression) {
        outputs[i].Expression->SetRecord(record);
        row[i].Assign(outputs[i].Expression->Value(), true);
      } else {
        input.GetValue(record, outputs[i].Source, row[i]);
      }
    }
  }
  return builder.Finish();
}

// The column a sort key names among the visible columns (positions count visible
// columns); -1 when none.
int32_t SortColumn(const TVLMRowSet& set, const TVLMSortKey& sortKey) {
  if (sortKey.Position != 0) {
    int32_t n = 0;
    for (int32_t c = 0; c < set.ColumnCount(); ++c)
      if (set.Columns()[static_cast<size_t>(c)].Visible && ++n == sortKey.Position) return c;
    throw EVLMException(kVLMErrOrderPosition, "Invalid field number in ORDER BY clause: %d",
                        {sortKey.Position});
  }
  return set.FindColumn(sortKey.Qualifier, sortKey.ColumnName);
}

[[noreturn]] void RaiseOrderColumn(const TVLMSortKey& sortKey) {
  throw EVLMException(kVLMErrOrderColumnNotFound, "Column '%s' from ORDER BY clause not found",
                      {sortKey.Qualifier.empty() ? sortKey.ColumnName
                                                 : sortKey.Qualifier + "." + sortKey.ColumnName});
}

void SortBy(TVLMRowSet& set, const std::vector<TVLMSortKey>& specs) {
  std::vector<int32_t> columns;
  std::vector<bool> descending;
  for (const TVLMSortKey& sortKey : specs) {
    int32_t c = SortColumn(set, sortKey);
    if (c < 0) RaiseOrderColumn(sortKey);
    columns.push_back(c);
    descending.push_back(sortKey.Descending);
  }
  set.Sort(columns, descending);
}

void ApplyTop(TVLMRowSet& set, int64_t count, int64_t start) {
  if (count < 0) return;
  int64_t first = std::max<int64_t>(start, 1) - 1;
  std::vector<int64_t> keep;
  for (int64_t r = first; r < set.RowCount() && static_cast<int64_t>(keep.size()) < count; ++r)
    keep.push_back(r);
  set.Reorder(keep);
}

TRows RunBlock(const TVLMCursorSession& session, TVLMSQLSelect& block) {
  if (!block.Into.TableName.empty())
    throw EVLMException(kVLMErrNotSupported, "SELECT INTO is not supported");
  std::vector<TVLMAO*> leaves;
  std::unique_ptr<TVLMAO> root;
  // Before WHERE and ON move into the operators.
  const TNeededColumns needed(block);
  const TNeededColumns neededAbove(block, false);
  const TNeededColumns neededAfterJoins(block, false, false);
  std::vector<TExpr> conjuncts = SplitConjuncts(std::move(block.Where));
  for (auto& ref : block.From) {
    auto source = BuildReference(session, *ref, needed, leaves);
    if (!root) {
      root = std::move(source);
      continue;
    }
    auto join =
        std::make_unique<TVLMAOJoin>(std::move(root), std::move(source), TVLMJoinKind::Cross);
    root = std::move(join);
  }
  // Each conjunct goes to the one source that can evaluate it; equalities between the two
  // sides of an inner or cross join become its key pairs.
  std::vector<TExpr> rest;
  for (TExpr& conjunct : conjuncts) {
    TVLMAO* target = nullptr;
    int matches = 0;
    if (HasRefs(conjunct->Root()))
      for (TVLMAO* leaf : leaves)
        if (Resolvable(conjunct->Root(), leaf->Columns())) {
          target = leaf;
          ++matches;
        }
    if (matches == 1 && !SealedPath(root.get(), target, false)) {
      target->Conditions.push_back(std::move(conjunct));
      continue;
    }
    rest.push_back(std::move(conjunct));
  }
  std::vector<TExpr> remaining;
  for (TExpr& conjunct : rest) {
    bool taken = false;
    std::vector<TVLMAOJoin*> joins;
    std::vector<TVLMAO*> stack{root.get()};
    while (!stack.empty() && !taken) {
      TVLMAO* op = stack.back();
      stack.pop_back();
      auto* join = dynamic_cast<TVLMAOJoin*>(op);
      if (!join || SealedPath(root.get(), op, false)) continue;
      if (!join->Outer() && join->TakePair(conjunct->Root())) taken = true;
      stack.push_back(&join->Left());
      stack.push_back(&join->Right());
    }
    if (!taken) remaining.push_back(std::move(conjunct));
  }
  // A single table evaluating the whole WHERE condition in its cursor need not copy the columns
  // only that condition reads.
  if (remaining.empty()) {
    if (auto* table = dynamic_cast<TVLMAOTable*>(root.get())) table->KeepOnly(neededAbove);
    // Likewise the last join need not copy the columns only join conditions read.
    if (auto* join = dynamic_cast<TVLMAOJoin*>(root.get())) join->KeepOnly(neededAfterJoins);
  }
  TRows input = root->Open();
  FilterRows(*input, std::move(remaining));
  root.reset();

  bool grouped = !block.GroupBy.empty() || (!block.SelectAll && !block.Aggregates.empty());
  if (!grouped && block.Having) throw EVLMException(20244, "Having condition is not applicable");
  if (grouped) input = GroupBy(*input, block);

  std::vector<TOutput> outputs = PlanOutputs(*input, block, grouped);
  // Sort columns that are not in the select list ride along hidden.
  for (const TVLMSortKey& sortKey : block.OrderBy) {
    if (sortKey.Position != 0) continue;
    std::vector<TVLMResultColumn> shown;
    for (TOutput& o : outputs) shown.push_back(o.Column);
    if (VLMFindColumn(shown, sortKey.Qualifier, sortKey.ColumnName) >= 0) continue;
    int32_t c = input->FindColumn(sortKey.Qualifier, sortKey.ColumnName);
    if (c < 0) RaiseOrderColumn(sortKey);
    TOutput o;
    o.Column = input->Columns()[static_cast<size_t>(c)];
    o.Column.Visible = false;
    o.Source = c;
    outputs.push_back(std::move(o));
  }
  TRows set = Project(input, outputs);
  input.reset();
  if (block.Distinct) set->RemoveDuplicates();
  if (!block.OrderBy.empty()) SortBy(*set, block.OrderBy);
  ApplyTop(*set, block.TopCount, block.TopStart);
  return set;
}

// A copy holding only the visible columns, or the set itself when all are visible.
TRows VisibleOnly(TRows set) {
  std::vector<int32_t> keep;
  for (int32_t c = 0; c < set->ColumnCount(); ++c)
    if (set->Columns()[static_cast<size_t>(c)].Visible) keep.push_back(c);
  if (static_cast<int32_t>(keep.size()) == set->ColumnCount()) return set;
  std::vector<TVLMResultColumn> columns;
  TVLMFieldDefs fields;
  for (int32_t c : keep) {
    columns.push_back(set->Columns()[static_cast<size_t>(c)]);
    fields.AddNew("f" + std::to_string(fields.Count()), set->Fields()[c].ColumnType(),
                  set->Fields()[c].Size());
  }
  auto out = std::make_unique<TVLMRowSet>();
  out->Define(std::move(columns), fields);
  for (int64_t r = 0; r < set->RowCount(); ++r) {
    uint8_t* record = out->AppendRow();
    for (size_t i = 0; i < keep.size(); ++i)
      out->CopyField(*set, set->Row(r), keep[i], record, static_cast<int32_t>(i));
  }
  return out;
}

TRows SetOperation(TVLMQueryExprNode& node, TRows left, TRows right) {
  left = VisibleOnly(std::move(left));
  right = VisibleOnly(std::move(right));
  std::vector<int32_t> leftColumns, rightColumns;
  if (node.Corresponding) {
    std::vector<std::string> names = node.CorrespondingColumns;
    if (names.empty())
      for (const TVLMResultColumn& c : left->Columns())
        if (VLMFindColumn(right->Columns(), "", c.DisplayName) >= 0) names.push_back(c.DisplayName);
    for (const std::string& name : names) {
      int32_t l = VLMFindColumn(left->Columns(), "", name);
      int32_t r = VLMFindColumn(right->Columns(), "", name);
      if (l < 0 || r < 0)
        throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found", {name});
      leftColumns.push_back(l);
      rightColumns.push_back(r);
    }
    if (names.empty())
      throw EVLMException(kVLMErrListLengths, "Empty field list, item count = %d", {0});
  } else {
    if (left->ColumnCount() != right->ColumnCount())
      throw EVLMException(kVLMErrListLengths, "Error - different lists length. L1 = %d, L2 = %d",
                          {left->ColumnCount(), right->ColumnCount()});
    for (int32_t c = 0; c < left->ColumnCount(); ++c) {
      leftColumns.push_back(c);
      rightColumns.push_back(c);
    }
  }
  TVLMRowSetBuilder builder;
  for (size_t i = 0; i < leftColumns.size(); ++i) {
    TVLMColumnType lt = left->Fields()[leftColumns[i]].ColumnType();
    TVLMColumnType rt = right->Fields()[rightColumns[i]].ColumnType();
    TVLMColumnType type = CommonColumnType(lt, rt);
    if (type == TVLMColumnType::Unknown) type = lt;
    builder.AddColumn(
        left->Columns()[static_cast<size_t>(leftColumns[i])], type,
        std::max(left->Fields()[leftColumns[i]].Size(), right->Fields()[rightColumns[i]].Size()));
  }
  auto add = [&](const TVLMRowSet& side, int64_t r, const std::vector<int32_t>& cols) {
    std::vector<TVLMVariant>& row = builder.NewRow();
    for (size_t i = 0; i < cols.size(); ++i) side.GetValue(side.Row(r), cols[i], row[i]);
  };
  // Keys of rows over the chosen columns, through a row set of the common layout.
  auto keysOf = [&](const TVLMRowSet& side, const std::vector<int32_t>& cols) {
    TVLMRowSetBuilder b;
    for (size_t i = 0; i < cols.size(); ++i) {
      TVLMResultColumn c;
      c.Name = "c" + std::to_string(i);
      TVLMColumnType lt = left->Fields()[leftColumns[i]].ColumnType();
      TVLMColumnType rt = right->Fields()[rightColumns[i]].ColumnType();
      TVLMColumnType type = CommonColumnType(lt, rt);
      b.AddColumn(c, type == TVLMColumnType::Unknown ? lt : type, 0);
    }
    for (int64_t r = 0; r < side.RowCount(); ++r) {
      std::vector<TVLMVariant>& row = b.NewRow();
      for (size_t i = 0; i < cols.size(); ++i) side.GetValue(side.Row(r), cols[i], row[i]);
    }
    TRows set = b.Finish();
    std::vector<std::string> keys;
    for (int64_t r = 0; r < set->RowCount(); ++r) {
      std::string key;
      TVLMVariant v;
      for (int32_t c = 0; c < set->ColumnCount(); ++c) {
        set->GetValue(set->Row(r), c, v);
        key += v.IsNull() ? std::string("\0", 1) : "\1" + HashPart(v);
        key += '\0';
      }
      keys.push_back(std::move(key));
    }
    return keys;
  };
  if (node.Kind == TVLMQueryExprNode::Union) {
    for (int64_t r = 0; r < left->RowCount(); ++r) add(*left, r, leftColumns);
    for (int64_t r = 0; r < right->RowCount(); ++r) add(*right, r, rightColumns);
    TRows set = builder.Finish();
    if (!node.All) set->RemoveDuplicates();
    return set;
  }
  std::vector<std::string> leftKeys = keysOf(*left, leftColumns);
  std::vector<std::string> rightKeys = keysOf(*right, rightColumns);
  std::unordered_map<std::string, int64_t> rightCount;
  for (const std::string& k : rightKeys) ++rightCount[k];
  std::unordered_set<std::string> emitted;
  for (int64_t r = 0; r < left->RowCount(); ++r) {
    const std::string& k = leftKeys[static_cast<size_t>(r)];
    auto it = rightCount.find(k);
    bool inRight = it != rightCount.end() && it->second > 0;
    bool keep = node.Kind == TVLMQueryExprNode::Intersect ? inRight : !inRight;
    if (node.All) {
      // Multiset semantics: each right row cancels (EXCEPT) or pairs with (INTERSECT) one.
      if (inRight) --it->second;
    } else if (keep && !emitted.insert(k).second) {
      keep = false;
    }
    if (keep) add(*left, r, leftColumns);
  }
  return builder.Finish();
}

TRows RunQuery(const TVLMCursorSession& session, TVLMQueryExprNode& query) {
  TRows set;
  if (query.Kind == TVLMQueryExprNode::Select) {
    set = RunBlock(session, *query.Block);
  } else {
    TRows left = RunQuery(session, *query.Left);
    TRows right = RunQuery(session, *query.Right);
    set = SetOperation(query, std::move(left), std::move(right));
  }
  if (!query.OrderBy.empty()) SortBy(*set, query.OrderBy);
  return set;
}

// --- live results -------------------------------------------------------------------------

// An index of the table whose leading columns are the sort columns in order and direction
// (text columns compared case-sensitively), not another session's temporary index; empty
// when there is none.
std::string MatchingIndex(const TVLMCursorSession& session, const std::string& table,
                          const TVLMFieldDefs& fields, const std::vector<int32_t>& fieldNos,
                          const std::vector<bool>& descending) {
  TVLMDatabaseData& db = *session.Database;
  std::lock_guard<std::recursive_mutex> lock(db.Lock());
  TVLMTableData* data = db.FindOpenTable(table);
  if (!data) return {};
  const TVLMIndexDefs& indexes = data->Indexes();
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TVLMIndexDef& index = indexes[i];
    if (index.Temporary() && index.OwnerSessionID() != session.SessionId) continue;
    if (index.Columns().size() < fieldNos.size()) continue;
    bool match = true;
    for (size_t k = 0; k < fieldNos.size() && match; ++k) {
      const TVLMIndexColumn& column = index.Columns()[k];
      const TVLMFieldDef& field = fields[fieldNos[k]];
      match = VLMSameObjectName(column.FieldName, field.Name()) &&
              column.Descending == descending[k] &&
              !(IsStringStorageType(field.StorageType()) && column.CaseInsensitive);
    }
    if (match) return index.Name();
  }
  return {};
}

// The live form of a single-table SELECT of plain columns, ordered by an index of the table
// or else by a temporary index of its cursor; false when the query needs the operators.
bool RunLive(const TVLMCursorSession& session, TVLMQueryExprNode& query, TVLMSelectResult& result) {
  if (query.Kind != TVLMQueryExprNode::Select || !query.OrderBy.empty()) return false;
  TVLMSQLSelect& block = *query.Block;
  if (block.From.size() != 1 || block.From[0]->Kind != TVLMTableReference::TableRef ||
      block.TopCount >= 0 || !block.GroupBy.empty() || block.Having || !block.Aggregates.empty() ||
      !block.Into.TableName.empty())
    return false;
  for (const TVLMSelectListItem& item : block.SelectList)
    if (item.IsExpression || item.AllColumns) return false;
  const TVLMTableReference& ref = *block.From[0];
  // A live result edits through its statement's own connection.
  if (ref.InMemory || !ref.DatabaseName.empty()) return false;
  auto table = std::make_unique<TVLMAOTable>(session, ref);
  auto cursor = std::make_unique<TVLMLocalCursor>(session);
  cursor->SetTableName(ref.TableName);
  cursor->OpenTable();
  const TVLMFieldDefs& fields = cursor->TableFields();
  const std::vector<TVLMResultColumn>& columns = table->Columns();
  std::vector<int32_t> fieldNos;
  std::vector<std::string> names;
  if (block.SelectAll) {
    for (int32_t i = 0; i < fields.Count(); ++i) {
      fieldNos.push_back(i);
      names.push_back(fields[i].Name());
    }
  }
  for (const TVLMSelectListItem& item : block.SelectList) {
    if (!item.Qualifier.empty() && !VLMSameObjectName(item.Qualifier, ref.TableName) &&
        !VLMSameObjectName(item.Qualifier, ref.Alias))
      throw EVLMException(
          kVLMErrInvalidTableName,
          "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
          {ref.TableName, ref.Alias, item.Qualifier});
    int32_t no = fields.IndexOfName(item.ColumnName);
    if (no < 0)
      throw EVLMException(kVLMErrColumnNotFound, "Cannot find field %s", {item.ColumnName});
    fieldNos.push_back(no);
    names.push_back(item.Alias.empty() ? fields[no].Name() : item.Alias);
  }
  std::vector<int32_t> sortFields;
  std::vector<bool> descending;
  for (const TVLMSortKey& sortKey : block.OrderBy) {
    int32_t no = -1;
    if (sortKey.Position != 0) {
      if (sortKey.Position < 1 || sortKey.Position > static_cast<int32_t>(fieldNos.size()))
        throw EVLMException(kVLMErrOrderPosition, "Invalid field number in ORDER BY clause: %d",
                            {sortKey.Position});
      no = fieldNos[static_cast<size_t>(sortKey.Position - 1)];
    } else {
      for (size_t k = 0; k < names.size() && no < 0; ++k)
        if (sortKey.Qualifier.empty() && VLMSameObjectName(names[k], sortKey.ColumnName))
          no = fieldNos[k];
      if (no < 0) {
        int32_t c = VLMFindColumn(columns, sortKey.Qualifier, sortKey.ColumnName);
        if (c < 0) RaiseOrderColumn(sortKey);
        no = c;
      }
    }
    // A column sorted on again changes nothing.
    if (std::find(sortFields.begin(), sortFields.end(), no) != sortFields.end()) continue;
    sortFields.push_back(no);
    descending.push_back(sortKey.Descending);
  }
  if (block.Distinct) {
    // The cursor shows one record per combination of the key columns: the sort columns, then
    // the other selected ones. A sort column left out of the list would split equal rows.
    for (int32_t no : sortFields)
      if (std::find(fieldNos.begin(), fieldNos.end(), no) == fieldNos.end()) return false;
    for (int32_t no : fieldNos) {
      if (IsBlobStorageType(fields[no].StorageType()))
        throw EVLMException(kVLMErrDistinctLargeValue,
                            "Field '%s' holds large values and cannot be used with DISTINCT",
                            {fields[no].Name()});
      if (std::find(sortFields.begin(), sortFields.end(), no) != sortFields.end()) continue;
      sortFields.push_back(no);
      descending.push_back(false);
    }
  }
  if (!sortFields.empty()) {
    std::string index = MatchingIndex(session, ref.TableName, fields, sortFields, descending);
    if (index.empty()) {
      // No index serves the sort: the cursor builds its own, dropped when it closes.
      std::string sortNames, descendingNames;
      for (size_t k = 0; k < sortFields.size(); ++k) {
        const std::string& name = fields[sortFields[k]].Name();
        sortNames += (k ? ";" : "") + name;
        if (descending[k]) descendingNames += (descendingNames.empty() ? "" : ";") + name;
      }
      try {
        index = cursor->FindOrCreateIndex(sortNames, descendingNames);
      } catch (const EVLMException&) {
        // Columns no index can hold (large values): the sorted copy answers instead.
        return false;
      }
    }
    cursor->SetIndexName(index);
  }
  if (block.Distinct) {
    std::string keyNames;
    for (size_t k = 0; k < sortFields.size(); ++k)
      keyNames += (k ? ";" : "") + fields[sortFields[k]].Name();
    cursor->SetKeyNavigation(keyNames, static_cast<int32_t>(sortFields.size()));
  }
  if (block.Where) {
    TVLMRowSet shape;
    shape.Define(columns, fields);
    std::vector<TExpr> parts = SplitConjuncts(std::move(block.Where));
    auto condition = std::make_unique<TConjunction>(std::move(parts));
    condition->Bind(shape);
    condition->Prepare(cursor->TableFields());
    condition->SetLargeValueReader(&cursor->LargeValueReader());
    cursor->SetScanExpression(std::move(condition));
  }
  result.Cursor = std::move(cursor);
  result.FieldNumbers = std::move(fieldNos);
  result.DisplayNames = std::move(names);
  result.ReadOnly = false;
  return true;
}

}  // namespace

TVLMSelectResult::TVLMSelectResult() = default;
TVLMSelectResult::~TVLMSelectResult() = default;
TVLMSelectResult::TVLMSelectResult(TVLMSelectResult&&) noexcept = default;
TVLMSelectResult& TVLMSelectResult::operator=(TVLMSelectResult&&) noexcept = default;

int64_t TVLMSelectResult::RowCount() {
  if (Rows) return Rows->RowCount();
  if (Cursor) return Cursor->RecordCount();
  return 0;
}

std::unique_ptr<TVLMRowSet> VLMRunQueryRows(const TVLMCursorSession& session,
                                            TVLMQueryExprNode& query) {
  TVLMSubquerySession inSession(session);
  return VisibleOnly(RunQuery(session, query));
}

TVLMSelectResult VLMRunSelect(const TVLMCursorSession& session, TVLMQueryExprNode& query,
                              bool requestLive) {
  TVLMSubquerySession inSession(session);
  TVLMSelectResult result;
  if (requestLive && RunLive(session, query, result)) return result;
  result.Rows = VisibleOnly(RunQuery(session, query));
  result.ReadOnly = true;
  return result;
}

}  // namespace vlm
