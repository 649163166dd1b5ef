// The master password change window and the mask switch on the real main window, on the
// offscreen platform: "Mask On/Off" shows the passwords after the master password was typed in
// its masked input box; the change window opens beside the main window, takes at most 30
// characters per box, changes the password with its progress bar filling, and the grid comes
// back masked. It also takes the README's screenshot of the change window (to
// BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/app_test_support.h"
#include "app/form_login.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"

namespace brindle::qt::test {
namespace {

constexpr char kPassword[] = "grid pass";
constexpr char kNewPassword[] = "new grid pass";

class LoginWindowTest : public TBookWindowTest {
 protected:
  void UnlockBook() {
    TBookWindowTest::UnlockBook(kPassword, "", kBookWindowSize);
    // Away from the screen's corner, so the change window's place beside it shows.
    window_->move(200, 150);
  }

  QAbstractItemModel* Model() { return Grid()->model(); }
  // The "Pass" cell of the record named `name`.
  QString PassOf(const QString& name) {
    for (int r = 0; r < Model()->rowCount(); ++r) {
      if (Model()->index(r, 1).data().toString() == name)
        return Model()->index(r, 3).data().toString();
    }
    return QStringLiteral("<no such record>");
  }
  void ToggleMask(const QString& answer) {
    WhenModalShows(QStringLiteral("InputPassword"), [answer](QDialog& dialog) {
      auto& input = static_cast<QInputDialog&>(dialog);
      EXPECT_EQ(input.windowTitle(), QStringLiteral("Enter Password"));
      EXPECT_EQ(input.labelText(), QStringLiteral("Password needed to display passwords"));
      EXPECT_EQ(input.textEchoMode(), QLineEdit::Password);
      QTest::keyClicks(input.findChild<QLineEdit*>(), answer);
      input.accept();
    });
    window_->findChild<QAction*>(QStringLiteral("popupItemUnmask"))->trigger();
  }
};

TEST_F(LoginWindowTest, MaskAndChangeOnTheRealWindows) {
  UnlockBook();
  ASSERT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("******"));
  ToggleMask(QStringLiteral("wrong"));
  EXPECT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("******"));
  ToggleMask(QString::fromLatin1(kPassword));
  EXPECT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("pw-one"));
  // Masking again asks nothing: no input box shows.
  window_->findChild<QAction*>(QStringLiteral("popupItemUnmask"))->trigger();
  EXPECT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("******"));
  ToggleMask(QString::fromLatin1(kPassword));
  ASSERT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("pw-one"));

  QPixmap shot;
  bool ran = false;
  WhenModalShows(QStringLiteral("FormLogin"), [&](QDialog& dialog) {
    ran = true;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Change Master Password"));
    EXPECT_EQ(dialog.pos(), window_->frameGeometry().topLeft() + QPoint(120, 0));
    auto* header = dialog.findChild<QLabel*>(QStringLiteral("HeaderPanel"));
    EXPECT_EQ(header->text(), QStringLiteral("Replace Master Password"));
    auto* current = dialog.findChild<QLineEdit*>(QStringLiteral("LMDEditCPW"));
    auto* next = dialog.findChild<QLineEdit*>(QStringLiteral("EditNewPW"));
    auto* confirm = dialog.findChild<QLineEdit*>(QStringLiteral("EditConfirmPW"));
    auto* change = dialog.findChild<QPushButton*>(QStringLiteral("BitBtnChangePassword"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("BitBtnCancel"));
    auto* progress = dialog.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    ASSERT_TRUE(current && next && confirm && change && cancel && progress);
    EXPECT_TRUE(current->hasFocus());
    EXPECT_EQ(next->echoMode(), QLineEdit::Password);
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("Cancel password changing"));
    // At most 30 characters, counted as code points.
    QTest::keyClicks(next, QString(31, QLatin1Char('x')));
    EXPECT_EQ(next->text().size(), 30);
    next->clear();

    QTest::keyClicks(current, QString::fromLatin1(kPassword));
    QTest::keyClicks(next, QString::fromLatin1(kNewPassword));
    QTest::keyClicks(confirm, QString::fromLatin1(kNewPassword));
    QTest::mouseClick(change, Qt::LeftButton);
    EXPECT_EQ(header->text(), QStringLiteral("Password successfully changed"));
    EXPECT_EQ(progress->value(), 100);
    EXPECT_FALSE(change->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("Done"));
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("Click to close"));
    EXPECT_FALSE(current->isEnabled());
    shot = dialog.grab();
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  window_->findChild<QAction*>(QStringLiteral("menuItemPassword"))->trigger();
  ASSERT_TRUE(ran);
  EXPECT_EQ(UnsealText(window_->Form().SealedMasterPassword()), kNewPassword);
  // The list is back, masked, and the mask now wants the new password.
  ASSERT_EQ(Model()->rowCount(), 4);
  EXPECT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("******"));
  ToggleMask(QString::fromLatin1(kPassword));
  EXPECT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("******"));
  ToggleMask(QString::fromLatin1(kNewPassword));
  EXPECT_EQ(PassOf(QStringLiteral("abacus club")), QStringLiteral("pw-one"));

  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(ScreenshotPath(dir_.Path().string(), "password-window.png")));
}

}  // namespace
}  // namespace brindle::qt::test
