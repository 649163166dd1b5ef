// The archive window driven through fake views over a real password file: every record with its
// active flag, unchecking and checking records and the main list following at once, header
// sorting both ways, the help hint, "Done" against the close box, and a pending change of the
// main list posted before the window opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/form_archive.h"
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
constexpr char kPassword[] = "archive pass";
using TNames = std::vector<std::string>;

// Each test unlocks its own book through the main form and then drives the archive window with
// scripts.
class ArchiveTest : public MainFormTest {
 protected:
  ArchiveTest() { InitSealingKey(); }

  // Writes the records to a new book, names it as LastOpenedDb in the ini and unlocks it with a
  // queued script that types kPassword.
  void Unlock(const std::vector<TInventedRecord>& records) {
    const std::string path = dir_.File("book.vlm");
    WriteRecordBook(path, kPassword, records);
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
    view_.scripts.push_back([](TFakeAuthenticateView& w) { w.Go(kPassword); });
    RunUserAction(messages_, [this] { form_.FormCreate(); });
    ASSERT_TRUE(form_.dbSQL().Active());
  }
  // Runs the archive window with the user's `steps`.
  void WithArchive(TArchiveScript steps) {
    // The script is queued before the click, so the window that ManageInActive1Click shows runs
    // it; RunUserAction is expected to report that nothing was raised.
    view_.archiveScripts.push_back(std::move(steps));
    EXPECT_TRUE(RunUserAction(messages_, [this] { form_.ManageInActive1Click(); }));
  }
  // Walks the dataset from first to last, leaving the cursor past the end.
  static TNames Names(vlm::TVLMDataSet& q) {
    TNames names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName("itemName").AsString());
    return names;
  }
  // Item name and active flag of every row of the archive's list, in its order.
  static std::vector<std::pair<std::string, bool>> Rows(TFakeArchiveView& w) {
    // The archive window's own query, apart from the main list.
    vlm::TVLMQuery& q = w.Form().VLMQuery1();
    std::vector<std::pair<std::string, bool>> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      rows.emplace_back(q.FieldByName("itemName").AsString(), q.FieldByName("active").AsBoolean());
    }
    return rows;
  }
  static bool Contains(const TNames& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

// Every record is listed, checked or not, with the help hint; here all records are made active
// first.
TEST_F(ArchiveTest, ListsEveryRecordCheckedInStoredOrderAndShowsTheHelpHint) {
  std::vector<TInventedRecord> records = SampleRecords();
  // Every record is made active, so all five rows come checked.
  for (TInventedRecord& r : records) r.active = true;
  Unlock(records);
  WithArchive([](TFakeArchiveView& w) {
    vlm::TVLMQuery& q = w.Form().VLMQuery1();
    // No ORDER BY, so the rows come in stored order.
    EXPECT_EQ(q.SQLText(), "SELECT active,itemName,itemCat FROM passwds");
    EXPECT_TRUE(q.RequestLive());
    EXPECT_FALSE(q.ReadOnly());
    EXPECT_EQ(w.source, &w.Form().dbSource());
    EXPECT_EQ(q.FieldByName("active").DisplayName(), "Active");
    EXPECT_EQ(q.FieldByName("itemName").DisplayName(), "Item Name");
    EXPECT_EQ(q.FieldByName("itemCat").DisplayName(), "Category");
    EXPECT_EQ(Rows(w), (std::vector<std::pair<std::string, bool>>{{"abacus club", true},
                                                                  {"ABC savings", true},
                                                                  {"o'brien games", true},
                                                                  {"Zeta loans", true},
                                                                  {"about town", true}}));
    w.ClickHelp();
    ASSERT_EQ(w.hints.size(), 1u);
    // Three lines, a rule of 56 dashes and a note, separated by CRLF.
    EXPECT_EQ(w.hints[0], " *Check to make active\r\n *Un-Check to make inactive\r\n " +
                              std::string(56, '-') +
                              "\r\n NOTE:Un-Checked items are not displayed in the main Grid");
    EXPECT_EQ(*w.hintAt, (TScreenPoint{35, 250}));
    w.ClickDone();
  });
  EXPECT_TRUE(messages_.shown.empty());
}

// Checking and unchecking in the archive changes which records the main list shows, while the
// window is still open.
TEST_F(ArchiveTest, UncheckingRemovesARecordFromTheMainListAndCheckingBringsItBack) {
  Unlock(SampleRecords());
  // In the sample records abacus club is active and about town is not, so only abacus club is in
  // the main list.
  ASSERT_TRUE(Contains(Names(form_.dbSQL()), "abacus club"));
  ASSERT_FALSE(Contains(Names(form_.dbSQL()), "about town"));
  WithArchive([this](TFakeArchiveView& w) {
    w.SetActive("abacus club", false);
    w.SetActive("about town", true);
    EXPECT_EQ(w.Form().VLMQuery1().State(), vlm::TVLMDataSetState::Browse);
    // The main list follows while the window is still open.
    EXPECT_FALSE(Contains(Names(form_.dbSQL()), "abacus club"));
    EXPECT_TRUE(Contains(Names(form_.dbSQL()), "about town"));
    w.Close();
  });
  EXPECT_FALSE(Contains(Names(form_.dbSQL()), "abacus club"));
  // Five records, and after the swap one is unchecked: four in the main list.
  EXPECT_EQ(form_.dbSQL().RecordCount(), 4);

  // Still in the archive, unchecked; checking it brings it back.
  WithArchive([this](TFakeArchiveView& w) {
    // The archive still lists all five, with abacus club unchecked.
    const auto rows = Rows(w);
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), std::pair<std::string, bool>{"abacus club", false}),
        rows.end());
    EXPECT_EQ(rows.size(), 5u);
    w.SetActive("abacus club", true);
    w.ClickDone();
  });
  EXPECT_TRUE(Contains(Names(form_.dbSQL()), "abacus club"));
  // All five are active again.
  EXPECT_EQ(form_.dbSQL().RecordCount(), 5);
  EXPECT_TRUE(messages_.shown.empty());
}

