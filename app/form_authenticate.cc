// Unlock window logic: Go, Cancel, the attempt counter and unmasking the password box.

#include "app/form_authenticate.h"

#include <string>

#include "app/form_main.h"
#include "app/sealing.h"

namespace brindle {
namespace {

// Wipes the clear password however the handler ends.
class TWipeOnExit {
 public:
  explicit TWipeOnExit(std::string& text) : text_(text) {}
  ~TWipeOnExit() { WipeText(text_); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace

void TFormAuthenticate::FormCreate() {
  unlockAttempts_ = 0;
  view_->FocusPassword();
  view_->SetCaption(main_.CurrentFileName());
}

void TFormAuthenticate::BitBtnOkClick() {
  TMainView& mainView = main_.View();
  mainView.SetStatusText(kStatusPanelFile, main_.CurrentFileName());
  main_.SetPasswordAccepted(true);
  std::string password = view_->Password();
  TWipeOnExit wipe(password);
  main_.OpenPasswordFile(main_.CurrentFileName(), password);

  if (main_.PasswordAccepted()) {
    main_.SetSealedMasterPassword(SealText(password));
    mainView.Show();
    mainView.SetCaption(std::string(kMainCaption));
    main_.BindNotesEditor();
    TSettings& settings = main_.Settings();
    mainView.SetActiveTab(settings.ReadTab());
    switch (settings.ReadUseLastOpened()) {
      case kUseLastOpenedNo:
        mainView.SetOpenLastUsedChecked(false);
        break;
      case kUseLastOpenedYes:
        mainView.SetOpenLastUsedChecked(true);
        break;
      default:
        break;
    }
    main_.OpenRecordList();
    view_->Close();
    main_.EnableFileControls(true);
    return;
  }

  ++unlockAttempts_;
  const bool terminating = unlockAttempts_ > kMaxUnlockAttempts;
  if (terminating) main_.Terminate();
  view_->SetHeaderCaption(std::string(kAttemptCaption) + std::to_string(unlockAttempts_));
  main_.EnableFileControls(false);
  if (terminating) view_->Close();
}

void TFormAuthenticate::BitBtnCancelClick() {
  main_.ShowNoFileLayout();
  view_->Close();
}

void TFormAuthenticate::editPasswordDblClick() {
  view_->SetPasswordMasked(!view_->PasswordMasked());
}

}  // namespace brindle
