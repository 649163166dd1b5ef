// The record editor window on Qt: its layout, the data-aware boxes and the navigator, and the
// boxes it asks its questions in.

#include "app/ui/qt/add_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/form_add.h"
#include "app/ui/qt/data_aware/db_combo_box.h"
#include "app/ui/qt/data_aware/db_line_edit.h"
#include "app/ui/qt/data_aware/db_memo.h"
#include "app/ui/qt/data_aware/db_navigator.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"

namespace brindle::qt {
namespace {

// Builds the modal record editor and connects its controls to TformAdd. Button clicks reach the
// form through RunHandler, which runs each handler inside RunUserAction with the message view. The
// navigator's BeforeAction maps each button to a TNavAction and returns the form's answer. Each
// data-aware box gets its field name before its source, and the destructor unbinds both groups.
// The closing_ flag gates every way out: ShowModal clears it, only Close sets it, and reject and
// closeEvent do nothing while it is false.
constexpr int kNotesFontSize = 12;
const char* const kGreen = "color: #008000;";

// The green mark beside a box that must not stay empty.
QLabel* RequiredMark(QWidget* parent) {
  auto* mark = new QLabel(QStringLiteral("*"), parent);
  mark->setStyleSheet(QString::fromLatin1(kGreen) + QStringLiteral(" font-weight: bold;"));
  mark->setToolTip(QStringLiteral("Required Field"));
  return mark;
}

// A box with an optional widget after it, as one row of the form.
QWidget* Row(QWidget* parent, QWidget* box, QWidget* after) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  box->setParent(row);
  layout->addWidget(box, 1);
  if (after != nullptr) {
    after->setParent(row);
    layout->addWidget(after);
  } else {
    // Keeps the boxes of all rows equally wide.
    layout->addSpacing(24);
  }
  return row;
}

// Insert, delete and cancel have their own actions; every other button, which among the four shown
// is only nbPost, becomes Post.
TNavAction ActionOf(TNavigateBtn button) {
  switch (button) {
    case TNavigateBtn::nbInsert:
      return TNavAction::Insert;
    case TNavigateBtn::nbDelete:
      return TNavAction::Delete;
    case TNavigateBtn::nbCancel:
      return TNavAction::Cancel;
    default:
      return TNavAction::Post;
  }
}

}  // namespace

