// The archive window's logic: its live query over every record, storing check box changes,
// header sorting and the help hint.

#include "app/form_archive.h"

#include <string>

#include "dataset/field.h"
#include "engine/file/database.h"

namespace brindle {
namespace {

// True while the data set holds an edit or insert that has not been posted yet.
bool Pending(const vlm::TVLMDataSet& dataSet) {
  const vlm::TVLMDataSetState state = dataSet.State();
  return state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert;
}

}  // namespace

// Puts the header captions of kArchiveColumns on whichever of those fields the open query has,
// skipping any it lacks; it must run after every Open, since each open brings new field objects.
void TFormArchive::ShowColumnCaptions() {
  for (const TArchiveColumn& column : kArchiveColumns) {
    if (vlm::TVLMField* field = vlmQuery1_.FindField(column.field)) {
      field->SetDisplayLabel(std::string(column.caption));
    }
  }
}

TFormArchive::TFormArchive(vlm::TVLMDatabase& db, vlm::TVLMDataSet& mainList)
    : db_(db), mainList_(mainList) {}

TFormArchive::~TFormArchive() {
  dbSource_.SetDataSet(nullptr);
}

void TFormArchive::FormShow() {
  // Cleared on every showing, so Discarded reports only a "Done" that followed this showing.
  discarded_ = false;
  // Closing first drops any sorted SQL from an earlier showing, so the list comes back in the
  // table's stored order with no sort indicator.
  if (vlmQuery1_.Active()) vlmQuery1_.Close();
  vlmQuery1_.SetDatabase(&db_);
  vlmQuery1_.SetDatabaseName(db_.DatabaseName());
  vlmQuery1_.SetSQLText(kArchiveSelect);
  vlmQuery1_.SetRequestLive(true);
  vlmQuery1_.Open();
  ShowColumnCaptions();
  dbSource_.SetDataSet(&vlmQuery1_);
  view_->BindGrid(&dbSource_);
  view_->SetSortIndicator(-1, true);
}

void TFormArchive::FormClose() {
  view_->BindGrid(nullptr);
  if (!vlmQuery1_.Active()) return;
  // The query is closed even when storing fails, and the error still reaches the caller.
  try {
    StorePendingChange();
  } catch (...) {
    vlmQuery1_.Close();
    throw;
  }
  vlmQuery1_.Close();
}

void TFormArchive::StorePendingChange() {
  if (!vlmQuery1_.Active() || !Pending(vlmQuery1_)) return;
  try {
    vlmQuery1_.Post();
  } catch (...) {
    vlmQuery1_.Cancel();
    throw;
  }
}

void TFormArchive::nxGridChange() {
  StorePendingChange();
  // Refreshed only after the change is stored, so the main list, which shows active records only,
  // drops or regains the record.
  if (mainList_.Active()) mainList_.Refresh();
}

void TFormArchive::nxGridSortColumn(int32_t column, bool ascending) {
  if (column < 0 || column >= static_cast<int32_t>(kArchiveColumns.size())) return;
  // Stored before the query closes, because closing would lose the change. Example: column 1
  // ascending gives "... ORDER BY itemName Asc".
  StorePendingChange();
  const std::string field(kArchiveColumns[static_cast<size_t>(column)].field);
  // The opposite of the main grid's pairing of flag and direction.
  const std::string direction = ascending ? "Asc" : "Desc";
  vlmQuery1_.Close();
  vlmQuery1_.SetSQLText(std::string(kArchiveSortedSelect) + field + " " + direction);
  vlmQuery1_.Open();
  ShowColumnCaptions();
  view_->SetSortIndicator(column, ascending);
}

void TFormArchive::nxHelpLinkClick() {
  view_->ShowHint(std::string(kArchiveHelpText), kArchiveHintDx, kArchiveHintDy);
}

void TFormArchive::BitBtnCloseClick() {
  view_->Close();
  discarded_ = true;
}

}  // namespace brindle
