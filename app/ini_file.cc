// The settings file's reader and writer: a line model that keeps every byte it does not change.

#include "app/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace brindle {
namespace {

// Sentinel for "no line found" in TLocation; it can never equal a real line index.
constexpr size_t kNone = static_cast<size_t>(-1);
// The UTF-8 byte-order mark. It is held apart from the lines so that key lookups never see it, and
// SaveDocument writes it back first.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only space and tab are trimmed. A CR before an LF has already been moved into TLine::ending by
// the loader.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z fold, so "Misc" matches "MISC". Bytes outside ASCII letters must match exactly, and
// names of different byte lengths never match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

struct TLine {
  std::string content;  // without its line end
  std::string ending;   // "\n", "\r\n" or "" for a last line without one
};

enum class TLineKind { Other, Section, Key };

struct TParsedLine {
  TLineKind kind = TLineKind::Other;
  std::string_view name;
  std::string_view value;
  // Example: in "  width =  80 " the '=' is at 8 and the blanks after it are skipped, so
  // valueStart is 11 and value is "80". WriteString keeps the 11 bytes before it.
  size_t valueStart = 0;  // offset in the content where the value's text begins
};

// name and value are views into `content`, so they are valid only while that string lives. A line
// starting with '[' but lacking ']' is Other, even if it holds '='. Text after ']' is ignored.
TParsedLine ParseLine(std::string_view content) {
  TParsedLine parsed;
  std::string_view t = Trim(content);
  if (t.empty() || t.front() == ';') return parsed;
  if (t.front() == '[') {
    size_t close = t.find(']');
    if (close != std::string_view::npos) {
      parsed.kind = TLineKind::Section;
      parsed.name = Trim(t.substr(1, close - 1));
    }
    return parsed;
  }
  // The search runs on the untrimmed content so that valueStart is an offset into content itself.
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) return parsed;
  std::string_view name = Trim(content.substr(0, eq));
  if (name.empty()) return parsed;
  size_t start = eq + 1;
  while (start < content.size() && IsBlank(content[start])) ++start;
  parsed.kind = TLineKind::Key;
  parsed.name = name;
  parsed.value = Trim(content.substr(start));
  parsed.valueStart = start;
  return parsed;
}

struct TDocument {
  std::string bom;
  std::vector<TLine> lines;
  bool existed = false;
  // 0600 is the mode of a file created by a write. A loaded file's permission bits replace it so
  // the rewrite keeps them.
  mode_t mode = 0600;

  // The line end new lines get: the file's own style, "\n" for a new file.
  std::string NewLine() const {
    for (const TLine& line : lines) {
      if (!line.ending.empty()) return line.ending;
    }
    return "\n";
  }
};

[[noreturn]] void ThrowFileError(int error, const std::string& what, const std::string& fileName) {
  throw std::system_error(error, std::generic_category(), what + " " + fileName);
}

// Reads the whole file. A missing file is an empty document; any other failure gives nothing
// for a reader (its defaults apply) and raises for a writer, which must not replace a file it
// could not read.
std::optional<TDocument> LoadDocument(const std::string& fileName, bool forWrite) {
  TDocument doc;
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gives an empty document with existed false, for readers and writers alike.
    if (errno == ENOENT) return doc;
    if (forWrite) ThrowFileError(errno, "Cannot read the settings file", fileName);
    return std::nullopt;
  }
  std::string bytes;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else {
    doc.mode = st.st_mode & 07777;
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (error != 0) {
    if (forWrite) ThrowFileError(error, "Cannot read the settings file", fileName);
    return std::nullopt;
  }
  doc.existed = true;

  std::string_view rest = bytes;
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    doc.bom = kByteOrderMark;
    rest.remove_prefix(kByteOrderMark.size());
  }
  // Each LF ends a line, and a CR right before it goes into the ending. Example: "a=1\r\nb=2"
  // gives {"a=1", "\r\n"} and {"b=2", ""}. Concatenating content and ending rebuilds the bytes
  // exactly, and a final LF adds no empty line.
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    TLine line;
    if (lf == std::string_view::npos) {
      line.content = rest;
      rest = {};
    } else {
      size_t end = lf;
      if (end > 0 && rest[end - 1] == '\r') --end;
      line.content = rest.substr(0, end);
      line.ending = rest.substr(end, lf + 1 - end);
      rest.remove_prefix(lf + 1);
    }
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

