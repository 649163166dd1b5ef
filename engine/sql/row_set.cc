// Materialised rows of a SELECT: record storage, value access, reference binding, sorting,
// duplicate removal and the builder that sizes computed columns.
#include "engine/sql/row_set.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <unordered_set>

#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"
#include "engine/sql/collation.h"
#include "engine/sql/select_parser.h"
#include "engine/sql/select_subquery.h"
#include "engine/sql/text_utf.h"
#include "engine/tables/meta_object_def.h"
#include "engine/tables/record_layout.h"

namespace vlm {

namespace {

using S = TVLMStorageType;

constexpr int32_t kBadColumn = 10000;

// A reference with its qualifier, as messages show it.
std::string Shown(const std::string& qualifier, const std::string& name) {
  return qualifier.empty() ? name : qualifier + "." + name;
}

// A subquery learns the columns of the rows its correlated references read.
void AttachSubquery(const TVLMRowSet& set, TVLMExprNode* node) {
  if (auto* sub = dynamic_cast<TVLMExprNodeSubquery*>(node))
    if (auto* select = dynamic_cast<TVLMSelectSubquery*>(&sub->Query()))
      select->Attach(set.Columns());
}

void RewriteFields(const TVLMRowSet& set, std::unique_ptr<TVLMExprNode>& node) {
  // Already bound to the row of an enclosing query.
  if (VLMIsOuterReference(node.get())) return;
  AttachSubquery(set, node.get());
  if (auto* field = dynamic_cast<TVLMExprNodeField*>(node.get())) {
    if (TVLMSelectParser::IsAggregateColumn(field->Name()) &&
        set.FindColumn(field->Qualifier(), field->Name()) < 0)
      throw EVLMException(kVLMErrAggregateMisplaced,
                          "Aggregate functions are not allowed in this clause");
    int32_t column = set.FindColumn(field->Qualifier(), field->Name());
    if (column < 0) {
      // A subquery's reference to the row of the query around it.
      if (auto outer = VLMResolveOuterReference(*field)) {
        node = std::move(outer);
        return;
      }
    }
    if (column < 0)
      throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found",
                          {Shown(field->Qualifier(), field->Name())});
    auto bound = std::make_unique<TVLMExprNodeField>("", set.Columns()[column].Name);
    bound->CaseInsensitive = field->CaseInsensitive;
    bound->Partial = field->Partial;
    node = std::move(bound);
    return;
  }
  for (auto& child : node->Children()) RewriteFields(set, child);
}

}  // namespace

TVLMStorageType VLMLargeValueType(TVLMStorageType type) {
  (void)type;
  return S::String;
}

void TVLMRowSet::Define(std::vector<TVLMResultColumn> columns, const TVLMFieldDefs& fields) {
  columns_ = std::move(columns);
  fields_ = TVLMFieldDefs();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    TVLMFieldDef& f = fields_.AddNew(columns_[static_cast<size_t>(i)].Name, fields[i].ColumnType(),
                                     fields[i].Size());
    (void)f;
  }
  fields_.ComputeLayout();
  length_ = fields_.MemoryRecordLength();
  store_ = TVLMRowStore(length_);
  permuted_ = false;
  order_.clear();
  large_.clear();
}

void TVLMRowSet::Rename(std::vector<TVLMResultColumn> columns) {
  TVLMFieldDefs fields;
  for (int32_t i = 0; i < fields_.Count(); ++i)
    fields.AddNew(columns[static_cast<size_t>(i)].Name, fields_[i].ColumnType(), fields_[i].Size());
  fields.ComputeLayout();
  fields_ = std::move(fields);
  columns_ = std::move(columns);
}

uint8_t* TVLMRowSet::AppendRow() {
  if (permuted_) Materialize();
  uint8_t* record = store_.Append();
  VLMInitRecord(fields_, {record, static_cast<size_t>(length_)});
  return record;
}

