// The main window and the unlock window driven through fake views: start-up by the stored
// mode, unlocking real password files (right, wrong, foreign, damaged), the attempt limit,
// the no-file layouts, what is stored on close and hide, and the menu handlers.

#include "app/form_main.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form_authenticate.h"
#include "app/password_file.h"
#include "app/sealing.h"
#include "app/user_action.h"
#include "app_test_support.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "engine/file/file_header_layout.h"
#include "fake_main_view.h"
#include "main_form_test.h"

namespace brindle::test {
namespace {

// The master password that every `MakeFile` file is created with and that the unlock scripts type.
constexpr char kPassword[] = "correct horse";

class FormMainTest : public MainFormTest {
 protected:
  // The sealing key is set up before any unlock, because the tests compare `UnsealText` of the
  // sealed master password with what was typed.
  FormMainTest() { InitSealingKey(); }

  // An empty password file with kPassword in the test folder.
  std::string MakeFile(const std::string& name = "book.vlm") {
    std::string path = dir_.File(name);
    CreatePasswordFile(path, kPassword);
    return path;
  }
  void Create() {
    // Runs as a user action, so a thrown failure becomes a shown message and an abandoned action
    // ends quietly, as `UserActionTest` below checks.
    RunUserAction(messages_, [this] { form_.FormCreate(); });
  }
  void MenuOpen() {
    RunUserAction(messages_, [this] { form_.menuItemOpenClick(); });
  }
  // A script typing the passwords in order, one Go each.
  static TUnlockScript Typing(std::vector<std::string> passwords) {
    return [passwords](TFakeAuthenticateView& w) {
      for (const std::string& p : passwords) {
        // Stops once the window has closed; after a fifth wrong password ends the program, a right
        // password queued behind it is never typed.
        if (w.Closed()) break;
        w.Go(p);
      }
    };
  }
  // Asserts the layout a cancelled unlock or a foreign file leaves.
  void ExpectNoFileLayout() {
    EXPECT_EQ(view_.caption, kCaptionNoFileCancel);
    EXPECT_EQ(view_.width, kNoFileWidth);
    EXPECT_EQ(view_.height, kNoFileHeight);
    EXPECT_TRUE(view_.visible);
    EXPECT_TRUE(view_.FileControls(false));
    // The temporary no-file size must not count as a stored placement, or hiding would save it
    // over the user's one.
    EXPECT_FALSE(form_.Placement().Active());
    EXPECT_FALSE(form_.db2().Connected());
  }
};

// Calling the connection's password handler answers "do not go on" and clears the accepted flag,
// even when it was set just before.
TEST_F(FormMainTest, MainConnectionHasTheDesignedSettings) {
  vlm::TVLMDatabase& db = form_.db2();
  EXPECT_TRUE(db.DurableCommits());
  EXPECT_FALSE(db.Exclusive());
  EXPECT_FALSE(db.MultiUser());
  EXPECT_EQ(db.MaxConnections(), 2);
  EXPECT_EQ(db.SessionName(), "Default");
  EXPECT_TRUE(db.SilentMode());
  ASSERT_TRUE(db.OnPassword);
  form_.SetPasswordAccepted(true);
  bool again = true;
  db.OnPassword(db, again);
  EXPECT_FALSE(again);
  EXPECT_FALSE(form_.PasswordAccepted());
}

TEST_F(FormMainTest, FirstStartWithoutSettingsFile) {
  Create();
  EXPECT_EQ(settings_.ReadUseLastOpened(), kUseLastOpenedYes);
  // Without a settings file the form stores `UseLastOpened=2` and nothing else, then sizes the
  // window to 500 by 250 before centring it.
  EXPECT_EQ(ReadIni(), "[misc]\nUseLastOpened=2\n");
  EXPECT_EQ(view_.width, 500);
  EXPECT_EQ(view_.height, 250);
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"SetSize", "CenterOnScreen"}));
  EXPECT_EQ(view_.caption, kCaptionNoFileStart);
  EXPECT_EQ(view_.openLastUsedChecked, true);
  EXPECT_TRUE(view_.FileControls(false));
  EXPECT_TRUE(view_.visible);
  EXPECT_TRUE(view_.unlockWindows.empty());
  EXPECT_TRUE(messages_.shown.empty());
}

