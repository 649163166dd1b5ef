// Autoinc counters: next values, the effective maximum of each storage type, given values.
#include "engine/tables/autoinc.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/file/exception.h"
#include "engine/tables/record_layout.h"

namespace vlm {

namespace {

// Byte, Word, Cardinal and any other type count as unsigned.
bool IsSigned(TVLMStorageType type) {
  return type == TVLMStorageType::ShortInt || type == TVLMStorageType::SmallInt ||
         type == TVLMStorageType::Integer || type == TVLMStorageType::LargeInt;
}

// Types not listed, such as LargeInt, are capped at the int64 maximum.
int64_t StorageMax(TVLMStorageType type) {
  switch (type) {
    case TVLMStorageType::ShortInt:
      return std::numeric_limits<int8_t>::max();
    case TVLMStorageType::SmallInt:
      return std::numeric_limits<int16_t>::max();
    case TVLMStorageType::Integer:
      return std::numeric_limits<int32_t>::max();
    case TVLMStorageType::Byte:
      return std::numeric_limits<uint8_t>::max();
    case TVLMStorageType::Word:
      return std::numeric_limits<uint16_t>::max();
    case TVLMStorageType::Cardinal:
      return std::numeric_limits<uint32_t>::max();
    default:
      return std::numeric_limits<int64_t>::max();
  }
}

int64_t EffectiveMax(const TVLMFieldDef& field) {
  const int64_t typeMax = StorageMax(field.StorageType());
  // An AutoincMaxValue of 0 means no field limit. For example, a SmallInt with a limit of 100000
  // stops at 32767.
  return field.AutoincMaxValue() != 0 ? std::min(field.AutoincMaxValue(), typeMax) : typeMax;
}

// The value of an integer field, read by its storage type's sign.
int64_t ReadValue(const TVLMFieldDef& field, const uint8_t* memoryRecord) {
  // Signed types are sign-extended and unsigned ones zero-extended. For example, the byte 0xFF
  // reads as -1 for ShortInt and 255 for Byte.
  const uint8_t* p = memoryRecord + field.MemoryOffset();
  switch (field.StorageType()) {
    case TVLMStorageType::ShortInt:
      return static_cast<int8_t>(p[0]);
    case TVLMStorageType::Byte:
      return p[0];
    case TVLMStorageType::SmallInt: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case TVLMStorageType::Word: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case TVLMStorageType::Integer: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case TVLMStorageType::Cardinal: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

void WriteValue(const TVLMFieldDef& field, uint8_t* memoryRecord, int64_t value) {
  // Host order, low bytes of the counter: the memory record keeps integers as the host does.
  const uint64_t bits = static_cast<uint64_t>(value);
  // At most 8 bytes are copied, so a larger data size never reads past the counter.
  const size_t size = std::min<size_t>(static_cast<size_t>(field.MemoryDataSize()), 8);
  std::memcpy(memoryRecord + field.MemoryOffset(), &bits, size);
}

}  // namespace

bool VLMIsAutoincField(const TVLMFieldDef& field) {
  return IsAutoincColumnType(field.ColumnType());
}

std::vector<int64_t> VLMInitialAutoincCounters(const TVLMFieldDefs& fields) {
  std::vector<int64_t> counters(static_cast<size_t>(fields.Count()), 0);
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (VLMIsAutoincField(fields[i]))
      counters[static_cast<size_t>(i)] = fields[i].AutoincInitialValue();
  return counters;
}

int64_t VLMNextAutoincValue(const TVLMFieldDef& field, int64_t& counter) {
  // An increment of 0 steps by 1.
  const int64_t increment = field.AutoincIncrement() == 0 ? 1 : field.AutoincIncrement();
  int64_t next = 0;
  const bool overflow = __builtin_add_overflow(counter, increment, &next);
  const int64_t maxValue = EffectiveMax(field);
  // For unsigned types a negative increment may not go below 0, while signed types accept any
  // negative value. For example, a Byte counter at 250 with increment 10 gives 260, which is above
  // 255, so it cycles to AutoincMinValue or raises 20160.
  const int64_t minValue = IsSigned(field.StorageType()) ? std::numeric_limits<int64_t>::min() : 0;
  if (overflow || next > maxValue || next < minValue) {
    if (!field.AutoincCycled())
      throw EVLMException(kVLMErrAutoincMaxExceeded, "Autoinc max value exceeded for field '%s'",
                          {field.Name()});
    // AutoincMinValue is taken as it stands, without a range check.
    next = field.AutoincMinValue();
  }
  counter = next;
  return next;
}

void VLMAssignAutoinc(const TVLMFieldDefs& fields, uint8_t* memoryRecord,
                      std::vector<int64_t>& counters, TVLMSequenceValues& session) {
  // A counter list shorter than the fields is padded with zeros.
  if (counters.size() < static_cast<size_t>(fields.Count()))
    counters.resize(static_cast<size_t>(fields.Count()), 0);
  // The work is done on a copy, and `remembered` is filled on the side. If VLMNextAutoincValue
  // throws, neither `counters` nor `session` has changed.
  std::vector<int64_t> updated = counters;
  TVLMSequenceValues remembered;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TVLMFieldDef& field = fields[i];
    if (!VLMIsAutoincField(field)) continue;
    int64_t& counter = updated[static_cast<size_t>(i)];
    if (VLMIsFieldNull(memoryRecord, i)) {
      const int64_t value = VLMNextAutoincValue(field, counter);
      WriteValue(field, memoryRecord, value);
      VLMSetFieldNull(memoryRecord, i, false);
      remembered[field.ObjectID()] = value;
    } else {
      const int64_t value = ReadValue(field, memoryRecord);
      // A smaller given value leaves the counter and the session's last value alone. For example,
      // with the counter at 10, a given 7 changes nothing.
      if (value > counter) {
        counter = value;
        remembered[field.ObjectID()] = value;
      }
    }
  }
  counters = std::move(updated);
  for (const auto& [id, value] : remembered) session[id] = value;
}

}  // namespace vlm
