// Lexing throughput: a 1 MB script of mixed statements (queries with filters and ordering,
// inserts with quoted text, updates with numbers, comments and named parameters, DDL), lexed
// whole, against a plain byte scan of the same buffer that looks at every byte once through a
// class table and counts line feeds. The scan is the most a one-pass lexer could reach; the
// ratio (lexer / scan) says how far the lexer's work per byte stays from it. Prints MB/s of
// both and the ratio; best of several runs, timed in processor time of the thread.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include <time.h>

#include "engine/sql/lexer.h"

using namespace vlm;

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr int kRepetitions = 7;

volatile uint64_t gSink = 0;

std::string MakeScript(size_t bytes) {
  const char* names[] = {"itemName",
                         "itemCat",
                         "uname",
                         "passes",
                         "url",
                         "notes",
                         "DateCreated",
                         "active",
                         "[Item Name]",
                         "`select`",
                         "p.itemName",
                         "gr\xc3\xb6\xc3\x9f"
                         "e"};
  const char* words[] = {"Bank",        "mail",        "o''Reilly", "caf\xc3\xa9", "Router",
                         "VPN; backup", "line\nbreak", "100%",      "x\"\"y"};
  std::mt19937 random(12345);
  auto pick = [&](auto& array) {
    return array[std::uniform_int_distribution<size_t>(0, std::size(array) - 1)(random)];
  };
  auto number = [&] {
    return std::to_string(std::uniform_int_distribution<int>(0, 99999)(random));
  };
  std::string script;
  script.reserve(bytes + 512);
  while (script.size() < bytes) {
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
      case 0:
        script += "SELECT " + std::string(pick(names)) + ", " + pick(names) +
                  " FROM passwds p\n  WHERE active=True AND " + pick(names) + " Like '" +
                  pick(words) + "%' ORDER BY " + pick(names) + " DESC;\n";
        break;
      case 1:
        script += "INSERT INTO passwds (itemName, itemCat, uname, passes) VALUES ('" +
                  std::string(pick(words)) + "', \"" + pick(words) + "\", :name, '" + number() +
                  "');\n";
        break;
      case 2:
        script += "UPDATE passwds SET active=False, counter=counter+" + number() + ".5E-3" +
                  " -- archived\nWHERE id=:id AND (" + pick(names) + "<>" + number() + " OR " +
                  pick(names) + ">=.25);\n";
        break;
      case 3:
        script +=
            "/* categories of\n   the user */ SELECT DISTINCT itemCat FROM categories WHERE "
            "UPPER(itemCat)||'x' <= 'M' AND LENGTH(itemCat) < " +
            number() + ";\n";
        break;
      case 4:
        script +=
            "DELETE FROM details WHERE DateCreated < TODATE('05.03.2004', 'DD.MM.YYYY') AND "
            "itemName = :name;\n";
        break;
      default:
        script += "CREATE TABLE t" + number() +
                  " (id AUTOINC, name VARCHAR(50) NOT NULL, amount FLOAT, made DATE);\n";
        break;
    }
  }
  return script;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of several runs, in seconds of this thread's processor time, so that other work on a
// busy machine does not count.
double Measure(const std::function<uint64_t()>& body) {
  double best = 1e300;
  for (int r = 0; r < kRepetitions; ++r) {
    double start = ThreadSeconds();
    gSink = gSink + body();
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

// Seconds to lex `script` whole, and its statement and token counts.
double Lex(const std::string& script, const TVLMSQLParams& params, uint64_t& statements,
           uint64_t& tokens) {
  return Measure([&] {
    TVLMLexer lexer(script, &params);
    statements = static_cast<uint64_t>(lexer.StatementCount());
    tokens = 0;
    for (int32_t s = 0; s < lexer.StatementCount(); ++s)
      tokens += static_cast<uint64_t>(lexer.Statement(s).TokenCount);
    return tokens;
  });
}

}  // namespace

int main() {
  TVLMSQLParams params;
  params.Add().SetName("id");
  params.Item(0).SetAsInteger(42);
  params.Add().SetName("name");
  params.Item(1).SetAsString("Bank");

  // The same mix at three sizes: a linear lexer keeps its MB/s.
  double lexSeconds = 0;
  std::string script;
  for (size_t size : {kMegabyte / 4, kMegabyte, 4 * kMegabyte}) {
    std::string text = MakeScript(size);
    uint64_t statements = 0, tokens = 0;
    double seconds = Lex(text, params, statements, tokens);
    const double megabytes = static_cast<double>(text.size()) / kMegabyte;
    std::printf("lexer, %5.2f MB script (%6llu statements, %7llu tokens) %8.1f MB/s\n", megabytes,
                static_cast<unsigned long long>(statements),
                static_cast<unsigned long long>(tokens), megabytes / seconds);
    if (size == kMegabyte) {
      lexSeconds = seconds;
      script = std::move(text);
    }
  }

  // One table look-up per byte, the way a scanner classifies characters.
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c)
    classes[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ? 1
                 : (c >= '0' && c <= '9')                                     ? 2
                 : c == ' ' || c == '\t' || c == '\r' || c == '\n'            ? 0
                                                                              : 3;
  double scanSeconds = Measure([&] {
    uint64_t lines = 1, changes = 0;
    uint8_t previous = 0;
    for (unsigned char c : script) {
      uint8_t cls = classes[c];
      changes += cls != previous;
      previous = cls;
      lines += c == '\n';
    }
    return lines + changes;
  });

  const double megabytes = static_cast<double>(script.size()) / kMegabyte;
  std::printf("byte scan, %5.2f MB script %47.1f MB/s\n", megabytes, megabytes / scanSeconds);
  std::printf("ratio lexer / byte scan (1 MB) %42.3f\n", scanSeconds / lexSeconds);
  return 0;
}
