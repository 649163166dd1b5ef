// The settings file reader and writer: hand-edited files read right and survive a write with
// only one line changed; missing files, odd values and failed writes behave.

#include "app/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app_test_support.h"

namespace brindle::test {
namespace {

using vlm::test::ReadFileBytes;

// A file as a person might leave it: BOM, CRLF, comments, blanks, odd spacing, a line that is
// not a key, a section repeated in another letter case, a value holding "=", no final newline.
const std::string kHandEdited =
    "\xEF\xBB\xBF; settings written by hand\r\n"
    "\r\n"
    "[ Misc ]\r\n"
    "  UseLastOpened =  1  \r\n"
    "LastOpenedDb=/home/u/my book.vlm\r\n"
    "; UseLastOpened=7\r\n"
    "just some text\r\n"
    "\r\n"
    "[SQL]\r\n"
    "SortBy = itemName\r\n"
    "  ; direction=Desc\r\n"
    "\r\n"
    "[misc]\r\n"
    "plength=12\r\n"
    "UseLastOpened=9\r\n"
    "[FontInfo]\r\n"
    "FontName=Dejavu Sans = Mono\r\n"
    "FontSize=\t11";

// Only the first occurrence of `from` is replaced. If it is absent, the expectation fails with
// `from` printed and the text comes back unchanged. For example, Replace(kHandEdited,
// "plength=12\r\n", "plength=20\r\n") gives the hand-edited file with only that one line changed.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  // A typo in a case's `from` fails here, with the missing fragment shown, instead of only as a
  // whole-file mismatch later.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

using IniFileTest = SettingsFileTest;

// With no file, reads give back the defaults passed in and Find gives no value. The final exists
// check shows that none of these calls, DeleteKey included, created the file.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndReadingCreatesNothing) {
  TIniFile ini(iniPath_);
  EXPECT_EQ(ini.ReadString("misc", "LastOpenedDb", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("misc", "UseLastOpened", 0), 0);
  EXPECT_FALSE(ini.Find("misc", "gen").has_value());
  ini.DeleteKey("Common", "FormMainColor");
  EXPECT_FALSE(std::filesystem::exists(iniPath_));
}

// A new file uses LF, bare "key=value" and a blank line before each later section. For "gen", the
// existing [misc] section takes it at its own end, ahead of the blank line, and not after [sql].
TEST_F(IniFileTest, FirstWritesCreateTheFileAndSections) {
  TIniFile ini(iniPath_);
  ini.WriteInteger("misc", "UseLastOpened", 2);
  EXPECT_EQ(ReadIni(), "[misc]\nUseLastOpened=2\n");
  ini.WriteString("sql", "sortby", "URL");
  ini.WriteString("misc", "gen", "1010");
  EXPECT_EQ(ReadIni(), "[misc]\nUseLastOpened=2\ngen=1010\n\n[sql]\nsortby=URL\n");
  // Nothing but the settings file is left in the folder.
  size_t entries = 0;
  // Counting entries shows that the writes left no temporary or backup file beside the settings
  // file.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_.Path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Section and key names match in any letter case. Spaces and tabs around names, values and inside
// "[ Misc ]" are trimmed. Sections repeated under another case are searched as one.
TEST_F(IniFileTest, HandEditedFileReadsRight) {
  WriteIni(kHandEdited);
  TIniFile ini(iniPath_);
  // "  UseLastOpened =  1  " comes first, so the 9 in the later [misc] and the commented-out 7 are
  // both ignored.
  EXPECT_EQ(ini.ReadInteger("misc", "UseLastOpened", 0), 1);  // first occurrence wins
  EXPECT_EQ(ini.ReadString("MISC", "lastopeneddb", ""), "/home/u/my book.vlm");
  EXPECT_EQ(ini.ReadInteger("Misc", "plength", 6), 12);  // from the repeated section
  EXPECT_EQ(ini.ReadString("sql", "sortby", ""), "itemName");
  EXPECT_EQ(ini.ReadString("sql", "direction", "-"), "-");  // a comment, not a key
  // The line splits at its first "=" only, so the value keeps its inner "=" and spaces.
  EXPECT_EQ(ini.ReadString("FontInfo", "FontName", ""), "Dejavu Sans = Mono");
  EXPECT_EQ(ini.ReadInteger("fontinfo", "FontSize", 12), 11);  // last line, no newline
  // A line with no "=" is not a key, even under its own text as name.
  EXPECT_EQ(ini.ReadString("misc", "just some text", "-"), "-");
  EXPECT_EQ(ini.ReadString("sql", "UseLastOpened", "-"), "-");  // keys belong to their section
}

// One write and the single substring change it must cause in kHandEdited. `name` becomes the
// test's suffix through the lambda at the instantiation.
struct TWriteCase {
  const char* name;
  std::string section, key, value;
  std::string from, to;  // the one change expected in the file
};

class IniFileWriteTest : public SettingsFileTest,
                         public ::testing::WithParamInterface<TWriteCase> {};

// The whole file is compared, not just the value, so BOM, CRLF, comments and spacing must all
// survive. Reading back afterwards confirms the write is found again.
TEST_P(IniFileWriteTest, OnlyTheOneLineChanges) {
  const TWriteCase& c = GetParam();
  WriteIni(kHandEdited);
  TIniFile ini(iniPath_);
  ini.WriteString(c.section, c.key, c.value);
  EXPECT_EQ(ReadIni(), Replace(kHandEdited, c.from, c.to));
  EXPECT_EQ(ini.ReadString(c.section, c.key, "?"), c.value);
}

// An updated line keeps its leading spacing and " =  " but loses the trailing spaces. New lines
// take the file's CRLF. A new "misc" key goes after the last line of the first [ Misc ] section,
// not the later [misc]. "plength" exists only in the later one, so it is updated there. Appending
// after the final line without a newline first ends that line.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileWriteTest,
    ::testing::Values(
        TWriteCase{"ValueInPlaceKeepsSpacing", "misc", "USELASTOPENED", "2",
                   "  UseLastOpened =  1  \r\n", "  UseLastOpened =  2\r\n"},
        TWriteCase{"KeyOfRepeatedSection", "MISC", "plength", "20", "plength=12\r\n",
                   "plength=20\r\n"},
        TWriteCase{"LastLineKeepsNoNewline", "fontinfo", "fontsize", "14", "FontSize=\t11",
                   "FontSize=\t14"},
        TWriteCase{"NewKeyAtEndOfFirstSection", "misc", "gen", "1010", "just some text\r\n",
                   "just some text\r\ngen=1010\r\n"},
        TWriteCase{"NewKeyAfterLastLine", "FontInfo", "FontStyle", "fsBold", "FontSize=\t11",
                   "FontSize=\t11\r\nFontStyle=fsBold\r\n"},
        TWriteCase{"NewSectionAtEnd", "Common", "FormMain", "200,0,1,0,0,500,250", "FontSize=\t11",
                   "FontSize=\t11\r\n\r\n[Common]\r\nFormMain=200,0,1,0,0,500,250\r\n"},
        TWriteCase{"EmptyValue", "Misc", "LastOpenedDb", "", "LastOpenedDb=/home/u/my book.vlm\r\n",
                   "LastOpenedDb=\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither object keeps a cache: each read goes back to the file and sees the other writer and the
// hand edit. The last write matches the existing lowercase header and keeps its spelling.
TEST_F(IniFileTest, EveryReadGoesToTheFile) {
  TIniFile writer(iniPath_);
  TIniFile reader(iniPath_);
  writer.WriteInteger("PageControl", "tab", 1);
  EXPECT_EQ(reader.ReadInteger("PageControl", "tab", 0), 1);
  WriteIni("[pagecontrol]\ntab=0\n");  // a hand edit between two reads
  EXPECT_EQ(reader.ReadInteger("PageControl", "tab", 1), 0);
  writer.WriteInteger("pagecontrol", "tab", 1);
  EXPECT_EQ(ReadIni(), "[pagecontrol]\ntab=1\n");
}

// A read and a write both use the first "k". DeleteKey then removes every "k" line, the stale
// "k=2" too, and leaves the header.
TEST_F(IniFileTest, RepeatedKeyFirstWinsForReadAndWrite) {
  WriteIni("[a]\nk=1\nk=2\n");
  TIniFile ini(iniPath_);
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 1);
  ini.WriteInteger("a", "k", 5);
  EXPECT_EQ(ReadIni(), "[a]\nk=5\nk=2\n");
  ini.DeleteKey("A", "K");
  EXPECT_EQ(ReadIni(), "[a]\n");
}

// A key before any header belongs to no section. The write therefore appends a new "k" to [a] and
// leaves the stray "k=1" as it is.
TEST_F(IniFileTest, KeysBeforeAnySectionAreNotFound) {
  WriteIni("k=1\n[a]\nx=2\n");
  TIniFile ini(iniPath_);
  EXPECT_EQ(ini.ReadInteger("a", "k", 0), 0);
  ini.WriteInteger("a", "k", 3);
  EXPECT_EQ(ReadIni(), "k=1\n[a]\nx=2\nk=3\n");
}

// DeleteKey goes through every section matching "common" in any case, even when the key differs in
// case. It leaves [other] and the emptied headers in place.
TEST_F(IniFileTest, DeleteKeyRemovesItFromEverySectionOfThatName) {
  WriteIni(
      "[Common]\nFormMain=1\nFormMainColor=255\n[other]\nFormMainColor=3\n[COMMON]\nformmaincolor="
      "4\n");
  TIniFile ini(iniPath_);
  ini.DeleteKey("common", "FormMainColor");
  EXPECT_EQ(ReadIni(), "[Common]\nFormMain=1\n[other]\nFormMainColor=3\n[COMMON]\n");
}

// Accepted: an optional sign, decimal digits with leading zeros allowed, surrounding whitespace,
// and values that fit in int32. Anything else has no value. For example, "2147483648" is one past
// INT32_MAX and gives nothing.
TEST(ParseIniIntegerTest, Table) {
  struct TCase {
    std::string text;
    std::optional<int32_t> value;
  };
  const TCase cases[] = {
      {"12", 12},
      {"+7", 7},
      {"-3", -3},
      {" 42\t", 42},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999999", {}},
      {"", {}},
      {"-", {}},
      {"12a", {}},
      {"1 2", {}},
      {"0x10", {}},
      {"1e3", {}},
      {"--1", {}},
      {"3.0", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

// "big" does not parse, so the caller's default 12 comes back, not 0 or an exception.
TEST_F(IniFileTest, MalformedIntegerReadsAsDefault) {
  WriteIni("[FontInfo]\nFontSize=big\n");
  EXPECT_EQ(TIniFile(iniPath_).ReadInteger("FontInfo", "FontSize", 12), 12);
}

// Refused: values holding CR or LF, which would become extra lines; a section containing "]" or
// starting with a space; a key that is empty, holds "=" or starts with ";". The final comparison
// shows that none of them touched the file.
TEST_F(IniFileTest, RefusedWritesLeaveTheFileAlone) {
  WriteIni("[misc]\nLastOpenedDb=/a.vlm\n");
  TIniFile ini(iniPath_);
  EXPECT_THROW(ini.WriteString("misc", "LastOpenedDb", "/x\n[misc]\nUseLastOpened=1"),
               std::invalid_argument);
  EXPECT_THROW(ini.WriteString("misc", "LastOpenedDb", "/x\r.vlm"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("misc]", "k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("misc", "a=b", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("misc", "", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("misc", ";k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString(" misc", "k", "v"), std::invalid_argument);
  EXPECT_EQ(ReadIni(), "[misc]\nLastOpenedDb=/a.vlm\n");
}

// With a folder at the path, reads fall back to their defaults and the write throws
// std::system_error.
TEST_F(IniFileTest, UnreadableFileIsNeverReplaced) {
  // A folder where the file should be: reads give defaults, writes fail and change nothing.
  std::filesystem::create_directory(iniPath_);
  TIniFile ini(iniPath_);
  EXPECT_EQ(ini.ReadInteger("misc", "UseLastOpened", 5), 5);
  EXPECT_THROW(ini.WriteInteger("misc", "UseLastOpened", 2), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(iniPath_));
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_.Path())) ++entries;
  // The single entry is the folder itself.
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

// Masking st_mode with 07777 keeps only the permission bits, so this checks the rewrite kept 0640.
// The nested path then shows a write creates the missing parent folders.
TEST_F(IniFileTest, WriteKeepsTheFileModeAndCreatesMissingFolders) {
  WriteIni("[a]\nk=1\n");
  ASSERT_EQ(::chmod(iniPath_.c_str(), 0640), 0);
  TIniFile(iniPath_).WriteInteger("a", "k", 2);
  struct stat st {};
  ASSERT_EQ(::stat(iniPath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  std::string nested = dir_.File("config/brindle/brindle.ini");
  TIniFile(nested).WriteInteger("misc", "UseLastOpened", 2);
  EXPECT_EQ(ReadFileBytes(nested), "[misc]\nUseLastOpened=2\n");
}

}  // namespace
}  // namespace brindle::test
