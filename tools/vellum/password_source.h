// Where the vellum tool gets a password: never from an argument, so it cannot show up in a
// process list or a shell history. In order: --password-file F, the environment variable
// VELLUM_PASSWORD, or a prompt on the terminal without echo.
#pragma once

#include <optional>
#include <string>

namespace vlm::cli {

struct TPasswordOptions {
  std::optional<std::string> PasswordFile;
};

// Throws std::runtime_error when the file cannot be read or no terminal is there to ask.
std::string ReadPassword(const TPasswordOptions& options, const std::string& prompt);
// A password asked twice on the terminal without echo (they must match), or one line of
// standard input when there is no terminal.
std::string AskPasswordTwice(const std::string& prompt, const std::string& repeatPrompt);
// A password for a new file: asked twice on the terminal (they must match); an empty one means
// "no encryption".
std::string ReadNewPassword(const TPasswordOptions& options);

}  // namespace vlm::cli
