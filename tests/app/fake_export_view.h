// A fake of the export window's view: the boxes are plain members, every hint, status text and
// beep is recorded, the save dialog answers from a script, and the user's clicks run the
// window's handlers as the window system would.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/form_export.h"
#include "app/ui/export_view.h"
#include "app/ui/main_view.h"
#include "app/user_action.h"

namespace brindle::test {

class TFakeExportView : public TExportView {
 public:
  TFakeExportView(TFormExport2& form, TMessageView& messages) : form_(form), messages_(messages) {}

  bool ColumnChecked(TExportColumn column) const override { return checked.count(column) > 0; }
  bool ActiveOnlyChecked() const override { return activeOnly; }
  std::string PasswordText() const override { return password; }
  std::string FileNameText() const override { return fileName; }
  void SetFileNameText(const std::string& text) override { fileName = text; }
  void BindPreview(vlm::TVLMDataSource* source) override { preview = source; }
  void SetPreviewColumns(const std::vector<TPreviewColumn>& value) override { columns = value; }
  void SetSortIndicator(const std::string& field, bool ascending) override {
    sortIndicator = {field, ascending};
  }
  void ShowHint(TExportControl control, const std::string& text) override {
    hints.emplace_back(control, text);
  }
  void SetStatusText(const std::string& text) override { status = text; }
  void Beep() override { ++beeps; }
  bool ExecuteSaveDialog(std::string& chosen) override {
    hiddenDuringDialog = !visible && (!mainVisible || !mainVisible());
    if (saveAnswers.empty()) {
      ADD_FAILURE() << "an unexpected save dialog";
      return false;
    }
    std::optional<std::string> answer = saveAnswers.front();
    saveAnswers.pop_front();
    if (!answer) return false;
    chosen = *answer;
    return true;
  }
  void Hide() override { visible = false; }
  void Show() override { visible = true; }
  void ShowModal() override {
    visible = true;
    if (script) script(*this);
    EXPECT_GT(closed, 0) << "the export window was left open";
  }
  void Close() override {
    visible = false;
    ++closed;
    password.clear();
    form_.FormClose();
  }

  // The user's clicks.
  void Click(TExportColumn column, bool check) {
    if (check) {
      checked.insert(column);
    } else {
      checked.erase(column);
    }
    RunUserAction(messages_, [this, column] { form_.ColumnBoxClick(column); });
  }
  void ClickActiveOnly(bool check) {
    activeOnly = check;
    RunUserAction(messages_, [this] { form_.chkboxActiveClick(); });
  }
  void Browse() {
    RunUserAction(messages_, [this] { form_.BitBtn1Click(); });
  }
  void SortBy(int column, bool ascending) {
    RunUserAction(messages_,
                  [this, column, ascending] { form_.gridXSortColumn(column, ascending); });
  }
  void Export() {
    RunUserAction(messages_, [this] { form_.btnExportClick(); });
  }
  void Cancel() {
    RunUserAction(messages_, [this] { form_.btnDoneClick(); });
  }
  TFormExport2& Form() { return form_; }

  std::set<TExportColumn> checked;
  bool activeOnly = false;
  std::string password;
  std::string fileName;
  vlm::TVLMDataSource* preview = nullptr;
  std::vector<TPreviewColumn> columns;
  std::optional<std::pair<std::string, bool>> sortIndicator;
  std::vector<std::pair<TExportControl, std::string>> hints;
  std::string status;
  int beeps = 0;
  std::deque<std::optional<std::string>> saveAnswers;  // nothing = the dialog was cancelled
  bool visible = false;
  int closed = 0;
  // Whether both windows were hidden while the save dialog was up.
  bool hiddenDuringDialog = false;
  // The main window's visibility, when the test follows it.
  std::function<bool()> mainVisible;
  // What the user does while the window is shown modally.
  std::function<void(TFakeExportView&)> script;

 private:
  TFormExport2& form_;
  TMessageView& messages_;
};

}  // namespace brindle::test
