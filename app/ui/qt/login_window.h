// The master password change window on Qt: a modal dialog without title-bar buttons, kept above
// other windows and placed beside the main window's left edge at its top, with the header, the
// three masked password boxes, a progress bar for the rewrite, "Change" and "Cancel" (also Esc).
#pragma once

#include <QDialog>

#include "app/ui/login_view.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace brindle {
class TFormLogin;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TPasswordBox;

class TLoginWindow : public QDialog, public TLoginView {
 public:
  TLoginWindow(TFormLogin& form, TMessageView& messages, QWidget* parent);
  ~TLoginWindow() override;

  void SetHeaderCaption(const std::string& caption) override;
  std::string CurrentPassword() const override;
  std::string NewPassword() const override;
  std::string ConfirmPassword() const override;
  void SetPasswordBoxesEnabled(bool enabled) override;
  void FocusCurrentPassword() override;
  void SetChangeVisible(bool visible) override;
  void SetCancelCaption(const std::string& caption) override;
  void SetCancelHint(const std::string& hint) override;
  void SetProgress(int percent) override;
  void ShowModal() override;
  void Close() override;

  // Esc.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RunHandler(void (TFormLogin::*handler)());
  void WipePasswords();

  TFormLogin& form_;
  TMessageView& messages_;
  QLabel* header_;
  TPasswordBox* editCurrent_;
  TPasswordBox* editNew_;
  TPasswordBox* editConfirm_;
  QProgressBar* progress_;
  QPushButton* bitBtnChangePassword_;
  QPushButton* bitBtnCancel_;
};

}  // namespace brindle::qt