uint8_t* TVLMRowSet::AppendRowToFill() {
  if (permuted_) Materialize();
  uint8_t* record = store_.Append();
  std::memset(record, 0xFF, static_cast<size_t>(fields_.NullBitmapSize()));
  return record;
}

void TVLMRowSet::RemoveLastRow() {
  if (permuted_) Materialize();
  store_.RemoveLast();
}

void TVLMRowSet::Reorder(const std::vector<int64_t>& order) {
  std::vector<int64_t> rows(order.size());
  for (size_t i = 0; i < order.size(); ++i) rows[i] = StoredRow(order[i]);
  // Rows in memory are read through the order; a store that went to its scratch file is
  // rewritten in the order instead, so reading the result does not jump between chunks. A set
  // that keeps few of its rows lets the others go.
  if (!store_.Spilled() && static_cast<int64_t>(rows.size()) * 2 >= store_.Count()) {
    order_ = std::move(rows);
    permuted_ = true;
    return;
  }
  MoveRows(rows);
}

void TVLMRowSet::Materialize() {
  std::vector<int64_t> rows = std::move(order_);
  MoveRows(rows);
}

void TVLMRowSet::MoveRows(const std::vector<int64_t>& rows) {
  const size_t length = static_cast<size_t>(length_);
  TVLMRowStore store(length_);
  store.Reserve(static_cast<int64_t>(rows.size()));
  if (!store_.Spilled()) {
    for (int64_t row : rows) std::memcpy(store.Append(), store_.Row(row, false), length);
  } else {
    // Taking the rows one by one in their new order would bring a chunk back from the file for
    // nearly every row. Instead the new order is filled a window at a time: the window's rows
    // are fetched in stored order, so each chunk is read at most once per window.
    const int64_t windowRows =
        std::max<int64_t>(1, TVLMRowStore::MemoryLimit() / 4 / static_cast<int64_t>(length));
    std::vector<uint8_t> window;
    std::vector<std::pair<int64_t, size_t>> wanted;
    for (size_t first = 0; first < rows.size(); first += static_cast<size_t>(windowRows)) {
      const size_t count = std::min(rows.size() - first, static_cast<size_t>(windowRows));
      window.resize(count * length);
      wanted.clear();
      for (size_t i = 0; i < count; ++i) wanted.emplace_back(rows[first + i], i);
      std::sort(wanted.begin(), wanted.end());
      for (const auto& [row, at] : wanted)
        std::memcpy(window.data() + at * length, store_.Row(row, false), length);
      for (size_t i = 0; i < count; ++i)
        std::memcpy(store.Append(), window.data() + i * length, length);
      SecureWipe(window.data(), window.size());
    }
  }
  store_ = std::move(store);
  permuted_ = false;
  order_.clear();
}

const std::string& TVLMRowSet::Large(const uint8_t* record, int32_t column) const {
  static const std::string kEmpty;
  if (VLMIsFieldNull(record, column)) return kEmpty;
  uint64_t slot = 0;
  std::memcpy(&slot, record + fields_[column].MemoryOffset(), sizeof slot);
  if (slot == 0 || slot > large_.size()) return kEmpty;
  return large_[slot - 1];
}

void TVLMRowSet::SetLarge(uint8_t* record, int32_t column, std::string bytes) {
  if (bytes.empty()) {
    VLMSetFieldNull(record, column, true);
    return;
  }
  large_.push_back(std::move(bytes));
  uint64_t slot = large_.size();
  std::memcpy(record + fields_[column].MemoryOffset(), &slot, sizeof slot);
  VLMSetFieldNull(record, column, false);
}