// Where a key lives, and where a new key of its section would go.
struct TLocation {
  size_t keyLine = kNone;      // first line of the key in any section of that name
  size_t sectionLine = kNone;  // header of the first section of that name
  size_t sectionLast = kNone;  // last non-blank line of that first section
};

// inSection follows every section of the name, so a key is found in a later duplicate section too.
// inFirstSection follows only the first, which is where new keys go. Keys above any header are
// never found. Example: "[misc]\nA=1\n\n[x]" gives sectionLine 0 and sectionLast 1, so trailing
// blank lines stay after an inserted key.
TLocation Locate(const TDocument& doc, std::string_view section, std::string_view key) {
  TLocation loc;
  bool inSection = false;
  bool inFirstSection = false;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    TParsedLine parsed = ParseLine(doc.lines[i].content);
    if (parsed.kind == TLineKind::Section) {
      inSection = SameName(parsed.name, section);
      inFirstSection = inSection && loc.sectionLine == kNone;
      if (inFirstSection) {
        loc.sectionLine = i;
        loc.sectionLast = i;
      }
      continue;
    }
    if (inFirstSection && !Trim(doc.lines[i].content).empty()) loc.sectionLast = i;
    if (inSection && loc.keyLine == kNone && parsed.kind == TLineKind::Key &&
        SameName(parsed.name, key)) {
      loc.keyLine = i;
    }
  }
  return loc;
}

void CheckName(std::string_view name, std::string_view forbidden, const char* what) {
  // Leading or trailing blanks would be trimmed on reading, and a name carrying them could never
  // be found again. ']' would end a header early and '=' would split a key.
  bool bad = name.empty() || IsBlank(name.front()) || IsBlank(name.back());
  for (char c : name)
    bad = bad || c == '\r' || c == '\n' || forbidden.find(c) != std::string_view::npos;
  if (bad) throw std::invalid_argument(std::string("Invalid settings ") + what + " name");
}

void CheckNames(std::string_view section, std::string_view key) {
  CheckName(section, "]", "section");
  CheckName(key, "=", "key");
  // A key starting with ';' would read back as a comment, and one starting with '[' as a section
  // header.
  if (key.front() == ';' || key.front() == '[')
    throw std::invalid_argument("Invalid settings key name");
}

