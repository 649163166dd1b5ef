// The export window's widgets and the forwarding of their events to the window logic.

#include "app/ui/qt/export_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/form_export.h"
#include "app/ui/qt/data_aware/record_grid_model.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"

namespace brindle::qt {
namespace {

// The designed names of the column boxes.
const char* BoxName(TExportColumn column) {
  // Each export column maps to the object name its check box gets in the constructor; a value
  // outside the listed cases falls through to an empty name.
  switch (column) {
    case TExportColumn::Category:
      return "cbCategory";
    case TExportColumn::ItemName:
      return "cbItemName";
    case TExportColumn::UserName:
      return "cbUserName";
    case TExportColumn::Password:
      return "cbPassword";
    case TExportColumn::Url:
      return "cbURL";
    case TExportColumn::Notes:
      return "cbNotes";
    case TExportColumn::Created:
      return "cbCreated";
  }
  return "";
}

}  // namespace

// The window is fixed in size, stays on top and is modal; every widget event goes to the export
// form through RunUserAction with the message view, so the widgets themselves hold no logic.
TExportWindow::TExportWindow(TFormExport2& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      form_(form),
      messages_(messages) {
  setObjectName(QStringLiteral("FormExport2"));
  setWindowTitle(Text(kExportCaption));
  setModal(true);
  setMinimumSize(kExportMinimumWidth, kExportMinimumHeight);

  columnGroup_ = new QGroupBox(QStringLiteral("Select Columns for export"), this);
  columnGroup_->setObjectName(QStringLiteral("GroupBox1"));
  auto* boxes = new QGridLayout(columnGroup_);
  int index = 0;
  // Boxes are laid out four to a row: the sixth column (index 5) lands in row 1, cell 1.
  // columnBoxes_ keeps each box by its column so ColumnChecked can look it up later.
  for (const TExportColumnInfo& info : kExportColumns) {
    auto* box = new QCheckBox(Text(info.boxCaption), columnGroup_);
    box->setObjectName(QString::fromLatin1(BoxName(info.column)));
    boxes->addWidget(box, index / 4, index % 4);
    columnBoxes_[info.column] = box;
    const TExportColumn column = info.column;
    // The column is captured by value so each box reports its own column, and the form is reached
    // through a pointer taken when the click runs.
    connect(box, &QCheckBox::clicked, this, [this, column] {
      TFormExport2* form = &form_;
      RunUserAction(messages_, [form, column] { form->ColumnBoxClick(column); });
    });
    ++index;
  }

  edtPCheck_ = new QLineEdit(this);
  edtPCheck_->setObjectName(QStringLiteral("edtPCheck"));
  // The master password is masked while typed and is cleared again both in Close and in the
  // destructor.
  edtPCheck_->setEchoMode(QLineEdit::Password);
  auto* passwordLabel = new QLabel(QStringLiteral("Master Password "), this);
  passwordLabel->setBuddy(edtPCheck_);

  edtFileName_ = new QLineEdit(this);
  edtFileName_->setObjectName(QStringLiteral("edtFileName"));
  // The user cannot type a path here; the text changes only through SetFileNameText, after the
  // browse button's handler has run.
  edtFileName_->setReadOnly(true);
  bitBtn1_ = new QToolButton(this);
  bitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  bitBtn1_->setText(QStringLiteral("..."));
  bitBtn1_->setToolTip(Text(kBrowseHint));
  connect(bitBtn1_, &QToolButton::clicked, this,
          [this] { RunHandler(&TFormExport2::BitBtn1Click); });

  chkboxActive_ = new QCheckBox(QStringLiteral("Include only active records"), this);
  chkboxActive_->setObjectName(QStringLiteral("chkboxActive"));
  connect(chkboxActive_, &QCheckBox::clicked, this,
          [this] { RunHandler(&TFormExport2::chkboxActiveClick); });

  gridX_ = new QTableView(this);
  gridX_->setObjectName(QStringLiteral("gridX"));
  gridX_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridX_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The grid is a preview only: with no edit triggers the view never opens an editor, so cells are
  // not changed from here.
  gridX_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridX_->verticalHeader()->setDefaultSectionSize(22);
  QHeaderView* header = gridX_->horizontalHeader();
  // Header clicks are handled by HeaderClicked, which hands them to the form; Qt's own sorting of
  // the model is not used.
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  connect(header, &QHeaderView::sectionClicked, this,
          [this](int column) { HeaderClicked(column); });

  btnExport_ = new QPushButton(QStringLiteral("Export"), this);
  btnExport_->setObjectName(QStringLiteral("btnExport"));
  // Export is the default button and Cancel is not auto-default, so Enter in the password box
  // triggers Export.
  btnExport_->setDefault(true);
  connect(btnExport_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormExport2::btnExportClick); });
  btnDone_ = new QPushButton(QStringLiteral("Cancel"), this);
  btnDone_->setObjectName(QStringLiteral("btnDone"));
  btnDone_->setAutoDefault(false);
  connect(btnDone_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormExport2::btnDoneClick); });

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar_->setSizeGripEnabled(false);

  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(passwordLabel);
  passwordRow->addWidget(edtPCheck_, 1);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edtFileName_, 1);
  fileRow->addWidget(bitBtn1_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(chkboxActive_);
  buttons->addStretch(1);
  buttons->addWidget(btnExport_);
  buttons->addWidget(btnDone_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(columnGroup_);
  layout->addLayout(passwordRow);
  layout->addLayout(fileRow);
  layout->addWidget(gridX_, 1);
  layout->addLayout(buttons);
  layout->addWidget(statusBar_);
}

TExportWindow::~TExportWindow() {
  // The model goes before the data source it follows, which the logic owns.
  gridX_->setModel(nullptr);
  // With the grid detached first, the view no longer refers to the model while it is destroyed.
  model_.reset();
  edtPCheck_->clear();
}

void TExportWindow::RunHandler(void (TFormExport2::*handler)()) {
  TFormExport2* form = &form_;
  RunUserAction(messages_, [form, handler] { (form->*handler)(); });
}

// A column without a box counts as unchecked.
bool TExportWindow::ColumnChecked(TExportColumn column) const {
  auto found = columnBoxes_.find(column);
  return found != columnBoxes_.end() && found->second->isChecked();
}

bool TExportWindow::ActiveOnlyChecked() const {
  return chkboxActive_->isChecked();
}

std::string TExportWindow::PasswordText() const {
  return edtPCheck_->text().toStdString();
}

std::string TExportWindow::FileNameText() const {
  return edtFileName_->text().toStdString();
}

void TExportWindow::SetFileNameText(const std::string& text) {
  edtFileName_->setText(QString::fromStdString(text));
}

// The grid lets go of the old model before that model is destroyed. A null source leaves no model
// at all, so ShowColumns, SetSortIndicator and HeaderClicked then do nothing. The new model is
// only attached to the grid once ShowColumns has columns to show.
void TExportWindow::BindPreview(vlm::TVLMDataSource* source) {
  gridX_->setModel(nullptr);
  model_.reset();
  if (source == nullptr) return;
  model_ = std::make_unique<TRecordGridModel>(*source);
  ShowColumns();
}

void TExportWindow::SetPreviewColumns(const std::vector<TPreviewColumn>& columns) {
  columns_ = columns;
  ShowColumns();
}

void TExportWindow::ShowColumns() {
  if (model_ == nullptr) return;
  // Without a picked column the grid is empty (a model without field names shows them all).
  if (columns_.empty()) {
    gridX_->setModel(nullptr);
    return;
  }
  // Masking is set before the field names change; SetFieldNames then resets the model, so the grid
  // reads every row again with the new masks in place.
  std::vector<std::string> names;
  for (const TPreviewColumn& column : columns_) {
    names.push_back(column.field);
    model_->SetColumnMasked(column.field, column.masked);
  }
  model_->SetFieldNames(std::move(names));
  // When the column list was empty, the grid's model was set to null, so the next non-empty list
  // attaches the model again here.
  if (gridX_->model() != model_.get()) model_->AttachView(*gridX_);
}

void TExportWindow::SetSortIndicator(const std::string& field, bool ascending) {
  if (model_ != nullptr) {
    model_->SetSortIndicator(field, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
}

// Example: sorted on one column ascending, a click there passes ascending = false; a click on any
// other column passes true.
void TExportWindow::HeaderClicked(int column) {
  if (model_ == nullptr) return;
  // The flag handed on is the one the click turns the indicator to: the sorted column turns
  // over, another one starts ascending.
  const bool sortedHere = model_->SortField() == model_->FieldNameOfColumn(column);
  const bool ascending = !(sortedHere && model_->SortOrder() == Qt::AscendingOrder);
  TFormExport2* form = &form_;
  RunUserAction(messages_, [form, column, ascending] { form->gridXSortColumn(column, ascending); });
  // Qt turned its own indicator on the click; show the order the query really has.
  if (model_ != nullptr) model_->SetSortIndicator(model_->SortField(), model_->SortOrder());
}

// The hint is anchored to the browse button unless it is meant for the password box or the column
// group, and it appears below the middle of that widget.
void TExportWindow::ShowHint(TExportControl control, const std::string& text) {
  QWidget* at = bitBtn1_;
  if (control == TExportControl::PasswordBox) at = edtPCheck_;
  if (control == TExportControl::ColumnGroup) at = columnGroup_;
  QToolTip::showText(at->mapToGlobal(QPoint(at->width() / 2, at->height())),
                     QString::fromStdString(text), at);
}

void TExportWindow::SetStatusText(const std::string& text) {
  statusBar_->showMessage(QString::fromStdString(text));
}

void TExportWindow::Beep() {
  QApplication::beep();
}

// This returns false when the dialog is cancelled or nothing is selected; fileName is only written
// on success.
bool TExportWindow::ExecuteSaveDialog(std::string& fileName) {
  // Both windows are hidden meanwhile, so the dialog has no parent to sit on.
  QFileDialog dialog(nullptr, QStringLiteral("Save As"));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The name gets ".csv" added, so the file asked about would not be the one written.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName = chosen.front().toStdString();
  return true;
}

// The dialog is centred on the primary screen's available area when there is one; exec then blocks
// until done is called.
void TExportWindow::ShowModal() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  exec();
}

// The password is cleared before the dialog closes; done(Rejected) is what ends the exec started
// in ShowModal.
void TExportWindow::Close() {
  edtPCheck_->clear();
  QDialog::done(QDialog::Rejected);
}

// Escape and the title bar's close button go through the form's Done handler instead of
// QDialog::reject, so the dialog only closes if that handler calls Close.
void TExportWindow::reject() {
  RunHandler(&TFormExport2::btnDoneClick);
}

}  // namespace brindle::qt
