// The SQL lexer (see lexer.h).
//
// One pass over the bytes with a line and a column counter. The scanner is either outside a
// token or inside one (a word, a number or a lone dot that may still grow into a number such
// as .5); quoted text, parentheses, commas and operators are read and finished at once.
// Columns count characters: the continuation bytes of a UTF-8 sequence do not advance them.
// Numbers are checked character by character against digits [. digits] [E [sign] digits], so
// a bad character is reported where it stands.
#include "engine/sql/lexer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "engine/file/exception.h"
#include "engine/sql/text_utf.h"

namespace vlm {
namespace {

constexpr int32_t kMissingParenthesis = 30059;
constexpr int32_t kUnexpectedParenthesis = 30060;
constexpr int32_t kUnterminatedString = 30061;
constexpr int32_t kInvalidNumericSymbol = 30062;
constexpr int32_t kParameterNotFound = 30358;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsQuote(char c) {
  return c == '\'' || c == '"' || c == '[' || c == '`';
}

// Bytes that a word always takes as they come: none ends a statement, starts a comment,
// finishes the word or starts another token. Lets a word grow without the per-byte checks.
constexpr std::array<bool, 256> MakePlainWordBytes() {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 256; ++c) plain[c] = true;
  for (unsigned char c : std::string_view(";-/ \t\r\n<>=(),*:?|'\"[`.+")) plain[c] = false;
  return plain;
}
constexpr std::array<bool, 256> kPlainWordBytes = MakePlainWordBytes();

// Where a number token stands in digits [. digits] [E [sign] digits].
enum class TNumberState { Integer, Fraction, Exponent, ExponentSign, ExponentDigits };

class TScanner {
 public:
  // `spare`: room for tokens left by an earlier text, taken over and emptied.
  TScanner(std::string_view text, const TVLMSQLParams* params, std::vector<TSQLCommand>& out,
           std::vector<TToken> spare = {})
      : s_(text), params_(params), out_(out), tokens_(std::move(spare)) {
    tokens_.clear();
    // A token takes at least one byte of the text; most take two or more. Reserving for the
    // text (up to a bound) spares the growth steps of short statements.
    constexpr size_t kReserveBound = 256;
    tokens_.reserve(std::min(s_.size() / 2 + 2, kReserveBound));
  }

  void Run() {
    const size_t n = s_.size();
    while (i_ < n) {
      char c = s_[i_];
      if (c == ';') {
        Finish();
        EndStatement();
        Step();
      } else if (c == '-' && Next() == '-') {
        // To the line feed, which goes with the comment.
        Finish();
        gap_ = true;
        while (i_ < n && s_[i_] != '\n') ++i_;
        if (i_ < n) Step();
      } else if (c == '/' && Next() == '*') {
        Finish();
        gap_ = true;
        Step();
        Step();
        while (i_ < n && !(s_[i_] == '*' && Next() == '/')) Step();
        if (i_ < n) {
          Step();
          Step();
        }
      } else if (IsBlank(c)) {
        Finish();
        gap_ = true;
        Step();
      } else if (in_ && !StartsNewToken(c)) {
        Append(c);
      } else {
        Finish();
        Start(c);
      }
    }
    Finish();
    // The parenthesis checks come before the unclosed quote.
    EndStatement(true);
    if (unterminated_)
      throw EVLMException(kUnterminatedString, "Unterminated string at line %d, column %d",
                          {quoteLine_, quoteColumn_});
  }

 private:
  char Next() const { return i_ + 1 < s_.size() ? s_[i_ + 1] : '\0'; }

  // Moves over one byte, keeping the position of the next character. The continuation bytes
  // a lead byte announces belong to its character; a stray one counts as a character.
  void Step() {
    unsigned char c = static_cast<unsigned char>(s_[i_++]);
    if (c == '\n') {
      ++line_;
      column_ = 1;
      continuations_ = 0;
    } else if (c == '\r') {
      continuations_ = 0;
    } else if (IsUtf8Continuation(c) && continuations_ > 0) {
      --continuations_;
    } else {
      ++column_;
      continuations_ = Utf8ContinuationCount(c);
    }
  }

