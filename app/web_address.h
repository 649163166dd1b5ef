// Which texts of a record's address field the program hands to the default browser.
//
// The field holds whatever the user typed, so it is outside input: only web and ftp addresses
// are opened, never a local file or a custom handler of some other program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// The address to open for `text`: the text itself when it names http, https or ftp (any
// letter case); "http://" followed by the text when it names no scheme; nothing when it names
// another scheme, or holds blanks or control characters.
std::optional<std::string> BrowserAddress(std::string_view text);

}  // namespace brindle
