// Fakes of the main window's views for the window logic tests: the main window itself (it
// records every call, makes fake unlock, new-file and reminder windows that run scripts, and
// answers the font dialog from a script), the browser, the file dialogs and the application
// object.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/form_authenticate.h"
#include "app/form_file_new.h"
#include "app/ui/authenticate_view.h"
#include "app/ui/browser_view.h"
#include "app/ui/clipboard_view.h"
#include "app/ui/file_dialog_view.h"
#include "app/ui/file_new_view.h"
#include "app/ui/main_view.h"
#include "app/ui/message_view.h"
#include "app/user_action.h"
#include "fake_add_view.h"
#include "fake_categories_view.h"
#include "fake_export_view.h"
#include "fake_login_view.h"

namespace brindle::test {

class TFakeAuthenticateView;

// What one unlock window went through; kept after the window is gone.
struct TUnlockRecord {
  std::string caption;
  std::vector<std::string> headers;  // every header caption set, in order
  bool focused = false;
  bool closed = false;
  int16_t attemptsAtClose = -1;
};

using TUnlockScript = std::function<void(TFakeAuthenticateView&)>;

class TFakeAuthenticateView : public TAuthenticateView {
 public:
  TFakeAuthenticateView(TFormAuthenticate& form, TMessageView& messages,
                        std::shared_ptr<TUnlockRecord> record, TUnlockScript script)
      : form_(form), messages_(messages), record_(std::move(record)), script_(std::move(script)) {}

  void SetCaption(const std::string& caption) override { record_->caption = caption; }
  void SetHeaderCaption(const std::string& caption) override {
    record_->headers.push_back(caption);
  }
  std::string Password() const override { return password_; }
  bool PasswordMasked() const override { return masked_; }
  void SetPasswordMasked(bool masked) override { masked_ = masked; }
  void FocusPassword() override { record_->focused = true; }
  void ShowModal() override {
    script_(*this);
    // A modal window only returns once closed; a script that leaves it open is wrong.
    EXPECT_TRUE(record_->closed) << "the unlock window was left open";
  }
  void Close() override {
    record_->closed = true;
    record_->attemptsAtClose = form_.UnlockAttempts();
  }

  // The user's actions, each run as the window system runs a handler.
  void Go(const std::string& password) {
    password_ = password;
    RunUserAction(messages_, [this] { form_.BitBtnOkClick(); });
  }
  void Cancel() {
    RunUserAction(messages_, [this] { form_.BitBtnCancelClick(); });
  }
  void DoubleClickPassword() {
    RunUserAction(messages_, [this] { form_.editPasswordDblClick(); });
  }
  bool Closed() const { return record_->closed; }
  TFormAuthenticate& Form() { return form_; }

 private:
  TFormAuthenticate& form_;
  TMessageView& messages_;
  std::shared_ptr<TUnlockRecord> record_;
  TUnlockScript script_;
  std::string password_;
  bool masked_ = true;
};

// The new-file window: the typed values are plain members; Close runs the window's close handler
// as the window system does.
class TFakeFileNewView : public TFileNewView {
 public:
  TFakeFileNewView(TFormFileNew& form, TMessageView& messages) : form_(form), messages_(messages) {}

  void SetHeaderCaption(const std::string& caption) override { headers.push_back(caption); }
  std::string FolderText() const override { return folder; }
  std::string DbName() const override { return name; }
  std::string Password() const override { return password; }
  std::string Confirmation() const override { return confirmation; }
  void FocusFolder() override { focused.push_back("folder"); }
  void FocusName() override { focused.push_back("name"); }
  void FocusPassword() override { focused.push_back("password"); }
  void FocusConfirmation() override { focused.push_back("confirmation"); }
  void ShowAbove() override {
    visible = true;
    ++shownAbove;
  }
  void Close() override {
    visible = false;
    ++closed;
    password.clear();
    confirmation.clear();
    form_.FormClose();
  }

