// The main window's logic: start-up by the stored start-up mode, choosing and unlocking a
// password file, the open routine of the main connection, which controls are usable without an
// open file, and what is stored when the window hides or closes; and the record list behind the
// grid and the notes page: its statement and stored order, sorting by a header click, the name
// and category filters, column widths and the grid font, and the status bar's item and filter
// panels.
//
// The window owns the main connection `db2` and the record list `dbSQL` for the whole run. It talks
// to the screen only through its views (app/ui/), so every rule here runs in tests without a window
// system.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "app/ui/file_dialog_view.h"
#include "app/ui/main_view.h"
#include "app/ui/message_view.h"
#include "app/unlock_host.h"
#include "app/window_placement.h"
#include "dataset/data_source.h"
#include "dataset/query.h"
#include "engine/file/database.h"

namespace brindle {

class TArchiveView;
class TCategoriesView;
class TFormArchive;
class TFormAuthenticate;
class TFormCategories;
class TformAdd;
class TFormFileNew;
class TFormLogin;
class TFileNewView;
class TRecordActions;

inline constexpr std::string_view kMainCaption = "Brindle";
inline constexpr std::string_view kCaptionNoFileStart =
    "Use the file menu to open or create a password file.";
inline constexpr std::string_view kCaptionNoFileCancel =
    "Use the file menu to create a new or open an existing password file!";
inline constexpr std::string_view kForeignFileMessage =
    "The file you are trying to open is, Corrupted or not a Brindle file, Try opening another one "
    "!";
inline constexpr std::string_view kOpenDatabaseHint = "Use the File Menu to open a Database";
inline constexpr std::string_view kFormCloseError = "Error in FormClose";
inline constexpr std::string_view kPasswordFileFilter = "Brindlebox|*.vlm";
inline constexpr std::string_view kPasswordFileExtension = "vlm";

// Sizes of the window in the layouts without an open file.
inline constexpr int kFirstStartWidth = 500;
inline constexpr int kFirstStartHeight = 250;
inline constexpr int kNoFileWidth = 500;
inline constexpr int kNoFileHeight = 300;

// The record grid's designed columns by position. The grid shows the five visible ones, bound
// to their fields by name; 5 to 8 are designed but never shown, and 9 is the record number that
// a re-sorted list ("Select *") brings along.
struct TRecordGridColumn {
  std::string_view caption;
  std::string_view field;  // empty: the column shows no field
};
inline constexpr std::array<TRecordGridColumn, 10> kRecordGridColumns = {{
    {"Category", "itemCat"},
    {"Item Name", "itemName"},
    {"User Name", "UserName"},
    {"Pass", "passes"},
    {"Url", "URL"},
    {"Item ID", ""},
    {"Notes", ""},
    {"Created", ""},
    {"Flag", ""},
    {"", "ItemId"},
}};
inline constexpr int kVisibleGridColumns = 5;
// Columns 0 to 3 take their widths from the settings.
inline constexpr int kStoredWidthColumns = 4;
// The grid position of a field, or -1 when no column shows it (names compare without case).
int GridPositionOfField(std::string_view field);

inline constexpr std::string_view kFieldItemName = "itemName";
inline constexpr std::string_view kFieldItemCat = "itemCat";
inline constexpr std::string_view kFieldItemNotes = "itemNotes";
inline constexpr std::string_view kFieldUrl = "URL";
inline constexpr std::string_view kRecordListSelect =
    "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,itemFlag,active";
inline constexpr std::string_view kFilterOn = "Filter:On";
inline constexpr std::string_view kFilterOff = "Filter:Off";
inline constexpr std::string_view kItemNamePrefix = "Item Name:";
inline constexpr std::string_view kFilterError = "oops";
inline constexpr std::string_view kAddressRefused = "Not a web address";
inline constexpr std::string_view kDirectionAsc = "Asc";
inline constexpr std::string_view kDirectionDesc = "Desc";
// The font the font dialog starts with.
inline constexpr std::string_view kFontDialogName = "Arial";
inline constexpr int32_t kFontDialogSize = 10;

// `text` as an SQL string literal: in single quotes, each quote inside doubled.
std::string QuotedSqlString(std::string_view text);

// Native errors of Open the window tells apart.
inline constexpr int32_t kForeignFileError = 10470;
inline constexpr int32_t kWrongPasswordError = 30445;

class TFormMain : public TUnlockHost {
 public:
  TFormMain(TMainView& view, TMessageView& messages, TFileDialogView& dialogs,
            TApplicationView& application, TSettings& settings);
  ~TFormMain() override;
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  // Full path of the password file last chosen, opened or created; empty at start.
  const std::string& CurrentFileName() const override { return currentFileName_; }
  void SetCurrentFileName(const std::string& fileName) { currentFileName_ = fileName; }
  // The open file's master password, sealed; empty until a file is unlocked or created.
  const std::string& SealedMasterPassword() const { return sealedMasterPassword_; }
  void SetSealedMasterPassword(const std::string& sealed) { sealedMasterPassword_ = sealed; }
  // Set before each open attempt; cleared by the connection's password event.
  bool PasswordAccepted() const { return passwordAccepted_; }
  void SetPasswordAccepted(bool accepted) { passwordAccepted_ = accepted; }

