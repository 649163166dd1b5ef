// The part of the data-aware controls that does not depend on the kind of control.

#include "app/ui/qt/data_aware/field_binding.h"

#include <QWidget>

#include "app/ui/qt/data_aware/data_aware_errors.h"

namespace brindle::qt {

TFieldBinding::TFieldBinding(QWidget* control) : control_(control) {
  link_.OnFocus = [control] { control->setFocus(Qt::OtherFocusReason); };
}

void TFieldBinding::WritePendingValue() {
  RunGuarded(control_, [this] {
    link_.UpdateRecord();
    return true;
  });
}

}  // namespace brindle::qt
