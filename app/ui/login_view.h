// The master password change window as its logic sees it: the header, the three masked
// password boxes, the "Change" and "Cancel" buttons, the progress bar of the rewrite, and
// showing it modally until it is closed. The main window's view makes it.
#pragma once

#include <string>

namespace brindle {

class TLoginView {
 public:
  virtual ~TLoginView() = default;

  virtual void SetHeaderCaption(const std::string& caption) = 0;
  // The typed passwords (UTF-8).
  virtual std::string CurrentPassword() const = 0;
  virtual std::string NewPassword() const = 0;
  virtual std::string ConfirmPassword() const = 0;
  // The three password boxes.
  virtual void SetPasswordBoxesEnabled(bool enabled) = 0;
  virtual void FocusCurrentPassword() = 0;
  virtual void SetChangeVisible(bool visible) = 0;
  virtual void SetCancelCaption(const std::string& caption) = 0;
  virtual void SetCancelHint(const std::string& hint) = 0;
  // The progress of the rewrite, 0 to 100; shown at once, also while the rewrite runs.
  virtual void SetProgress(int percent) = 0;
  // Shows the window above the main window and returns once it is closed.
  virtual void ShowModal() = 0;
  // Closes the window; the typed passwords are wiped.
  virtual void Close() = 0;
};

}  // namespace brindle
