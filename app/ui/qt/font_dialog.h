// TFontColourDialog: the grid's font dialog. The standard font chooser has no colour, so this
// dialog shows it together with a colour button (which opens the colour dialog) above one pair
// of OK and Cancel buttons.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

#include "app/ui/main_view.h"

class QFontDialog;
class QPushButton;

namespace brindle::qt {

class TFontColourDialog : public QDialog {
 public:
  TFontColourDialog(const QFont& font, const QColor& colour, QWidget* parent);

  QFont SelectedFont() const;
  QColor SelectedColour() const { return colour_; }
  // Shows `colour` on the colour button as the chosen one.
  void SetColour(const QColor& colour);

 private:
  void ChooseColour();

  QFontDialog* fonts_;
  QPushButton* colourButton_;
  QColor colour_;
};

// Runs the dialog starting at `font` and at `shown`, the colour the grid's text has now. On OK
// `font` takes the chosen name, size and style, and the chosen colour unless it is the
// application's own text colour (then none, so the grid keeps following the system's colours).
bool ExecuteGridFontDialog(TGridFont& font, const QColor& shown, QWidget* parent);

}  // namespace brindle::qt
