// The master password change: the checks of the change window, the rewrite of the open file
// under the new password and the reopening after it, and the grid's password mask switch.

#include "app/form_login.h"

#include "app/form_main.h"
#include "app/sealing.h"
#include "app/ui/main_view.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace brindle {
namespace {

// Wipes a local copy of a password when it leaves scope.
class TWipedText {
 public:
  explicit TWipedText(std::string text) : text_(std::move(text)) {}
  ~TWipedText() { vlm::SecureWipe(text_); }
  TWipedText(const TWipedText&) = delete;
  TWipedText& operator=(const TWipedText&) = delete;

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

void SwitchPasswordMask(TMainView& view, const std::string& sealedMasterPassword) {
  if (!view.PasswordsMasked()) {
    view.SetPasswordsMasked(true);
    return;
  }
  // Without an unlocked file there is no password that could unmask.
  if (sealedMasterPassword.empty()) return;
  std::string answer;
  const bool given =
      view.InputPassword(std::string(kUnmaskCaption), std::string(kUnmaskPrompt), answer);
  const TWipedText typed(std::move(answer));
  if (!given) return;
  const TWipedText master(UnsealText(sealedMasterPassword));
  if (typed.Text() == master.Text()) view.SetPasswordsMasked(false);
}

void TFormLogin::FormCreate() {
  view_->SetHeaderCaption(std::string(kLoginHeader));
  view_->SetCancelCaption(std::string(kCancelCaption));
  view_->SetCancelHint(std::string(kCancelHint));
  view_->SetProgress(0);
}

void TFormLogin::FormShow() {
  view_->FocusCurrentPassword();
}

void TFormLogin::BitBtnChangePasswordClick() {
  TMessageView& messages = host_.Messages();
  const TWipedText newPassword(view_->NewPassword());
  const TWipedText confirmation(view_->ConfirmPassword());
  const TWipedText current(view_->CurrentPassword());
  if (newPassword.Text().empty()) {
    messages.ShowInformation(std::string(kEnterNewPassword));
    return;
  }
  if (confirmation.Text().empty()) {
    messages.ShowInformation(std::string(kConfirmPassword));
    return;
  }
  if (current.Text().empty()) {
    messages.ShowInformation(std::string(kCurrentPasswordNeeded));
    return;
  }
  if (confirmation.Text() != newPassword.Text()) {
    messages.ShowInformation(std::string(kPasswordsDoNotMatch));
    return;
  }
  const TWipedText master(UnsealText(host_.SealedMasterPassword()));
  if (current.Text() != master.Text()) {
    messages.ShowInformation(std::string(kWrongPassword));
    view_->Close();
    return;
  }

  // The rewrite needs the file closed: pending edits are saved and the windows that work on
  // the connection go first.
  host_.CloseMainConnection();
  view_->SetProgress(0);
  std::string log;
  try {
    host_.db2().ChangePassword(newPassword.Text(), log);
  } catch (const std::exception& e) {
    // The file was not replaced: it still opens with the old password, which is still sealed.
    view_->SetProgress(0);
    view_->SetChangeVisible(true);
    view_->SetCancelCaption(std::string(kCancelCaption));
    messages.ShowError(e.what());
    ReopenFile(master.Text());
    return;
  }
  host_.SetSealedMasterPassword(SealText(newPassword.Text()));
  view_->SetPasswordBoxesEnabled(false);
  view_->SetHeaderCaption(std::string(kPasswordChanged));
  view_->SetCancelHint(std::string(kCloseHint));
  ReopenFile(newPassword.Text());
}

void TFormLogin::BitBtnCancelClick() {
  view_->Close();
}

void TFormLogin::ChangePasswordProgress(int percentDone) {
  view_->SetProgress(percentDone);
  if (percentDone >= 100) {
    view_->SetChangeVisible(false);
    view_->SetCancelCaption(std::string(kDoneCaption));
  }
}

void TFormLogin::ReopenFile(const std::string& password) {
  if (host_.db2().Connected()) host_.db2().Close();
  host_.SetPasswordAccepted(true);
  host_.OpenPasswordFile(host_.CurrentFileName(), password);
  if (!host_.PasswordAccepted()) {
    throw vlm::EVLMException(kWrongPasswordError, "The password file did not open again");
  }
  // As after unlocking: the stored order, every active record, no filter.
  TMainView& view = host_.View();
  view.SetFilterText({});
  host_.dbSQL().SetFiltered(false);
  view.SetStatusText(kStatusPanelMessage, std::string(kFilterOff));
  host_.OpenRecordList();
}

}  // namespace brindle
