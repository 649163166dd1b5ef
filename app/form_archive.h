// The archive window's logic: every record of the book with its `active` flag, which the user
// checks and unchecks to restore and archive records. Each stored change refreshes the main
// record list, which shows active records only. Header clicks re-sort the list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/ui/archive_view.h"
#include "dataset/data_source.h"
#include "dataset/query.h"

namespace vlm {
class TVLMDatabase;
}

namespace brindle {

inline constexpr std::string_view kArchiveCaption = "Activate | Deactivate password records";
inline constexpr std::string_view kArchiveHeader = "Archive seldom used Records";
inline constexpr std::string_view kArchiveHelpLink = "Help";
inline constexpr std::string_view kArchiveDone = "Done";
inline constexpr std::string_view kArchiveSelect = "SELECT active,itemName,itemCat FROM passwds";
inline constexpr std::string_view kArchiveSortedSelect =
    "SELECT active,itemname,itemCat FROM passwds ORDER BY ";

struct TArchiveColumn {
  std::string_view caption;
  std::string_view field;
  int32_t width;
};
inline constexpr std::array<TArchiveColumn, 3> kArchiveColumns = {{
    {"Active", "active", 60},
    {"Item Name", "itemName", 138},
    {"Category", "itemCat", 159},
}};

// Where the help hint shows, from the window's top left corner.
inline constexpr int32_t kArchiveHintDx = 35;
inline constexpr int32_t kArchiveHintDy = 250;
// The hint's four lines.
inline constexpr std::string_view kArchiveHelpText =
    " *Check to make active\r\n"
    " *Un-Check to make inactive\r\n"
    " --------------------------------------------------------\r\n"
    " NOTE:Un-Checked items are not displayed in the main Grid";

class TFormArchive {
 public:
  // `db` is the main connection and `mainList` the main window's record list.
  TFormArchive(vlm::TVLMDatabase& db, vlm::TVLMDataSet& mainList);
  ~TFormArchive();
  TFormArchive(const TFormArchive&) = delete;
  TFormArchive& operator=(const TFormArchive&) = delete;

  void SetView(TArchiveView* view) { view_ = view; }

  // Handlers.
  // Runs the query afresh and shows every record in the table's stored order.
  void FormShow();
  // The window closed, by "Done" or its close box: a change not yet stored is stored.
  void FormClose();
  // A cell's value changed: the change is stored and the main list refreshed.
  void nxGridChange();
  // A header click on `column` of kArchiveColumns; `ascending` is the grid's flag after it.
  void nxGridSortColumn(int32_t column, bool ascending);
  void nxHelpLinkClick();
  // "Done": closes the window and lets its owner discard it.
  void BitBtnCloseClick();

  // Whether "Done" closed the window last (its owner then makes a new one next time).
  bool Discarded() const { return discarded_; }

  vlm::TVLMQuery& VLMQuery1() { return vlmQuery1_; }
  vlm::TVLMDataSource& dbSource() { return dbSource_; }

 private:
  // Stores a pending change of the active flag; a refused change is dropped, so the box shows
  // the stored value again, and the error is raised.
  void StorePendingChange();
  // The grid's captions on the query's fields (new field objects come with every open).
  void ShowColumnCaptions();

  vlm::TVLMDatabase& db_;
  vlm::TVLMDataSet& mainList_;
  TArchiveView* view_ = nullptr;
  vlm::TVLMQuery vlmQuery1_;
  vlm::TVLMDataSource dbSource_;
  bool discarded_ = false;
};

}  // namespace brindle
