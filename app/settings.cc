// Settings file location and the named accessors with their defaults and checks.

#include "app/settings.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace brindle {
namespace {

// The file name used in each location ResolveSettingsPath can choose.
constexpr std::string_view kFileName = "brindle.ini";

// The ten fields of the record table; a stored sort field must be one of them.
constexpr std::array<std::string_view, 10> kRecordFields = {
    "itemCat",   "itemName",    "UserName", "passes", "URL",
    "itemNotes", "DateCreated", "itemFlag", "active", "ItemId"};

// Folds only ASCII A to Z, so "itemcat" matches "itemCat", while any other byte, including each
// byte of a non-ASCII letter, must match exactly; texts of different lengths fail at once.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether a file can be created in the folder. Permission bits say nothing for root, so try it.
bool FolderIsWritable(const std::string& folder) {
  // An empty folder, as ProgramDirectory gives when the link cannot be read, counts as not
  // writable, so resolution falls through to the config folder.
  if (folder.empty()) return false;
  std::string probe = (std::filesystem::path(folder) / ".brindle-probe-XXXXXX").string();
  // mkstemp replaces the X's with unique characters and creates the file exclusively, so it never
  // touches an existing file; the probe is closed and removed right away, leaving nothing behind.
  int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string ProgramDirectory() {
  std::error_code ec;
  // The /proc/self/exe link names the running program's file; any error yields an empty folder.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string Environment(const char* name) {
  const char* value = ::getenv(name);
  // An unset variable and an empty one both come back as the empty text, and the callers treat
  // them alike.
  return value ? value : "";
}

}  // namespace

// Example: programDir not writable, XDG_CONFIG_HOME "cfg" (relative) and HOME "/h" give
// "/h/.config/brindle/brindle.ini". The override is returned exactly as given, even when relative,
// and no folder is created here.
std::string ResolveSettingsPath(const TSettingsLocation& location) {
  if (!location.iniOverride.empty()) return location.iniOverride;
  if (FolderIsWritable(location.programDir)) {
    return (std::filesystem::path(location.programDir) / kFileName).string();
  }
  std::filesystem::path config = location.xdgConfigHome;
  if (config.empty() || config.is_relative())
    config = std::filesystem::path(location.home) / ".config";
  return (config / "brindle" / kFileName).string();
}

std::string SettingsFilePath() {
  TSettingsLocation location;
  location.iniOverride = Environment("BRINDLE_INI");
  // With an override the other places are not gathered, so no probe file is created in the
  // program's folder.
  if (location.iniOverride.empty()) {
    location.programDir = ProgramDirectory();
    location.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    location.home = Environment("HOME");
  }
  return ResolveSettingsPath(location);
}

std::optional<std::string> FontStyleText(bool bold, bool italic, bool underline, bool strikeOut) {
  // Underline or strike-out gives no name even together with bold or italic.
  if (underline || strikeOut) return std::nullopt;
  if (bold && italic) return "bolditalic";
  if (bold) return "fsBold";
  if (italic) return "italics";
  return "Regular";
}

// The path is resolved once here; later reads and writes all go to that file.
TSettings::TSettings() : ini_(SettingsFilePath()) {}
TSettings::TSettings(std::string fileName) : ini_(std::move(fileName)) {}

int32_t TSettings::ReadUseLastOpened() const {
  // The default is kUseLastOpenedNeverSet, so a missing key stays distinct from an explicit No
  // (1).
  return ini_.ReadInteger(kSectionMisc, kKeyUseLastOpened, kUseLastOpenedNeverSet);
}
void TSettings::WriteUseLastOpened(int32_t value) {
  ini_.WriteInteger(kSectionMisc, kKeyUseLastOpened, value);
}

std::string TSettings::ReadLastOpenedDb() const {
  return ini_.ReadString(kSectionMisc, kKeyLastOpenedDb, "");
}
void TSettings::WriteLastOpenedDb(std::string_view path) {
  ini_.WriteString(kSectionMisc, kKeyLastOpenedDb, path);
}

int32_t TSettings::ReadPasswordLength() const {
  // The stored length is returned as it is; only a missing key gives 6.
  return ini_.ReadInteger(kSectionMisc, kKeyPasswordLength, 6);
}
void TSettings::WritePasswordLength(int32_t length) {
  ini_.WriteInteger(kSectionMisc, kKeyPasswordLength, length);
}

// Both readers use the same key and differ only in the default for a missing key; a stored value
// wins in both.
std::string TSettings::ReadGenForGenerator() const {
  return ini_.ReadString(kSectionMisc, kKeyGen, "1110");
}
std::string TSettings::ReadGenForOptions() const {
  return ini_.ReadString(kSectionMisc, kKeyGen, "1111");
}
void TSettings::WriteGen(std::string_view flags) {
  ini_.WriteString(kSectionMisc, kKeyGen, flags);
}

std::string TSettings::ReadSortBy() const {
  std::string stored = ini_.ReadString(kSectionSql, kKeySortBy, "");
  // Returning the list's own spelling means only one of the ten field names reaches the caller: a
  // stored "username" reads as "UserName", while an empty or any other text reads as "itemCat".
  for (std::string_view field : kRecordFields) {
    if (SameAscii(stored, field)) return std::string(field);
  }
  return "itemCat";
}
void TSettings::WriteSortBy(std::string_view fieldName) {
  ini_.WriteString(kSectionSql, kKeySortBy, fieldName);
}

std::string TSettings::ReadDirection() const {
  std::string stored = ini_.ReadString(kSectionSql, kKeyDirection, "");
  // A stored "DESC" reads as "Desc"; any other text, including a missing key, reads as "Asc".
  return SameAscii(stored, "Desc") ? "Desc" : "Asc";
}
void TSettings::WriteDirection(std::string_view direction) {
  ini_.WriteString(kSectionSql, kKeyDirection, direction);
}

std::string TSettings::ReadFontName() const {
  return ini_.ReadString(kSectionFontInfo, kKeyFontName, "Arial");
}
int32_t TSettings::ReadFontSize() const {
  int32_t size = ini_.ReadInteger(kSectionFontInfo, kKeyFontSize, 12);
  // A stored 0 or -3 reads as 12; larger sizes are not capped here.
  return size > 0 ? size : 12;
}
void TSettings::WriteFontName(std::string_view name) {
  ini_.WriteString(kSectionFontInfo, kKeyFontName, name);
}
void TSettings::WriteFontSize(int32_t size) {
  ini_.WriteInteger(kSectionFontInfo, kKeyFontSize, size);
}
void TSettings::WriteFontStyle(std::string_view style) {
  ini_.WriteString(kSectionFontInfo, kKeyFontStyle, style);
}

int32_t TSettings::ReadColWidth(std::string_view fieldName) const {
  // Each field's width is its own key under ColWidths; a width of 0 or less reads as 100.
  int32_t width = ini_.ReadInteger(kSectionColWidths, fieldName, 100);
  return width > 0 ? width : 100;
}
void TSettings::WriteColWidth(std::string_view fieldName, int32_t width) {
  ini_.WriteInteger(kSectionColWidths, fieldName, width);
}

int32_t TSettings::ReadTab() const {
  int32_t tab = ini_.ReadInteger(kSectionPageControlRead, kKeyTab, 0);
  // A stored 2 or -1 reads as 0, so a hand edit cannot select a page that does not exist.
  return (tab == 0 || tab == 1) ? tab : 0;
}
void TSettings::WriteTab(int32_t tab) {
  ini_.WriteInteger(kSectionPageControlWrite, kKeyTab, tab);
}

}  // namespace brindle
