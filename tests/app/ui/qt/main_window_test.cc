// The real Qt windows on the offscreen platform: unlocking a password file made by the engine
// through the unlock window, a wrong password, the fifth one, the password box, the menus and
// status bar as designed, placement restored into the desktop, and the unlock window's
// screenshot for the README (written to BRINDLE_SCREENSHOT_DIR when it is set).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>

#include "app/app_test_support.h"
#include "app/form_main.h"
#include "app/password_file.h"
#include "app/sealing.h"
#include "app/ui/qt/application_style.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "engine/file/database.h"
#include "qt_test_app.h"

namespace brindle::qt::test {
namespace {

using brindle::test::SettingsFileTest;

// Tests the real main window's start-up through its unlock window. Each test writes the settings
// file that Start reads and, where needed, makes a password file with kPassword. It registers a
// step with WhenUnlockWindowShows and then calls Start; the unlock window appears modally inside
// Start, and the step runs inside its loop. The fixture creates the application before any widget
// and shares one settings object and one application view with the window; the view's Terminated
// flag records whether the program was told to end. The remaining tests check the no-file layout,
// menus, placement, the about window and the screenshot.
constexpr char kPassword[] = "s3cret pass";

QApplication& App() {
  return TestApplication();
}

// Runs `step` once the unlock window is shown modally (it polls, since the window appears
// inside the call that the test makes next).
void WhenUnlockWindowShows(std::function<void(QDialog&)> step) {
  // Parented to the application, so the timer outlives this function and keeps firing inside
  // Start's modal loop; deleteLater removes it once the step has run.
  auto* timer = new QTimer(&App());
  // Polls every 10 ms. The timer only fires while an event loop runs, which here is the unlock
  // window's own modal loop.
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // No modal window yet, or a different one, leaves the timer running so it polls again on the
    // next tick.
    if (dialog == nullptr || dialog->objectName() != QStringLiteral("FormAuthenticate")) return;
    // Stopped before the step runs, so another timeout during the step's own clicks and nested
    // loops cannot start the step a second time.
    timer->stop();
    timer->deleteLater();
    step(*dialog);
  });
  timer->start();
}

// Clears first so that a second call on the same dialog types a fresh password instead of adding
// to the last one.
void TypeAndGo(QDialog& dialog, const QString& password) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editPassword"));
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, password);
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtnOk")), Qt::LeftButton);
}

// The header label holds the prompt at first and the attempt count after a wrong password.
QString Header(QDialog& dialog) {
  return dialog.findChild<QLabel*>(QStringLiteral("HeaderPanel"))->text();
}

// Where screenshots go: BRINDLE_SCREENSHOT_DIR when set, else the test's folder.
QString ScreenshotPath(const std::string& fallbackDir, const char* name) {
  QString dir = qEnvironmentVariable("BRINDLE_SCREENSHOT_DIR");
  if (dir.isEmpty()) dir = QString::fromStdString(fallbackDir);
  // With the variable unset, fallbackDir "/tmp/t" and name "unlock-window.png", this gives
  // "/tmp/t/unlock-window.png".
  return QDir(dir).filePath(QString::fromLatin1(name));
}

class MainWindowTest : public SettingsFileTest {
 protected:
  // The sealing key is set up before anything is sealed; the tests later unseal the window's
  // stored master password to compare it.
  MainWindowTest() { InitSealingKey(); }

  std::string MakePasswordFile() {
    std::string path = dir_.File("book.vlm");
    // Made through the engine with kPassword, so only that password unlocks it.
    CreatePasswordFile(path, kPassword);
    return path;
  }
  void StartWithLastFile(const std::string& path) {
    // UseLastOpened=2 together with LastOpenedDb makes Start reopen this file and so show the
    // unlock window; tests that write UseLastOpened=1 instead start with no file and no unlock
    // window.
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
  }

  QToolBar* ToolBar() { return window_->findChild<QToolBar*>(QStringLiteral("ToolBar1")); }
  QMenu* SettingsMenu() { return window_->findChild<QMenu*>(QStringLiteral("menuSettings")); }
  QWidget* Grid() { return window_->findChild<QWidget*>(QStringLiteral("DBGrid1")); }
  QLabel* StatusPanel(int i) {
    return window_->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
  }

  QApplication& app_ = App();  // before any widget
  TSettings settings_;
  TQtApplicationView application_;
  // Built last from settings_ and application_, which are declared above it; members are
  // constructed in declaration order, so moving this line up would hand the window unbuilt
  // objects.
  std::unique_ptr<TMainWindow> window_ = std::make_unique<TMainWindow>(settings_, application_);
};

