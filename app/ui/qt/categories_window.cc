// The categories window's and the usage guide's widgets, and the forwarding of their events to
// the window logic.

#include "app/ui/qt/categories_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableView>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/form_categories.h"
#include "app/form_help.h"
#include "app/ui/qt/data_aware/db_line_edit.h"
#include "app/ui/qt/data_aware/db_navigator.h"
#include "app/ui/qt/data_aware/record_grid_model.h"
#include "app/ui/qt/header_panel.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"
#include "dataset/data_source.h"

namespace brindle::qt {
namespace {

// The usage guide's fixed size in pixels; setFixedSize also stops the user from resizing it.
constexpr int kHelpWidth = 320;
constexpr int kHelpHeight = 340;
// Light yellow behind the guide's text; the text colour is forced to black along with it so the
// theme can't leave light text on it.
const QColor kHelpBackground(0xFF, 0xFF, 0xE1);
const QColor kHelpGreen(0x00, 0x80, 0x00);

// The grid's one column carries its own caption; the field keeps its name for the dataset's
// messages ("Field 'catName' must have a value").
class TCategoriesGridModel : public TRecordGridModel {
 public:
  using TRecordGridModel::TRecordGridModel;
  // Only the display caption of column 0 is replaced; every other section, role and orientation
  // comes from TRecordGridModel.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) {
      return Text(kCategoriesGridCaption);
    }
    return TRecordGridModel::headerData(section, orientation, role);
  }
};

}  // namespace

// ---- The usage guide -----------------------------------------------------------------------

