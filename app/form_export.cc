// The export window's handlers: the export connection and preview, column picking, the active
// filter, header sorting, the input checks and writing the file.

#include "app/form_export.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/sealing.h"
#include "engine/file/secure_wipe.h"

namespace brindle {
namespace {

// Wipes a local copy of a password when it leaves scope.
class TWipeOnExit {
 public:
  // The referenced string must outlive the guard; SecureWipe runs on a normal exit and on an
  // exception alike.
  explicit TWipeOnExit(std::string& text) : text_(text) {}
  ~TWipeOnExit() { vlm::SecureWipe(text_); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  std::string& text_;
};

// The export connection's settings other than the file and the password.
constexpr uint8_t kExportCryptoAlgorithm = 1;
constexpr int32_t kExportMaxConnections = 500;
constexpr char kExportSessionName[] = "Default";

}  // namespace

// Linear search of kExportColumns; a column not listed falls back to the first entry rather than
// failing.
const TExportColumnInfo& ExportColumnInfo(TExportColumn column) {
  for (const TExportColumnInfo& info : kExportColumns) {
    if (info.column == column) return info;
  }
  return kExportColumns[0];
}

TFormExport2::TFormExport2(TMainView& mainView, TMessageView& messages, std::string fileName,
                           std::string sealedPassword)
    : mainView_(mainView),
      messages_(messages),
      fileName_(std::move(fileName)),
      sealedPassword_(std::move(sealedPassword)) {}

TFormExport2::~TFormExport2() {
  // Release can throw, and a destructor must not let that escape.
  try {
    Release();
  } catch (...) {
    // Closing a read-only connection has nothing to lose.
  }
}

void TFormExport2::FormCreate() {
  // The master password stays unsealed only while the connection settings are made; the guard
  // wipes this copy however the method ends.
  std::string password = UnsealText(sealedPassword_);
  TWipeOnExit wipePassword(password);
  dbX_.SetDatabaseName(std::string(kExportDatabaseName));
  dbX_.SetDatabaseFileName(fileName_);
  dbX_.SetPassword(password);
  dbX_.SetCryptoAlgorithm(kExportCryptoAlgorithm);
  dbX_.SetExclusive(false);
  dbX_.SetMultiUser(false);
  dbX_.SetMaxConnections(kExportMaxConnections);
  dbX_.SetSessionName(kExportSessionName);

  // The connection object itself: the main window's connection to the same file may be
  // registered under a name of its own.
  queryX_.SetDatabase(&dbX_);
  queryX_.SetDatabaseName(std::string(kExportDatabaseName));
  queryX_.SetRequestLive(false);
  queryX_.SetSQLText(kExportSelect);
  // The connection opens before the query, and the captions go on only after the query opens,
  // since its fields exist only then.
  dbX_.Open();
  queryX_.Open();
  ShowColumnCaptions();
  dsExport_.SetDataSet(&queryX_);
  view_->BindPreview(&dsExport_);
  ShowPreviewColumns();
}

void TFormExport2::BitBtn1Click() {
  // Both windows stay hidden while the save dialog runs and come back whether it returns or
  // throws; the name box changes only when the user confirmed a name.
  mainView_.Hide();
  view_->Hide();
  std::string chosen;
  bool ok = false;
  try {
    ok = view_->ExecuteSaveDialog(chosen);
  } catch (...) {
    view_->Show();
    mainView_.Show();
    throw;
  }
  view_->Show();
  mainView_.Show();
  if (ok) view_->SetFileNameText(chosen);
}

void TFormExport2::ColumnBoxClick(TExportColumn column) {
  const bool checked = view_->ColumnChecked(column);
  // picked_ keeps the order of the clicks, which is the column order of the preview and of the
  // file. Example: checking Password, then Name, then unchecking Password leaves just Name.
  auto at = std::find(picked_.begin(), picked_.end(), column);
  if (checked && at == picked_.end()) {
    picked_.push_back(column);
  } else if (!checked && at != picked_.end()) {
    picked_.erase(at);
  }
  ShowPreviewColumns();
}

void TFormExport2::chkboxActiveClick() {
  if (view_->ActiveOnlyChecked()) {
    queryX_.SetFilter(std::string(kExportActiveFilter));
    queryX_.SetFiltered(true);
  } else {
    queryX_.SetFiltered(false);
  }
}

void TFormExport2::gridXSortColumn(int column, bool ascending) {
  // column counts the preview's picked columns, not kExportColumns: with Password checked first,
  // column 0 sorts by its field.
  if (column < 0 || column >= static_cast<int>(picked_.size()) || !queryX_.Active()) return;
  const TExportColumnInfo& info = ExportColumnInfo(picked_[static_cast<size_t>(column)]);
  // Notes are long values without an order of their own.
  if (info.column == TExportColumn::Notes) {
    view_->SetStatusText(std::string(kNotesNotSortable));
    return;
  }
  const std::string previous = queryX_.SQLText();
  queryX_.Close();
  queryX_.SetSQLText(std::string(kExportSortSelect) + std::string(info.field) + " " +
                     (ascending ? "Asc" : "Desc"));
  // If the sorted query will not open, the previous SQL is reopened, a second failure is ignored,
  // and the first error is raised.
  try {
    queryX_.Open();
  } catch (...) {
    // Keep showing what was there rather than an empty preview.
    queryX_.SetSQLText(previous);
    try {
      queryX_.Open();
      ShowColumnCaptions();
    } catch (...) {
    }
    throw;
  }
  ShowColumnCaptions();
  view_->SetSortIndicator(std::string(info.field), ascending);
}

void TFormExport2::btnExportClick() {
  // The checks run in this order: file name, master password, columns. Each refusal leaves the
  // window open for another try.
  const std::string chosen = view_->FileNameText();
  if (chosen.empty()) {
    RefuseInput(TExportControl::BrowseButton, kSelectFileNameHint, kInvalidFileNameStatus);
    return;
  }
  {
    // The inner block ends both clear copies before any file is written.
    std::string typed = view_->PasswordText();
    TWipeOnExit wipeTyped(typed);
    std::string master = UnsealText(sealedPassword_);
    TWipeOnExit wipeMaster(master);
    if (typed != master) {
      RefuseInput(TExportControl::PasswordBox, kPasswordRequiredHint,
                  kMasterPasswordRequiredStatus);
      return;
    }
  }
  if (picked_.empty()) {
    RefuseInput(TExportControl::ColumnGroup, kSelectColumnHint, kNoColumnsStatus);
    return;
  }

  // From here on the window closes whatever happens.
  const std::string path = chosen + std::string(kCsvExtension);
  // The chosen name always gets kCsvExtension appended. A std::exception is shown and the window
  // closes; anything else also closes the window and then propagates.
  try {
    WriteFile(path);
  } catch (const std::exception& e) {
    messages_.ShowError(e.what());
    view_->Close();
    FormClose();
    return;
  } catch (...) {
    view_->Close();
    FormClose();
    throw;
  }
  messages_.ShowInformation("Export to " + path + " complete", std::string(kExportCompleteCaption));
  view_->Close();
  FormClose();
}

void TFormExport2::btnDoneClick() {
  view_->Close();
  FormClose();
}

void TFormExport2::FormClose() {
  // A repeat call returns at once, so OnClosed runs at most once.
  if (closed_) return;
  closed_ = true;
  if (view_ != nullptr) view_->BindPreview(nullptr);
  Release();
  if (OnClosed) OnClosed();
}

void TFormExport2::RefuseInput(TExportControl control, std::string_view hint,
                               std::string_view status) {
  view_->ShowHint(control, std::string(hint));
  view_->SetStatusText(std::string(status));
  view_->Beep();
}

void TFormExport2::ShowPreviewColumns() {
  // The second member is true only for the password column.
  std::vector<TPreviewColumn> columns;
  columns.reserve(picked_.size());
  for (TExportColumn column : picked_) {
    columns.push_back(
        {std::string(ExportColumnInfo(column).field), column == TExportColumn::Password});
  }
  view_->SetPreviewColumns(columns);
}

void TFormExport2::ShowColumnCaptions() {
  for (const TExportColumnInfo& info : kExportColumns) {
    if (vlm::TVLMField* field = queryX_.FindField(info.field)) {
      field->SetDisplayLabel(std::string(info.header));
    }
  }
}

// Fields are looked up before the writer exists, so a missing field fails before any temporary
// file is made.
void TFormExport2::WriteFile(const std::string& path) {
  // The grid lets go first, so walking the records does not redraw it row by row.
  view_->BindPreview(nullptr);
  std::vector<vlm::TVLMField*> fields;
  fields.reserve(picked_.size());
  for (TExportColumn column : picked_) {
    fields.push_back(&queryX_.FieldByName(ExportColumnInfo(column).field));
  }
  TCsvWriter writer(path, fileOps_ != nullptr ? *fileOps_ : SystemCsvFileOps());
  std::vector<std::string> values(fields.size());
  for (queryX_.First(); !queryX_.Eof(); queryX_.Next()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      // A null value becomes an empty field, and the values are wiped after each row is handed to
      // the writer.
      values[i] = fields[i]->IsNull() ? std::string() : fields[i]->AsString();
    }
    writer.WriteRow(values);
    for (std::string& value : values) vlm::SecureWipe(value);
  }
  // Only Commit puts the file in place; if anything before it throws, the writer's destructor
  // removes the temporary file and any existing file at path stays.
  writer.Commit();
}

void TFormExport2::Release() {
  // Released in the order source, query, connection, each step taken only while it is still
  // attached or open.
  dsExport_.SetDataSet(nullptr);
  if (queryX_.Active()) queryX_.Close();
  if (dbX_.Connected()) dbX_.Close();
}

}  // namespace brindle
