// The categories window and its usage guide driven through fake views over a real password
// file: the live list of names, the status texts, adding, renaming and deleting names without
// touching the records, the refused empty name, "Done", closing with the main connection, and
// where the guide goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/form_categories.h"
#include "app/form_help.h"
#include "app/form_main.h"
#include "app/sealing.h"
#include "app/user_action.h"
#include "app_test_support.h"
#include "fake_main_view.h"
#include "main_form_test.h"
#include "record_book.h"

namespace brindle::test {
namespace {

// The book's password, typed by the queued unlock script.
constexpr char kPassword[] = "category pass";
using TNames = std::vector<std::string>;

// Walks the dataset from first to last, leaving the cursor past the end.
TNames Column(vlm::TVLMDataSet& q, const char* field) {
  TNames values;
  for (q.First(); !q.Eof(); q.Next()) values.push_back(q.FieldByName(field).AsString());
  return values;
}

class CategoriesTest : public MainFormTest {
 protected:
  // Every test starts with the sample book unlocked through the main form.
  CategoriesTest() {
    InitSealingKey();
    path_ = dir_.File("book.vlm");
    WriteRecordBook(path_, kPassword, SampleRecords());
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path_ + "\n");
    view_.scripts.push_back([](TFakeAuthenticateView& w) { w.Go(kPassword); });
    RunUserAction(messages_, [this] { form_.FormCreate(); });
  }

  TFakeCategoriesView& OpenCategories() {
    // Opens the window, or brings it forward if it is already open; the newest fake view is the
    // one in use.
    EXPECT_TRUE(RunUserAction(messages_, [this] { form_.Managecategories1Click(); }));
    return *view_.categoriesWindows.back();
  }
  TNames Categories() { return Column(form_.Categories()->vlmQuery(), "catName"); }
  // The names as a fresh reader sees them (the record editor reads them on every opening).
  TNames StoredCategories() {
    // A fresh query on db2, sorted here, so the comparison does not depend on how the SQL orders
    // the rows.
    vlm::TVLMQuery q;
    q.SetDatabase(&form_.db2());
    q.SetDatabaseName(form_.db2().DatabaseName());
    q.SetSQLText("SELECT catName FROM categories");
    q.Open();
    TNames names = Column(q, "catName");
    std::sort(names.begin(), names.end());
    return names;
  }
  // Item name and category of every record of the book, active or not.
  std::vector<std::pair<std::string, std::string>> RecordCategories() {
    // Reads passwds directly, so inactive records are included too.
    vlm::TVLMQuery q;
    q.SetDatabase(&form_.db2());
    q.SetDatabaseName(form_.db2().DatabaseName());
    q.SetSQLText("SELECT itemName,itemCat FROM passwds");
    q.Open();
    std::vector<std::pair<std::string, std::string>> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      rows.emplace_back(q.FieldByName("itemName").AsString(), q.FieldByName("itemCat").AsString());
    }
    return rows;
  }
  // Leaves the cursor on the found row, or past the end when the name is missing.
  bool Goto(const std::string& name) {
    vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
    for (q.First(); !q.Eof(); q.Next()) {
      if (q.FieldByName("catName").AsString() == name) return true;
    }
    return false;
  }

  std::string path_;
};

// The first opening: the live query, the grid set on catName, and the "Browsing" status.
TEST_F(CategoriesTest, OpensOnceWithTheSortedLiveListAndShowsBrowsing) {
  ASSERT_TRUE(form_.db2().Connected());
  TFakeCategoriesView& window = OpenCategories();
  ASSERT_NE(form_.Categories(), nullptr);
  vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
  EXPECT_EQ(q.SQLText(), "SELECT catName FROM categories ORDER BY catName");
  EXPECT_TRUE(q.RequestLive());
  EXPECT_FALSE(q.ReadOnly());
  EXPECT_EQ(window.source, &form_.Categories()->dbSource());
  EXPECT_EQ(window.field, "catName");
  EXPECT_EQ(window.columnWidth, 260);
  // The opening shows "Browsing", while later state changes show "Browse", as the next test
  // checks.
  EXPECT_EQ(window.Status(), "Browsing");
  const TNames names = Categories();
  EXPECT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names, StoredCategories());

  // A second click brings the same window forward.
  OpenCategories();
  // Still one window, now shown twice.
  EXPECT_EQ(view_.categoriesWindows.size(), 1u);
  EXPECT_EQ(window.shownAbove, 2);
  EXPECT_TRUE(messages_.shown.empty());
}

// A posted name appears both in the window's list and for a fresh reader, and the status follows
// each state change.
TEST_F(CategoriesTest, AddedNameShowsAtOnceAndTheStatusFollowsTheState) {
  TFakeCategoriesView& window = OpenCategories();
  vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
  q.Insert();
  EXPECT_EQ(window.Status(), "Inserting");
  q.FieldByName("catName").SetAsString("Travel");
  q.Post();
  // After a post the status reads "Browse", not the opening's "Browsing".
  EXPECT_EQ(window.Status(), "Browse");
  TNames listed = Categories();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Travel"), listed.end());
  TNames stored = StoredCategories();
  EXPECT_NE(std::find(stored.begin(), stored.end(), "Travel"), stored.end());

  ASSERT_TRUE(Goto("Travel"));
  q.Edit();
  EXPECT_EQ(window.Status(), "Editing");
  q.Cancel();
  EXPECT_EQ(window.Status(), "Browse");
}

