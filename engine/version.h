// The Vellum library's own version (not the file format version, which lives in the header).
#pragma once

namespace vlm {

const char* VLMLibraryVersion();

}  // namespace vlm
