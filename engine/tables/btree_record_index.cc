// TVLMBTreeRecordIndex: record index operations over the shared B-tree.
#include "engine/tables/btree_record_index.h"

#include "engine/file/exception.h"

namespace vlm {

TVLMBTreeRecordIndex::TVLMBTreeRecordIndex(TVLMPageManager& pages, const TVLMFieldDefs& fields,
                                           TVLMIndexDef& def, TVLMIndexRecordSource* source)
    : def_(def), source_(source), keyRef_(fields, def), tree_(pages, keyRef_) {
  keyRef_.SetRecordSource(source);
  // key_ is one K-byte scratch buffer reused by every operation, and record_ holds a record read
  // from the source, so calls on one index object must not run at the same time.
  key_.resize(keyRef_.KeyLength());
  record_.resize(static_cast<size_t>(keyRef_.RecordLength()));
  // A negative root number leaves the tree without a root: Build creates one, and Open refuses it.
  if (def.RootPageNo() >= 0) tree_.SetRootPageNo(def.RootPageNo());
}

void TVLMBTreeRecordIndex::Prepare(int32_t session) {
  // Every operation below calls this first, so the key reference works in the caller's session
  // before any tree access.
  keyRef_.SetSession(session);
}

void TVLMBTreeRecordIndex::Build(int32_t session) {
  Prepare(session);
  // A new root is always created and stored in the definition, even when there is no source, which
  // leaves an empty index.
  def_.SetRootPageNo(tree_.Create(session));
  if (!source_) return;
  source_->ForEachRecord(session, [&](const TVLMRecordId& recordId, const uint8_t* record) {
    // Each entry gets the record id as leaf data, so records with equal keys still make distinct
    // entries ordered by id. The full record goes along for key parts kept truncated.
    if (!record) throw EVLMException(20253, "Cannot retreive record for index");
    uint8_t data[TVLMRecordId::kSize];
    recordId.Write(data);
    keyRef_.BuildKey(record, key_.data());
    tree_.Insert(session, key_.data(), data, record);
  });
}

void TVLMBTreeRecordIndex::Open() {
  if (def_.RootPageNo() < 0) throw EVLMException(20104, "Invalid page number");
  tree_.SetRootPageNo(def_.RootPageNo());
}

void TVLMBTreeRecordIndex::Drop(int32_t session) {
  Prepare(session);
  tree_.Drop(session);
  def_.SetRootPageNo(-1);
}

void TVLMBTreeRecordIndex::Clear(int32_t session) {
  Prepare(session);
  tree_.Clear(session);
}

void TVLMBTreeRecordIndex::InsertRecord(int32_t session, const uint8_t* record,
                                        const TVLMRecordId& recordId) {
  Prepare(session);
  uint8_t data[TVLMRecordId::kSize];
  recordId.Write(data);
  keyRef_.BuildKey(record, key_.data());
  tree_.Insert(session, key_.data(), data, record);
  Changed();
}

void TVLMBTreeRecordIndex::DeleteRecord(int32_t session, const uint8_t* record,
                                        const TVLMRecordId& recordId) {
  Prepare(session);
  uint8_t data[TVLMRecordId::kSize];
  recordId.Write(data);
  keyRef_.BuildKey(record, key_.data());
  // The key is built from `record`, so this must be the record as it was indexed; the record id
  // then picks the right entry among those with equal keys.
  tree_.Delete(session, key_.data(), data, record);
  Changed();
}

void TVLMBTreeRecordIndex::UpdateRecord(int32_t session, const uint8_t* oldRecord,
                                        const uint8_t* newRecord, const TVLMRecordId& recordId) {
  Prepare(session);
  uint8_t data[TVLMRecordId::kSize];
  recordId.Write(data);
  // The old entry is removed before the new one is inserted, so the record id ends with one entry
  // even when the key is unchanged.
  keyRef_.BuildKey(oldRecord, key_.data());
  tree_.Delete(session, key_.data(), data, oldRecord);
  keyRef_.BuildKey(newRecord, key_.data());
  tree_.Insert(session, key_.data(), data, newRecord);
  Changed();
}

TVLMRecordId TVLMBTreeRecordIndex::RecordIdAt(int32_t session, const TVLMKeyPath& path) {
  uint8_t data[TVLMRecordId::kSize];
  tree_.ReadEntry(session, path, nullptr, data);
  return TVLMRecordId::Read(data);
}

int TVLMBTreeRecordIndex::GetRecord(int32_t session, const TVLMIndexGetRequest& request,
                                    TVLMIndexPositionCache& cache, TVLMRecordId& found) {
  if (request.Mode == TVLMGetRecordMode::Current)
    throw EVLMException(20035, "Invalid get record mode for index: grmCurrent");
  Prepare(session);
  // Next moves forward; any other mode except the refused Current moves backward.
  const bool forward = request.Mode == TVLMGetRecordMode::Next;
  const int32_t indexId = def_.ObjectID();
  TVLMKeyPath path;
  bool ok = false;
  if (forward && request.First) {
    ok = tree_.First(session, path);
  } else if (!forward && request.Last) {
    ok = tree_.Last(session, path);
  } else if (cache.Holds(indexId, session, def_.IndexVersion(), request.RecordId) &&
             tree_.AtEntry(session, cache.Path()) &&
             RecordIdAt(session, cache.Path()) == request.RecordId) {
    path = cache.Path();
    ok = forward ? tree_.Next(session, path) : tree_.Prior(session, path);
  } else {
    const uint8_t* record = request.Record;
    if (!record) {
      // Without a record in the request, it is read by id; a record that cannot be read clears the
      // cache and gives kVLMRecordNotFound.
      if (!source_ || !source_->ReadIndexedRecord(session, request.RecordId, record_.data())) {
        cache.Clear();
        return kVLMRecordNotFound;
      }
      record = record_.data();
    }
    uint8_t data[TVLMRecordId::kSize];
    request.RecordId.Write(data);
    keyRef_.BuildKey(record, key_.data());
    TVLMBTreeSearchKey search{key_.data(), data, record, nullptr};
    // The position at or after the record: its own entry, or, when the record has none (it was
    // deleted meanwhile), the entry that follows where it would be.
    bool exact = false;
    const bool at = tree_.Seek(session, search, TVLMBTreeSeek::Lower, path, &exact);
    // Suppose entries A, B and C, with B deleted before the call. Lower then lands on C, so Next
    // returns C and Prior returns A. If B is still present, the exact hit on B steps on to C.
    if (forward)
      ok = exact ? tree_.Next(session, path) : at;
    else
      ok = tree_.Prior(session, path);
  }
  // Running past either end clears the cache and reports kVLMAfterLast or kVLMBeforeFirst,
  // depending on the direction.
  if (!ok) {
    cache.Clear();
    return forward ? kVLMAfterLast : kVLMBeforeFirst;
  }
  found = RecordIdAt(session, path);
  // The new position is stored so that the next call from this record can step without searching
  // again.
  cache.Store(indexId, session, def_.IndexVersion(), found, path);
  return kVLMRecordFound;
}

bool TVLMBTreeRecordIndex::LocateRecord(int32_t session, const TVLMRecordId& recordId,
                                        const uint8_t* record, TVLMKeyPath& path) {
  Prepare(session);
  uint8_t data[TVLMRecordId::kSize];
  recordId.Write(data);
  keyRef_.BuildKey(record, key_.data());
  TVLMBTreeSearchKey search{key_.data(), data, record, nullptr};
  bool equal = false;
  // Success needs both the key and the record id to match, since the search carries the id as
  // tie-breaking data.
  return tree_.Seek(session, search, TVLMBTreeSeek::Lower, path, &equal) && equal;
}

int64_t TVLMBTreeRecordIndex::RecordNumber(int32_t session, const TVLMRecordId& recordId,
                                           const uint8_t* record) {
  TVLMKeyPath path;
  if (!LocateRecord(session, recordId, record, path)) return 0;
  return tree_.EntryNumber(session, path);
}

TVLMRecordId TVLMBTreeRecordIndex::RecordByNumber(int32_t session, int64_t number,
                                                  TVLMKeyPath* path) {
  Prepare(session);
  TVLMKeyPath local;
  TVLMKeyPath& at = path ? *path : local;
  // The empty check comes first, so an empty index raises 20036 even for a number below 1.
  if (!tree_.First(session, at))
    throw EVLMException(20036, "Cannot retreive record from empty index");
  if (number < 1) throw EVLMException(20037, "Index error: invalid params");
  if (!tree_.SeekNumber(session, number, at))
    throw EVLMException(20113, "Cannot set RecNo greater than RecordCount");
  return RecordIdAt(session, at);
}

bool TVLMBTreeRecordIndex::FindKey(int32_t session, const uint8_t* searchRecord,
                                   const int32_t* compareLengths, TVLMFindKeyMode mode,
                                   TVLMKeyPath& path, TVLMRecordId* found) {
  Prepare(session);
  keyRef_.BuildKey(searchRecord, key_.data());
  // With no leaf data in the search, record ids do not break ties: Lower stops before every entry
  // with an equal key, and Upper stops after them all. compareLengths may narrow the comparison to
  // a prefix.
  TVLMBTreeSearchKey search{key_.data(), nullptr, searchRecord, compareLengths};
  uint8_t data[TVLMRecordId::kSize];
  bool ok = false;
  switch (mode) {
    case TVLMFindKeyMode::Equal: {
      bool equal = false;
      ok = tree_.Seek(session, search, TVLMBTreeSeek::Lower, path, &equal, data) && equal;
      break;
    }
    case TVLMFindKeyMode::GreaterOrEqual:
      ok = tree_.Seek(session, search, TVLMBTreeSeek::Lower, path, nullptr, data);
      break;
    case TVLMFindKeyMode::Greater:
      ok = tree_.Seek(session, search, TVLMBTreeSeek::Upper, path, nullptr, data);
      break;
    case TVLMFindKeyMode::LessOrEqual:
    case TVLMFindKeyMode::Less:
      // Take keys 1, 2, 2, 3 and a search for 2. For Less, Lower lands on the first 2 and Prior
      // gives 1; for LessOrEqual, Upper lands on 3 and Prior gives the second 2.
      tree_.Seek(session, search,
                 mode == TVLMFindKeyMode::Less ? TVLMBTreeSeek::Lower : TVLMBTreeSeek::Upper, path);
      ok = tree_.Prior(session, path);
      if (ok && found) *found = RecordIdAt(session, path);
      return ok;
    default:
      throw EVLMException(20037, "Index error: invalid params");
  }
  if (ok && found) *found = TVLMRecordId::Read(data);
  return ok;
}

void TVLMBTreeRecordIndex::FillBitmap(
    int32_t session, const TVLMKeyPath& from, const TVLMKeyPath* to,
    const std::function<bool(const TVLMRecordId&, int64_t position)>& mark) {
  Prepare(session);
  // `from` must stand on an entry, while `to` is optional; without it, the walk goes on until mark
  // returns false or the index ends.
  if (from.Empty() || !tree_.AtEntry(session, from) || (to && to->Empty()))
    throw EVLMException(20037, "Index error: invalid params");
  TVLMKeyPath path = from;
  // Positions start at the index-wide number of `from` and go up by one for each entry visited.
  int64_t position = tree_.EntryNumber(session, path);
  do {
    // The end is matched by leaf page and entry number; if `to` lies before `from`, it is never
    // met.
    const bool last =
        to && path.Leaf().PageNo == to->Leaf().PageNo && path.Leaf().EntryNo == to->Leaf().EntryNo;
    if (!mark(RecordIdAt(session, path), position++) || last) return;
  } while (tree_.Next(session, path));
}

TVLMBTreeStats TVLMBTreeRecordIndex::CheckIntegrity(int32_t session) {
  Prepare(session);
  return tree_.CheckIntegrity(session);
}

}  // namespace vlm
