// The new-password-file window on Qt: a dialog centred on the desktop and kept above other
// windows, not modal, with the folder box (filled only through the folder dialog), the name,
// the two masked password boxes, "CreateDb" and "Cancel" (also Esc).
#pragma once

#include <QDialog>
#include <QString>

#include "app/ui/file_new_view.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace brindle {
class TFormFileNew;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TPasswordBox;

class TFileNewWindow : public QDialog, public TFileNewView {
 public:
  TFileNewWindow(TFormFileNew& form, TMessageView& messages, QWidget* parent);

  void SetHeaderCaption(const std::string& caption) override;
  std::string FolderText() const override;
  std::string DbName() const override;
  std::string Password() const override;
  std::string Confirmation() const override;
  void FocusFolder() override;
  void FocusName() override;
  void FocusPassword() override;
  void FocusConfirmation() override;
  void ShowAbove() override;
  void Close() override;

  // Esc.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunHandler(void (TFormFileNew::*handler)());
  void ChooseFolder();
  void WipePasswords();

  TFormFileNew& form_;
  TMessageView& messages_;
  QLabel* header_;
  QLineEdit* browseEditPath_;
  QLineEdit* editDbName_;
  TPasswordBox* editPW_;
  TPasswordBox* editConFirm_;
  QPushButton* bitBtnCreateDb_;
  QPushButton* bitBtnCancel_;
  // Where the folder dialog starts: the folder chosen last in this run.
  static QString lastFolder_;
};

}  // namespace brindle::qt