TEST_F(MainWindowTest, RightPasswordOpensTheFileAndEnablesTheWindow) {
  std::string path = MakePasswordFile();
  StartWithLastFile(path);
  QString title, header;
  bool mainVisibleDuringUnlock = true;
  WhenUnlockWindowShows([&](QDialog& dialog) {
    title = dialog.windowTitle();
    header = Header(dialog);
    // Read inside the step: the main window must stay hidden while the unlock window is up.
    mainVisibleDuringUnlock = window_->isVisible();
    TypeAndGo(dialog, QString::fromLatin1(kPassword));
  });
  window_->Start();

  // The unlock window's title is the full path of the file being opened.
  EXPECT_EQ(title, QString::fromStdString(path));
  EXPECT_EQ(header, QStringLiteral("Please enter master password"));
  EXPECT_FALSE(mainVisibleDuringUnlock);
  // No modal widget left shows that the unlock window closed after the right password.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Brindle"));
  EXPECT_TRUE(ToolBar()->isEnabled());
  EXPECT_TRUE(SettingsMenu()->menuAction()->isEnabled());
  EXPECT_TRUE(Grid()->isEnabled());
  // The third status panel shows the open file's path.
  EXPECT_EQ(StatusPanel(2)->text(), QString::fromStdString(path));
  EXPECT_TRUE(window_->Form().db2().Connected());
  EXPECT_EQ(UnsealText(window_->Form().SealedMasterPassword()), kPassword);
  EXPECT_FALSE(application_.Terminated());
}

TEST_F(MainWindowTest, WrongPasswordShowsTheAttemptInTheHeader) {
  std::string path = MakePasswordFile();
  StartWithLastFile(path);
  QStringList headers;
  bool stillOpen = false;
  WhenUnlockWindowShows([&](QDialog& dialog) {
    // Both wrong tries happen in the same open window; TypeAndGo clears the box between them.
    TypeAndGo(dialog, QStringLiteral("not it"));
    headers << Header(dialog);
    TypeAndGo(dialog, QStringLiteral("nor this"));
    headers << Header(dialog);
    stillOpen = dialog.isVisible();
    QTest::keyClick(&dialog, Qt::Key_Escape);  // Esc is Cancel
  });
  window_->Start();

  // Two spaces stand between "Attempt" and the number, exactly as the header shows it.
  EXPECT_EQ(headers, (QStringList{QStringLiteral("Attempt  1"), QStringLiteral("Attempt  2")}));
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(window_->Form().db2().Connected());
  // Cancel leaves the no-file layout.
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle(),
            QStringLiteral("Use the file menu to create a new or open an existing password file!"));
  // The no-file layout resizes the window to 500 by 300.
  EXPECT_EQ(window_->size(), QSize(500, 300));
  EXPECT_FALSE(ToolBar()->isEnabled());
  EXPECT_FALSE(SettingsMenu()->menuAction()->isEnabled());
  EXPECT_FALSE(Grid()->isEnabled());
}

TEST_F(MainWindowTest, FifthWrongPasswordEndsTheProgramBeforeTheEventLoop) {
  std::string path = MakePasswordFile();
  StartWithLastFile(path);
  QString lastHeader;
  WhenUnlockWindowShows([&](QDialog& dialog) {
    // Five wrong passwords in one window; the fifth ends the unlock window's loop and marks the
    // application as terminated.
    for (int i = 1; i <= 5; ++i) TypeAndGo(dialog, QStringLiteral("wrong %1").arg(i));
    lastHeader = Header(dialog);
  });
  window_->Start();  // returns because the unlock window's loop was ended

  EXPECT_TRUE(application_.Terminated());
  EXPECT_EQ(lastHeader, QStringLiteral("Attempt  5"));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(window_->Form().db2().Connected());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The request to end is pending for the next loop; run one so later tests start clean.
  QTimer::singleShot(0, &App(), [] { QCoreApplication::exit(0); });
  // The exit is posted before exec, so this loop ends on its first pass and also takes up the end
  // request left pending.
  QCoreApplication::exec();
}

