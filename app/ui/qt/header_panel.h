// The header strips at the top of windows: the bold framed caption of the password windows, and
// the bold strip of the categories and archive windows with its underlined "Help" link at the
// right.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace brindle {

// A centred bold caption in a raised frame, named "HeaderPanel".
QLabel* MakeHeaderLabel(const QString& text, QWidget* parent);

// Builds the strip in `parent`; `link` receives the link label (named `linkObjectName`) so the
// window can watch its mouse events.
QWidget* MakeHeaderPanel(QWidget* parent, const QString& header, const QString& linkText,
                         const QString& linkObjectName, QLabel*& link);

}  // namespace brindle
