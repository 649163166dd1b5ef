// Main window widgets and the forwarding of their events to the window logic: menus, toolbar,
// record grid, notes page and status bar.

#include "app/ui/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/qt/about_window.h"
#include "app/ui/qt/add_window.h"
#include "app/ui/qt/application_style.h"
#include "app/ui/qt/archive_window.h"
#include "app/ui/qt/authenticate_window.h"
#include "app/ui/qt/categories_window.h"
#include "app/ui/qt/confirm_window.h"
#include "app/ui/qt/data_aware/db_memo.h"
#include "app/ui/qt/data_aware/record_grid_model.h"
#include "app/ui/qt/export_window.h"
#include "app/ui/qt/file_new_window.h"
#include "app/ui/qt/font_dialog.h"
#include "app/ui/qt/gen_options_window.h"
#include "app/ui/qt/hint_label.h"
#include "app/ui/qt/login_window.h"
#include "app/ui/qt/utf8_text.h"
#include "app/user_action.h"
#include "dataset/data_source.h"

namespace brindle::qt {
namespace {

// Grid layout: row and header heights, and the font of the columns the stored font does not
// govern (the header keeps the system's).
constexpr int kGridRowHeight = 22;
// The column header's fixed height. kGridRowHeight is only the smallest row height, because
// SetGridFont raises the rows for larger fonts.
constexpr int kGridHeaderHeight = 20;
// The notes editor uses Arial at this point size whatever grid font is stored.
constexpr int kNotesFontSize = 12;

// "Description|*.ext|Other|*.x" becomes Qt's "Description (*.ext);;Other (*.x)".
QString QtFileFilter(const std::string& filter) {
  // Parts alternate between description and pattern, so they are read in pairs. For example,
  // "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*.*)". Semicolons become spaces
  // because Qt separates patterns with spaces. A last part without a partner is dropped, because
  // the loop needs i + 1 < size.
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  }
  return filters.join(QStringLiteral(";;"));
}

// Falls back to the primary screen when the point lies on no screen. The result can still be null,
// which SetPlacement checks for.
QScreen* ScreenAt(const QPoint& point) {
  if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
  return QGuiApplication::primaryScreen();
}

// An action that exists in the menus or the toolbar but whose window comes later.
QAction* AddLaterAction(QWidget* owner, const QString& text, const char* name) {
  // The action is parented to owner and starts disabled. BuildPages and ConnectQuickActions later
  // look it up by this object name with findChild and enable it, so the name must match theirs
  // exactly.
  auto* action = new QAction(text, owner);
  action->setObjectName(QString::fromLatin1(name));
  action->setEnabled(false);
  return action;
}

}  // namespace

// Enables the notes page's "Save changes" and "Undo changes" while the record list holds a
// change.
class TNotesButtonsLink final : public vlm::TVLMDataLink {
 public:
  // Holds references to the two buttons, which must outlive the link. The destructor detaches from
  // any source so that source keeps no pointer to a destroyed link.
  TNotesButtonsLink(QPushButton& save, QPushButton& undo) : save_(save), undo_(undo) {}
  ~TNotesButtonsLink() override { SetSource(nullptr); }
  TNotesButtonsLink(const TNotesButtonsLink&) = delete;
  TNotesButtonsLink& operator=(const TNotesButtonsLink&) = delete;

  // The link leaves the old source's list before joining the new one, then applies the new
  // source's current state at once, so the buttons are right without waiting for a change. A null
  // source counts as Inactive, which disables both buttons.
  void SetSource(vlm::TVLMDataSource* source) {
    if (source_ != nullptr) source_->RemoveLink(this);
    source_ = source;
    if (source_ != nullptr) source_->AddLink(this);
    StateChanged(source_ != nullptr ? source_->State() : vlm::TVLMDataSetState::Inactive);
  }
  void StateChanged(vlm::TVLMDataSetState state) override {
    // Only Edit and Insert mean an unsaved change; every other state, Inactive included, disables
    // both buttons.
    const bool pending =
        state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert;
    save_.setEnabled(pending);
    undo_.setEnabled(pending);
  }

 private:
  QPushButton& save_;
  QPushButton& undo_;
  vlm::TVLMDataSource* source_ = nullptr;
};

void TQtBrowser::OpenAddress(const std::string& address) {
  // StrictMode rejects malformed addresses. An invalid address opens nothing and reports nothing.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (url.isValid()) QDesktopServices::openUrl(url);
}

// The widgets are built before form_ exists, and RunHandler and RunAction return early while form_
// is null, so any signal fired while building is ignored. The hint callback is set only once form_
// exists because it calls form_ directly.
TMainWindow::TMainWindow(TSettings& settings, TApplicationView& application, QWidget* parent)
    : QMainWindow(parent), messages_(this) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(Text(kMainCaption));
  setMinimumSize(kMainMinimumWidth, kMainMinimumHeight);
  // This is the first-start size; FormFirstShow may later replace it through SetPlacement.
  resize(760, 480);

  BuildMenus();
  BuildToolBar();
  BuildPages();
  BuildStatusBar();
  ConnectQuickActions();

  form_ = std::make_unique<TFormMain>(*this, messages_, *this, application, settings);
  // ApplicationHintFilter may return null; then no hint ever reaches StatusBar1Hint.
  if (THintFilter* hints = ApplicationHintFilter()) {
    hints->OnHint = [this] { form_->StatusBar1Hint(); };
  }
}

