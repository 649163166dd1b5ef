// TFieldBinding: what every data-aware control does alike: the data source and field it is
// bound to through its link, taking the focus when a Post stops on that field, and handing a
// value it still holds to the field when the focus leaves it.
#pragma once

#include <string>

#include "app/ui/qt/data_aware/field_data_link.h"

class QWidget;

namespace brindle::qt {

class TFieldBinding {
 public:
  TFieldBinding(const TFieldBinding&) = delete;
  TFieldBinding& operator=(const TFieldBinding&) = delete;

  vlm::TVLMDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(vlm::TVLMDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TFieldDataLink& Link() { return link_; }

 protected:
  // `control` is the widget this binding is part of.
  explicit TFieldBinding(QWidget* control);
  ~TFieldBinding() = default;

  // For the control's focusOutEvent: a refused value is reported over the control.
  void WritePendingValue();

  TFieldDataLink link_;

 private:
  QWidget* control_;
};

}  // namespace brindle::qt
