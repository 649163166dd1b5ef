// Fuzz target for the SQL lexer: any bytes must either lex or raise one of the lexer's five
// engine errors, and whatever lexes must hold together: statements are never empty, positions
// only move forward, kinds, reserved-word numbers and parameter values agree, numbers read back
// as numbers, and walking the statements through the lexer's own navigation gives the same
// tokens. A violated rule aborts, so libFuzzer keeps the input.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/file/exception.h"
#include "engine/sql/lexer.h"

using namespace vlm;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

const TVLMSQLParams& Params() {
  static const TVLMSQLParams params = [] {
    TVLMSQLParams list;
    const char* names[] = {"id", "name", "cat"};
    for (int i = 0; i < 3; ++i) {
      TVLMSQLParam& p = list.Add();
      p.SetName(names[i]);
      p.SetAsInteger(i);
    }
    return list;
  }();
  return params;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void CheckToken(const TToken& t, int32_t lines) {
  Require(t.Kind >= tktString && t.Kind <= tktDot);
  Require(t.Line >= 1 && t.Line <= lines && t.Column >= 1);
  Require(t.Value.has_value() == (t.Kind == tktParameter));
  if (t.Kind == tktReservedWord) {
    Require(t.ReservedWord >= 1 && t.ReservedWord <= rwAny);
    if (t.ReservedWord != rwAny) Require(VLMFindReservedWord(t.Text) == t.ReservedWord);
  } else {
    Require(t.ReservedWord == rwAny);
  }
  if (t.Kind == tktInt) Require(AllDigits(t.Text));
  if (t.Kind == tktFloat) {
    double value = 0;
    auto [end, error] = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), value);
    Require(end == t.Text.data() + t.Text.size() &&
            (error == std::errc() || error == std::errc::result_out_of_range));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  int32_t lines = 1;
  for (char c : sql) lines += c == '\n';
  try {
    TVLMLexer lexer(sql, &Params());
    int32_t lastLine = 0, lastColumn = 0;
    for (int32_t s = 0; s < lexer.StatementCount(); ++s) {
      const TSQLCommand& command = lexer.Statement(s);
      Require(command.TokenCount > 0 &&
              command.TokenCount == static_cast<int32_t>(command.Tokens.size()));
      for (const TToken& t : command.Tokens) {
        CheckToken(t, lines);
        Require(t.Line > lastLine || (t.Line == lastLine && t.Column > lastColumn));
        lastLine = t.Line;
        lastColumn = t.Column;
      }
    }
    // The same tokens through the navigation calls.
    int32_t s = 0;
    TToken token;
    while (lexer.NextStatement()) {
      const TSQLCommand& command = lexer.Statement(s++);
      int32_t i = 0;
      for (bool more = lexer.CurrentToken(token); more; more = lexer.GetNextToken(token), ++i) {
        Require(i < command.TokenCount && token.Text == command.Tokens[i].Text &&
                token.Kind == command.Tokens[i].Kind);
      }
      Require(i == command.TokenCount && token.Kind == tktNone);
      Require(lexer.SetPosition(0, token) && token.Text == command.Tokens[0].Text);
    }
    Require(s == lexer.StatementCount());
  } catch (const EVLMException& e) {
    int32_t code = e.NativeError();
    Require(code == 30059 || code == 30060 || code == 30061 || code == 30062 || code == 30358);
  }
  return 0;
}