// With `UseLastOpened=1` a stored last file is not opened: the designed caption stays, the window
// is never hidden, the menu check is left unset and nothing is written.
TEST_F(FormMainTest, DoNotReopenLeavesTheDesignedWindow) {
  std::string path = MakeFile();
  WriteIni("[misc]\nUseLastOpened=1\nLastOpenedDb=" + path + "\n");
  Create();
  EXPECT_TRUE(view_.unlockWindows.empty());
  EXPECT_EQ(view_.caption, "Brindle (designed)");
  EXPECT_EQ(view_.hidden, 0);
  EXPECT_FALSE(view_.openLastUsedChecked.has_value());
  EXPECT_TRUE(view_.FileControls(false));
  EXPECT_FALSE(form_.db2().Connected());
  EXPECT_EQ(settings_.ReadUseLastOpened(), 1);  // nothing written
}

TEST_F(FormMainTest, LastFileMissingShowsTheNoFileWindow) {
  // A missing file, an empty path and a folder all lead to the no-file start window; unlike a
  // first start, only `CenterOnScreen` is called, with no `SetSize`.
  for (std::string last : {dir_.File("gone.vlm"), std::string(), dir_.Path().string()}) {
    WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + last + "\n");
    // A fresh fake view each round, so calls and captions from the previous path do not carry
    // over.
    view_ = TFakeMainView(messages_);
    Create();
    EXPECT_TRUE(view_.unlockWindows.empty()) << last;
    EXPECT_EQ(view_.caption, kCaptionNoFileStart) << last;
    EXPECT_TRUE(view_.visible) << last;
    EXPECT_EQ(view_.calls, std::vector<std::string>{"CenterOnScreen"}) << last;
    EXPECT_TRUE(view_.FileControls(false)) << last;
    EXPECT_TRUE(form_.CurrentFileName().empty()) << last;
  }
}

TEST_F(FormMainTest, StartUpWithLastFileUnlocksIt) {
  std::string path = MakeFile();
  // `tab=1` is the stored tab that must come back as `kTabMemo`.
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n[PageControl]\ntab=1\n");
  bool connectedDuringUnlock = true;
  // While the unlock window runs, the main window is hidden and the connection is still closed; it
  // connects only after the password is accepted.
  view_.scripts.push_back([&](TFakeAuthenticateView& w) {
    EXPECT_FALSE(view_.visible);
    connectedDuringUnlock = form_.db2().Connected();
    w.Go(kPassword);
  });
  Create();

  ASSERT_EQ(view_.unlockWindows.size(), 1u);
  const TUnlockRecord& unlock = *view_.unlockWindows[0];
  EXPECT_EQ(unlock.caption, path);
  EXPECT_TRUE(unlock.focused);
  EXPECT_TRUE(unlock.headers.empty());
  EXPECT_TRUE(unlock.closed);
  EXPECT_FALSE(connectedDuringUnlock);

  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_EQ(form_.db2().DatabaseName(), path);
  EXPECT_EQ(form_.db2().DatabaseFileName(), path);
  EXPECT_EQ(form_.CurrentFileName(), path);
  EXPECT_TRUE(form_.PasswordAccepted());
  // What the form keeps is sealed, not the plain text, yet unsealing gives back the typed
  // password.
  EXPECT_NE(form_.SealedMasterPassword(), kPassword);
  EXPECT_EQ(UnsealText(form_.SealedMasterPassword()), kPassword);
  EXPECT_TRUE(view_.visible);
  EXPECT_EQ(view_.caption, kMainCaption);
  EXPECT_EQ(view_.activeTab, kTabMemo);
  EXPECT_EQ(view_.openLastUsedChecked, true);
  EXPECT_EQ(view_.status[kStatusPanelFile], path);
  EXPECT_TRUE(view_.FileControls(true));
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(application_.terminated, 0);
}