  vlm::TVLMDatabase& db2() { return db2_; }
  TMainView& View() { return view_; }
  TMessageView& Messages() { return messages_; }
  TSettings& Settings() { return settings_; }
  TWindowPlacementStore& Placement() { return placement_; }
  // The unlock window while it is shown, else nullptr.
  TFormAuthenticate* Authenticate() const { return authenticate_; }

  // Handlers.
  void FormCreate();
  // The window is shown for the first time: restore its stored placement.
  void FormFirstShow();
  void FormHide();
  void FormClose();
  void menuItemOpenClick();
  // "New Password File": opens the new-file window, or brings it forward when it is open.
  void Createpasswordfile1Click();
  void menuItemOpenLastUsedClick();
  void menuItemExitClick();
  void menuItemAboutClick();
  // "Export to CSV": the export window, modal, unless it is open already.
  void menuItemExportClick();
  void chkboxTopClick();
  void StatusBar1Click();
  void StatusBar1Hint();
  // The quick actions on the current record (app/record_actions.h): the toolbar's "Copy
  // User", "Copy Pass" and "Url", and the grid menu's "Copy cell content" on the column at
  // `position` (kRecordGridColumns) and "View details".
  void ToolButtonCopyNameClick();
  void ToolButtonCopyPassClick();
  void ToolButtonURLClick();
  void popUpCopyClick(int position);
  void popUpViewClick();
  // "Password Generator Options": opens the options window unless it is open.
  void menu_item_setpasswordlenghtClick();
  void db2Password(vlm::TVLMDatabase& sender, bool& Continue);
  // "Manage Categories": opens the categories window, or brings it forward when it is open.
  void Managecategories1Click();
  // "Manage Archived Records": posts a pending change of the record list, then shows the
  // archive window modally.
  void ManageInActive1Click();
  // Closes the categories and archive windows; every path that closes the main connection
  // calls it first.
  void CloseSecondaryWindows();
  // The categories window while it is open, else nullptr.
  TFormCategories* Categories() const { return categoriesOpen_ ? categories_.get() : nullptr; }
  // "Mask On/Off" of the grid's context menu.
  void popupItemUnmaskClick();
  // "Change Master Password": the change window, shown modally.
  void menuItemPasswordClick();
  void db2ChangePasswordProgress(vlm::TVLMDatabase& sender, int PercentDone, bool& Continue);
  void db2AfterChangePassword(vlm::TVLMDatabase& sender);
  // Before the window closes: a pending change of the record list is posted; false (the
  // window stays) when that fails, the error having been raised to the caller.
  bool FormCloseQuery();

  // The record grid. Positions are those of kRecordGridColumns; `ascending` is the header's
  // sort indicator after the click.
  void DBGrid1SortColumn(int position, bool ascending);
  void DBGrid1ColumnResize(int position, int width);
  void DBGrid1CellDblClick(int position, const std::string& text);
  // The name filter box changed / a key went down in it.
  void Edit1Change();
  void Edit1KeyDown(TFilterKey key);
  // The clear-filters button.
  void LMDSpeedButton1Click();
  // The grid's context menu opens; its "Filter by category" and "Remove Filters".
  void gridColumnPUPPopup();
  void popupFilterClick();
  void RemoveFilters1Click();
  void menuItemFontClick();
  // The notes page's "Save changes" and "Undo changes".
  void NotesSaveClick();
  void NotesUndoClick();
  // Toolbar "Add or Edit" and the grid menu's "Edit current record": the record editor.
  void ToolButtonNewClick();
  void popUpEditClick();
  // Events of the record list.
  void dbSQLAfterScroll();
  void dbSQLAfterPost();
  // A new record of the record list takes its defaults.
  void dbSQLNewRecord();
  // The record list's state changed: the open editor's label follows.
  void dbSource2StateChange();
  // The record editor once it has been opened, else nullptr.
  TformAdd* FormAdd() const { return formAdd_.get(); }

