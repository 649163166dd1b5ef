// The categories and archive windows of the real program on the offscreen platform, over a
// password file with invented records: a category added through the navigator and the name box
// shows in the grid at once; unchecking a record's box in the archive takes it out of the main
// grid. Both take the README's screenshots (to BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/app_test_support.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/ui/qt/data_aware/db_navigator.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"

namespace brindle::qt::test {
namespace {

// The master password the sample book is written and unlocked with.
constexpr char kPassword[] = "window pass";

class CategoriesArchiveWindowTest : public TBookWindowTest {
 protected:
  // No extra [misc] lines are added; the fixed size gives the main grid room for its columns.
  void UnlockBook() { TBookWindowTest::UnlockBook(kPassword, "", kBookWindowSize); }
  QAction* Action(const char* name) {
    return window_->findChild<QAction*>(QString::fromLatin1(name));
  }
  // Column 1 of this model holds the item names.
  QAbstractItemModel* MainGrid() { return Grid()->model(); }
};

TEST_F(CategoriesArchiveWindowTest, AnAddedCategoryShowsInTheGridAtOnce) {
  UnlockBook();
  QAction* manage = Action("Managecategories1");
  ASSERT_TRUE(manage->isEnabled());
  // The categories window is not modal, so trigger returns with it open, and it is found as a
  // child of the main window.
  manage->trigger();
  auto* window = window_->findChild<QDialog*>(QStringLiteral("FormCategories"));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Categories"));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window->isModal());
  auto* status = window->findChild<QLabel*>(QStringLiteral("StatusPanel0"));
  EXPECT_EQ(status->text(), QStringLiteral("Browsing"));
  auto* grid = window->findChild<QTableView*>(QStringLiteral("nxGrid"));
  ASSERT_NE(grid->model(), nullptr);
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(),
            QStringLiteral("Categories Listbox"));
  // The single column is 260 pixels wide.
  EXPECT_EQ(grid->columnWidth(0), 260);
  const int before = grid->model()->rowCount();

  auto* navigator = window->findChild<TDBNavigator*>(QStringLiteral("dbNavigator"));
  // The navigator hands out its buttons by TNavigateBtn value.
  QTest::mouseClick(navigator->Button(TNavigateBtn::nbInsert), Qt::LeftButton);
  EXPECT_EQ(status->text(), QStringLiteral("Inserting"));
  auto* name = window->findChild<QLineEdit*>(QStringLiteral("DBEdit1"));
  QTest::keyClicks(name, QStringLiteral("Travel"));
  QTest::mouseClick(navigator->Button(TNavigateBtn::nbPost), Qt::LeftButton);
  // After the post the state reads "Browse", unlike the record editor's "Browsing".
  EXPECT_EQ(status->text(), QStringLiteral("Browse"));
  // The new category shows in the grid without the window being reopened.
  EXPECT_EQ(grid->model()->rowCount(), before + 1);
  EXPECT_TRUE(Column(grid->model(), 0).contains(QStringLiteral("Travel")));

  // A second menu click makes no second window.
  manage->trigger();
  // The second trigger reuses the open window rather than adding another child.
  EXPECT_EQ(window_->findChildren<QDialog*>(QStringLiteral("FormCategories")).size(), 1);
  SaveScreenshot(*window, dir_.Path().string(), "categories-window.png");

  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("BitBtnClose")), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  // Closing hides the window and clears the form's pointer to it.
  EXPECT_EQ(window_->Form().Categories(), nullptr);
}

TEST_F(CategoriesArchiveWindowTest, AnUncheckedRecordLeavesTheMainGrid) {
  UnlockBook();
  ASSERT_TRUE(Column(MainGrid(), 1).contains(QStringLiteral("abacus club")));
  bool ran = false;
  // The archive window is modal, so these checks run inside its loop while trigger is still
  // waiting.
  WhenModalShows(QStringLiteral("FormArchive"), [this, &ran](QDialog& dialog) {
    ran = true;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Activate | Deactivate password records"));
    auto* grid = dialog.findChild<QTableView*>(QStringLiteral("nxGrid"));
    QAbstractItemModel* model = grid->model();
    ASSERT_NE(model, nullptr);
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c) {
      captions << model->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(captions, (QStringList{"Active", "Item Name", "Category"}));
    // The archive lists five rows, while the main grid ends with three after one is unchecked. The
    // archive therefore also lists records the main grid leaves out.
    EXPECT_EQ(model->rowCount(), 5);
    const int row = static_cast<int>(Column(model, 1).indexOf(QStringLiteral("abacus club")));
    ASSERT_GE(row, 0);
    EXPECT_EQ(model->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    const QRect cell = grid->visualRect(model->index(row, 0));
    // A click at the centre of the Active cell toggles its check box.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(model->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The main grid drops the record at once, before the archive closes.
    EXPECT_FALSE(Column(MainGrid(), 1).contains(QStringLiteral("abacus club")));
    SaveScreenshot(dialog, dir_.Path().string(), "archive-window.png");
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtnClose")),
                      Qt::LeftButton);
  });
  // trigger returns after the step clicks BitBtnClose.
  Action("ManageInActive1")->trigger();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(Column(MainGrid(), 1).contains(QStringLiteral("abacus club")));
  // The record stays out of the main grid after the archive closes, leaving three rows.
  EXPECT_EQ(MainGrid()->rowCount(), 3);
}

}  // namespace
}  // namespace brindle::qt::test