TMainWindow::~TMainWindow() {
  // The filter can outlive this window, so its callback, which captures this, is cleared first.
  if (THintFilter* hints = ApplicationHintFilter()) hints->OnHint = nullptr;
  // What follows the record list's data source goes before the source, which the logic owns.
  dbGrid1_->setModel(nullptr);
  gridModel_.reset();
  dbMemo_->SetDataSource(nullptr);
  notesLink_.reset();
  // Widgets may still send events while they are taken down; no handler runs from here on.
  form_.reset();
}

// Each menu item reaches the logic through RunHandler. Export starts disabled, and only
// SetControlEnabled can turn it on.
void TMainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("menuFile"));
  QAction* open = file->addAction(QStringLiteral("Open Password File"));
  open->setObjectName(QStringLiteral("menuItemOpen"));
  connect(open, &QAction::triggered, this, [this] { RunHandler(&TFormMain::menuItemOpenClick); });
  QAction* fileNew = file->addAction(QStringLiteral("New Password File"));
  fileNew->setObjectName(QStringLiteral("Createpasswordfile1"));
  connect(fileNew, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::Createpasswordfile1Click); });
  menuItemExport_ = file->addAction(QStringLiteral("Export to CSV"));
  menuItemExport_->setObjectName(QStringLiteral("menuItemExport"));
  menuItemExport_->setEnabled(false);
  connect(menuItemExport_, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::menuItemExportClick); });
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("Exit"));
  exit->setObjectName(QStringLiteral("menuItemExit"));
  connect(exit, &QAction::triggered, this, [this] { RunHandler(&TFormMain::menuItemExitClick); });

  menuSettings_ = menuBar()->addMenu(QStringLiteral("Settings"));
  menuSettings_->setObjectName(QStringLiteral("menuSettings"));
  menuItemOpenLastUsed_ = menuSettings_->addAction(QStringLiteral("Open Last Used Data File"));
  menuItemOpenLastUsed_->setObjectName(QStringLiteral("menuItemOpenLastUsed"));
  menuItemOpenLastUsed_->setCheckable(true);
  connect(menuItemOpenLastUsed_, &QAction::triggered, this, [this](bool checked) {
    // The logic decides the check from the stored value; undo Qt's own toggle first.
    menuItemOpenLastUsed_->setChecked(!checked);
    RunHandler(&TFormMain::menuItemOpenLastUsedClick);
  });
  QAction* font = menuSettings_->addAction(QStringLiteral("Change Font"));
  font->setObjectName(QStringLiteral("menuItemFont"));
  connect(font, &QAction::triggered, this, [this] { RunHandler(&TFormMain::menuItemFontClick); });
  menuSettings_->addSeparator();
  QAction* categories = menuSettings_->addAction(QStringLiteral("Manage Categories"));
  categories->setObjectName(QStringLiteral("Managecategories1"));
  connect(categories, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::Managecategories1Click); });
  QAction* archive = menuSettings_->addAction(QStringLiteral("Manage Archived Records"));
  archive->setObjectName(QStringLiteral("ManageInActive1"));
  connect(archive, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::ManageInActive1Click); });
  QAction* password = menuSettings_->addAction(QStringLiteral("Change Master Password"));
  password->setObjectName(QStringLiteral("menuItemPassword"));
  connect(password, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::menuItemPasswordClick); });
  // This item is created disabled; ConnectQuickActions enables it by this object name and connects
  // it to menu_item_setpasswordlenghtClick.
  menuSettings_->addAction(AddLaterAction(this, QStringLiteral("Password Generator Options"),
                                          "menu_item_setpasswordlenght"));

  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  help->setObjectName(QStringLiteral("menuHelp"));
  QAction* about = help->addAction(QStringLiteral("About"));
  about->setObjectName(QStringLiteral("menuItemAbout"));
  connect(about, &QAction::triggered, this, [this] { RunHandler(&TFormMain::menuItemAboutClick); });
}

