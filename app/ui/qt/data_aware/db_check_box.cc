// The data-aware check box: a Boolean field shown and written on each click.

#include "app/ui/qt/data_aware/db_check_box.h"

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "dataset/field.h"

namespace brindle::qt {

TDBCheckBox::TDBCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent), TFieldBinding(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnStateChange = [this] { setEnabled(link_.CanModify()); };
  // clicked comes from the user only, never from setChecked.
  connect(this, &QCheckBox::clicked, this, [this](bool checked) { UserClicked(checked); });
  setEnabled(false);
}

void TDBCheckBox::ShowField() {
  vlm::TVLMField* field = link_.Field();
  setEnabled(link_.CanModify());
  setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
}

void TDBCheckBox::UserClicked(bool checked) {
  const bool written = RunGuarded(this, [this, checked] {
    if (!link_.Edit()) return false;
    vlm::TVLMField* field = link_.Field();
    if (field == nullptr) return false;
    field->SetAsBoolean(checked);
    return true;
  });
  if (!written) ShowField();
}

}  // namespace brindle::qt