TEST_F(FormMainTest, FourWrongPasswordsKeepTheWindowOpen) {
  std::string path = MakeFile();
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
  std::vector<bool> controlsAfterFourth;
  view_.scripts.push_back([&](TFakeAuthenticateView& w) {
    // The last guess differs from the password only in one letter's case and counts as wrong like
    // the others.
    for (const char* wrong : {"a", "b", "c", "correct horsE"}) w.Go(wrong);
    EXPECT_FALSE(w.Closed());
    EXPECT_EQ(w.Form().UnlockAttempts(), 4);
    EXPECT_FALSE(view_.visible);
    EXPECT_TRUE(view_.FileControls(false));
    EXPECT_TRUE(form_.SealedMasterPassword().empty());
    w.Go(kPassword);
  });
  Create();

  const TUnlockRecord& unlock = *view_.unlockWindows.at(0);
  // Each wrong password adds a header "Attempt  n", with two spaces before the number.
  EXPECT_EQ(unlock.headers,
            (std::vector<std::string>{"Attempt  1", "Attempt  2", "Attempt  3", "Attempt  4"}));
  EXPECT_TRUE(unlock.closed);
  EXPECT_EQ(application_.terminated, 0);
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_EQ(UnsealText(form_.SealedMasterPassword()), kPassword);
  EXPECT_TRUE(view_.FileControls(true));
  // Four wrong tries leave the program running, and the right fifth one unlocks the file.
  EXPECT_TRUE(messages_.shown.empty());  // a wrong password shows no message box
}

TEST_F(FormMainTest, FifthWrongPasswordEndsTheProgram) {
  std::string path = MakeFile();
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
  // The fifth wrong password terminates the application once and closes the window, so the queued
  // right password is never tried.
  view_.scripts.push_back(Typing({"1", "2", "3", "4", "5", kPassword}));
  Create();

  const TUnlockRecord& unlock = *view_.unlockWindows.at(0);
  EXPECT_EQ(application_.terminated, 1);
  EXPECT_TRUE(unlock.closed);
  EXPECT_EQ(unlock.attemptsAtClose, 5);
  EXPECT_EQ(unlock.headers.back(), "Attempt  5");
  EXPECT_EQ(unlock.headers.size(), 5u);  // the right password after the fifth was never tried
  EXPECT_FALSE(form_.db2().Connected());
  EXPECT_TRUE(form_.SealedMasterPassword().empty());
  EXPECT_FALSE(view_.visible);
  EXPECT_TRUE(messages_.shown.empty());
}

// The counter belongs to each unlock window: the second window counts from 1 again, so eight wrong
// passwords over two windows never reach the limit of five.
TEST_F(FormMainTest, AttemptCounterStartsAgainInEveryWindow) {
  std::string path = MakeFile();
  WriteIni("[misc]\nUseLastOpened=1\n");
  Create();
  // One answer is taken by each `MenuOpen`, in order.
  dialogs_.answers = {path, path};
  view_.scripts.push_back([](TFakeAuthenticateView& w) {
    for (const char* wrong : {"x", "y", "z", "w"}) w.Go(wrong);
    w.Cancel();
  });
  view_.scripts.push_back(Typing({"x", "y", "z", "w", kPassword}));
  MenuOpen();
  MenuOpen();

  ASSERT_EQ(view_.unlockWindows.size(), 2u);
  EXPECT_EQ(view_.unlockWindows[0]->attemptsAtClose, 4);
  EXPECT_EQ(view_.unlockWindows[1]->headers,
            (std::vector<std::string>{"Attempt  1", "Attempt  2", "Attempt  3", "Attempt  4"}));
  EXPECT_EQ(view_.unlockWindows[1]->attemptsAtClose, 4);
  EXPECT_EQ(application_.terminated, 0);
  EXPECT_TRUE(form_.db2().Connected());
}

