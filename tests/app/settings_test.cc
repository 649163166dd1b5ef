// Named settings: defaults of a fresh installation, the checks on values read back, the
// case-insensitive tab section, and where the settings file lives.

#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_test_support.h"

namespace brindle::test {
namespace {

using SettingsTest = SettingsFileTest;

// SettingsFilePath() and a TSettings built without arguments both resolve to the fixture's
// iniPath_. Every later test that builds TSettings this way therefore reads and writes the same
// file that WriteIni and ReadIni touch.
TEST_F(SettingsTest, DefaultConstructionUsesBrindleIni) {
  EXPECT_EQ(SettingsFilePath(), iniPath_);
  EXPECT_EQ(TSettings().Ini().FileName(), iniPath_);
}

TEST_F(SettingsTest, FreshInstallationDefaults) {
  TSettings settings;
  EXPECT_EQ(settings.ReadUseLastOpened(), 0);
  EXPECT_EQ(settings.ReadLastOpenedDb(), "");
  EXPECT_EQ(settings.ReadPasswordLength(), 6);
  // The generator and the options window read one stored key (gen, as the write test below shows),
  // yet their defaults differ: "1110" for the generator and "1111" for the options.
  EXPECT_EQ(settings.ReadGenForGenerator(), "1110");
  EXPECT_EQ(settings.ReadGenForOptions(), "1111");
  EXPECT_EQ(settings.ReadSortBy(), "itemCat");
  EXPECT_EQ(settings.ReadDirection(), "Asc");
  EXPECT_EQ(settings.ReadFontName(), "Arial");
  EXPECT_EQ(settings.ReadFontSize(), 12);
  // Any column name without a stored width reads as 100.
  EXPECT_EQ(settings.ReadColWidth("itemName"), 100);
  EXPECT_EQ(settings.ReadTab(), 0);
  // None of the reads above created the file; only a write does.
  EXPECT_FALSE(std::filesystem::exists(iniPath_));

  // What the main window writes on its first start.
  settings.WriteUseLastOpened(kUseLastOpenedYes);
  // The first write creates the file holding only the [misc] section and that one key;
  // kUseLastOpenedYes is stored as 2.
  EXPECT_EQ(ReadIni(), "[misc]\nUseLastOpened=2\n");
  EXPECT_EQ(settings.ReadUseLastOpened(), 2);
}

TEST_F(SettingsTest, TabWrittenLowerCaseLandsInTheHandWrittenSection) {
  // The section is found regardless of letter case. The write then updates "[PageControl]" in
  // place instead of adding a second, lower-case section.
  WriteIni("[PageControl]\ntab=1\n");
  TSettings settings;
  EXPECT_EQ(settings.ReadTab(), 1);
  settings.WriteTab(0);
  EXPECT_EQ(ReadIni(), "[PageControl]\ntab=0\n");
  EXPECT_EQ(settings.ReadTab(), 0);
  // Without a section yet it is created as "pagecontrol" and still read back.
  WriteIni("");
  settings.WriteTab(1);
  EXPECT_EQ(ReadIni(), "[pagecontrol]\ntab=1\n");
  EXPECT_EQ(settings.ReadTab(), 1);
}

TEST_F(SettingsTest, EveryNamedWriteReadsBack) {
  TSettings settings;
  settings.WriteLastOpenedDb("/home/u/book one.vlm");
  settings.WritePasswordLength(12);
  // One WriteGen call feeds both ReadGenForGenerator and ReadGenForOptions.
  settings.WriteGen("1010");
  settings.WriteSortBy("UserName");
  settings.WriteDirection("Desc");
  settings.WriteFontName("DejaVu Sans");
  settings.WriteFontSize(9);
  settings.WriteFontStyle("bolditalic");
  settings.WriteColWidth("URL", 240);
  EXPECT_EQ(settings.ReadLastOpenedDb(), "/home/u/book one.vlm");
  EXPECT_EQ(settings.ReadPasswordLength(), 12);
  EXPECT_EQ(settings.ReadGenForGenerator(), "1010");
  EXPECT_EQ(settings.ReadGenForOptions(), "1010");
  EXPECT_EQ(settings.ReadSortBy(), "UserName");
  EXPECT_EQ(settings.ReadDirection(), "Desc");
  EXPECT_EQ(settings.ReadFontName(), "DejaVu Sans");
  EXPECT_EQ(settings.ReadFontSize(), 9);
  EXPECT_EQ(settings.ReadColWidth("URL"), 240);
  // Sections appear in the order of their first write and keys in write order. One blank line
  // separates sections, none follows the last, and values with spaces are stored unquoted.
  EXPECT_EQ(ReadIni(),
            "[misc]\nLastOpenedDb=/home/u/book one.vlm\nplength=12\ngen=1010\n\n"
            "[sql]\nsortby=UserName\ndirection=Desc\n\n"
            "[FontInfo]\nFontName=DejaVu Sans\nFontSize=9\nFontStyle=bolditalic\n\n"
            "[ColWidths]\nURL=240\n");
}

// Stored values that reach a statement or pick a page are outside input.
TEST_F(SettingsTest, HandEditedValuesAreChecked) {
  // Each case writes a one-key file, reads it back through that key's accessor, and compares the
  // result as text.
  struct TCase {
    std::string section, key, stored;
    std::string expected;  // as read by the named accessor
  };
  // sortby must name a known column: the match ignores case and returns the column's own spelling,
  // and any extra text (a trailing statement or ",1") gives itemCat. direction takes only Asc or
  // Desc, in any case. tab rejects 2, -1 and "one" alike. Zero or negative sizes and widths fall
  // back to 12 and 100, and a trailing space after a number is tolerated.
  const TCase cases[] = {
      {"sql", "sortby", "itemname", "itemName"},
      {"sql", "sortby", "ITEMID", "ItemId"},
      {"sql", "sortby", "itemCat; DROP TABLE passwds", "itemCat"},
      {"sql", "sortby", "itemCat,1", "itemCat"},
      {"sql", "sortby", "nosuchfield", "itemCat"},
      {"sql", "direction", "desc", "Desc"},
      {"sql", "direction", "ASC", "Asc"},
      {"sql", "direction", "Desc, itemName", "Asc"},
      {"PageControl", "tab", "2", "0"},
      {"PageControl", "tab", "-1", "0"},
      {"PageControl", "tab", "one", "0"},
      {"FontInfo", "FontSize", "0", "12"},
      {"FontInfo", "FontSize", "-4", "12"},
      {"FontInfo", "FontSize", "9", "9"},
      {"ColWidths", "passes", "0", "100"},
      {"ColWidths", "passes", "80", "80"},
      {"misc", "plength", "x", "6"},
      {"misc", "UseLastOpened", "2 ", "2"},
  };
  // One TSettings serves every case, so the test relies on each read seeing the file as just
  // rewritten.
  TSettings settings;
  for (const TCase& c : cases) {
    // The whole file is replaced, so no key from an earlier case survives.
    WriteIni("[" + c.section + "]\n" + c.key + "=" + c.stored + "\n");
    std::string got;
    // Every key not named here is a column name, read through ReadColWidth.
    if (c.key == "sortby")
      got = settings.ReadSortBy();
    else if (c.key == "direction")
      got = settings.ReadDirection();
    else if (c.key == "tab")
      got = std::to_string(settings.ReadTab());
    else if (c.key == "FontSize")
      got = std::to_string(settings.ReadFontSize());
    else if (c.key == "plength")
      got = std::to_string(settings.ReadPasswordLength());
    else if (c.key == "UseLastOpened")
      got = std::to_string(settings.ReadUseLastOpened());
    else
      got = std::to_string(settings.ReadColWidth(c.key));
    EXPECT_EQ(got, c.expected) << c.section << "/" << c.key << "=" << c.stored;
  }
}

TEST(FontStyleTextTest, Table) {
  // Only the first two flags produce a name, spelled exactly as shown. Setting the third alone, or
  // the fourth with the first, gives no text at all.
  EXPECT_EQ(FontStyleText(true, false, false, false), "fsBold");
  EXPECT_EQ(FontStyleText(false, false, false, false), "Regular");
  EXPECT_EQ(FontStyleText(false, true, false, false), "italics");
  EXPECT_EQ(FontStyleText(true, true, false, false), "bolditalic");
  EXPECT_EQ(FontStyleText(false, false, true, false), std::nullopt);
  EXPECT_EQ(FontStyleText(true, false, false, true), std::nullopt);
}

// Cases in order: an explicit file wins. Otherwise brindle.ini goes in the program folder when
// that folder exists. Otherwise it goes under an absolute config folder as brindle/brindle.ini.
// Otherwise home/.config/brindle is used, as for the missing folder with an empty or relative
// config folder.
TEST(ResolveSettingsPathTest, Table) {
  vlm::test::TempDir dir;
  const std::string programDir = dir.File("bin");
  // The program folder must exist for the second case to pick it.
  std::filesystem::create_directory(programDir);
  const std::string missingDir = dir.File("no-such-folder");
  struct TCase {
    TSettingsLocation location;
    std::string expected;
  };
  const TCase cases[] = {
      {{"/tmp/x/custom.ini", programDir, "/cfg", "/home/u"}, "/tmp/x/custom.ini"},
      {{"", programDir, "/cfg", "/home/u"}, programDir + "/brindle.ini"},
      {{"", missingDir, "/cfg", "/home/u"}, "/cfg/brindle/brindle.ini"},
      {{"", "", "/cfg", "/home/u"}, "/cfg/brindle/brindle.ini"},
      {{"", missingDir, "", "/home/u"}, "/home/u/.config/brindle/brindle.ini"},
      {{"", missingDir, "relative/cfg", "/home/u"}, "/home/u/.config/brindle/brindle.ini"},
  };
  for (const TCase& c : cases) {
    // The message shows the program folder because several cases differ only there.
    EXPECT_EQ(ResolveSettingsPath(c.location), c.expected) << c.location.programDir;
  }
  // The writability probe leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(programDir));
}

}  // namespace
}  // namespace brindle::test
