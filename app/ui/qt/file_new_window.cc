// The new-password-file window's widgets and the forwarding of its events to the window logic.

#include "app/ui/qt/file_new_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/form_file_new.h"
#include "app/ui/authenticate_view.h"
#include "app/ui/qt/header_panel.h"
#include "app/ui/qt/password_box.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"

namespace brindle::qt {

// Shared by every window of this class for the rest of the run; it stays empty until a folder is
// first picked and changes only when a folder is picked.
QString TFileNewWindow::lastFolder_;

// Only the title bar and close box are shown, and the window stays on top; setModal(false) lets
// the user reach other windows while it is open.
TFileNewWindow::TFileNewWindow(TFormFileNew& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      form_(form),
      messages_(messages) {
  setObjectName(QStringLiteral("FormFileNew"));
  setWindowTitle(Text(kFileNewCaption));
  setModal(false);

  header_ = MakeHeaderLabel(Text(kFileNewHeader), this);

  browseEditPath_ = new QLineEdit(this);
  browseEditPath_->setObjectName(QStringLiteral("LMDBrowseEditPath"));
  // Being read-only, the box gets its text only from ChooseFolder; the filter installed next turns
  // a mouse release on it into the folder dialog.
  browseEditPath_->setReadOnly(true);
  browseEditPath_->setToolTip(
      QStringLiteral("Click folder to select a location create a new data file"));
  browseEditPath_->installEventFilter(this);
  // The trailing folder icon opens the same dialog and shows the same tooltip as the box.
  QAction* browse = browseEditPath_->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                               QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("BrowseFolder"));
  browse->setToolTip(browseEditPath_->toolTip());
  connect(browse, &QAction::triggered, this, [this] { ChooseFolder(); });

  editDbName_ = new QLineEdit(this);
  editDbName_->setObjectName(QStringLiteral("LMDEditDbName"));
  editPW_ = new TPasswordBox("LMDEditPW", this);
  editConFirm_ = new TPasswordBox("LMDEditConFirm", this);

  bitBtnCreateDb_ = new QPushButton(QStringLiteral("CreateDb"), this);
  bitBtnCreateDb_->setObjectName(QStringLiteral("BitBtnCreateDb"));
  // CreateDb is the default button, so Enter creates; with autoDefault off, Cancel does not take
  // the default role when it gets focus, so Enter still means CreateDb.
  bitBtnCreateDb_->setDefault(true);
  bitBtnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  bitBtnCancel_->setObjectName(QStringLiteral("BitBtnCancel"));
  bitBtnCancel_->setAutoDefault(false);

  auto* fields = new QVBoxLayout;
  // Each caption is made the buddy of its box and placed directly above it, in this table's order.
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"Select a path for  data file", browseEditPath_},
      {"Provide a name for data file", editDbName_},
      {"Master Password", editPW_},
      {"Confirm master password", editConFirm_},
  };
  for (const auto& [label, edit] : rows) {
    auto* caption = new QLabel(QString::fromUtf8(label), this);
    caption->setBuddy(edit);
    fields->addWidget(caption);
    fields->addWidget(edit);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bitBtnCreateDb_);
  buttons->addWidget(bitBtnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header_);
  layout->addSpacing(4);
  layout->addLayout(fields);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  setMinimumWidth(380);

  connect(bitBtnCreateDb_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormFileNew::BitBtnCreateDbClick); });
  connect(bitBtnCancel_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormFileNew::BitBtnCancelClick); });
}

// The buttons, Esc and both close paths all reach the window logic through here, so every handler
// runs inside RunUserAction with this window's message view.
void TFileNewWindow::RunHandler(void (TFormFileNew::*handler)()) {
  TFormFileNew* form = &form_;
  RunUserAction(messages_, [form, handler] { (form->*handler)(); });
}

// The dialog starts at the folder in the box, or at the last folder picked in this run if the box
// is empty; cancelling it returns an empty string, which leaves both the box and lastFolder_
// unchanged.
void TFileNewWindow::ChooseFolder() {
  QString start = browseEditPath_->text();
  if (start.isEmpty()) start = lastFolder_;
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder"),
                                                           start, QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return;
  lastFolder_ = folder;
  browseEditPath_->setText(folder);
}

void TFileNewWindow::SetHeaderCaption(const std::string& caption) {
  header_->setText(QString::fromStdString(caption));
}

std::string TFileNewWindow::FolderText() const {
  return browseEditPath_->text().toStdString();
}

std::string TFileNewWindow::DbName() const {
  return editDbName_->text().toStdString();
}

std::string TFileNewWindow::Password() const {
  return editPW_->Password();
}

std::string TFileNewWindow::Confirmation() const {
  return editConFirm_->Password();
}

void TFileNewWindow::FocusFolder() {
  browseEditPath_->setFocus(Qt::OtherFocusReason);
}

void TFileNewWindow::FocusName() {
  editDbName_->setFocus(Qt::OtherFocusReason);
}

void TFileNewWindow::FocusPassword() {
  editPW_->setFocus(Qt::OtherFocusReason);
}

void TFileNewWindow::FocusConfirmation() {
  editConFirm_->setFocus(Qt::OtherFocusReason);
}

// The size is fitted and the window centred on the primary screen's free area only while it is
// hidden, so a window already on screen is not moved; raise and activate then bring it to the
// front either way.
void TFileNewWindow::ShowAbove() {
  if (!isVisible()) {
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  show();
  raise();
  activateWindow();
}

// The passwords are cleared before the logic is told, and hide() sends no close event, so
// FormClose runs once here and not again through closeEvent.
void TFileNewWindow::Close() {
  WipePasswords();
  hide();
  RunHandler(&TFormFileNew::FormClose);
}

// The base reject, which would hide the dialog, is not called; the window stays open until the
// Cancel handler acts.
void TFileNewWindow::reject() {
  RunHandler(&TFormFileNew::BitBtnCancelClick);
}

void TFileNewWindow::WipePasswords() {
  // A closed window keeps no password: the next one opens empty.
  editPW_->clear();
  editConFirm_->clear();
}

// The event is accepted before FormClose runs, so the window does close.
void TFileNewWindow::closeEvent(QCloseEvent* event) {
  // The close box: the window goes as after "Cancel" (a dialog's own handling would reject,
  // which is "Cancel" here, and then refuse to close).
  WipePasswords();
  event->accept();
  RunHandler(&TFormFileNew::FormClose);
}

// A button release on the path box opens the folder dialog and is consumed; every other event goes
// on as usual.
bool TFileNewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == browseEditPath_ && event->type() == QEvent::MouseButtonRelease) {
    ChooseFolder();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace brindle::qt
