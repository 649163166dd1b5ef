// The master password change window's widgets and the forwarding of their events to its logic.

#include "app/ui/qt/login_window.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/form_login.h"
#include "app/ui/authenticate_view.h"
#include "app/ui/qt/header_panel.h"
#include "app/ui/qt/password_box.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"

namespace brindle::qt {
namespace {

// Builds one password box with its object name, a Latin-1 tooltip and a 220-pixel minimum width.
// The dialog is its Qt parent, so the box is deleted together with the dialog.
TPasswordBox* PasswordBox(const char* name, const char* hint, QWidget* parent) {
  auto* edit = new TPasswordBox(name, parent);
  edit->setToolTip(QString::fromLatin1(hint));
  edit->setMinimumWidth(220);
  return edit;
}

}  // namespace

// The flags give a title bar without the system buttons (CustomizeWindowHint with only
// WindowTitleHint), a fixed size and a place above other windows. form_ and messages_ are held as
// references, so both must outlive this window.
TLoginWindow::TLoginWindow(TFormLogin& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      form_(form),
      messages_(messages) {
  setObjectName(QStringLiteral("FormLogin"));
  setWindowTitle(Text(kLoginCaption));
  setModal(true);

  header_ = MakeHeaderLabel(Text(kLoginHeader), this);

  // The boxes are created in the order current, new, confirm, and Qt's default focus chain follows
  // creation order, so Tab moves through them top to bottom and then on to the buttons.
  editCurrent_ = PasswordBox("LMDEditCPW", "Type current file password here", this);
  editNew_ = PasswordBox("EditNewPW", "Enter password here", this);
  editConfirm_ = PasswordBox("EditConfirmPW", "Confirm password here", this);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(true);

  // Change is the default button, so Enter in any box presses it. Cancel is not auto-default, so
  // focusing it does not take Enter away from Change.
  bitBtnChangePassword_ = new QPushButton(QStringLiteral("Change"), this);
  bitBtnChangePassword_->setObjectName(QStringLiteral("BitBtnChangePassword"));
  bitBtnChangePassword_->setToolTip(QStringLiteral("Enter new password and click change"));
  bitBtnChangePassword_->setDefault(true);
  bitBtnCancel_ = new QPushButton(Text(kCancelCaption), this);
  bitBtnCancel_->setObjectName(QStringLiteral("BitBtnCancel"));
  bitBtnCancel_->setToolTip(Text(kCancelHint));
  bitBtnCancel_->setAutoDefault(false);

  auto* fields = new QGridLayout;
  // Each caption is paired with its box and placed in the same grid row: captions in column 0,
  // boxes in column 1. setBuddy links each caption to its box.
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"Current Master Password", editCurrent_},
      {"New master password", editNew_},
      {"Confirm new master password", editConfirm_},
  };
  int row = 0;
  for (const auto& [label, edit] : rows) {
    auto* caption = new QLabel(QString::fromUtf8(label), this);
    caption->setBuddy(edit);
    fields->addWidget(caption, row, 0);
    fields->addWidget(edit, row, 1);
    ++row;
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bitBtnChangePassword_);
  buttons->addWidget(bitBtnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header_);
  layout->addSpacing(4);
  layout->addLayout(fields);
  layout->addSpacing(4);
  layout->addWidget(progress_);
  layout->addSpacing(4);
  layout->addLayout(buttons);

  // Both buttons reach the logic through RunHandler, which wraps the call in RunUserAction with
  // messages_. The dialog itself neither closes nor validates anything here.
  connect(bitBtnChangePassword_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormLogin::BitBtnChangePasswordClick); });
  connect(bitBtnCancel_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormLogin::BitBtnCancelClick); });
}

// Wiping here as well as in Close also clears the boxes when the window is destroyed without Close
// being called.
TLoginWindow::~TLoginWindow() {
  WipePasswords();
}

// The lambda captures the form's address and the member pointer rather than this, and calls the
// handler through the pointer-to-member. For example, &TFormLogin::FormShow becomes
// form->FormShow().
void TLoginWindow::RunHandler(void (TFormLogin::*handler)()) {
  TFormLogin* form = &form_;
  RunUserAction(messages_, [form, handler] { (form->*handler)(); });
}

void TLoginWindow::SetHeaderCaption(const std::string& caption) {
  header_->setText(QString::fromStdString(caption));
}

std::string TLoginWindow::CurrentPassword() const {
  return editCurrent_->Password();
}

std::string TLoginWindow::NewPassword() const {
  return editNew_->Password();
}

std::string TLoginWindow::ConfirmPassword() const {
  return editConfirm_->Password();
}

void TLoginWindow::SetPasswordBoxesEnabled(bool enabled) {
  editCurrent_->setEnabled(enabled);
  editNew_->setEnabled(enabled);
  editConfirm_->setEnabled(enabled);
}

void TLoginWindow::FocusCurrentPassword() {
  editCurrent_->setFocus(Qt::OtherFocusReason);
}

void TLoginWindow::SetChangeVisible(bool visible) {
  bitBtnChangePassword_->setVisible(visible);
}

void TLoginWindow::SetCancelCaption(const std::string& caption) {
  bitBtnCancel_->setText(QString::fromStdString(caption));
}

void TLoginWindow::SetCancelHint(const std::string& hint) {
  bitBtnCancel_->setToolTip(QString::fromStdString(hint));
}

// Values outside 0..100 are clamped before they reach the bar: -5 shows 0 and 130 shows 100. An
// immediate repaint is forced only when the bar is on screen.
void TLoginWindow::SetProgress(int percent) {
  progress_->setValue(std::clamp(percent, 0, 100));
  // The rewrite runs on this thread without returning to the event loop: paint now.
  if (progress_->isVisible()) progress_->repaint();
}

// adjustSize runs first so the frame has its final size before it is placed. With a parent, the
// dialog's top left goes kLoginLeftOffset pixels right of the main window's frame, at the same
// top. Without a parent, Qt's default placement applies. exec blocks until done is called.
void TLoginWindow::ShowModal() {
  adjustSize();
  if (QWidget* owner = parentWidget()) {
    const QRect main = owner->frameGeometry();
    move(main.left() + kLoginLeftOffset, main.top());
  }
  exec();
}

// The boxes are emptied before done(Rejected), so exec returns with no password left in them.
void TLoginWindow::Close() {
  WipePasswords();
  done(QDialog::Rejected);
}

// Esc takes the same path as the Cancel button. The logic's cancel handler decides whether the
// window closes, because QDialog::reject is not called here.
void TLoginWindow::reject() {
  RunHandler(&TFormLogin::BitBtnCancelClick);
}

// Spontaneous show events come from the window system, for example when the window is restored.
// Only a show the program itself triggers runs FormShow.
void TLoginWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) RunHandler(&TFormLogin::FormShow);
}

void TLoginWindow::WipePasswords() {
  // A closed window keeps no password.
  editCurrent_->clear();
  editNew_->clear();
  editConfirm_->clear();
}

}  // namespace brindle::qt
