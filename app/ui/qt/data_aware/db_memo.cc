// The data-aware memo: a field's text in a plain-text box, edited and written back.

#include "app/ui/qt/data_aware/db_memo.h"

#include <QFocusEvent>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "dataset/field.h"

namespace brindle::qt {

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TFieldBinding(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnStateChange = [this] { setReadOnly(!link_.CanModify()); };
  link_.OnUpdateData = [this] { WriteField(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] { UserEdited(); });
  setReadOnly(true);
}

void TDBMemo::ShowField() {
  vlm::TVLMField* field = link_.Field();
  setReadOnly(!link_.CanModify());
  showing_ = true;
  setPlainText(field == nullptr ? QString() : QString::fromStdString(field->AsString()));
  showing_ = false;
}

void TDBMemo::UserEdited() {
  if (showing_) return;
  const QString typed = toPlainText();
  const bool started = RunGuarded(this, [this] { return link_.Edit(); });
  if (!started) {
    ShowField();
    return;
  }
  if (toPlainText() != typed) {
    // Starting an insert showed the new record; what the user typed stays, cursor at the end.
    showing_ = true;
    setPlainText(typed);
    moveCursor(QTextCursor::End);
    showing_ = false;
  }
  link_.SetModified();
}

void TDBMemo::WriteField() {
  if (vlm::TVLMField* field = link_.Field()) field->SetAsString(toPlainText().toStdString());
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  WritePendingValue();
  QPlainTextEdit::focusOutEvent(event);
}

}  // namespace brindle::qt
