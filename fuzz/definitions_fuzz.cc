// Fuzz target for stored table definitions: any bytes must either read as a field list, an
// index list and a constraint list, or raise an engine error. What reads must hold together:
// writing it and reading that again gives the same definitions and the same bytes, and the
// record layout it describes works on real buffers (conversion between the two layouts keeps
// the record equal to itself). A violated rule aborts, so libFuzzer keeps the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/file/exception.h"
#include "engine/streams/memory_stream.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "engine/tables/record_layout.h"

using namespace vlm;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Definitions {
  TVLMFieldDefs fields;
  TVLMIndexDefs indexes;
  TVLMConstraintDefs constraints;

  void Read(TVLMStream& stream) {
    fields.ReadFromStream(stream);
    indexes.ReadFromStream(stream);
    constraints.ReadFromStream(stream);
  }
  std::vector<uint8_t> Bytes() const {
    TVLMMemoryStream stream;
    fields.WriteToStream(stream);
    indexes.WriteToStream(stream);
    constraints.WriteToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
  }
};

// Records of up to this size are built to check the layout; larger ones are only computed.
constexpr int32_t kMaxCheckedRecord = 1 << 16;

void CheckRecords(const TVLMFieldDefs& fields) {
  if (fields.MemoryRecordLength() > kMaxCheckedRecord) return;
  std::vector<uint8_t> memory(static_cast<size_t>(fields.MemoryRecordLength()));
  std::vector<uint8_t> stored(static_cast<size_t>(fields.StoredRecordLength()));
  VLMInitRecord(fields, memory);
  for (int32_t i = 0; i < fields.Count(); ++i) {
    Require(VLMIsFieldNull(memory.data(), i));
    // Fill each slot with a recognisable byte and mark every second field as present.
    const TVLMFieldDef& field = fields[i];
    for (int32_t b = 0; b < field.MemoryDataSize(); ++b)
      memory[static_cast<size_t>(field.MemoryOffset() + b)] = static_cast<uint8_t>(i + 1);
    if (i % 2 == 0) VLMSetFieldNull(memory.data(), i, false);
  }
  VLMNormalizeRecord(fields, memory);
  VLMMemoryToStored(fields, memory, stored);
  std::vector<uint8_t> back(memory.size(), 0xEE);
  VLMStoredToMemory(fields, stored, back);
  Require(VLMRecordsEqual(fields, memory, back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVLMMemoryStream input;
  if (size > 0) input.Write(data, static_cast<int64_t>(size));
  input.Seek(0, TVLMSeekOrigin::kBeginning);
  Definitions read;
  try {
    read.Read(input);
  } catch (const EVLMException&) {
    return 0;
  }
  Require(input.Position() <= static_cast<int64_t>(size));

  std::vector<uint8_t> written;
  try {
    written = read.Bytes();
  } catch (const EVLMException&) {
    std::abort();  // whatever was read can be written again
  }
  TVLMMemoryStream again;
  again.Write(written.data(), static_cast<int64_t>(written.size()));
  again.Seek(0, TVLMSeekOrigin::kBeginning);
  Definitions reread;
  reread.Read(again);
  Require(again.Position() == again.Size());
  Require(reread.fields.Count() == read.fields.Count());
  Require(reread.fields.MemoryRecordLength() == read.fields.MemoryRecordLength());
  Require(reread.Bytes() == written);

  CheckRecords(read.fields);
  return 0;
}
