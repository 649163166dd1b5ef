// The unlock window on Qt: a dialog centred on the screen with the header panel, the masked
// password box (at most 30 characters; a double-click unmasks it), "Go" as the default button
// and "Cancel", which Esc and the window's close box also trigger.
#pragma once

#include <QDialog>

#include "app/ui/authenticate_view.h"

class QLabel;
class QPushButton;

namespace brindle {
class TFormAuthenticate;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TPasswordBox;

class TAuthenticateWindow : public QDialog, public TAuthenticateView {
 public:
  TAuthenticateWindow(TFormAuthenticate& form, TMessageView& messages, QWidget* parent);

  void SetCaption(const std::string& caption) override;
  void SetHeaderCaption(const std::string& caption) override;
  std::string Password() const override;
  bool PasswordMasked() const override;
  void SetPasswordMasked(bool masked) override;
  void FocusPassword() override;
  void ShowModal() override;
  void Close() override;

  // Esc and the close box.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunHandler(void (TFormAuthenticate::*handler)());

  TFormAuthenticate& form_;
  TMessageView& messages_;
  QLabel* header_;
  TPasswordBox* editPassword_;
  QPushButton* bitBtnOk_;
  QPushButton* bitBtnCancel_;
  bool closing_ = false;
};

}  // namespace brindle::qt
