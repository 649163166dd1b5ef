// TStatementSplitter: cuts SQL text into statements as it arrives, so a script read from a pipe
// or a terminal runs statement by statement while the rest is still coming. It follows the
// lexer's rules for what hides a ";": quoted texts ('..', "..", [..], `..` with doubled closers
// and backslash escapes in backquotes), "--" comments to the end of the line and "/* */"
// comments. Each statement keeps the line and column of its first character in the script, so
// an error inside it can be placed in the script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlm::cli {

struct TScriptStatement {
  std::string Text;  // without the ";" that ends it; leading blanks removed
  int32_t Line = 1;  // of Text's first character, both from 1; columns count characters
  int32_t Column = 1;
};

class TStatementSplitter {
 public:
  // Appends text to what has not yet been handed out.
  void Feed(std::string_view text);
  // The next statement ended by ";"; statements holding only blanks and comments are skipped.
  bool Next(TScriptStatement& statement);
  // At the end of the input: the text after the last ";" when it holds more than blanks and
  // comments (an unclosed quote or comment included, so the engine can report it).
  bool Finish(TScriptStatement& statement);
  // Whether text is waiting for its ";" (anything but blanks and comments).
  bool Pending() const { return hasToken_ || state_ == TState::Quoted; }
  // Forgets everything not yet handed out.
  void Clear();

 private:
  enum class TState { Plain, Quoted, LineComment, BlockComment };

  // Moves the position over one byte, keeping line and column.
  void Step();
  // Scans on from the position; true when a ";" ended a statement (the position is on it).
  // Stops early, false, where the next byte is needed and has not arrived (unless `atEnd`).
  bool Scan(bool atEnd);
  // Hands out buffer_[begin_, pos_) and moves past it and `skip` more bytes.
  void Take(size_t skip, TScriptStatement& statement);

  // Bytes before begin_ were handed out already; they are dropped now and then, not each time.
  std::string buffer_;
  size_t begin_ = 0;
  size_t pos_ = 0;
  TState state_ = TState::Plain;
  char closer_ = 0;
  bool backquoted_ = false;  // the quote is a backquote: a backslash escapes the next byte
  bool hasToken_ = false;
  // Where buffer_[begin_] stands, and where pos_ stands.
  int32_t startLine_ = 1, startColumn_ = 1;
  int32_t line_ = 1, column_ = 1;
};

// Places an engine message's trailing "at line L, column C" (counted from a statement's start)
// in the script the statement came from; other messages come back unchanged.
std::string VLMPlaceInScript(const std::string& message, const TScriptStatement& statement);

}  // namespace vlm::cli
