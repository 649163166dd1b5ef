// Hint timing and font, the password character, and the hint listener.

#include "app/ui/qt/application_style.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace brindle::qt {
namespace {

class TBrindleStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    switch (hint) {
      case SH_ToolTip_WakeUpDelay:
        return kHintDelayMs;
      case SH_LineEdit_PasswordCharacter:
        return '*';
      default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
  }
};

QPointer<THintFilter> installedFilter;

}  // namespace

bool THintFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  // The listener may change the hint it is about to see (the status bar's own).
  if (OnHint) OnHint();
  const QString text = widget->toolTip();
  // Without a hint of its own the event goes on to the parent, as usual.
  if (text.isEmpty()) return false;
  auto* help = static_cast<QHelpEvent*>(event);
  QToolTip::showText(help->globalPos(), text, widget, QRect(), kHintDurationMs);
  return true;
}

THintFilter& InstallApplicationStyle(QApplication& application) {
  application.setStyle(new TBrindleStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
  QToolTip::setFont(QFont(QStringLiteral("Tahoma"), kHintFontSize));
  if (installedFilter == nullptr) {
    installedFilter = new THintFilter(&application);
    application.installEventFilter(installedFilter);
  }
  return *installedFilter;
}

THintFilter* ApplicationHintFilter() {
  return installedFilter.data();
}

}  // namespace brindle::qt
