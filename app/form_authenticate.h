// The unlock window's logic: it takes the master password of the host's current file, has the
// host open the file with it, and counts failed attempts; the fifth failure ends the program.
// A new window starts counting at 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/ui/authenticate_view.h"
#include "app/unlock_host.h"

namespace brindle {

inline constexpr std::string_view kAuthenticateHeader = "Please enter master password";
inline constexpr std::string_view kAttemptCaption = "Attempt  ";
// Failed attempts a window allows; one more ends the program.
inline constexpr int16_t kMaxUnlockAttempts = 4;

class TFormAuthenticate {
 public:
  explicit TFormAuthenticate(TUnlockHost& host) : host_(host) {}

  // The view must be set before FormCreate and outlive every handler call.
  void SetView(TAuthenticateView* view) { view_ = view; }

  int16_t UnlockAttempts() const { return unlockAttempts_; }

  void FormCreate();
  void BitBtnOkClick();
  // Also runs for Esc and for closing the window through the window manager.
  void BitBtnCancelClick();
  void editPasswordDblClick();

 private:
  TUnlockHost& host_;
  TAuthenticateView* view_ = nullptr;
  int16_t unlockAttempts_ = 0;
};

}  // namespace brindle