  void CreateDb() {
    RunUserAction(messages_, [this] { form_.BitBtnCreateDbClick(); });
  }
  void Cancel() {
    RunUserAction(messages_, [this] { form_.BitBtnCancelClick(); });
  }

  std::string folder, name, password, confirmation;
  std::vector<std::string> headers;
  std::vector<std::string> focused;
  bool visible = false;
  int shownAbove = 0, closed = 0;

 private:
  TFormFileNew& form_;
  TMessageView& messages_;
};

// The reminder: records what its box showed.
class TFakeConfirmView : public TConfirmView {
 public:
  explicit TFakeConfirmView(std::vector<std::string>& shown) : shown_(shown) {}
  void SetReminder(const std::string& text) override { text_ = text; }
  void ShowModal() override { shown_.push_back(text_); }

 private:
  std::vector<std::string>& shown_;
  std::string text_;
};

// Records every address it was asked to open.
class TFakeBrowser : public TBrowserView {
 public:
  void OpenAddress(const std::string& address) override { opened.push_back(address); }
  std::vector<std::string> opened;
};

// A clipboard in memory: every text set with its secret mark, and a clear timer that only runs
// when the test fires it.
class TFakeClipboard : public TClipboardView {
 public:
  struct TEntry {
    std::string text;
    bool secret = false;
    bool operator==(const TEntry&) const = default;
  };
  void SetText(const std::string& text, bool secret) override {
    entries.push_back({text, secret});
    content = text;
  }
  std::string Text() const override { return content; }
  void Clear() override {
    content.clear();
    ++cleared;
  }
  void StartClearTimer(int32_t seconds, std::function<void()> onTimeout) override {
    timerSeconds = seconds;
    onTimeout_ = std::move(onTimeout);
  }
  void StopClearTimer() override {
    timerSeconds.reset();
    onTimeout_ = nullptr;
  }
  // The timer runs out now; false when none was pending.
  bool FireTimer() {
    if (!onTimeout_) return false;
    std::function<void()> run = std::move(onTimeout_);
    onTimeout_ = nullptr;
    timerSeconds.reset();
    run();
    return true;
  }

  std::vector<TEntry> entries;
  std::string content;
  int cleared = 0;
  std::optional<int32_t> timerSeconds;  // while the timer is pending

 private:
  std::function<void()> onTimeout_;
};

class TFakeMainView : public TMainView {
 public:
  explicit TFakeMainView(TMessageView& messages) : messages_(&messages) {}

