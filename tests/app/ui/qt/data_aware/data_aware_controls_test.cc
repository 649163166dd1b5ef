// The data-aware line edit, memo, check box and combo box over a table on a real database file:
// they show the current record, start Edit when the user types, write on Post, follow Cancel and
// moves, keep within the field's size, take the focus for a missing required value and stay
// read-only where nothing may change.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "app/ui/qt/data_aware/db_check_box.h"
#include "app/ui/qt/data_aware/db_combo_box.h"
#include "app/ui/qt/data_aware/db_line_edit.h"
#include "app/ui/qt/data_aware/db_memo.h"
#include "data_aware_fixture.h"
#include "dataset/field.h"

namespace brindle::qt::test {
namespace {

// The four controls in one window, bound to the book.
struct TEditor {
  // Puts the four controls in a vertical layout and binds each one to `source` by field name. The
  // notes box is bound as "ITEMNOTES", yet the first test shows it displaying the itemNotes value,
  // so the binding matches field names without regard to case.
  explicit TEditor(vlm::TVLMDataSource& source) {
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::vector<QWidget*>{name, category, notes, active}) layout->addWidget(w);
    name->SetDataSource(&source);
    name->SetDataField("itemName");
    category->SetDataSource(&source);
    category->SetDataField("itemCat");
    notes->SetDataSource(&source);
    notes->SetDataField("ITEMNOTES");
    active->SetDataSource(&source);
    active->SetDataField("active");
    // The window is shown before it is activated, because only a shown window can become the
    // active one.
    window.show();
    // Focus moves (and the writes on leaving a box) need an active window.
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // `window` must stay declared before the four pointers. Members are built in declaration order,
  // and each control's initializer passes `&window` as its Qt parent. The window then deletes the
  // controls as its children when the struct is destroyed.
  QWidget window;
  TDBLineEdit* name = new TDBLineEdit(&window);
  TDBComboBox* category = new TDBComboBox(&window);
  TDBMemo* notes = new TDBMemo(&window);
  TDBCheckBox* active = new TDBCheckBox(QStringLiteral("Active"), &window);
};

// Collects every message from the data-aware error handler into `errors_`, so a test can assert
// that nothing was reported or can read what was.
class DataAwareControlsTest : public DataAwareTest {
 protected:
  void SetUp() override {
    DataAwareTest::SetUp();
    // The handler lambda captures `this`. SetDataAwareErrorHandler hands back the handler it
    // replaces, which is kept in `previous_` so TearDown can put it back before the fixture goes
    // away.
    previous_ = SetDataAwareErrorHandler(
        [this](QWidget*, const std::string& message) { errors_.push_back(message); });
  }
  // TearDown undoes SetUp in reverse order: the handler is restored first, then the base closes
  // the table and the database.
  void TearDown() override {
    SetDataAwareErrorHandler(previous_);
    DataAwareTest::TearDown();
  }
  // Replaces the text of the focused line edit as a user would.
  static void TypeInto(QWidget* widget, const QString& text) {
    // Focus comes first, so that a later focus change to another control counts as leaving this
    // box, which is when the box writes its text.
    widget->setFocus();
    // Ctrl+A selects the whole text and Delete removes it, so the typed characters replace the
    // text rather than being added to it. With an empty `text` the box is left empty.
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    QTest::keyClicks(widget, text);
  }

