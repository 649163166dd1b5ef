// The export window of the real main window on the offscreen platform, over a password file with
// invented records: "Export to CSV" opens it modally, picked columns show in the preview in the
// order of picking with the passwords masked, "Export" writes the file and the completion box
// comes up, and the window goes. It also takes the README's screenshot of the window (to
// BRINDLE_SCREENSHOT_DIR when set).

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/app_test_support.h"
#include "app/form_main.h"
#include "app/record_book.h"
#include "app/sealing.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "book_window_fixture.h"

namespace brindle::qt::test {
namespace {

constexpr char kPassword[] = "export pass";

using ExportWindowTest = TBookWindowTest;

TEST_F(ExportWindowTest, PicksColumnsPreviewsMaskedAndExports) {
  UnlockBook(kPassword);
  QAction* item = window_->findChild<QAction*>(QStringLiteral("menuItemExport"));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());

  const QString chosen = QString::fromStdString(dir_.File("passwords"));
  QStringList captions, passwords, names;
  QString completion;
  bool stepRan = false;
  WhenModalShows(QStringLiteral("FormExport2"), [&](QWidget& window) {
    stepRan = true;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Export"));
    EXPECT_GE(window.width(), 523);
    EXPECT_GE(window.height(), 545);
    QTest::mouseClick(window.findChild<QCheckBox*>(QStringLiteral("cbItemName")), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QCheckBox*>(QStringLiteral("cbPassword")), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QCheckBox*>(QStringLiteral("chkboxActive")), Qt::LeftButton);
    auto* grid = window.findChild<QTableView*>(QStringLiteral("gridX"));
    QAbstractItemModel* model = grid->model();
    if (model == nullptr) {
      ADD_FAILURE() << "the preview shows nothing";
    } else {
      for (int c = 0; c < model->columnCount(); ++c) {
        captions << model->headerData(c, Qt::Horizontal).toString();
      }
      for (int r = 0; r < model->rowCount(); ++r) {
        names << model->index(r, 0).data().toString();
        passwords << model->index(r, 1).data().toString();
      }
    }
    QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("edtPCheck")),
                     QString::fromLatin1(kPassword));
    // The box is read-only for the user; the save dialog would fill it.
    window.findChild<QLineEdit*>(QStringLiteral("edtFileName"))->setText(chosen);

    const QPixmap shot = window.grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ScreenshotPath(dir_.Path().string(), "export-window.png")));

    WhenModalShows(QStringLiteral("InformationBox"), [&](QWidget& box) {
      EXPECT_EQ(box.windowTitle(), QStringLiteral("Export Complete"));
      completion = static_cast<QMessageBox&>(box).text();
      static_cast<QMessageBox&>(box).accept();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnExport")), Qt::LeftButton);
  });
  item->trigger();

  EXPECT_TRUE(stepRan);
  EXPECT_EQ(captions, (QStringList{"Item Name", "Passwords"}));
  // Active records only, in category order; every password masked.
  EXPECT_EQ(names.size(), 4);
  EXPECT_FALSE(names.contains(QStringLiteral("about town")));
  EXPECT_TRUE(names.contains(QStringLiteral("Zeta loans")));
  for (const QString& shown : passwords) {
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.count(QLatin1Char('*')), shown.size());
  }
  EXPECT_FALSE(passwords.contains(QStringLiteral("pw-one")));
  EXPECT_EQ(completion, QStringLiteral("Export to ") + chosen + QStringLiteral(".csv complete"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("passwords.csv")));
  EXPECT_EQ(window_->findChild<QDialog*>(QStringLiteral("FormExport2")), nullptr);
  EXPECT_TRUE(window_->Form().dbSQL().Active());
}

}  // namespace
}  // namespace brindle::qt::test
