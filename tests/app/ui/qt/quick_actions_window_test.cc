// The quick actions of the real main window on the offscreen platform: the toolbar copies and
// "Copy cell content" reach the desktop clipboard (passwords with the secret MIME hint, the
// masked column in clear), the clear timer empties it, "View details" shows the hint, and the
// generator options window opens from its menu item, stores what is confirmed and is shown in
// the README's screenshot (to BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/app_test_support.h"
#include "app/fake_main_view.h"
#include "app/record_actions.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/ui/qt/clipboard.h"
#include "app/ui/qt/gen_options_window.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"

namespace brindle::qt::test {
namespace {

// The one password handed to the base fixture's UnlockBook by every test in this file.
constexpr char kPassword[] = "quick pass";

// The helpers find widgets and actions by object name under window_, so a renamed object fails its
// lookup instead of being skipped.
class QuickActionsWindowTest : public TBookWindowTest {
 protected:
  // Passes any extra ini lines through, then fails the test if the grid has no model, since every
  // helper below reads through Grid()->model().
  void UnlockBook(const std::string& extraIni = "") {
    TBookWindowTest::UnlockBook(kPassword, extraIni);
    ASSERT_NE(Grid()->model(), nullptr);
  }

  // Makes the cell of the record `name` in `column` the grid's selected cell.
  void SelectCell(const QString& name, int column) {
    // Rows are matched on column 1, the item name, and the first matching row wins; the current
    // index then moves to that row at `column`.
    QAbstractItemModel* model = Grid()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      if (model->index(r, 1).data().toString() == name) {
        Grid()->setCurrentIndex(model->index(r, column));
        return;
      }
    }
    // Reached only when no row carries the name, for example while a filter hides it.
    FAIL() << "no record " << name.toStdString();
  }
  // Asserts that the action exists and is enabled before triggering it, so a disabled button is
  // reported rather than ignored.
  void Trigger(const char* action) {
    QAction* found = window_->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(found, nullptr) << action;
    ASSERT_TRUE(found->isEnabled()) << action;
    found->trigger();
  }
  // Index 0 reads the label named StatusPanel0, index 1 reads StatusPanel1, and so on.
  QString Panel(int i) {
    return window_->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text();
  }
  static QString ClipboardText() { return QGuiApplication::clipboard()->text(); }
  // An empty array means either that no hint entry is present or that the clipboard has no MIME
  // data at all.
  static QByteArray SecretHint() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr ? QByteArray()
                           : data->data(QString::fromLatin1(kPasswordManagerHintFormat));
  }
};

// Takes one record through every copy path and checks that the hint is attached only while the
// clipboard holds a password.
TEST_F(QuickActionsWindowTest, CopiesReachTheClipboardWithTheSecretHintOnPasswordsOnly) {
  UnlockBook();
  // The fake browser records the addresses that btnUrl opens. It is unset at the end because it
  // lives on this test's stack.
  brindle::test::TFakeBrowser browser;
  window_->SetBrowser(&browser);
  SelectCell(QStringLiteral("abacus club"), 3);
  // The grid shows stars; the copy carries the password.
  ASSERT_EQ(Grid()->currentIndex().data().toString(), QStringLiteral("******"));

  // The copy from column 3 carries the clear password pw-one, not the stars shown in the cell.
  Trigger("btnCopyPass");
  EXPECT_EQ(ClipboardText(), QStringLiteral("pw-one"));
  EXPECT_EQ(SecretHint(), QByteArray("secret"));
  EXPECT_EQ(Panel(kStatusPanelMessage), QStringLiteral("Password Copied to Clipboard"));

  // The user-name copy replaces the clipboard content, and the hint from the password copy does
  // not carry over.
  Trigger("btnCopyUser");
  EXPECT_EQ(ClipboardText(), QStringLiteral("ann"));
  EXPECT_TRUE(SecretHint().isEmpty());

  // popUpCopy copies the current cell. On the masked column it copies the clear password and
  // reports on the file panel.
  Trigger("popUpCopy");
  EXPECT_EQ(ClipboardText(), QStringLiteral("pw-one"));
  EXPECT_EQ(SecretHint(), QByteArray("secret"));
  EXPECT_EQ(Panel(kStatusPanelFile), QStringLiteral("Password Copied"));

  // With column 1 current, the same popup action copies the item name and names it in the status
  // text.
  SelectCell(QStringLiteral("abacus club"), 1);
  Trigger("popUpCopy");
  EXPECT_EQ(ClipboardText(), QStringLiteral("abacus club"));
  EXPECT_TRUE(SecretHint().isEmpty());
  EXPECT_EQ(Panel(kStatusPanelFile), QStringLiteral("abacus club copied to clipboard"));

  // btnUrl both copies the address and hands it to the browser.
  Trigger("btnUrl");
  EXPECT_EQ(ClipboardText(), QStringLiteral("https://abacus.example"));
  EXPECT_EQ(browser.opened, std::vector<std::string>{"https://abacus.example"});
  window_->SetBrowser(nullptr);
}

