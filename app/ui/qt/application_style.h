// Application-wide look and behaviour of hints and password boxes.
//
// Hints (tool tips) of every control appear 200 ms after the mouse stops over it and stay for
// 4000 ms, in Tahoma 10 pt (or the system's substitute). Masked password boxes show "*".
// Every hint that is about to appear is first reported to a listener, which the main window
// uses to keep its status bar's own hint current.
#pragma once

#include <QObject>
#include <functional>

class QApplication;

namespace brindle::qt {

inline constexpr int kHintDelayMs = 200;
inline constexpr int kHintDurationMs = 4000;
inline constexpr int kHintFontSize = 10;

class THintFilter : public QObject {
 public:
  using QObject::QObject;
  // Called before any hint is shown.
  std::function<void()> OnHint;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Sets the style, the hint font and the hint filter on the application; the filter is owned
// by the application object.
THintFilter& InstallApplicationStyle(QApplication& application);
// The filter installed on this application, or nullptr.
THintFilter* ApplicationHintFilter();

}  // namespace brindle::qt
