// The rule for what a record's address may open in the browser.

#include "app/web_address.h"

#include <array>

namespace brindle {
namespace {

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The scheme the text starts with ("name:"), or empty when it starts with none. A host
// followed by a port ("example.org:8080") is not a scheme.
std::string_view SchemeOf(std::string_view text) {
  if (text.empty() || !IsAsciiAlpha(text[0])) return {};
  size_t i = 1;
  while (i < text.size() && (IsAsciiAlpha(text[i]) || IsAsciiDigit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return {};
  const std::string_view rest = text.substr(i + 1);
  if (rest.substr(0, 2) != "//") {
    size_t digits = 0;
    while (digits < rest.size() && IsAsciiDigit(rest[digits])) ++digits;
    if (digits > 0 && (digits == rest.size() || rest[digits] == '/')) return {};
  }
  return text.substr(0, i);
}

}  // namespace

std::optional<std::string> BrowserAddress(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  const std::string_view scheme = SchemeOf(text);
  if (scheme.empty()) return "http://" + std::string(text);
  constexpr std::array<std::string_view, 3> kAllowed = {"http", "https", "ftp"};
  for (std::string_view allowed : kAllowed) {
    if (EqualsIgnoringCase(scheme, allowed)) return std::string(text);
  }
  return std::nullopt;
}

}  // namespace brindle
