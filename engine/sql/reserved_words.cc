// The reserved-word list and its lookup (see reserved_words.h).
#include "engine/sql/reserved_words.h"

#include <array>

namespace vlm {
namespace {

// In list order; the position (from 1) is the word's number.
constexpr std::string_view kWords[] = {
  "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION",
  "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BY", "CASCADE",
  "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH", "CHARACTER_LENGTH",
  "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONNECT",
  "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT",
  "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
  "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
  "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS",
  "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE", "END", "END-EXEC", "ESCAPE",
  "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
  "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
  "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY",
  "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
  "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
  "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH",
  "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
  "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT",
  "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
  "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",
  "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION",
  "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL",
  "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY",
  "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING",
  "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
  "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
  "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD",
  "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY",
  "NEW", "INDEX", "NOCASE", "LTRIM", "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE",
  "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE",
  "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE", "STARTVALUE", "RENAME",
  "START", "FLUSH", "AUTOINC", "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN",
  "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR",
  "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS", "RNDDOWN",
  "RNDUP",
};
// Keeps the list and the declared count in step; adding a word without raising the count fails to
// compile.
static_assert(std::size(kWords) == kVLMReservedWordCount);

// The longest word (BLOBCOMPRESSIONALGORITHM); longer texts are never looked up.
constexpr size_t kLongestWord = 24;

// An open-addressing hash table of word numbers (0 = empty slot), a quarter full.
constexpr size_t kSlots = 1024;

// Both table building and lookup hash uppercase text, so the same word always lands on the same
// home slot.
uint32_t Hash(std::string_view upper) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : upper) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

std::array<uint16_t, kSlots> MakeTable() {
  // Zero-filled, and 0 marks an empty slot, which is why word numbers start at 1.
  std::array<uint16_t, kSlots> table{};
  for (size_t i = 0; i < std::size(kWords); ++i) {
    size_t slot = Hash(kWords[i]) % kSlots;
    while (table[slot] != 0) slot = (slot + 1) % kSlots;
    table[slot] = static_cast<uint16_t>(i + 1);
  }
  return table;
}

const std::array<uint16_t, kSlots>& Table() {
  // Built on the first call; C++ runs the initialisation of a function-local static once, even
  // when several threads call at the same time.
  static const std::array<uint16_t, kSlots> table = MakeTable();
  return table;
}

}  // namespace

uint16_t VLMFindReservedWord(std::string_view word) {
  // This length check also bounds the copy into the fixed buffer below, so no text longer than 24
  // bytes reaches it.
  if (word.empty() || word.size() > kLongestWord) return rwNone;
  // Words are made of letters, "_" and "-" only; anything else is rejected before hashing.
  char upper[kLongestWord];
  // Uppercases ASCII letters so lookup ignores case. "end-exec" becomes "END-EXEC" and finds that
  // word, while "Select1" is rejected at the digit.
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!((c >= 'A' && c <= 'Z') || c == '_' || c == '-')) return rwNone;
    upper[i] = c;
  }
  std::string_view key(upper, word.size());
  const auto& table = Table();
  // Probes from the home slot until it reaches an empty slot. The text comparison settles
  // collisions, so another word with the same hash is passed over.
  for (size_t slot = Hash(key) % kSlots; table[slot] != 0; slot = (slot + 1) % kSlots)
    if (kWords[table[slot] - 1] == key) return table[slot];
  return rwNone;
}

std::string_view VLMReservedWordText(uint16_t number) {
  // Numbers outside 1 to kVLMReservedWordCount, including 0, give an empty view.
  if (number < 1 || number > kVLMReservedWordCount) return {};
  return kWords[number - 1];
}

}  // namespace vlm
