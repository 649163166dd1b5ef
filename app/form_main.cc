// Main window logic: start-up modes, the open dialog, the open routine and the no-file layouts,
// and the record list with its sorting, filters, grid layout and status panels.

#include "app/form_main.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "app/form_add.h"
#include "app/form_archive.h"
#include "app/form_authenticate.h"
#include "app/form_categories.h"
#include "app/form_export.h"
#include "app/form_file_new.h"
#include "app/form_login.h"
#include "app/record_actions.h"
#include "app/sealing.h"
#include "app/ui/archive_view.h"
#include "app/ui/browser_view.h"
#include "app/ui/categories_view.h"
#include "app/user_action.h"
#include "app/web_address.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace brindle {
namespace {

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Points the main window at the unlock window for as long as it is shown.
class TAuthenticateScope {
 public:
  TAuthenticateScope(TFormAuthenticate*& slot, TFormAuthenticate* form) : slot_(slot) {
    slot_ = form;
  }
  ~TAuthenticateScope() { slot_ = nullptr; }
  TAuthenticateScope(const TAuthenticateScope&) = delete;
  TAuthenticateScope& operator=(const TAuthenticateScope&) = delete;

 private:
  TFormAuthenticate*& slot_;
};

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

}  // namespace

int GridPositionOfField(std::string_view field) {
  if (field.empty()) return -1;
  for (size_t i = 0; i < kRecordGridColumns.size(); ++i) {
    if (SameNameIgnoringCase(kRecordGridColumns[i].field, field)) return static_cast<int>(i);
  }
  return -1;
}