  void SetCaption(const std::string& text) override { caption = text; }
  void SetSize(int w, int h) override {
    width = w;
    height = h;
    calls.push_back("SetSize");
  }
  void CenterOnScreen() override { calls.push_back("CenterOnScreen"); }
  void Show() override {
    visible = true;
    ++shown;
  }
  void Hide() override {
    visible = false;
    ++hidden;
  }
  void Close() override { ++closed; }
  void SetControlEnabled(TMainControl control, bool enabled) override {
    controls[control] = enabled;
  }
  void SetOpenLastUsedChecked(bool checked) override { openLastUsedChecked = checked; }
  void SetStatusText(int panel, const std::string& text) override { status.at(panel) = text; }
  std::string StatusText(int panel) const override { return status.at(panel); }
  void SetStatusBarHint(const std::string& text) override { statusBarHint = text; }
  void ShowHintAtMouse(const std::string& text) override { hintsAtMouse.push_back(text); }
  int ActiveTab() const override { return activeTab; }
  void SetActiveTab(int tab) override { activeTab = tab; }
  bool TopChecked() const override { return topChecked; }
  void SetStayOnTop(bool onTop) override { stayOnTop = onTop; }
  TWindowPlacement Placement() const override { return placement; }
  void SetPlacement(const TWindowPlacement& p) override { placedAt.push_back(p); }
  std::unique_ptr<TAuthenticateView> CreateAuthenticateView(TFormAuthenticate& form) override {
    auto record = std::make_shared<TUnlockRecord>();
    unlockWindows.push_back(record);
    TUnlockScript script;
    if (scripts.empty()) {
      ADD_FAILURE() << "an unexpected unlock window";
      script = [](TFakeAuthenticateView& w) { w.Cancel(); };
    } else {
      script = std::move(scripts.front());
      scripts.pop_front();
    }
    return std::make_unique<TFakeAuthenticateView>(form, *messages_, record, std::move(script));
  }
  std::unique_ptr<TFileNewView> CreateFileNewView(TFormFileNew& form) override {
    auto view = std::make_unique<TFakeFileNewView>(form, *messages_);
    fileNewWindows.push_back(view.get());
    return view;
  }
  std::unique_ptr<TAddView> CreateAddView(TformAdd&) override {
    ++addWindows;
    return std::make_unique<TFakeAddView>();
  }
  int addWindows = 0;
  std::unique_ptr<TConfirmView> CreateConfirmView() override {
    return std::make_unique<TFakeConfirmView>(reminders);
  }
  std::unique_ptr<TExportView> CreateExportView(TFormExport2& form) override {
    auto view = std::make_unique<TFakeExportView>(form, *messages_);
    if (exportScripts.empty()) {
      ADD_FAILURE() << "an unexpected export window";
      view->script = [](TFakeExportView& w) { w.Cancel(); };
    } else {
      view->script = std::move(exportScripts.front());
      exportScripts.pop_front();
    }
    ++exportWindows;
    return view;
  }
  void ShowAbout() override { ++aboutShown; }
  std::unique_ptr<TLoginView> CreateLoginView(TFormLogin& form) override {
    auto record = std::make_shared<TLoginRecord>();
    loginWindows.push_back(record);
    TLoginScript script;
    if (loginScripts.empty()) {
      ADD_FAILURE() << "an unexpected change window";
      script = [](TFakeLoginView& w) { w.Cancel(); };
    } else {
      script = std::move(loginScripts.front());
      loginScripts.pop_front();
    }
    return std::make_unique<TFakeLoginView>(form, *messages_, record, std::move(script));
  }
  bool PasswordsMasked() const override { return passwordsMasked; }
  void SetPasswordsMasked(bool masked) override { passwordsMasked = masked; }
  bool InputPassword(const std::string& title, const std::string& prompt,
                     std::string& answer) override {
    inputBoxes.emplace_back(title, prompt);
    if (inputAnswers.empty()) {
      ADD_FAILURE() << "an unexpected input box";
      return false;
    }
    std::optional<std::string> given = inputAnswers.front();
    inputAnswers.pop_front();
    if (!given) return false;
    answer = *given;
    return true;
  }
  std::unique_ptr<TCategoriesView> CreateCategoriesView(TFormCategories& form) override {
    auto view = std::make_unique<TFakeCategoriesView>(form, *messages_);
    categoriesWindows.push_back(view.get());
    return view;
  }
  std::unique_ptr<TArchiveView> CreateArchiveView(TFormArchive& form) override {
    auto view = std::make_unique<TFakeArchiveView>(form, *messages_, archiveScripts);
    archiveWindows.push_back(view.get());
    return view;
  }
  void BindRecordGrid(vlm::TVLMDataSource* source) override { gridSource = source; }
  void BindNotesEditor(vlm::TVLMDataSource* source, const std::string& field) override {
    notesSource = source;
    notesField = field;
  }
  void SetGridColumnWidth(int position, int width) override { columnWidths[position] = width; }
  void SetGridFont(const TGridFont& font) override { gridFonts.push_back(font); }
  void SetGridSortIndicator(int position, bool descending) override {
    sortIndicator = {position, descending};
  }
  std::string FilterText() const override { return filterText; }
  void SetFilterText(const std::string& text) override { filterText = text; }
  void SetRemoveFiltersEnabled(bool enabled) override { removeFiltersEnabled = enabled; }
  bool ExecuteFontDialog(TGridFont& font) override {
    fontDialogStarts.push_back(font);
    if (!fontDialogAnswer) return false;
    font = *fontDialogAnswer;
    return true;
  }
  TBrowserView& Browser() override { return browser; }
  TClipboardView& Clipboard() override { return clipboard; }
  void ShowGenOptions() override { ++genOptionsShown; }

