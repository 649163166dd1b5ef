// The engine's locale choice (see locale_settings.h).
#include "engine/sql/locale_settings.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace vlm {
namespace {

std::mutex gMutex;
// Set by VLMSetLocale. While empty, both the collation and the format locale come from the
// environment.
std::optional<std::string> gPinned;  // guarded by gMutex

// Takes the first of LC_ALL, the given category and LANG that is set and not empty, so LC_ALL
// overrides LC_COLLATE or LC_TIME. With none of them set the result is "", the root locale.
std::string FromEnvironment(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return VLMIcuLocaleId(value);
  }
  return "";
}

}  // namespace

// Starts at 1, so a per-thread cache that starts at generation 0 builds on its first use.
std::atomic<uint64_t> gVLMLocaleGeneration{1};

std::string VLMIcuLocaleId(std::string_view posixName) {
  std::string_view base = posixName.substr(0, posixName.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return "";
  return std::string(base);
}

void VLMSetLocale(std::string_view localeName) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (localeName.empty())
      gPinned.reset();
    else
      gPinned = VLMIcuLocaleId(localeName);
  }
  // Raised only after the new pin is stored, so a cache that sees the new generation and rebuilds
  // reads the new pin.
  gVLMLocaleGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::string VLMCollationLocale() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPinned) return *gPinned;
  }
  return FromEnvironment("LC_COLLATE");
}

std::string VLMFormatLocale() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPinned) return *gPinned;
  }
  return FromEnvironment("LC_TIME");
}

}  // namespace vlm