void TVLMRowSet::GetValue(const uint8_t* record, int32_t column, TVLMVariant& value) const {
  if (column < 0 || column >= fields_.Count()) {
    VLMGetFieldValue(fields_, {record, static_cast<size_t>(length_)}, column, value, kBadColumn);
    return;
  }
  const TVLMFieldDef& field = fields_[column];
  const S type = field.StorageType();
  // Results are read value by value: an 8-bit text with its terminator in the slot is copied
  // straight in (the general read below checks the record and field again per value).
  if (IsStringStorageType(type) && !IsWideStorageType(type)) {
    if (VLMIsFieldNull(record, column)) {
      value.Clear(type);
      return;
    }
    const uint8_t* slot = record + field.MemoryOffset();
    if (const void* end = std::memchr(slot, 0, static_cast<size_t>(field.MemoryDataSize()))) {
      const int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(end) - slot);
      if (length == 0)
        value.Clear(type);
      else
        value.SetData(slot, length + 1, type, true);
      return;
    }
  }
  if (IsBlobStorageType(field.StorageType())) {
    value.Clear(VLMLargeValueType(field.StorageType()));
    if (VLMIsFieldNull(record, column)) return;
    const std::string& bytes = Large(record, column);
    if (field.StorageType() == S::WideMemo) {
      // Wide notes are UTF-16 code units, low byte first; the value is their text.
      value.SetAsString(Utf16ToUtf8(Utf16LeUnits(bytes)));
    } else if (field.StorageType() == S::Blob) {
      // Bytes stay bytes: a zero byte is data, not the end of a text.
      value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), S::Blob, true);
    } else {
      value.SetAsString(bytes);
    }
    return;
  }
  VLMGetFieldValue(fields_, {record, static_cast<size_t>(length_)}, column, value, kBadColumn);
}

TVLMVariant TVLMRowSet::Value(int64_t row, int32_t column) const {
  TVLMVariant value;
  GetValue(Row(row), column, value);
  return value;
}

void TVLMRowSet::SetValue(uint8_t* record, int32_t column, const TVLMVariant& value) {
  const TVLMFieldDef& field = fields_[column];
  if (IsBlobStorageType(field.StorageType())) {
    SetLarge(record, column, value.IsNull() ? std::string() : value.AsString());
    return;
  }
  VLMSetFieldValue(fields_, {record, static_cast<size_t>(length_)}, column, value, kBadColumn);
}

void TVLMRowSet::CopyField(const TVLMRowSet& source, const uint8_t* sourceRecord, int32_t from,
                           uint8_t* record, int32_t to) {
  bool isNull = VLMIsFieldNull(sourceRecord, from);
  const TVLMFieldDef& target = fields_[to];
  if (IsBlobStorageType(target.StorageType())) {
    if (isNull)
      VLMSetFieldNull(record, to, true);
    else
      SetLarge(record, to, source.Large(sourceRecord, from));
    return;
  }
  VLMSetFieldNull(record, to, isNull);
  if (!isNull)
    std::memcpy(record + target.MemoryOffset(), sourceRecord + source.fields_[from].MemoryOffset(),
                static_cast<size_t>(target.MemoryDataSize()));
}

TVLMColumnCopier::TVLMColumnCopier(const TVLMRowSet& source, TVLMRowSet& target,
                                   const std::vector<std::pair<int32_t, int32_t>>& pairs)
    : source_(source), target_(target) {
  for (const auto& pair : pairs) {
    const TVLMFieldDef& from = source.Fields()[pair.first];
    const TVLMFieldDef& to = target.Fields()[pair.second];
    if (IsBlobStorageType(to.StorageType())) {
      large_.push_back(pair);
      continue;
    }
    fixed_.push_back(pair);
    const size_t fromOffset = static_cast<size_t>(from.MemoryOffset());
    const size_t toOffset = static_cast<size_t>(to.MemoryOffset());
    const size_t size = static_cast<size_t>(to.MemoryDataSize());
    if (!blocks_.empty() && blocks_.back().From + blocks_.back().Size == fromOffset &&
        blocks_.back().To + blocks_.back().Size == toOffset) {
      blocks_.back().Size += size;
    } else {
      blocks_.push_back({fromOffset, toOffset, size});
    }
  }
}

