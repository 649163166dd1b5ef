// TVLMIndexPositionCache: a cursor's last position in an index (the index, the record there,
// the index version it was taken at, the session, and the key path), so the next step along
// the index starts from the path instead of a new search from the root. Empty (-1) until stored.
#pragma once

#include <cstdint>

#include "engine/tables/btree_key_ref.h"
#include "engine/tables/key_path.h"

namespace vlm {

class TVLMIndexPositionCache {
 public:
  void Clear() {
    indexId_ = -1;
    session_ = -1;
    version_ = -1;
    recordId_ = {};
    path_.Clear();
  }
  bool Empty() const { return indexId_ == -1; }
  void Store(int32_t indexId, int32_t session, int32_t version, const TVLMRecordId& recordId,
             const TVLMKeyPath& path) {
    indexId_ = indexId;
    session_ = session;
    version_ = version;
    recordId_ = recordId;
    path_ = path;
  }
  // True when the cache holds this record of this index, for this session and index version.
  bool Holds(int32_t indexId, int32_t session, int32_t version,
             const TVLMRecordId& recordId) const {
    return indexId_ != -1 && indexId_ == indexId && session_ == session && version_ == version &&
           recordId_ == recordId;
  }

  int32_t IndexId() const { return indexId_; }
  int32_t Session() const { return session_; }
  int32_t Version() const { return version_; }
  const TVLMRecordId& RecordId() const { return recordId_; }
  const TVLMKeyPath& Path() const { return path_; }

 private:
  int32_t indexId_ = -1;
  int32_t session_ = -1;
  int32_t version_ = -1;
  TVLMRecordId recordId_;
  TVLMKeyPath path_;
};

}  // namespace vlm
