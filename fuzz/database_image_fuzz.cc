// Fuzz target for database images: the fuzzer's bytes become a database file, and the vellum
// tool's info, verify-password and tables commands run on it, with the password of the seed
// files in VELLUM_PASSWORD. Whatever the bytes, each command must end with status 0, 1 or 2,
// every failure must be one the engine raised itself (the tool marks anything else, such as
// std::bad_alloc, with "vellum: "), and a header that info reads as unencrypted must be reported
// so by verify-password.
// A violated rule aborts, so libFuzzer keeps the input; sanitizers and libFuzzer's malloc and
// time limits catch the rest.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/vellum/commands.h"

using namespace vlm::cli;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string& ImagePath() {
  static std::string path;
  return path;
}

bool WriteImage(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(ImagePath().c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

struct Outcome {
  int status;
  std::string out, err;
};

Outcome Run(int (*command)(const TCommandLine&, std::ostream&, std::ostream&)) {
  TCommandLine line;
  line.Arguments.push_back(ImagePath());
  std::ostringstream out, err;
  const int status = command(line, out, err);
  Outcome outcome{status, out.str(), err.str()};
  Require(status == kExitOk || status == kExitFailed || status == kExitUnusable);
  // The tool starts such a line with "vellum: "; engine messages may quote file bytes anywhere.
  Require(outcome.err.rfind("vellum: ", 0) != 0 &&
          outcome.err.find("\nvellum: ") == std::string::npos);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/vlmfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  ImagePath() = std::string(pattern) + "/image.vlm";
  setenv("VELLUM_PASSWORD", "master pw", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteImage(data, size)) std::abort();

  const Outcome info = Run(RunInfo);
  const Outcome verify = Run(RunVerifyPassword);
  const Outcome tables = Run(RunTables);

  if (info.status == kExitOk && info.out.find("encrypted:         no\n") != std::string::npos) {
    Require(verify.status == kExitOk);
    Require(verify.out.find("not encrypted") != std::string::npos);
  }
  // A listing needs the header that info read (the table names themselves may hold any byte).
  if (tables.status == kExitOk) Require(info.status == kExitOk);
  return 0;
}
