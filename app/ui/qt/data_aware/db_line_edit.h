// TDBLineEdit: a one-line edit box bound to a field of a data source. It shows the current
// record's value, puts the dataset into Edit when the user types, hands its text to the field
// before a Post and when it loses the focus, and shows the stored value again after Cancel.
#pragma once

#include <QLineEdit>
#include <string>

#include "app/ui/qt/data_aware/field_data_link.h"

namespace brindle::qt {

class TUtf8ByteLimit;

class TDBLineEdit : public QLineEdit {
 public:
  explicit TDBLineEdit(QWidget* parent = nullptr);

  vlm::TVLMDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(vlm::TVLMDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TFieldDataLink& Link() { return link_; }

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void UserEdited(const QString& text);
  void WriteField();

  TFieldDataLink link_;
  TUtf8ByteLimit* limit_ = nullptr;
};

}  // namespace brindle::qt
