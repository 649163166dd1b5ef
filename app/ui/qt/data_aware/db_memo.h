// TDBMemo: a multi-line plain-text box bound to a (memo) field of a data source, with the same
// life as the line edit: show, Edit on typing, write before a Post and on leaving, follow Cancel.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "app/ui/qt/data_aware/field_binding.h"

namespace brindle::qt {

class TDBMemo : public QPlainTextEdit, public TFieldBinding {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserEdited();
  void WriteField();

  // Set while the box shows a value, so that its own change signal is not taken for typing.
  bool showing_ = false;
};

}  // namespace brindle::qt
