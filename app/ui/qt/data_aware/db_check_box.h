// TDBCheckBox: a check box bound to a Boolean field of a data source. A click puts the dataset
// into Edit and writes the new value at once (there is no typed text to hold back); an empty
// field shows unchecked.
#pragma once

#include <QCheckBox>
#include <string>

#include "app/ui/qt/data_aware/field_binding.h"

namespace brindle::qt {

class TDBCheckBox : public QCheckBox, public TFieldBinding {
 public:
  explicit TDBCheckBox(const QString& text = {}, QWidget* parent = nullptr);

 private:
  void ShowField();
  void UserClicked(bool checked);
};

}  // namespace brindle::qt