TEST_F(FormMainTest, OpenDialogAsksForPasswordFiles) {
  WriteIni("[misc]\nUseLastOpened=1\n");
  // `std::nullopt` stands for a cancelled dialog; the options it was asked with are recorded all
  // the same.
  dialogs_.answers = {std::nullopt};
  MenuOpen();
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].filter, "Brindlebox|*.vlm");
  EXPECT_EQ(dialogs_.asked[0].defaultExtension, "vlm");
  EXPECT_TRUE(dialogs_.asked[0].hideReadOnly);
  EXPECT_TRUE(dialogs_.asked[0].fileMustExist);
}

// The chosen file replaces the stored last file as soon as it is picked, even though the unlock is
// cancelled; the main window was hidden once during the unlock.
TEST_F(FormMainTest, CancelledUnlockStillRemembersTheFile) {
  std::string path = MakeFile();
  WriteIni("[misc]\nUseLastOpened=1\nLastOpenedDb=/somewhere/else.vlm\n");
  dialogs_.answers = {path};
  view_.scripts.push_back([&](TFakeAuthenticateView& w) {
    EXPECT_EQ(view_.hidden, 1);
    EXPECT_FALSE(view_.visible);
    w.Cancel();
  });
  MenuOpen();

  EXPECT_EQ(settings_.ReadLastOpenedDb(), path);
  EXPECT_EQ(form_.CurrentFileName(), path);
  EXPECT_TRUE(view_.unlockWindows.at(0)->closed);
  ExpectNoFileLayout();
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"SetSize", "CenterOnScreen"}));
  EXPECT_TRUE(messages_.shown.empty());

  // The temporary layout is not saved over the stored placement, nor restored later.
  WriteIni(ReadIni() + "[Common]\nFormMain=200,0,1,10,10,610,410\n");
  form_.FormHide();
  form_.FormFirstShow();
  EXPECT_NE(ReadIni().find("FormMain=200,0,1,10,10,610,410"), std::string::npos);
  EXPECT_TRUE(view_.placedAt.empty());
}

TEST_F(FormMainTest, ForeignFileEndsInTheNoFileLayout) {
  // Both a text file and an empty one lack the database signature.
  for (std::string bytes : {std::string("name,password\nbank,hunter2\n"), std::string()}) {
    std::string path = dir_.File("notes.vlm");
    vlm::test::WriteFileBytes(path, bytes);
    WriteIni("[misc]\nUseLastOpened=1\n");
    messages_.shown.clear();
    view_ = TFakeMainView(messages_);
    dialogs_.answers = {path};
    view_.scripts.push_back(Typing({kPassword}));
    MenuOpen();

    // The foreign file closes the unlock window with one error message; it adds no attempt header
    // and leaves no sealed password.
    ASSERT_EQ(messages_.shown.size(), 1u);  // the abandoned action adds no second message
    EXPECT_EQ(messages_.shown[0],
              (TShownMessage{TMessageKind::Error, std::string(kForeignFileMessage), ""}));
    const TUnlockRecord& unlock = *view_.unlockWindows.at(0);
    EXPECT_TRUE(unlock.closed);
    EXPECT_TRUE(unlock.headers.empty());  // not counted as a wrong password
    EXPECT_TRUE(form_.SealedMasterPassword().empty());
    ExpectNoFileLayout();
    EXPECT_EQ(settings_.ReadLastOpenedDb(), path);
  }
}

// Called directly, `OpenPasswordFile` shows the foreign-file message and then abandons the action,
// so the statement after it never runs and `RunUserAction` reports `false` without a second
// message.
TEST_F(FormMainTest, ForeignFileOutsideAnUnlockWindowAbandonsTheAction) {
  std::string path = dir_.File("foreign.vlm");
  vlm::test::WriteFileBytes(path, std::string(8192, 'x'));
  bool after = false;
  bool completed = RunUserAction(messages_, [&] {
    form_.OpenPasswordFile(path, kPassword);
    after = true;
  });
  EXPECT_FALSE(completed);
  EXPECT_FALSE(after);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, kForeignFileMessage);
  ExpectNoFileLayout();
}

