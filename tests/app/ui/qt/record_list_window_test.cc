// The record grid of the real main window on the offscreen platform, over a password file with
// invented records: unlocking shows the active records, typing filters them, header clicks sort
// them, a selected row's notes show on the Memo page and can be saved, a double-click on an
// address goes to the browser, and every toolbar control fits the first-start size. It also
// takes the README's screenshot of the main window (to BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <set>

#include "app/app_test_support.h"
#include "app/fake_main_view.h"
#include "app/form_main.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/ui/qt/data_aware/db_memo.h"
#include "app/ui/qt/data_aware/record_grid_model.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"

namespace brindle::qt::test {
namespace {

// The one password this file's tests unlock the book with.
constexpr char kPassword[] = "grid pass";

class RecordListWindowTest : public TBookWindowTest {
 protected:
  // Passes kBookWindowSize, so the grid is laid out at a fixed size before cells are clicked by
  // position.
  void UnlockBook(const std::string& extraIni = "") {
    TBookWindowTest::UnlockBook(kPassword, extraIni, kBookWindowSize);
    ASSERT_NE(Model(), nullptr);
  }

  QAbstractItemModel* Model() { return Grid()->model(); }
  QLineEdit* FilterBox() { return window_->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
  QString Panel(int i) {
    return window_->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text();
  }
  // Reads display text, so column 3 gives stars rather than the password.
  QString Cell(int row, int column) { return Model()->index(row, column).data().toString(); }
  QStringList Column(int column) {
    QStringList values;
    for (int r = 0; r < Model()->rowCount(); ++r) values << Cell(r, column);
    return values;
  }
  // Returns the row of the first record whose item name matches, or -1 when there is none.
  int RowOf(const QString& name) { return static_cast<int>(Column(1).indexOf(name)); }
  // Clicks the middle of the section in viewport coordinates: a section at 100 that is 120 wide is
  // clicked at x 160, half the header height down. Sorting therefore goes through the header's own
  // click handling.
  void ClickHeader(int column) {
    QHeaderView* header = Grid()->horizontalHeader();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  // visualRect is in viewport coordinates, which matches the mouse calls made on
  // Grid()->viewport().
  QPoint CellCentre(int row, int column) {
    return Grid()->visualRect(Model()->index(row, column)).center();
  }
};

TEST_F(RecordListWindowTest, OpensFiltersSortsAndShowsTheNotesOfTheSelectedRow) {
  UnlockBook();
  // The five designed columns, the password masked, the archived record left out.
  ASSERT_EQ(Model()->columnCount(), 5);
  QStringList captions;
  for (int c = 0; c < 5; ++c) captions << Model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(captions, (QStringList{"Category", "Item Name", "User Name", "Pass", "Url"}));
  // Four active rows remain; "about town" is the archived record that is left out.
  EXPECT_EQ(Column(0), (QStringList{"Banking", "Banking", "Forums", "Misc"}));
  EXPECT_TRUE(Column(1).contains(QStringLiteral("abacus club")));
  EXPECT_FALSE(Column(1).contains(QStringLiteral("about town")));
  EXPECT_EQ(Cell(RowOf(QStringLiteral("abacus club")), 3), QStringLiteral("******"));
  EXPECT_EQ(Grid()->columnWidth(0), 100);

  // Typing AB leaves two rows and turns panel 1 to Filter:On. Escape empties the box and brings
  // back all four.
  QTest::keyClicks(FilterBox(), "AB");
  EXPECT_EQ(Model()->rowCount(), 2);
  EXPECT_EQ(Panel(1), QStringLiteral("Filter:On"));
  QTest::keyClick(FilterBox(), Qt::Key_Escape);
  EXPECT_EQ(FilterBox()->text(), QString());
  EXPECT_EQ(Model()->rowCount(), 4);
  EXPECT_EQ(Panel(1), QStringLiteral("Filter:Off"));

  // Two clicks end on ascending order. The expected order ignores case: "abacus club" comes before
  // "ABC savings" because b sorts before c, and "o'brien games" comes before "Zeta loans".
  ClickHeader(1);
  ClickHeader(1);
  const QStringList ascending = Column(1);
  EXPECT_EQ(settings_.ReadSortBy(), "itemName");
  EXPECT_EQ(settings_.ReadDirection(), "Asc");
  EXPECT_EQ(ascending, (QStringList{"abacus club", "ABC savings", "o'brien games", "Zeta loans"}));
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  // A third click on the same header turns the order to descending and is stored as Desc.
  ClickHeader(1);
  EXPECT_EQ(settings_.ReadDirection(), "Desc");
  EXPECT_EQ(Column(1).front(), QStringLiteral("Zeta loans"));
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(Model()->columnCount(), 5);  // the re-sorted list's extra fields stay hidden

  const int row = RowOf(QStringLiteral("abacus club"));
  // Clicking column 0 selects the row: panel 0 shows its item name and the memo shows its notes.
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(row, 0));
  EXPECT_EQ(Panel(0), QStringLiteral("abacus club"));
  auto* memo = window_->findChild<TDBMemo*>(QStringLiteral("db_memo"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("first notes"));

  window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(kTabMemo);
  auto* save = window_->findChild<QPushButton*>(QStringLiteral("btnNotesSave"));
  // Save stays disabled until the memo text changes.
  EXPECT_FALSE(save->isEnabled());
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, " and more");
  EXPECT_TRUE(save->isEnabled());
  // Saving posts the edit, so the query returns to Browse with the appended text in itemNotes and
  // the button is disabled again.
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_FALSE(save->isEnabled());
  vlm::TVLMQuery& list = window_->Form().dbSQL();
  EXPECT_EQ(list.State(), vlm::TVLMDataSetState::Browse);
  EXPECT_EQ(list.FieldByName("itemNotes").AsString(), "first notes and more");
}

// Closes the window while the edit is still pending, then reads the record back through a fresh
// database and table, so what is checked is what reached storage.
TEST_F(RecordListWindowTest, ClosingTheWindowSavesAnUnsavedNote) {
  UnlockBook();
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {},
                    CellCentre(RowOf(QStringLiteral("abacus club")), 0));
  window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(kTabMemo);
  auto* memo = window_->findChild<TDBMemo*>(QStringLiteral("db_memo"));
  ASSERT_NE(memo, nullptr);
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, " kept");
  // Asserting Edit here shows that the note was still unsaved when close was called.
  ASSERT_EQ(window_->Form().dbSQL().State(), vlm::TVLMDataSetState::Edit);
  window_->close();