  bool StartsNewToken(char c) const {
    switch (c) {
      case '<':
      case '>':
      case '=':
      case '(':
      case ')':
      case ',':
      case '/':
      case '*':
      case ':':
      case '?':
      case '|':
      case '\'':
      case '"':
      case '[':
      case '`':
        return true;
      default:
        break;
    }
    if (cur_.Kind == tktDot) return !IsDigit(c);
    if (c == '.') return cur_.Kind != tktInt;
    if (c == '+' || c == '-') {
      if (cur_.Kind != tktInt) return true;
      char last = s_[i_ - 1];  // a number's text is the source up to here
      return last != 'E' && last != 'e';
    }
    return false;
  }

  [[noreturn]] void RaiseInvalidNumeric(size_t at, int32_t line, int32_t column) const {
    // The whole character, not just its first byte.
    unsigned char lead = static_cast<unsigned char>(s_[at]);
    size_t owed = Utf8ContinuationCount(lead);
    size_t end = at + 1;
    while (owed > 0 && end < s_.size() && IsUtf8Continuation(static_cast<unsigned char>(s_[end]))) {
      ++end;
      --owed;
    }
    throw EVLMException(kInvalidNumericSymbol, "Invalid numeric symbol '%s' at line %d, column %d",
                        {s_.substr(at, end - at), line, column});
  }

  void Append(char c) {
    if (cur_.Kind == tktString) {
      Step();
      while (i_ < s_.size() && kPlainWordBytes[static_cast<unsigned char>(s_[i_])]) Step();
      return;
    }
    if (cur_.Kind == tktDot) {
      cur_.Kind = tktInt;  // .5
      number_ = TNumberState::Fraction;
    } else if (cur_.Kind == tktInt) {
      bool ok = false;
      if (IsDigit(c)) {
        ok = true;
        if (number_ == TNumberState::Exponent || number_ == TNumberState::ExponentSign)
          number_ = TNumberState::ExponentDigits;
      } else if (c == '.') {
        ok = number_ == TNumberState::Integer;
        number_ = TNumberState::Fraction;
      } else if (c == 'E' || c == 'e') {
        ok = number_ == TNumberState::Integer || number_ == TNumberState::Fraction;
        number_ = TNumberState::Exponent;
      } else if (c == '+' || c == '-') {
        ok = number_ == TNumberState::Exponent;
        number_ = TNumberState::ExponentSign;
      }
      if (!ok) RaiseInvalidNumeric(i_, line_, column_);
    }
    lastAt_ = i_;
    lastLine_ = line_;
    lastColumn_ = column_;
    Step();
  }

  void Begin(TTokenKind kind) {
    // Reset field by field instead of through a fresh token.
    cur_.Kind = kind;
    cur_.ReservedWord = rwAny;
    cur_.Text.clear();
    cur_.Value.reset();
    cur_.SpaceBefore = gap_;
    gap_ = false;
    cur_.Line = line_;
    cur_.Column = column_;
    backquoted_ = false;
    fromSource_ = false;
    start_ = i_;
    in_ = true;
  }

  void Start(char c) {
    Begin(tktString);
    if (IsQuote(c)) {
      if (!ReadQuoted(c)) return;
      cur_.Kind = c == '[' ? tktBracketedString : c == '`' ? tktString : tktQuotedString;
      backquoted_ = c == '`';
      Finish();
      return;
    }
    if (c == ':' && (Next() == '\'' || Next() == '"' || Next() == '[')) {
      Step();
      cur_.Text = ":";
      if (ReadQuoted(s_[i_])) Finish();
      return;
    }
    lastAt_ = i_;
    lastLine_ = line_;
    lastColumn_ = column_;
    Step();
    if (c == '.' || std::string_view("(),-+*/=|<>").find(c) == std::string_view::npos) {
      // Dots, numbers and words grow in place; their text is cut from the source when
      // finished.
      if (c == '.') {
        cur_.Kind = tktDot;
      } else if (IsDigit(c)) {
        cur_.Kind = tktInt;
        number_ = TNumberState::Integer;
      }
      fromSource_ = true;
      return;
    }
    cur_.Text = c;
    switch (c) {
      case '(':
        cur_.Kind = tktLeftParenthesis;
        ++opened_;
        openLine_ = cur_.Line;
        openColumn_ = cur_.Column;
        Finish();
        return;
      case ')':
        cur_.Kind = tktRightParenthesis;
        ++closed_;
        closeLine_ = cur_.Line;
        closeColumn_ = cur_.Column;
        Finish();
        return;
      case ',':
        cur_.Kind = tktComma;
        Finish();
        return;
      case '-':
      case '+':
      case '*':
      case '/':
      case '=':
        Finish();
        return;
      case '|':
        // A lone "|", "<" or ">" is an operator of its own too; otherwise "a<b" would read
        // as the words a and "<b".
        if (i_ < s_.size() && s_[i_] == '|') {
          cur_.Text += '|';
          Step();
        }
        Finish();
        return;
      case '<':
        if (i_ < s_.size() && (s_[i_] == '=' || s_[i_] == '>')) {
          cur_.Text += s_[i_];
          Step();
        }
        Finish();
        return;
      case '>':
        if (i_ < s_.size() && s_[i_] == '=') {
          cur_.Text += '=';
          Step();
        }
        Finish();
        return;
      default:
        return;
    }
  }