// With CustomizeWindowHint and only WindowTitleHint, the title bar shows the caption but no close
// or other buttons.
TAddWindow::TAddWindow(TformAdd& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      form_(form),
      messages_(messages) {
  setObjectName(QStringLiteral("formAdd"));
  setWindowTitle(Text(kEditorCaption));
  setModal(true);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  pages_->setTabPosition(QTabWidget::South);

  // "Edit" page.
  auto* editPage = new QWidget(pages_);
  editPage->setObjectName(QStringLiteral("TabSheetEdit"));
  auto* editLayout = new QVBoxLayout(editPage);

  auto* top = new QHBoxLayout();
  // The creation date is disabled and frameless, so it can be read but not edited.
  db_date_ = new TDBLineEdit(editPage);
  db_date_->setObjectName(QStringLiteral("db_date"));
  db_date_->setEnabled(false);
  db_date_->setFrame(false);
  auto* createdLabel = new QLabel(QStringLiteral("Created"), editPage);
  createdLabel->setBuddy(db_date_);
  lblState_ = new QLabel(editPage);
  lblState_->setObjectName(QStringLiteral("lblState"));
  lblState_->setStyleSheet(QString::fromLatin1(kGreen));
  lblState_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(createdLabel);
  top->addWidget(db_date_, 1);
  top->addWidget(lblState_, 1);
  editLayout->addLayout(top);

  auto* fields = new QFormLayout();
  DBComboCat_ = new TDBComboBox(editPage);
  DBComboCat_->setObjectName(QStringLiteral("DBComboCat"));
  fields->addRow(QStringLiteral("Category"), Row(editPage, DBComboCat_, RequiredMark(editPage)));
  db_Item_ = new TDBLineEdit(editPage);
  db_Item_->setObjectName(QStringLiteral("db_Item"));
  fields->addRow(QStringLiteral("Item Name"), Row(editPage, db_Item_, RequiredMark(editPage)));
  db_name_ = new TDBLineEdit(editPage);
  db_name_->setObjectName(QStringLiteral("db_name"));
  fields->addRow(QStringLiteral("User"), Row(editPage, db_name_, nullptr));
  db_pass_ = new TDBLineEdit(editPage);
  db_pass_->setObjectName(QStringLiteral("db_pass"));
  lmd_sbtn_passgen_ = new QToolButton(editPage);
  lmd_sbtn_passgen_->setObjectName(QStringLiteral("lmd_sbtn_passgen"));
  lmd_sbtn_passgen_->setText(QStringLiteral("\u2684"));
  lmd_sbtn_passgen_->setToolTip(QStringLiteral("Generate random password"));
  lmd_sbtn_passgen_->setFixedWidth(24);
  connect(lmd_sbtn_passgen_, &QToolButton::clicked, this,
          [this] { RunHandler(&TformAdd::lmd_sbtn_passgenClick); });
  fields->addRow(QStringLiteral("Pass"), Row(editPage, db_pass_, lmd_sbtn_passgen_));
  db_url_ = new TDBLineEdit(editPage);
  db_url_->setObjectName(QStringLiteral("db_url"));
  fields->addRow(QStringLiteral("Web Url"), Row(editPage, db_url_, nullptr));
  editLayout->addLayout(fields);
  editLayout->addStretch(1);
  pages_->addTab(editPage, QStringLiteral("Edit"));

  // "Memo" page.
  auto* memoPage = new QWidget(pages_);
  memoPage->setObjectName(QStringLiteral("TabSheetMemo"));
  auto* memoLayout = new QVBoxLayout(memoPage);
  db_memo_ = new TDBMemo(memoPage);
  db_memo_->setObjectName(QStringLiteral("db_memo"));
  db_memo_->setFont(QFont(QStringLiteral("Arial"), kNotesFontSize));
  db_memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoLayout->addWidget(db_memo_);
  pages_->addTab(memoPage, QStringLiteral("Memo"));

  // Bottom bar.
  dbNav_ = new TDBNavigator(this);
  dbNav_->setObjectName(QStringLiteral("dbNav"));
  dbNav_->SetVisibleButtons({TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbPost,
                             TNavigateBtn::nbCancel});
  dbNav_->SetHint(TNavigateBtn::nbInsert, QStringLiteral("Insert record"));
  dbNav_->SetHint(TNavigateBtn::nbDelete, QStringLiteral("Delete record"));
  dbNav_->SetHint(TNavigateBtn::nbPost, QStringLiteral("Save changes"));
  dbNav_->SetHint(TNavigateBtn::nbCancel, QStringLiteral("Undo changes"));
  // The guard asks its own question before a delete.
  dbNav_->SetConfirmDelete(false);
  // The navigator's own delete confirmation is off, so the form's answer for the mapped action is
  // the only check before any of the four actions.
  dbNav_->BeforeAction = [this](TNavigateBtn button) {
    return form_.dbNavBeforeAction(ActionOf(button));
  };
  BitBtnCloseEdit_ = new QPushButton(QStringLiteral("Done"), this);
  BitBtnCloseEdit_->setObjectName(QStringLiteral("BitBtnCloseEdit"));
  BitBtnCloseEdit_->setToolTip(QStringLiteral("Click to close this dialog"));
  BitBtnCloseEdit_->setDefault(true);
  BitBtnCloseEdit_->setAutoDefault(true);
  connect(BitBtnCloseEdit_, &QPushButton::clicked, this,
          [this] { RunHandler(&TformAdd::BitBtnCloseEditClick); });
  auto* bottom = new QHBoxLayout();
  bottom->addWidget(dbNav_, 1);
  bottom->addSpacing(24);
  bottom->addWidget(BitBtnCloseEdit_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(bottom);
  resize(420, 300);
}

TAddWindow::~TAddWindow() {
  // Runs before QObject deletes the child widgets, so every box and the navigator still exist here
  // and can let go of the source.
  BindEditControls(nullptr);
  BindCategoryAndNotes(nullptr);
}

void TAddWindow::BindEditControls(vlm::TVLMDataSource* source) {
  // The field names each box shows from the bound record list, e.g. db_pass_ shows "passes" and
  // db_date_ shows "DateCreated".
  const std::pair<TDBLineEdit*, const char*> boxes[] = {
      {db_Item_, "itemName"}, {db_name_, "UserName"},    {db_pass_, "passes"},
      {db_url_, "URL"},       {db_date_, "DateCreated"},
  };
  for (const auto& [box, field] : boxes) {
    // The field is set before the source, so each box is bound to its final field by the time it
    // has a source. A nullptr source unbinds the five boxes and the navigator.
    box->SetDataField(field);
    box->SetDataSource(source);
  }
  dbNav_->SetDataSource(source);
}

void TAddWindow::SetCategoryItems(const std::vector<std::string>& names) {
  QStringList items;
  for (const std::string& name : names) items.append(QString::fromStdString(name));
  // The category choices come from the given names, in the same order.
  DBComboCat_->SetItems(items);
}

void TAddWindow::BindCategoryAndNotes(vlm::TVLMDataSource* source) {
  // The category box and notes are bound apart from BindEditControls; the navigator is left bound
  // to whatever source it already has.
  DBComboCat_->SetDataField("itemCat");
  DBComboCat_->SetDataSource(source);
  db_memo_->SetDataField("itemNotes");
  db_memo_->SetDataSource(source);
}

void TAddWindow::SetStateLabel(const std::string& text) {
  lblState_->setText(QString::fromStdString(text));
}

void TAddWindow::SetStayOnTop() {
  // Qt hides a visible window when its flags change, so this is meant to be called before
  // ShowModal shows the dialog.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TAddWindow::ShowModal() {
  // Sizes the dialog to its contents and centres its frame on the owner's frame; without an owner
  // Qt places it. The editor opens on the Edit page with closing_ cleared, and exec blocks until
  // Close ends the loop.
  adjustSize();
  QWidget* owner = parentWidget();
  if (owner != nullptr) {
    QRect frame = frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    move(frame.topLeft());
  }
  closing_ = false;
  pages_->setCurrentIndex(0);
  exec();
}

void TAddWindow::Close() {
  // closing_ is set before done, so a close that arrives while the dialog is being dismissed is
  // let through.
  closing_ = true;
  done(QDialog::Accepted);
}

void TAddWindow::SendToBack() {
  lower();
}

void TAddWindow::BringToFront() {
  raise();
  activateWindow();
}

bool TAddWindow::AskConfirm(const std::string& text, const std::string& caption) {
  // Stays on top so the question is not hidden behind an editor that may itself stay on top; only
  // Yes gives true, and closing the box counts as No.
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box.exec() == QMessageBox::Yes;
}

bool TAddWindow::AskYesNoInformation(const std::string& text) {
  // Uses the application's name as its caption and an information icon rather than a question
  // mark.
  QMessageBox box(QMessageBox::Information, QApplication::applicationName(),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("SaveQuestionBox"));
  return box.exec() == QMessageBox::Yes;
}

void TAddWindow::reject() {
  // Esc calls reject; it only closes the dialog after Close has set closing_.
  if (closing_) QDialog::reject();
}

void TAddWindow::closeEvent(QCloseEvent* event) {
  // Close requests from the desktop, such as the keyboard shortcut for closing a window, are
  // ignored until Close has run.
  if (!closing_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TAddWindow::RunHandler(void (TformAdd::*handler)()) {
  // Calls the member handler on form_; RunUserAction gets the message view along with the call.
  RunUserAction(messages_, [this, handler] { (form_.*handler)(); });
}

}  // namespace brindle::qt
