// TVLMRecordId: the address of a stored record, the page that holds it and its slot there. Stored
// in six bytes (page, then slot, little-endian): record indexes keep it as leaf data, and the
// table locks file names the record a session locks by it. Record ids order by page, then slot.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/file/byte_order.h"

namespace vlm {

struct TVLMRecordId {
  int32_t PageNo = -1;
  uint16_t Slot = 0;

  static constexpr uint16_t kSize = 6;
  static TVLMRecordId Read(const uint8_t* p) { return {GetI32(p), GetU16(p + 4)}; }
  void Write(uint8_t* p) const {
    PutI32(p, PageNo);
    PutU16(p + 4, Slot);
  }
  auto operator<=>(const TVLMRecordId&) const = default;
};

}  // namespace vlm
