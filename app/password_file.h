// The layout of a password file and the routine that writes a new, empty one: the tables
// `passwds`, `categories` (with the eight default categories) and `details`, encrypted with the
// master password.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr std::string_view kTablePasswds = "passwds";
inline constexpr std::string_view kTableCategories = "categories";
inline constexpr std::string_view kTableDetails = "details";

inline constexpr std::array<std::string_view, 8> kDefaultCategories = {
    "Misc", "Ftp", "E-mail", "E-commerce", "Forums", "Software", "InstantMsg", "Banking"};

// Cipher and session slots of a new password file.
inline constexpr int kPasswordFileCipher = 1;
inline constexpr int kPasswordFileMaxConnections = 5;

// A new password file would replace an existing file.
class EPasswordFileExists : public std::runtime_error {
 public:
  explicit EPasswordFileExists(const std::string& path);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes a new password file at `path` with `password`. An existing file at `path` is never
// touched (EPasswordFileExists). Raises the engine's error on failure; the file this call
// created is then removed again.
void CreatePasswordFile(const std::string& path, const std::string& password);

}  // namespace brindle
