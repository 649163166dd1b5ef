// The desktop clipboard on Qt, and the timer that empties it after a copy.
//
// Secret text goes out with the MIME hint that password managers and clipboard histories read
// ("x-kde-passwordManagerHint" = "secret") beside the plain text, so that they neither keep
// nor show it.
#pragma once

#include <QTimer>
#include <functional>

#include "app/ui/clipboard_view.h"

namespace brindle::qt {

inline constexpr char kPasswordManagerHintFormat[] = "x-kde-passwordManagerHint";
inline constexpr char kPasswordManagerHintSecret[] = "secret";

class TQtClipboard : public TClipboardView {
 public:
  TQtClipboard();
  ~TQtClipboard() override;
  TQtClipboard(const TQtClipboard&) = delete;
  TQtClipboard& operator=(const TQtClipboard&) = delete;

  void SetText(const std::string& text, bool secret) override;
  std::string Text() const override;
  void Clear() override;
  // Seconds beyond what a Qt timer can count (about 24 days) are cut to that.
  void StartClearTimer(int32_t seconds, std::function<void()> onTimeout) override;
  void StopClearTimer() override;

  // Whether the clear timer is pending.
  bool ClearTimerActive() const { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> onTimeout_;
};

}  // namespace brindle::qt
