// The statement processor: splits a script into statements, dispatches each by its first
// token, runs it and sums the rows it touched.
#include "engine/sql/sql_processor.h"

#include "engine/file/exception.h"
#include "engine/sql/ddl_statements.h"
#include "engine/sql/ddl_target.h"
#include "engine/sql/dml_statements.h"
#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"
#include "engine/sql/select_parser.h"

namespace vlm {

namespace {

bool IsWord(const TToken& t, uint16_t rw) {
  return t.Kind == tktReservedWord && t.ReservedWord == rw;
}

// Statements of other kinds: the object word is checked, then the statement is refused.
[[noreturn]] void RefuseStatement(const TSQLCommand& command) {
  const TToken& first = command.Tokens[0];
  uint16_t rw = first.ReservedWord;
  if (rw == rwCREATE || rw == rwDROP || rw == rwALTER || rw == rwRENAME) {
    if (command.TokenCount < 2)
      throw EVLMException(kVLMErrUnexpectedEnd,
                          "Unexpected end of SQL command found at line %d, column %d",
                          {first.Line, first.Column});
    const TToken& second = command.Tokens[1];
    bool known = IsWord(second, rwTABLE) ||
                 (rw != rwALTER && rw != rwRENAME && IsWord(second, rwINDEX)) ||
                 (rw == rwCREATE && IsWord(second, rwUNIQUE)) || rw == rwRENAME;
    if (!known)
      throw EVLMException(kVLMErrObjectTypeExpected,
                          "Object type keyword expected, but '%s' found at line %d, column %d",
                          {second.Text, second.Line, second.Column});
  }
  throw EVLMException(kVLMErrNotSupported, "Statement %s is not supported yet", {first.Text});
}

}  // namespace

TVLMSQLProcessor::TVLMSQLProcessor(TVLMCursorSession session) : session_(std::move(session)) {
  // Computed defaults (CURRENT_DATE and the like) and condition texts of the tables the
  // statements reach are evaluated by the expression layer.
  VLMRegisterDefaultExpressions();
}

TVLMSelectResult TVLMSQLProcessor::Run() {
  rowsAffected_ = 0;
  resultReadOnly_ = true;
  lexer_.Relex(sql_, &params_);
  TVLMLexer& lexer = lexer_;
  const TVLMStatementSessionScope sessionScope(sessionName_);
  int32_t count = lexer.StatementCount();
  // A script ending in ";" leaves an empty last statement; it is not a statement of its own.
  while (count > 1 && lexer.Statement(count - 1).TokenCount == 0) --count;
  if (count == 0 || (count == 1 && lexer.Statement(0).TokenCount == 0))
    throw EVLMException(kVLMErrBlankScript, "Blank SQL command");
  // Cursors are kept only within one transaction.
  if (!session_.InTransaction || !session_.InTransaction()) keptCursors_.Clear();
  TVLMSelectResult result;
  for (int32_t i = 0; i < count; ++i) {
    lexer.NextStatement();
    const TSQLCommand& command = lexer.Statement(i);
    if (command.TokenCount == 0) throw EVLMException(kVLMErrBlankStatement, "Blank SQL command");
    const TToken& first = command.Tokens[0];
    if (IsWord(first, rwSELECT) || first.Kind == tktLeftParenthesis) {
      TVLMSelectParser parser(command, 0);
      auto query = parser.ParseStatement();
      result = TVLMSelectResult();
      if (query->Kind == TVLMQueryExprNode::Select && !query->Block->Into.TableName.empty()) {
        keptCursors_.Clear();
        result = VLMRunSelectInto(session_, *query);
      } else {
        result = VLMRunSelect(session_, *query, requestLive_);
      }
      rowsAffected_ += result.RowCount();
      resultReadOnly_ = result.ReadOnly;
      continue;
    }
    if (auto definition = VLMParseDefinitionStatement(command)) {
      keptCursors_.Clear();
      rowsAffected_ += definition->Run(session_);
      continue;
    }
    if (VLMRunDataStatement(command, session_, transactions_, rowsAffected_, &keptCursors_))
      continue;
    // A transaction's end (a rollback above all) may leave no kept cursor valid.
    keptCursors_.Clear();
    if (VLMRunTransactionStatement(command, session_, transactions_)) continue;
    static constexpr uint16_t kStatements[] = {rwINSERT, rwUPDATE, rwDELETE,  rwCREATE,
                                               rwDROP,   rwALTER,  rwRENAME,  rwTRUNCATE,
                                               rwSTART,  rwCOMMIT, rwROLLBACK};
    for (uint16_t rw : kStatements)
      if (IsWord(first, rw)) RefuseStatement(command);
    throw EVLMException(
        first.Kind == tktReservedWord ? kVLMErrSQLTokenExpected : kVLMErrSQLWordExpected,
        "SQL token expected, but '%s' found at line %d, column %d",
        {first.Text, first.Line, first.Column});
  }
  return result;
}

}  // namespace vlm
