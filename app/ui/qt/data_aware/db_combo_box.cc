// The data-aware combo box: a field's text with a list of choices from texts or a lookup dataset.

#include "app/ui/qt/data_aware/db_combo_box.h"

#include <QFocusEvent>
#include <QLineEdit>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "app/ui/qt/data_aware/utf8_byte_limit.h"
#include "dataset/data_set.h"
#include "dataset/field.h"

namespace brindle::qt {

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), TFieldBinding(this) {
  // Editable so that the user may type any text, not only pick list entries.
  setEditable(true);
  // Typed text is the field's value, never a new list entry.
  setInsertPolicy(QComboBox::NoInsert);
  // Owned by this box as its Qt child.
  limit_ = new TUtf8ByteLimit(0, this);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnStateChange = [this] { lineEdit()->setReadOnly(!link_.CanModify()); };
  link_.OnUpdateData = [this] { WriteField(); };
  // Typing and picking both go to UserChanged. For a pick, the chosen entry's text is passed on.
  connect(lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { UserChanged(text); });
  connect(this, &QComboBox::activated, this, [this](int index) { UserChanged(itemText(index)); });
  // Stays read-only until the link reports a field that may be modified.
  lineEdit()->setReadOnly(true);
}

// Clearing and refilling the list can change the edit text. showing_ keeps UserChanged from taking
// that for the user's input, and the saved text is put back so the field's value stays shown.
void TDBComboBox::SetItems(const QStringList& items) {
  showing_ = true;
  const QString text = currentText();
  clear();
  addItems(items);
  setEditText(text);
  showing_ = false;
}

// Reads the same field object on each record from First to Eof. For example, records holding "A",
// "B" and "C" give the list A, B, C.
void TDBComboBox::LoadItems(vlm::TVLMDataSet& lookup, const std::string& fieldName) {
  vlm::TVLMField& field = lookup.FieldByName(fieldName);
  QStringList items;
  for (lookup.First(); !lookup.Eof(); lookup.Next())
    items.append(QString::fromStdString(field.AsString()));
  lookup.First();
  SetItems(items);
}

void TDBComboBox::ShowField() {
  vlm::TVLMField* field = link_.Field();
  lineEdit()->setReadOnly(!link_.CanModify());
  // The typed text is limited to the field's size in bytes only for a string field with a size
  // above 0. Every other field gets no validator.
  if (field != nullptr && field->DataType() == vlm::ftString && field->Size() > 0) {
    limit_->SetLimit(field->Size());
    lineEdit()->setValidator(limit_);
  } else {
    lineEdit()->setValidator(nullptr);
  }
  showing_ = true;
  setEditText(field == nullptr ? QString() : QString::fromStdString(field->AsString()));
  showing_ = false;
}

// Starting Edit may show the record again and overwrite the new text, so the text is put back
// under showing_ before the link is marked modified. If Edit is refused or throws, the stored
// value is shown again.
void TDBComboBox::UserChanged(const QString& text) {
  if (showing_) return;
  const bool started = RunGuarded(this, [this] { return link_.Edit(); });
  if (!started) {
    ShowField();
    return;
  }
  if (currentText() != text) {
    showing_ = true;
    setEditText(text);
    showing_ = false;
  }
  link_.SetModified();
}

void TDBComboBox::WriteField() {
  if (vlm::TVLMField* field = link_.Field()) field->SetAsString(currentText().toStdString());
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  // The pending text goes to the field before the base handling. A refused value is reported over
  // the box.
  WritePendingValue();
  QComboBox::focusOutEvent(event);
}

}  // namespace brindle::qt