TEST_F(FormMainTest, OtherOpenFailureIsShownAndNotCounted) {
  // The signature followed by nothing usable: not foreign, but not openable either.
  std::string path = dir_.File("damaged.vlm");
  // The signature with 200 zero bytes after it is recognised as the database format but cannot be
  // opened.
  vlm::test::WriteFileBytes(path, std::string(vlm::kVLMSignature) + std::string(200, '\0'));
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
  view_.scripts.push_back([&](TFakeAuthenticateView& w) {
    w.Go(kPassword);
    // The open error is shown with its native code, yet the window stays open and the attempt
    // count stays 0.
    EXPECT_FALSE(w.Closed());
    EXPECT_EQ(w.Form().UnlockAttempts(), 0);
    w.Cancel();
  });
  Create();

  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  EXPECT_NE(messages_.shown[0].text, kForeignFileMessage);
  EXPECT_NE(messages_.shown[0].text.find("Native error"), std::string::npos)
      << messages_.shown[0].text;
  EXPECT_TRUE(view_.unlockWindows.at(0)->headers.empty());
  EXPECT_TRUE(form_.SealedMasterPassword().empty());
  EXPECT_NE(view_.caption, kMainCaption);
  EXPECT_FALSE(form_.db2().Connected());
}

TEST_F(FormMainTest, OpeningAnotherFileClosesTheCurrentOneFirst) {
  std::string first = MakeFile("first.vlm");
  std::string second = MakeFile("second.vlm");
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + first + "\n");
  view_.scripts.push_back(Typing({kPassword}));
  Create();
  ASSERT_TRUE(form_.db2().Connected());

  dialogs_.answers = {second};
  // The current file is closed before the second file's unlock window opens, and `CurrentFileName`
  // already names the second file while that window runs.
  view_.scripts.push_back([&](TFakeAuthenticateView& w) {
    EXPECT_FALSE(form_.db2().Connected());
    EXPECT_EQ(form_.CurrentFileName(), second);
    w.Cancel();
  });
  MenuOpen();
  EXPECT_FALSE(form_.db2().Connected());
  EXPECT_EQ(settings_.ReadLastOpenedDb(), second);
}

TEST_F(FormMainTest, CancelledOpenDialog) {
  // Without an open file: the hint and a disabled toolbar, nothing else touched.
  WriteIni("[misc]\nUseLastOpened=1\n");
  // A cancelled dialog and a file that does not exist are treated alike: the open hint is shown
  // and only `ToolBar1` is disabled, and no unlock window opens.
  dialogs_.answers = {std::nullopt, dir_.File("vanished.vlm")};
  for (int i = 0; i < 2; ++i) {
    view_.controls.clear();
    view_.status = {};
    MenuOpen();
    EXPECT_EQ(view_.status[kStatusPanelMessage], kOpenDatabaseHint);
    EXPECT_EQ(view_.controls, (std::map<TMainControl, bool>{{TMainControl::ToolBar1, false}}));
  }
  EXPECT_TRUE(view_.unlockWindows.empty());
  EXPECT_EQ(settings_.ReadLastOpenedDb(), "");

  // With a file open nothing changes.
  std::string path = MakeFile();
  // With a file open, a cancelled dialog changes neither the connection, the status bar nor any
  // control.
  dialogs_.answers = {path, std::nullopt};
  view_.scripts.push_back(Typing({kPassword}));
  MenuOpen();
  ASSERT_TRUE(form_.db2().Connected());
  view_.status = {};
  view_.controls.clear();
  MenuOpen();
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_EQ(view_.status[kStatusPanelMessage], "");
  EXPECT_TRUE(view_.controls.empty());
}

