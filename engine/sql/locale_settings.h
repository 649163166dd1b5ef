// The locale the engine orders text and writes regional formats in.
//
// The engine chooses its locale itself and never asks the C library's current locale, so a
// host that calls setlocale (a GUI toolkit does) cannot change how a value converts or sorts.
// By default the collation locale comes from LC_ALL, LC_COLLATE, LANG and the format locale
// from LC_ALL, LC_TIME, LANG, read from the environment; "C" and "POSIX" mean ICU's root
// locale. VLMSetLocale pins one locale for both (tests and hosts that know better use it).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm {

// Pins the engine's locale (an ICU or POSIX name such as "de_DE" or "de_DE.UTF-8"); an empty
// name returns to the environment's choice. Takes effect for every thread.
void VLMSetLocale(std::string_view localeName);

// ICU locale ids currently in force ("" is the root locale).
std::string VLMCollationLocale();
std::string VLMFormatLocale();

// Rises with every VLMSetLocale, so per-thread caches know when to rebuild. Read on every
// comparison, hence inline.
extern std::atomic<uint64_t> gVLMLocaleGeneration;
inline uint64_t VLMLocaleGeneration() {
  return gVLMLocaleGeneration.load(std::memory_order_acquire);
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX", "C.UTF-8" and "" -> "" (root).
std::string VLMIcuLocaleId(std::string_view posixName);

}  // namespace vlm
