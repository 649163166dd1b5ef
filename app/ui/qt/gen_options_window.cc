// The generator options window's widgets and the forwarding of its events to its logic.

#include "app/ui/qt/gen_options_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/ui/message_view.h"
#include "app/user_action.h"

namespace brindle::qt {

// messages_ is declared before form_, so it is set first; form_ is given a reference to this
// window while the window is still being built, and it is first used at the end of this
// constructor.
TGenOptionsWindow::TGenOptionsWindow(TSettings& settings, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint |
                          Qt::WindowStaysOnTopHint),
      messages_(messages),
      form_(*this, settings, messages) {
  setObjectName(QStringLiteral("FormGenOptions"));
  setWindowTitle(QString::fromLatin1(kGenOptionsCaption));
  // Application-modal: the other windows of the program take no input while this one is open.
  setWindowModality(Qt::ApplicationModal);

  auto* header = new QLabel(QString::fromLatin1(kGenOptionsHeader), this);
  header->setObjectName(QStringLiteral("HeaderPanel"));
  header->setToolTip(QStringLiteral("Enter default lenght for Random Password Generator"));
  header->setAlignment(Qt::AlignCenter);
  header->setFrameStyle(QFrame::Panel | QFrame::Raised);
  header->setMinimumHeight(32);
  QFont headerFont = header->font();
  headerFont.setBold(true);
  header->setFont(headerFont);

  nxSpinEdit1_ = new QSpinBox(this);
  nxSpinEdit1_->setObjectName(QStringLiteral("NxSpinEdit1"));
  nxSpinEdit1_->setRange(kMinGeneratedLengthOption, kMaxGeneratedLengthOption);
  nxSpinEdit1_->setSingleStep(1);
  // Typing is limited by the range (two digits at most); pasting is refused outright.
  nxSpinEdit1_->findChild<QLineEdit*>()->installEventFilter(this);
  nxSpinEdit1_->findChild<QLineEdit*>()->setContextMenuPolicy(Qt::NoContextMenu);
  nxSpinEdit1_->findChild<QLineEdit*>()->setAcceptDrops(false);
  auto* lengthRow = new QFormLayout();
  lengthRow->addRow(QStringLiteral("Length of generated password"), nxSpinEdit1_);

  struct TBox {
    TGenClassBox box;
    const char* name;
    const char* caption;
  };
  const TBox boxes[] = {
      {TGenClassBox::chkboxCaseUpper, "chkboxCaseUpper", "Upper Case (A,B,C,...)"},
      {TGenClassBox::chkboxCaseLower, "chkboxCaseLower", "Lower Case (a,b,c...)"},
      {TGenClassBox::chkboxAlpha, "chkboxAlpha", "Numbers (0,1,2, ...)"},
      {TGenClassBox::chkboxSpecial, "chkboxSpecial",
       "Special Characters (@,!,#,%,^,*,(,),{,},?...."},
  };
  auto* classes = new QVBoxLayout();
  for (const TBox& b : boxes) {
    auto* check = new QCheckBox(QString::fromLatin1(b.caption), this);
    check->setObjectName(QString::fromLatin1(b.name));
    // Boxes are stored by their enum value, so the table's order sets only their order on screen.
    boxes_[static_cast<size_t>(b.box)] = check;
    classes->addWidget(check);
  }

  bitBtnCommit_ = new QPushButton(QStringLiteral("Ok"), this);
  bitBtnCommit_->setObjectName(QStringLiteral("BitBtnCommit"));
  bitBtnCommit_->setDefault(true);
  connect(bitBtnCommit_, &QPushButton::clicked, this,
          [this] { RunUserAction(messages_, [this] { form_.BitBtnCommitClick(); }); });
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(bitBtnCommit_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addLayout(lengthRow);
  layout->addLayout(classes);
  layout->addLayout(buttons);
  // With a fixed size constraint the window is exactly its layout's size hint and cannot be
  // resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // FormCreate runs last, when every widget it fills already exists.
  RunUserAction(messages_, [this] { form_.FormCreate(); });
}

void TGenOptionsWindow::SetClassChecked(TGenClassBox box, bool checked) {
  // at() throws std::out_of_range for any value from kGenClassCount up, rather than reading past
  // the array.
  boxes_.at(static_cast<size_t>(box))->setChecked(checked);
}

bool TGenOptionsWindow::ClassChecked(TGenClassBox box) const {
  return boxes_.at(static_cast<size_t>(box))->isChecked();
}

void TGenOptionsWindow::SetPasswordLength(int32_t length) {
  nxSpinEdit1_->setValue(length);
}

int32_t TGenOptionsWindow::PasswordLength() const {
  // Text being typed counts as it would once the box loses focus.
  nxSpinEdit1_->interpretText();
  return nxSpinEdit1_->value();
}

// close() goes through Qt's normal close handling.
void TGenOptionsWindow::Close() {
  close();
}

// Only the spin box's line edit has this filter installed, so watched is not checked.
bool TGenOptionsWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
      // Both the key press and its shortcut override are consumed for the platform's paste keys,
      // so neither reaches the box.
      if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) return true;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      // The middle button pastes the selection on X11.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) return true;
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace brindle::qt
