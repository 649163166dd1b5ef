// Shared by the B-tree tests: a database file with small pages so trees grow deep quickly, a key
// reference of signed 32-bit keys with record ids as leaf data, and readers of raw index pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/file/byte_order.h"
#include "engine/pages/disk_page_manager.h"
#include "engine/tables/btree.h"
#include "engine/tables/btree_key_ref.h"
#include "engine/tables/field_def.h"
#include "engine/tables/record_key_ref.h"
#include "engine/tables/record_layout.h"
#include "support/temp_dir.h"

namespace vlm::test {

// Signed 32-bit keys; equal keys are ordered by the record id in the leaf data.
class IntKeyRef final : public TVLMBTreeKeyRef {
 public:
  IntKeyRef() : TVLMBTreeKeyRef(4, TVLMRecordId::kSize) {}
  bool DataBreaksTies() const override { return true; }
  int Compare(const TVLMBTreeSearchKey& search, const uint8_t* entryKey, const uint8_t*,
              bool*) override {
    ++comparisons;
    const int32_t a = GetI32(search.Key), b = GetI32(entryKey);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  int CompareData(const uint8_t* a, const uint8_t* b) const override {
    return VLMCompareRecordIds(a, b);
  }
  int64_t comparisons = 0;
};

// With 1060-byte pages a leaf of IntKeyRef entries (10 bytes) holds exactly 100 entries:
// 18 + 100 * 10 = 1018 <= 1020 usable bytes, 18 + 101 * 10 > 1020.
inline constexpr uint32_t kHundredEntryPageSize = 1060;

class IndexFileFixture : public ::testing::Test {
 protected:
  void CreateFile(uint32_t pageSize, const std::string& password = "") {
    pm_.CreateFile(path_, TVLMPassword(password, password.empty() ? 0 : 1), 8, pageSize);
  }
  void Reopen(const std::string& password = "") {
    pm_.Close();
    TVLMOpenOptions options;
    pm_.OpenFile(path_, TVLMPassword(password, password.empty() ? 0 : 1), options);
  }
  // The data area of an index page as it is now (cached or dirty).
  std::vector<uint8_t> PageData(int32_t pageNo) {
    TVLMPageHold hold(pm_.GetPage(kSession, pageNo));
    return std::vector<uint8_t>(hold->Data(), hold->Data() + hold->DataSize());
  }
  // Changes bytes of a page's data inside the session, as damage on disk would read.
  void Damage(int32_t pageNo, uint32_t offset, const std::vector<uint8_t>& bytes) {
    TVLMPageHold hold(pm_.GetPage(kSession, pageNo));
    std::memcpy(hold->Data() + offset, bytes.data(), bytes.size());
    hold->SetDirty(true);
  }

  static constexpr int32_t kSession = 1;
  TempDir dir_;
  std::string path_ = dir_.File("index.vlm");
  TVLMDiskPageManager pm_;
};

inline std::vector<uint8_t> I32Bytes(int32_t value) {
  std::vector<uint8_t> bytes(4);
  PutI32(bytes.data(), value);
  return bytes;
}
inline std::vector<uint8_t> U16Bytes(uint16_t value) {
  std::vector<uint8_t> bytes(2);
  PutU16(bytes.data(), value);
  return bytes;
}

// A table kept in memory: records by record id, read back for full values of cut key parts.
class MemoryTable final : public TVLMIndexRecordSource {
 public:
  explicit MemoryTable(const TVLMFieldDefs& fields) : fields_(fields) {}

  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> record(static_cast<size_t>(fields_.MemoryRecordLength()));
    VLMInitRecord(fields_, record);
    return record;
  }
  // Sets an INTEGER-like field; no value makes it NULL.
  void SetInt(std::vector<uint8_t>& record, int32_t fieldNo, std::optional<int64_t> value) const {
    TVLMVariant v(TVLMStorageType::LargeInt);
    if (value) v.SetAsLargeInt(*value);
    VLMSetFieldValue(fields_, record, fieldNo, v, 10317);
  }
  void SetText(std::vector<uint8_t>& record, int32_t fieldNo,
               std::optional<std::string> value) const {
    TVLMVariant v(TVLMStorageType::String);
    if (value) v.SetAsString(*value);
    VLMSetFieldValue(fields_, record, fieldNo, v, 10317);
  }

  bool ReadIndexedRecord(int32_t, const TVLMRecordId& recordId, uint8_t* memoryRecord) override {
    ++reads;
    auto it = rows.find(recordId);
    if (failReads || it == rows.end()) return false;
    std::memcpy(memoryRecord, it->second.data(), it->second.size());
    return true;
  }
  void ForEachRecord(
      int32_t, const std::function<void(const TVLMRecordId&, const uint8_t*)>& visit) override {
    for (const auto& [recordId, record] : rows) visit(recordId, record.data());
  }

  std::map<TVLMRecordId, std::vector<uint8_t>> rows;
  bool failReads = false;
  int64_t reads = 0;

 private:
  const TVLMFieldDefs& fields_;
};

}  // namespace vlm::test