void TMainWindow::BuildToolBar() {
  toolBar1_ = addToolBar(QStringLiteral("ToolBar1"));
  toolBar1_->setObjectName(QStringLiteral("ToolBar1"));
  // The toolbar cannot be moved, floated, or hidden through a context menu, so it always sits
  // above the grid.
  toolBar1_->setMovable(false);
  toolBar1_->setFloatable(false);
  toolBar1_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolBar1_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Compact: at the first-start width every control fits without the overflow arrow.
  toolBar1_->layout()->setSpacing(1);
  toolBar1_->layout()->setContentsMargins(2, 1, 2, 1);
  struct TButton {
    const char* text;
    const char* name;
    const char* hint;
  };
  const TButton buttons[] = {
      {"Add or Edit", "btnAddEdit", "Add or Edit an entry"},
      {"Copy User", "btnCopyUser", "Copy current user name to clipboard"},
      {"Copy Pass", "btnCopyPass", "Copy current password to clipboard"},
      {"Url", "btnUrl", "Launch's default browser to selected item's URL"},
  };
  // Each button starts disabled through AddLaterAction; BuildPages enables btnAddEdit, and
  // ConnectQuickActions enables the other three. widgetForAction is checked because it can return
  // null.
  for (const TButton& b : buttons) {
    QAction* action = AddLaterAction(this, QString::fromLatin1(b.text), b.name);
    action->setToolTip(QString::fromLatin1(b.hint));
    toolBar1_->addAction(action);
    if (QWidget* button = toolBar1_->widgetForAction(action)) {
      button->setContentsMargins(0, 0, 0, 0);
      button->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 2px; }"));
    }
  }
  toolBar1_->addSeparator();

  // The panel takes the toolbar's remaining width; of its controls only the filter box gives
  // way when the window is narrow.
  auto* panel = new QWidget(toolBar1_);
  panel->setObjectName(QStringLiteral("filterPanel"));
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(4);
  edit1_ = new QLineEdit(panel);
  edit1_->setObjectName(QStringLiteral("Edit1"));
  edit1_->setToolTip(QStringLiteral("Filter by item name"));
  edit1_->setMinimumWidth(60);
  edit1_->setMaximumWidth(240);
  edit1_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  edit1_->setClearButtonEnabled(false);
  // The filter box's key presses go through eventFilter first, which reports them to Edit1KeyDown
  // and swallows Esc.
  edit1_->installEventFilter(this);
  // textEdited fires only on the user's edits, not on setText, so SetFilterText does not run
  // Edit1Change again.
  connect(edit1_, &QLineEdit::textEdited, this, [this] { RunHandler(&TFormMain::Edit1Change); });
  auto* clear = new QToolButton(panel);
  clear->setObjectName(QStringLiteral("btnClearFilters"));
  clear->setText(QStringLiteral("Clear"));
  clear->setToolTip(QStringLiteral("Clear filters"));
  clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  clear->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 2px; }"));
  connect(clear, &QToolButton::clicked, this,
          [this] { RunHandler(&TFormMain::LMDSpeedButton1Click); });
  chkboxTop_ = new QCheckBox(QStringLiteral("Top"), panel);
  chkboxTop_->setObjectName(QStringLiteral("chkboxTop"));
  chkboxTop_->setToolTip(QStringLiteral("Check to make form topmost"));
  chkboxTop_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // clicked, unlike toggled, fires only for the user's clicks, so a program-side setChecked runs
  // no handler.
  connect(chkboxTop_, &QCheckBox::clicked, this,
          [this] { RunHandler(&TFormMain::chkboxTopClick); });
  layout->addWidget(edit1_, 1);
  layout->addWidget(clear);
  layout->addWidget(chkboxTop_);
  layout->addStretch(0);
  toolBar1_->addWidget(panel);
}

