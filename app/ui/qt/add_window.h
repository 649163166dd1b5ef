// The record editor on Qt: a modal dialog without title-bar buttons, centred on the main
// window, with the pages "Edit" and "Memo" (tabs at the bottom), the state label, the
// data-aware boxes over the record list, the generate button, the navigator and "Done".
#pragma once

#include <QDialog>

#include "app/ui/add_view.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace brindle {
class TformAdd;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TDBComboBox;
class TDBLineEdit;
class TDBMemo;
class TDBNavigator;

class TAddWindow : public QDialog, public TAddView {
 public:
  TAddWindow(TformAdd& form, TMessageView& messages, QWidget* parent);
  ~TAddWindow() override;

  void BindEditControls(vlm::TVLMDataSource* source) override;
  void SetCategoryItems(const std::vector<std::string>& names) override;
  void BindCategoryAndNotes(vlm::TVLMDataSource* source) override;
  void SetStateLabel(const std::string& text) override;
  void SetStayOnTop() override;
  void ShowModal() override;
  void Close() override;
  void SendToBack() override;
  void BringToFront() override;
  bool AskConfirm(const std::string& text, const std::string& caption) override;
  bool AskYesNoInformation(const std::string& text) override;

  // Esc does not close the editor: "Done" is the only way out.
  void reject() override;

  TDBNavigator* Navigator() const { return dbNav_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void RunHandler(void (TformAdd::*handler)());

  TformAdd& form_;
  TMessageView& messages_;
  QTabWidget* pages_;
  QLabel* lblState_;
  TDBLineEdit* db_date_;
  TDBComboBox* DBComboCat_;
  TDBLineEdit* db_Item_;
  TDBLineEdit* db_name_;
  TDBLineEdit* db_pass_;
  QToolButton* lmd_sbtn_passgen_;
  TDBLineEdit* db_url_;
  TDBMemo* db_memo_;
  TDBNavigator* dbNav_;
  QPushButton* BitBtnCloseEdit_;
  bool closing_ = false;
};

}  // namespace brindle::qt
