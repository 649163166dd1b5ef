// The About window: the program's name and version, a link to the feedback page that opens
// in the default browser, and "Done".
#pragma once

#include <QDialog>

namespace brindle::qt {

class TAboutWindow : public QDialog {
 public:
  explicit TAboutWindow(QWidget* parent = nullptr);
};

}  // namespace brindle::qt
