// Tokens of SQL text and the statements the lexer splits a text into.
//
// A token keeps its kind, its text (quotes and brackets removed), the position of its first
// character and, for a parameter reference, its own copy of the bound value, so a statement
// keeps working when the caller refills its parameter list. The statement parsers read tokens
// through the lexer (lexer.h) and copy the ones they keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/reserved_words.h"
#include "engine/sql/variant.h"

namespace vlm {

// The kinds of tokens; the numbers are fixed.
enum TTokenKind : uint8_t {
  tktNone = 0,             // no token (past the end)
  tktString = 1,           // a word: name, operator or other run of characters; backquoted name
  tktQuotedString = 2,     // text in single or double quotes
  tktBracketedString = 3,  // text in square brackets
  tktInt = 4,              // a number without "." or exponent
  tktFloat = 5,            // a number with "." or an exponent
  tktReservedWord = 6,     // a word of the reserved-word list
  tktParameter = 7,        // a parameter reference, bound to a value
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

struct TToken {
  TTokenKind Kind = tktNone;
  // Position in the reserved-word list; rwAny when the token is no particular reserved word.
  uint16_t ReservedWord = rwAny;
  std::string Text;
  // Only parameters carry a value.
  std::optional<TVLMVariant> Value;
  // Of the token's first character, both from 1; columns count characters (code points).
  int32_t Line = 0;
  int32_t Column = 0;
  // Blanks or a comment stand between this token and the one before it.
  bool SpaceBefore = false;
};

// One statement: its tokens and the index of the current one (0 after lexing).
struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t TokenCount = 0;
  int32_t Position = 0;
};

}  // namespace vlm
