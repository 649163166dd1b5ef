// The real record editor on the offscreen platform over a password file with invented records:
// its layout, adding a record through the boxes and the navigator, generating a password,
// editing through "Done", refusing an incomplete record, and deleting after the question; the
// file is then read back through a fresh connection. It also takes the README's screenshot of
// the editor (to BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>
#include <string>

#include "app/app_test_support.h"
#include "app/form_add.h"
#include "app/form_main.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"
#include "dataset/field.h"
#include "dataset/table.h"

namespace brindle::qt::test {
namespace {

// The master password the sample book is written and unlocked with; OpenStoredRecords reuses it
// through the fixture.
constexpr char kPassword[] = "editor pass";

// Answers the next message box named `name` with `button`, noting its caption and text.
void AnswerBox(const QString& name, QMessageBox::StandardButton button, QString* seen = nullptr) {
  // The step fires only once a box with this object name is the active modal widget. AnswerBox
  // must therefore be called before the click that opens the box.
  WhenModalShows(name, [button, seen](QWidget& widget) {
    auto& box = static_cast<QMessageBox&>(widget);
    // Records "title: text", so a caller can check caption and message in one comparison, for
    // example "Confirm: Are you sure you want to delete ?".
    if (seen != nullptr) *seen = box.windowTitle() + QStringLiteral(": ") + box.text();
    box.button(button)->click();
  });
}

// One stored row of passwds; the item name is the map key in ReadBack, so it is not a member here.
struct TStoredRecord {
  std::string cat, user, pass, url, notes;
  bool active = false;
  // The stored DateCreated as a date number, compared with TodayDateNumber.
  double created = 0;
  int64_t id = 0;
};

class AddWindowTest : public TBookWindowTest {
 protected:
  // Puts back the handler the test replaced, so later tests see the one that was in place before.
  ~AddWindowTest() override { SetDataAwareErrorHandler(previous_); }

  // plength=14 in [misc] makes the generator produce 14 characters, which the test checks;
  // kBookWindowSize gives the grid room for every column.
  void UnlockBook() { TBookWindowTest::UnlockBook(kPassword, "plength=14\n", kBookWindowSize); }
  // Makes the grid row of `name` current.
  void SelectRow(const QString& name) {
    QTableView* grid = Grid();
    QAbstractItemModel* model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      // Column 1 holds the item name; the match is exact text.
      if (model->index(r, 1).data().toString() == name) {
        grid->setCurrentIndex(model->index(r, 1));
        return;
      }
    }
    // A name missing from the grid fails the test, naming the row sought.
    FAIL() << name.toStdString();
  }
  void ClickNav(QWidget& editor, const char* button) {
    QToolButton* b = Child<QToolButton>(editor, button);
    // A disabled button fails the test and is not clicked.
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
  }
  // lblState shows the dataset state as words such as Browsing, Inserting or Editing.
  QString State(QWidget& editor) { return Child<QLabel>(editor, "lblState")->text(); }
  // The stored records by item name, through a fresh connection.
  std::map<std::string, TStoredRecord> ReadBack() {
    // A separate connection, opened after the window is destroyed, sees only what reached the
    // file.
    vlm::TVLMDatabase db;
    vlm::TVLMTable table;
    OpenStoredRecords(db, table);
    std::map<std::string, TStoredRecord> records;
    for (table.First(); !table.Eof(); table.Next()) {
      auto text = [&](const char* f) { return table.FieldByName(f).AsString(); };
      // Records are keyed by item name, so two rows with the same name would keep only the later
      // one.
      records[text("itemName")] = {text("itemCat"),
                                   text("UserName"),
                                   text("passes"),
                                   text("URL"),
                                   text("itemNotes"),
                                   table.FieldByName("active").AsBoolean(),
                                   table.FieldByName("DateCreated").AsDateTime(),
                                   table.FieldByName("ItemId").AsLargeInt()};
    }
    // Closing before returning keeps the test's connection from holding the book open.
    table.Close();
    db.Close();
    return records;
  }

