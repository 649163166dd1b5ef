// The program's settings: where brindle.ini lives and one named accessor per key it holds.
//
// Every accessor goes to the file (see TIniFile), so two accessors of the same key always agree
// with each other and with a hand edit. Values read back are outside input: the ones that end up
// in a statement or select a page are checked here and read as their defaults when they do not
// fit, so a hand-edited file can neither change a query nor lock the user out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ini_file.h"

namespace brindle {

// Section and key names as the program writes them.
inline constexpr std::string_view kSectionMisc = "misc";
inline constexpr std::string_view kKeyUseLastOpened = "UseLastOpened";
inline constexpr std::string_view kKeyLastOpenedDb = "LastOpenedDb";
inline constexpr std::string_view kKeyPasswordLength = "plength";
inline constexpr std::string_view kKeyGen = "gen";
inline constexpr std::string_view kSectionSql = "sql";
inline constexpr std::string_view kKeySortBy = "sortby";
inline constexpr std::string_view kKeyDirection = "direction";
inline constexpr std::string_view kSectionFontInfo = "FontInfo";
inline constexpr std::string_view kKeyFontName = "FontName";
inline constexpr std::string_view kKeyFontSize = "FontSize";
inline constexpr std::string_view kKeyFontStyle = "FontStyle";
inline constexpr std::string_view kSectionColWidths = "ColWidths";
inline constexpr std::string_view kSectionPageControlRead = "PageControl";
inline constexpr std::string_view kSectionPageControlWrite = "pagecontrol";
inline constexpr std::string_view kKeyTab = "tab";
inline constexpr std::string_view kSectionCommon = "Common";
inline constexpr std::string_view kKeyFormMain = "FormMain";
inline constexpr std::string_view kKeyFormMainColor = "FormMainColor";
inline constexpr std::string_view kKeyFormMainFont = "FormMainFont";

// Values of misc/UseLastOpened.
inline constexpr int32_t kUseLastOpenedNeverSet = 0;
inline constexpr int32_t kUseLastOpenedNo = 1;
inline constexpr int32_t kUseLastOpenedYes = 2;

// The places the settings file may live, gathered from the environment.
struct TSettingsLocation {
  std::string iniOverride;    // BRINDLE_INI
  std::string programDir;     // folder of the running program
  std::string xdgConfigHome;  // XDG_CONFIG_HOME
  std::string home;           // HOME
};

// BRINDLE_INI when set; else brindle.ini in the program's folder when a file can be created
// there; else $XDG_CONFIG_HOME/brindle/brindle.ini ($HOME/.config when XDG_CONFIG_HOME is unset
// or relative).
std::string ResolveSettingsPath(const TSettingsLocation& location);
// The same for this process.
std::string SettingsFilePath();

// The grid font style names: bold, none, italic, bold and italic; nothing for any other mix.
std::optional<std::string> FontStyleText(bool bold, bool italic, bool underline, bool strikeOut);

class TSettings {
 public:
  // The settings file of this process (SettingsFilePath()).
  TSettings();
  explicit TSettings(std::string fileName);

  TIniFile& Ini() { return ini_; }
  const TIniFile& Ini() const { return ini_; }

  int32_t ReadUseLastOpened() const;  // 0 when missing
  void WriteUseLastOpened(int32_t value);
  std::string ReadLastOpenedDb() const;  // empty when missing
  void WriteLastOpenedDb(std::string_view path);

  int32_t ReadPasswordLength() const;  // 6 when missing
  void WritePasswordLength(int32_t length);
  // The class flags: "1110" when missing for generating, "1111" for the options window.
  std::string ReadGenForGenerator() const;
  std::string ReadGenForOptions() const;
  void WriteGen(std::string_view flags);

  // "itemCat" unless the stored text names a field of passwds (any letter case); the field's
  // own spelling is returned.
  std::string ReadSortBy() const;
  void WriteSortBy(std::string_view fieldName);
  // "Asc" unless the stored text is "Asc" or "Desc" in any letter case.
  std::string ReadDirection() const;
  void WriteDirection(std::string_view direction);

  std::string ReadFontName() const;  // "Arial"
  int32_t ReadFontSize() const;      // 12, also for sizes of 0 or less
  void WriteFontName(std::string_view name);
  void WriteFontSize(int32_t size);
  void WriteFontStyle(std::string_view style);

  int32_t ReadColWidth(std::string_view fieldName) const;  // 100, also for widths of 0 or less
  void WriteColWidth(std::string_view fieldName, int32_t width);

  // The active tab page, 0 (Grid) or 1 (Memo); anything else reads as 0. Read under
  // "PageControl", written under "pagecontrol": names compare without case, so both are one.
  int32_t ReadTab() const;
  void WriteTab(int32_t tab);

 private:
  TIniFile ini_;
};

}  // namespace brindle
