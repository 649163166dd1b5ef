// The export window on Qt: a modal dialog centred on the desktop and kept above other windows,
// with the column boxes, the master password box, the file name box and its browse button, the
// "active records only" box, the preview grid, "Export" and "Cancel", and a one-panel status
// bar. Every user event goes to a handler of the window logic (TFormExport2).
#pragma once

#include <QDialog>
#include <map>
#include <memory>

#include "app/ui/export_view.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableView;
class QToolButton;

namespace brindle {
class TFormExport2;
class TMessageView;
}  // namespace brindle

namespace brindle::qt {

class TRecordGridModel;

inline constexpr int kExportMinimumWidth = 523;
inline constexpr int kExportMinimumHeight = 545;

class TExportWindow : public QDialog, public TExportView {
 public:
  TExportWindow(TFormExport2& form, TMessageView& messages, QWidget* parent);
  ~TExportWindow() override;

  // TExportView.
  bool ColumnChecked(TExportColumn column) const override;
  bool ActiveOnlyChecked() const override;
  std::string PasswordText() const override;
  std::string FileNameText() const override;
  void SetFileNameText(const std::string& text) override;
  void BindPreview(vlm::TVLMDataSource* source) override;
  void SetPreviewColumns(const std::vector<TPreviewColumn>& columns) override;
  void SetSortIndicator(const std::string& field, bool ascending) override;
  void ShowHint(TExportControl control, const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void Beep() override;
  bool ExecuteSaveDialog(std::string& fileName) override;
  void Hide() override { hide(); }
  void Show() override { show(); }
  void ShowModal() override;
  void Close() override;

  // The preview's model while the grid shows the export query, else nullptr.
  TRecordGridModel* PreviewModel() const { return model_.get(); }

  // Esc and the close box: "Cancel".
  void reject() override;

 private:
  void RunHandler(void (TFormExport2::*handler)());
  void HeaderClicked(int column);
  void ShowColumns();

  TFormExport2& form_;
  TMessageView& messages_;
  QGroupBox* columnGroup_ = nullptr;
  std::map<TExportColumn, QCheckBox*> columnBoxes_;
  QLineEdit* edtPCheck_ = nullptr;
  QLineEdit* edtFileName_ = nullptr;
  QToolButton* bitBtn1_ = nullptr;
  QCheckBox* chkboxActive_ = nullptr;
  QTableView* gridX_ = nullptr;
  QPushButton* btnExport_ = nullptr;
  QPushButton* btnDone_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  std::unique_ptr<TRecordGridModel> model_;
  std::vector<TPreviewColumn> columns_;
};

}  // namespace brindle::qt
