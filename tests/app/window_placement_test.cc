// Main window placement: its stored text, fitting a stored rectangle to the desktop, and the
// store that a cancelled unlock switches off.

#include "app/window_placement.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "app_test_support.h"

namespace brindle::test {
namespace {

// Seven comma-separated fields, the first being the marker 200. Spaces around fields are accepted,
// and the second field is accepted as 0 or 2 without being kept. The rectangle is left, top,
// right, bottom, so {10, 20, 510, 270} is 500 by 250. The text is refused for a wrong field count,
// a wrong marker, a non-number, an empty field, right not past left, bottom above top, or a number
// too large for the field.
TEST(WindowPlacementTextTest, ParseTable) {
  struct TCase {
    std::string text;
    std::optional<TWindowPlacement> expected;
  };
  const TCase cases[] = {
      {"200,0,1,10,20,510,270", TWindowPlacement{1, {10, 20, 510, 270}}},
      {"200,2,3,-1920,0,-900,700", TWindowPlacement{3, {-1920, 0, -900, 700}}},
      {" 200, 0 ,2,0,0,1,1", TWindowPlacement{2, {0, 0, 1, 1}}},
      {"200,0,1,10,20,510", std::nullopt},        // six fields
      {"200,0,1,10,20,510,270,5", std::nullopt},  // eight fields
      {"201,0,1,10,20,510,270", std::nullopt},    // not the format marker
      {"44,0,1,10,20,510,270", std::nullopt},
      {"200,0,1,10,20,510,x", std::nullopt},
      {"200,0,1,10,20,,270", std::nullopt},
      {"200,0,1,10,20,10,270", std::nullopt},   // no width
      {"200,0,1,10,270,510,20", std::nullopt},  // negative height
      {"200,0,1,10,20,510,99999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseWindowPlacement(c.text), c.expected) << c.text;
}

TEST(WindowPlacementTextTest, FormatWritesFlagsAsZero) {
  // The second field is written as 0 whatever the placement, and the third field and the rectangle
  // round-trip unchanged.
  EXPECT_EQ(FormatWindowPlacement(TWindowPlacement{3, {-5, 20, 510, 270}}),
            "200,0,3,-5,20,510,270");
  TWindowPlacement p{1, {100, 50, 600, 300}};
  EXPECT_EQ(ParseWindowPlacement(FormatWindowPlacement(p)), p);
}

// A rectangle that fits is shifted back by its overflow with its size kept: 1800..2300 is 380 past
// 1920, so it becomes 1420..1920. A side larger than the desktop takes the desktop's extent on
// that axis. The minimum size overrides the desktop: a 400 by 100 desktop still yields 450 by 200.
// On the second screen, 3000..3400 moves left 200 to end at 3200, and 900..1100 moves up 76 to end
// at 1024.
TEST(FitRectToDesktopTest, Table) {
  const TScreenRect desktop{0, 0, 1920, 1040};
  const TScreenRect second{1920, 0, 3200, 1024};  // a screen to the right of the first
  struct TCase {
    const char* what;
    TScreenRect rect, desk;
    int32_t minW, minH;
    TScreenRect expected;
  };
  const TCase cases[] = {
      {"inside stays", {100, 100, 600, 400}, desktop, 0, 0, {100, 100, 600, 400}},
      {"past right moves left", {1800, 100, 2300, 400}, desktop, 0, 0, {1420, 100, 1920, 400}},
      {"past bottom moves up", {100, 900, 600, 1200}, desktop, 0, 0, {100, 740, 600, 1040}},
      {"before left moves right", {-300, 100, 200, 400}, desktop, 0, 0, {0, 100, 500, 400}},
      {"before top moves down", {100, -50, 600, 250}, desktop, 0, 0, {100, 0, 600, 300}},
      {"wider than desktop ends at right edge",
       {300, 100, 2600, 400},
       desktop,
       0,
       0,
       {0, 100, 1920, 400}},
      {"larger both ways fills the desktop", {-10, -10, 5000, 5000}, desktop, 0, 0, desktop},
      {"not below the minimum size",
       {0, 0, 3000, 150},
       TScreenRect{0, 0, 400, 100},
       450,
       200,
       {0, 0, 450, 200}},
      {"offset desktop", {3000, 900, 3400, 1100}, second, 0, 0, {2800, 824, 3200, 1024}},
      {"offset desktop, left of it", {1000, 10, 1500, 210}, second, 0, 0, {1920, 10, 2420, 210}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FitRectToDesktop(c.rect, c.desk, c.minW, c.minH), c.expected) << c.what;
  }
}

using WindowPlacementStoreTest = SettingsFileTest;

TEST_F(WindowPlacementStoreTest, SaveWritesPlacementAndDropsColourAndFont) {
  // Save rewrites FormMain as formatted text and drops FormMainColor and FormMainFont, leaving
  // [misc] as it was.
  WriteIni(
      "[Common]\nFormMainColor=255\nFormMain=1,2\nFormMainFont=Arial\n[misc]\nUseLastOpened=2\n");
  TSettings settings;
  TWindowPlacementStore store(settings.Ini());
  store.Save(TWindowPlacement{1, {10, 20, 510, 270}});
  EXPECT_EQ(ReadIni(), "[Common]\nFormMain=200,0,1,10,20,510,270\n[misc]\nUseLastOpened=2\n");
  EXPECT_EQ(store.Restore(), (TWindowPlacement{1, {10, 20, 510, 270}}));
}

// Section and key names match regardless of case, and each Restore reads the file as it is at that
// moment, so each WriteIni changes the next result.
TEST_F(WindowPlacementStoreTest, UnusableValuesAreIgnored) {
  TSettings settings;
  TWindowPlacementStore store(settings.Ini());
  EXPECT_EQ(store.Restore(), std::nullopt);  // nothing stored
  WriteIni("[common]\nformmain=200,0,1,10,20,510\n");
  EXPECT_EQ(store.Restore(), std::nullopt);
  WriteIni("[common]\nformmain=100,0,1,10,20,510,270\n");
  EXPECT_EQ(store.Restore(), std::nullopt);
  WriteIni("[common]\nformmain=200,0,1,10,20,510,270\n");
  EXPECT_EQ(store.Restore(), (TWindowPlacement{1, {10, 20, 510, 270}}));
}

TEST_F(WindowPlacementStoreTest, SwitchedOffNeitherSavesNorRestores) {
  const std::string stored = "[Common]\nFormMain=200,0,3,0,0,800,600\nFormMainColor=1\n";
  WriteIni(stored);
  TSettings settings;
  TWindowPlacementStore store(settings.Ini());
  ASSERT_TRUE(store.Restore().has_value());
  // After SwitchOff, Save leaves the file byte for byte, and Restore gives nullopt even though a
  // valid value is stored.
  store.SwitchOff();
  EXPECT_FALSE(store.Active());
  store.Save(TWindowPlacement{1, {0, 0, 500, 300}});
  EXPECT_EQ(ReadIni(), stored);
  EXPECT_EQ(store.Restore(), std::nullopt);
}

}  // namespace
}  // namespace brindle::test
