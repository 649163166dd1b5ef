// The masked master password box shared by the windows that ask for one.
#include "app/ui/qt/password_box.h"

#include "app/ui/authenticate_view.h"
#include "app/ui/qt/code_point_limit.h"

namespace brindle::qt {

TPasswordBox::TPasswordBox(const char* objectName, QWidget* parent) : QLineEdit(parent) {
  setObjectName(QString::fromLatin1(objectName));
  setEchoMode(QLineEdit::Password);
  setValidator(new TCodePointLimit(kMaxMasterPasswordLength, this));
}

}  // namespace brindle::qt
