// Leak-checker suppressions for this Qt test program under AddressSanitizer: fontconfig keeps its
// font cache for the whole process on purpose.

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