TEST_F(QuickActionsWindowTest, ClearTimerEmptiesTheClipboard) {
  // A one-second clear time. The loop polls every 50 ms for up to 10 s, so a slow run only fails
  // if the timer never fires.
  UnlockBook("ClipboardClearSeconds=1\n");
  // Column 0 is current, yet btnCopyPass still copies that row's password.
  SelectCell(QStringLiteral("ABC savings"), 0);
  Trigger("btnCopyPass");
  ASSERT_EQ(ClipboardText(), QStringLiteral("pw-two"));
  const QDeadlineTimer deadline(10000);
  while (!ClipboardText().isEmpty() && !deadline.hasExpired()) QTest::qWait(50);
  EXPECT_TRUE(ClipboardText().isEmpty());
}

TEST_F(QuickActionsWindowTest, ViewDetailsShowsTheFourLinesInThePopupHint) {
  UnlockBook();
  SelectCell(QStringLiteral("abacus club"), 0);
  // The popup hint lists category, item name, user name and URL, one per line with aligned labels.
  Trigger("popUpView");
  auto* hint = window_->findChild<QLabel*>(QStringLiteral("PopupHint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text(), QStringLiteral("Category : Forums\nItem Name: abacus club\n"
                                         "User Name: ann\nURL      : https://abacus.example"));
  EXPECT_EQ(hint->font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(hint->font().pointSize(), 10);
  EXPECT_LE(hint->width(), 300);
}

TEST_F(QuickActionsWindowTest, GeneratorOptionsWindowStoresWhatIsConfirmed) {
  // Stores a length of 40 beforehand, which the window has to deal with when it opens.
  UnlockBook("plength=40\n");
  Trigger("menu_item_setpasswordlenght");
  // The window is found as a child of the main window, so it is parented there.
  auto* window = window_->findChild<TGenOptionsWindow*>(QStringLiteral("FormGenOptions"));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(window->isModal());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Random Password Generator"));
  auto* length = window->findChild<QSpinBox*>(QStringLiteral("NxSpinEdit1"));
  // Nothing stored for the classes: all four on; a length the box cannot show: 6.
  EXPECT_EQ(length->value(), 6);
  for (const char* name : {"chkboxCaseUpper", "chkboxCaseLower", "chkboxAlpha", "chkboxSpecial"}) {
    EXPECT_TRUE(window->findChild<QCheckBox*>(QString::fromLatin1(name))->isChecked()) << name;
  }
  // A second click on the menu item brings the same window forward.
  Trigger("menu_item_setpasswordlenght");
  // The second trigger does not create another TGenOptionsWindow.
  EXPECT_EQ(window_->findChildren<TGenOptionsWindow*>().size(), 1);

  // setValue clamps to the box's range: 3 becomes 4 and 31 becomes 30, so lengths run from 4 to
  // 30.
  length->setValue(3);
  EXPECT_EQ(length->value(), 4);
  length->setValue(31);
  EXPECT_EQ(length->value(), 30);
  // Typed digits count; a paste is refused.
  QLineEdit* typed = length->findChild<QLineEdit*>();
  // Selecting all first makes the typed 12 replace the value; the pasted 9 then leaves the text at
  // 12.
  typed->selectAll();
  QTest::keyClicks(typed, "12");
  QGuiApplication::clipboard()->setText(QStringLiteral("9"));
  QTest::keySequence(typed, QKeySequence::Paste);
  EXPECT_EQ(typed->text(), QStringLiteral("12"));
  // Unchecking lower case and special leaves upper and alpha on, which the commit stores as
  // "1010", one digit per box in the order upper, lower, alpha, special.
  QTest::mouseClick(window->findChild<QCheckBox*>(QStringLiteral("chkboxCaseLower")),
                    Qt::LeftButton);
  QTest::mouseClick(window->findChild<QCheckBox*>(QStringLiteral("chkboxSpecial")), Qt::LeftButton);

  // The test folder is passed as the place to save to when no screenshot folder is set.
  const QPixmap shot = window->grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(ScreenshotPath(dir_.Path().string(), "generator-window.png")));

  // QPointer turns null if commit deletes the window, so the last check holds whether the window
  // is closed or deleted.
  QPointer<TGenOptionsWindow> alive(window);
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("BitBtnCommit")),
                    Qt::LeftButton);
  EXPECT_EQ(settings_.ReadGenForOptions(), "1010");
  EXPECT_EQ(settings_.ReadPasswordLength(), 12);
  // Flushes posted deferred deletes, so a deleteLater from commit has run before the pointer is
  // read.
  QTest::qWait(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull() || !alive->isVisible());
}

}  // namespace
}  // namespace brindle::qt::test
