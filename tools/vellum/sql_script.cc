// Splitting SQL text into statements as it arrives, and placing a statement's error positions
// in the script it came from.
#include "tools/vellum/sql_script.h"

#include <charconv>

namespace vlm::cli {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// These are the characters that open quoted text; "[" is closed by "]", and the others by
// themselves.
bool IsQuote(char c) {
  return c == '\'' || c == '"' || c == '[' || c == '`';
}

}  // namespace

void TStatementSplitter::Feed(std::string_view text) {
  // Drop what was handed out once it is most of the buffer, so a long script stays linear.
  if (begin_ > 0 && begin_ >= buffer_.size() / 2) {
    // With a 100-byte buffer and begin_ at 60, the first 60 bytes are erased and pos_ moves back
    // by 60; begin_ marks what Take has already handed out.
    buffer_.erase(0, begin_);
    pos_ -= begin_;
    begin_ = 0;
  }
  buffer_.append(text);
}

// Line and column keep counting, so the next statement's position follows on from where the input
// was cleared.
void TStatementSplitter::Clear() {
  buffer_.clear();
  begin_ = pos_ = 0;
  state_ = TState::Plain;
  hasToken_ = false;
  startLine_ = line_;
  startColumn_ = column_;
}

// A carriage return moves no column, so CRLF text counts like LF text.
void TStatementSplitter::Step() {
  const unsigned char c = static_cast<unsigned char>(buffer_[pos_++]);
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else if (c != '\r' && (c & 0xC0) != 0x80) {
    // Continuation bytes belong to the character their lead byte started.
    ++column_;
  }
}

// Resumes from pos_ and state_, so text may arrive in pieces. Returns true with pos_ on a ";"
// outside quotes and comments, and false when the buffer runs out or a byte must wait for the next
// one.
bool TStatementSplitter::Scan(bool atEnd) {
  while (pos_ < buffer_.size()) {
    const char c = buffer_[pos_];
    const bool haveNext = pos_ + 1 < buffer_.size();
    const char next = haveNext ? buffer_[pos_ + 1] : '\0';
    // A byte whose meaning depends on the one after it waits for that one.
    auto waitForNext = [&] { return !haveNext && !atEnd; };
    switch (state_) {
      case TState::Plain:
        if (c == ';') return true;
        if (c == '-' || c == '/') {
          // A buffer ending in "-" might be the start of "--", so scanning stops until more text
          // comes or atEnd is set.
          if (waitForNext()) return false;
          if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
            state_ = c == '-' ? TState::LineComment : TState::BlockComment;
            Step();
            Step();
            continue;
          }
        }
        if (IsQuote(c)) {
          state_ = TState::Quoted;
          closer_ = c == '[' ? ']' : c;
          backquoted_ = c == '`';
        }
        // An opening quote counts as a token; comments never do.
        if (!IsBlank(c)) hasToken_ = true;
        Step();
        break;
      case TState::Quoted:
        // In backquoted text, a backslash takes the next byte with it, so a backslash-backquote
        // pair does not close the quote.
        if (backquoted_ && c == '\\') {
          if (waitForNext()) return false;
          Step();
          if (pos_ < buffer_.size()) Step();
          continue;
        }
        // A closer followed by another closer is one escaped closer, as in 'it''s', so the
        // decision waits for the byte after it.
        if (c == closer_) {
          if (waitForNext()) return false;
          Step();
          if (next == closer_)
            Step();  // doubled: one closer inside the text
          else
            state_ = TState::Plain;
          continue;
        }
        Step();
        break;
      case TState::LineComment:
        if (c == '\n') state_ = TState::Plain;
        Step();
        break;
      case TState::BlockComment:
        if (c == '*') {
          if (waitForNext()) return false;
          if (next == '/') {
            Step();
            Step();
            state_ = TState::Plain;
            continue;
          }
        }
        Step();
        break;
    }
  }
  return false;
}

// Skips leading blanks while counting lines and columns, so the statement's position is that of
// its first other byte; the text stops before the ";", which skip then steps over.
void TStatementSplitter::Take(size_t skip, TScriptStatement& statement) {
  size_t first = begin_;
  int32_t line = startLine_, column = startColumn_;
  for (; first < pos_ && IsBlank(buffer_[first]); ++first) {
    if (buffer_[first] == '\n') {
      ++line;
      column = 1;
    } else if (buffer_[first] != '\r') {
      ++column;
    }
  }
  statement.Text.assign(buffer_, first, pos_ - first);
  statement.Line = line;
  statement.Column = column;
  for (size_t i = 0; i < skip && pos_ < buffer_.size(); ++i) Step();
  begin_ = pos_;
  startLine_ = line_;
  startColumn_ = column_;
  hasToken_ = false;
}

bool TStatementSplitter::Next(TScriptStatement& statement) {
  while (Scan(false)) {
    if (hasToken_) {
      Take(1, statement);
      return true;
    }
    // A statement such as a lone ";" or a comment followed by ";" is taken and dropped, and the
    // loop goes on.
    Take(1, statement);  // only blanks and comments before this ";"
  }
  return false;
}

bool TStatementSplitter::Finish(TScriptStatement& statement) {
  if (Next(statement)) return true;
  // With atEnd set no byte waits, so whatever remains is scanned to its end.
  Scan(true);
  // A remainder holding a token is returned as the last statement even without a closing ";".
  const bool any = hasToken_ || state_ == TState::Quoted;
  Take(0, statement);
  state_ = TState::Plain;
  return any;
}

std::string VLMPlaceInScript(const std::string& message, const TScriptStatement& statement) {
  static constexpr std::string_view kAt = "at line ";
  const size_t at = message.rfind(kAt);
  if (at == std::string::npos) return message;
  const char* p = message.data() + at + kAt.size();
  const char* end = message.data() + message.size();
  int32_t line = 0, column = 0;
  auto [afterLine, lineError] = std::from_chars(p, end, line);
  static constexpr std::string_view kColumn = ", column ";
  if (lineError != std::errc() ||
      std::string_view(afterLine, end - afterLine).substr(0, kColumn.size()) != kColumn)
    return message;
  auto [afterColumn, columnError] = std::from_chars(afterLine + kColumn.size(), end, column);
  if (columnError != std::errc() || afterColumn != end || line < 1) return message;
  const int64_t placedLine = static_cast<int64_t>(line) + statement.Line - 1;
  const int64_t placedColumn =
      line == 1 ? static_cast<int64_t>(column) + statement.Column - 1 : column;
  return message.substr(0, at) + std::string(kAt) + std::to_string(placedLine) +
         std::string(kColumn) + std::to_string(placedColumn);
}

}  // namespace vlm::cli
