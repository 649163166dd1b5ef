// The archive window on Qt: the header with its "Help" link, the grid of every record with a
// centred, editable "Active" check box, "Item Name" and "Category", and "Done". Header clicks
// and check box changes go to the window logic (TFormArchive); the help text shows in a pop-up
// hint.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/archive_view.h"

class QLabel;
class QPushButton;
class QTableView;

namespace brindle {
class TFormArchive;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TRecordGridModel;

class TArchiveWindow : public QDialog, public TArchiveView {
 public:
  TArchiveWindow(TFormArchive& form, TMessageView& messages, QWidget* parent);
  ~TArchiveWindow() override;

  void BindGrid(vlm::TVLMDataSource* source) override;
  void SetSortIndicator(int32_t column, bool ascending) override;
  void ShowHint(const std::string& text, int32_t dx, int32_t dy) override;
  void ShowModal() override;
  void Close() override { close(); }

  void reject() override { close(); }
  // The pop-up hint while it is shown, else nullptr.
  QLabel* Hint() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Run(const std::function<void()>& step);
  void HeaderClicked(int column);

  TFormArchive& form_;
  TMessageView& messages_;
  QLabel* helpLink_ = nullptr;
  QTableView* nxGrid_ = nullptr;
  std::unique_ptr<TRecordGridModel> gridModel_;
  QPushButton* bitBtnClose_ = nullptr;
  QPointer<QLabel> hint_;
};

}  // namespace brindle::qt