// Header clicks rebuild the query with an ORDER BY on the clicked column, switching direction on a
// repeat click.
TEST_F(ArchiveTest, HeaderClicksSortByTheColumnOneWayThenTheOther) {
  Unlock(SampleRecords());
  WithArchive([](TFakeArchiveView& w) {
    vlm::TVLMQuery& q = w.Form().VLMQuery1();
    // Column 1 is itemName; the first click sorts ascending.
    w.ClickHeader(1);
    // The rebuilt select list spells the column itemname.
    EXPECT_EQ(q.SQLText(), "SELECT active,itemname,itemCat FROM passwds ORDER BY itemName Asc");
    EXPECT_EQ(w.sortColumn, 1);
    EXPECT_TRUE(w.ascending);
    const TNames ascending = Names(q);
    // The order ignores case: "abacus", "ABC", "about" sort by their second and third letters.
    EXPECT_EQ(ascending,
              (TNames{"abacus club", "ABC savings", "about town", "o'brien games", "Zeta loans"}));
    EXPECT_EQ(q.FieldByName("itemName").DisplayName(), "Item Name");
    // A second click on the same column flips to descending.
    w.ClickHeader(1);
    EXPECT_EQ(q.SQLText(), "SELECT active,itemname,itemCat FROM passwds ORDER BY itemName Desc");
    EXPECT_FALSE(w.ascending);
    EXPECT_EQ(Names(q), TNames(ascending.rbegin(), ascending.rend()));
    // The inactive record sorts first when ordering by the flag ascending.
    w.ClickHeader(0);
    // Column 0 is the active flag.
    EXPECT_EQ(q.SQLText(), "SELECT active,itemname,itemCat FROM passwds ORDER BY active Asc");
    q.First();
    // about town is the only inactive sample record.
    EXPECT_EQ(q.FieldByName("itemName").AsString(), "about town");
    w.Close();
  });
  // The order is not stored: the next showing lists the stored order again.
  WithArchive([](TFakeArchiveView& w) {
    EXPECT_EQ(w.Form().VLMQuery1().SQLText(), "SELECT active,itemName,itemCat FROM passwds");
    EXPECT_EQ(Names(w.Form().VLMQuery1()).front(), "abacus club");
    w.ClickDone();
  });
  EXPECT_TRUE(messages_.shown.empty());
}

// The close box only hides the window, while Done discards it.
TEST_F(ArchiveTest, DoneDiscardsTheWindowAndTheCloseBoxKeepsIt) {
  Unlock(SampleRecords());
  // The close box only hides the window, so the next opening shows the same one again, with its
  // query still open.
  WithArchive([](TFakeArchiveView& w) { w.Close(); });
  WithArchive([](TFakeArchiveView& w) {
    EXPECT_EQ(w.shown, 2);
    EXPECT_TRUE(w.Form().VLMQuery1().Active());
    // Done discards the window, so the third opening builds a new one.
    w.ClickDone();
  });
  EXPECT_EQ(view_.archiveWindows.size(), 1u);
  WithArchive([](TFakeArchiveView& w) {
    EXPECT_EQ(w.shown, 1);
    w.ClickDone();
  });
  EXPECT_EQ(view_.archiveWindows.size(), 2u);
}

// A pending edit of the main list is posted before the archive window reads the records.
TEST_F(ArchiveTest, APendingChangeOfTheMainListIsPostedBeforeTheWindowOpens) {
  Unlock(SampleRecords());
  vlm::TVLMQuery& list = form_.dbSQL();
  list.First();
  const std::string before = list.FieldByName("itemName").AsString();
  // Leaves the main list in Edit with an unposted rename.
  list.Edit();
  list.FieldByName("itemName").SetAsString("renamed first");
  // The rename shows in the archive's rows, and the main list is back in Browse afterwards.
  WithArchive([before](TFakeArchiveView& w) {
    const auto rows = Rows(w);
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), std::pair<std::string, bool>{"renamed first", true}),
        rows.end());
    w.ClickDone();
  });
  EXPECT_EQ(list.State(), vlm::TVLMDataSetState::Browse);
}

}  // namespace
}  // namespace brindle::test
