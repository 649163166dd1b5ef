// The new-password-file window and the reminder on the offscreen platform: the menu item opens
// one window, a created book opens in the main window with the reminder showing the password,
// and the screenshots of both windows for the README (to BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/app_test_support.h"
#include "app/form_main.h"
#include "app/sealing.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"

namespace brindle::qt::test {
namespace {

// Tests the new-password-file window, opened from the main window's menu action. The fixture finds
// that window by object name and triggers the action. The test fills in the folder, name and both
// passwords, then presses create. It answers the reminder that then shows modally, and checks the
// created file, the file the main window now has open, and the two saved screenshots. The reminder
// step is registered before the create click because the reminder shows inside that click.
class FileNewWindowTest : public TBookWindowTest {
 protected:
  // Looks the window up by object name among the main window's children, so it gives null while no
  // such window exists.
  QDialog* FileNewWindow() { return window_->findChild<QDialog*>(QStringLiteral("FormFileNew")); }
  void ChooseNewPasswordFile() {
    window_->findChild<QAction*>(QStringLiteral("Createpasswordfile1"))->trigger();
  }
};

TEST_F(FileNewWindowTest, CreatesAndOpensTheBookAndShowsTheReminder) {
  window_->Start();
  ChooseNewPasswordFile();
  ChooseNewPasswordFile();  // the open window only comes forward
  QDialog* form = FileNewWindow();
  ASSERT_NE(form, nullptr);
  // Counting by object name shows that the second trigger above made no second window.
  EXPECT_EQ(window_->findChildren<QDialog*>(QStringLiteral("FormFileNew")).size(), 1);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Create new password file"));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* path = form->findChild<QLineEdit*>(QStringLiteral("LMDBrowseEditPath"));
  auto* pw = form->findChild<QLineEdit*>(QStringLiteral("LMDEditPW"));
  auto* confirm = form->findChild<QLineEdit*>(QStringLiteral("LMDEditConFirm"));
  ASSERT_TRUE(path && pw && confirm);
  EXPECT_TRUE(path->isReadOnly());
  EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
  EXPECT_EQ(confirm->echoMode(), QLineEdit::Password);

  // The path box is read-only for the user, so the folder is set directly instead of typed.
  path->setText(QString::fromStdString(dir_.Path().string()));
  QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("LMDEditDbName")), "family book");
  QTest::keyClicks(pw, "horse battery 7");
  QTest::keyClicks(confirm, "horse battery 7");
  // Grabbed before create while the boxes still hold what was typed; after creation the password
  // box is cleared, as checked below.
  QPixmap fileNewShot = form->grab();

  QString reminder;
  QPixmap reminderShot;
  // Registered before the click below, because the reminder shows modally inside that click and
  // the step must already be waiting for it.
  WhenModalShows(QStringLiteral("FormConfirm"), [&](QDialog& dialog) {
    reminder = dialog.findChild<QLineEdit*>(QStringLiteral("NxEdtReminder"))->text();
    reminderShot = dialog.grab();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtnOk")), Qt::LeftButton);
  });
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BitBtnCreateDb")),
                    Qt::LeftButton);

  // The file is the typed name plus ".vlm" in the chosen folder: "family book" in the test folder
  // gives "family book.vlm".
  const std::string file = dir_.File("family book.vlm");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(reminder, QStringLiteral("horse battery 7"));
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(pw->text().isEmpty());
  EXPECT_TRUE(window_->Form().db2().Connected());
  EXPECT_EQ(window_->Form().CurrentFileName(), file);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Brindle"));

  // The saves come last, after every check on the windows, so a failed grab stops the test before
  // anything is written.
  ASSERT_FALSE(fileNewShot.isNull());
  ASSERT_FALSE(reminderShot.isNull());
  EXPECT_TRUE(fileNewShot.save(ScreenshotPath(dir_.Path().string(), "new-file-window.png")));
  EXPECT_TRUE(reminderShot.save(ScreenshotPath(dir_.Path().string(), "reminder-window.png")));
}

}  // namespace
}  // namespace brindle::qt::test
