// Main window widgets and the forwarding of their events to the window logic.

#include "app/ui/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include "app/ui/qt/about_window.h"
#include "app/ui/qt/application_style.h"
#include "app/ui/qt/authenticate_window.h"
#include "app/ui/qt/confirm_window.h"
#include "app/ui/qt/file_new_window.h"
#include "app/user_action.h"

namespace brindle::qt {
namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Description|*.ext|Other|*.x" becomes Qt's "Description (*.ext);;Other (*.x)".
QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  }
  return filters.join(QStringLiteral(";;"));
}

QScreen* ScreenAt(const QPoint& point) {
  if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
  return QGuiApplication::primaryScreen();
}

// An action that exists in the menus or the toolbar but whose window comes later.
QAction* AddLaterAction(QWidget* owner, const QString& text, const char* name) {
  auto* action = new QAction(text, owner);
  action->setObjectName(QString::fromLatin1(name));
  action->setEnabled(false);
  return action;
}

}  // namespace

TMainWindow::TMainWindow(TSettings& settings, TApplicationView& application, QWidget* parent)
    : QMainWindow(parent), messages_(this) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(Text(kMainCaption));
  setMinimumSize(kMainMinimumWidth, kMainMinimumHeight);
  resize(760, 480);

  BuildMenus();
  BuildToolBar();
  BuildPages();
  BuildStatusBar();

  form_ = std::make_unique<TFormMain>(*this, messages_, *this, application, settings);
  if (THintFilter* hints = ApplicationHintFilter()) {
    hints->OnHint = [this] { form_->StatusBar1Hint(); };
  }
}

TMainWindow::~TMainWindow() {
  if (THintFilter* hints = ApplicationHintFilter()) hints->OnHint = nullptr;
  // Widgets may still send events while they are taken down; no handler runs from here on.
  form_.reset();
}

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
  menuItemExport_ = AddLaterAction(this, QStringLiteral("Export to CSV"), "menuItemExport");
  file->addAction(menuItemExport_);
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
  menuSettings_->addAction(AddLaterAction(this, QStringLiteral("Change Font"), "menuItemFont"));
  menuSettings_->addSeparator();
  menuSettings_->addAction(
      AddLaterAction(this, QStringLiteral("Manage Categories"), "Managecategories1"));
  menuSettings_->addAction(
      AddLaterAction(this, QStringLiteral("Manage Archived Records"), "ManageInActive1"));
  menuSettings_->addAction(
      AddLaterAction(this, QStringLiteral("Change Master Password"), "menuItemPassword"));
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
  toolBar1_->setMovable(false);
  toolBar1_->setFloatable(false);
  toolBar1_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolBar1_->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
  for (const TButton& b : buttons) {
    QAction* action = AddLaterAction(this, QString::fromLatin1(b.text), b.name);
    action->setToolTip(QString::fromLatin1(b.hint));
    toolBar1_->addAction(action);
  }
  toolBar1_->addSeparator();

  auto* panel = new QWidget(toolBar1_);
  panel->setObjectName(QStringLiteral("filterPanel"));
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(4, 0, 4, 0);
  auto* edit1 = new QLineEdit(panel);
  edit1->setObjectName(QStringLiteral("Edit1"));
  edit1->setToolTip(QStringLiteral("Filter by item name"));
  edit1->setMinimumWidth(140);
  edit1->setMaximumWidth(240);
  edit1->setEnabled(false);
  auto* clear = new QToolButton(panel);
  clear->setObjectName(QStringLiteral("btnClearFilters"));
  clear->setText(QStringLiteral("Clear"));
  clear->setToolTip(QStringLiteral("Clear filters"));
  clear->setEnabled(false);
  chkboxTop_ = new QCheckBox(QStringLiteral("Top"), panel);
  chkboxTop_->setObjectName(QStringLiteral("chkboxTop"));
  chkboxTop_->setToolTip(QStringLiteral("Check to make form topmost"));
  chkboxTop_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(chkboxTop_, &QCheckBox::clicked, this,
          [this] { RunHandler(&TFormMain::chkboxTopClick); });
  layout->addWidget(edit1);
  layout->addWidget(clear);
  layout->addSpacing(8);
  layout->addWidget(chkboxTop_);
  layout->addStretch(1);
  toolBar1_->addWidget(panel);
}

void TMainWindow::BuildPages() {
  pageControl1_ = new QTabWidget(this);
  pageControl1_->setObjectName(QStringLiteral("PageControl1"));
  pageControl1_->setTabPosition(QTabWidget::South);
  dbGrid1_ = new QTableView(pageControl1_);
  dbGrid1_->setObjectName(QStringLiteral("DBGrid1"));
  memoNotes_ = new QPlainTextEdit(pageControl1_);
  memoNotes_->setObjectName(QStringLiteral("memoNotes"));
  memoNotes_->setReadOnly(true);
  pageControl1_->addTab(dbGrid1_, QStringLiteral("Grid"));
  pageControl1_->addTab(memoNotes_, QStringLiteral("Memo"));
  setCentralWidget(pageControl1_);
}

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

void TMainWindow::RunHandler(void (TFormMain::*handler)()) {
  if (form_ == nullptr) return;
  RunUserAction(messages_, [this, handler] { (form_.get()->*handler)(); });
}

void TMainWindow::Start() {
  RunHandler(&TFormMain::FormCreate);
}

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
      // The export window is not part of the program yet, so the item stays disabled.
      menuItemExport_->setEnabled(false);
      break;
    case TMainControl::menuSettings:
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
  QToolTip::showText(QCursor::pos(), QString::fromStdString(text), statusBar(), QRect(),
                     kHintDurationMs);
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
  const bool wasVisible = isVisible();
  // Changing the window's flags hides it; show it again where it was.
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (wasVisible) show();
}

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
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  setGeometry(fitted.left, fitted.top, static_cast<int>(fitted.Width()),
              static_cast<int>(fitted.Height()));
  if (placement.showState == kShowMaximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

std::unique_ptr<TAuthenticateView> TMainWindow::CreateAuthenticateView(TFormAuthenticate& form) {
  return std::make_unique<TAuthenticateWindow>(form, messages_, this);
}

std::unique_ptr<TFileNewView> TMainWindow::CreateFileNewView(TFormFileNew& form) {
  return std::make_unique<TFileNewWindow>(form, messages_, this);
}

std::unique_ptr<TConfirmView> TMainWindow::CreateConfirmView() {
  return std::make_unique<TConfirmWindow>(this);
}

void TMainWindow::ShowAbout() {
  if (about_ == nullptr) {
    about_ = new TAboutWindow(this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

bool TMainWindow::ExecuteOpen(const TOpenDialogOptions& options, std::string& fileName) {
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(options.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(QtFileFilter(options.filter));
  dialog.setDefaultSuffix(QString::fromStdString(options.defaultExtension));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName = chosen.front().toStdString();
  return true;
}

void TMainWindow::setVisible(bool visible) {
  if (visible && !placementRestored_) {
    placementRestored_ = true;
    RunHandler(&TFormMain::FormFirstShow);
  }
  QMainWindow::setVisible(visible);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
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
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == statusBar() || watched == statusPanels_[0] || watched == statusPanels_[1] ||
       watched == statusPanels_[2])) {
    RunHandler(&TFormMain::StatusBar1Click);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace brindle::qt
