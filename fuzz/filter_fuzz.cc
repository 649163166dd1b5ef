// Fuzz target for filter texts: any bytes either parse as a filter over a small table or raise
// an engine error; a parsed filter is evaluated on a few records (NULLs, non-ASCII text, edge
// numbers, MEMO values) and asked for its index conditions. With bit 2 of the first byte the
// text is a statement's value expression instead: bound over the table under two aliases, its
// aggregates accumulated over the records, then evaluated. Only engine errors may escape.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/file/exception.h"
#include "engine/sql/expression.h"
#include "engine/sql/name_binding.h"
#include "engine/tables/record_layout.h"

using namespace vlm;

namespace {

struct TTable {
  TVLMFieldDefs fields;
  std::vector<std::vector<uint8_t>> records;
};

void Set(TTable& t, std::vector<uint8_t>& record, int32_t no, const char* text) {
  TVLMVariant v(TVLMStorageType::String);
  if (text) v.SetAsString(text);
  VLMSetFieldValue(t.fields, record, no, v, kVLMErrSetFieldNo);
}

const TTable& Table() {
  static const TTable table = [] {
    TTable t;
    t.fields.AddNew("itemName", TVLMColumnType::String, 40);
    t.fields.AddNew("a", TVLMColumnType::Integer);
    t.fields.AddNew("big", TVLMColumnType::LargeInt);
    t.fields.AddNew("f", TVLMColumnType::Float);
    t.fields.AddNew("active", TVLMColumnType::Logical);
    t.fields.AddNew("d", TVLMColumnType::DateTime);
    t.fields.AddNew("w", TVLMColumnType::WideString, 20);
    t.fields.AddNew("notes", TVLMColumnType::Memo);
    t.fields.ComputeLayout();
    const char* rows[][7] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Bank of Zürich", "-2147483648", "9223372036854775807", "1e300", "True",
         "2024-02-29 23:59:59", "Straße"},
        {"abc%_!", "0", "-1", "-0.5", "False", "1899-12-30", "ÄÖÜ"},
    };
    for (const auto& row : rows) {
      std::vector<uint8_t> record(static_cast<size_t>(t.fields.MemoryRecordLength()));
      VLMInitRecord(t.fields, record);
      for (int32_t i = 0; i < 7; ++i) {
        try {
          Set(t, record, i, row[i]);
        } catch (const EVLMException&) {
          // A value the field cannot take stays NULL.
        }
      }
      // The MEMO field is present where the row has a name; its value comes from the reader.
      if (row[0]) VLMSetFieldNull(record.data(), 7, false);
      t.records.push_back(std::move(record));
    }
    return t;
  }();
  return table;
}

// MEMO values from the record's own text: the name repeated, so that reads are not empty.
class TNotesReader final : public TVLMRecordValueReader {
 public:
  std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) override {
    const TTable& table = Table();
    TVLMVariant name;
    VLMGetFieldValue(table.fields,
                     std::span<const uint8_t>(record, table.fields.MemoryRecordLength()), 0, name,
                     kVLMErrGetFieldNo);
    std::string text = name.IsNull() ? std::string() : name.AsString();
    std::string value = text + "\n" + text + std::to_string(fieldNo);
    return std::vector<uint8_t>(value.begin(), value.end());
  }
};

void RunStatementValue(std::string_view text) {
  const TTable& table = Table();
  TNotesReader reader;
  try {
    TVLMLexer lexer(text, nullptr);
    if (!lexer.NextStatement()) return;
    TVLMExpression e;
    e.ParseValueExpression(lexer);
    TVLMNameBinder binder;
    int32_t t = binder.AddSource("items", "t", table.fields);
    int32_t u = binder.AddSource("items", "u", table.fields);
    binder.Row(t).LargeValues = &reader;
    binder.Row(u).LargeValues = &reader;
    binder.Bind(*e.Root());
    std::vector<TVLMExprNodeAggregated*> aggregates;
    std::vector<TVLMExprNode*> walk{e.Root()};
    while (!walk.empty()) {
      TVLMExprNode* node = walk.back();
      walk.pop_back();
      if (auto* a = dynamic_cast<TVLMExprNodeAggregated*>(node)) aggregates.push_back(a);
      for (auto& child : node->Children()) walk.push_back(child.get());
    }
    for (auto* a : aggregates) a->ResetAggregate();
    for (size_t i = 0; i < table.records.size(); ++i) {
      binder.Row(t).Record = table.records[i].data();
      binder.Row(u).Record = table.records[table.records.size() - 1 - i].data();
      for (auto* a : aggregates) a->Accumulate();
    }
    e.Value();
    e.Root()->ResultType();
  } catch (const EVLMException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TTable& table = Table();
  // The first byte picks the options; the rest is the filter text.
  bool caseInsensitive = data[0] & 1;
  bool partial = data[0] & 2;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 4) {
    RunStatementValue(text);
    return 0;
  }
  TNotesReader reader;
  std::unique_ptr<TVLMExpression> filter;
  try {
    filter = TVLMExpression::ParseFilter(table.fields, text, caseInsensitive, partial);
  } catch (const EVLMException&) {
    return 0;
  }
  filter->SetLargeValueReader(&reader);
  std::vector<TVLMIndexCondition> conditions;
  filter->CollectIndexConditions(conditions);
  for (const auto& record : table.records) {
    try {
      filter->Evaluate(table.fields, record.data());
    } catch (const EVLMException&) {
    }
  }
  return 0;
}
