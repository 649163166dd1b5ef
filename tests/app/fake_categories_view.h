// Fakes of the categories window, its usage guide and the archive window for the window logic
// tests: each records what the logic showed, and Close runs the window's close handler as the
// window system does. The archive window's modal loop runs a script of the user's steps.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/form_archive.h"
#include "app/form_categories.h"
#include "app/form_help.h"
#include "app/ui/archive_view.h"
#include "app/ui/categories_view.h"
#include "app/ui/message_view.h"
#include "app/user_action.h"

namespace brindle::test {

class TFakeHelpView : public THelpView {
 public:
  // Each help window gets this fake; Close calls the form's close handler directly, so the form
  // must outlive the view.
  explicit TFakeHelpView(TFormHelp& form) : form_(form) {}
  void SetRichText(const std::vector<TTextRun>& text) override { runs = text; }
  int32_t Width() const override { return width; }
  std::optional<TScreenRect> ActiveWindowRect() const override { return activeWindow; }
  void MoveTo(int32_t left, int32_t top) override { movedTo = TScreenPoint{left, top}; }
  void Show() override {
    visible = true;
    ++shown;
  }
  void Close() override {
    visible = false;
    form_.FormClose();
  }

  std::vector<TTextRun> runs;
  int32_t width = 300;
  std::optional<TScreenRect> activeWindow;
  std::optional<TScreenPoint> movedTo;
  bool visible = false;
  int shown = 0;

 private:
  TFormHelp& form_;
};

class TFakeCategoriesView : public TCategoriesView {
 public:
  TFakeCategoriesView(TFormCategories& form, TMessageView& messages)
      : form_(form), messages_(messages) {}

  void BindDataSource(vlm::TVLMDataSource* s, const std::string& f) override {
    source = s;
    field = f;
  }
  void SetGridColumnWidth(int32_t width) override { columnWidth = width; }
  void SetStatusText(int32_t panel, const std::string& text) override {
    // Only panel 0 is recorded; texts for other panels are dropped, and Status() returns the last
    // panel-0 text, or empty when none came.
    if (panel == 0) statusTexts.push_back(text);
  }
  void SetHelpCursor(bool hand) override { handCursor = hand; }
  void ShowAbove() override {
    visible = true;
    // The show handler runs only on the first call; a later ShowAbove just counts and marks the
    // window visible again.
    ++shownAbove;
    // The window system shows the window, then its show handler runs.
    if (shownAbove == 1) form_.FormShow();
  }
  void Close() override {
    visible = false;
    ++closed;
    form_.FormClose();
  }
  std::unique_ptr<THelpView> CreateHelpView(TFormHelp& form) override {
    auto view = std::make_unique<TFakeHelpView>(form);
    // The help window copies the rect current at creation, so setting helpActiveWindow afterwards
    // reaches only later help windows.
    view->activeWindow = helpActiveWindow;
    // The caller owns the view; this raw pointer is valid only while the caller keeps it.
    helpWindows.push_back(view.get());
    return view;
  }

  void ClickDone() {
    RunUserAction(messages_, [this] { form_.BitBtnCloseClick(); });
  }
  void ClickHelp() {
    RunUserAction(messages_, [this] { form_.LMDSimpleLabel1Click(); });
  }
  std::string Status() const { return statusTexts.empty() ? std::string() : statusTexts.back(); }
  TFormCategories& Form() { return form_; }

  vlm::TVLMDataSource* source = nullptr;
  std::string field;
  int32_t columnWidth = 0;
  std::vector<std::string> statusTexts;
  bool handCursor = false;
  bool visible = false;
  int shownAbove = 0, closed = 0;
  std::optional<TScreenRect> helpActiveWindow;
  std::vector<TFakeHelpView*> helpWindows;

 private:
  TFormCategories& form_;
  TMessageView& messages_;
};

class TFakeArchiveView;
using TArchiveScript = std::function<void(TFakeArchiveView&)>;

class TFakeArchiveView : public TArchiveView {
 public:
  TFakeArchiveView(TFormArchive& form, TMessageView& messages, std::vector<TArchiveScript>& scripts)
      : form_(form), messages_(messages), scripts_(scripts) {}

  void BindGrid(vlm::TVLMDataSource* s) override { source = s; }
  void SetSortIndicator(int32_t column, bool asc) override {
    sortColumn = column;
    ascending = asc;
  }
  void ShowHint(const std::string& text, int32_t dx, int32_t dy) override {
    hints.push_back(text);
    hintAt = TScreenPoint{dx, dy};
  }
  // Each modal showing runs the next queued script, which must end by closing the window.
  void ShowModal() override {
    open = true;
    ++shown;
    // With no script queued, the fake records a failure and closes itself, so the form's close
    // handler still runs and the open check below passes.
    if (scripts_.empty()) {
      ADD_FAILURE() << "an unexpected archive window";
      Close();
    } else {
      // The script is taken off the shared list before it runs, so an archive window opened from
      // inside the script takes the next one.
      TArchiveScript script = std::move(scripts_.front());
      scripts_.erase(scripts_.begin());
      script(*this);
    }
    EXPECT_FALSE(open) << "the archive window was left open";
  }
  void Close() override {
    // The flag is cleared before the close handler runs, so the check in ShowModal sees the window
    // closed.
    open = false;
    RunUserAction(messages_, [this] { form_.FormClose(); });
  }

  // The user's steps.
  void ClickDone() {
    RunUserAction(messages_, [this] { form_.BitBtnCloseClick(); });
  }
  // Sets the check box of the row whose item name is `name`, as a click on it does.
  void SetActive(const std::string& name, bool active) {
    // Walks the query from its first row and stops on the first row with that item name, leaving
    // the cursor there; the grid's change handler then runs as after a real click. With no match,
    // the cursor ends at Eof and a failure is recorded.
    RunUserAction(messages_, [&] {
      vlm::TVLMQuery& q = form_.VLMQuery1();
      for (q.First(); !q.Eof(); q.Next()) {
        if (q.FieldByName("itemName").AsString() != name) continue;
        q.Edit();
        q.FieldByName("active").SetAsBoolean(active);
        form_.nxGridChange();
        return;
      }
      ADD_FAILURE() << "no record " << name;
    });
  }
  void ClickHeader(int32_t column) {
    // A click on the column already shown flips the order, and any other column starts ascending.
    // For example, with column 2 ascending, clicking 2 asks for descending, then clicking 3 asks
    // for ascending. This relies on the form calling SetSortIndicator to update sortColumn.
    const bool next = sortColumn == column ? !ascending : true;
    RunUserAction(messages_, [&] { form_.nxGridSortColumn(column, next); });
  }
  void ClickHelp() {
    RunUserAction(messages_, [this] { form_.nxHelpLinkClick(); });
  }
  TFormArchive& Form() { return form_; }

  vlm::TVLMDataSource* source = nullptr;
  // -1 until the form first sets the sort indicator.
  int32_t sortColumn = -1;
  bool ascending = true;
  std::vector<std::string> hints;
  std::optional<TScreenPoint> hintAt;
  bool open = false;
  int shown = 0;

 private:
  TFormArchive& form_;
  TMessageView& messages_;
  // This is the main view's script list, shared by every archive window it makes.
  std::vector<TArchiveScript>& scripts_;
};

}  // namespace brindle::test
