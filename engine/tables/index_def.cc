// Index definitions and their stored form.
#include "engine/tables/index_def.h"

#include <utility>

#include "engine/tables/def_stream.h"

namespace vlm {

namespace {

// Least bytes one stored column can take, following the order Write uses: the name, the two
// one-byte flags and the 4-byte MaxIndexedSize. Read multiplies it by the column count to reject a
// count the rest of the stream cannot hold.
constexpr int32_t kMinStoredColumnBytes = 1 + 1 + 1 + 4;
// Least bytes one stored index can take: the meta part, the kind byte and two flags (the 3), the
// column count and root page (the two 4s), and at least one column, since Read refuses a count of
// zero. ReadCount uses it to bound the index count.
constexpr int32_t kMinStoredIndexBytes = 1 + 4 + 3 + 4 + 4 + kMinStoredColumnBytes;

}  // namespace

TVLMIndexDef::TVLMIndexDef(std::string name, std::vector<TVLMIndexColumn> columns, bool unique,
                           bool primary)
    : TVLMMetaObjectDef(std::move(name)),
      columns_(std::move(columns)),
      unique_(unique),
      primary_(primary) {}

// The field order here must match Read step for step; each step carries the error code that Read
// raises when that field fails.
void TVLMIndexDef::Write(TVLMDefStreamWriter& out) const {
  WriteMeta(out, kVLMErrIndexName, kVLMErrIndexID);
  out.WriteU8(indexKind_, kVLMErrIndexFlags);
  out.WriteBool(unique_, kVLMErrIndexFlags);
  out.WriteBool(primary_, kVLMErrIndexFlags);
  out.WriteI32(static_cast<int32_t>(columns_.size()), kVLMErrIndexColumnCount);
  out.WriteI32(rootPageNo_, kVLMErrIndexRootPage);
  for (const TVLMIndexColumn& column : columns_) {
    out.WriteShortText(column.FieldName, kVLMErrIndexColumnName);
    out.WriteBool(column.Descending, kVLMErrIndexColumnFlags);
    out.WriteBool(column.CaseInsensitive, kVLMErrIndexColumnFlags);
    out.WriteI32(column.MaxIndexedSize, kVLMErrIndexMaxIndexedSize);
  }
}

// Fills a local definition and moves it into *this only at the end, so a read that fails part way
// leaves this definition as it was.
void TVLMIndexDef::Read(TVLMDefStreamReader& in) {
  TVLMIndexDef read;
  read.ReadMeta(in, kVLMErrIndexName, kVLMErrIndexID);
  read.indexKind_ = in.ReadU8(kVLMErrIndexFlags);
  // Only kind 0, the B-tree, is accepted.
  if (read.indexKind_ != 0) TVLMDefStreamReader::Fail(kVLMErrIndexFlags, "unknown index kind");
  read.unique_ = in.ReadBool(kVLMErrIndexFlags);
  read.primary_ = in.ReadBool(kVLMErrIndexFlags);
  int32_t count = in.ReadI32(kVLMErrIndexColumnCount);
  read.rootPageNo_ = in.ReadI32(kVLMErrIndexRootPage);
  // The count is checked before reserve allocates. For example, 1000 columns with 50 bytes left
  // needs at least 7000 bytes, so the read fails here.
  if (count <= 0 || static_cast<int64_t>(count) * kMinStoredColumnBytes > in.Remaining())
    TVLMDefStreamReader::Fail(kVLMErrIndexColumnCount, "index column count out of range");
  read.columns_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TVLMIndexColumn column;
    column.FieldName = in.ReadShortText(kVLMErrIndexColumnName);
    column.Descending = in.ReadBool(kVLMErrIndexColumnFlags);
    column.CaseInsensitive = in.ReadBool(kVLMErrIndexColumnFlags);
    column.MaxIndexedSize = in.ReadI32(kVLMErrIndexMaxIndexedSize);
    // A size of zero or less is refused, so every stored column keeps at least one byte of a
    // string in its key.
    if (column.MaxIndexedSize <= 0)
      TVLMDefStreamReader::Fail(kVLMErrIndexMaxIndexedSize, "indexed size out of range");
    read.columns_.push_back(std::move(column));
  }
  *this = std::move(read);
}

void TVLMIndexDef::WriteToStream(TVLMStream& stream) const {
  TVLMDefStreamWriter out(stream);
  Write(out);
}

void TVLMIndexDef::ReadFromStream(TVLMStream& stream) {
  TVLMDefStreamReader in(stream);
  Read(in);
}

TVLMIndexDef& TVLMIndexDefs::AddNew(std::string name, std::vector<TVLMIndexColumn> columns,
                                    bool unique, bool primary) {
  return Add(std::make_unique<TVLMIndexDef>(std::move(name), std::move(columns), unique, primary));
}

void TVLMIndexDefs::WriteToStream(TVLMStream& stream) const {
  TVLMDefStreamWriter out(stream);
  // The persistent count is written first because Read takes it as the number of definitions that
  // follow.
  int32_t persistent = 0;
  for (const auto& index : *this)
    if (!index->Temporary()) ++persistent;
  out.WriteI32(persistent, kVLMErrIndexCount);
  for (const auto& index : *this)
    if (!index->Temporary()) index->Write(out);
}

void TVLMIndexDefs::ReadFromStream(TVLMStream& stream) {
  TVLMDefStreamReader in(stream);
  // Every definition is read before ReplaceItems runs, so a failure in any one of them leaves the
  // current list in place.
  int32_t count = in.ReadCount(kMinStoredIndexBytes, kVLMErrIndexCount);
  std::vector<std::unique_ptr<TVLMIndexDef>> items;
  for (int32_t i = 0; i < count; ++i) {
    auto index = std::make_unique<TVLMIndexDef>();
    index->Read(in);
    items.push_back(std::move(index));
  }
  ReplaceItems(std::move(items));
}

}  // namespace vlm
