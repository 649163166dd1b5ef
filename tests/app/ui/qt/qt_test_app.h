// The one QApplication of the Qt test program, made on first use with the program's style
// and name, whichever test runs first.
#pragma once

#include <QApplication>

#include "app/ui/qt/application_style.h"

namespace brindle::qt::test {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "test_app_qt";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brindle"));
    InstallApplicationStyle(*created);
    return created;
  }();
  return *app;
}

}  // namespace brindle::qt::test