  vlm::TVLMDatabase db;
  vlm::TVLMTable table;
  OpenStoredRecords(db, table);
  vlm::TVLMVariant name;
  name.SetAsString("abacus club");
  ASSERT_TRUE(table.Locate("itemName", {name}));
  EXPECT_EQ(table.FieldByName("itemNotes").AsString(), "first notes kept");
}

TEST_F(RecordListWindowTest, DoubleClickOnAnAddressGoesToTheBrowser) {
  UnlockBook();
  brindle::test::TFakeBrowser browser;
  window_->SetBrowser(&browser);
  const int withAddress = RowOf(QStringLiteral("abacus club"));
  const int withoutAddress = RowOf(QStringLiteral("ABC savings"));
  // Neither a column 4 click on a row without an address nor a column 1 click on a row with one
  // opens anything; only column 4 with an address does.
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(withoutAddress, 4));
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(withAddress, 1));
  EXPECT_TRUE(browser.opened.empty());
  QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(withAddress, 4));
  EXPECT_EQ(browser.opened, std::vector<std::string>{"https://abacus.example"});
}

TEST_F(RecordListWindowTest, FontDialogColoursTheGridButStoresOnlyNameSizeAndStyle) {
  UnlockBook();
  // A family with a bold face, so the chooser can show the style asked for.
  QString family;
  // Takes the first installed family that lists a Bold style.
  for (const QString& candidate : QFontDatabase::families()) {
    if (QFontDatabase::styles(candidate).contains(QStringLiteral("Bold"))) {
      family = candidate;
      break;
    }
  }
  ASSERT_FALSE(family.isEmpty());
  const QColor colour(0x80, 0x40, 0x20);
  bool ran = false;
  // The outer handler sets the font, registers the colour dialog's handler before the click that
  // opens it, and then presses Ok.
  WhenModalShows(QStringLiteral("FontDialog"), [&](QDialog& dialog) {
    ran = true;
    QFont font(family, 14);
    font.setBold(true);
    Child<QFontDialog>(dialog, "FontChooser")->setCurrentFont(font);
    WhenModalShows(QStringLiteral("ColourDialog"), [&](QDialog& colours) {
      static_cast<QColorDialog&>(colours).setCurrentColor(colour);
      colours.accept();
    });
    Child<QPushButton>(dialog, "FontColour")->click();
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  window_->findChild<QAction*>(QStringLiteral("menuItemFont"))->trigger();
  // ran proves the handler executed, so the checks below are not reading untouched defaults.
  ASSERT_TRUE(ran);
  EXPECT_EQ(Grid()->font().family(), family);
  EXPECT_EQ(Grid()->font().pointSize(), 14);
  EXPECT_TRUE(Grid()->font().bold());
  EXPECT_EQ(Grid()->palette().color(QPalette::Text), colour);

  // The settings keep the name, size and style, and nothing of the colour.
  EXPECT_EQ(settings_.ReadFontName(), family.toStdString());
  EXPECT_EQ(settings_.ReadFontSize(), 14);
  // The FontInfo section holds exactly these three keys, so the colour is never written.
  EXPECT_EQ(IniKeys("FontInfo"), (std::set<std::string>{"FontName", "FontSize", "FontStyle"}));

  // The next opening of the list brings back the stored font in the system's text colour.
  window_->Form().OpenRecordList();
  EXPECT_EQ(Grid()->font().family(), family);
  EXPECT_EQ(Grid()->font().pointSize(), 14);
  EXPECT_EQ(Grid()->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
}

TEST_F(RecordListWindowTest, EveryToolbarControlFitsTheFirstStartSize) {
  // No UnlockBook call here: this is the bare first start, checked against 500 x 250.
  window_->Start();  // first start: 500 x 250
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  ASSERT_EQ(window_->size(), QSize(500, 250));
  auto* toolBar = window_->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  EXPECT_EQ(toolBar->font(), QApplication::font());

  QList<QWidget*> controls;
  for (const char* name : {"btnAddEdit", "btnCopyUser", "btnCopyPass", "btnUrl"}) {
    // widgetForAction gives the widget the toolbar created for each action.
    controls << toolBar->widgetForAction(window_->findChild<QAction*>(QString::fromLatin1(name)));
  }
  controls << FilterBox() << window_->findChild<QToolButton*>(QStringLiteral("btnClearFilters"))
           << window_->findChild<QCheckBox*>(QStringLiteral("chkboxTop"));
  for (QWidget* control : controls) {
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
    // Each control's rectangle, mapped into toolbar coordinates, must lie wholly inside the
    // toolbar.
    const QRect inBar(control->mapTo(toolBar, QPoint(0, 0)), control->size());
    EXPECT_TRUE(toolBar->rect().contains(inBar)) << control->objectName().toStdString();
  }
  // The overflow arrow stays hidden; the filter box is the one that gave way.
  for (QToolButton* button : toolBar->findChildren<QToolButton*>()) {
    // qt_toolbar_ext_button is the extension arrow that QToolBar shows when its contents overflow.
    if (button->objectName() == QStringLiteral("qt_toolbar_ext_button")) {
      EXPECT_FALSE(button->isVisible());
    }
  }
  // Staying below its maximum width shows that the filter box shrank to make room.
  EXPECT_LT(FilterBox()->width(), FilterBox()->maximumWidth());
}

TEST_F(RecordListWindowTest, Screenshot) {
  UnlockBook();
  // Clicking column 1 of ABC savings gives the image a selected row.
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {},
                    CellCentre(RowOf(QStringLiteral("ABC savings")), 1));
  const QPixmap shot = window_->grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(ScreenshotPath(dir_.Path().string(), "main-window.png")));
}

}  // namespace
}  // namespace brindle::qt::test
