// The quick actions of the main window on real password files, under fake views with a
// scripted clipboard and browser: the toolbar's copies with their status texts, the address
// rules, "Copy cell content" (the masked password in clear, marked secret), the details hint,
// and the clear timer that empties only what the program itself put on the clipboard.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/record_actions.h"
#include "app/sealing.h"
#include "app/user_action.h"
#include "app_test_support.h"
#include "fake_main_view.h"
#include "main_form_test.h"
#include "record_book.h"

namespace brindle::test {
namespace {

// The book's password, used both to write it in Unlock and to type it into the scripted sign-in
// view.
constexpr char kPassword[] = "quick pass";
using TEntry = TFakeClipboard::TEntry;

// Three extra records for edge cases: one without a user name, one whose password and URL are
// empty, and one whose URL has a "file" scheme.
std::vector<TInventedRecord> ActionRecords() {
  std::vector<TInventedRecord> records = SampleRecords();
  records.push_back({"Misc", "no user", "", "pw-six", "https://nouser.example", "", true});
  records.push_back({"Misc", "blank", "", "", "", "", true});
  records.push_back({"Misc", "local file", "fay", "pw-eight", "file:///etc/passwd", "", true});
  return records;
}

class RecordActionsTest : public MainFormTest {
 protected:
  // InitSealingKey runs in the constructor, before Unlock or any form action in the test.
  RecordActionsTest() { InitSealingKey(); }

