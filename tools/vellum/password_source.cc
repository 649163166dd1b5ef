// Where the vellum tool reads passwords: a password file's first line, the environment, or a
// prompt on the terminal without echo.
#include "tools/vellum/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "engine/file/secure_wipe.h"

namespace vlm::cli {
namespace {

constexpr size_t kMaxPasswordLine = 64 * 1024;

// Removes one trailing "\n" and then one "\r", so a line from a file with CRLF endings, "pw\r",
// becomes "pw".
void StripLineEnd(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

std::string PromptWithoutEcho(const std::string& prompt) {
  // The terminal is opened directly, so the prompt works even when standard input and output are
  // redirected.
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    // No terminal (a pipe): take one line from standard input.
    std::string line;
    if (!std::getline(std::cin, line)) throw std::runtime_error("no password given");
    StripLineEnd(line);
    return line;
  }
  // Restores the saved terminal mode and closes the descriptor on every way out, including the
  // throw when the prompt cannot be written.
  struct Restore {
    int fd;
    termios saved{};
    bool changed = false;
    ~Restore() {
      if (changed) tcsetattr(fd, TCSAFLUSH, &saved);
      close(fd);
    }
  } restore{tty};
  // When the mode cannot be read, echo stays on and the password is still read.
  if (tcgetattr(tty, &restore.saved) == 0) {
    termios quiet = restore.saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    restore.changed = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
  }
  if (write(tty, prompt.data(), prompt.size()) < 0) throw std::runtime_error("cannot prompt");
  std::string line;
  // Reads one byte at a time up to the newline; end of input or a read error ends the line with
  // what was read so far.
  char c;
  while (read(tty, &c, 1) == 1 && c != '\n') line += c;
  // With echo off, the Enter key showed nothing, so a line feed is written; a failure here is
  // ignored.
  if (write(tty, "\n", 1) < 0) {
  }
  StripLineEnd(line);
  return line;
}

}  // namespace

// The sources are tried in order: the password file, then VELLUM_PASSWORD, then the prompt.
std::string ReadPassword(const TPasswordOptions& options, const std::string& prompt) {
  if (options.PasswordFile) {
    std::ifstream in(*options.PasswordFile, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read password file '" + *options.PasswordFile + "'");
    // The first line only, and a bounded one: the name may be a pipe or a device that never ends.
    std::string text;
    // Can take one byte more than kMaxPasswordLine, which is how an overlong line is caught below;
    // the newline itself is never added.
    for (char c; text.size() <= kMaxPasswordLine && in.get(c) && c != '\n';) text += c;
    if (text.size() > kMaxPasswordLine) {
      SecureWipe(text);
      throw std::runtime_error("the first line of password file '" + *options.PasswordFile +
                               "' is too long");
    }
    StripLineEnd(text);
    return text;
  }
  if (const char* env = std::getenv("VELLUM_PASSWORD")) return env;
  return PromptWithoutEcho(prompt);
}

std::string ReadNewPassword(const TPasswordOptions& options) {
  if (options.PasswordFile || std::getenv("VELLUM_PASSWORD")) return ReadPassword(options, "");
  return AskPasswordTwice("New password (empty for none): ", "Repeat the password: ");
}

std::string AskPasswordTwice(const std::string& prompt, const std::string& repeatPrompt) {
  std::string first = PromptWithoutEcho(prompt);
  std::string second = PromptWithoutEcho(repeatPrompt);
  const bool same = first == second;
  SecureWipe(second);
  if (!same) {
    SecureWipe(first);
    throw std::runtime_error("the two passwords differ");
  }
  return first;
}

}  // namespace vlm::cli
