// TVLMLexer: splits SQL text into statements of tokens.
//
// The whole text is lexed at once when the lexer is created, in one pass, so every lexing
// error (a bad number, an unclosed quote or parenthesis, a parameter without a value) surfaces
// before any statement runs. Statements end at ";"; parameters (:name, :"quoted name" and
// positional "?") are bound while lexing, each token getting its own copy of the value.
// Afterwards the lexer only moves a current statement and, inside it, a current token.
//
// A lexer owns its statements and tokens; it does not own the parameter list. It is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_params.h"
#include "engine/sql/token.h"

namespace vlm {

class TVLMLexer {
 public:
  // Lexes `sql`; `params` may be null (expression texts such as filters have none). Raises
  // EVLMException 30059, 30060, 30061, 30062 or 30358 at the first error.
  TVLMLexer(std::string_view sql, const TVLMSQLParams* params);
  // A lexer without statements, to be filled by Relex.
  TVLMLexer() : params_(nullptr) {}

  // Lexes `sql` afresh, with the results and errors of a new lexer, reusing the room the
  // previous text's statements took (a processor lexes one text after another).
  void Relex(std::string_view sql, const TVLMSQLParams* params);

  const std::string& Text() const { return text_; }
  const TVLMSQLParams* Params() const { return params_; }

  int32_t StatementCount() const { return static_cast<int32_t>(statements_.size()); }
  const TSQLCommand& Statement(int32_t index) const { return statements_.at(index); }
  // -1 before the first NextStatement.
  int32_t CurrentStatementIndex() const { return current_; }

  // Moves to the next statement; true while a statement is current.
  bool NextStatement();

  // The token at the current position; false (and kind tktNone) at the end or when no
  // statement is current.
  bool CurrentToken(TToken& token) const;
  // The token after the current position, without moving.
  bool PeekNextToken(TToken& token) const;
  // As PeekNextToken, then the position advances by one (never beyond the end).
  bool GetNextToken(TToken& token);

  // The current position in the current statement (0 when none is current).
  int32_t GetPosition() const;
  // Moves to `position` (0..token count, the count meaning past the end); true when the
  // position holds a token. A negative position, or no current statement, changes nothing.
  bool SetPosition(int32_t position);
  // SetPosition, then copies the token there.
  bool SetPosition(int32_t position, TToken& token);

  // True when `token` is a reserved word and either has `number` or `number` is rwAny.
  static bool IsReservedWord(const TToken& token, uint16_t number);

 private:
  const TSQLCommand* CurrentCommand() const;
  TSQLCommand* CurrentCommand();

  std::string text_;
  const TVLMSQLParams* params_;
  std::vector<TSQLCommand> statements_;
  int32_t current_ = -1;
};

}  // namespace vlm
