// A small INI file reader and writer for the program's settings file.
//
// Every read opens the file, finds one value and closes it; every write reads the file, changes
// the one line of that key (or adds it, creating the section and the file when missing) and
// replaces the file atomically through a temporary file and rename(). Nothing is cached, so the
// file is current after every write and a hand edit between two calls is honoured.
//
// Section and key names compare ASCII case-insensitively; the first matching line wins, looking
// through every section of that name in file order. A line splits at its first "="; blanks
// around name and value are trimmed; there are no quotes or escapes. Lines starting with ";" are
// comments. Lines we do not understand, blank lines, the byte-order mark, the line-end style and
// the letter case of every other line are kept as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // The trimmed value of the key, or nothing when the key (or the readable file) is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // An optional sign and decimal digits within 32 bits; anything else reads as the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;

  // Raise std::invalid_argument for a name that cannot be written as one INI line or a value
  // holding CR or LF, and std::system_error when the file cannot be read or replaced.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  // Removes every line of the key in the sections of that name; a missing key changes nothing.
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  std::string fileName_;
};

// The integer rule of the settings file, exposed for the other readers of stored numbers.
std::optional<int32_t> ParseIniInteger(std::string_view text);

}  // namespace brindle
