// The single-instance guard with real processes: a second start of the program finds the
// running one, asks it to come forward and ends without a window; a socket left by a crashed
// instance does not block the next start.

#include "app/ui/qt/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "qt_test_app.h"
#include "support/temp_dir.h"

namespace brindle::qt::test {
namespace {

QCoreApplication& App() {
  return TestApplication();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { App(); }

  // The program under test, with its runtime folder and settings file in the test folder.
  std::unique_ptr<QProcess> Program() {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(BRINDLE_PATH));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Not reopening a file, so a first instance shows its main window and waits.
    env.insert(QStringLiteral("BRINDLE_INI"), QString::fromStdString(dir_.File("brindle.ini")));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return process;
  }
  QString Folder() const { return QString::fromStdString(dir_.Path().string()); }
  QString SocketPath() const { return Folder() + QStringLiteral("/brindle.socket"); }
  void WriteSettings() {
    QFile ini(QString::fromStdString(dir_.File("brindle.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[misc]\nUseLastOpened=1\n");
  }

  vlm::test::TempDir dir_;
};

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToComeForwardAndEnds) {
  WriteSettings();
  TSingleInstanceGuard first(SocketPath());
  int activations = 0;
  first.OnActivate = [&] { ++activations; };
  ASSERT_TRUE(first.Claim());

  auto second = Program();
  second->start();
  ASSERT_TRUE(second->waitForStarted(10000));
  QElapsedTimer clock;
  clock.start();
  while ((second->state() != QProcess::NotRunning || activations == 0) && clock.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    second->waitForFinished(20);
  }
  EXPECT_EQ(second->state(), QProcess::NotRunning);
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, TwoProgramsLeaveOneRunning) {
  WriteSettings();
  auto first = Program();
  first->start();
  ASSERT_TRUE(first->waitForStarted(10000));
  QElapsedTimer clock;
  clock.start();
  while (!QFileInfo::exists(SocketPath()) && clock.elapsed() < 20000) QTest::qWait(20);
  ASSERT_TRUE(QFileInfo::exists(SocketPath())) << "the first program never listened";

  auto second = Program();
  second->start();
  ASSERT_TRUE(second->waitForFinished(20000)) << "the second program kept running";
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);

  // The first one is unaffected and still answers.
  QTest::qWait(200);
  EXPECT_EQ(first->state(), QProcess::Running);
  TSingleInstanceGuard probe(SocketPath());
  EXPECT_FALSE(probe.Claim());

  first->terminate();
  EXPECT_TRUE(first->waitForFinished(10000));
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedInstanceIsReplaced) {
  {
    QFile stale(SocketPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  TSingleInstanceGuard guard(SocketPath());
  int activations = 0;
  guard.OnActivate = [&] { ++activations; };
  EXPECT_TRUE(guard.Claim());

  TSingleInstanceGuard later(SocketPath());
  EXPECT_FALSE(later.Claim());
  QElapsedTimer clock;
  clock.start();
  while (activations == 0 && clock.elapsed() < 5000) QTest::qWait(10);
  EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace brindle::qt::test