  // Reads quoted text opened by the character at the current position into the token's
  // text. False (and the scan ends) when the text ends before the closing character.
  bool ReadQuoted(char opener) {
    const char closer = opener == '[' ? ']' : opener;
    const int32_t line = line_, column = column_;
    const size_t n = s_.size();
    Step();
    size_t run = i_;
    while (i_ < n) {
      char c = s_[i_];
      if (c == closer) {
        cur_.Text.append(s_.substr(run, i_ - run));
        Step();
        if (i_ < n && s_[i_] == closer) {  // doubled: one closer, the text goes on
          cur_.Text += closer;
          Step();
          run = i_;
          continue;
        }
        return true;
      }
      if (opener == '`' && c == '\\') {
        cur_.Text.append(s_.substr(run, i_ - run));
        Step();
        if (i_ >= n) break;
        cur_.Text += s_[i_];
        Step();
        run = i_;
        continue;
      }
      Step();
    }
    unterminated_ = true;
    quoteLine_ = line;
    quoteColumn_ = column;
    in_ = false;
    return false;
  }

  void Finish() {
    if (!in_) return;
    in_ = false;
    if (fromSource_) cur_.Text.assign(s_.substr(start_, i_ - start_));
    if (cur_.Kind == tktInt) {
      if (number_ == TNumberState::Exponent || number_ == TNumberState::ExponentSign)
        RaiseInvalidNumeric(lastAt_, lastLine_, lastColumn_);  // 1E, 1E+
      if (number_ != TNumberState::Integer) cur_.Kind = tktFloat;
    } else if (cur_.Kind == tktString) {
      Classify();
    }
    tokens_.push_back(std::move(cur_));
  }

  void Classify() {
    const std::string& text = cur_.Text;
    if (!backquoted_ && !text.empty() && (text[0] == ':' || text[0] == '?')) {
      BindParameter();
      return;
    }
    uint16_t word = VLMFindReservedWord(text);
    if (word != rwNone) {
      cur_.Kind = tktReservedWord;
      cur_.ReservedWord = backquoted_ ? static_cast<uint16_t>(rwAny) : word;
    }
  }

  void BindParameter() {
    const TVLMSQLParam* param = nullptr;
    std::string name;
    if (cur_.Text[0] == ':') {
      name = cur_.Text.substr(1);
      if (params_ != nullptr) param = params_->Find(name);
    } else {
      int32_t index = positional_++;
      name = "Param" + std::to_string(index + 1);
      if (params_ != nullptr && index < params_->Count()) param = &params_->Item(index);
    }
    if (param == nullptr)
      throw EVLMException(kParameterNotFound, "Value for parameter '%s' not found", {name});
    cur_.Kind = tktParameter;
    cur_.Text = std::move(name);
    cur_.Value.emplace(static_cast<const TVLMVariant&>(*param));
  }

  // `last`: no text follows, so the token list itself becomes the statement's.
  void EndStatement(bool last = false) {
    if (!tokens_.empty()) {
      if (opened_ > closed_)
        throw EVLMException(kMissingParenthesis, "Missing symbol ')' at line %d, column %d",
                            {openLine_, openColumn_});
      if (closed_ > opened_)
        throw EVLMException(kUnexpectedParenthesis,
                            "Unexpected symbol ')' found at line %d, column %d",
                            {closeLine_, closeColumn_});
      TSQLCommand& statement = out_.emplace_back();
      statement.TokenCount = static_cast<int32_t>(tokens_.size());
      if (last) {
        statement.Tokens = std::move(tokens_);
      } else {
        // One allocation of the exact size per statement; the scratch list keeps its capacity.
        statement.Tokens.reserve(tokens_.size());
        std::move(tokens_.begin(), tokens_.end(), std::back_inserter(statement.Tokens));
      }
      statement.Position = 0;
      tokens_.clear();
    }
    opened_ = closed_ = 0;
  }

