// The new-password-file window and the password reminder as their logic sees them.
//
// The folder box can only be filled through the folder dialog; the view remembers the last
// folder chosen and starts the dialog there. Both windows are made by the main window's view.
#pragma once

#include <string>

namespace brindle {

class TFileNewView {
 public:
  virtual ~TFileNewView() = default;

  virtual void SetHeaderCaption(const std::string& caption) = 0;
  virtual std::string FolderText() const = 0;
  virtual std::string DbName() const = 0;
  virtual std::string Password() const = 0;
  virtual std::string Confirmation() const = 0;
  virtual void FocusFolder() = 0;
  virtual void FocusName() = 0;
  virtual void FocusPassword() = 0;
  virtual void FocusConfirmation() = 0;
  // Shows the window without blocking, above other windows, or brings it forward.
  virtual void ShowAbove() = 0;
  // Hides and closes the window; the typed passwords are wiped.
  virtual void Close() = 0;
};

class TConfirmView {
 public:
  virtual ~TConfirmView() = default;
  // The text of the read-only reminder box.
  virtual void SetReminder(const std::string& text) = 0;
  // Shows the window above all others and returns when "Ok" or the close box closed it.
  virtual void ShowModal() = 0;
};

}  // namespace brindle