void TVLMColumnCopier::Copy(const uint8_t* sourceRecord, uint8_t* record) const {
  // A Null value's slot is copied as it stands; its bytes are never read.
  for (const TBlock& block : blocks_)
    std::memcpy(record + block.To, sourceRecord + block.From, block.Size);
  for (const auto& [from, to] : fixed_)
    VLMSetFieldNull(record, to, VLMIsFieldNull(sourceRecord, from));
  for (const auto& [from, to] : large_) target_.CopyField(source_, sourceRecord, from, record, to);
}

int32_t VLMFindColumn(const std::vector<TVLMResultColumn>& columns, const std::string& qualifier,
                      const std::string& name) {
  int32_t found = -1;
  const int32_t count = static_cast<int32_t>(columns.size());
  for (int32_t i = 0; i < count; ++i) {
    const TVLMResultColumn& c = columns[static_cast<size_t>(i)];
    if (!VLMSameObjectName(c.SourceName, name)) continue;
    if (!qualifier.empty() && !VLMSameObjectName(c.Qualifier, qualifier)) continue;
    if (found >= 0)
      throw EVLMException(kVLMErrAmbiguousColumn, "Ambiguous field reference to '%s'",
                          {Shown(qualifier, name)});
    found = i;
  }
  if (found < 0 && qualifier.empty()) {
    for (int32_t i = 0; i < count; ++i)
      if (VLMSameObjectName(columns[static_cast<size_t>(i)].Name, name)) return i;
  }
  return found;
}

int32_t TVLMRowSet::FindColumn(const std::string& qualifier, const std::string& name) const {
  return VLMFindColumn(columns_, qualifier, name);
}

// Large values of the row set's records come from its side list.
class TVLMRowSet::TLargeValues final : public TVLMRecordValueReader {
 public:
  explicit TLargeValues(const TVLMRowSet& set) : set_(set) {}
  std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) override {
    if (fieldNo < 0 || fieldNo >= set_.fields_.Count() ||
        !IsBlobStorageType(set_.fields_[fieldNo].StorageType()))
      throw EVLMException(kVLMErrColumnNotFound, "Field '%s' not found", {std::to_string(fieldNo)});
    const std::string& bytes = set_.Large(record, fieldNo);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

 private:
  const TVLMRowSet& set_;
};

void TVLMRowSet::Bind(TVLMExpression& expression) const {
  TVLMExprNode* root = expression.Root();
  if (!root) return;
  if (dynamic_cast<TVLMExprNodeField*>(root) && !VLMIsOuterReference(root)) {
    std::unique_ptr<TVLMExprNode> holder;
    // A root that is itself a field is replaced through a fresh copy of the reference.
    auto* field = static_cast<TVLMExprNodeField*>(root);
    holder = std::make_unique<TVLMExprNodeField>(field->Qualifier(), field->Name());
    RewriteFields(*this, holder);
    expression.SetRoot(std::move(holder));
  } else {
    AttachSubquery(*this, root);
    for (auto& child : root->Children()) RewriteFields(*this, child);
  }
  expression.Prepare(&fields_);
  if (!largeValues_) largeValues_ = std::make_unique<TLargeValues>(*this);
  expression.SetLargeValueReader(largeValues_.get());
}

