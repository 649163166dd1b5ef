// Main window logic: start-up modes, the open dialog, the open routine and the no-file layouts.

#include "app/form_main.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/form_authenticate.h"
#include "app/form_file_new.h"
#include "app/sealing.h"
#include "app/user_action.h"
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

}  // namespace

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
  db2_.OnPassword = [this](vlm::TVLMDatabase& sender, bool& Continue) {
    db2Password(sender, Continue);
  };
}

TFormMain::~TFormMain() = default;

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
  if (std::optional<TWindowPlacement> stored = placement_.Restore()) view_.SetPlacement(*stored);
}

void TFormMain::FormHide() {
  placement_.Save(view_.Placement());
}

void TFormMain::FormClose() {
  try {
    if (!currentFileName_.empty()) settings_.WriteLastOpenedDb(currentFileName_);
    settings_.WriteTab(view_.ActiveTab());
  } catch (const std::exception&) {
    messages_.ShowInformation(std::string(kFormCloseError));
  }
  if (db2_.Connected()) db2_.Close();
}

void TFormMain::menuItemOpenClick() {
  TOpenDialogOptions options;
  options.filter = std::string(kPasswordFileFilter);
  options.defaultExtension = std::string(kPasswordFileExtension);
  options.hideReadOnly = true;
  options.fileMustExist = true;
  std::string fileName;
  if (dialogs_.ExecuteOpen(options, fileName) && IsExistingFile(fileName)) {
    if (db2_.Connected()) db2_.Close();
    currentFileName_ = fileName;
    view_.Hide();
    ShowUnlockWindow();
    // Remembered however the unlock ended, so the next start offers this file again.
    settings_.WriteLastOpenedDb(currentFileName_);
    return;
  }
  if (!db2_.Connected()) {
    view_.SetStatusText(kStatusPanelMessage, std::string(kOpenDatabaseHint));
    view_.SetControlEnabled(TMainControl::ToolBar1, false);
  }
}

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

void TFormMain::FileNewClosed() {
  fileNewOpen_ = false;
}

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

  std::string reminder = UnsealText(sealedMasterPassword_);
  std::unique_ptr<TConfirmView> window = view_.CreateConfirmView();
  TFormConfirm(*window).Execute(reminder);
  vlm::SecureWipe(reminder);
}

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

void TFormMain::chkboxTopClick() {
  placement_.Save(view_.Placement());
  view_.SetStayOnTop(view_.TopChecked());
}

void TFormMain::StatusBar1Click() {
  view_.ShowHintAtMouse(view_.StatusText(kStatusPanelFile));
}

void TFormMain::StatusBar1Hint() {
  view_.SetStatusBarHint(view_.StatusText(kStatusPanelFile));
}

void TFormMain::db2Password(vlm::TVLMDatabase& /*sender*/, bool& Continue) {
  Continue = false;
  passwordAccepted_ = false;
}

void TFormMain::OpenPasswordFile(const std::string& path, const std::string& password) {
  if (db2_.Connected()) db2_.Close();
  db2_.SetDatabaseName(path);
  db2_.SetDatabaseFileName(path);
  db2_.SetPassword(password);
  try {
    db2_.Open();
  } catch (const vlm::EVLMException& e) {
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
    throw;
  }
}

bool TFormMain::OpenCurrentFile(const std::string& password) {
  view_.SetStatusText(kStatusPanelFile, currentFileName_);
  passwordAccepted_ = true;
  OpenPasswordFile(currentFileName_, password);
  if (!passwordAccepted_) EnableFileControls(false);
  return passwordAccepted_;
}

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

void TFormMain::ShowNoFileLayout() {
  // The layout below is temporary; it must not replace the user's stored placement.
  placement_.SwitchOff();
  view_.SetSize(kNoFileWidth, kNoFileHeight);
  view_.CenterOnScreen();
  view_.Show();
  EnableFileControls(false);
  view_.SetCaption(std::string(kCaptionNoFileCancel));
}

void TFormMain::ShowUnlockWindow() {
  TFormAuthenticate form(*this);
  std::unique_ptr<TAuthenticateView> window = view_.CreateAuthenticateView(form);
  form.SetView(window.get());
  TAuthenticateScope scope(authenticate_, &form);
  form.FormCreate();
  window->ShowModal();
}

}  // namespace brindle
