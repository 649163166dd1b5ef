// The record editor's logic over a real password file, driven through fake views: opening once
// over the hidden main window, the bindings and the category list, the state label, the new
// record's defaults, the navigator's guard, generating a password, and "Done" with and without
// a pending change, including a save that fails.

#include "app/form_add.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/sealing.h"
#include "app/user_action.h"
#include "app_test_support.h"
#include "dataset/field.h"
#include "dataset/table.h"
#include "fake_add_view.h"
#include "fake_main_view.h"
#include "main_form_test.h"
#include "record_book.h"

namespace brindle::test {
namespace {

// The book's password: Unlock writes the book sealed with it and queues a script that types it
// into the unlock window.
constexpr char kPassword[] = "book pass";
using vlm::TVLMDataSetState;
using TNames = std::vector<std::string>;

// Each test unlocks its own book through the main form, then reaches the record editor only
// through the main form's entry points, as a user would.
class FormAddTest : public MainFormTest {
 protected:
  // Runs before any test body, so the key is in place before Unlock writes a book and the main
  // form opens it.
  FormAddTest() { InitSealingKey(); }

  // Writes the records to a new book, names it in the ini as LastOpenedDb with UseLastOpened=2,
  // and unlocks it; extraIni is appended under the same [misc] section, e.g. "plength=12\n" for
  // the generator tests.
  void Unlock(const std::vector<TInventedRecord>& records, const std::string& extraIni = "") {
    path_ = dir_.File("book.vlm");
    WriteRecordBook(path_, kPassword, records);
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path_ + "\n" + extraIni);
    // Queued before FormCreate runs, so the unlock window it brings up finds the password waiting.
    view_.scripts.push_back([](TFakeAuthenticateView& w) { w.Go(kPassword); });
    // Run as a user action so any error lands in messages_ rather than escaping the test.
    RunUserAction(messages_, [this] { form_.FormCreate(); });
    // A gtest ASSERT in a helper ends only this helper, not the calling test.
    ASSERT_TRUE(form_.dbSQL().Active());
  }
  // Opens the editor from the toolbar; its fake window.
  TFakeAddView& OpenEditor() {
    // The static_cast holds because the fixture's view factory makes TFakeAddView windows for the
    // editor.
    form_.ToolButtonNewClick();
    EXPECT_NE(form_.FormAdd(), nullptr);
    return static_cast<TFakeAddView&>(*form_.FormAdd()->View());
  }
  // Runs a navigator button as the navigator does: the guard, then the action.
  bool Navigate(TNavAction action) {
    // The guard answers first, and a refusal returns before the list is touched, so a test can
    // check that nothing happened; on true the matching call runs on the main list, as the
    // navigator would run it.
    if (!form_.FormAdd()->dbNavBeforeAction(action)) return false;
    vlm::TVLMQuery& q = form_.dbSQL();
    switch (action) {
      case TNavAction::Insert:
        q.Insert();
        break;
      case TNavAction::Delete:
        q.Delete();
        break;
      case TNavAction::Post:
        q.Post();
        break;
      case TNavAction::Cancel:
        q.Cancel();
        break;
    }
    return true;
  }
  void GoTo(const std::string& name) {
    // Locate moves the main list's cursor to the record with exactly this itemName; the name goes
    // into the failure message.
    ASSERT_TRUE(form_.dbSQL().Locate("itemName", {Text(name)})) << name;
  }
  // Wraps a string in the variant type that Locate and InsertRecord take.
  static vlm::TVLMVariant Text(const std::string& text) {
    vlm::TVLMVariant value;
    value.SetAsString(text);
    return value;
  }
  // The stored records of passwds, read through a table component on the main connection:
  // "name|user|pass|active" in record order.
  TNames Stored() {
    // A separate table component on db2 shows the stored rows, apart from the main list's own
    // buffer and order, so the tests can tell posted changes from pending ones.
    vlm::TVLMTable table;
    table.SetDatabase(&form_.db2());
    table.SetTableName("passwds");
    table.Open();
    TNames rows;
    for (table.First(); !table.Eof(); table.Next()) {
      // Empty user and password come out as empty strings, so a record holding only a name gives
      // "gamma club|||1"; the category is not part of the row.
      rows.push_back(table.FieldByName("itemName").AsString() + "|" +
                     table.FieldByName("UserName").AsString() + "|" +
                     table.FieldByName("passes").AsString() + "|" +
                     (table.FieldByName("active").AsBoolean() ? "1" : "0"));
    }
    return rows;
  }
  // Inserts a category straight into the categories table on db2; InsertRecord takes values in
  // column order, here only the name.
  void AddCategory(const std::string& name) {
    vlm::TVLMTable table;
    table.SetDatabase(&form_.db2());
    table.SetTableName("categories");
    table.Open();
    table.InsertRecord({Text(name)});
  }
  // Fields of the main list's current record, which the editor's boxes are bound to.
  vlm::TVLMField& Field(const char* name) { return form_.dbSQL().FieldByName(name); }

