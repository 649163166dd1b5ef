// Fuzz target for filter texts: any bytes either parse as a filter over a small table or raise
// an engine error; a parsed filter is evaluated on a few records (NULLs, non-ASCII text, edge
// numbers) and asked for its index conditions. Evaluation may raise engine errors only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/file/exception.h"
#include "engine/sql/expression.h"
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
      t.records.push_back(std::move(record));
    }
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TTable& table = Table();
  // The first byte picks the options; the rest is the filter text.
  bool caseInsensitive = data[0] & 1;
  bool partial = data[0] & 2;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<TVLMExpression> filter;
  try {
    filter = TVLMExpression::ParseFilter(table.fields, text, caseInsensitive, partial);
  } catch (const EVLMException&) {
    return 0;
  }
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
