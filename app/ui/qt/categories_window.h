// The categories window on Qt: the header with its "Help" link, the one-column grid and the
// name box bound to the category names, the navigator, "Done" and the two-panel status bar;
// and the usage guide, a read-only rich-text window on a light yellow background. Both forward
// their events to the window logic (TFormCategories, TFormHelp).
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/categories_view.h"

class QLabel;
class QPushButton;
class QTableView;
class QTextEdit;

namespace brindle {
class TFormCategories;
class TFormHelp;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TDBLineEdit;
class TDBNavigator;
class TRecordGridModel;

class THelpWindow : public QDialog, public THelpView {
 public:
  THelpWindow(TFormHelp& form, TMessageView& messages, QWidget* parent);

  void SetRichText(const std::vector<TTextRun>& runs) override;
  int32_t Width() const override;
  std::optional<TScreenRect> ActiveWindowRect() const override;
  void MoveTo(int32_t left, int32_t top) override;
  void Show() override;
  void Close() override { close(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TFormHelp& form_;
  TMessageView& messages_;
  QTextEdit* text_ = nullptr;
};

class TCategoriesWindow : public QDialog, public TCategoriesView {
 public:
  TCategoriesWindow(TFormCategories& form, TMessageView& messages, QWidget* parent);
  ~TCategoriesWindow() override;

  void BindDataSource(vlm::TVLMDataSource* source, const std::string& field) override;
  void SetGridColumnWidth(int32_t width) override;
  void SetStatusText(int32_t panel, const std::string& text) override;
  void SetHelpCursor(bool hand) override;
  void ShowAbove() override;
  void Close() override { close(); }
  std::unique_ptr<THelpView> CreateHelpView(TFormHelp& form) override;

  void reject() override { close(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Run(void (TFormCategories::*handler)());

  TFormCategories& form_;
  TMessageView& messages_;
  QLabel* helpLink_ = nullptr;
  QTableView* nxGrid_ = nullptr;
  std::unique_ptr<TRecordGridModel> gridModel_;
  TDBLineEdit* dbEdit1_ = nullptr;
  TDBNavigator* dbNavigator_ = nullptr;
  QPushButton* bitBtnClose_ = nullptr;
  QLabel* statusPanels_[2] = {};
  int32_t columnWidth_ = 0;
};

}  // namespace brindle::qt