THelpWindow::THelpWindow(TFormHelp& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      form_(form),
      messages_(messages) {
  // Not modal, so the categories window stays usable while the guide is open.
  setObjectName(QStringLiteral("FormHelp"));
  setWindowTitle(Text(kHelpCaption));
  setModal(false);
  setFixedSize(kHelpWidth, kHelpHeight);
  text_ = new QTextEdit(this);
  text_->setObjectName(QStringLiteral("RichEdit1"));
  text_->setReadOnly(true);
  QPalette palette = text_->palette();
  palette.setColor(QPalette::Base, kHelpBackground);
  palette.setColor(QPalette::Text, Qt::black);
  text_->setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
}

// Clears the document and appends every run at the cursor, each in bold at kHelpFontSize, then
// moves to the start so the guide shows from its top.
void THelpWindow::SetRichText(const std::vector<TTextRun>& runs) {
  text_->clear();
  QTextCursor cursor(text_->document());
  for (const TTextRun& run : runs) {
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setFontPointSize(kHelpFontSize);
    // Any colour other than Green draws as black.
    format.setForeground(run.color == TTextColor::Green ? kHelpGreen : QColor(Qt::black));
    // The document keeps one paragraph break per line end.
    QString text = Text(run.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cursor.insertText(text, format);
  }
  text_->moveCursor(QTextCursor::Start);
}

int32_t THelpWindow::Width() const {
  // The frame's width includes the window border, not just the text area.
  return frameGeometry().width();
}

std::optional<TScreenRect> THelpWindow::ActiveWindowRect() const {
  QWidget* active = QApplication::activeWindow();
  // When no window is active, or the guide itself is, the parent's top-level window stands in;
  // without a parent there is no rect.
  if (active == nullptr || active == this)
    active = parentWidget() ? parentWidget()->window() : nullptr;
  if (active == nullptr) return std::nullopt;
  const QRect r = active->frameGeometry();
  // Right and bottom are left plus width and top plus height: a frame at x 100 that is 300 wide
  // gives left 100 and right 400.
  return TScreenRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void THelpWindow::MoveTo(int32_t left, int32_t top) {
  move(left, top);
}

void THelpWindow::Show() {
  show();
  // raise brings the guide forward when it was already shown.
  raise();
}

void THelpWindow::closeEvent(QCloseEvent* event) {
  // The form hears of every close, and the close is always accepted.
  RunUserAction(messages_, [this] { form_.FormClose(); });
  event->accept();
}

// ---- The categories window -----------------------------------------------------------------

TCategoriesWindow::TCategoriesWindow(TFormCategories& form, TMessageView& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      form_(form),
      messages_(messages) {
  // CustomizeWindowHint with only the title hint asks for a title bar without the close box; Done,
  // the logic or Esc, which goes through reject and close, end the window.
  setObjectName(QStringLiteral("FormCategories"));
  setWindowTitle(Text(kCategoriesCaption));
  setModal(false);

  QWidget* header = MakeHeaderPanel(this, Text(kCategoriesHeader), Text(kCategoriesHelpLink),
                                    QStringLiteral("LMDSimpleLabel1"), helpLink_);
  helpLink_->installEventFilter(this);

  nxGrid_ = new QTableView(this);
  nxGrid_->setObjectName(QStringLiteral("nxGrid"));
  nxGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
  nxGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A second click on the selected cell edits it in place.
  nxGrid_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  nxGrid_->horizontalHeader()->setSectionsMovable(false);
  // Header clicks do nothing, and BindDataSource hides the sort indicator, so the grid is never
  // sorted from here.
  nxGrid_->horizontalHeader()->setSectionsClickable(false);
  nxGrid_->verticalHeader()->setDefaultSectionSize(22);

  auto* nameLabel = new QLabel(Text(kCategoryNameBox), this);
  dbEdit1_ = new TDBLineEdit(this);
  dbEdit1_->setObjectName(QStringLiteral("DBEdit1"));
  dbEdit1_->setAccessibleName(Text(kCategoryNameBox));
  dbEdit1_->setToolTip(Text(kCategoryNameBox));
  // As the label's buddy, the name box gets the focus through the label's mnemonic.
  nameLabel->setBuddy(dbEdit1_);

  dbNavigator_ = new TDBNavigator(this);
  dbNavigator_->setObjectName(QStringLiteral("dbNavigator"));
  dbNavigator_->SetVisibleButtons({TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                                   TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
  dbNavigator_->SetHint(TNavigateBtn::nbInsert, Text(kInsertCategoryHint));
  dbNavigator_->SetHint(TNavigateBtn::nbDelete, Text(kDeleteCategoryHint));
  dbNavigator_->SetHint(TNavigateBtn::nbPost, Text(kSaveChangesHint));
  dbNavigator_->SetHint(TNavigateBtn::nbCancel, Text(kUndoChangesHint));
  dbNavigator_->SetConfirmDelete(true);

  bitBtnClose_ = new QPushButton(Text(kCategoriesDone), this);
  bitBtnClose_->setObjectName(QStringLiteral("BitBtnClose"));
  bitBtnClose_->setToolTip(Text(kCategoriesDoneHint));
  bitBtnClose_->setAutoDefault(false);
  connect(bitBtnClose_, &QPushButton::clicked, this,
          [this] { Run(&TFormCategories::BitBtnCloseClick); });

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("Status"));
  status->setSizeGripEnabled(false);
  // Two fixed-width panels from kCategoriesStatusWidths; SetStatusText addresses them as 0 and 1.
  for (int i = 0; i < 2; ++i) {
    statusPanels_[i] = new QLabel(status);
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setFixedWidth(kCategoriesStatusWidths[i]);
    status->addWidget(statusPanels_[i]);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dbNavigator_);
  buttons->addStretch(1);
  buttons->addWidget(bitBtnClose_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 0, 6, 0);
  layout->addWidget(header);
  layout->addWidget(nxGrid_, 1);
  layout->addWidget(nameLabel);
  layout->addWidget(dbEdit1_);
  layout->addLayout(buttons);
  layout->addWidget(status);
  resize(320, 400);
}

TCategoriesWindow::~TCategoriesWindow() {
  // What follows the data source goes before it; the logic owns the source.
  BindDataSource(nullptr, {});
}

void TCategoriesWindow::Run(void (TFormCategories::*handler)()) {
  // Every handler runs through RunUserAction with this window's message view.
  RunUserAction(messages_, [this, handler] { (form_.*handler)(); });
}

// The navigator and the name box are rebound first; the grid then drops its old model before that
// model is destroyed. A null source unbinds all three and leaves the grid with no model.
void TCategoriesWindow::BindDataSource(vlm::TVLMDataSource* source, const std::string& field) {
  dbNavigator_->SetDataSource(source);
  dbEdit1_->SetDataSource(source);
  dbEdit1_->SetDataField(field);
  nxGrid_->setModel(nullptr);
  gridModel_.reset();
  if (source == nullptr) return;
  gridModel_ = std::make_unique<TCategoriesGridModel>(*source);
  gridModel_->SetFieldNames({field});
  gridModel_->AttachView(*nxGrid_);
  nxGrid_->horizontalHeader()->setSortIndicatorShown(false);
  // A width of 0 means SetGridColumnWidth hasn't run yet, so the grid keeps its own width.
  if (columnWidth_ > 0) nxGrid_->setColumnWidth(0, columnWidth_);
}

void TCategoriesWindow::SetGridColumnWidth(int32_t width) {
  // Stored so the next BindDataSource applies it again to a new model; it is applied now only
  // while a model is bound.
  columnWidth_ = width;
  if (gridModel_ != nullptr) nxGrid_->setColumnWidth(0, width);
}

void TCategoriesWindow::SetStatusText(int32_t panel, const std::string& text) {
  // Panels outside 0 and 1 are ignored.
  if (panel < 0 || panel > 1) return;
  statusPanels_[panel]->setText(QString::fromStdString(text));
}

void TCategoriesWindow::SetHelpCursor(bool hand) {
  if (hand) {
    helpLink_->setCursor(Qt::PointingHandCursor);
  } else {
    // unsetCursor returns the label to its parent's cursor rather than setting an arrow.
    helpLink_->unsetCursor();
  }
}

void TCategoriesWindow::ShowAbove() {
  // Centred only when not already shown, so a second ShowAbove keeps the place the user moved the
  // window to.
  if (!isVisible()) {
    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  show();
  raise();
  // raise and activateWindow bring an open window to the front and give it keyboard focus.
  activateWindow();
}

std::unique_ptr<THelpView> TCategoriesWindow::CreateHelpView(TFormHelp& form) {
  // The guide is parented to this window, which is what its ActiveWindowRect falls back to.
  return std::make_unique<THelpWindow>(form, messages_, this);
}

void TCategoriesWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows that the window system makes on its own, such as a restore, don't run FormShow again;
  // only shows requested by code do.
  if (!event->spontaneous()) Run(&TFormCategories::FormShow);
}

void TCategoriesWindow::closeEvent(QCloseEvent* event) {
  // Closing is always accepted after FormClose ran.
  Run(&TFormCategories::FormClose);
  event->accept();
}

bool TCategoriesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == helpLink_) {
    switch (event->type()) {
      // Enter and Leave reach the form but are not consumed.
      case QEvent::Enter:
        Run(&TFormCategories::LMDSimpleLabel1MouseEnter);
        break;
      case QEvent::Leave:
        Run(&TFormCategories::LMDSimpleLabel1MouseExit);
        break;
      case QEvent::MouseButtonRelease:
        Run(&TFormCategories::LMDSimpleLabel1Click);
        // Any button's release on the link counts as a click and is consumed.
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace brindle::qt
