// The export window's logic: its own read-only connection to the open password file, the
// preview whose columns follow the order in which the boxes were checked, the active-records
// filter, header sorting, the three input checks and the writing of the comma-separated file.
//
// The file is written from the preview's query, in its current order and filter, with each
// picked field's full value: the preview may mask passwords and cut long notes, the file never
// does. Only the creation date is written in its display form.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/csv_writer.h"
#include "app/ui/export_view.h"
#include "app/ui/main_view.h"
#include "app/ui/message_view.h"
#include "dataset/data_source.h"
#include "dataset/query.h"
#include "engine/file/database.h"

namespace brindle {

inline constexpr std::string_view kExportCaption = "Export";
inline constexpr std::string_view kExportDatabaseName = "export2";
inline constexpr std::string_view kExportSelect =
    "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,active FROM passwds "
    "ORDER BY itemCat";
inline constexpr std::string_view kExportSortSelect = "Select * FROM passwds ORDER BY ";
inline constexpr std::string_view kExportActiveFilter = "active=true";
inline constexpr std::string_view kExportCompleteCaption = "Export Complete";
inline constexpr std::string_view kBrowseHint = "Click to select a path and filename";
inline constexpr std::string_view kSelectFileNameHint = "Select a file Name";
inline constexpr std::string_view kInvalidFileNameStatus = "Invalid File Name";
inline constexpr std::string_view kPasswordRequiredHint = "Password Required for export";
inline constexpr std::string_view kMasterPasswordRequiredStatus = "Master Password Required";
inline constexpr std::string_view kSelectColumnHint = "Select at least 1 column for export";
inline constexpr std::string_view kNoColumnsStatus = "No columns have been selected for export";
inline constexpr std::string_view kNotesNotSortable = "The preview cannot be sorted by Notes";
inline constexpr std::string_view kCsvExtension = ".csv";

// What each column box shows and exports.
struct TExportColumnInfo {
  TExportColumn column;
  std::string_view boxCaption;
  std::string_view header;
  std::string_view field;
};
inline constexpr std::array<TExportColumnInfo, 7> kExportColumns = {{
    {TExportColumn::Category, "Category", "Category", "itemCat"},
    {TExportColumn::ItemName, "Item Name", "Item Name", "itemName"},
    {TExportColumn::UserName, "User Name", "User Name", "UserName"},
    {TExportColumn::Password, "Password", "Passwords", "passes"},
    {TExportColumn::Url, "Url", "Url", "URL"},
    {TExportColumn::Notes, "Notes", "Notes", "itemNotes"},
    {TExportColumn::Created, "Created", "Date Created", "DateCreated"},
}};
const TExportColumnInfo& ExportColumnInfo(TExportColumn column);

class TFormExport2 {
 public:
  // `fileName` and `sealedPassword` are those of the main window's open file.
  TFormExport2(TMainView& mainView, TMessageView& messages, std::string fileName,
               std::string sealedPassword);
  ~TFormExport2();
  TFormExport2(const TFormExport2&) = delete;
  TFormExport2& operator=(const TFormExport2&) = delete;

  // The view must be set before FormCreate and outlive every handler call.
  void SetView(TExportView* view) { view_ = view; }
  // File calls of the export (tests make them fail). REQUIRES: `ops` outlives the form.
  void SetFileOps(TCsvFileOps* ops) { fileOps_ = ops; }
  // Runs once the window has closed and let go of its connection.
  std::function<void()> OnClosed;

  // Opens the export connection and the preview; raises the engine's error when the file
  // cannot be opened.
  void FormCreate();
  // The browse button: the save dialog, with this window and the main window hidden meanwhile.
  void BitBtn1Click();
  // A column box was clicked: its column joins the right end of the preview or leaves it.
  void ColumnBoxClick(TExportColumn column);
  void chkboxActiveClick();
  // A click on the header of preview column `column`; `ascending` is the header's sort
  // indicator after the click.
  void gridXSortColumn(int column, bool ascending);
  void btnExportClick();
  // "Cancel".
  void btnDoneClick();
  // The window closes, however that came about: the connection goes.
  void FormClose();

  vlm::TVLMDatabase& dbX() { return dbX_; }
  vlm::TVLMQuery& queryX() { return queryX_; }
  vlm::TVLMDataSource& dsExport() { return dsExport_; }
  // The picked columns, in the order of picking.
  const std::vector<TExportColumn>& PickedColumns() const { return picked_; }

 private:
  // Reports an input problem: a hint at the control, the status text and a beep.
  void RefuseInput(TExportControl control, std::string_view hint, std::string_view status);
  void ShowPreviewColumns();
  // The headers' captions on the query's fields (a reopen makes new field objects).
  void ShowColumnCaptions();
  void WriteFile(const std::string& path);
  void Release();

  TMainView& mainView_;
  TMessageView& messages_;
  std::string fileName_;
  std::string sealedPassword_;
  TExportView* view_ = nullptr;
  TCsvFileOps* fileOps_ = nullptr;
  vlm::TVLMDatabase dbX_;
  // Declared after the connection, so they go first.
  vlm::TVLMQuery queryX_;
  vlm::TVLMDataSource dsExport_;
  std::vector<TExportColumn> picked_;
  bool closed_ = false;
};

}  // namespace brindle
