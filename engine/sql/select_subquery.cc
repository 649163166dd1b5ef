// Subqueries in expressions: running them in the statement's session, the rows they keep,
// their single-value, existence, membership and quantified tests, and the references they
// make to the enclosing row.
#include "engine/sql/select_subquery.h"

#include "engine/file/exception.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/select_plan.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {

namespace {

// The session of the statement now binding expressions on this thread. TVLMSubquerySession and
// TScopeGuard set it, and Attach copies it, so a subquery keeps its session after this pointer has
// moved on.
thread_local const TVLMCursorSession* tCurrentSession = nullptr;
// The enclosing row of the subquery running on this thread.
thread_local const TVLMOuterScope* tCurrentScope = nullptr;

// Makes a subquery's scope and session current for the length of one run and puts back the
// previous pair when it goes out of scope, so nested runs unwind in order even when a run throws.
class TScopeGuard {
 public:
  explicit TScopeGuard(const TVLMOuterScope* scope, const TVLMCursorSession* session)
      : scope_(tCurrentScope), session_(tCurrentSession) {
    tCurrentScope = scope;
    tCurrentSession = session;
  }
  ~TScopeGuard() {
    tCurrentScope = scope_;
    tCurrentSession = session_;
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;

 private:
  const TVLMOuterScope* scope_;
  const TVLMCursorSession* session_;
};

// A reference to a column of an enclosing row: it reads that row's binding, whatever the
// expression it sits in is bound to.
class TOuterField final : public TVLMExprNodeField {
 public:
  TOuterField(const TVLMOuterScope& scope, std::string column)
      : TVLMExprNodeField("", std::move(column)), scope_(scope) {}
  // Looks the column up by name in the enclosing row's fields on every prepare and binds to its
  // index, so the reference follows whatever row the enclosing expression is bound to at that
  // moment.
  void Prepare(TVLMExprBinding*) override {
    TVLMExprBinding* row = scope_.Binding;
    if (!row || !row->Fields)
      throw EVLMException(kVLMErrExprNotBound, "Dataset and AO not assigned");
    for (int32_t i = 0; i < row->Fields->Count(); ++i)
      if (VLMSameObjectName((*row->Fields)[i].Name(), Name())) {
        BindTo(row, i);
        return;
      }
    throw EVLMException(kVLMErrExprFieldNotFound, "Field '%s' not found", {Name()});
  }

