// The password reminder on Qt: a modal dialog above all windows with the bold notice, the
// green read-only box holding the master password and "Ok".
#pragma once

#include <QDialog>

#include "app/ui/file_new_view.h"

class QLineEdit;

namespace brindle::qt {

class TConfirmWindow : public QDialog, public TConfirmView {
 public:
  explicit TConfirmWindow(QWidget* parent);
  ~TConfirmWindow() override;

  void SetReminder(const std::string& text) override;
  void ShowModal() override;

 private:
  QLineEdit* edtReminder_;
};

}  // namespace brindle::qt