TEST_F(MainWindowTest, PasswordBoxTakesThirtyCharactersMaskedUntilDoubleClicked) {
  std::string path = MakePasswordFile();
  StartWithLastFile(path);
  QString typed, wide;
  bool masked = false, unmasked = false, remasked = false, goIsDefault = false;
  WhenUnlockWindowShows([&](QDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("editPassword"));
    // Types 35 characters; the box keeps 30, as checked after Start.
    QTest::keyClicks(edit, QString(35, QLatin1Char('k')));
    typed = edit->text();
    // Thirty characters outside the basic plane are sixty UTF-16 units, still thirty.
    edit->clear();
    QString thirty;
    for (int i = 0; i < 30; ++i) thirty += QString::fromUcs4(U"\U0001F511", 1);
    edit->insert(thirty);
    // The "x" would be the 31st code point and is refused, so wide stays at 30 code points, which
    // is 60 UTF-16 units.
    edit->insert(QStringLiteral("x"));
    wide = edit->text();
    masked = edit->echoMode() == QLineEdit::Password;
    // A double click switches the echo mode; the second double click puts the mask back.
    QTest::mouseDClick(edit, Qt::LeftButton);
    unmasked = edit->echoMode() == QLineEdit::Normal;
    QTest::mouseDClick(edit, Qt::LeftButton);
    remasked = edit->echoMode() == QLineEdit::Password;
    goIsDefault = dialog.findChild<QPushButton*>(QStringLiteral("BitBtnOk"))->isDefault();
    // Cancel closes the unlock window so that Start returns and the checks below run.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtnCancel")),
                      Qt::LeftButton);
  });
  window_->Start();

  EXPECT_EQ(typed, QString(30, QLatin1Char('k')));
  EXPECT_EQ(wide.toUcs4().size(), 30);
  EXPECT_EQ(wide.size(), 60);
  EXPECT_TRUE(masked);
  EXPECT_TRUE(unmasked);
  EXPECT_TRUE(remasked);
  EXPECT_TRUE(goIsDefault);
}

TEST_F(MainWindowTest, MenusToolbarPagesAndStatusBarAsDesigned) {
  // Start without reopening, so the window comes up with no file open.
  WriteIni("[misc]\nUseLastOpened=1\n");
  window_->Start();
  window_->show();
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Brindle"));
  EXPECT_EQ(window_->minimumSize(), QSize(450, 200));

  struct TItem {
    const char* name;
    const char* text;
    bool enabled;
  };
  // Each action by object name, with its caption and its enabled state when no file is open: only
  // "Export to CSV" is off.
  const TItem items[] = {
      {"menuItemOpen", "Open Password File", true},
      {"Createpasswordfile1", "New Password File", true},
      {"menuItemExport", "Export to CSV", false},
      {"menuItemExit", "Exit", true},
      {"menuItemOpenLastUsed", "Open Last Used Data File", true},
      {"menuItemFont", "Change Font", true},
      {"Managecategories1", "Manage Categories", true},
      {"ManageInActive1", "Manage Archived Records", true},
      {"menuItemPassword", "Change Master Password", true},
      {"menu_item_setpasswordlenght", "Password Generator Options", true},
      {"menuItemAbout", "About", true},
      {"btnAddEdit", "Add or Edit", true},
      {"btnCopyUser", "Copy User", true},
      {"btnCopyPass", "Copy Pass", true},
      {"btnUrl", "Url", true},
  };
  for (const TItem& item : items) {
    auto* action = window_->findChild<QAction*>(QString::fromLatin1(item.name));
    // The streamed name shows which action is missing, and ASSERT stops at the first missing one.
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), QString::fromLatin1(item.text)) << item.name;
    EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
  }
  QStringList menus;
  for (QAction* action : window_->menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"File", "Settings", "Help"}));
  EXPECT_TRUE(window_->findChild<QAction*>(QStringLiteral("menuItemOpenLastUsed"))->isCheckable());
  EXPECT_EQ(window_->findChild<QAction*>(QStringLiteral("btnUrl"))->toolTip(),
            QStringLiteral("Launch's default browser to selected item's URL"));

  auto* top = window_->findChild<QCheckBox*>(QStringLiteral("chkboxTop"));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->text(), QStringLiteral("Top"));
  EXPECT_EQ(top->toolTip(), QStringLiteral("Check to make form topmost"));
  EXPECT_EQ(window_->findChild<QLineEdit*>(QStringLiteral("Edit1"))->toolTip(),
            QStringLiteral("Filter by item name"));

  auto* pages = window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
  EXPECT_EQ(pages->tabText(0), QStringLiteral("Grid"));
  EXPECT_EQ(pages->tabText(1), QStringLiteral("Memo"));

  // The first two status panels have fixed widths; the third is only bounded from below.
  EXPECT_EQ(StatusPanel(0)->width(), 150);
  EXPECT_EQ(StatusPanel(1)->width(), 100);
  EXPECT_GE(StatusPanel(2)->width(), 50);
  EXPECT_EQ(StatusPanel(1)->text(), QStringLiteral("Filter:OFF"));

  // Hints come after 200 ms; masked boxes show "*".
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 200);
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');

  // Start-up without reopening: no file, so the file controls are off.
  EXPECT_FALSE(ToolBar()->isEnabled());

  // The stay-on-top style follows the box; the window stays shown.
  window_->SetControlEnabled(TMainControl::ToolBar1, true);
  // The clicks below need the window shown and exposed on the offscreen screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // Clicks 6 pixels from the box's left edge at half its height; the second identical click
  // toggles the flag back off.
  QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(6, top->height() / 2));
  EXPECT_TRUE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window_->isVisible());
  QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(6, top->height() / 2));
  EXPECT_FALSE(window_->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainWindowTest, StoredPlacementIsKeptOnTheDesktopAndSavedOnHide) {
  // The screen area available for windows, which is the area the restored placement must fit into.
  QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  // Wider than the desktop and starting left of it.
  WriteIni("[misc]\nUseLastOpened=1\n[Common]\nFormMain=200,0,1,-300,10," +
           std::to_string(desktop.width() + 500) + ",310\n");
  window_->Start();
  window_->show();
  QRect placed = window_->geometry();
  // Pulled back inside the desktop: the left edge is at or right of the desktop's left edge, and
  // the right edge is within the desktop; the stored height of 300 is kept.
  EXPECT_GE(placed.left(), desktop.left());
  EXPECT_LE(placed.x() + placed.width(), desktop.x() + desktop.width());
  EXPECT_EQ(placed.height(), 300);

  window_->setGeometry(20, 30, 600, 400);
  window_->hide();
  // Hiding writes the placement back: geometry at (20, 30) with size 600 by 400 gives right 620
  // and bottom 430, and the first three numbers stay as read.
  EXPECT_EQ(settings_.Ini().ReadString("Common", "FormMain", ""), "200,0,1,20,30,620,430");
}