  std::vector<std::string> errors_;
  TDataAwareErrorHandler previous_;
};

// The controls are refreshed by moves the dataset makes itself, with no user action. Once the
// table closes, the controls are emptied and can no longer be changed.
TEST_F(DataAwareControlsTest, ShowTheCurrentRecordAndFollowMoves) {
  Fill({{"Misc", "alpha", "", "first\nnote", true}, {"Bank", "beta", "", "", false}});
  TEditor editor(source_);
  EXPECT_EQ(editor.name->text(), QStringLiteral("alpha"));
  EXPECT_EQ(editor.category->currentText(), QStringLiteral("Misc"));
  EXPECT_EQ(editor.notes->toPlainText(), QStringLiteral("first\nnote"));
  EXPECT_TRUE(editor.active->isChecked());
  // For the second record an empty notes value shows as an empty string, and `false` shows as
  // unchecked.
  table_.Next();
  EXPECT_EQ(editor.name->text(), QStringLiteral("beta"));
  EXPECT_EQ(editor.category->currentText(), QStringLiteral("Bank"));
  EXPECT_EQ(editor.notes->toPlainText(), QString());
  EXPECT_FALSE(editor.active->isChecked());
  // After Close the line edit shows nothing and is read-only, and the check box is disabled.
  table_.Close();
  EXPECT_EQ(editor.name->text(), QString());
  EXPECT_TRUE(editor.name->isReadOnly());
  EXPECT_FALSE(editor.active->isEnabled());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DataAwareControlsTest, TypingStartsEditAndPostWritesEveryControl) {
  Fill({{"Misc", "alpha", "", "", true}, {"Bank", "beta", "", "", true}});
  TEditor editor(source_);
  // SetItems only replaces the drop-down entries. "Misc" stays shown because the control's text
  // still comes from the field.
  editor.category->SetItems(
      {QStringLiteral("Bank"), QStringLiteral("Ftp"), QStringLiteral("Misc")});
  EXPECT_EQ(editor.category->currentText(), QStringLiteral("Misc")) << "the list leaves the value";

  // Typing while the dataset is in Browse puts it into Edit.
  TypeInto(editor.name, QStringLiteral("omega"));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Edit);
  // The field takes the text when the box hands it over, not on each key.
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "alpha");
  // Moving the focus to the notes box is what makes the name box write "omega" into the field.
  editor.notes->setFocus();
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "omega") << "written on leaving the box";
  QTest::keyClicks(editor.notes, "notes here");
  // The list holds Bank, Ftp, Misc with Bank current: Down picks Ftp.
  editor.category->setFocus();
  // Only the dataset's Post writes the category and notes values to the stored record; the reader
  // below confirms them.
  QTest::keyClick(editor.category, Qt::Key_Down);
  // The record starts with `active` true, so this click clears it. The field changes at once,
  // without waiting for the focus to leave.
  editor.active->click();
  EXPECT_FALSE(table_.FieldByName("active").AsBoolean()) << "a click is written at once";

  table_.Post();
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Browse);
  // A second table component reads the file, so it can only see what Post actually stored, not the
  // pending values in the edited table's buffer.
  vlm::TVLMTable reader;
  reader.SetDatabase(&db_);
  reader.SetTableName("book");
  reader.Open();
  EXPECT_EQ(reader.FieldByName("itemName").AsString(), "omega");
  EXPECT_EQ(reader.FieldByName("itemCat").AsString(), "Ftp");
  EXPECT_EQ(reader.FieldByName("itemNotes").AsString(), "notes here");
  EXPECT_FALSE(reader.FieldByName("active").AsBoolean());
  // The second record is unchanged, which shows that the writes went only to the record being
  // edited.
  reader.Next();
  EXPECT_EQ(reader.FieldByName("itemName").AsString(), "beta");
  reader.Close();
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DataAwareControlsTest, CancelShowsTheStoredValuesAgain) {
  Fill({{"Misc", "alpha", "", "old", true}});
  TEditor editor(source_);
  // Changes are made in three controls before Cancel, so every kind of control has to show its
  // stored value again.
  TypeInto(editor.name, QStringLiteral("changed"));
  editor.notes->setFocus();
  QTest::keyClicks(editor.notes, " more");
  // This clears `active`, which was true, so after Cancel the check box must show checked again.
  editor.active->click();
  table_.Cancel();
  EXPECT_EQ(editor.name->text(), QStringLiteral("alpha"));
  EXPECT_EQ(editor.notes->toPlainText(), QStringLiteral("old"));
  EXPECT_TRUE(editor.active->isChecked());
  // Nothing is left pending to be written by a later Post.
  table_.Edit();
  table_.Post();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha"}));
}

// With no record to edit, typing starts Insert instead of Edit, and the typed text survives the
// switch to the new record.
TEST_F(DataAwareControlsTest, TypingIntoAnEmptyTableInsertsAndKeepsTheText) {
  Fill({});
  TEditor editor(source_);
  TypeInto(editor.name, QStringLiteral("first"));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Insert);
  EXPECT_EQ(editor.name->text(), QStringLiteral("first"));
  table_.Post();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"first"}));
}

TEST_F(DataAwareControlsTest, AMissingRequiredValueStopsThePostAndTakesTheFocus) {
  Fill({{"Misc", "alpha", "", "", true}});
  TEditor editor(source_);
  // The focus starts on another control, so TypeInto really moves the focus into the name box and
  // a later move out of it writes the value.
  editor.notes->setFocus();
  // An empty QString clears the box, leaving the required itemName field without a value once it
  // is written.
  TypeInto(editor.name, QString());
  // Leaving the box writes the empty value into the field before Post is called.
  editor.notes->setFocus();
  try {
    table_.Post();
    ADD_FAILURE() << "the post went through";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "Field 'itemName' must have a value");
  }
  // The failed Post moves the focus to the control bound to the missing field, and the dataset
  // stays in Edit.
  EXPECT_EQ(editor.window.focusWidget(), editor.name);
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Edit);
  // Cancel leaves the dataset in Browse before TearDown closes it.
  table_.Cancel();
}

