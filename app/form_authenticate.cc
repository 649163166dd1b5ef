// Unlock window logic: Go, Cancel, the attempt counter and unmasking the password box.

#include "app/form_authenticate.h"

#include <string>

#include "app/sealing.h"

namespace brindle {
namespace {

// Wipes the clear password however the handler ends.
class TWipeOnExit {
 public:
  // Holds only a reference, so the string must outlive the guard; the destructor wipes it on a
  // normal return and when an exception leaves the handler.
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
  view_->SetCaption(host_.CurrentFileName());
}

void TFormAuthenticate::BitBtnOkClick() {
  std::string password = view_->Password();
  TWipeOnExit wipe(password);
  if (host_.OpenCurrentFile(password)) {
    host_.AfterUnlock(password);
    view_->Close();
    return;
  }

  ++unlockAttempts_;
  // With kMaxUnlockAttempts at 4, the fifth failure makes 5 > 4; the header still shows the count
  // before the window closes.
  const bool terminating = unlockAttempts_ > kMaxUnlockAttempts;
  if (terminating) host_.Terminate();
  view_->SetHeaderCaption(std::string(kAttemptCaption) + std::to_string(unlockAttempts_));
  if (terminating) view_->Close();
}

void TFormAuthenticate::BitBtnCancelClick() {
  host_.ShowNoFileLayout();
  view_->Close();
}

void TFormAuthenticate::editPasswordDblClick() {
  // Each double click flips the box between masked and plain text.
  view_->SetPasswordMasked(!view_->PasswordMasked());
}

}  // namespace brindle