void WriteAll(int fd, std::string_view bytes, const std::string& fileName) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the loop continues from where it stopped.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError(errno, "Cannot write the settings file", fileName);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes the document to a temporary file beside the settings file and renames it over the old
// one, so a crash or a full disk never leaves a half-written settings file.
void SaveDocument(const TDocument& doc, const std::string& fileName) {
  std::string bytes = doc.bom;
  for (const TLine& line : doc.lines) {
    bytes += line.content;
    bytes += line.ending;
  }
  std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) ThrowFileError(ec.value(), "Cannot create the folder of the settings file", fileName);
  }
  // The temporary file sits in the same folder, so rename() replaces the settings file in one
  // step.
  std::string temp = fileName + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) ThrowFileError(errno, "Cannot write the settings file", fileName);
  try {
    // mkostemp creates the file as 0600; this gives it the loaded file's mode instead.
    if (::fchmod(fd, doc.mode) != 0)
      ThrowFileError(errno, "Cannot write the settings file", fileName);
    WriteAll(fd, bytes, fileName);
    if (::fsync(fd) != 0) ThrowFileError(errno, "Cannot write the settings file", fileName);
    int fdToClose = fd;
    // fd is cleared before close so that the handler does not close it a second time if close
    // itself fails.
    fd = -1;
    if (::close(fdToClose) != 0) ThrowFileError(errno, "Cannot write the settings file", fileName);
    if (::rename(temp.c_str(), fileName.c_str()) != 0) {
      ThrowFileError(errno, "Cannot replace the settings file", fileName);
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // The digit check rejects inner blanks, a second sign and anything else from_chars would stop
    // at.
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t magnitude = 0;
  // Too many digits make from_chars report out of range, which reads as nothing.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kLimit = uint64_t{1} << 31;  // |INT32_MIN|
  // Example: "-2147483648" has magnitude 2^31 and is accepted, while "2147483648" exceeds 2^31 - 1
  // and is refused.
  if (magnitude > (negative ? kLimit : kLimit - 1)) return std::nullopt;
  // The value is negated in 64 bits, so 2^31 does not overflow before narrowing to int32_t.
  int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(value);
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  // The file is read again on every call. An unreadable file reads like a missing key, so callers
  // get their defaults.
  std::optional<TDocument> doc = LoadDocument(fileName_, false);
  if (!doc) return std::nullopt;
  TLocation loc = Locate(*doc, section, key);
  if (loc.keyLine == kNone) return std::nullopt;
  return std::string(ParseLine(doc->lines[loc.keyLine].content).value);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  std::optional<std::string> value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
  std::optional<std::string> value = Find(section, key);
  if (!value) return defaultValue;
  return ParseIniInteger(*value).value_or(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Names and value are checked before the file is touched, so invalid input never causes a write.
  CheckNames(section, key);
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    throw std::invalid_argument("A settings value cannot hold a line break");
  }
  // With forWrite set, LoadDocument raises instead of giving nothing, so the result always holds a
  // document.
  TDocument doc = *LoadDocument(fileName_, true);
  TLocation loc = Locate(doc, section, key);
  std::string newLine = doc.NewLine();

  if (loc.keyLine != kNone) {
    TLine& line = doc.lines[loc.keyLine];
    // The key's own spelling, case and spacing up to the value are kept; only the old value and
    // its trailing blanks are replaced.
    std::string content = line.content.substr(0, ParseLine(line.content).valueStart);
    content += value;
    // An unchanged value skips the rewrite entirely.
    if (content == line.content) return;
    line.content = std::move(content);
  } else {
    TLine line{std::string(key) + "=" + std::string(value), newLine};
    if (loc.sectionLine != kNone) {
      TLine& before = doc.lines[loc.sectionLast];
      // If the section's last line ended the file without a line end, it gets one so that the new
      // key does not join it.
      if (before.ending.empty()) before.ending = newLine;
      doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(loc.sectionLast + 1),
                       std::move(line));
    } else {
      if (!doc.lines.empty()) {
        if (doc.lines.back().ending.empty()) doc.lines.back().ending = newLine;
        // A new section is set off from non-blank text above it by one blank line.
        if (!Trim(doc.lines.back().content).empty()) doc.lines.push_back(TLine{"", newLine});
      }
      doc.lines.push_back(TLine{"[" + std::string(section) + "]", newLine});
      doc.lines.push_back(std::move(line));
    }
  }
  SaveDocument(doc, fileName_);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

// Unlike Find, which stops at the first match, this removes every matching line in every section
// of the name.
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  CheckNames(section, key);
  TDocument doc = *LoadDocument(fileName_, true);
  bool inSection = false;
  bool removed = false;
  std::vector<TLine> kept;
  kept.reserve(doc.lines.size());
  for (TLine& line : doc.lines) {
    TParsedLine parsed = ParseLine(line.content);
    if (parsed.kind == TLineKind::Section) inSection = SameName(parsed.name, section);
    if (inSection && parsed.kind == TLineKind::Key && SameName(parsed.name, key)) {
      removed = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  // Nothing matched, so the file is left as it was and a missing file is not created.
  if (!removed) return;
  doc.lines = std::move(kept);
  SaveDocument(doc, fileName_);
}

}  // namespace brindle
