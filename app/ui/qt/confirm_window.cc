// The password reminder's widgets.

#include "app/ui/qt/confirm_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/form_file_new.h"
#include "app/ui/qt/utf8_text.h"

namespace brindle::qt {
namespace {

// Builds each notice line of the dialog: a label in the parent's font made bold, owned by `parent`
// as its Qt child.
QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// The flags keep the dialog fixed in size on Windows, with only a title and a close button, and
// above every other window.
TConfirmWindow::TConfirmWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormConfirm"));
  setWindowTitle(Text(kConfirmCaption));
  setModal(true);

  edtReminder_ = new QLineEdit(this);
  edtReminder_->setObjectName(QStringLiteral("NxEdtReminder"));
  // Read-only, so the user can select and copy the reminder but cannot change it.
  edtReminder_->setReadOnly(true);
  edtReminder_->setAlignment(Qt::AlignCenter);
  edtReminder_->setStyleSheet(QStringLiteral("QLineEdit { background: #c8f0c8; color: black; }"));

  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setObjectName(QStringLiteral("BitBtnOk"));
  // As the default button, Ok is pressed by Enter, which accepts the dialog.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BoldLabel(Text(kConfirmCreated), this));
  layout->addWidget(BoldLabel(Text(kConfirmNoteLine1), this));
  layout->addWidget(BoldLabel(Text(kConfirmNoteLine2), this));
  layout->addSpacing(6);
  layout->addWidget(edtReminder_);
  layout->addSpacing(6);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  setMinimumWidth(340);
}

TConfirmWindow::~TConfirmWindow() {
  // The box held the master password in clear.
  edtReminder_->clear();
}

void TConfirmWindow::SetReminder(const std::string& text) {
  edtReminder_->setText(QString::fromStdString(text));
}

void TConfirmWindow::ShowModal() {
  // The size is settled first so that the centring uses the laid-out frame. With no primary screen
  // the dialog stays where Qt places it. exec blocks until Ok or the close button ends it.
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  exec();
}

}  // namespace brindle::qt