  // Path of the book written by Unlock.
  std::string path_;
};

// Two active records; Stored() lists them as alpha bank, then beta forum.
const std::vector<TInventedRecord> kTwo = {
    {"Banking", "alpha bank", "ann", "pw-one", "", "", true},
    {"Forums", "beta forum", "bob", "pw-two", "", "", true},
};

// Apiary is added after unlocking but before the first opening, so seeing it listed shows the
// categories are read when the editor opens.
TEST_F(FormAddTest, OpensOnceOverTheHiddenMainWindowWithTheCategoriesInOrder) {
  Unlock(kTwo);
  AddCategory("Apiary");
  TFakeAddView& editor = OpenEditor();
  // One editor window, shown once, and the main window is hidden while it is open.
  EXPECT_EQ(view_.addWindows, 1);
  EXPECT_EQ(editor.shown, 1);
  EXPECT_TRUE(editor.stayOnTop) << "from the toolbar";
  EXPECT_FALSE(view_.visible);
  EXPECT_TRUE(form_.FormAdd()->IsOpen());
  // Opening binds the edit boxes, then fills the category list, then binds the category box, in
  // that order.
  EXPECT_EQ(editor.steps, (TNames{"bind edit", "categories", "bind category"}));
  EXPECT_EQ(editor.editSource, &form_.dbSource2());
  EXPECT_EQ(editor.categorySource, &form_.dbSource2());
  // The seeded categories plus Apiary, in the order given by the query's ORDER BY catName.
  EXPECT_EQ(editor.categories, (TNames{"Apiary", "Banking", "E-commerce", "E-mail", "Forums", "Ftp",
                                       "InstantMsg", "Misc", "Software"}));
  EXPECT_EQ(editor.labels, (TNames{"Browsing"}));
  EXPECT_EQ(form_.FormAdd()->vlm_query_cat().SQLText(),
            "SELECT catName FROM categories ORDER By catName");

  // Both entry points do nothing while it is open.
  form_.ToolButtonNewClick();
  // The grid menu entry is the second way in; like the toolbar it is ignored while the editor is
  // open.
  form_.popUpEditClick();
  EXPECT_EQ(view_.addWindows, 1);
  EXPECT_EQ(editor.shown, 1);

  // With no pending change, closing does not ask and the main window comes back.
  form_.FormAdd()->BitBtnCloseEditClick();
  EXPECT_TRUE(view_.visible);
  EXPECT_FALSE(form_.FormAdd()->IsOpen());

  // A category added since the last opening is listed at the next one; from the grid menu
  // the editor is not kept above other windows.
  AddCategory("Zither");
  // Opened this time from the grid's menu instead of the toolbar.
  form_.popUpEditClick();
  auto& again = static_cast<TFakeAddView&>(*form_.FormAdd()->View());
  // A second window is made rather than the first one being shown again.
  EXPECT_EQ(view_.addWindows, 2);
  EXPECT_FALSE(again.stayOnTop);
  EXPECT_EQ(again.categories.back(), "Zither");
  EXPECT_EQ(again.categories.front(), "Apiary");
  EXPECT_TRUE(messages_.shown.empty());
}

// Inserting through the editor and then posting; the checks cover the defaults, the labels, the
// status bar and the stored row.
TEST_F(FormAddTest, InsertedRecordGetsTodayActiveAndANewItemId) {
  Unlock(kTwo);
  TFakeAddView& editor = OpenEditor();
  // Navigate goes through the guard first, and insert is allowed from Browse.
  ASSERT_TRUE(Navigate(TNavAction::Insert));
  EXPECT_EQ(editor.labels.back(), "Inserting");
  // Insert fills in today's date and active = true, and leaves the name empty.
  EXPECT_EQ(Field("DateCreated").AsDateTime(), TodayDateNumber());
  EXPECT_TRUE(Field("active").AsBoolean());
  EXPECT_TRUE(Field("itemName").IsNull());
  // The name must be set or the post fails, as the failed-save test shows.
  Field("itemCat").SetAsString("Misc");
  Field("itemName").SetAsString("gamma club");
  ASSERT_TRUE(Navigate(TNavAction::Post));
  EXPECT_EQ(editor.labels.back(), "Browsing");
  // After the post, the status bar's item panel shows the new record's name.
  EXPECT_EQ(view_.status[kStatusPanelItem], "gamma club");
  EXPECT_EQ(Stored(),
            (TNames{"alpha bank|ann|pw-one|1", "beta forum|bob|pw-two|1", "gamma club|||1"}));

  // The record list's ItemId comes with a re-sorted list; the stored one is new.
  vlm::TVLMTable table;
  // Read back through a table on db2, so the ids come from the stored rows.
  table.SetDatabase(&form_.db2());
  table.SetTableName("passwds");
  table.Open();
  std::vector<int64_t> ids;
  for (table.First(); !table.Eof(); table.Next()) {
    ids.push_back(table.FieldByName("ItemId").AsLargeInt());
    if (table.FieldByName("itemName").AsString() == "gamma club") {
      EXPECT_EQ(table.FieldByName("DateCreated").AsDateTime(), TodayDateNumber());
    }
  }
  // Two existing records plus the new one.
  ASSERT_EQ(ids.size(), 3u);
  // The new record is third in stored order; its id must differ from both existing ones.
  EXPECT_NE(ids[2], ids[0]);
  EXPECT_NE(ids[2], ids[1]);
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(FormAddTest, NavigatorGuard) {
  // One guard check: the state set on the list first, the button, the answers queued for the
  // delete question, whether the guard allows it, and how many questions it asks.
  struct TCase {
    const char* name;
    TVLMDataSetState state;  // the record list's state before the button
    TNavAction action;
    std::deque<bool> answers;  // to "Are you sure you want to delete ?"
    bool allowed;
    size_t questions;
  };
  // Insert and delete are refused without a question while a record is being inserted or edited; a
  // delete from Browse asks once and the answer decides; insert from Browse, post while editing
  // and cancel while inserting pass without a question.
  const TCase cases[] = {
      {"insert while inserting", TVLMDataSetState::Insert, TNavAction::Insert, {}, false, 0},
      {"insert while editing", TVLMDataSetState::Edit, TNavAction::Insert, {}, false, 0},
      {"delete while editing", TVLMDataSetState::Edit, TNavAction::Delete, {}, false, 0},
      {"delete answered No", TVLMDataSetState::Browse, TNavAction::Delete, {false}, false, 1},
      {"delete answered Yes", TVLMDataSetState::Browse, TNavAction::Delete, {true}, true, 1},
      {"insert while browsing", TVLMDataSetState::Browse, TNavAction::Insert, {}, true, 0},
      {"post while editing", TVLMDataSetState::Edit, TNavAction::Post, {}, true, 0},
      {"cancel while inserting", TVLMDataSetState::Insert, TNavAction::Cancel, {}, true, 0},
  };
  Unlock(kTwo);
  TFakeAddView& editor = OpenEditor();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Browse cases leave the list as it is.
    if (c.state == TVLMDataSetState::Edit) form_.dbSQL().Edit();
    if (c.state == TVLMDataSetState::Insert) form_.dbSQL().Insert();
    // Questions are counted per case, so earlier ones are cleared.
    editor.confirms.clear();
    editor.confirmAnswers = c.answers;
    EXPECT_EQ(form_.FormAdd()->dbNavBeforeAction(c.action), c.allowed);
    EXPECT_EQ(editor.confirms.size(), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(editor.confirms[0], "Confirm: Are you sure you want to delete ?");
    }
    EXPECT_EQ(form_.dbSQL().State(), c.state) << "the guard itself changes nothing";
    // Each case ends in Browse, so the next case starts from a known state.
    if (form_.dbSQL().State() != TVLMDataSetState::Browse) form_.dbSQL().Cancel();
  }
  // No keeps the record.
  GoTo("beta forum");
  // One queued answer per delete; No leaves both rows stored.
  editor.confirmAnswers = {false};
  EXPECT_FALSE(Navigate(TNavAction::Delete));
  EXPECT_EQ(Stored().size(), 2u);
  editor.confirmAnswers = {true};
  EXPECT_TRUE(Navigate(TNavAction::Delete));
  EXPECT_EQ(Stored(), (TNames{"alpha bank|ann|pw-one|1"}));
}

// Done with nothing pending: no save question, one close, and the main window returns.
TEST_F(FormAddTest, DoneWithoutChangesClosesAtOnce) {
  Unlock(kTwo);
  TFakeAddView& editor = OpenEditor();
  form_.FormAdd()->BitBtnCloseEditClick();
  EXPECT_TRUE(editor.saveQuestions.empty());
  EXPECT_EQ(editor.closed, 1);
  // Unbinding the category box is the last step of closing.
  EXPECT_EQ(editor.steps.back(), "unbind category");
  EXPECT_TRUE(view_.visible);
  // The label no longer follows the closed editor.
  form_.dbSQL().Edit();
  EXPECT_EQ(editor.labels, (TNames{"Browsing"}));
  form_.dbSQL().Cancel();
}

// The book is shared by both passes: No runs first, so the record still holds "ann" when the Yes
// pass stores "typed".
TEST_F(FormAddTest, DoneAfterTypingAsksAndNoRestoresYesSaves) {
  Unlock(kTwo);
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Yes" : "No");
    // A fresh editor for each pass, since the previous pass closed it.
    TFakeAddView& editor = OpenEditor();
    GoTo("alpha bank");
    // What a box does when the user types into it.
    form_.dbSource2().Edit();
    // Editing through the source switches the editor's label to "Editing".
    EXPECT_EQ(editor.labels.back(), "Editing");
    Field("UserName").SetAsString("typed");
    editor.saveAnswers = {save};
    // With a change pending, Done asks whether to save, and the queued answer chooses between
    // posting and cancelling; either way the list ends in Browse and the editor closes.
    form_.FormAdd()->BitBtnCloseEditClick();
    EXPECT_EQ(editor.saveQuestions, (TNames{"Save Changes before closing ?"}));
    // Steps 0 to 2 are the three opening steps, so "to back" is the first step that Done records.
    EXPECT_EQ(editor.steps[3], "to back");
    EXPECT_EQ(editor.closed, 1);
    EXPECT_TRUE(view_.visible);
    EXPECT_EQ(form_.dbSQL().State(), TVLMDataSetState::Browse);
    // Stored()[0] is alpha bank: it has the new user only when the answer was Yes.
    EXPECT_EQ(Stored()[0], save ? "alpha bank|typed|pw-one|1" : "alpha bank|ann|pw-one|1");
  }
  EXPECT_TRUE(messages_.shown.empty());
}