void TMainWindow::BuildPages() {
  pageControl1_ = new QTabWidget(this);
  pageControl1_->setObjectName(QStringLiteral("PageControl1"));
  pageControl1_->setTabPosition(QTabWidget::South);

  dbGrid1_ = new QTableView(pageControl1_);
  dbGrid1_->setObjectName(QStringLiteral("DBGrid1"));
  dbGrid1_->setShowGrid(true);
  dbGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  dbGrid1_->setSelectionBehavior(QAbstractItemView::SelectItems);
  // A second click on the selected cell edits it in place; a double click is the address's.
  dbGrid1_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // The selected cell is drawn in the tooltip colours instead of the system highlight.
  QPalette palette = dbGrid1_->palette();
  palette.setColor(QPalette::Highlight, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::HighlightedText, palette.color(QPalette::ToolTipText));
  dbGrid1_->setPalette(palette);
  QHeaderView* header = dbGrid1_->horizontalHeader();
  header->setObjectName(QStringLiteral("DBGrid1Header"));
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);
  header->setHighlightSections(true);
  header->setStretchLastSection(true);  // the address takes the remaining width
  header->setFixedHeight(kGridHeaderHeight);
  // The header keeps the application font explicitly, so a later setFont on the grid from
  // SetGridFont does not reach it.
  header->setFont(QApplication::font());
  // Presses and releases on the header's viewport set and clear resizingColumn_ in eventFilter.
  header->viewport()->installEventFilter(this);
  connect(header, &QHeaderView::sectionClicked, this,
          [this](int column) { HeaderClicked(column); });
  // sectionResized also fires for widths set by code, such as SetGridColumnWidth or the restore
  // after a model reset. Only a resize between a mouse press and release on the header is
  // reported, as a position in kRecordGridColumns order.
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (!resizingColumn_) return;
    const int position = PositionOfColumn(column);
    RunAction([this, position, width] { form_->DBGrid1ColumnResize(position, width); });
  });
  QHeaderView* rows = dbGrid1_->verticalHeader();
  rows->setVisible(true);  // the row indicator
  rows->setSectionResizeMode(QHeaderView::Interactive);
  rows->setDefaultSectionSize(kGridRowHeight);
  // Like the column header, the row header keeps the application font whatever grid font is set.
  rows->setFont(QApplication::font());
  // Double clicks are taken from the viewport: the first click of one may move the record
  // list, which rebuilds the rows the view's own double-click signal compares.
  dbGrid1_->viewport()->installEventFilter(this);

  gridColumnPUP_ = new QMenu(dbGrid1_);
  gridColumnPUP_->setObjectName(QStringLiteral("gridColumnPUP"));
  gridColumnPUP_->addAction(AddLaterAction(this, QStringLiteral("Copy cell content"), "popUpCopy"));
  gridColumnPUP_->addAction(
      AddLaterAction(this, QStringLiteral("Edit current record"), "popUpEdit"));
  // The record editor opens from the toolbar and from the grid menu.
  const std::pair<const char*, void (TFormMain::*)()> editorActions[] = {
      {"btnAddEdit", &TFormMain::ToolButtonNewClick}, {"popUpEdit", &TFormMain::popUpEditClick}};
  // Both actions were created disabled, earlier by BuildToolBar and just above, and are found by
  // object name. A name that matches no action would leave action null here.
  for (const auto& [name, handler] : editorActions) {
    QAction* action = findChild<QAction*>(QString::fromLatin1(name));
    action->setEnabled(true);
    connect(action, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
  }
  gridColumnPUP_->addAction(AddLaterAction(this, QStringLiteral("View details"), "popUpView"));
  gridColumnPUP_->addSeparator();
  QAction* byCategory = gridColumnPUP_->addAction(QStringLiteral("Filter by category"));
  byCategory->setObjectName(QStringLiteral("popupFilter"));
  connect(byCategory, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::popupFilterClick); });
  removeFilters1_ = gridColumnPUP_->addAction(QStringLiteral("Remove Filters"));
  removeFilters1_->setObjectName(QStringLiteral("RemoveFilters1"));
  connect(removeFilters1_, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::RemoveFilters1Click); });
  QAction* unmask = gridColumnPUP_->addAction(QStringLiteral("Mask On/Off"));
  unmask->setObjectName(QStringLiteral("popupItemUnmask"));
  connect(unmask, &QAction::triggered, this,
          [this] { RunHandler(&TFormMain::popupItemUnmaskClick); });
  // gridColumnPUPPopup runs just before the menu appears, so the logic can update the items first.
  connect(gridColumnPUP_, &QMenu::aboutToShow, this,
          [this] { RunHandler(&TFormMain::gridColumnPUPPopup); });
  // A custom request lets ShowGridMenu make the clicked row current before the menu opens.
  dbGrid1_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(dbGrid1_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowGridMenu(at); });

  memoPage_ = new QWidget(pageControl1_);
  memoPage_->setObjectName(QStringLiteral("MemoPage"));
  auto* memoLayout = new QVBoxLayout(memoPage_);
  memoLayout->setContentsMargins(2, 2, 2, 2);
  dbMemo_ = new TDBMemo(memoPage_);
  dbMemo_->setObjectName(QStringLiteral("db_memo"));
  dbMemo_->setFont(QFont(QStringLiteral("Arial"), kNotesFontSize));
  dbMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* navigator = new QHBoxLayout();
  notesSave_ = new QPushButton(QStringLiteral("Save changes"), memoPage_);
  notesSave_->setObjectName(QStringLiteral("btnNotesSave"));
  notesUndo_ = new QPushButton(QStringLiteral("Undo changes"), memoPage_);
  notesUndo_->setObjectName(QStringLiteral("btnNotesUndo"));
  connect(notesSave_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormMain::NotesSaveClick); });
  connect(notesUndo_, &QPushButton::clicked, this,
          [this] { RunHandler(&TFormMain::NotesUndoClick); });
  navigator->addWidget(notesSave_);
  navigator->addWidget(notesUndo_);
  navigator->addStretch(1);
  memoLayout->addWidget(dbMemo_, 1);
  memoLayout->addLayout(navigator);
  // The link starts without a source, which disables both notes buttons until BindNotesEditor
  // gives it one.
  notesLink_ = std::make_unique<TNotesButtonsLink>(*notesSave_, *notesUndo_);
  notesLink_->SetSource(nullptr);

  pageControl1_->addTab(dbGrid1_, QStringLiteral("Grid"));
  pageControl1_->addTab(memoPage_, QStringLiteral("Memo"));
  setCentralWidget(pageControl1_);
}

// The first two panels have fixed widths from kStatusPanelWidths; the third has its value only as
// a minimum. The bar and all three panels are filtered, so a press anywhere on them reaches
// StatusBar1Click.
void TMainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  bar->installEventFilter(this);
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->installEventFilter(this);
    if (i < 2) {
      panel->setFixedWidth(kStatusPanelWidths[i]);
      bar->addWidget(panel);
    } else {
      // The last panel takes the rest of the bar.
      panel->setMinimumWidth(kStatusPanelWidths[i]);
      bar->addWidget(panel, 1);
    }
    statusPanels_[i] = panel;
  }
  statusPanels_[kStatusPanelMessage]->setText(QStringLiteral("Filter:OFF"));
}

