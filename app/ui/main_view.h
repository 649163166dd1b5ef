// The main window as its logic sees it: caption, size and visibility, the controls that depend
// on an open password file, the "Open Last Used Data File" check, the status bar's three
// panels, the tab pages, the "Top" box, the window's placement on the screen, and the record
// grid with its filter box, notes page, context menu and font dialog.
//
// The Qt main window implements it; tests use a fake that records every call. The main window
// also creates the unlock window's view, so the logic never names a window class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/window_placement.h"

namespace vlm {
class TVLMDataSource;
}

namespace brindle {

class TArchiveView;
class TAddView;
class TAuthenticateView;
class TCategoriesView;
class TBrowserView;
class TClipboardView;
class TConfirmView;
class TExportView;
class TFileNewView;
class TFormArchive;
class TFormAuthenticate;
class TformAdd;
class TFormCategories;
class TFormLogin;
class TLoginView;
class TFormExport2;
class TFormFileNew;

// The controls EnableFileControls switches, by their designed names.
enum class TMainControl {
  ToolBar1,        // the toolbar with its buttons and the filter panel
  menuItemExport,  // "Export to CSV" of the File menu
  menuSettings,    // the whole "Settings" menu
  DBGrid1,         // the record grid
};

// Keys of the name filter box that mean something to the logic.
enum class TFilterKey { Escape, Other };

// Status bar panels: 0 the current item, 1 filter state and short messages, 2 the file name.
inline constexpr int kStatusPanelItem = 0;
inline constexpr int kStatusPanelMessage = 1;
inline constexpr int kStatusPanelFile = 2;

// The font of the record grid's text columns.
struct TGridFont {
  std::string name;
  int32_t size = 0;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::optional<uint32_t> color;  // 0xRRGGBB; none keeps the grid's text colour
  bool operator==(const TGridFont&) const = default;
};

// Tab pages of the main window.
inline constexpr int kTabGrid = 0;
inline constexpr int kTabMemo = 1;

class TMainView {
 public:
  virtual ~TMainView() = default;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetSize(int width, int height) = 0;
  // Centres the window, at its current size, on the screen it belongs to.
  virtual void CenterOnScreen() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Closes the main window, which ends the program.
  virtual void Close() = 0;

  virtual void SetControlEnabled(TMainControl control, bool enabled) = 0;
  virtual void SetOpenLastUsedChecked(bool checked) = 0;

  virtual void SetStatusText(int panel, const std::string& text) = 0;
  virtual std::string StatusText(int panel) const = 0;
  // The status bar's own pop-up hint.
  virtual void SetStatusBarHint(const std::string& text) = 0;
  // A pop-up hint at the mouse position (font size 10).
  virtual void ShowHintAtMouse(const std::string& text) = 0;

  virtual int ActiveTab() const = 0;
  virtual void SetActiveTab(int tab) = 0;

  virtual bool TopChecked() const = 0;
  virtual void SetStayOnTop(bool onTop) = 0;

  // The window's current placement (its normal rectangle and show state) and placing it at a
  // stored one; the view keeps the rectangle on the desktop (FitRectToDesktop).
  virtual TWindowPlacement Placement() const = 0;
  virtual void SetPlacement(const TWindowPlacement& placement) = 0;

  // The record grid shows the records of `source` (nullptr: none). Positions of the grid's
  // designed columns are those of kRecordGridColumns (app/form_main.h).
  virtual void BindRecordGrid(vlm::TVLMDataSource* source) = 0;
  // The notes page edits `field` of the current record of `source` (nullptr: nothing).
  virtual void BindNotesEditor(vlm::TVLMDataSource* source, const std::string& field) = 0;
  virtual void SetGridColumnWidth(int position, int width) = 0;
  // The font of the five visible columns.
  virtual void SetGridFont(const TGridFont& font) = 0;
  // Marks the column the list is sorted by, and the direction, in the grid's header.
  virtual void SetGridSortIndicator(int position, bool descending) = 0;
  // The name filter box.
  virtual std::string FilterText() const = 0;
  // Sets the box's text without running its change handler.
  virtual void SetFilterText(const std::string& text) = 0;
  // "Remove Filters" of the grid's context menu.
  virtual void SetRemoveFiltersEnabled(bool enabled) = 0;
  // The font dialog, starting at `font`; true with the chosen font on OK.
  virtual bool ExecuteFontDialog(TGridFont& font) = 0;
  // The desktop's default browser.
  virtual TBrowserView& Browser() = 0;
  // The desktop's clipboard.
  virtual TClipboardView& Clipboard() = 0;
  // Opens the password generator options window (modal) unless it is already open.
  virtual void ShowGenOptions() = 0;

  // Makes the view of a new unlock window for `form`; the window is shown by its ShowModal.
  virtual std::unique_ptr<TAuthenticateView> CreateAuthenticateView(TFormAuthenticate& form) = 0;
  // Makes the view of a new new-file window for `form`; it is shown by its ShowAbove.
  virtual std::unique_ptr<TFileNewView> CreateFileNewView(TFormFileNew& form) = 0;
  // Makes the view of the password reminder; it is shown by its ShowModal.
  virtual std::unique_ptr<TConfirmView> CreateConfirmView() = 0;
  // Makes the view of a new record editor for `form`; it is shown by its ShowModal.
  virtual std::unique_ptr<TAddView> CreateAddView(TformAdd& form) = 0;
  // Makes the view of a new export window for `form`; it is shown by its ShowModal.
  virtual std::unique_ptr<TExportView> CreateExportView(TFormExport2& form) = 0;
  // Opens the About window, or brings it forward when it is already open.
  virtual void ShowAbout() = 0;
  // Makes the view of a new master password change window; it is shown by its ShowModal.
  virtual std::unique_ptr<TLoginView> CreateLoginView(TFormLogin& form) = 0;
  // The grid's "Pass" column: masked with "*" (true) or showing the passwords.
  virtual bool PasswordsMasked() const = 0;
  virtual void SetPasswordsMasked(bool masked) = 0;
  // An input box with masked typing and an empty default; false when it was cancelled.
  virtual bool InputPassword(const std::string& caption, const std::string& prompt,
                             std::string& answer) = 0;
  // Makes the view of a new categories window for `form`; it is shown by its ShowAbove.
  virtual std::unique_ptr<TCategoriesView> CreateCategoriesView(TFormCategories& form) = 0;
  // Makes the view of a new archive window for `form`; it is shown by its ShowModal.
  virtual std::unique_ptr<TArchiveView> CreateArchiveView(TFormArchive& form) = 0;
};

// The application object: only asked to end the program.
class TApplicationView {
 public:
  virtual ~TApplicationView() = default;
  // Ends the program: at once when the event loop runs (leaving every nested modal loop),
  // otherwise before the loop would start.
  virtual void Terminate() = 0;
};

}  // namespace brindle