// A save that fails inside Done must keep the editor open on the record, so nothing typed is lost.
TEST_F(FormAddTest, FailedSaveInDoneShowsTheErrorAndKeepsTheEditorOpen) {
  Unlock(kTwo);
  TFakeAddView& editor = OpenEditor();
  // A new record with a category but no name.
  ASSERT_TRUE(Navigate(TNavAction::Insert));
  Field("itemCat").SetAsString("Misc");
  editor.saveAnswers = {true};
  // Yes makes Done post, and the post fails on the empty itemName.
  form_.FormAdd()->BitBtnCloseEditClick();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  // The message names the field itself; the captions belong to the grid.
  EXPECT_EQ(messages_.shown[0].text, "Field 'itemName' must have a value");
  EXPECT_TRUE(form_.FormAdd()->IsOpen());
  EXPECT_EQ(editor.closed, 0);
  // On failure the editor is brought back to the front instead of closing; the main window stays
  // hidden and the list stays in Insert with the partial record.
  EXPECT_EQ(editor.steps.back(), "to front");
  EXPECT_FALSE(view_.visible);
  EXPECT_EQ(form_.dbSQL().State(), TVLMDataSetState::Insert);
  EXPECT_EQ(Stored().size(), 2u);

  // Completing the record lets "Done" save and close.
  Field("itemName").SetAsString("delta");
  // The first Done used up its answer, so a new Yes is queued.
  editor.saveAnswers = {true};
  form_.FormAdd()->BitBtnCloseEditClick();
  EXPECT_EQ(editor.closed, 1);
  EXPECT_EQ(Stored().size(), 3u);
}