// Does nothing before form_ is created and after the destructor resets it, so signals fired while
// the window is built or taken down run no handler.
void TMainWindow::RunHandler(void (TFormMain::*handler)()) {
  if (form_ == nullptr) return;
  RunUserAction(messages_, [this, handler] { (form_.get()->*handler)(); });
}

// Has the same guard as RunHandler, for handlers that need arguments captured in a lambda.
void TMainWindow::RunAction(const std::function<void()>& action) {
  if (form_ == nullptr) return;
  RunUserAction(messages_, action);
}

// Maps a view column to its position in kRecordGridColumns through the column's field name.
// Returns -1 when no model is bound.
int TMainWindow::PositionOfColumn(int column) const {
  if (gridModel_ == nullptr) return -1;
  return GridPositionOfField(gridModel_->FieldNameOfColumn(column));
}

void TMainWindow::HeaderClicked(int column) {
  if (gridModel_ == nullptr) return;
  const int position = PositionOfColumn(column);
  // The header always shows the order the list really has. The flag handed on is the one a
  // click flips to: a column clicked again turns over, another column starts afresh.
  const bool sortedHere = GridPositionOfField(gridModel_->SortField()) == position;
  // The numbers work out as follows: sorted on this column in descending order gives false; sorted
  // on it ascending, or sorted on another column, gives true.
  const bool ascending = !(sortedHere && gridModel_->SortOrder() == Qt::DescendingOrder);
  RunAction([this, position, ascending] { form_->DBGrid1SortColumn(position, ascending); });
  // Qt turned its own indicator over on the click; put back the real one.
  gridModel_->SetSortIndicator(gridModel_->SortField(), gridModel_->SortOrder());
}

// The menu is placed in global coordinates from the viewport point that the request gave.
void TMainWindow::ShowGridMenu(const QPoint& at) {
  const QModelIndex index = dbGrid1_->indexAt(at);
  // The row under the mouse becomes current first, as a left click would make it.
  if (index.isValid()) dbGrid1_->setCurrentIndex(index);
  gridColumnPUP_->popup(dbGrid1_->viewport()->mapToGlobal(at));
}

// A null source unbinds the view before the model is destroyed. A different source gets a new
// model, again with the view unbound before the old model goes. The same source only reloads. Each
// model is set up with the first kVisibleGridColumns fields and their captions before it is
// attached to the view.
void TMainWindow::BindRecordGrid(vlm::TVLMDataSource* source) {
  if (source == nullptr) {
    dbGrid1_->setModel(nullptr);
    gridModel_.reset();
    return;
  }
  if (gridModel_ == nullptr || &gridModel_->DataSource() != source) {
    dbGrid1_->setModel(nullptr);
    gridModel_ = std::make_unique<TRecordGridModel>(*source);
    std::vector<std::string> fields;
    for (int i = 0; i < kVisibleGridColumns; ++i) {
      fields.emplace_back(kRecordGridColumns[static_cast<size_t>(i)].field);
    }
    gridModel_->SetFieldNames(std::move(fields));
    for (int i = 0; i < kVisibleGridColumns; ++i) {
      const TRecordGridColumn& column = kRecordGridColumns[static_cast<size_t>(i)];
      gridModel_->SetColumnCaption(std::string(column.field), std::string(column.caption));
    }
    // The fourth entry of kRecordGridColumns starts masked; PasswordsMasked and SetPasswordsMasked
    // read and set the same entry.
    gridModel_->SetColumnMasked(std::string(kRecordGridColumns[3].field), true);
    gridModel_->AttachView(*dbGrid1_);
    // The model changes its columns when the list reopens; sizes set by the user stay.
    connect(gridModel_.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
      // Widths are saved by field name, not by column index, because the columns may come back in
      // a different order after the reset.
      columnWidthsBeforeReset_.clear();
      for (int c = 0; c < gridModel_->columnCount(); ++c) {
        columnWidthsBeforeReset_.emplace_back(gridModel_->FieldNameOfColumn(c),
                                              dbGrid1_->columnWidth(c));
      }
    });
    connect(gridModel_.get(), &QAbstractItemModel::modelReset, this, [this] {
      for (const auto& [field, width] : columnWidthsBeforeReset_) {
        // A field the reset model no longer has gives -1 and is skipped, and so is a saved width
        // of 0.
        const int c = gridModel_->ColumnOfField(field);
        if (c >= 0 && width > 0) dbGrid1_->setColumnWidth(c, width);
      }
    });
  } else {
    gridModel_->Reload();
  }
}

// The notes editor and the Save and Undo buttons follow the same source. A null source disables
// both buttons through SetSource.
void TMainWindow::BindNotesEditor(vlm::TVLMDataSource* source, const std::string& field) {
  dbMemo_->SetDataSource(source);
  dbMemo_->SetDataField(field);
  notesLink_->SetSource(source);
}

// Positions outside kRecordGridColumns are ignored. So is a field the model does not show, because
// ColumnOfField then returns a negative value.
void TMainWindow::SetGridColumnWidth(int position, int width) {
  if (gridModel_ == nullptr || position < 0 ||
      position >= static_cast<int>(kRecordGridColumns.size())) {
    return;
  }
  const int column =
      gridModel_->ColumnOfField(kRecordGridColumns[static_cast<size_t>(position)].field);
  if (column >= 0) dbGrid1_->setColumnWidth(column, width);
}

