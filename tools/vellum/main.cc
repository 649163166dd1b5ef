// The vellum command-line tool: inspect, create and open database files.
#include <cstdio>
#include <cstring>

#include "engine/version.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("vellum %s\n", vlm::VLMLibraryVersion());
    return argc < 2 ? 2 : 0;
  }
  return 2;
}