  // Writes the book and a settings file pointing at it, and queues a script that enters the
  // password when the sign-in view appears. FormCreate then runs as a user action. `extraIni`
  // follows the misc lines, so its keys land in [misc].
  void Unlock(const std::string& extraIni = "") {
    const std::string path = dir_.File("book.vlm");
    WriteRecordBook(path, kPassword, ActionRecords());
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n" + extraIni);
    view_.scripts.push_back([](TFakeAuthenticateView& w) { w.Go(kPassword); });
    RunUserAction(messages_, [this] { form_.FormCreate(); });
    ASSERT_TRUE(form_.dbSQL().Active());
  }
  // Scans from First and stops on the first record whose itemName matches exactly. If none
  // matches, the test fails.
  void GoTo(const std::string& name) {
    vlm::TVLMQuery& q = form_.dbSQL();
    for (q.First(); !q.Eof(); q.Next()) {
      if (q.FieldByName("itemName").AsString() == name) return;
    }
    FAIL() << "no record " << name;
  }
  // Handlers run through RunUserAction, as a real click would, so errors reach messages_. That is
  // why tests end by checking that messages_.shown is empty.
  void Run(void (TFormMain::*handler)()) {
    RunUserAction(messages_, [this, handler] { (form_.*handler)(); });
  }
  void CopyCell(int position) {
    RunUserAction(messages_, [this, position] { form_.popUpCopyClick(position); });
  }
  // at() throws on a panel index the fake status bar lacks.
  std::string Panel(int panel) const { return view_.status.at(static_cast<size_t>(panel)); }
  TFakeClipboard& Clipboard() { return view_.clipboard; }
};

TEST_F(RecordActionsTest, ToolbarCopiesReportInPanelOneAndOpenOnlyWebAddresses) {
  Unlock();
  using THandler = void (TFormMain::*)();
  const THandler user = &TFormMain::ToolButtonCopyNameClick;
  const THandler pass = &TFormMain::ToolButtonCopyPassClick;
  const THandler url = &TFormMain::ToolButtonURLClick;
  struct TCase {
    const char* record;
    THandler handler;
    const char* status;
    std::optional<TEntry> copied;
    std::vector<std::string> opened;
  };
  const TCase cases[] = {
      {"abacus club", user, "User Name Copied to Clipboard", TEntry{"ann", false}, {}},
      {"abacus club", pass, "Password Copied to Clipboard", TEntry{"pw-one", true}, {}},
      {"abacus club",
       url,
       "URL Copied to Clipboard",
       TEntry{"https://abacus.example", false},
       {"https://abacus.example"}},
      // No scheme: opened as a web address; ftp is allowed.
      {"Zeta loans",
       url,
       "URL Copied to Clipboard",
       TEntry{"zeta.example", false},
       {"http://zeta.example"}},
      {"o'brien games",
       url,
       "URL Copied to Clipboard",
       TEntry{"ftp://files.example", false},
       {"ftp://files.example"}},
      // Another scheme is copied but never handed to the desktop.
      {"local file", url, "Not a web address", TEntry{"file:///etc/passwd", false}, {}},
      {"ABC savings", url, "URL Contains no Value", std::nullopt, {}},
      {"no user", user, "User Name Contains no Value", std::nullopt, {}},
      {"blank", pass, "Password Contains no Value", std::nullopt, {}},
  };
  for (const TCase& c : cases) {
    GoTo(c.record);
    Clipboard().entries.clear();
    // "before" proves that a case with nothing to copy leaves the clipboard as it found it.
    Clipboard().content = "before";
    view_.browser.opened.clear();
    view_.status[kStatusPanelMessage].clear();
    Run(c.handler);
    EXPECT_EQ(Panel(kStatusPanelMessage), c.status) << c.record;
    if (c.copied) {
      EXPECT_EQ(Clipboard().entries, std::vector<TEntry>{*c.copied}) << c.record;
    } else {
      EXPECT_TRUE(Clipboard().entries.empty()) << c.record;
      EXPECT_EQ(Clipboard().content, "before") << c.record;
    }
    EXPECT_EQ(view_.browser.opened, c.opened) << c.record;
  }
  // No ClipboardClearSeconds key is in the settings written by Unlock, so no copy started the
  // clear timer.
  EXPECT_FALSE(Clipboard().timerSeconds);  // never cleared by default
  EXPECT_TRUE(messages_.shown.empty());
}

// Before Unlock no list exists, so the copy fails in the dataset. Its text is shown in panel 1 and
// no message box opens.
TEST_F(RecordActionsTest, ToolbarCopiesOnAnEmptyOrClosedListCopyNothing) {
  // No record list yet: the dataset's error goes to panel 1, not into an error box.
  Run(&TFormMain::ToolButtonCopyPassClick);
  EXPECT_NE(Panel(kStatusPanelMessage).find("passes"), std::string::npos)
      << Panel(kStatusPanelMessage);
  EXPECT_TRUE(messages_.shown.empty());

  Unlock();
  // A filter matching no item leaves an open but empty list. Every copy, cell copy and view must
  // then do nothing.
  view_.filterText = "nothing starts like this";
  Run(&TFormMain::Edit1Change);
  ASSERT_TRUE(form_.dbSQL().IsEmpty());
  Run(&TFormMain::ToolButtonCopyPassClick);
  EXPECT_EQ(Panel(kStatusPanelMessage), "Password Contains no Value");
  for (int position = 0; position < 5; ++position) CopyCell(position);
  Run(&TFormMain::popUpViewClick);
  EXPECT_TRUE(Clipboard().entries.empty());
  EXPECT_TRUE(view_.hintsAtMouse.empty());
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(RecordActionsTest, CopyCellPutsTheStoredValueOnTheClipboardAndSaysSoInPanelTwo) {
  Unlock();
  // The grid may mask the password column; the copy carries the password itself.
  struct TCase {
    const char* record;
    int position;
    std::optional<TEntry> copied;
    const char* panel;
  };
  // Positions 0 to 4 are category, item name, user, password and URL. The password is marked
  // secret, and panel 2 says "Password Copied" without showing it. Empty cells and other positions
  // leave the "unchanged" marker.
  const TCase cases[] = {
      {"abacus club", 0, TEntry{"Forums", false}, "Forums copied to clipboard"},
      {"abacus club", 1, TEntry{"abacus club", false}, "abacus club copied to clipboard"},
      {"abacus club", 2, TEntry{"ann", false}, "ann copied to clipboard"},
      {"abacus club", 3, TEntry{"pw-one", true}, "Password Copied"},
      {"abacus club", 4, TEntry{"https://abacus.example", false},
       "https://abacus.example copied to clipboard"},
      // Empty cells, and positions that show no field, do nothing.
      {"ABC savings", 4, std::nullopt, "unchanged"},
      {"blank", 3, std::nullopt, "unchanged"},
      {"abacus club", 5, std::nullopt, "unchanged"},
      {"abacus club", 8, std::nullopt, "unchanged"},
      {"abacus club", -1, std::nullopt, "unchanged"},
      {"abacus club", 10, std::nullopt, "unchanged"},
  };
  for (const TCase& c : cases) {
    GoTo(c.record);
    Clipboard().entries.clear();
    view_.status[kStatusPanelFile] = "unchanged";
    CopyCell(c.position);
    EXPECT_EQ(Panel(kStatusPanelFile), c.panel) << c.record << " " << c.position;
    if (c.copied) {
      EXPECT_EQ(Clipboard().entries, std::vector<TEntry>{*c.copied}) << c.position;
    } else {
      EXPECT_TRUE(Clipboard().entries.empty()) << c.record << " " << c.position;
    }
  }
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(RecordActionsTest, ViewDetailsShowsFourLinesWithoutThePassword) {
  Unlock();
  GoTo("no user");
  Run(&TFormMain::popUpViewClick);
  GoTo("abacus club");
  Run(&TFormMain::popUpViewClick);
  ASSERT_EQ(view_.hintsAtMouse.size(), 2u);
  // Each label is padded to line up, and lines end in "\n\r". An empty user name still gets its
  // line.
  EXPECT_EQ(view_.hintsAtMouse[0],
            "Category : Misc\n\rItem Name: no user\n\rUser Name: \n\r"
            "URL      : https://nouser.example\n\r");
  EXPECT_EQ(view_.hintsAtMouse[1],
            "Category : Forums\n\rItem Name: abacus club\n\rUser Name: ann\n\r"
            "URL      : https://abacus.example\n\r");
  EXPECT_EQ(view_.hintsAtMouse[1].find("pw-one"), std::string::npos);
  EXPECT_TRUE(Clipboard().entries.empty());
}

TEST_F(RecordActionsTest, ClearSecondsFromTheSettingsStartTheTimerOnlyWhenPositive) {
  struct TCase {
    const char* value;  // nullptr: the key is missing
    std::optional<int32_t> timer;
  };
  // Missing, zero, negative and non-numeric values start no timer, and a positive value starts one
  // for that many seconds.
  const TCase cases[] = {
      {nullptr, std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"ten", std::nullopt},
      {"1", 1},
      {"45", 45},
  };
  Unlock();
  GoTo("abacus club");
  for (const TCase& c : cases) {
    if (c.value != nullptr) {
      settings_.Ini().WriteString(kSectionMisc, kKeyClipboardClearSeconds, c.value);
    } else {
      settings_.Ini().DeleteKey(kSectionMisc, kKeyClipboardClearSeconds);
    }
    // Stopping the timer first means a timer left over from the previous case can't pass for this
    // one.
    Clipboard().StopClearTimer();
    Run(&TFormMain::ToolButtonCopyPassClick);
    EXPECT_EQ(Clipboard().timerSeconds, c.timer) << (c.value ? c.value : "missing");
  }
  // Switching the option off stops a pending clear.
  settings_.Ini().WriteString(kSectionMisc, kKeyClipboardClearSeconds, "0");
  Run(&TFormMain::ToolButtonCopyNameClick);
  EXPECT_FALSE(Clipboard().timerSeconds);
}

TEST_F(RecordActionsTest, ClearTimerEmptiesOnlyWhatTheProgramCopied) {
  Unlock("ClipboardClearSeconds=30\n");
  GoTo("abacus club");

  // Still ours: emptied.
  Run(&TFormMain::ToolButtonCopyPassClick);
  EXPECT_EQ(Clipboard().timerSeconds, 30);
  // The clipboard still holds the password the program copied, so firing the timer empties it and
  // counts one clear.
  ASSERT_TRUE(Clipboard().FireTimer());
  EXPECT_EQ(Clipboard().cleared, 1);
  EXPECT_EQ(Clipboard().content, "");

  // Replaced by another program meanwhile: left alone.
  Run(&TFormMain::ToolButtonCopyPassClick);
  Clipboard().content = "pasted elsewhere";
  ASSERT_TRUE(Clipboard().FireTimer());
  // Another program replaced the content, so the timer fires without a clear and the count stays
  // 1.
  EXPECT_EQ(Clipboard().cleared, 1);
  EXPECT_EQ(Clipboard().content, "pasted elsewhere");

  // A later copy of ours restarts the timer for itself; a cell copy counts too.
  Run(&TFormMain::ToolButtonCopyPassClick);
  CopyCell(1);
  EXPECT_EQ(Clipboard().content, "abacus club");
  ASSERT_TRUE(Clipboard().FireTimer());
  EXPECT_EQ(Clipboard().cleared, 2);
  // No second timer is pending: the cell copy restarted the one from the password copy instead of
  // adding another.
  EXPECT_FALSE(Clipboard().FireTimer());
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace brindle::test
