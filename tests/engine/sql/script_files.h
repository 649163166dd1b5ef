// The script files of a folder beside the tests, each run as one instance of a parameterized
// test named after its file.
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

// "select-joins.test" runs as the instance "select_joins".
inline std::string ScriptTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.find('.'));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace vlm::test
