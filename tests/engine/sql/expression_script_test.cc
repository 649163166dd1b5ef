// Runs the expression scripts in expressions/*.test: each case is a few directive lines, the
// expression text, a "----" line and the expected result (see expressions/README.test). A
// "rows:" directive (rows separated by "|") evaluates the expression as a group: its aggregates
// are reset, accumulate each row, and the value is read after the last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/sql/expression.h"
#include "engine/tables/record_layout.h"
#include "script_files.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

using test::Trim;

// Trims each part and drops empty ones, so "a INTEGER; ;b DATE" gives two parts.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep))
    if (!Trim(part).empty()) parts.push_back(Trim(part));
  return parts;
}

struct TCase {
  // The number of the case's first non-comment line, used in the trace.
  int line = 0;
  std::string fields;  // "name TYPE[(size)]; ..."
  std::string row;     // "name=value; ..." (NULL for Null)
  std::string rows;    // "row | row | ..." for aggregates over a group ("none": no rows)
  std::string options;
  std::string text;
  std::string expected;
};

fs::path ScriptDir() {
  return fs::path(__FILE__).parent_path() / "expressions";
}

std::vector<TCase> ReadScript(const fs::path& path) {
  std::ifstream in(path);
  std::vector<TCase> cases;
  TCase current;
  // A case without its own "fields:" line takes the field list last declared in the file.
  std::string fields;  // carried over until a case changes it
  bool inExpected = false;
  std::string line;
  int number = 0;
  auto finish = [&] {
    // A block with only directives has no text and no expected result, so it is dropped.
    if (!current.text.empty() || !current.expected.empty()) {
      if (current.fields.empty()) current.fields = fields;
      cases.push_back(current);
    }
    current = TCase{};
    inExpected = false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string t = Trim(line);
    // A blank line ends a case, so neither the text nor the expected result can contain blank
    // lines.
    if (t.empty()) {
      finish();
      continue;
    }
    if (t[0] == '#') continue;
    if (current.line == 0) current.line = number;
    // After "----", every line up to the next blank line is expected output, even one that looks
    // like a directive.
    if (inExpected) {
      current.expected += (current.expected.empty() ? "" : "\n") + t;
    } else if (t == "----") {
      inExpected = true;
    } else if (t.rfind("fields:", 0) == 0) {
      fields = current.fields = Trim(t.substr(7));
    } else if (t.rfind("rows:", 0) == 0) {
      current.rows = Trim(t.substr(5));
    } else if (t.rfind("row:", 0) == 0) {
      current.row = Trim(t.substr(4));
    } else if (t.rfind("options:", 0) == 0) {
      current.options = Trim(t.substr(8));
    } else {
      // The text keeps the untrimmed line and its indentation, while expected lines are trimmed.
      current.text += (current.text.empty() ? "" : "\n") + line;
    }
  }
  finish();
  return cases;
}

TVLMFieldDefs MakeFields(const std::string& description) {
  TVLMFieldDefs fields;
  for (const std::string& f : Split(description, ';')) {
    std::istringstream in(f);
    std::string name, type;
    in >> name >> type;
    int32_t size = 0;
    if (size_t p = type.find('('); p != std::string::npos) {
      // stoi stops at ')', so "STRING(10)" gives the size 10; a type without parentheses gets the
      // size 0.
      size = std::stoi(type.substr(p + 1));
      type = type.substr(0, p);
    }
    fields.AddNew(name, ColumnTypeByName(type), size);
  }
  // The layout must be computed before MakeRecord asks for MemoryRecordLength.
  fields.ComputeLayout();
  return fields;
}

std::vector<uint8_t> MakeRecord(const TVLMFieldDefs& fields, const std::string& description) {
  std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
  VLMInitRecord(fields, record);
  for (const std::string& assignment : Split(description, ';')) {
    size_t eq = assignment.find('=');
    std::string name = Trim(assignment.substr(0, eq)), text = Trim(assignment.substr(eq + 1));
    int32_t no = -1;
    for (int32_t i = 0; i < fields.Count(); ++i)
      if (fields[i].Name() == name) no = i;
    if (no < 0) throw std::runtime_error("row names unknown field " + name);
    TVLMVariant value(TVLMStorageType::String);
    // "NULL" leaves the string variant unset, so the field is stored as Null; any other text is
    // converted to the field's type by VLMSetFieldValue.
    if (text != "NULL") value.SetAsString(text);
    VLMSetFieldValue(fields, record, no, value, kVLMErrSetFieldNo);
  }
  return record;
}

