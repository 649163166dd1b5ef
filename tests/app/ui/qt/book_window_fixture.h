// Shared by the tests that drive the real windows on the offscreen platform: answering a modal
// window that a call is about to open, finding named children, typing, where screenshots go,
// and the fixture of a main window over a password file of invented records.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/app_test_support.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/settings.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "dataset/table.h"
#include "engine/file/database.h"
#include "qt_test_app.h"

namespace brindle::qt::test {

// Runs `step` once the modal window named `name` is the visible active modal one (polls, since
// it appears inside the call the test makes next).
inline void WhenModalShows(const QString& name, std::function<void(QDialog&)> step) {
  auto* timer = new QTimer(&TestApplication());
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, name, step] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != name || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    step(*dialog);
  });
  timer->start();
}

template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Replaces the text of a line edit as a user would.
inline void Type(QLineEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

// Where a screenshot named `name` goes: BRINDLE_SCREENSHOT_DIR when set, else `fallbackDir`.
inline QString ScreenshotPath(const std::string& fallbackDir, const char* name) {
  QString dir = qEnvironmentVariable("BRINDLE_SCREENSHOT_DIR");
  if (dir.isEmpty()) dir = QString::fromStdString(fallbackDir);
  return QDir(dir).filePath(QString::fromLatin1(name));
}

// Saves a picture of `window` where ScreenshotPath says.
inline void SaveScreenshot(QWidget& window, const std::string& fallbackDir, const char* name) {
  const QPixmap shot = window.grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(ScreenshotPath(fallbackDir, name)));
}

// The texts of column `column` of every row.
inline QStringList Column(QAbstractItemModel* model, int column) {
  QStringList values;
  for (int r = 0; r < model->rowCount(); ++r) values << model->index(r, column).data().toString();
  return values;
}

// A main window with settings of its own in a fresh folder.
class TBookWindowTest : public brindle::test::SettingsFileTest {
 protected:
  TBookWindowTest() { InitSealingKey(); }

  std::string BookPath() const { return dir_.File("book.vlm"); }
  // Writes the sample records to BookPath() under `password`, has the settings open that file
  // at the start (with `extraIni`, lines of [misc]), starts the window and unlocks the file
  // through the unlock window; a valid `size` is the window's size before it shows.
  void UnlockBook(const char* password, const std::string& extraIni = "", QSize size = QSize()) {
    const std::string path = BookPath();
    password_ = password;
    brindle::test::WriteRecordBook(path, password, brindle::test::SampleRecords());
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n" + extraIni);
    const QString typed = QString::fromUtf8(password);
    WhenModalShows(QStringLiteral("FormAuthenticate"), [typed](QDialog& dialog) {
      QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("editPassword")), typed);
      QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtnOk")), Qt::LeftButton);
    });
    window_->Start();
    if (size.isValid()) window_->resize(size);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // Opens `table` on the book's records through `db`, a connection of the test's own beside the
  // window's, to read back what the window stored.
  void OpenStoredRecords(vlm::TVLMDatabase& db, vlm::TVLMTable& table) const {
    db.SetDatabaseName("readback");
    db.SetDatabaseFileName(BookPath());
    db.SetPassword(password_);
    db.Open();
    table.SetDatabase(&db);
    table.SetTableName("passwds");
    table.Open();
  }
  QTableView* Grid() const { return window_->findChild<QTableView*>(QStringLiteral("DBGrid1")); }

  QApplication& app_ = TestApplication();  // before any widget
  TSettings settings_;
  TQtApplicationView application_;
  std::unique_ptr<TMainWindow> window_ = std::make_unique<TMainWindow>(settings_, application_);

 private:
  std::string password_;  // the book's, from UnlockBook
};

// The size the tests give the main window, enough for the grid to show every column.
inline const QSize kBookWindowSize(760, 420);

}  // namespace brindle::qt::test