TEST_F(MainWindowTest, AboutWindowOpensOnce) {
  WriteIni("[misc]\nUseLastOpened=1\n");
  window_->Start();
  window_->show();
  window_->findChild<QAction*>(QStringLiteral("menuItemAbout"))->trigger();
  // The second trigger must bring up no second about window; the count by object name below checks
  // this.
  window_->findChild<QAction*>(QStringLiteral("menuItemAbout"))->trigger();
  QList<QDialog*> abouts = window_->findChildren<QDialog*>(QStringLiteral("FormAbout"));
  ASSERT_EQ(abouts.size(), 1);
  QDialog* about = abouts.front();
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(about->windowTitle(), QStringLiteral("About Brindle"));
  EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("lblHeader"))->text(),
            QStringLiteral("Brindle v1.0.0"));
  EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("lblWebsite"))->toolTip(),
            QStringLiteral("Link opens your browser to Feedback page"));
  auto* done = about->findChild<QPushButton*>(QStringLiteral("btnDone"));
  EXPECT_EQ(done->text(), QStringLiteral("Done"));
  EXPECT_EQ(done->toolTip(), QStringLiteral("Close the about window"));
  QTest::mouseClick(done, Qt::LeftButton);
  // Done hides the window rather than leaving it open.
  EXPECT_FALSE(about->isVisible());
}

TEST_F(MainWindowTest, Screenshots) {
  std::string path = MakePasswordFile();
  StartWithLastFile(path);
  QPixmap unlock;
  WhenUnlockWindowShows([&](QDialog& dialog) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("editPassword")),
                     QString::fromLatin1(kPassword));
    // Grabbed after typing, so the shot shows the filled, masked box, and before OK closes the
    // window.
    unlock = dialog.grab();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtnOk")), Qt::LeftButton);
  });
  window_->Start();

  ASSERT_FALSE(unlock.isNull());
  // Falls back to the test's own folder when BRINDLE_SCREENSHOT_DIR is unset.
  EXPECT_TRUE(unlock.save(ScreenshotPath(dir_.Path().string(), "unlock-window.png")));
}

}  // namespace
}  // namespace brindle::qt::test