  std::string_view s_;
  const TVLMSQLParams* params_;
  std::vector<TSQLCommand>& out_;

  size_t i_ = 0;
  int32_t line_ = 1, column_ = 1;
  int continuations_ = 0;  // still owed to the last lead byte

  // The token being read.
  bool in_ = false;
  // Blanks or a comment came since the last token began.
  bool gap_ = false;
  TToken cur_;
  bool backquoted_ = false;
  bool fromSource_ = false;  // the text is s_[start_, i_) when finished
  size_t start_ = 0;
  TNumberState number_ = TNumberState::Integer;
  size_t lastAt_ = 0;  // its last character, for a number that ends unfinished
  int32_t lastLine_ = 0, lastColumn_ = 0;

  // The tokens of the statement being read.
  std::vector<TToken> tokens_;
  int32_t opened_ = 0, closed_ = 0;
  int32_t openLine_ = 0, openColumn_ = 0, closeLine_ = 0, closeColumn_ = 0;

  int32_t positional_ = 0;  // "?" marks so far, across statements
  bool unterminated_ = false;
  int32_t quoteLine_ = 0, quoteColumn_ = 0;
};

}  // namespace

TVLMLexer::TVLMLexer(std::string_view sql, const TVLMSQLParams* params)
    : text_(sql), params_(params) {
  TScanner(text_, params_, statements_).Run();
}

void TVLMLexer::Relex(std::string_view sql, const TVLMSQLParams* params) {
  // The last statement holds the scanner's own token list, the one with room to spare.
  std::vector<TToken> spare;
  if (!statements_.empty()) spare = std::move(statements_.back().Tokens);
  statements_.clear();
  current_ = -1;
  text_.assign(sql);
  params_ = params;
  TScanner(text_, params_, statements_, std::move(spare)).Run();
}

bool TVLMLexer::NextStatement() {
  if (current_ < StatementCount()) ++current_;
  return current_ < StatementCount();
}

const TSQLCommand* TVLMLexer::CurrentCommand() const {
  return current_ >= 0 && current_ < StatementCount() ? &statements_[current_] : nullptr;
}

TSQLCommand* TVLMLexer::CurrentCommand() {
  return current_ >= 0 && current_ < StatementCount() ? &statements_[current_] : nullptr;
}

namespace {
// The token at `position`, or a tktNone token at the statement's last token's position.
bool CopyToken(const TSQLCommand* command, int32_t position, TToken& token) {
  if (command != nullptr && position >= 0 && position < command->TokenCount) {
    token = command->Tokens[position];
    return true;
  }
  token = TToken{};
  if (command != nullptr && command->TokenCount > 0) {
    token.Line = command->Tokens.back().Line;
    token.Column = command->Tokens.back().Column;
  }
  return false;
}
}  // namespace

bool TVLMLexer::CurrentToken(TToken& token) const {
  const TSQLCommand* command = CurrentCommand();
  return CopyToken(command, command ? command->Position : 0, token);
}

bool TVLMLexer::PeekNextToken(TToken& token) const {
  const TSQLCommand* command = CurrentCommand();
  return CopyToken(command, command ? command->Position + 1 : 0, token);
}

bool TVLMLexer::GetNextToken(TToken& token) {
  bool found = PeekNextToken(token);
  if (TSQLCommand* command = CurrentCommand(); command && command->Position < command->TokenCount)
    ++command->Position;
  return found;
}

int32_t TVLMLexer::GetPosition() const {
  const TSQLCommand* command = CurrentCommand();
  return command ? command->Position : 0;
}

bool TVLMLexer::SetPosition(int32_t position) {
  TSQLCommand* command = CurrentCommand();
  if (command == nullptr || position < 0 || position > command->TokenCount) return false;
  command->Position = position;
  return position < command->TokenCount;
}

bool TVLMLexer::SetPosition(int32_t position, TToken& token) {
  SetPosition(position);
  return CopyToken(CurrentCommand(), position, token);
}

bool TVLMLexer::IsReservedWord(const TToken& token, uint16_t number) {
  return token.Kind == tktReservedWord && (number == rwAny || token.ReservedWord == number);
}

}  // namespace vlm