std::string QuotedSqlString(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

// Wires the connection and the record list before anything opens: connection settings first, then
// its password and change-password events, then the record list's events and its data source.
TFormMain::TFormMain(TMainView& view, TMessageView& messages, TFileDialogView& dialogs,
                     TApplicationView& application, TSettings& settings)
    : view_(view),
      messages_(messages),
      dialogs_(dialogs),
      application_(application),
      settings_(settings),
      placement_(settings.Ini(), std::string(kSectionCommon), std::string(kKeyFormMain)) {
  db2_.SetExclusive(false);
  db2_.SetMultiUser(false);
  db2_.SetMaxConnections(2);
  db2_.SetSessionName("Default");
  // The window answers password questions itself: the engine must never show a dialog.
  db2_.SetSilentMode(true);
  // Every saved change is on the disk before the call returns: a power cut never costs a
  // record the user saw saved.
  db2_.SetDurableCommits(true);
  // The handlers capture this; db2_, dbSQL_ and dbSource2_ are members, so they never call back
  // into a window that has already gone.
  db2_.OnPassword = [this](vlm::TVLMDatabase& sender, bool& Continue) {
    db2Password(sender, Continue);
  };
  db2_.OnChangePasswordProgress = [this](vlm::TVLMDatabase& sender, int percent, bool& go) {
    db2ChangePasswordProgress(sender, percent, go);
  };
  db2_.AfterChangePassword = [this](vlm::TVLMDatabase& sender) { db2AfterChangePassword(sender); };
  dbSQL_.AfterScroll = [this](vlm::TVLMDataSet&) { dbSQLAfterScroll(); };
  dbSQL_.AfterPost = [this](vlm::TVLMDataSet&) { dbSQLAfterPost(); };
  // The data source follows dbSQL_ from here on; OpenRecordList binds the grid to it and
  // BindNotesEditor binds the notes page to it.
  dbSource2_.SetDataSet(&dbSQL_);
  actions_ = std::make_unique<TRecordActions>(view_, settings_, dbSQL_);
  dbSQL_.OnNewRecord = [this](vlm::TVLMDataSet&) { dbSQLNewRecord(); };
  dbSource2_.OnStateChange = [this](vlm::TVLMDataSource&) { dbSource2StateChange(); };
}

TFormMain::~TFormMain() = default;

// Picks the start-up layout from the stored mode. The first start stores Yes, so the next start
// reopens the last file. Yes with an existing file hides the main window and shows the unlock
// window. Yes without one, No and any other stored value leave the file controls off.
void TFormMain::FormCreate() {
  switch (settings_.ReadUseLastOpened()) {
    case kUseLastOpenedNeverSet:
      settings_.WriteUseLastOpened(kUseLastOpenedYes);
      view_.SetSize(kFirstStartWidth, kFirstStartHeight);
      view_.CenterOnScreen();
      view_.SetCaption(std::string(kCaptionNoFileStart));
      view_.SetOpenLastUsedChecked(true);
      EnableFileControls(false);
      view_.Show();
      break;
    case kUseLastOpenedYes: {
      std::string lastFile = settings_.ReadLastOpenedDb();
      // The menu check follows the stored choice whether or not the file is still there.
      view_.SetOpenLastUsedChecked(true);
      // While the unlock window is modal the main window stays hidden; AfterUnlock shows it again,
      // and a cancelled unlock ends in ShowNoFileLayout.
      if (IsExistingFile(lastFile)) {
        currentFileName_ = lastFile;
        view_.Hide();
        ShowUnlockWindow();
      } else {
        view_.CenterOnScreen();
        view_.SetCaption(std::string(kCaptionNoFileStart));
        view_.Show();
        EnableFileControls(false);
      }
      break;
    }
    default:
      // No file is open, so the controls that work on one stay off, as in every other
      // start without a file.
      EnableFileControls(false);
      break;
  }
}

void TFormMain::FormFirstShow() {
  // Restore gives nothing when no placement is stored, and the designed placement then stays.
  if (std::optional<TWindowPlacement> stored = placement_.Restore()) view_.SetPlacement(*stored);
}

void TFormMain::FormHide() {
  placement_.Save(view_.Placement());
}

// A failure while writing the settings shows one message and is not raised, so the secondary
// windows and the connection are still closed afterwards, in that order.
void TFormMain::FormClose() {
  try {
    // An empty name is not written, so a run that never opened a file keeps the previously stored
    // last file.
    if (!currentFileName_.empty()) settings_.WriteLastOpenedDb(currentFileName_);
    settings_.WriteTab(view_.ActiveTab());
  } catch (const std::exception&) {
    messages_.ShowInformation(std::string(kFormCloseError));
  }
  CloseSecondaryWindows();
  if (db2_.Connected()) db2_.Close();
}

bool TFormMain::FormCloseQuery() {
  PostPendingEdits();
  return true;
}

// The dialog already demands an existing file; IsExistingFile checks again, and the name must be
// non-empty.
void TFormMain::menuItemOpenClick() {
  TOpenDialogOptions options;
  options.filter = std::string(kPasswordFileFilter);
  options.defaultExtension = std::string(kPasswordFileExtension);
  options.hideReadOnly = true;
  options.fileMustExist = true;
  std::string fileName;
  if (dialogs_.ExecuteOpen(options, fileName) && IsExistingFile(fileName)) {
    // The old connection is closed before the name is replaced; a failed post raises here and
    // leaves the old file current.
    CloseMainConnection();
    currentFileName_ = fileName;
    view_.Hide();
    ShowUnlockWindow();
    // Remembered however the unlock ended, so the next start offers this file again.
    settings_.WriteLastOpenedDb(currentFileName_);
    return;
  }
  // A cancelled dialog with nothing open shows the hint and turns the toolbar off.
  if (!db2_.Connected()) {
    view_.SetStatusText(kStatusPanelMessage, std::string(kOpenDatabaseHint));
    view_.SetControlEnabled(TMainControl::ToolBar1, false);
  }
}

// A window that is still open is only brought forward. Otherwise the logic is built first, then
// its view, and the view is handed to the logic, before either replaces the kept pair.
void TFormMain::Createpasswordfile1Click() {
  if (fileNewOpen_) {
    fileNewView_->ShowAbove();
    return;
  }
  auto form = std::make_unique<TFormFileNew>(*this);
  std::unique_ptr<TFileNewView> window = view_.CreateFileNewView(*form);
  form->SetView(window.get());
  // The previous window (closed) goes only now, after its replacement exists.
  fileNewView_ = std::move(window);
  fileNew_ = std::move(form);
  fileNewOpen_ = true;
  fileNew_->FormCreate();
  fileNewView_->ShowAbove();
}

// Re-entry is refused while the export window is up. The local guard's destructor clears
// exportOpen_ on every exit, an exception included. The form and its window are locals that go
// when ShowModal returns.
void TFormMain::menuItemExportClick() {
  if (exportOpen_) return;
  exportOpen_ = true;
  struct TOpenFlag {
    bool& open;
    ~TOpenFlag() { open = false; }
  } flag{exportOpen_};
  // The window goes before its logic, whose data source the preview follows.
  auto form =
      std::make_unique<TFormExport2>(view_, messages_, currentFileName_, sealedMasterPassword_);
  std::unique_ptr<TExportView> window = view_.CreateExportView(*form);
  form->SetView(window.get());
  form->FormCreate();
  window->ShowModal();
}

void TFormMain::FileNewClosed() {
  fileNewOpen_ = false;
}

// passwordAccepted_ is set first because only the password event or a wrong-password error clears
// it. A refusal raises kWrongPasswordError and leaves currentFileName_ and the sealed password
// unchanged.
void TFormMain::OpenCreatedFile(const std::string& path, const std::string& password) {
  passwordAccepted_ = true;
  OpenPasswordFile(path, password);
  if (!passwordAccepted_) {
    throw vlm::EVLMException(kWrongPasswordError, "The new password file did not open");
  }
  currentFileName_ = path;
  sealedMasterPassword_ = SealText(password);
  view_.Show();
  view_.SetCaption(std::string(kMainCaption));
  OpenRecordList();
  BindNotesEditor();
  EnableFileControls(true);
  view_.SetStatusText(kStatusPanelFile, currentFileName_);

  // The plain password exists only in this local, long enough for the reminder to show it, and is
  // wiped afterwards.
  std::string reminder = UnsealText(sealedMasterPassword_);
  std::unique_ptr<TConfirmView> window = view_.CreateConfirmView();
  TFormConfirm(*window).Execute(reminder);
  vlm::SecureWipe(reminder);
}

// Toggles the start-up mode. NeverSet counts as No and becomes Yes; any other unknown stored value
// changes neither the menu nor the setting.
void TFormMain::menuItemOpenLastUsedClick() {
  switch (settings_.ReadUseLastOpened()) {
    case kUseLastOpenedNeverSet:
    case kUseLastOpenedNo:
      view_.SetOpenLastUsedChecked(true);
      settings_.WriteUseLastOpened(kUseLastOpenedYes);
      break;
    case kUseLastOpenedYes:
      view_.SetOpenLastUsedChecked(false);
      settings_.WriteUseLastOpened(kUseLastOpenedNo);
      break;
    default:
      break;
  }
}

void TFormMain::menuItemExitClick() {
  view_.Close();
}

void TFormMain::menuItemAboutClick() {
  view_.ShowAbout();
}

// The placement is saved before the stay-on-top switch takes effect.
void TFormMain::chkboxTopClick() {
  placement_.Save(view_.Placement());
  view_.SetStayOnTop(view_.TopChecked());
}

// The file panel can hold a long path, so a click shows its full text at the mouse.
void TFormMain::StatusBar1Click() {
  view_.ShowHintAtMouse(view_.StatusText(kStatusPanelFile));
}

void TFormMain::StatusBar1Hint() {
  view_.SetStatusBarHint(view_.StatusText(kStatusPanelFile));
}

void TFormMain::ToolButtonCopyNameClick() {
  actions_->CopyUserName();
}

void TFormMain::ToolButtonCopyPassClick() {
  actions_->CopyPassword();
}

void TFormMain::ToolButtonURLClick() {
  actions_->CopyAndOpenUrl();
}

void TFormMain::popUpCopyClick(int position) {
  actions_->CopyCell(position);
}

void TFormMain::popUpViewClick() {
  actions_->ShowDetails();
}

void TFormMain::menu_item_setpasswordlenghtClick() {
  view_.ShowGenOptions();
}

// In silent mode the engine asks here instead of showing a dialog. Continue = false stops it
// asking again, and the cleared passwordAccepted_ is what OpenCurrentFile and OpenCreatedFile read
// once OpenPasswordFile returns.
void TFormMain::db2Password(vlm::TVLMDatabase& /*sender*/, bool& Continue) {
  Continue = false;
  passwordAccepted_ = false;
}

// The close callback clears categoriesOpen_ from the window's own close, while its objects stay
// alive until the next opening replaces them. Here FormCreate runs before the pair is stored.
void TFormMain::Managecategories1Click() {
  if (categoriesOpen_) {
    categoriesView_->ShowAbove();
    return;
  }
  auto form = std::make_unique<TFormCategories>(db2_, [this] { categoriesOpen_ = false; });
  std::unique_ptr<TCategoriesView> window = view_.CreateCategoriesView(*form);
  form->SetView(window.get());
  form->FormCreate();
  // The previous window (closed) goes only now, after its replacement exists.
  categoriesView_ = std::move(window);
  categories_ = std::move(form);
  categoriesOpen_ = true;
  categoriesView_->ShowAbove();
}

// A pending change is posted first so the archive window works on saved data. The window is built
// once, reused after its close box, and dropped only when it reports Discarded. archiveShowing_ is
// true only during ShowModal, which is when CloseSecondaryWindows may close it.
void TFormMain::ManageInActive1Click() {
  if (archiveShowing_) return;
  PostPendingEdits();
  if (archive_ == nullptr) {
    auto form = std::make_unique<TFormArchive>(db2_, dbSQL_);
    std::unique_ptr<TArchiveView> window = view_.CreateArchiveView(*form);
    form->SetView(window.get());
    archiveView_ = std::move(window);
    archive_ = std::move(form);
  }
  archive_->FormShow();
  archiveShowing_ = true;
  archiveView_->ShowModal();
  archiveShowing_ = false;
  if (archive_->Discarded()) {
    archiveView_.reset();
    archive_.reset();
  }
  // The categories window stays above the others once the modal window has gone.
  if (categoriesOpen_) categoriesView_->ShowAbove();
}

// The categories window is closed only while open; the archive window only while it is modal.
void TFormMain::CloseSecondaryWindows() {
  if (categoriesOpen_) categoriesView_->Close();
  if (archiveShowing_) archiveView_->Close();
}

// Order matters: post pending edits, close the secondary windows, close the connection, then set
// the name, file and password and open.
void TFormMain::OpenPasswordFile(const std::string& path, const std::string& password) {
  PostPendingEdits();
  CloseSecondaryWindows();
  if (db2_.Connected()) db2_.Close();
  db2_.SetDatabaseName(path);
  db2_.SetDatabaseFileName(path);
  db2_.SetPassword(password);
  try {
    db2_.Open();
  } catch (const vlm::EVLMException& e) {
    // A foreign file cancels the unlock window when one is shown, so that window's cancel path
    // sets up the layout; otherwise the no-file layout is set here. Either way EAbandonAction ends
    // the current user action.
    if (e.NativeError() == kForeignFileError) {
      messages_.ShowError(std::string(kForeignFileMessage));
      if (authenticate_ != nullptr) {
        authenticate_->BitBtnCancelClick();
      } else {
        ShowNoFileLayout();
      }
      throw EAbandonAction();
    }
    if (e.NativeError() == kWrongPasswordError) {
      // The password event has said so already; this keeps a refusal that came without the
      // event from passing as success.
      passwordAccepted_ = false;
      return;
    }
    // Any other engine error is raised again unchanged.
    throw;
  }
}

// The same first three steps as OpenPasswordFile, without opening anything afterwards.
void TFormMain::CloseMainConnection() {
  PostPendingEdits();
  CloseSecondaryWindows();
  if (db2_.Connected()) db2_.Close();
}

void TFormMain::popupItemUnmaskClick() {
  SwitchPasswordMask(view_, sealedMasterPassword_);
}

// Only one change window at a time. The clear-on-exit guard is declared after the form and window,
// so login_ is nulled before either is destroyed, an exception included. Progress events reach the
// form only while login_ points at it.
void TFormMain::menuItemPasswordClick() {
  if (login_ != nullptr) return;
  TFormLogin form(*this);
  std::unique_ptr<TLoginView> window = view_.CreateLoginView(form);
  form.SetView(window.get());
  struct TClearOnExit {
    TFormLogin*& slot;
    ~TClearOnExit() { slot = nullptr; }
  } clear{login_};
  login_ = &form;
  form.FormCreate();
  window->ShowModal();
}

// Continue is always true, so a password change is never stopped from here.
void TFormMain::db2ChangePasswordProgress(vlm::TVLMDatabase& /*sender*/, int PercentDone,
                                          bool& Continue) {
  Continue = true;
  if (login_ != nullptr) login_->ChangePasswordProgress(PercentDone);
}

// The connection is closed after a password change; the file has to be opened again with the new
// password.
void TFormMain::db2AfterChangePassword(vlm::TVLMDatabase& /*sender*/) {
  if (db2_.Connected()) db2_.Close();
}

// The file name reaches the status bar before the attempt, so it shows even when the password is
// refused. Exceptions from OpenPasswordFile, EAbandonAction among them, pass through to the unlock
// window.
bool TFormMain::OpenCurrentFile(const std::string& password) {
  view_.SetStatusText(kStatusPanelFile, currentFileName_);
  passwordAccepted_ = true;
  OpenPasswordFile(currentFileName_, password);
  if (!passwordAccepted_) EnableFileControls(false);
  return passwordAccepted_;
}

// The menu check follows the stored mode; NeverSet and unknown values leave it as it is. The file
// controls come on only after OpenRecordList has returned.
void TFormMain::AfterUnlock(const std::string& password) {
  sealedMasterPassword_ = SealText(password);
  view_.Show();
  view_.SetCaption(std::string(kMainCaption));
  BindNotesEditor();
  view_.SetActiveTab(settings_.ReadTab());
  switch (settings_.ReadUseLastOpened()) {
    case kUseLastOpenedNo:
      view_.SetOpenLastUsedChecked(false);
      break;
    case kUseLastOpenedYes:
      view_.SetOpenLastUsedChecked(true);
      break;
    default:
      break;
  }
  OpenRecordList();
  EnableFileControls(true);
}

void TFormMain::EnableFileControls(bool enabled) {
  view_.SetControlEnabled(TMainControl::ToolBar1, enabled);
  view_.SetControlEnabled(TMainControl::menuItemExport, enabled);
  view_.SetControlEnabled(TMainControl::menuSettings, enabled);
  view_.SetControlEnabled(TMainControl::DBGrid1, enabled);
}

// After SwitchOff the 500 x 300 layout is not saved as the user's placement.
void TFormMain::ShowNoFileLayout() {
  // The layout below is temporary; it must not replace the user's stored placement.
  placement_.SwitchOff();
  view_.SetSize(kNoFileWidth, kNoFileHeight);
  view_.CenterOnScreen();
  view_.Show();
  EnableFileControls(false);
  view_.SetCaption(std::string(kCaptionNoFileCancel));
}

// The scope is declared after the window, so authenticate_ is cleared before the window and form
// are destroyed; OpenPasswordFile uses it meanwhile to cancel the unlock on a foreign file.
void TFormMain::ShowUnlockWindow() {
  TFormAuthenticate form(*this);
  std::unique_ptr<TAuthenticateView> window = view_.CreateAuthenticateView(form);
  form.SetView(window.get());
  TAuthenticateScope scope(authenticate_, &form);
  form.FormCreate();
  window->ShowModal();
}

// Only the Edit and Insert states post; in any other state this does nothing.
void TFormMain::PostPendingEdits() {
  const vlm::TVLMDataSetState state = dbSQL_.State();
  if (state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert) {
    dbSQL_.Post();
  }
}

// Empty when the list is closed or empty, or when the field is missing or null.
std::string TFormMain::CurrentItemName() const {
  if (!dbSQL_.Active() || dbSQL_.IsEmpty()) return {};
  vlm::TVLMField* field = dbSQL_.FindField(kFieldItemName);
  if (field == nullptr || field->IsNull()) return {};
  return field->AsString();
}

// The stored order is read before the old list is closed. Example: sortBy "itemName" and direction
// "Asc" give "... From passwds WHERE active=True ORDER By itemName Asc". A live request lets the
// grid and notes page edit records in place.
void TFormMain::OpenRecordList() {
  const std::string sortBy = settings_.ReadSortBy();
  const std::string direction = settings_.ReadDirection();
  PostPendingEdits();
  if (dbSQL_.Active()) dbSQL_.Close();
  // The connection itself, not a name look-up: another connection to the same file (the
  // export window's) carries the same name.
  dbSQL_.SetDatabase(&db2_);
  dbSQL_.SetDatabaseName(db2_.DatabaseName());
  // Both parts come from the settings, which admit only a field of passwds and Asc or Desc.
  dbSQL_.SetSQLText(std::string(kRecordListSelect) + " From passwds WHERE active=True ORDER By " +
                    sortBy + " " + direction);
  dbSQL_.SetRequestLive(true);
  dbSQL_.Open();

  view_.BindRecordGrid(&dbSource2_);
  // Every opening of the list starts with the passwords masked.
  view_.SetPasswordsMasked(true);
  // Only columns 0 to 3 take stored widths, looked up by field name.
  for (int i = 0; i < kStoredWidthColumns; ++i) {
    view_.SetGridColumnWidth(i, settings_.ReadColWidth(kRecordGridColumns[i].field));
  }
  TGridFont font;
  font.name = settings_.ReadFontName();
  font.size = settings_.ReadFontSize();
  view_.SetGridFont(font);
  // A field outside the visible five shows no indicator. For example, "ItemId" gives position 9,
  // which becomes -1; an unknown field is already -1 and passes through as -1.
  const int sorted = GridPositionOfField(sortBy);
  view_.SetGridSortIndicator(sorted < kVisibleGridColumns ? sorted : -1,
                             direction == kDirectionDesc);
  // On an empty list the panel shows just the prefix.
  view_.SetStatusText(kStatusPanelItem, std::string(kItemNamePrefix) + CurrentItemName());
}

void TFormMain::BindNotesEditor() {
  view_.BindNotesEditor(&dbSource2_, std::string(kFieldItemNotes));
}

// The new order is stored before the statement is reopened. "Select *" also brings ItemId, the
// grid's column 9.
void TFormMain::DBGrid1SortColumn(int position, bool ascending) {
  // Only the five visible fields sort; the record number and the hidden columns never do.
  if (position < 0 || position >= kVisibleGridColumns || !dbSQL_.Active()) return;
  const std::string field(kRecordGridColumns[static_cast<size_t>(position)].field);
  const std::string direction(ascending ? kDirectionDesc : kDirectionAsc);
  PostPendingEdits();
  settings_.WriteDirection(direction);
  settings_.WriteSortBy(field);

  // If the new statement fails to open, the previous one is restored and reopened, any second
  // failure is swallowed, and the first error is raised again.
  const std::string previous = dbSQL_.SQLText();
  dbSQL_.Close();
  dbSQL_.SetSQLText("Select * FROM passwds WHERE active=True ORDER BY " + field + " " + direction);
  try {
    dbSQL_.Open();
  } catch (...) {
    // Leave the list as it was rather than empty.
    dbSQL_.SetSQLText(previous);
    try {
      dbSQL_.Open();
    } catch (...) {
    }
    throw;
  }
  view_.SetGridSortIndicator(position, direction == kDirectionDesc);
}

// Out-of-range positions and non-positive widths are ignored, and columns 5 to 8, which have no
// field, store nothing.
void TFormMain::DBGrid1ColumnResize(int position, int width) {
  if (position < 0 || position >= static_cast<int>(kRecordGridColumns.size()) || width <= 0) {
    return;
  }
  const std::string_view field = kRecordGridColumns[static_cast<size_t>(position)].field;
  if (!field.empty()) settings_.WriteColWidth(field, width);
}

// Only a non-empty cell of the URL column opens; BrowserAddress refusing the text puts a message
// in the status panel instead.
void TFormMain::DBGrid1CellDblClick(int position, const std::string& text) {
  if (position < 0 || position >= static_cast<int>(kRecordGridColumns.size())) return;
  if (kRecordGridColumns[static_cast<size_t>(position)].field != kFieldUrl || text.empty()) {
    return;
  }
  if (std::optional<std::string> address = BrowserAddress(text)) {
    view_.Browser().OpenAddress(*address);
  } else {
    view_.SetStatusText(kStatusPanelMessage, std::string(kAddressRefused));
  }
}

// The old filter state is kept so a failure can put it back. Example: typed O'B becomes itemName
// Like 'O''B%'. Fresh options replace the current ones, so the category filter's NoPartialCompare
// is dropped here.
void TFormMain::Edit1Change() {
  const std::string text = view_.FilterText();
  const vlm::TVLMFilterOptions oldOptions = dbSQL_.FilterOptions();
  const std::string oldFilter = dbSQL_.Filter();
  const bool oldFiltered = dbSQL_.Filtered();
  try {
    vlm::TVLMFilterOptions options;
    options.CaseInsensitive = true;
    dbSQL_.SetFilterOptions(options);
    // The typed text is data, never SQL: it goes in as one quoted literal, with its "%" and
    // "_" left as the wildcards the user may type.
    dbSQL_.SetFilter("itemName Like " + QuotedSqlString(text + "%"));
    dbSQL_.SetFiltered(true);
  } catch (const std::exception&) {
    try {
      // Filtering is switched off first, so the old options and filter are set while no filter
      // applies, and then the old on/off state returns.
      dbSQL_.SetFiltered(false);
      dbSQL_.SetFilterOptions(oldOptions);
      dbSQL_.SetFilter(oldFilter);
      dbSQL_.SetFiltered(oldFiltered);
    } catch (const std::exception&) {
      // The message below covers it; the list shows what it can.
    }
    messages_.ShowInformation(std::string(kFilterError));
    return;
  }
  // Empty text still filters, as Like '%', but the panel reads Filter:Off.
  view_.SetStatusText(kStatusPanelMessage, std::string(text.empty() ? kFilterOff : kFilterOn));
}

// Only Filtered is switched off; the filter text and options stay for the next switch-on.
void TFormMain::FilterOff() {
  dbSQL_.SetFiltered(false);
  view_.SetStatusText(kStatusPanelMessage, std::string(kFilterOff));
}

// Escape empties the box; Edit1Change applies the empty filter, and FilterOff then switches
// filtering off.
void TFormMain::Edit1KeyDown(TFilterKey key) {
  if (key != TFilterKey::Escape) return;
  view_.SetFilterText({});
  Edit1Change();
  FilterOff();
}

void TFormMain::LMDSpeedButton1Click() {
  view_.SetFilterText({});
  Edit1Change();
  FilterOff();
}

void TFormMain::gridColumnPUPPopup() {
  // Remove Filters is usable only while the list is open and filtered.
  view_.SetRemoveFiltersEnabled(dbSQL_.Active() && dbSQL_.Filtered());
}

// Filters on the current record's category; a null category becomes itemCat=''. The current
// options are kept, with NoPartialCompare added.
void TFormMain::popupFilterClick() {
  if (!dbSQL_.Active() || dbSQL_.IsEmpty()) return;
  vlm::TVLMField& field = dbSQL_.FieldByName(kFieldItemCat);
  const std::string category = field.IsNull() ? std::string() : field.AsString();
  vlm::TVLMFilterOptions options = dbSQL_.FilterOptions();
  // A category ending in "*" matches only itself, not every category it begins.
  options.NoPartialCompare = true;
  dbSQL_.SetFilterOptions(options);
  dbSQL_.SetFilter("itemCat=" + QuotedSqlString(category));
  dbSQL_.SetFiltered(true);
  view_.SetStatusText(kStatusPanelMessage, std::string(kFilterOn));
}

void TFormMain::RemoveFilters1Click() {
  FilterOff();
}

// The dialog starts from Arial 10, not from the stored font. The style is stored only when
// FontStyleText gives one.
void TFormMain::menuItemFontClick() {
  TGridFont font;
  font.name = std::string(kFontDialogName);
  font.size = kFontDialogSize;
  if (!view_.ExecuteFontDialog(font)) return;
  if (std::optional<std::string> style =
          FontStyleText(font.bold, font.italic, font.underline, font.strikeOut)) {
    settings_.WriteFontStyle(*style);
  }
  settings_.WriteFontName(font.name);
  settings_.WriteFontSize(font.size);
  view_.SetGridFont(font);
}

void TFormMain::NotesSaveClick() {
  PostPendingEdits();
}

// Undo cancels only an edit or insert in progress; otherwise it does nothing.
void TFormMain::NotesUndoClick() {
  const vlm::TVLMDataSetState state = dbSQL_.State();
  if (state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert) {
    dbSQL_.Cancel();
  }
}

// An empty name leaves the panel's previous text. Here the name goes in without the prefix that
// OpenRecordList uses.
void TFormMain::dbSQLAfterScroll() {
  const std::string name = CurrentItemName();
  if (!name.empty()) view_.SetStatusText(kStatusPanelItem, name);
}

// The editor is built once and reused; true opens it for a new record, false for the current one.
void TFormMain::ToolButtonNewClick() {
  if (formAdd_ == nullptr) formAdd_ = std::make_unique<TformAdd>(*this);
  formAdd_->Open(true);
}

void TFormMain::popUpEditClick() {
  if (formAdd_ == nullptr) formAdd_ = std::make_unique<TformAdd>(*this);
  formAdd_->Open(false);
}

void TFormMain::dbSQLNewRecord() {
  SetNewRecordDefaults(dbSQL_);
}

// The state is forwarded only once the editor exists.
void TFormMain::dbSource2StateChange() {
  if (formAdd_ != nullptr) formAdd_->RecordListStateChanged(dbSQL_.State());
}

void TFormMain::dbSQLAfterPost() {
  // Unlike the scroll handler, an empty name clears the panel here.
  view_.SetStatusText(kStatusPanelItem, CurrentItemName());
}

}  // namespace brindle
