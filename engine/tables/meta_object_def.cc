// Name comparison and the stored form of the part every definition shares.
#include "engine/tables/meta_object_def.h"

#include "engine/tables/def_stream.h"

namespace vlm {

namespace {

char AsciiUpper(char c) {
  // Only ASCII a to z are raised; every other byte, including non-ASCII, compares as it is.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool VLMSameObjectName(std::string_view left, std::string_view right) {
  // Names of different length are never equal, so the loop may index both names alike.
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i)
    if (AsciiUpper(left[i]) != AsciiUpper(right[i])) return false;
  return true;
}

// The stream gets a separate error code for the name and for the id.
void TVLMMetaObjectDef::WriteMeta(TVLMDefStreamWriter& out, int32_t nameError,
                                  int32_t idError) const {
  out.WriteShortText(name_, nameError);
  out.WriteI32(objectID_, idError);
}

void TVLMMetaObjectDef::ReadMeta(TVLMDefStreamReader& in, int32_t nameError, int32_t idError) {
  // Both values are read into locals, so the object changes only after both reads return.
  std::string name = in.ReadShortText(nameError);
  int32_t objectID = in.ReadI32(idError);
  name_ = std::move(name);
  objectID_ = objectID;
}

}  // namespace vlm
