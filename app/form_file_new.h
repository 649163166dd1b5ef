// The new-password-file window's logic: it checks the folder, the name and the master password
// in a fixed order, writes the new file, opens it as the main window's file and shows the
// password reminder. The reminder window's logic (TFormConfirm) sits beside it.
#pragma once

#include <string>
#include <string_view>

#include "app/ui/file_new_view.h"

namespace brindle {

class TFormMain;

inline constexpr std::string_view kFileNewCaption = "Create new password file";
inline constexpr std::string_view kFileNewHeader = "Fill in fields and click Create Db";
inline constexpr std::string_view kSelectPathFirst = "Please select a path first !";
inline constexpr std::string_view kPathDoesNotExist =
    "Path does not exist, please select a valid folder";
inline constexpr std::string_view kTypeFileNameFirst = "Please type in a file name first !";
inline constexpr std::string_view kInvalidFileName =
    "Please type a file name without path separators, \"..\" or the characters \\ / : * ? \" < > "
    "|";
inline constexpr std::string_view kEnterMasterPassword = "Please Enter a Master password!";
inline constexpr std::string_view kConfirmMasterPassword = "Please confirm Master password!";
inline constexpr std::string_view kPasswordsDontMatch = "Passwords don't match ! ";
inline constexpr std::string_view kFileNameExists = "File name already exists!";

inline constexpr std::string_view kConfirmCaption = "Password Reminder";
inline constexpr std::string_view kConfirmCreated = "Password file is created and opened. ";
inline constexpr std::string_view kConfirmNoteLine1 = "Note: Master password will be required to";
inline constexpr std::string_view kConfirmNoteLine2 =
    "open this file so carefully take not of it below.";

// True for a name that is safe to use as a file name inside the chosen folder: not empty, no
// path separator, no "..", no control character and none of the characters file systems refuse.
bool IsValidPasswordFileName(std::string_view name);

class TFormFileNew {
 public:
  explicit TFormFileNew(TFormMain& host) : host_(host) {}

  // The view must be set before FormCreate and outlive every handler call.
  void SetView(TFileNewView* view) { view_ = view; }

  void FormCreate();
  void BitBtnCreateDbClick();
  // Also runs for Esc.
  void BitBtnCancelClick();
  // The window closes (by Cancel, Esc, the close box or after a creation): the main window
  // forgets it, so "New Password File" opens a new one.
  void FormClose();

 private:
  TFormMain& host_;
  TFileNewView* view_ = nullptr;
};

// The reminder: its box shows the text it is given; "Ok" closes it.
class TFormConfirm {
 public:
  explicit TFormConfirm(TConfirmView& view) : view_(view) {}
  // Fills the box and shows the window modally.
  void Execute(const std::string& reminder);

 private:
  TConfirmView& view_;
};

}  // namespace brindle
