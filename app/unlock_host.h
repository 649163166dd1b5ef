// What the unlock window needs from the window that shows it: the file to unlock, opening it
// with a password, and what follows a success, a cancel or the last failed attempt. The main
// window implements it; the unlock window knows nothing else of it.
#pragma once

#include <string>

namespace brindle {

class TUnlockHost {
 public:
  virtual ~TUnlockHost() = default;

  // Full path of the password file being unlocked.
  virtual const std::string& CurrentFileName() const = 0;
  // Opens CurrentFileName with `password`. True when it opened; false when the password was
  // refused, which also leaves the file controls off. A foreign file abandons the user action
  // (EAbandonAction) after the host has cancelled the unlock; other failures are raised.
  virtual bool OpenCurrentFile(const std::string& password) = 0;
  // The file is open: keep the password sealed and show the main window ready for work.
  virtual void AfterUnlock(const std::string& password) = 0;
  // The unlock was cancelled: the layout of a window without a file.
  virtual void ShowNoFileLayout() = 0;
  // Ends the program (after the last allowed failure).
  virtual void Terminate() = 0;
};

}  // namespace brindle
