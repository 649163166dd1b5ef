// Binding of a statement's field references to the columns of its sources, with qualifiers,
// outer sources for subqueries, and the unknown and ambiguous name errors.
#include "engine/sql/name_binding.h"

#include <algorithm>

#include "engine/file/exception.h"

namespace vlm {
namespace {

// ASCII-only case folding: 'A' to 'Z' gain 32, and every other byte, including the UTF-8 bytes of
// non-ASCII letters, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first field whose name matches wins; -1 when no field matches.
int32_t FindField(const TVLMFieldDefs& fields, std::string_view name) {
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (SameName(fields[i].Name(), name)) return i;
  return -1;
}

// Rebuilds the reference as written, for error messages: qualifier "i" and name "price" give
// "i.price".
std::string Written(std::string_view qualifier, std::string_view name) {
  if (qualifier.empty()) return std::string(name);
  return std::string(qualifier) + "." + std::string(name);
}

// Walks the whole tree. A field bound to one of `rows` adds that row's position, once per
// occurrence. Fields bound to an outer binder's rows match none of them and are skipped.
void CollectSources(const TVLMExprNode& node, const std::vector<const TVLMExprBinding*>& rows,
                    std::vector<int32_t>& out) {
  if (const auto* field = dynamic_cast<const TVLMExprNodeField*>(&node)) {
    auto it = std::find(rows.begin(), rows.end(), field->Binding());
    if (it != rows.end()) out.push_back(static_cast<int32_t>(it - rows.begin()));
  }
  for (const auto& child : node.Children()) CollectSources(*child, rows, out);
}

}  // namespace

int32_t TVLMNameBinder::AddSource(std::string tableName, std::string alias,
                                  const TVLMFieldDefs& fields) {
  auto source = std::make_unique<TSource>();
  source->TableName = std::move(tableName);
  source->Alias = std::move(alias);
  source->Row.Fields = &fields;
  // Each source is held through unique_ptr, so its Row keeps its address when the vector grows,
  // and nodes bound earlier stay valid.
  sources_.push_back(std::move(source));
  return static_cast<int32_t>(sources_.size()) - 1;
}

TVLMNameBinder::TSource& TVLMNameBinder::At(int32_t source) const {
  if (source < 0 || source >= SourceCount())
    throw EVLMException(kVLMErrExprNotBound, "Dataset and AO not assigned");
  return *sources_[static_cast<size_t>(source)];
}

int32_t TVLMNameBinder::FindSource(std::string_view qualifier) const {
  for (int32_t i = 0; i < SourceCount(); ++i) {
    const TSource& s = At(i);
    // A source with an alias answers only to its alias: AddSource("items", "i", ...) matches "i"
    // but not "items".
    if (SameName(s.Alias.empty() ? s.TableName : s.Alias, qualifier)) return i;
  }
  return -1;
}

TVLMColumnRef TVLMNameBinder::Resolve(std::string_view qualifier, std::string_view name,
                                      int32_t line, int32_t column) const {
  TVLMColumnRef found;
  // A qualified name searches only the named source; a miss there falls through to the outer
  // binder or the not-found error, never to other sources.
  if (!qualifier.empty()) {
    int32_t source = FindSource(qualifier);
    if (source >= 0) {
      int32_t no = FindField(*At(source).Row.Fields, name);
      if (no >= 0) return TVLMColumnRef{source, no, 0};
    }
  } else {
    for (int32_t i = 0; i < SourceCount(); ++i) {
      int32_t no = FindField(*At(i).Row.Fields, name);
      if (no < 0) continue;
      // Every source is scanned, so a second source with the same column raises: two sources that
      // both have "id" make a bare "id" ambiguous.
      if (found.Source >= 0)
        throw EVLMException(kVLMErrAmbiguousField,
                            "Ambiguous field reference to '%s' at line %d, column %d",
                            {Written(qualifier, name), line, column});
      found = TVLMColumnRef{i, no, 0};
    }
    if (found.Source >= 0) return found;
  }
  // A name this statement's sources do not have may belong to an enclosing statement.
  if (outer_) {
    // With no qualifier the outer binder is always tried. With a qualifier it is tried when the
    // outer binder has that source or has a binder further out. Otherwise the not-found error is
    // raised here.
    bool outerHas = qualifier.empty() ? true : outer_->FindSource(qualifier) >= 0 || outer_->outer_;
    if (outerHas) {
      TVLMColumnRef ref = outer_->Resolve(qualifier, name, line, column);
      // Each level adds one, so a column two statements out comes back with Outer 2.
      ++ref.Outer;
      return ref;
    }
  }
  throw EVLMException(kVLMErrSqlFieldNotFound, "Field '%s' not found at line %d, column %d",
                      {Written(qualifier, name), line, column});
}

void TVLMNameBinder::ResolveField(TVLMExprNodeField& node) {
  TVLMColumnRef ref = Resolve(node.Qualifier(), node.Name(), node.Line, node.Column);
  const TVLMNameBinder* binder = this;
  // Steps out Outer times to the binder that owns the source, because ref.Source is a source
  // number of that binder.
  for (int32_t i = 0; i < ref.Outer; ++i) binder = binder->outer_;
  node.BindTo(&binder->At(ref.Source).Row, ref.FieldNo);
}

void TVLMNameBinder::Bind(TVLMExprNode& root) {
  // The binding only carries this binder as the resolver and lives for the duration of Prepare.
  TVLMExprBinding binding;
  binding.Resolver = this;
  root.Prepare(&binding);
}

std::vector<int32_t> TVLMNameBinder::SourcesOf(const TVLMExprNode& root) const {
  std::vector<const TVLMExprBinding*> rows;
  // Matches by the address of each source's Row, the same address that ResolveField bound the
  // nodes to.
  for (const auto& source : sources_) rows.push_back(&source->Row);
  std::vector<int32_t> out;
  CollectSources(root, rows, out);
  // Sorting and removing duplicates turn {2, 0, 2} into {0, 2}.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vlm
