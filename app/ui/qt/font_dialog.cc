// The grid's font dialog: the font chooser with a colour button.
#include "app/ui/qt/font_dialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace brindle::qt {

// Modal, so exec() in ExecuteGridFontDialog waits for OK or Cancel.
TFontColourDialog::TFontColourDialog(const QFont& font, const QColor& colour, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FontDialog"));
  setWindowTitle(QStringLiteral("Font"));
  setModal(true);

  // The chooser lives inside this dialog as a plain widget, without buttons of its own.
  fonts_ = new QFontDialog(font, this);
  fonts_->setObjectName(QStringLiteral("FontChooser"));
  // NoButtons leaves the outer OK and Cancel as the only buttons, and the non-native chooser is a
  // widget that can be embedded; with the Widget flag it is drawn inside this dialog and does not
  // open as a window of its own.
  fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  fonts_->setWindowFlags(Qt::Widget);
  fonts_->setSizeGripEnabled(false);

  auto* caption = new QLabel(QStringLiteral("Colour:"), this);
  colourButton_ = new QPushButton(QStringLiteral("Choose..."), this);
  colourButton_->setObjectName(QStringLiteral("FontColour"));
  colourButton_->setToolTip(QStringLiteral("Colour of the text in the list"));
  caption->setBuddy(colourButton_);
  connect(colourButton_, &QPushButton::clicked, this, [this] { ChooseColour(); });
  // Sets colour_ and the button's swatch before the dialog is first shown.
  SetColour(colour);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* colourRow = new QHBoxLayout;
  colourRow->addWidget(caption);
  colourRow->addWidget(colourButton_);
  colourRow->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fonts_);
  layout->addLayout(colourRow);
  layout->addWidget(buttons);
}

QFont TFontColourDialog::SelectedFont() const {
  return fonts_->currentFont();
}

void TFontColourDialog::SetColour(const QColor& colour) {
  colour_ = colour;
  // The button's icon is a 24 by 14 swatch filled with the colour.
  QPixmap swatch(24, 14);
  swatch.fill(colour);
  colourButton_->setIcon(QIcon(swatch));
}

void TFontColourDialog::ChooseColour() {
  QColorDialog dialog(colour_, this);
  dialog.setObjectName(QStringLiteral("ColourDialog"));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  // Only an accepted, valid colour replaces the current one; Cancel keeps the previous colour.
  if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid())
    SetColour(dialog.selectedColor());
}

// On Cancel it returns false and leaves `font` untouched.
bool ExecuteGridFontDialog(TGridFont& font, const QColor& shown, QWidget* parent) {
  TFontColourDialog dialog(QFont(QString::fromStdString(font.name), font.size), shown, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont chosen = dialog.SelectedFont();
  font.name = chosen.family().toStdString();
  // pointSize() is -1 when the chosen font is sized in pixels, so in that case the old size is
  // kept.
  font.size = chosen.pointSize() > 0 ? chosen.pointSize() : font.size;
  font.bold = chosen.bold();
  font.italic = chosen.italic();
  font.underline = chosen.underline();
  font.strikeOut = chosen.strikeOut();
  const QColor colour = dialog.SelectedColour();
  // The mask keeps the 24-bit RGB part and drops alpha, e.g. 0xFF336699 is stored as 0x336699.
  if (colour.isValid() && colour != QApplication::palette().color(QPalette::Text))
    font.color = static_cast<uint32_t>(colour.rgb() & 0xFFFFFFu);
  else
    font.color.reset();
  return true;
}

}  // namespace brindle::qt
