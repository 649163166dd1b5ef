// The library's version, as the tool and the application report it.
#include "engine/version.h"

namespace vlm {

const char* VLMLibraryVersion() {
  return "0.1.0";
}

}  // namespace vlm