void TMainWindow::SetGridFont(const TGridFont& font) {
  QFont qfont(QString::fromStdString(font.name));
  // A size of 0 or less keeps the named font's default size.
  if (font.size > 0) qfont.setPointSize(font.size);
  qfont.setBold(font.bold);
  qfont.setItalic(font.italic);
  qfont.setUnderline(font.underline);
  qfont.setStrikeOut(font.strikeOut);
  dbGrid1_->setFont(qfont);
  QPalette palette = dbGrid1_->palette();
  // Without a stored colour, the grid text returns to the application palette's text colour.
  palette.setColor(QPalette::Text, font.color ? QColor::fromRgb(static_cast<QRgb>(*font.color))
                                              : QApplication::palette().color(QPalette::Text));
  dbGrid1_->setPalette(palette);
  // Rows grow with a larger font instead of cutting the text.
  const int rowHeight = std::max(kGridRowHeight, QFontMetrics(qfont).height() + 6);
  dbGrid1_->verticalHeader()->setDefaultSectionSize(rowHeight);
}

void TMainWindow::SetGridSortIndicator(int position, bool descending) {
  if (gridModel_ == nullptr) return;
  // A position outside kRecordGridColumns is passed on as an empty field name.
  const std::string field =
      position >= 0 && position < static_cast<int>(kRecordGridColumns.size())
          ? std::string(kRecordGridColumns[static_cast<size_t>(position)].field)
          : std::string();
  gridModel_->SetSortIndicator(field, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

std::string TMainWindow::FilterText() const {
  return edit1_->text().toStdString();
}

void TMainWindow::SetFilterText(const std::string& text) {
  edit1_->setText(QString::fromStdString(text));
}

void TMainWindow::SetRemoveFiltersEnabled(bool enabled) {
  removeFilters1_->setEnabled(enabled);
}

bool TMainWindow::ExecuteFontDialog(TGridFont& font) {
  // The dialog starts from the grid's current text colour.
  return ExecuteGridFontDialog(font, dbGrid1_->palette().color(QPalette::Text), this);
}

void TMainWindow::Start() {
  // main calls this before the window is shown.
  RunHandler(&TFormMain::FormCreate);
}

// Called when another launch asks this instance to come forward. An open modal dialog is raised in
// preference to the main window it blocks. A hidden main window with no modal dialog is left
// alone.
void TMainWindow::Activate() {
  QWidget* target = QApplication::activeModalWidget();
  if (target == nullptr && isVisible()) target = this;
  if (target == nullptr) return;
  if (target->isMinimized()) target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
  target->raise();
  target->activateWindow();
}

void TMainWindow::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TMainWindow::SetSize(int width, int height) {
  resize(width, height);
}

// The window's frame, not just its client area, is centred on the screen's available area, which
// excludes panels and taskbars.
void TMainWindow::CenterOnScreen() {
  QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (target == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(target->availableGeometry().center());
  move(frame.topLeft());
}

void TMainWindow::SetControlEnabled(TMainControl control, bool enabled) {
  switch (control) {
    case TMainControl::ToolBar1:
      toolBar1_->setEnabled(enabled);
      break;
    case TMainControl::menuItemExport:
      menuItemExport_->setEnabled(enabled);
      break;
    case TMainControl::menuSettings:
      // Disabling the menu's own action disables the whole Settings menu in the menu bar.
      menuSettings_->menuAction()->setEnabled(enabled);
      break;
    case TMainControl::DBGrid1:
      dbGrid1_->setEnabled(enabled);
      break;
  }
}

void TMainWindow::SetOpenLastUsedChecked(bool checked) {
  menuItemOpenLastUsed_->setChecked(checked);
}

void TMainWindow::SetStatusText(int panel, const std::string& text) {
  // Only panels 0 to 2 exist; other numbers set nothing, and StatusText returns an empty string
  // for them.
  if (panel >= 0 && panel < 3) statusPanels_[panel]->setText(QString::fromStdString(text));
}

std::string TMainWindow::StatusText(int panel) const {
  if (panel < 0 || panel >= 3) return {};
  return statusPanels_[panel]->text().toStdString();
}

void TMainWindow::SetStatusBarHint(const std::string& text) {
  statusBar()->setToolTip(QString::fromStdString(text));
}

void TMainWindow::ShowHintAtMouse(const std::string& text) {
  // The hint label is created on first use as a child of the window and then reused.
  if (hint_ == nullptr) hint_ = new THintLabel(this);
  // Lines may end in LF CR; the label breaks at the LF alone.
  QString shown = QString::fromStdString(text);
  // For example, "a\n\rb\n\r" becomes "a\nb\n" after the CRs are removed, and "a\nb" once the
  // trailing LF is chopped.
  shown.remove(QLatin1Char('\r'));
  if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  hint_->ShowAt(QCursor::pos(), shown);
}

int TMainWindow::ActiveTab() const {
  return pageControl1_->currentIndex();
}

void TMainWindow::SetActiveTab(int tab) {
  pageControl1_->setCurrentIndex(tab);
}

bool TMainWindow::TopChecked() const {
  return chkboxTop_->isChecked();
}

void TMainWindow::SetStayOnTop(bool onTop) {
  // Visibility is read before the flag changes, because setWindowFlag hides a visible window.
  const bool wasVisible = isVisible();
  // Changing the window's flags hides it; show it again where it was.
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (wasVisible) show();
}

// When the window is maximised, minimised or full screen, the stored rectangle is its normal
// geometry, provided Qt has a valid one. The rectangle is stored as edges: x 10 with width 700
// gives left 10 and right 710. A full-screen window records no show state of its own.
TWindowPlacement TMainWindow::Placement() const {
  TWindowPlacement placement;
  const Qt::WindowStates state = windowState();
  if (state & Qt::WindowMaximized) {
    placement.showState = kShowMaximized;
  } else if (state & Qt::WindowMinimized) {
    placement.showState = kShowMinimized;
  }
  QRect rect = geometry();
  if (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    if (normalGeometry().isValid()) rect = normalGeometry();
  }
  placement.normal =
      TScreenRect{rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
  return placement;
}

void TMainWindow::SetPlacement(const TWindowPlacement& placement) {
  const TScreenRect& stored = placement.normal;
  // The sums are taken in 64 bits so extreme stored edges cannot overflow int. For example, left
  // 100 and right 900 give a centre x of 500.
  const QPoint centre(static_cast<int>((int64_t{stored.left} + stored.right) / 2),
                      static_cast<int>((int64_t{stored.top} + stored.bottom) / 2));
  QScreen* screen = ScreenAt(centre);
  TScreenRect fitted = stored;
  if (screen != nullptr) {
    const QRect desktop = screen->availableGeometry();
    fitted = FitRectToDesktop(stored,
                              TScreenRect{desktop.x(), desktop.y(), desktop.x() + desktop.width(),
                                          desktop.y() + desktop.height()},
                              minimumWidth(), minimumHeight());
  }
  // Maximised and minimised are cleared before setGeometry so the fitted rectangle becomes the
  // normal geometry. Maximised is then applied again if it was stored; a stored minimised state is
  // not restored.
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  setGeometry(fitted.left, fitted.top, static_cast<int>(fitted.Width()),
              static_cast<int>(fitted.Height()));
  if (placement.showState == kShowMaximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

// The caller owns the dialog through the unique_ptr. Being a child of this window keeps it over
// the main window.
std::unique_ptr<TAuthenticateView> TMainWindow::CreateAuthenticateView(TFormAuthenticate& form) {
  return std::make_unique<TAuthenticateWindow>(form, messages_, this);
}

std::unique_ptr<TFileNewView> TMainWindow::CreateFileNewView(TFormFileNew& form) {
  return std::make_unique<TFileNewWindow>(form, messages_, this);
}

std::unique_ptr<TExportView> TMainWindow::CreateExportView(TFormExport2& form) {
  return std::make_unique<TExportWindow>(form, messages_, this);
}

std::unique_ptr<TConfirmView> TMainWindow::CreateConfirmView() {
  return std::make_unique<TConfirmWindow>(this);
}

std::unique_ptr<TAddView> TMainWindow::CreateAddView(TformAdd& form) {
  return std::make_unique<TAddWindow>(form, messages_, this);
}

std::unique_ptr<TCategoriesView> TMainWindow::CreateCategoriesView(TFormCategories& form) {
  return std::make_unique<TCategoriesWindow>(form, messages_, this);
}

std::unique_ptr<TArchiveView> TMainWindow::CreateArchiveView(TFormArchive& form) {
  return std::make_unique<TArchiveWindow>(form, messages_, this);
}

void TMainWindow::ShowAbout() {
  // The window is created when about_ is null and set to delete itself when closed. Each call
  // shows, raises and activates it.
  if (about_ == nullptr) {
    about_ = new TAboutWindow(this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

std::unique_ptr<TLoginView> TMainWindow::CreateLoginView(TFormLogin& form) {
  return std::make_unique<TLoginWindow>(form, messages_, this);
}

bool TMainWindow::PasswordsMasked() const {
  // Without a bound model, passwords count as masked.
  return gridModel_ == nullptr ||
         gridModel_->ColumnMasked(std::string(kRecordGridColumns[3].field));
}

void TMainWindow::SetPasswordsMasked(bool masked) {
  if (gridModel_ != nullptr) {
    gridModel_->SetColumnMasked(std::string(kRecordGridColumns[3].field), masked);
  }
}

bool TMainWindow::InputPassword(const std::string& caption, const std::string& prompt,
                                std::string& answer) {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("InputPassword"));
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(QString());
  // answer is changed only when the dialog is accepted; on cancel it keeps its old value.
  const bool given = dialog.exec() == QDialog::Accepted;
  if (given) answer = dialog.textValue().toStdString();
  // The dialog's box keeps no copy of what was typed.
  dialog.setTextValue(QString());
  return given;
}

void TMainWindow::ConnectQuickActions() {
  // Each name must match one given to AddLaterAction in BuildMenus, BuildToolBar or BuildPages,
  // all of which run before this. Every one of these actions is enabled here.
  const std::pair<const char*, void (TFormMain::*)()> plain[] = {
      {"btnCopyUser", &TFormMain::ToolButtonCopyNameClick},
      {"btnCopyPass", &TFormMain::ToolButtonCopyPassClick},
      {"btnUrl", &TFormMain::ToolButtonURLClick},
      {"popUpView", &TFormMain::popUpViewClick},
      {"menu_item_setpasswordlenght", &TFormMain::menu_item_setpasswordlenghtClick},
  };
  for (const auto& [name, handler] : plain) {
    QAction* action = findChild<QAction*>(QString::fromLatin1(name));
    action->setEnabled(true);
    connect(action, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
  }
  QAction* copyCell = findChild<QAction*>(QStringLiteral("popUpCopy"));
  copyCell->setEnabled(true);
  connect(copyCell, &QAction::triggered, this, [this] {
    // The selected cell: the one under the mouse when the menu came up by a click.
    const QModelIndex cell = dbGrid1_->currentIndex();
    // With no current cell, the logic receives position -1.
    const int position = cell.isValid() ? PositionOfColumn(cell.column()) : -1;
    RunAction([this, position] { form_->popUpCopyClick(position); });
  });
}

void TMainWindow::ShowGenOptions() {
  if (genOptions_ != nullptr && genOptions_->isVisible()) {
    genOptions_->raise();
    genOptions_->activateWindow();
    return;
  }
  // A window closed with Esc is only hidden; a new one reads the settings afresh.
  if (genOptions_ != nullptr) genOptions_->deleteLater();
  // The new window reads the settings that form_ holds at the moment it is created.
  genOptions_ = new TGenOptionsWindow(form_->Settings(), messages_, this);
  genOptions_->setAttribute(Qt::WA_DeleteOnClose);
  genOptions_->show();
  genOptions_->raise();
  genOptions_->activateWindow();
}

bool TMainWindow::ExecuteOpen(const TOpenDialogOptions& options, std::string& fileName) {
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Without fileMustExist, a name that does not exist yet can be chosen. The default suffix is
  // added when the typed name has none.
  dialog.setFileMode(options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(QtFileFilter(options.filter));
  dialog.setDefaultSuffix(QString::fromStdString(options.defaultExtension));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  // fileName changes only on success; a cancel or an empty selection leaves it as it was.
  fileName = chosen.front().toStdString();
  return true;
}

void TMainWindow::setVisible(bool visible) {
  // The flag is set before the handler runs, so FormFirstShow runs once, even if it shows the
  // window itself. It runs before QMainWindow::setVisible, so a placement it sets is already in
  // place when the window appears.
  if (visible && !placementRestored_) {
    placementRestored_ = true;
    RunHandler(&TFormMain::FormFirstShow);
  }
  QMainWindow::setVisible(visible);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // A pending edit is saved first; when that fails the error is shown and the window stays,
  // so nothing the user typed is lost silently.
  bool mayClose = form_ == nullptr;
  RunAction([this, &mayClose] { mayClose = form_->FormCloseQuery(); });
  if (!mayClose) {
    event->ignore();
    return;
  }
  RunHandler(&TFormMain::FormClose);
  event->accept();
  // Closing the main window ends the program, even with other windows open.
  QCoreApplication::quit();
}

void TMainWindow::hideEvent(QHideEvent* event) {
  // Minimising is not hiding.
  if (!event->spontaneous()) RunHandler(&TFormMain::FormHide);
  QMainWindow::hideEvent(event);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Every key press is reported to Edit1KeyDown. Esc is swallowed so the box does not handle it as
  // well, and other keys still reach the box.
  if (watched == edit1_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const TFilterKey filterKey =
        key->key() == Qt::Key_Escape ? TFilterKey::Escape : TFilterKey::Other;
    RunAction([this, filterKey] { form_->Edit1KeyDown(filterKey); });
    return filterKey == TFilterKey::Escape;
  }
  if (watched == dbGrid1_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      gridModel_ != nullptr) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = dbGrid1_->indexAt(mouse->position().toPoint());
    if (index.isValid()) {
      const int position = PositionOfColumn(index.column());
      const std::string text = index.data(TRecordGridModel::kValueRole).toString().toStdString();
      RunAction([this, position, text] { form_->DBGrid1CellDblClick(position, text); });
    }
    // false lets the view process the double click as usual after the logic has been told.
    return false;
  }
  if (watched == dbGrid1_->horizontalHeader()->viewport()) {
    // The header's own handling still runs after these flags are set, because this branch falls
    // through.
    if (event->type() == QEvent::MouseButtonPress) resizingColumn_ = true;
    if (event->type() == QEvent::MouseButtonRelease) resizingColumn_ = false;
  }
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == statusBar() || watched == statusPanels_[0] || watched == statusPanels_[1] ||
       watched == statusPanels_[2])) {
    RunHandler(&TFormMain::StatusBar1Click);
    // true swallows the press, so the status bar and its panels do no handling of their own.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace brindle::qt
