// Qt message boxes and termination.

#include "app/ui/qt/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace brindle::qt {

// Prefers the active modal widget, so a box raised while the unlock window stands over the hidden
// main window appears above it; a hidden parent yields no owner at all.
QWidget* TQtMessageView::Owner() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (parent_ != nullptr && parent_->isVisible()) return parent_;
  return nullptr;
}

void TQtMessageView::ShowMessage(TMessageKind kind, const std::string& text,
                                 const std::string& caption) {
  // An empty caption falls back to the application's name.
  const QString title =
      caption.empty() ? QApplication::applicationName() : QString::fromStdString(caption);
  QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                  title, QString::fromStdString(text), QMessageBox::Ok, Owner());
  box.setObjectName(kind == TMessageKind::Error ? QStringLiteral("ErrorBox")
                                                : QStringLiteral("InformationBox"));
  box.exec();
}

bool TQtMessageView::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, Owner());
  box.setObjectName(QStringLiteral("QuestionBox"));
  // Any result but the Yes button, a closed box included, counts as No.
  return box.exec() == QMessageBox::Yes;
}

void TQtApplicationView::Terminate() {
  // Recorded before exiting, because a call made before the main loop starts has no loop to leave,
  // and the program entry checks this flag instead.
  terminated_ = true;
  QCoreApplication::exit(0);
}

}  // namespace brindle::qt
