// The program entry of the password book: one instance per user, the sealing key, the main
// window, and the event loop until the main window closes.

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/sealing.h"
#include "app/settings.h"
#include "app/ui/qt/application_style.h"
#include "app/ui/qt/main_window.h"
#include "app/ui/qt/message_box.h"
#include "app/ui/qt/single_instance.h"
#include "engine/tables/database_repair.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brindle"));

  brindle::qt::TSingleInstanceGuard guard(brindle::qt::TSingleInstanceGuard::DefaultSocketPath());
  if (!guard.Claim()) return 0;

  brindle::qt::InstallApplicationStyle(application);
  try {
    // Without a secure random source the master password could not be sealed safely.
    brindle::InitSealingKey();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromUtf8(e.what()));
    return 1;
  }

  // A file that was not closed correctly can be repaired when it is opened.
  vlm::VLMRegisterDatabaseRepair();
  brindle::TSettings settings;
  brindle::qt::TQtApplicationView applicationView;
  brindle::qt::TMainWindow window(settings, applicationView);
  guard.OnActivate = [&window] { window.Activate(); };

  window.Start();
  // The fifth failed unlock at start-up ends the program before the event loop runs.
  if (applicationView.Terminated()) return 0;
  window.show();
  return application.exec();
}
