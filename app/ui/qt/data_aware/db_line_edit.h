// TDBLineEdit: a one-line edit box bound to a field of a data source. It shows the current
// record's value, puts the dataset into Edit when the user types, hands its text to the field
// before a Post and when it loses the focus, and shows the stored value again after Cancel.
#pragma once

#include <QLineEdit>
#include <string>

#include "app/ui/qt/data_aware/field_binding.h"

namespace brindle::qt {

class TUtf8ByteLimit;

class TDBLineEdit : public QLineEdit, public TFieldBinding {
 public:
  explicit TDBLineEdit(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserEdited(const QString& text);
  void WriteField();

  TUtf8ByteLimit* limit_ = nullptr;
};

}  // namespace brindle::qt