TEST_F(DataAwareControlsTest, TextStaysWithinTheFieldsSizeInBytes) {
  Fill({{"Misc", "alpha", "", "", true}});
  TEditor editor(source_);
  // itemCat holds 10 bytes: five two-byte letters fill it.
  editor.category->setFocus();
  // Selecting all makes the first key press replace "Misc" rather than add to it.
  editor.category->lineEdit()->selectAll();
  // Six key presses of a letter outside ASCII.
  for (int i = 0; i < 6; ++i)
    QTest::sendKeyEvent(QTest::Click, editor.category->lineEdit(), Qt::Key_unknown,
                        QStringLiteral("\u00e9"), Qt::NoModifier);
  // Each press adds two bytes, so the fifth press reaches 10 bytes. The sixth would need 12, more
  // than the field holds, so it is refused and five letters remain.
  EXPECT_EQ(editor.category->currentText(), QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9"));
  table_.Post();
  // After Post the field holds the five letters as ten bytes, two per letter, exactly the field's
  // size.
  EXPECT_EQ(table_.FieldByName("itemCat").AsString(), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST_F(DataAwareControlsTest, TheComboListComesFromALookupDataSetInItsOrder) {
  Fill({{"Misc", "alpha", "", "", true}});
  // The lookup table is a second table in the same database file, with a single required
  // 25-character field.
  vlm::TVLMTable categories;
  categories.SetDatabase(&db_);
  categories.SetTableName("categories");
  categories.FieldDefs().Add("catName", vlm::ftString, true, 25);
  categories.CreateTable();
  categories.Open();
  // The entries go in as Banking, Ftp, E-mail. The list's third entry is E-mail, so the combo
  // keeps the dataset's order instead of sorting.
  for (const char* name : {"Banking", "Ftp", "E-mail"}) categories.InsertRecord({Text(name)});
  TEditor editor(source_);
  // The field is named "CATNAME" while it was defined as catName, so LoadItems matches the name
  // without regard to case.
  editor.category->LoadItems(categories, "CATNAME");
  ASSERT_EQ(editor.category->count(), 3);
  EXPECT_EQ(editor.category->itemText(0), QStringLiteral("Banking"));
  EXPECT_EQ(editor.category->itemText(2), QStringLiteral("E-mail"));
  // Loading the list leaves the displayed value alone, even though "Misc" is not one of the
  // entries.
  EXPECT_EQ(editor.category->currentText(), QStringLiteral("Misc"));
  // After loading, the lookup dataset sits on its first record.
  EXPECT_EQ(categories.RecNo(), 1);
  // A field name the lookup dataset does not have raises an exception instead of producing an
  // empty list.
  EXPECT_THROW(editor.category->LoadItems(categories, "nosuchfield"), std::exception);
}

TEST_F(DataAwareControlsTest, NothingChangesWhereTheDataSetIsReadOnly) {
  Fill({{"Misc", "alpha", "", "", true}});
  // Read-only is set before the controls are bound, so they must take it up as soon as they are
  // attached.
  table_.SetReadOnly(true);
  TEditor editor(source_);
  EXPECT_TRUE(editor.name->isReadOnly());
  EXPECT_TRUE(editor.notes->isReadOnly());
  EXPECT_TRUE(editor.category->lineEdit()->isReadOnly());
  EXPECT_FALSE(editor.active->isEnabled());
  // Typing into a read-only box starts no Edit, and the box keeps showing the stored value.
  TypeInto(editor.name, QStringLiteral("x"));
  EXPECT_EQ(table_.State(), vlm::TVLMDataSetState::Browse);
  EXPECT_EQ(editor.name->text(), QStringLiteral("alpha"));
  // Without AutoEdit typing changes nothing either.
  table_.SetReadOnly(false);
  source_.SetAutoEdit(false);
  // Refresh brings the controls up to date with the new settings. With AutoEdit off, the name box
  // stays read-only in Browse and becomes editable only after an explicit Edit.
  table_.Refresh();
  EXPECT_TRUE(editor.name->isReadOnly());
  table_.Edit();
  EXPECT_FALSE(editor.name->isReadOnly());
  table_.Cancel();
}

}  // namespace
}  // namespace brindle::qt::test
