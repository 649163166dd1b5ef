// The categories window's logic: a live query over the table of category names, bound to the
// window's grid, name box and navigator; the state of that query in the status bar; "Done";
// and the "Help" link with its usage guide.
//
// Category names are plain text: a record keeps its category whatever happens to this list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/form_help.h"
#include "app/ui/categories_view.h"
#include "dataset/data_source.h"
#include "dataset/query.h"

namespace vlm {
class TVLMDatabase;
}

namespace brindle {

inline constexpr std::string_view kCategoriesCaption = "Categories";
inline constexpr std::string_view kCategoriesHeader = "  Manage categories";
inline constexpr std::string_view kCategoriesHelpLink = "Help";
inline constexpr std::string_view kCategoriesGridCaption = "Categories Listbox";
inline constexpr std::string_view kCategoryNameBox = "Category name box";
inline constexpr std::string_view kCategoriesDone = "Done";
inline constexpr std::string_view kCategoriesDoneHint = "Closes this dialog box";
inline constexpr std::string_view kInsertCategoryHint = "Insert Category";
inline constexpr std::string_view kDeleteCategoryHint = "Delete Category";
inline constexpr std::string_view kSaveChangesHint = "Save changes";
inline constexpr std::string_view kUndoChangesHint = "Undo changes";
inline constexpr std::string_view kCategoriesSelect =
    "SELECT catName FROM categories ORDER BY catName";
inline constexpr std::string_view kFieldCatName = "catName";
inline constexpr int32_t kCategoriesColumnWidth = 260;
inline constexpr int32_t kCategoriesStatusWidths[2] = {130, 50};
inline constexpr std::string_view kStateBrowsing = "Browsing";
inline constexpr std::string_view kStateBrowse = "Browse";
inline constexpr std::string_view kStateEditing = "Editing";
inline constexpr std::string_view kStateInserting = "Inserting";

class TFormCategories {
 public:
  // `db` is the main connection; `onClosed` runs once the window has closed.
  TFormCategories(vlm::TVLMDatabase& db, std::function<void()> onClosed);
  ~TFormCategories();
  TFormCategories(const TFormCategories&) = delete;
  TFormCategories& operator=(const TFormCategories&) = delete;

  void SetView(TCategoriesView* view) { view_ = view; }

  // Handlers.
  void FormCreate();
  void FormShow();
  // The window closes (by "Done" or by its owner): a change not yet posted is dropped, the
  // usage guide closes and the query with it.
  void FormClose();
  void BitBtnCloseClick();
  void dbSourceStateChange();
  void LMDSimpleLabel1Click();
  void LMDSimpleLabel1MouseEnter();
  void LMDSimpleLabel1MouseExit();

  vlm::TVLMQuery& vlmQuery() { return vlmQuery_; }
  vlm::TVLMDataSource& dbSource() { return dbSource_; }
  // The usage guide while it is shown, else nullptr.
  TFormHelp* Help() const { return helpOpen_ ? help_.get() : nullptr; }

 private:
  vlm::TVLMDatabase& db_;
  std::function<void()> onClosed_;
  TCategoriesView* view_ = nullptr;
  vlm::TVLMQuery vlmQuery_;
  vlm::TVLMDataSource dbSource_;
  // A closed guide is kept until the next one replaces it, so a view never disappears beneath
  // its own close handler.
  std::unique_ptr<TFormHelp> help_;
  std::unique_ptr<THelpView> helpView_;
  bool helpOpen_ = false;
  bool closed_ = false;
};

}  // namespace brindle
