// The export window as its logic sees it: the seven column boxes, the master password box, the
// read-only file name box with its save dialog, the "active records only" box, the preview grid,
// the one-panel status bar, the pointing hint and the beep.
#pragma once

#include <string>
#include <vector>

namespace vlm {
class TVLMDataSource;
}

namespace brindle {

// The column boxes, in the order the window lays them out.
enum class TExportColumn { Category, ItemName, UserName, Password, Url, Notes, Created };

// The controls a hint can point at.
enum class TExportControl { BrowseButton, PasswordBox, ColumnGroup };

// One column of the preview grid: the field it shows and whether its text is hidden.
struct TPreviewColumn {
  std::string field;
  bool masked = false;
  bool operator==(const TPreviewColumn&) const = default;
};

class TExportView {
 public:
  virtual ~TExportView() = default;

  virtual bool ColumnChecked(TExportColumn column) const = 0;
  virtual bool ActiveOnlyChecked() const = 0;
  // What was typed in the master password box.
  virtual std::string PasswordText() const = 0;
  virtual std::string FileNameText() const = 0;
  virtual void SetFileNameText(const std::string& text) = 0;

  // The preview grid shows the records of `source` (nullptr: the grid lets go of it) in the
  // given columns, left to right; headers show the fields' display names.
  virtual void BindPreview(vlm::TVLMDataSource* source) = 0;
  virtual void SetPreviewColumns(const std::vector<TPreviewColumn>& columns) = 0;
  // Marks the preview column of `field` as sorted in the given direction.
  virtual void SetSortIndicator(const std::string& field, bool ascending) = 0;

  virtual void ShowHint(TExportControl control, const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void Beep() = 0;

  // The save dialog; true with the chosen full path on OK.
  virtual bool ExecuteSaveDialog(std::string& fileName) = 0;
  // The window itself, hidden while the save dialog is up.
  virtual void Hide() = 0;
  virtual void Show() = 0;
  // Shows the window modally; returns once it is closed.
  virtual void ShowModal() = 0;
  // Closes the window; the typed password is wiped.
  virtual void Close() = 0;
};

}  // namespace brindle
