// The main window's pop-up hint: a plain rectangle in the tooltip colours, "Arial" 10 pt, at
// most 300 pixels wide, without a shadow, shown at a screen position and gone after the
// application's hint time or at the next click or key press.
#pragma once

#include <QLabel>
#include <QTimer>

namespace brindle::qt {

inline constexpr int kHintMaxWidth = 300;

class THintLabel : public QLabel {
 public:
  explicit THintLabel(QWidget* parent);
  // Shows `text` with its top left corner at `globalPos` (kept on the screen).
  void ShowAt(const QPoint& globalPos, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer hideTimer_;
};

}  // namespace brindle::qt