// Posting an empty name is refused, the refusal names the field, and the list stays in Insert.
TEST_F(CategoriesTest, AnEmptyNameIsRefusedNamingTheField) {
  TFakeCategoriesView& window = OpenCategories();
  const TNames before = StoredCategories();
  vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
  q.Insert();
  // The post raises; RunUserAction shows it as one error and returns false.
  EXPECT_FALSE(RunUserAction(messages_, [&] { q.Post(); }));
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  EXPECT_EQ(messages_.shown[0].text, "Field 'catName' must have a value");
  EXPECT_EQ(q.State(), vlm::TVLMDataSetState::Insert);
  EXPECT_EQ(window.Status(), "Inserting");
  // Cancel drops the empty row, so the stored names are as before.
  q.Cancel();
  EXPECT_EQ(StoredCategories(), before);
}

// Changing names in the categories table does not touch the records filed under them.
TEST_F(CategoriesTest, RenamingOrDeletingANameLeavesTheRecordsFiledUnderIt) {
  // Each record's category before the changes; o'brien games is filed under Misc.
  const auto records = RecordCategories();
  ASSERT_NE(std::find(records.begin(), records.end(),
                      std::pair<std::string, std::string>{"o'brien games", "Misc"}),
            records.end());
  OpenCategories();
  vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
  ASSERT_TRUE(Goto("Misc"));
  // Deletes Misc even though a record is still filed under it.
  q.Delete();
  ASSERT_TRUE(Goto("Banking"));
  q.Edit();
  q.FieldByName("catName").SetAsString("Banks");
  q.Post();

  TNames stored = StoredCategories();
  EXPECT_EQ(std::find(stored.begin(), stored.end(), "Misc"), stored.end());
  EXPECT_EQ(std::find(stored.begin(), stored.end(), "Banking"), stored.end());
  EXPECT_NE(std::find(stored.begin(), stored.end(), "Banks"), stored.end());
  // The records keep their categories: neither the rename nor the delete changes passwds.
  EXPECT_EQ(RecordCategories(), records);
  // The main list still shows the record under its old category.
  vlm::TVLMQuery& list = form_.dbSQL();
  // Refreshed, so the list shows stored values.
  list.Refresh();
  TNames shownCategories = Column(list, "itemCat");
  EXPECT_NE(std::find(shownCategories.begin(), shownCategories.end(), "Misc"),
            shownCategories.end());
}

// Done discards a pending insert, hides the guide and the window, and clears the main form's
// reference.
TEST_F(CategoriesTest, DoneDropsAPendingNameAndClosesTheGuide) {
  TFakeCategoriesView& window = OpenCategories();
  window.ClickHelp();
  ASSERT_EQ(window.helpWindows.size(), 1u);
  TFakeHelpView& help = *window.helpWindows[0];
  EXPECT_TRUE(help.visible);
  vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
  q.Insert();
  q.FieldByName("catName").SetAsString("Pending");

  // Done drops the pending row, hides the guide and the window, detaches the grid's source and
  // clears the main form's pointer.
  window.ClickDone();
  EXPECT_FALSE(help.visible);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.source, nullptr);
  EXPECT_EQ(form_.Categories(), nullptr);
  TNames stored = StoredCategories();
  EXPECT_EQ(std::find(stored.begin(), stored.end(), "Pending"), stored.end());

  // The next opening makes a new window.
  OpenCategories();
  EXPECT_EQ(view_.categoriesWindows.size(), 2u);
  EXPECT_EQ(view_.categoriesWindows.back()->Status(), "Browsing");
  EXPECT_TRUE(messages_.shown.empty());
}

// Reopening the current file with the window open closes the window, its guide and its unsaved
// row.
TEST_F(CategoriesTest, OpeningAFileClosesTheWindowBeforeTheConnection) {
  TFakeCategoriesView& window = OpenCategories();
  window.ClickHelp();
  vlm::TVLMQuery& q = form_.Categories()->vlmQuery();
  q.Insert();
  q.FieldByName("catName").SetAsString("Unsaved");
  // Reopens the same file while the window is open with an unsaved row.
  ASSERT_TRUE(RunUserAction(messages_, [this] { form_.OpenPasswordFile(path_, kPassword); }));
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_EQ(form_.Categories(), nullptr);
  // Closed once, its guide hidden, and the unsaved name never stored.
  EXPECT_EQ(window.closed, 1);
  EXPECT_FALSE(window.helpWindows[0]->visible);
  TNames stored = StoredCategories();
  EXPECT_EQ(std::find(stored.begin(), stored.end(), "Unsaved"), stored.end());
}

