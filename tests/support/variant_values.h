// Values made in one call, for the records, keys and parameters the tests build.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/variant.h"

namespace vlm::test {

inline TVLMVariant Int(int64_t v) {
  TVLMVariant value;
  value.SetAsLargeInt(v);
  return value;
}

inline TVLMVariant Text(const std::string& s) {
  TVLMVariant value;
  value.SetAsString(s);
  return value;
}

}  // namespace vlm::test
