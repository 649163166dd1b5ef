// The unlock window's widgets and the forwarding of its events to the window logic.

#include "app/ui/qt/authenticate_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/form_authenticate.h"
#include "app/ui/qt/password_box.h"
#include "app/user_action.h"

namespace brindle::qt {

// A fixed-size dialog with only a title and a close box; setModal makes exec block input to the
// other windows.
TAuthenticateWindow::TAuthenticateWindow(TFormAuthenticate& form, TMessageView& messages,
                                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      form_(form),
      messages_(messages) {
  setObjectName(QStringLiteral("FormAuthenticate"));
  setModal(true);

  // The header text is built from the constant's data and size, so it need not end in a null.
  header_ = new QLabel(QString::fromUtf8(kAuthenticateHeader.data(),
                                         static_cast<qsizetype>(kAuthenticateHeader.size())),
                       this);
  header_->setObjectName(QStringLiteral("HeaderPanel"));
  header_->setAlignment(Qt::AlignCenter);
  header_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  header_->setMinimumHeight(36);
  QFont headerFont = header_->font();
  headerFont.setBold(true);
  // The header font is 1.2 times the default: a 9 pt default gives 10.8 pt.
  headerFont.setPointSizeF(headerFont.pointSizeF() * 1.2);
  header_->setFont(headerFont);

  editPassword_ = new TPasswordBox("editPassword", this);
  editPassword_->setToolTip(QStringLiteral("Enter master password and press enter or click go"));
  editPassword_->installEventFilter(this);

  bitBtnOk_ = new QPushButton(QStringLiteral("Go"), this);
  bitBtnOk_->setObjectName(QStringLiteral("BitBtnOk"));
  bitBtnOk_->setToolTip(QStringLiteral("Enter your master password and click Go"));
  // Go is the default button, so Enter in the password box presses it.
  bitBtnOk_->setDefault(true);
  bitBtnOk_->setAutoDefault(true);
  bitBtnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  bitBtnCancel_->setObjectName(QStringLiteral("BitBtnCancel"));
  bitBtnCancel_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bitBtnOk_);
  buttons->addWidget(bitBtnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header_);
  layout->addSpacing(6);
  layout->addWidget(editPassword_);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setMinimumWidth(360);

  connect(bitBtnOk_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormAuthenticate::BitBtnOkClick); });
  connect(bitBtnCancel_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormAuthenticate::BitBtnCancelClick); });
}

// Captures the form's address and the member pointer rather than this, and runs the handler
// through RunUserAction with the message view.
void TAuthenticateWindow::RunHandler(void (TFormAuthenticate::*handler)()) {
  TFormAuthenticate* form = &form_;
  RunUserAction(messages_, [form, handler] { (form->*handler)(); });
}

void TAuthenticateWindow::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TAuthenticateWindow::SetHeaderCaption(const std::string& caption) {
  header_->setText(QString::fromStdString(caption));
}

std::string TAuthenticateWindow::Password() const {
  return editPassword_->Password();
}

bool TAuthenticateWindow::PasswordMasked() const {
  // Only the Password echo mode counts as masked; Normal and any other mode read as unmasked.
  return editPassword_->echoMode() == QLineEdit::Password;
}

void TAuthenticateWindow::SetPasswordMasked(bool masked) {
  editPassword_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void TAuthenticateWindow::FocusPassword() {
  editPassword_->setFocus(Qt::OtherFocusReason);
}

void TAuthenticateWindow::ShowModal() {
  // adjustSize runs first so the frame has its final size before it is centred on the parent's
  // screen, or on the primary screen when there is no parent.
  adjustSize();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (parentWidget() != nullptr && parentWidget()->screen() != nullptr) {
    screen = parentWidget()->screen();
  }
  if (screen != nullptr) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // The flag is cleared on every show, so after a Close the next run again treats Esc as Cancel.
  closing_ = false;
  exec();
}

void TAuthenticateWindow::Close() {
  // Set before done() so that any reject() during the logic's own closing is not taken as Cancel.
  closing_ = true;
  done(QDialog::Rejected);
}

void TAuthenticateWindow::reject() {
  // Closing by the logic goes through done(); everything else that rejects (Esc, the close
  // box) is the user's Cancel.
  if (closing_) return;
  // reject() never calls QDialog::reject, so Esc or the close box alone doesn't close the window;
  // closing is left to the Cancel handler.
  RunHandler(&TFormAuthenticate::BitBtnCancelClick);
}

bool TAuthenticateWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editPassword_ && event->type() == QEvent::MouseButtonDblClick) {
    RunHandler(&TFormAuthenticate::editPasswordDblClick);
    // Consumed, so the box doesn't also select the word under the cursor.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace brindle::qt