// Choosing another file from the menu closes the window before the old connection goes.
TEST_F(CategoriesTest, ChoosingAnotherFileClosesTheWindowBeforeTheConnection) {
  TFakeCategoriesView& window = OpenCategories();
  // The file dialog answers with the same book's path.
  dialogs_.answers = {path_};
  bool windowClosedFirst = false;
  view_.scripts.push_back([&](TFakeAuthenticateView& unlock) {
    // Runs when the unlock window appears and records whether, by then, the categories window had
    // closed and db2 was disconnected.
    windowClosedFirst = window.closed == 1 && !form_.db2().Connected();
    unlock.Go(kPassword);
  });
  RunUserAction(messages_, [this] { form_.menuItemOpenClick(); });
  EXPECT_TRUE(windowClosedFirst);
  EXPECT_EQ(form_.Categories(), nullptr);
  EXPECT_TRUE(form_.db2().Connected());
}

// The help link shows a single guide placed beside the active window, and closing the guide lets a
// new one be made.
TEST_F(CategoriesTest, TheHelpLinkShowsOneGuideBesideTheActiveWindow) {
  TFakeCategoriesView& window = OpenCategories();
  // Given as left, top, right, bottom.
  window.helpActiveWindow = TScreenRect{500, 120, 820, 520};
  // Hovering the link shows the hand cursor; clicking it puts the cursor back.
  RunUserAction(messages_, [&] { window.Form().LMDSimpleLabel1MouseEnter(); });
  EXPECT_TRUE(window.handCursor);
  window.ClickHelp();
  EXPECT_FALSE(window.handCursor);
  ASSERT_EQ(window.helpWindows.size(), 1u);
  TFakeHelpView& help = *window.helpWindows[0];
  EXPECT_EQ(help.runs, HelpTextRuns());
  ASSERT_TRUE(help.movedTo.has_value());
  // Placed at the active window's top, to its left: x 200 against its left edge at 500.
  EXPECT_EQ(*help.movedTo, (TScreenPoint{200, 120}));
  EXPECT_NE(window.Form().Help(), nullptr);

  // A second click shows the same guide; closing it clears the reference.
  window.ClickHelp();
  EXPECT_EQ(window.helpWindows.size(), 1u);
  EXPECT_EQ(help.shown, 2);
  // Closing the guide clears the form's reference, so the next click makes a new guide.
  help.Close();
  EXPECT_EQ(window.Form().Help(), nullptr);
  window.ClickHelp();
  EXPECT_EQ(window.helpWindows.size(), 2u);
}

// The guide's text is a list of colored runs; all of it joined, and the green runs joined, are
// checked.
TEST(HelpWindowTest, TextIsTheGuideWithGreenHeadingsAndCrLfLineEnds) {
  std::string all;
  std::string green;
  // Joins every run, and separately the green ones: the bracketed headings with their line ends.
  for (const TTextRun& run : HelpTextRuns()) {
    all += run.text;
    if (run.color == TTextColor::Green) green += run.text;
  }
  EXPECT_EQ(all,
            "[To add a category]\r\n\r\n"
            "1.Click the green [+] button at bottom left\r\n"
            "2.Type a name in the category name box\r\n"
            "3. Click the save button !\r\n"
            "\r\n[To edit a category.]\r\n\r\n"
            "1. Click a category in listbox\r\n"
            "2. Edit text in category name box\r\n"
            "3. Click the save button !\r\n\r\n"
            "[To delete a category]\r\n\r\n"
            "1. Click a category in listbox\r\n"
            "2. Click the delete (red) button !\r\n"
            "3. Confirm deletion box !\r\n");
  EXPECT_EQ(green,
            "[To add a category]\r\n\r\n\r\n[To edit a category.]\r\n\r\n"
            "[To delete a category]\r\n\r\n");
}

// The guide goes left of the active window when it fits on the screen, otherwise to its right.
TEST(HelpWindowTest, GoesLeftWhenThereIsRoomElseRight) {
  struct TCase {
    TScreenRect active;
    int32_t helpWidth;
    TScreenPoint expected;
  };
  // The guide goes left when the active window's left minus the guide's width is at least 0:
  // 400-300=100 and 300-300=0 stay left, while 299-300=-1 goes right, at the right edge 599; the
  // top always follows the active window's top.
  const TCase cases[] = {
      {{400, 50, 700, 450}, 300, {100, 50}},  // room on the left
      {{300, 10, 600, 400}, 300, {0, 10}},    // exactly the guide's width
      {{299, 10, 599, 400}, 300, {599, 10}},  // one pixel short: on the right
      {{0, 0, 320, 400}, 250, {320, 0}},      // at the screen's edge
      {{-50, 30, 250, 330}, 200, {250, 30}},  // partly off the screen
  };
  // A failure names the case by its left edge and the guide's width.
  for (const TCase& c : cases) {
    EXPECT_EQ(HelpWindowPosition(c.active, c.helpWidth), c.expected)
        << c.active.left << " " << c.helpWidth;
  }
}

}  // namespace
}  // namespace brindle::test
