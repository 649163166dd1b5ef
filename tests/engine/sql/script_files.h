// The script files of a folder beside the tests, each run as one instance of a parameterized
// test named after its file, and what reading their lines needs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::test {

// The names of the ".test" files in `dir`, sorted, so that the instances keep their order.
inline std::vector<std::string> ScriptFiles(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".test") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A script line without the blanks around it.
inline std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// "select-joins.test" runs as the instance "select_joins".
inline std::string ScriptTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.find('.'));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace vlm::test
