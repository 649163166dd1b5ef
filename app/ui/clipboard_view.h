// The desktop's clipboard as the window logic sees it, with the one-shot timer that clears it.
//
// Text copied from a password is marked secret, so that clipboard managers and history tools
// that honour the mark neither keep nor show it. The clear timer lives beside the clipboard so
// tests can fire it at once instead of waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace brindle {

class TClipboardView {
 public:
  virtual ~TClipboardView() = default;

  // Replaces the clipboard's content with `text` (plain text); `secret` adds the mark for
  // password managers and clipboard histories.
  virtual void SetText(const std::string& text, bool secret) = 0;
  // The plain text the clipboard holds now; empty when it holds none.
  virtual std::string Text() const = 0;
  // Empties the clipboard.
  virtual void Clear() = 0;

  // Runs `onTimeout` once, `seconds` from now; starting again replaces a pending run.
  virtual void StartClearTimer(int32_t seconds, std::function<void()> onTimeout) = 0;
  // Forgets a pending run.
  virtual void StopClearTimer() = 0;
};

}  // namespace brindle