TEST_F(FormMainTest, UnlockSetsTheMenuCheckFromTheStoredChoice) {
  std::string path = MakeFile();
  struct TCase {
    int32_t stored;
    std::optional<bool> checked;
  };
  for (TCase c :
       {TCase{1, false}, TCase{2, true}, TCase{0, std::nullopt}, TCase{5, std::nullopt}}) {
    WriteIni("[misc]\nUseLastOpened=" + std::to_string(c.stored) + "\n");
    view_.openLastUsedChecked.reset();
    dialogs_.answers = {path};
    view_.scripts.push_back(Typing({kPassword}));
    MenuOpen();
    EXPECT_TRUE(form_.db2().Connected());
    EXPECT_EQ(view_.openLastUsedChecked, c.checked) << c.stored;
  }
}

TEST_F(FormMainTest, OpenLastUsedToggles) {
  struct TCase {
    std::string stored;  // the misc section's line, or nothing
    std::optional<bool> checked;
    int32_t written;
  };
  // Anything but 2, including no line at all, becomes checked and stores 2; 2 becomes unchecked
  // and stores 1; out-of-range values such as 3 or -1 change neither the check nor the stored
  // value.
  const TCase cases[] = {
      {"", true, 2},
      {"UseLastOpened=0\n", true, 2},
      {"UseLastOpened=1\n", true, 2},
      {"UseLastOpened=2\n", false, 1},
      {"UseLastOpened=3\n", std::nullopt, 3},
      {"UseLastOpened=-1\n", std::nullopt, -1},
  };
  for (const TCase& c : cases) {
    WriteIni("[misc]\n" + c.stored);
    view_.openLastUsedChecked.reset();
    RunUserAction(messages_, [this] { form_.menuItemOpenLastUsedClick(); });
    EXPECT_EQ(view_.openLastUsedChecked, c.checked) << c.stored;
    EXPECT_EQ(settings_.ReadUseLastOpened(), c.written) << c.stored;
  }
}

