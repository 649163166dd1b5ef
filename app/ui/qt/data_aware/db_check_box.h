// TDBCheckBox: a check box bound to a Boolean field of a data source. A click puts the dataset
// into Edit and writes the new value at once (there is no typed text to hold back); an empty
// field shows unchecked.
#pragma once

#include <QCheckBox>
#include <string>

#include "app/ui/qt/data_aware/field_data_link.h"

namespace brindle::qt {

class TDBCheckBox : public QCheckBox {
 public:
  explicit TDBCheckBox(const QString& text = {}, QWidget* parent = nullptr);

  vlm::TVLMDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(vlm::TVLMDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TFieldDataLink& Link() { return link_; }

 private:
  void ShowField();
  void UserClicked(bool checked);

  TFieldDataLink link_;
};

}  // namespace brindle::qt
