// The unlock window as its logic sees it: its caption, the header text, the masked password
// box, and showing it modally until it is closed.
#pragma once

#include <string>

namespace brindle {

// The password box takes at most this many characters (code points).
inline constexpr int kMaxMasterPasswordLength = 30;

class TAuthenticateView {
 public:
  virtual ~TAuthenticateView() = default;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetHeaderCaption(const std::string& caption) = 0;
  // The typed password (UTF-8).
  virtual std::string Password() const = 0;
  virtual bool PasswordMasked() const = 0;
  virtual void SetPasswordMasked(bool masked) = 0;
  virtual void FocusPassword() = 0;
  // Shows the window and returns when it has been closed.
  virtual void ShowModal() = 0;
  virtual void Close() = 0;
};

}  // namespace brindle