void CollectAggregates(TVLMExprNode& node, std::vector<TVLMExprNodeAggregated*>& out) {
  // The search keeps descending below an aggregate, so an aggregate nested inside another is reset
  // and accumulated too.
  if (auto* aggregate = dynamic_cast<TVLMExprNodeAggregated*>(&node)) out.push_back(aggregate);
  for (auto& child : node.Children()) CollectAggregates(*child, out);
}

std::vector<std::string> SplitRows(const std::string& s) {
  std::vector<std::string> rows;
  size_t start = 0;
  // Unlike Split, this keeps empty pieces: "x=1||x=2" gives three rows, and the empty one leaves
  // the initialised record unchanged.
  while (start <= s.size()) {
    size_t end = s.find('|', start);
    if (end == std::string::npos) end = s.size();
    rows.push_back(Trim(s.substr(start, end - start)));
    start = end + 1;
  }
  return rows;
}

std::string Shown(const TVLMVariant& v) {
  std::string type(StorageTypeName(v.DataType()));
  return v.IsNull() ? "NULL " + type : type + " " + v.AsString();
}

// What a case produced, in the form of the expected lines.
std::string RunCase(const TCase& c) {
  bool filter = c.options.find("filter") != std::string::npos;
  // Options are found by substring, so any option word containing "ci" turns case-insensitive
  // matching on.
  bool ci = c.options.find("ci") != std::string::npos;
  bool partial = c.options.find("nopartial") == std::string::npos;
  TVLMFieldDefs fields = MakeFields(c.fields);
  std::vector<uint8_t> record = MakeRecord(fields, c.row);
  try {
    if (filter) {
      auto e = TVLMExpression::ParseFilter(fields, c.text, ci, partial);
      return e->Evaluate(fields, record.data()) ? "pass" : "reject";
    }
    if (!c.rows.empty()) {
      // A statement's value expression, where aggregates are allowed.
      TVLMLexer lexer(c.text, nullptr);
      if (!lexer.NextStatement()) return "no statement";
      TVLMExpression e;
      e.ParseValueExpression(lexer);
      e.Prepare(&fields);
      std::vector<TVLMExprNodeAggregated*> aggregates;
      CollectAggregates(*e.Root(), aggregates);
      for (auto* a : aggregates) a->ResetAggregate();
      // The group vector keeps each record alive while the expression points at it, up to the
      // final Value call.
      std::vector<std::vector<uint8_t>> group;
      std::vector<std::string> rows;
      // With "none" no record is set and nothing is accumulated, so the value is that of freshly
      // reset aggregates.
      if (c.rows != "none") rows = SplitRows(c.rows);
      for (const std::string& row : rows) {
        group.push_back(MakeRecord(fields, row));
        e.SetRecord(group.back().data());
        for (auto* a : aggregates) a->Accumulate();
      }
      return Shown(e.Value()) + " " + std::string(ColumnTypeName(e.Root()->ResultType()));
    }
    auto e = TVLMExpression::ParseValueText(c.text);
    e->Prepare(&fields);
    e->SetRecord(record.data());
    return Shown(e->Value());
  } catch (const EVLMException& error) {
    // Errors become "error <code> <text>", so a script can expect a failure like any other result.
    return "error " + std::to_string(error.NativeError()) + " " + error.Text();
  }
}

class ExpressionScript : public testing::TestWithParam<std::string> {};

TEST_P(ExpressionScript, CasesGiveTheirExpectedResults) {
  fs::path path = ScriptDir() / GetParam();
  std::vector<TCase> cases = ReadScript(path);
  ASSERT_FALSE(cases.empty()) << path;
  for (const TCase& c : cases) {
    SCOPED_TRACE(path.string() + ":" + std::to_string(c.line));
    // ASSERT stops the rest of the file at the first case that lacks an expected result.
    ASSERT_FALSE(c.expected.empty()) << "case without an expected result";
    EXPECT_EQ(RunCase(c), c.expected) << c.text;
  }
}

// Creates one test for each script file, named through ScriptTestName.
INSTANTIATE_TEST_SUITE_P(Scripts, ExpressionScript,
                         testing::ValuesIn(test::ScriptFiles(ScriptDir())), test::ScriptTestName);

}  // namespace
}  // namespace vlm
