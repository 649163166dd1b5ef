// BLOB streams of a dataset: a stream of the cursor over one large-value field of the active
// record, with the dataset's mode checks and its change notification on close.
#include "dataset/blob_stream.h"

#include "engine/file/exception.h"

namespace vlm {

TVLMBLOBStream::TVLMBLOBStream(TVLMField& field, TVLMBlobStreamMode mode)
    : field_(field), mode_(mode) {
  TVLMDataSet& dataSet = field.DataSet();
  dataSet.CheckActive();
  if (mode != TVLMBlobStreamMode::Read) {
    if (dataSet.ReadOnly()) throw EVLMException(10107, "Dataset is in read only mode");
    dataSet.CheckCanModifyField(field);
  } else if (!dataSet.HasRecordToRead()) {
    return;
  }
  TVLMDataSetCursor& cursor = dataSet.CursorSource();
  if (mode == TVLMBlobStreamMode::Read && dataSet.State() == TVLMDataSetState::Browse &&
      !cursor.RecordVisible(cursor.CurrentRecordId())) {
    // The record went away under us (another connection): show the data as it is now and
    // read nothing.
    dataSet.Refresh();
    return;
  }
  const TVLMBlobOpenMode openMode = mode == TVLMBlobStreamMode::Read ? TVLMBlobOpenMode::Read
                                    : mode == TVLMBlobStreamMode::Write
                                        ? TVLMBlobOpenMode::Write
                                        : TVLMBlobOpenMode::ReadWrite;
  stream_ = &cursor.OpenBlob(openMode, field.FieldNo());
}

TVLMBLOBStream::~TVLMBLOBStream() {
  try {
    Close();
  } catch (...) {
  }
}

int64_t TVLMBLOBStream::Read(void* buffer, int64_t count) {
  return stream_ == nullptr ? 0 : stream_->Read(buffer, count);
}

int64_t TVLMBLOBStream::Write(const void* buffer, int64_t count) {
  if (stream_ == nullptr || mode_ == TVLMBlobStreamMode::Read)
    throw EVLMException(10115, "Cannot write to read only stream");
  const int64_t written = stream_->Write(buffer, count);
  if (written > 0) written_ = true;
  return written;
}

int64_t TVLMBLOBStream::Seek(int64_t offset, TVLMSeekOrigin origin) {
  return stream_ == nullptr ? (offset == 0 ? 0 : -1) : stream_->Seek(offset, origin);
}

int64_t TVLMBLOBStream::Size() {
  return stream_ == nullptr ? 0 : stream_->Size();
}

void TVLMBLOBStream::SetSize(int64_t size) {
  if (stream_ == nullptr || mode_ == TVLMBlobStreamMode::Read)
    throw EVLMException(10116, "Cannot write to read only stream");
  stream_->SetSize(size);
  written_ = true;
}

void TVLMBLOBStream::Close() {
  if (stream_ == nullptr) return;
  stream_ = nullptr;
  TVLMDataSet& dataSet = field_.DataSet();
  dataSet.CursorSource().CloseBlob(field_.FieldNo());
  if (written_ || mode_ == TVLMBlobStreamMode::Write) dataSet.FieldChanged(field_);
}

}  // namespace vlm
