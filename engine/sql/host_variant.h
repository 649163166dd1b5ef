// The host variant: the dynamically typed value the dataset layer passes parameters in.
//
// Each alternative is one host kind; the kind number used in messages is the alternative's
// index. TVLMVariant converts from and to it (variant.h). The last two kinds exist on the host
// but have no engine counterpart, so storing them is refused.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vlm {

struct TVLMHostEmpty {
  friend bool operator==(const TVLMHostEmpty&, const TVLMHostEmpty&) = default;
};
struct TVLMHostNull {
  friend bool operator==(const TVLMHostNull&, const TVLMHostNull&) = default;
};
// An amount of money.
struct TVLMHostCurrency {
  double Value = 0;
  friend bool operator==(const TVLMHostCurrency&, const TVLMHostCurrency&) = default;
};
// A date-time number (days since 30 December 1899, the fraction being the time of day).
struct TVLMHostDate {
  double Value = 0;
  friend bool operator==(const TVLMHostDate&, const TVLMHostDate&) = default;
};

using TVLMHostVariant = std::variant<TVLMHostEmpty,          // 0 empty
                                     TVLMHostNull,           // 1 null
                                     int16_t,                // 2 16-bit integer
                                     int32_t,                // 3 32-bit integer
                                     float,                  // 4 single
                                     double,                 // 5 double
                                     TVLMHostCurrency,       // 6 currency
                                     TVLMHostDate,           // 7 date
                                     std::u16string,         // 8 16-bit ("OLE") string
                                     bool,                   // 9 Boolean
                                     int8_t,                 // 10 signed 8-bit
                                     uint8_t,                // 11 unsigned 8-bit
                                     uint16_t,               // 12 unsigned 16-bit
                                     uint32_t,               // 13 unsigned 32-bit
                                     int64_t,                // 14 64-bit integer
                                     std::string,            // 15 8-bit string
                                     uint64_t,               // 16 unsigned 64-bit (not supported)
                                     std::vector<uint8_t>>;  // 17 byte array (not supported)

inline int HostVariantKind(const TVLMHostVariant& v) {
  return static_cast<int>(v.index());
}

}  // namespace vlm