  // Connects db2 to `path` with `password`. A wrong password only clears PasswordAccepted. A
  // foreign file shows its error box, leaves the window in the no-file layout and abandons the
  // current user action (EAbandonAction). Any other failure is raised to the caller.
  void OpenPasswordFile(const std::string& path, const std::string& password);
  void EnableFileControls(bool enabled);
  // Posts a pending change of the record list and closes the main connection with every
  // dataset on it; a failed post is raised and leaves the connection open.
  void CloseMainConnection();
  // The change window while it is shown, else nullptr.
  TFormLogin* Login() const { return login_; }

  // The unlock window's host.
  // Shows the file in the status bar and opens it through OpenPasswordFile; a refused password
  // turns the file controls off.
  bool OpenCurrentFile(const std::string& password) override;
  // Seals the password, shows the main window with the stored tab and menu check, binds the
  // record list and turns the file controls on.
  void AfterUnlock(const std::string& password) override;
  // The layout after a cancelled unlock: placement store off, window centred at 500 x 300 and
  // shown, file controls disabled, the no-file caption.
  void ShowNoFileLayout() override;
  // Asks the application to end (the fifth failed unlock).
  void Terminate() override { application_.Terminate(); }

  // The new-file window wrote `path`: it becomes the current file, is opened with `password`
  // (sealed from now on) and shown, and the password reminder comes up.
  void OpenCreatedFile(const std::string& path, const std::string& password);
  // The new-file window has closed.
  void FileNewClosed();
  // The new-file window while it is open, else nullptr.
  TFormFileNew* FileNew() const { return fileNewOpen_ ? fileNew_.get() : nullptr; }

  // Builds the record list's statement from the stored order, opens it on db2 and lays out
  // the grid from the settings.
  void OpenRecordList();
  // The notes page edits the record list's notes.
  void BindNotesEditor();
  // The record list and its data source.
  vlm::TVLMQuery& dbSQL() { return dbSQL_; }
  vlm::TVLMDataSource& dbSource2() { return dbSource2_; }

 private:
  // Creates the unlock window for CurrentFileName and shows it modally.
  void ShowUnlockWindow();
  // Posts a pending change of the record list, so that closing or reopening it never drops
  // what the user typed; a failure is raised.
  void PostPendingEdits();
  // Switches the filter off and says so in the status bar.
  void FilterOff();
  // The item name of the record list's current record; empty without one.
  std::string CurrentItemName() const;

  TMainView& view_;
  TMessageView& messages_;
  TFileDialogView& dialogs_;
  TApplicationView& application_;
  TSettings& settings_;
  TWindowPlacementStore placement_;
  vlm::TVLMDatabase db2_;
  // Declared after db2_, so they go before the connection does.
  vlm::TVLMQuery dbSQL_;
  vlm::TVLMDataSource dbSource2_;
  std::unique_ptr<TRecordActions> actions_;
  // After the data source: its boxes leave the source before the source goes.
  std::unique_ptr<TformAdd> formAdd_;
  TFormAuthenticate* authenticate_ = nullptr;
  TFormLogin* login_ = nullptr;
  // A closed new-file window is kept until the next one replaces it, so a view never
  // disappears beneath its own close handler.
  std::unique_ptr<TFormFileNew> fileNew_;
  std::unique_ptr<TFileNewView> fileNewView_;
  bool fileNewOpen_ = false;
  // The categories window, kept after closing like the new-file window. The archive window is
  // kept after its close box closed it and dropped after "Done".
  std::unique_ptr<TFormCategories> categories_;
  std::unique_ptr<TCategoriesView> categoriesView_;
  bool categoriesOpen_ = false;
  std::unique_ptr<TFormArchive> archive_;
  std::unique_ptr<TArchiveView> archiveView_;
  bool archiveShowing_ = false;
  bool exportOpen_ = false;

  std::string currentFileName_;
  std::string sealedMasterPassword_;
  bool passwordAccepted_ = false;
};

}  // namespace brindle
