// The main window on Qt: menus, the toolbar with the filter panel and the "Top" box, the Grid
// page with the record grid and its context menu, the Memo page with the notes editor and its
// two buttons, the tabs below, and the three-panel status bar. It implements the views of the
// main window logic (TFormMain, which it owns) and forwards every user event to a handler of
// that logic through RunUserAction.
//
// Items and buttons whose windows are not part of the program yet are present and disabled.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/form_main.h"
#include "app/ui/browser_view.h"
#include "app/ui/file_dialog_view.h"
#include "app/ui/main_view.h"
#include "app/ui/qt/clipboard.h"
#include "app/ui/qt/message_box.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

namespace brindle::qt {

class TAboutWindow;
class TGenOptionsWindow;
class THintLabel;
class TDBMemo;
class TNotesButtonsLink;
class TRecordGridModel;

// Opens addresses with the desktop's default handler.
class TQtBrowser : public TBrowserView {
 public:
  void OpenAddress(const std::string& address) override;
};

inline constexpr int kMainMinimumWidth = 450;
inline constexpr int kMainMinimumHeight = 200;
inline constexpr int kStatusPanelWidths[3] = {150, 100, 50};

class TMainWindow : public QMainWindow, public TMainView, public TFileDialogView {
 public:
  TMainWindow(TSettings& settings, TApplicationView& application, QWidget* parent = nullptr);
  ~TMainWindow() override;

  TFormMain& Form() { return *form_; }
  TMessageView& Messages() { return messages_; }

  // Runs the window's creation handler, which decides by the stored start-up mode whether
  // the window shows at once or an unlock window comes first.
  void Start();
  // A second start of the program asks the running one to come forward: the modal window
  // when one is open (the unlock window while this one is hidden), else this window.
  void Activate();

  // TMainView.
  void SetCaption(const std::string& caption) override;
  void SetSize(int width, int height) override;
  void CenterOnScreen() override;
  void Show() override { show(); }
  void Hide() override { hide(); }
  void Close() override { close(); }
  void SetControlEnabled(TMainControl control, bool enabled) override;
  void SetOpenLastUsedChecked(bool checked) override;
  void SetStatusText(int panel, const std::string& text) override;
  std::string StatusText(int panel) const override;
  void SetStatusBarHint(const std::string& text) override;
  void ShowHintAtMouse(const std::string& text) override;
  int ActiveTab() const override;
  void SetActiveTab(int tab) override;
  bool TopChecked() const override;
  void SetStayOnTop(bool onTop) override;
  TWindowPlacement Placement() const override;
  void SetPlacement(const TWindowPlacement& placement) override;
  std::unique_ptr<TAuthenticateView> CreateAuthenticateView(TFormAuthenticate& form) override;
  std::unique_ptr<TFileNewView> CreateFileNewView(TFormFileNew& form) override;
  std::unique_ptr<TConfirmView> CreateConfirmView() override;
  std::unique_ptr<TAddView> CreateAddView(TformAdd& form) override;
  std::unique_ptr<TExportView> CreateExportView(TFormExport2& form) override;
  void ShowAbout() override;
  std::unique_ptr<TCategoriesView> CreateCategoriesView(TFormCategories& form) override;
  std::unique_ptr<TArchiveView> CreateArchiveView(TFormArchive& form) override;
  std::unique_ptr<TLoginView> CreateLoginView(TFormLogin& form) override;
  bool PasswordsMasked() const override;
  void SetPasswordsMasked(bool masked) override;
  bool InputPassword(const std::string& caption, const std::string& prompt,
                     std::string& answer) override;
  void BindRecordGrid(vlm::TVLMDataSource* source) override;
  void BindNotesEditor(vlm::TVLMDataSource* source, const std::string& field) override;
  void SetGridColumnWidth(int position, int width) override;
  void SetGridFont(const TGridFont& font) override;
  void SetGridSortIndicator(int position, bool descending) override;
  std::string FilterText() const override;
  void SetFilterText(const std::string& text) override;
  void SetRemoveFiltersEnabled(bool enabled) override;
  bool ExecuteFontDialog(TGridFont& font) override;
  TBrowserView& Browser() override { return *browser_; }
  TClipboardView& Clipboard() override { return clipboard_; }
  void ShowGenOptions() override;
  // Addresses go to `browser` from now on (tests); nullptr restores the desktop's.
  void SetBrowser(TBrowserView* browser) { browser_ = browser != nullptr ? browser : &qtBrowser_; }
  // The grid's model while a record list is bound, else nullptr.
  TRecordGridModel* GridModel() const { return gridModel_.get(); }

  // TFileDialogView.
  bool ExecuteOpen(const TOpenDialogOptions& options, std::string& fileName) override;

  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildPages();
  void BuildStatusBar();
  void RunHandler(void (TFormMain::*handler)());
  void RunAction(const std::function<void()>& action);
  // The designed position of a grid column; -1 when it shows no designed field.
  int PositionOfColumn(int column) const;
  void HeaderClicked(int column);
  void ShowGridMenu(const QPoint& at);
  // The toolbar's copy buttons, the grid menu's copy and details items and the generator
  // options item reach their handlers.
  void ConnectQuickActions();

  TQtMessageView messages_;
  std::unique_ptr<TFormMain> form_;

  QMenu* menuSettings_ = nullptr;
  QAction* menuItemExport_ = nullptr;
  QAction* menuItemOpenLastUsed_ = nullptr;
  QToolBar* toolBar1_ = nullptr;
  QCheckBox* chkboxTop_ = nullptr;
  QTabWidget* pageControl1_ = nullptr;
  QTableView* dbGrid1_ = nullptr;
  std::unique_ptr<TRecordGridModel> gridModel_;
  // Set while the user drags a column edge, so that only the user's resizes are stored.
  bool resizingColumn_ = false;
  // Column widths by field while the grid's model rebuilds its columns.
  std::vector<std::pair<std::string, int>> columnWidthsBeforeReset_;
  QMenu* gridColumnPUP_ = nullptr;
  QAction* removeFilters1_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QWidget* memoPage_ = nullptr;
  TDBMemo* dbMemo_ = nullptr;
  QPushButton* notesSave_ = nullptr;
  QPushButton* notesUndo_ = nullptr;
  std::unique_ptr<TNotesButtonsLink> notesLink_;
  TQtBrowser qtBrowser_;
  TBrowserView* browser_ = &qtBrowser_;
  QLabel* statusPanels_[3] = {};
  QPointer<TAboutWindow> about_;
  TQtClipboard clipboard_;
  THintLabel* hint_ = nullptr;
  QPointer<TGenOptionsWindow> genOptions_;
  bool placementRestored_ = false;
};

}  // namespace brindle::qt