TEST_F(FormMainTest, CloseStoresFileAndTab) {
  WriteIni("[PageControl]\ntab=0\n");
  view_.activeTab = kTabMemo;
  // Without a current file only the tab is written, into the section already present; `kTabMemo`
  // is stored as 1 and `kTabGrid` as 0.
  form_.FormClose();
  // No current file: only the tab, in the section already there.
  EXPECT_EQ(ReadIni(), "[PageControl]\ntab=1\n");

  form_.SetCurrentFileName("/home/me/book.vlm");
  view_.activeTab = kTabGrid;
  form_.FormClose();
  EXPECT_EQ(settings_.ReadLastOpenedDb(), "/home/me/book.vlm");
  EXPECT_EQ(settings_.ReadTab(), 0);
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(FormMainTest, CloseClosesTheConnection) {
  std::string path = MakeFile();
  WriteIni("[misc]\nUseLastOpened=2\nLastOpenedDb=" + path + "\n");
  view_.scripts.push_back(Typing({kPassword}));
  Create();
  ASSERT_TRUE(form_.db2().Connected());
  // Closing the form also closes the open connection.
  form_.FormClose();
  EXPECT_FALSE(form_.db2().Connected());
}

TEST_F(FormMainTest, CloseReportsASettingsFailure) {
  // A folder where the settings file should be cannot be replaced by a file.
  std::filesystem::create_directory(dir_.File("brindle-folder.ini"));
  TSettings unwritable(dir_.File("brindle-folder.ini"));
  TFormMain form(view_, messages_, dialogs_, application_, unwritable);
  form.SetCurrentFileName("/home/me/book.vlm");
  form.FormClose();
  EXPECT_EQ(messages_.shown,
            (std::vector<TShownMessage>{{TMessageKind::Information, "Error in FormClose", ""}}));
}

TEST_F(FormMainTest, PlacementIsRestoredSavedAndSavedBeforeTop) {
  // The third field gives the show state, 3 restored as `kShowMaximized`, and the last four give
  // the rectangle; the colour and font keys are dropped when the hide below rewrites the section.
  WriteIni("[Common]\nFormMain=200,0,3,10,20,510,270\nFormMainColor=12\nFormMainFont=x\n");
  form_.FormFirstShow();
  EXPECT_EQ(view_.placedAt, (std::vector<TWindowPlacement>{{kShowMaximized, {10, 20, 510, 270}}}));

  view_.placement = {kShowNormal, {1, 2, 601, 402}};
  form_.FormHide();
  // A normal window is saved with show state 1 and its current rectangle.
  EXPECT_EQ(ReadIni(), "[Common]\nFormMain=200,0,1,1,2,601,402\n");

  view_.placement = {kShowNormal, {5, 6, 605, 406}};
  view_.topChecked = true;
  // Toggling "stay on top" saves the placement first and then applies the choice; the choice
  // itself never reaches the file.
  form_.chkboxTopClick();
  EXPECT_EQ(view_.stayOnTop, true);
  EXPECT_EQ(ReadIni(), "[Common]\nFormMain=200,0,1,5,6,605,406\n");
  view_.topChecked = false;
  form_.chkboxTopClick();
  EXPECT_EQ(view_.stayOnTop, false);
  EXPECT_EQ(ReadIni(), "[Common]\nFormMain=200,0,1,5,6,605,406\n");  // the choice is not stored
}

TEST_F(FormMainTest, UnusablePlacementIsNotRestored) {
  // A record with six fields, a first field other than 200, or no value at all is ignored on the
  // first show.
  for (const char* stored : {"200,0,1,10,20,510", "100,0,1,10,20,510,270", ""}) {
    WriteIni(std::string("[Common]\nFormMain=") + stored + "\n");
    form_.FormFirstShow();
    EXPECT_TRUE(view_.placedAt.empty()) << stored;
  }
}

TEST_F(FormMainTest, StatusBarHintAndClickShowTheFilePanel) {
  view_.status[kStatusPanelFile] = "/a/rather/long/path/to/book.vlm";
  // Both the status bar's hint and a click on it take the text of the file panel, so a long path
  // can be read in full.
  form_.StatusBar1Hint();
  EXPECT_EQ(view_.statusBarHint, "/a/rather/long/path/to/book.vlm");
  form_.StatusBar1Click();
  EXPECT_EQ(view_.hintsAtMouse, std::vector<std::string>{"/a/rather/long/path/to/book.vlm"});
}

TEST_F(FormMainTest, ExitAboutAndUnmasking) {
  form_.menuItemExitClick();
  EXPECT_EQ(view_.closed, 1);
  form_.menuItemAboutClick();
  EXPECT_EQ(view_.aboutShown, 1);

  std::string path = MakeFile();
  dialogs_.answers = {path};
  std::vector<bool> masks;
  // Each double-click toggles the unlock window's password mask, which starts masked.
  view_.scripts.push_back([&](TFakeAuthenticateView& w) {
    masks.push_back(w.PasswordMasked());
    w.DoubleClickPassword();
    masks.push_back(w.PasswordMasked());
    w.DoubleClickPassword();
    masks.push_back(w.PasswordMasked());
    w.Cancel();
  });
  MenuOpen();
  EXPECT_EQ(masks, (std::vector<bool>{true, false, true}));
}

TEST(UserActionTest, FailuresAreShownAbandonedActionsAreNot) {
  TFakeMessageView messages;
  // `RunUserAction` gives `true` when nothing is thrown; `EAbandonAction` gives `false` and shows
  // nothing.
  EXPECT_TRUE(RunUserAction(messages, [] {}));
  EXPECT_FALSE(RunUserAction(messages, [] { throw EAbandonAction(); }));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(
      RunUserAction(messages, [] { throw vlm::EVLMException(20230, "Database is locked"); }));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, TMessageKind::Error);
  // An engine exception is shown once as an error, its text followed by " - Native error: " and
  // the code.
  EXPECT_EQ(messages.shown[0].text, "Database is locked - Native error: 20230");
}

}  // namespace
}  // namespace brindle::test