void TVLMRowSet::Sort(const std::vector<int32_t>& columns, const std::vector<bool>& descending) {
  const int64_t count = RowCount();
  if (count < 2 || columns.empty()) return;
  // Texts are compared through sort keys made once per row, so the collator runs once per
  // value instead of once per comparison; other columns compare their values.
  struct TKeyColumn {
    int32_t Column;
    bool Descending;
    int32_t Slot;  // among the text columns, or among the value columns
    bool Text;
    // Every value is 7-bit text, so the keys come from the learnt weights, not the collator.
    bool Ascii;
  };
  std::vector<TKeyColumn> keys;
  int32_t texts = 0, others = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    const TVLMStorageType type = fields_[columns[k]].StorageType();
    const bool text = IsStringStorageType(type) || IsBlobStorageType(type);
    keys.push_back(
        {columns[k], static_cast<bool>(descending[k]), text ? texts++ : others++, text, false});
  }
  const size_t rows = static_cast<size_t>(count);
  const size_t textCount = static_cast<size_t>(texts);
  const size_t otherCount = static_cast<size_t>(others);
  // The text of an 8-bit text column's value (not cut at a zero byte).
  auto narrowText = [&](const uint8_t* record, const TVLMFieldDef& field, int32_t column) {
    if (IsBlobStorageType(field.StorageType())) return std::string_view(Large(record, column));
    return std::string_view(reinterpret_cast<const char*>(record + field.MemoryOffset()),
                            static_cast<size_t>(field.MemoryDataSize()));
  };
  std::string arena;
  {
    std::string probe;
    if (VLMAppendAsciiSortKey("", false, probe)) {
      for (TKeyColumn& key : keys) {
        const TVLMFieldDef& field = fields_[key.Column];
        if (!key.Text || IsWideStorageType(field.StorageType())) continue;
        key.Ascii = true;
        for (size_t r = 0; r < rows && key.Ascii; ++r) {
          const uint8_t* record = Row(static_cast<int64_t>(r));
          if (VLMIsFieldNull(record, key.Column)) continue;
          for (char c : narrowText(record, field, key.Column)) {
            if (c == 0) break;
            if (static_cast<uint8_t>(c) >= 0x80) {
              key.Ascii = false;
              break;
            }
          }
        }
      }
    }
  }
  std::vector<size_t> ends(rows * textCount);
  std::vector<uint8_t> nulls(rows * textCount);
  std::vector<TVLMVariant> values(rows * otherCount);
  std::u16string wide;
  // Makes every row's keys; false when a column's learnt weights failed on a value after all.
  auto makeKeys = [&]() {
    arena.reserve(rows * textCount * 24);
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t* record = Row(static_cast<int64_t>(r));
      for (const TKeyColumn& key : keys) {
        if (!key.Text) {
          GetValue(record, key.Column, values[r * otherCount + static_cast<size_t>(key.Slot)]);
          continue;
        }
        const size_t at = r * textCount + static_cast<size_t>(key.Slot);
        const TVLMFieldDef& field = fields_[key.Column];
        if (VLMIsFieldNull(record, key.Column)) {
          nulls[at] = 1;
        } else if (IsWideStorageType(field.StorageType())) {
          const char* slot = reinterpret_cast<const char*>(record + field.MemoryOffset());
          const size_t size = static_cast<size_t>(field.MemoryDataSize());
          wide.clear();
          for (size_t i = 0; i + 1 < size; i += 2) {
            char16_t unit;
            std::memcpy(&unit, slot + i, sizeof unit);
            if (unit == 0) break;
            wide.push_back(unit);
          }
          VLMAppendWideTextSortKey(wide, false, arena);
        } else if (!key.Ascii) {
          VLMAppendTextSortKey(narrowText(record, field, key.Column), false, arena);
        } else if (!VLMAppendAsciiSortKey(narrowText(record, field, key.Column), false, arena)) {
          return false;
        }
        ends[at] = arena.size();
      }
    }
    return true;
  };
  // The keys of one column all come from the learnt weights or all from the collator.
  if (!makeKeys()) {
    SecureWipe(arena);
    for (TKeyColumn& key : keys) key.Ascii = false;
    makeKeys();
  }
  auto textKey = [&](size_t at) {
    const size_t begin = at == 0 ? 0 : ends[at - 1];
    return std::string_view(arena.data() + begin, ends[at] - begin);
  };

  // Each row carries its place by the first key as far as eight bytes tell it: a Null mark
  // and seven bytes of its text key, taken after the bytes every key shares (texts often start
  // alike). Rows whose marks differ are ordered by them alone; only equal marks compare keys.
  struct TEntry {
    uint64_t Order;
    int64_t Row;
  };
  std::vector<TEntry> entries(rows);
  const bool prefixed = keys[0].Text;
  size_t shared = 0;
  if (prefixed) {
    const size_t slot = static_cast<size_t>(keys[0].Slot);
    bool first = true;
    std::string_view reference;
    for (size_t r = 0; r < rows; ++r) {
      const size_t at = r * textCount + slot;
      if (nulls[at]) continue;
      const std::string_view key = textKey(at);
      if (first) {
        reference = key;
        shared = key.size();
        first = false;
        continue;
      }
      size_t n = 0;
      const size_t limit = std::min(shared, key.size());
      while (n < limit && key[n] == reference[n]) ++n;
      shared = n;
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    TEntry& entry = entries[r];
    entry.Row = static_cast<int64_t>(r);
    entry.Order = 0;
    if (!prefixed) continue;
    const size_t at = r * textCount + static_cast<size_t>(keys[0].Slot);
    // Nulls come first (last when descending).
    if (!nulls[at]) {
      const std::string_view key = textKey(at);
      uint64_t order = 1;
      for (size_t i = 0; i < 7; ++i) {
        const size_t from = shared + i;
        const uint8_t byte = from < key.size() ? static_cast<uint8_t>(key[from]) : 0;
        order = (order << 8) | byte;
      }
      entry.Order = order;
    }
    if (keys[0].Descending) entry.Order = ~entry.Order;
  }
  // All keys in turn; rows that compare equal keep their order: the row number breaks ties.
  auto before = [&](int64_t a, int64_t b) {
    const size_t ra = static_cast<size_t>(a), rb = static_cast<size_t>(b);
    for (const TKeyColumn& key : keys) {
      int c;
      if (key.Text) {
        const size_t ia = ra * textCount + static_cast<size_t>(key.Slot);
        const size_t ib = rb * textCount + static_cast<size_t>(key.Slot);
        if (nulls[ia] || nulls[ib]) {
          c = nulls[ia] == nulls[ib] ? 0 : (nulls[ia] ? -1 : 1);
        } else {
          c = textKey(ia).compare(textKey(ib));
        }
      } else {
        const int v = values[ra * otherCount + static_cast<size_t>(key.Slot)].Compare(
            values[rb * otherCount + static_cast<size_t>(key.Slot)]);
        c = v == kVLMCompareEqual ? 0 : (v == kVLMCompareLess ? -1 : 1);
      }
      if (c == 0) continue;
      return key.Descending ? c > 0 : c < 0;
    }
    return a < b;
  };
  std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
    if (a.Order != b.Order) return a.Order < b.Order;
    return before(a.Row, b.Row);
  });
  // The keys hold the sorted texts in a form close to clear text.
  SecureWipe(arena);
  std::vector<int64_t> order(rows);
  for (size_t r = 0; r < rows; ++r) order[r] = entries[r].Row;
  Reorder(order);
}

