// The data-aware line edit: showing a field, starting Edit on typing and writing back.

#include "app/ui/qt/data_aware/db_line_edit.h"

#include <QFocusEvent>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "app/ui/qt/data_aware/utf8_byte_limit.h"
#include "dataset/field.h"

namespace brindle::qt {

TDBLineEdit::TDBLineEdit(QWidget* parent) : QLineEdit(parent), TFieldBinding(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnStateChange = [this] { setReadOnly(!link_.CanModify()); };
  link_.OnUpdateData = [this] { WriteField(); };
  // textEdited comes from the user only, never from setText.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { UserEdited(text); });
  // Owned by this box as its Qt child.
  limit_ = new TUtf8ByteLimit(0, this);
  setReadOnly(true);
}

void TDBLineEdit::ShowField() {
  vlm::TVLMField* field = link_.Field();
  setReadOnly(!link_.CanModify());
  // A string field holds at most its size in bytes; other kinds are checked by the field.
  if (field != nullptr && field->DataType() == vlm::ftString && field->Size() > 0) {
    limit_->SetLimit(field->Size());
    setValidator(limit_);
  } else {
    setValidator(nullptr);
  }
  setText(field == nullptr ? QString() : QString::fromStdString(field->AsString()));
}

void TDBLineEdit::UserEdited(const QString& text) {
  const bool started = RunGuarded(this, [this] { return link_.Edit(); });
  if (!started) {
    ShowField();
    return;
  }
  // Starting an insert may have shown the new record's empty value; the user's text stays.
  if (this->text() != text) setText(text);
  link_.SetModified();
}

void TDBLineEdit::WriteField() {
  if (vlm::TVLMField* field = link_.Field()) field->SetAsString(text().toStdString());
}

void TDBLineEdit::focusOutEvent(QFocusEvent* event) {
  WritePendingValue();
  QLineEdit::focusOutEvent(event);
}

}  // namespace brindle::qt