 private:
  const TVLMOuterScope& scope_;
};

// `c` is a Compare result, and any value from kVLMCompareLeftNull upwards means a Null side, which
// fails every operator here. For example, eoGreaterOrEqual holds for kVLMCompareEqual because it
// only rejects kVLMCompareLess.
bool Holds(int c, uint8_t op) {
  if (c >= kVLMCompareLeftNull) return false;
  switch (op) {
    case eoEqual:
      return c == kVLMCompareEqual;
    case eoNotEqual:
      return c != kVLMCompareEqual;
    case eoGreater:
      return c == kVLMCompareGreater;
    case eoLess:
      return c == kVLMCompareLess;
    case eoGreaterOrEqual:
      return c != kVLMCompareLess;
    case eoLessOrEqual:
      return c != kVLMCompareGreater;
    default:
      throw EVLMException(30064, "Unknown operator: '%s'", {TVLMExprNode::OperatorName(op)});
  }
}

}  // namespace

// Saves the session that was current so nested processors restore it when they end.
TVLMSubquerySession::TVLMSubquerySession(const TVLMCursorSession& session)
    : previous_(tCurrentSession) {
  tCurrentSession = &session;
}

TVLMSubquerySession::~TVLMSubquerySession() {
  tCurrentSession = previous_;
}

TVLMSelectSubquery::TVLMSelectSubquery(std::unique_ptr<TVLMQueryExprNode> query, TSQLCommand tokens,
                                       std::vector<std::string> names)
    : query_(std::move(query)), tokens_(std::move(tokens)), names_(std::move(names)) {}

// Chains this scope to the scope of the subquery running on this thread, so that references
// resolve outwards through each nesting level. With no current session, Rows throws later instead
// of running.
void TVLMSelectSubquery::Attach(const std::vector<TVLMResultColumn>& columns) {
  scope_.Columns = columns;
  scope_.Parent = tCurrentScope;
  if (tCurrentSession) session_ = *tCurrentSession;
}

// Only records the row; outer references bind to it later, in TOuterField::Prepare.
void TVLMSelectSubquery::Prepare(TVLMExprBinding* outer) {
  scope_.Binding = outer;
}

// Reuses the kept rows unless a reference of the last run resolved in this scope (Used). The
// parsed query runs once and each later run reparses the tokens. Used is cleared before the run so
// that only this run's resolutions set it again, and the guard makes this scope current while the
// run resolves its references.
const TVLMRowSet& TVLMSelectSubquery::Rows() {
  if (rows_ && !scope_.Used) return *rows_;
  if (!session_) throw EVLMException(kVLMErrSubqueryNoSession, "Subquery cannot be run here");
  std::unique_ptr<TVLMQueryExprNode> query = std::move(query_);
  if (!query) {
    // Running consumes the parsed form, so a correlated subquery reads its tokens again.
    TVLMSelectParser parser(tokens_, 0);
    query = parser.ParseStatement();
  }
  rows_.reset();
  valuesRead_ = false;
  scope_.Used = false;
  TScopeGuard guard(&scope_, &*session_);
  rows_ = VLMRunQueryRows(*session_, *query);
  return *rows_;
}

// Calls Rows first, since a rerun clears valuesRead_, so a correlated subquery gets fresh values
// on each call while an uncorrelated one reads its rows only once.
const std::vector<TVLMVariant>& TVLMSelectSubquery::Values() {
  const TVLMRowSet& rows = Rows();
  if (valuesRead_) return values_;
  if (rows.ColumnCount() != 1)
    throw EVLMException(kVLMErrSubqueryFields,
                        "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {rows.ColumnCount()});
  values_.resize(static_cast<size_t>(rows.RowCount()));
  for (int64_t r = 0; r < rows.RowCount(); ++r)
    rows.GetValue(rows.Row(r), 0, values_[static_cast<size_t>(r)]);
  valuesRead_ = true;
  return values_;
}

// Zero rows and more than one row throw different codes; only exactly one row yields a value.
TVLMVariant TVLMSelectSubquery::ScalarValue() {
  const std::vector<TVLMVariant>& values = Values();
  if (values.empty())
    throw EVLMException(kVLMErrSubqueryNoRow, "Subquery must have one row, but it contains 0 rows");
  if (values.size() > 1)
    throw EVLMException(kVLMErrSubqueryRows, "Subquery must have only one row");
  return values[0];
}

bool TVLMSelectSubquery::HasRows() {
  return Rows().RowCount() > 0;
}

// Stops at the first value whose result differs from `all`. ALL returns false at the first failure
// and ANY returns true at the first match. With no rows it returns `all`, so ALL over nothing is
// true and ANY is false.
bool TVLMSelectSubquery::CompareRows(const TVLMVariant& value, uint8_t op, bool all) {
  // As a plain comparison: a Null on either side fails every operator but "<>", under which
  // Null orders before all values.
  const bool raw = op != eoNotEqual;
  for (const TVLMVariant& v : Values()) {
    bool holds = Holds(value.Compare(v, raw, false, false), op);
    if (holds != all) return holds;
  }
  return all;
}

// Returns at the first equal value; no rows gives false.
bool TVLMSelectSubquery::Contains(const TVLMVariant& value) {
  // As IN with a list of values.
  for (const TVLMVariant& v : Values())
    if (value.Compare(v, true, false, true) == kVLMCompareEqual) return true;
  return false;
}

// Walks from the innermost scope outwards, and the first scope that has the column wins, so an
// inner column hides an outer one of the same name. The new node keeps the CaseInsensitive and
// Partial flags of the reference it replaces.
std::unique_ptr<TVLMExprNode> VLMResolveOuterReference(const TVLMExprNodeField& node) {
  for (const TVLMOuterScope* scope = tCurrentScope; scope; scope = scope->Parent) {
    int32_t c = VLMFindColumn(scope->Columns, node.Qualifier(), node.Name());
    if (c < 0) continue;
    // Every subquery between this one and the row it reads depends on that row.
    for (const TVLMOuterScope* s = tCurrentScope; s != scope->Parent; s = s->Parent) s->Used = true;
    auto field = std::make_unique<TOuterField>(*scope, scope->Columns[static_cast<size_t>(c)].Name);
    field->CaseInsensitive = node.CaseInsensitive;
    field->Partial = node.Partial;
    return field;
  }
  return nullptr;
}

// Decides by the node's dynamic type alone.
bool VLMIsOuterReference(const TVLMExprNode* node) {
  return dynamic_cast<const TOuterField*>(node) != nullptr;
}

// Walks the whole tree and adds only the names of TVLMSelectSubquery nodes, keeping duplicates;
// other subquery kinds add nothing.
void VLMCollectSubqueryNames(const TVLMExprNode* node, std::vector<std::string>& out) {
  if (!node) return;
  if (auto* sub = dynamic_cast<const TVLMExprNodeSubquery*>(node))
    if (auto* select = dynamic_cast<const TVLMSelectSubquery*>(&sub->Query()))
      out.insert(out.end(), select->Names().begin(), select->Names().end());
  for (const auto& child : node->Children()) VLMCollectSubqueryNames(child.get(), out);
}

// A null tree has none; otherwise any subquery node at any depth counts.
bool VLMHasSubquery(const TVLMExprNode* node) {
  if (!node) return false;
  if (dynamic_cast<const TVLMExprNodeSubquery*>(node)) return true;
  for (const auto& child : node->Children())
    if (VLMHasSubquery(child.get())) return true;
  return false;
}

}  // namespace vlm
