// TPasswordBox: the masked box a master password is typed in. What is typed stays hidden, and
// the box takes as many characters (code points) as a master password may have, so a password
// set in one window can always be typed again in another.
#pragma once

#include <QLineEdit>
#include <string>

namespace brindle::qt {

class TPasswordBox : public QLineEdit {
 public:
  TPasswordBox(const char* objectName, QWidget* parent);

  // The typed password as UTF-8.
  std::string Password() const { return text().toStdString(); }
};

}  // namespace brindle::qt
