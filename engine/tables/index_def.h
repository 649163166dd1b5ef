// Index definitions: which fields a B-tree orders a table's records by, and how.
//
// Only the persistent indexes of a table are stored; temporary indexes (built for an ORDER BY
// or a search, owned by one session) live beside them in the list and are skipped on writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/streams/stream.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {

// Bytes of a string column kept in a key unless the column says otherwise.
inline constexpr int32_t kVLMDefaultMaxIndexedSize = 20;

struct TVLMIndexColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  // At most this many bytes of a string column are kept in a key.
  int32_t MaxIndexedSize = kVLMDefaultMaxIndexedSize;

  bool operator==(const TVLMIndexColumn&) const = default;
};

class TVLMIndexDef : public TVLMMetaObjectDef {
 public:
  TVLMIndexDef() = default;
  explicit TVLMIndexDef(std::string name, std::vector<TVLMIndexColumn> columns = {},
                        bool unique = false, bool primary = false);
  TVLMIndexDef(const TVLMIndexDef&) = default;
  TVLMIndexDef& operator=(const TVLMIndexDef&) = default;

  std::unique_ptr<TVLMIndexDef> Clone() const { return std::make_unique<TVLMIndexDef>(*this); }

  // Always 0: a B-tree.
  uint8_t IndexKind() const { return indexKind_; }
  std::vector<TVLMIndexColumn>& Columns() { return columns_; }
  const std::vector<TVLMIndexColumn>& Columns() const { return columns_; }
  bool Unique() const { return unique_; }
  void SetUnique(bool value) { unique_ = value; }
  bool Primary() const { return primary_; }
  void SetPrimary(bool value) { primary_ = value; }
  // -1 until the index is built.
  int32_t RootPageNo() const { return rootPageNo_; }
  void SetRootPageNo(int32_t pageNo) { rootPageNo_ = pageNo; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }
  int32_t OwnerSessionID() const { return ownerSessionID_; }
  void SetOwnerSessionID(int32_t sessionID) { ownerSessionID_ = sessionID; }
  int32_t IndexVersion() const { return indexVersion_; }
  void SetIndexVersion(int32_t version) { indexVersion_ = version; }

  // The stored form (Temporary, OwnerSessionID and IndexVersion are not stored). Reading
  // raises the native code of the step that failed (def_stream.h).
  void WriteToStream(TVLMStream& stream) const;
  void ReadFromStream(TVLMStream& stream);
  void Write(TVLMDefStreamWriter& out) const;
  void Read(TVLMDefStreamReader& in);

 private:
  uint8_t indexKind_ = 0;
  std::vector<TVLMIndexColumn> columns_;
  bool unique_ = false;
  bool primary_ = false;
  int32_t rootPageNo_ = -1;
  bool temporary_ = false;
  int32_t ownerSessionID_ = -1;
  int32_t indexVersion_ = 0;
};

class TVLMIndexDefs : public TVLMMetaObjectDefs<TVLMIndexDef> {
 public:
  TVLMIndexDef& AddNew(std::string name, std::vector<TVLMIndexColumn> columns = {},
                       bool unique = false, bool primary = false);

  // The count of persistent indexes, then each of them. Reading replaces the list only when
  // the whole list was read.
  void WriteToStream(TVLMStream& stream) const;
  void ReadFromStream(TVLMStream& stream);
};

}  // namespace vlm