std::string TVLMRowSet::RowKey(const uint8_t* record) const {
  std::string key;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    if (!columns_[static_cast<size_t>(i)].Visible) continue;
    if (VLMIsFieldNull(record, i)) {
      key += '\0';
      continue;
    }
    key += '\1';
    const TVLMFieldDef& field = fields_[i];
    const char* slot = reinterpret_cast<const char*>(record + field.MemoryOffset());
    size_t size = static_cast<size_t>(field.MemoryDataSize());
    std::string_view bytes(slot, size);
    if (IsBlobStorageType(field.StorageType())) {
      bytes = Large(record, i);
    } else if (IsStringStorageType(field.StorageType())) {
      if (IsWideStorageType(field.StorageType())) {
        size_t n = 0;
        while (n + 1 < size && !(slot[n] == 0 && slot[n + 1] == 0)) n += 2;
        bytes = bytes.substr(0, n);
      } else {
        const void* end = std::memchr(slot, 0, size);
        if (end) bytes = bytes.substr(0, static_cast<size_t>(static_cast<const char*>(end) - slot));
      }
    }
    uint32_t length = static_cast<uint32_t>(bytes.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(bytes);
  }
  return key;
}

void TVLMRowSet::RemoveDuplicates() {
  std::unordered_set<std::string> seen;
  std::vector<int64_t> keep;
  for (int64_t r = 0; r < RowCount(); ++r)
    if (seen.insert(RowKey(Row(r))).second) keep.push_back(r);
  if (static_cast<int64_t>(keep.size()) != RowCount()) Reorder(keep);
}

