// The pop-up hint's look, placement and lifetime.

#include "app/ui/qt/hint_label.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/ui/qt/application_style.h"

namespace brindle::qt {

// A frameless tool-tip window floats above the others; its text is plain, so markup in it is shown
// as typed.
THintLabel::THintLabel(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setObjectName(QStringLiteral("PopupHint"));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setMaximumWidth(kHintMaxWidth);
  setFont(QFont(QStringLiteral("Arial"), kHintFontSize));
  setMargin(3);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
  colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
  setPalette(colours);
  setAutoFillBackground(true);
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

// The hint is clamped to the free area of the screen under the point: with a desktop from x 0 to
// 1919, x 1800 and width 300 give a right edge of 2099, so it moves left to start at 1620. Left
// and top are checked last, so a hint bigger than the screen keeps its top-left corner on screen.
void THintLabel::ShowAt(const QPoint& globalPos, const QString& text) {
  setText(text);
  adjustSize();
  QRect area(globalPos, size());
  if (QScreen* screen = QGuiApplication::screenAt(globalPos)) {
    const QRect desktop = screen->availableGeometry();
    if (area.right() > desktop.right()) area.moveRight(desktop.right());
    if (area.bottom() > desktop.bottom()) area.moveBottom(desktop.bottom());
    if (area.left() < desktop.left()) area.moveLeft(desktop.left());
    if (area.top() < desktop.top()) area.moveTop(desktop.top());
  }
  move(area.topLeft());
  // The application-wide filter is added only when the hint appears and is removed in hideEvent,
  // so a hint that is already visible does not install it twice; each call restarts the timer.
  if (!isVisible()) qApp->installEventFilter(this);
  show();
  raise();
  hideTimer_.start(kHintDurationMs);
}

// Any mouse press, key press or window deactivation anywhere in the program hides the hint; the
// event itself still goes on to its target.
bool THintLabel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::WindowDeactivate:
      hide();
      break;
    default:
      break;
  }
  return QLabel::eventFilter(watched, event);
}

// This cleanup runs however the hint is hidden: by timer, by the filter or by a caller.
void THintLabel::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  hideTimer_.stop();
  QLabel::hideEvent(event);
}

}  // namespace brindle::qt
