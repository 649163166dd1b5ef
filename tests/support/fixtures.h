// Where the shared fixture files live: the folder `shared/fixtures` beside the checkout, or the
// folder named by VLM_FIXTURES.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vlm::test {

inline std::string FixtureFile(const std::string& name) {
  if (const char* dir = std::getenv("VLM_FIXTURES")) return std::string(dir) + "/" + name;
  const std::filesystem::path here(__FILE__);  // <checkout>/tests/support/fixtures.h
  return (here.parent_path().parent_path().parent_path().parent_path() / "shared" / "fixtures" /
          name)
      .string();
}

}  // namespace vlm::test
