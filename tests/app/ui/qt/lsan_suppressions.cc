// Leak-checker suppressions for the Qt test program under AddressSanitizer: fontconfig keeps
// its font cache for the life of the process on purpose and never frees it.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
