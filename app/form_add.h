// The record editor's logic: opening it once over the hidden main window, binding its boxes to
// the record list, the category drop-down from the categories table, the state label, the
// navigator's guard, generating a password into the current record, and "Done", which saves
// or undoes a pending change before the window may close.
//
// The editor edits the main window's record list directly; it keeps no copy of the record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/ui/add_view.h"
#include "dataset/data_set.h"
#include "dataset/query.h"

namespace brindle {

class TFormMain;

inline constexpr std::string_view kEditorCaption = "Add / Edit";
inline constexpr std::string_view kCategoryListSql =
    "SELECT catName FROM categories ORDER By catName";
inline constexpr std::string_view kEditorBrowsing = "Browsing";
inline constexpr std::string_view kEditorEditing = "Editing";
inline constexpr std::string_view kEditorInserting = "Inserting";
inline constexpr std::string_view kEditorConfirmCaption = "Confirm";
inline constexpr std::string_view kEditorDeleteQuestion = "Are you sure you want to delete ?";
inline constexpr std::string_view kEditorSaveQuestion = "Save Changes before closing ?";

// The label text for a state of the record list; empty for states the label does not show.
std::string_view StateLabelText(vlm::TVLMDataSetState state);

// Today's date as the date number a date field stores (whole days since 30 December 1899).
double TodayDateNumber();

// What a new record of the record list starts with: today's DateCreated and active true.
void SetNewRecordDefaults(vlm::TVLMDataSet& record);

class TformAdd {
 public:
  explicit TformAdd(TFormMain& main);
  ~TformAdd();
  TformAdd(const TformAdd&) = delete;
  TformAdd& operator=(const TformAdd&) = delete;

  bool IsOpen() const { return open_; }
  // The window's view while it exists (it stays after closing until the next opening).
  TAddView* View() const { return view_.get(); }
  vlm::TVLMQuery& vlm_query_cat() { return vlm_query_cat_; }

  // Opens the editor over the hidden main window; nothing happens when it is open already or
  // no record list is open. `aboveAll` keeps it above every other window (the toolbar's way).
  void Open(bool aboveAll);
  void BindEditorControls();
  void FormShow();
  // "Done".
  void BitBtnCloseEditClick();
  // The generate button beside the password box.
  void lmd_sbtn_passgenClick();
  // Run before each navigator action; false refuses it.
  bool dbNavBeforeAction(TNavAction action);
  // The record list's state changed.
  void RecordListStateChanged(vlm::TVLMDataSetState state);

 private:
  bool Editing() const;

  TFormMain& main_;
  std::unique_ptr<TAddView> view_;
  vlm::TVLMQuery vlm_query_cat_;
  bool open_ = false;
};

}  // namespace brindle
