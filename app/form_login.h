// The master password change window's logic, and the grid's password mask switch.
//
// The window checks the three boxes in a fixed order, compares the current password with the
// sealed master password, has the main connection rewrite the open file under the new password
// (its progress shown in the window), seals the new password and opens the file and the record
// list again. When the rewrite fails the file still carries its old password, which is still
// sealed: the error is shown and the file is opened again with that password.
#pragma once

#include <string>
#include <string_view>

#include "app/ui/login_view.h"

namespace brindle {

class TFormMain;
class TMainView;

inline constexpr std::string_view kLoginCaption = "Change Master Password";
inline constexpr std::string_view kLoginHeader = "Replace Master Password";
inline constexpr std::string_view kEnterNewPassword = "Please enter new password !";
inline constexpr std::string_view kConfirmPassword = "Please confirm password !";
inline constexpr std::string_view kCurrentPasswordNeeded = "Current Password is needed !";
inline constexpr std::string_view kPasswordsDoNotMatch = "Passwords do not match !";
inline constexpr std::string_view kWrongPassword = "Wrong Password !";
inline constexpr std::string_view kPasswordChanged = "Password successfully changed";
inline constexpr std::string_view kCancelCaption = "Cancel";
inline constexpr std::string_view kDoneCaption = "Done";
inline constexpr std::string_view kCancelHint = "Cancel password changing";
inline constexpr std::string_view kCloseHint = "Click to close";
// The window's distance from the main window's left edge, in pixels.
inline constexpr int kLoginLeftOffset = 120;

// The mask switch's input box.
inline constexpr std::string_view kUnmaskCaption = "Enter Password";
inline constexpr std::string_view kUnmaskPrompt = "Password needed to display passwords";

// "Mask On/Off": a masked grid shows the passwords only after the master password (sealed in
// `sealedMasterPassword`) was typed exactly; a wrong or cancelled answer changes nothing and is
// not reported. A grid showing passwords is masked again without a question.
void SwitchPasswordMask(TMainView& view, const std::string& sealedMasterPassword);

class TFormLogin {
 public:
  explicit TFormLogin(TFormMain& host) : host_(host) {}

  // The view must be set before FormCreate and outlive every handler call.
  void SetView(TLoginView* view) { view_ = view; }

  void FormCreate();
  void FormShow();
  void BitBtnChangePasswordClick();
  void BitBtnCancelClick();
  // The main connection's progress while it rewrites the file.
  void ChangePasswordProgress(int percentDone);

 private:
  // Opens CurrentFileName again with `password` and the record list as a fresh open shows it:
  // the stored order, no filter, passwords masked.
  void ReopenFile(const std::string& password);

  TFormMain& host_;
  TLoginView* view_ = nullptr;
};

}  // namespace brindle