// One generator case: ini text added under [misc], whether the book starts empty, the list's state
// after the click, and the expected length.
struct TGenerateCase {
  const char* ini;
  bool empty;              // the book has no records
  TVLMDataSetState after;  // the record list's state afterwards
  size_t length;           // 0: the generator refused
};

// Parameterised over TGenerateCase rows, reusing the editor fixture.
class FormAddGenerateTest : public FormAddTest,
                            public ::testing::WithParamInterface<TGenerateCase> {};

TEST_P(FormAddGenerateTest, WritesAPasswordOfTheStoredLengthIntoTheRecord) {
  const TGenerateCase& c = GetParam();
  // An empty record list when the case asks for an empty book; c.ini carries any plength setting.
  Unlock(c.empty ? std::vector<TInventedRecord>{} : kTwo, c.ini);
  TFakeAddView& editor = OpenEditor();
  // The generator button of the editor.
  form_.FormAdd()->lmd_sbtn_passgenClick();
  EXPECT_EQ(form_.dbSQL().State(), c.after);
  if (c.length == 0) {
    // A refused length leaves the list in Browse and the first record's password untouched, and
    // one error message is shown.
    EXPECT_EQ(Field("passes").AsString(), "pw-one");
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "Error Condition occured");
    return;
  }
  const std::string generated = Field("passes").AsString();
  // The generated password has exactly the expected length, e.g. 12 for plength=12.
  EXPECT_EQ(generated.size(), c.length);
  EXPECT_TRUE(messages_.shown.empty());
  // An empty book has no record to edit, so the generator inserts one; otherwise it puts the
  // current record into Edit.
  EXPECT_EQ(editor.labels.back(), c.empty ? "Inserting" : "Editing");
  // A record the generator inserted needs a category and a name before Done can post it.
  if (c.empty) {
    Field("itemCat").SetAsString("Misc");
    Field("itemName").SetAsString("new");
  }
  // Saved with the next post.
  editor.saveAnswers = {true};
  // The generated password counts as a pending change, so Done asks and Yes posts it.
  form_.FormAdd()->BitBtnCloseEditClick();
  ASSERT_FALSE(Stored().empty());
  const std::string row = Stored()[0];  // "name|user|pass|active"
  // Skips past the first two '|' to where the password starts: in "alpha bank|ann|…" the second
  // '|' is at index 14, so passAt is 15.
  const size_t passAt = row.find('|', row.find('|') + 1) + 1;
  // Compares exactly c.length characters, so the following "|1" is left out.
  EXPECT_EQ(row.substr(passAt, c.length), generated);
}

// plength 12 on a filled book and on an empty one; no setting, where the length comes out as 6;
// plength 0 and 101 are both refused and leave the list in Browse.
INSTANTIATE_TEST_SUITE_P(
    Lengths, FormAddGenerateTest,
    ::testing::Values(TGenerateCase{"plength=12\n", false, TVLMDataSetState::Edit, 12},
                      TGenerateCase{"", false, TVLMDataSetState::Edit, 6},
                      TGenerateCase{"plength=12\n", true, TVLMDataSetState::Insert, 12},
                      TGenerateCase{"plength=0\n", false, TVLMDataSetState::Browse, 0},
                      TGenerateCase{"plength=101\n", false, TVLMDataSetState::Browse, 0}));

}  // namespace
}  // namespace brindle::test