  // Whether every file control is in the given state.
  bool FileControls(bool enabled) const {
    for (TMainControl c : {TMainControl::ToolBar1, TMainControl::menuItemExport,
                           TMainControl::menuSettings, TMainControl::DBGrid1}) {
      auto it = controls.find(c);
      if (it == controls.end() || it->second != enabled) return false;
    }
    return true;
  }

  std::string caption = "Brindle (designed)";
  int width = 0, height = 0;
  std::vector<std::string> calls;
  bool visible = false;
  int shown = 0, hidden = 0, closed = 0, aboutShown = 0;
  std::map<TMainControl, bool> controls;
  std::optional<bool> openLastUsedChecked;
  std::array<std::string, 3> status{};
  std::string statusBarHint;
  std::vector<std::string> hintsAtMouse;
  int activeTab = 0;
  bool topChecked = false;
  std::optional<bool> stayOnTop;
  TWindowPlacement placement{kShowNormal, {100, 50, 700, 450}};
  std::vector<TWindowPlacement> placedAt;
  std::deque<TUnlockScript> scripts;
  std::vector<std::shared_ptr<TUnlockRecord>> unlockWindows;
  // Every new-file window made (owned by the main window's logic; the last one stays valid
  // until the next is made).
  std::vector<TFakeFileNewView*> fileNewWindows;
  // Every categories and archive window made (owned by the logic; the last of each stays valid
  // until the next is made or the archive window is discarded), and the archive windows' scripts.
  std::vector<TFakeCategoriesView*> categoriesWindows;
  std::vector<TFakeArchiveView*> archiveWindows;
  std::vector<TArchiveScript> archiveScripts;
  // The text of every reminder shown.
  std::vector<std::string> reminders;
  // The record grid, its filter box and the notes page.
  vlm::TVLMDataSource* gridSource = nullptr;
  vlm::TVLMDataSource* notesSource = nullptr;
  std::string notesField;
  std::map<int, int> columnWidths;
  std::vector<TGridFont> gridFonts;
  std::optional<std::pair<int, bool>> sortIndicator;
  std::string filterText;
  std::optional<bool> removeFiltersEnabled;
  std::vector<TGridFont> fontDialogStarts;
  std::optional<TGridFont> fontDialogAnswer;  // nothing = the dialog was cancelled
  TFakeBrowser browser;
  // The change windows made and the scripts they run, in order.
  std::deque<TLoginScript> loginScripts;
  std::vector<std::shared_ptr<TLoginRecord>> loginWindows;
  // The grid's password mask, and the input box: what it was asked, what it answers.
  bool passwordsMasked = true;
  std::vector<std::pair<std::string, std::string>> inputBoxes;
  std::deque<std::optional<std::string>> inputAnswers;  // nothing = the box was cancelled
  TFakeClipboard clipboard;
  int genOptionsShown = 0;
  // What the user does in each export window; how many were made.
  std::deque<std::function<void(TFakeExportView&)>> exportScripts;
  int exportWindows = 0;

 private:
  TMessageView* messages_;
};

class TFakeFileDialogs : public TFileDialogView {
 public:
  bool ExecuteOpen(const TOpenDialogOptions& options, std::string& fileName) override {
    asked.push_back(options);
    if (answers.empty()) {
      ADD_FAILURE() << "an unexpected open dialog";
      return false;
    }
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    if (!answer) return false;
    fileName = *answer;
    return true;
  }
  std::deque<std::optional<std::string>> answers;  // nothing = the dialog was cancelled
  std::vector<TOpenDialogOptions> asked;
};

class TFakeApplication : public TApplicationView {
 public:
  void Terminate() override { ++terminated; }
  int terminated = 0;
};

}  // namespace brindle::test