  TDataAwareErrorHandler previous_;
};

TEST_F(AddWindowTest, AddsGeneratesEditsAndDeletesThroughTheRealEditor) {
  UnlockBook();
  std::vector<std::string> errors;
  // Data-aware errors such as a refused post go into errors instead of a message box. Across the
  // whole test exactly one is expected, from the incomplete record.
  previous_ = SetDataAwareErrorHandler(
      [&errors](QWidget*, const std::string& message) { errors.push_back(message); });

  // First opening, from the toolbar: a new record.
  bool ran = false;
  QString generated;
  QPixmap shot;
  WhenModalShows(QStringLiteral("formAdd"), [&](QWidget& editor) {
    ran = true;
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Add / Edit"));
    // Opened from the toolbar, the editor has no close button and stays on top. Opened from the
    // grid menu it does not stay on top.
    EXPECT_FALSE(editor.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(editor.windowFlags() & Qt::WindowStaysOnTopHint);
    auto* pages = Child<QTabWidget>(editor, "PageControl1");
    EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Edit"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Memo"));
    EXPECT_EQ(State(editor), QStringLiteral("Browsing"));
    auto* category = Child<QComboBox>(editor, "DBComboCat");
    EXPECT_EQ(category->count(), 8);
    EXPECT_EQ(category->itemText(0), QStringLiteral("Banking"));
    EXPECT_EQ(category->itemText(7), QStringLiteral("Software"));
    EXPECT_EQ(Child<QToolButton>(editor, "nbPost")->toolTip(), QStringLiteral("Save changes"));
    // The nbFirst button is hidden in this editor.
    EXPECT_FALSE(Child<QToolButton>(editor, "nbFirst")->isVisible());

    // Post without a category or name is refused and the record stays pending.
    ClickNav(editor, "nbInsert");
    EXPECT_EQ(State(editor), QStringLiteral("Inserting"));
    // Inserting fills the date box at once; that value becomes DateCreated, checked later against
    // today's date number.
    EXPECT_FALSE(Child<QLineEdit>(editor, "db_date")->text().isEmpty());
    // Posting with no category and no item name raises one error containing "must have a value",
    // and the record stays in Inserting.
    ClickNav(editor, "nbPost");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("must have a value"), std::string::npos) << errors[0];
    EXPECT_EQ(State(editor), QStringLiteral("Inserting"));

    // "Gaming" is not among the eight listed categories, so it is typed into the combo's line
    // edit.
    Type(category->lineEdit(), QStringLiteral("Gaming"));
    Type(Child<QLineEdit>(editor, "db_Item"), QStringLiteral("moon arcade"));
    Type(Child<QLineEdit>(editor, "db_name"), QStringLiteral("zoe"));
    Type(Child<QLineEdit>(editor, "db_url"), QStringLiteral("arcade.example"));
    Child<QToolButton>(editor, "lmd_sbtn_passgen")->click();
    generated = Child<QLineEdit>(editor, "db_pass")->text();
    EXPECT_EQ(generated.size(), 14);
    pages->setCurrentIndex(1);
    auto* memo = Child<QPlainTextEdit>(editor, "db_memo");
    // The memo needs focus for keyClicks to reach it.
    memo->setFocus();
    QTest::keyClicks(memo, "high scores");
    // Returning to the Edit page makes the screenshot show the edit boxes.
    pages->setCurrentIndex(0);
    shot = editor.grab();
    ClickNav(editor, "nbPost");
    EXPECT_EQ(State(editor), QStringLiteral("Browsing"));
    EXPECT_EQ(errors.size(), 1u);
    // After a successful post, Done closes without asking.
    Child<QPushButton>(editor, "BitBtnCloseEdit")->click();
  });
  // trigger returns only after the modal editor closes, so ran can be checked right after.
  window_->findChild<QAction*>(QStringLiteral("btnAddEdit"))->trigger();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(window_->isVisible());
  // StatusPanel0 then shows the item name of the record just added.
  EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text(),
            QStringLiteral("moon arcade"));

  // From the grid menu: change a user name, "Done" asks and Yes saves.
  SelectRow(QStringLiteral("Zeta loans"));
  ran = false;
  QString saveQuestion;
  WhenModalShows(QStringLiteral("formAdd"), [&](QWidget& editor) {
    ran = true;
    EXPECT_FALSE(editor.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Child<QLineEdit>(editor, "db_Item")->text(), QStringLiteral("Zeta loans"));
    // Typing into a bound box moves the browsing record into Editing.
    Type(Child<QLineEdit>(editor, "db_name"), QStringLiteral("dee2"));
    EXPECT_EQ(State(editor), QStringLiteral("Editing"));
    // Armed before Done because the save question opens inside that click.
    AnswerBox(QStringLiteral("SaveQuestionBox"), QMessageBox::Yes, &saveQuestion);
    Child<QPushButton>(editor, "BitBtnCloseEdit")->click();
  });
  window_->findChild<QAction*>(QStringLiteral("popUpEdit"))->trigger();
  ASSERT_TRUE(ran);
  // Only the end of the text is fixed; the caption is not checked.
  EXPECT_TRUE(saveQuestion.endsWith(QStringLiteral(": Save Changes before closing ?")));

  // Delete: No keeps, Yes deletes; "Done" then closes without a question.
  SelectRow(QStringLiteral("ABC savings"));
  ran = false;
  QString confirm;
  WhenModalShows(QStringLiteral("formAdd"), [&](QWidget& editor) {
    ran = true;
    // The first box is answered No and noted in confirm. The second AnswerBox is armed only after
    // the first delete returns, so each box gets its own answer.
    AnswerBox(QStringLiteral("ConfirmBox"), QMessageBox::No, &confirm);
    ClickNav(editor, "nbDelete");
    EXPECT_EQ(Child<QLineEdit>(editor, "db_Item")->text(), QStringLiteral("ABC savings"));
    AnswerBox(QStringLiteral("ConfirmBox"), QMessageBox::Yes);
    ClickNav(editor, "nbDelete");
    // After the delete the editor shows another record.
    EXPECT_NE(Child<QLineEdit>(editor, "db_Item")->text(), QStringLiteral("ABC savings"));
    Child<QPushButton>(editor, "BitBtnCloseEdit")->click();
  });
  window_->findChild<QAction*>(QStringLiteral("btnAddEdit"))->trigger();
  ASSERT_TRUE(ran);
  EXPECT_EQ(confirm, QStringLiteral("Confirm: Are you sure you want to delete ?"));
  // The edit and delete sessions added no data-aware error.
  EXPECT_EQ(errors.size(), 1u);

  // Destroying the window closes its connection before the read-back.
  window_.reset();
  const auto records = ReadBack();
  ASSERT_TRUE(records.count("moon arcade"));
  const TStoredRecord& added = records.at("moon arcade");
  EXPECT_EQ(added.cat, "Gaming");
  EXPECT_EQ(added.user, "zoe");
  EXPECT_EQ(added.pass, generated.toStdString());
  EXPECT_EQ(added.url, "arcade.example");
  EXPECT_EQ(added.notes, "high scores");
  EXPECT_TRUE(added.active);
  EXPECT_EQ(added.created, TodayDateNumber());
  for (const auto& [name, record] : records) {
    if (name != "moon arcade") {
      // The added record's ItemId differs from every other stored record's.
      EXPECT_NE(record.id, added.id) << name;
    }
  }
  EXPECT_EQ(records.at("Zeta loans").user, "dee2");
  EXPECT_FALSE(records.count("ABC savings"));
  EXPECT_EQ(records.size(), 5u);  // five invented, one added, one deleted

  ASSERT_FALSE(shot.isNull());
  // Saved to BRINDLE_SCREENSHOT_DIR when set, else to the fixture's folder.
  EXPECT_TRUE(shot.save(ScreenshotPath(dir_.Path().string(), "editor-window.png")));
}

}  // namespace
}  // namespace brindle::qt::test