void TVLMRowSetBuilder::AddColumn(TVLMResultColumn column, TVLMColumnType type, int32_t size) {
  columns_.push_back(std::move(column));
  types_.push_back(type);
  sizes_.push_back(size);
}

std::vector<TVLMVariant>& TVLMRowSetBuilder::NewRow() {
  rows_.emplace_back(columns_.size());
  return rows_.back();
}

std::unique_ptr<TVLMRowSet> TVLMRowSetBuilder::Finish() {
  TVLMFieldDefs fields;
  for (size_t c = 0; c < columns_.size(); ++c) {
    TVLMColumnType type = types_[c];
    if (ColumnTypeToStorageType(type) == S::Unknown) {
      // An expression whose type was not known: the values decide.
      type = TVLMColumnType::String;
      for (auto& row : rows_)
        if (row[c].DataType() != S::Unknown) {
          TVLMColumnType t = StorageTypeToColumnType(row[c].DataType());
          if (t != TVLMColumnType::Unknown) type = t;
          break;
        }
    }
    if (IsAutoincColumnType(type)) type = TVLMColumnType::LargeInt;
    int32_t size = sizes_[c];
    if (IsStringColumnType(type)) {
      // Wide or narrow, the longest value decides; UTF-8 bytes bound the characters of both.
      size = 1;
      for (auto& row : rows_) {
        TVLMVariant& v = row[c];
        if (v.IsNull()) continue;
        if (!IsStringStorageType(v.DataType()) && !IsBlobStorageType(v.DataType()))
          v.ConvertTo(ColumnTypeToStorageType(type));
        size = std::max<int32_t>(size, static_cast<int32_t>(v.AsString().size()));
      }
    }
    fields.AddNew(columns_[c].Name, type, size);
  }
  auto set = std::make_unique<TVLMRowSet>();
  set->Define(columns_, fields);
  set->Reserve(static_cast<int64_t>(rows_.size()));
  for (auto& row : rows_) {
    uint8_t* record = set->AppendRow();
    for (size_t c = 0; c < columns_.size(); ++c)
      set->SetValue(record, static_cast<int32_t>(c), row[c]);
  }
  rows_.clear();
  return set;
}

void VLMMakeColumnNamesUnique(std::vector<TVLMResultColumn>& columns) {
  for (size_t i = 0; i < columns.size(); ++i) {
    auto taken = [&](const std::string& name) {
      for (size_t j = 0; j < i; ++j)
        if (VLMSameObjectName(columns[j].Name, name)) return true;
      return false;
    };
    if (!taken(columns[i].Name)) continue;
    std::string name = columns[i].Name + "_";
    for (int digit = 1;; ++digit) {
      name += std::to_string(digit % 10);
      if (!taken(name)) break;
    }
    columns[i].Name = name;
  }
}

std::string VLMNewGuidText() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  uint8_t bytes[16];
  for (int i = 0; i < 16; i += 8) {
    uint64_t r = random();
    std::memcpy(bytes + i, &r, 8);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static const char* kHex = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text + "}";
}

}  // namespace vlm
