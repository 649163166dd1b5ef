// The new-password-file window and the reminder driven through fake views: the checks in their
// order with their messages and focus, an existing name changing nothing, an engine failure
// leaving the window open, and a created file becoming the open file with the reminder shown.

#include "app/form_file_new.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "app/password_file.h"
#include "app/sealing.h"
#include "app_test_support.h"
#include "engine/file/database.h"
#include "fake_main_view.h"
#include "main_form_test.h"

namespace brindle::test {
namespace {

// The password of the file already open in ExistingNameChangesNothing, checked to be kept.
constexpr char kOldPassword[] = "old master";

class FormFileNewTest : public MainFormTest {
 protected:
  FormFileNewTest() { InitSealingKey(); }

  // Opens the window and fills it with a valid folder, name and password pair.
  TFakeFileNewView& OpenWindow() {
    // The click makes a window or brings the open one forward; the test takes the last one made.
    RunUserAction(messages_, [this] { form_.Createpasswordfile1Click(); });
    TFakeFileNewView& w = *view_.fileNewWindows.back();
    w.folder = dir_.Path().string();
    w.name = "book";
    // The two passwords match and hold a non-ASCII letter, so CreateDb passes every check unless a
    // test changes a field.
    w.password = w.confirmation = "Pässword 1";
    return w;
  }
};

TEST_F(FormFileNewTest, InputChecksInOrder) {
  struct Case {
    const char* what;
    std::string folder, name, password, confirmation;
    TMessageKind kind;
    std::string_view message;
    const char* focus;  // nullptr: focus stays
  };
  const std::string folder = dir_.Path().string();
  // Cases follow the check order, each passing the checks before it: folder given, folder exists,
  // name given, name valid, password, confirmation, match. The case-sensitive mismatch is an error
  // and moves no focus.
  const std::vector<Case> cases = {
      {"no folder", "", "", "", "", TMessageKind::Information, kSelectPathFirst, "folder"},
      {"missing folder", folder + "/nope", "book", "p", "p", TMessageKind::Information,
       kPathDoesNotExist, "folder"},
      {"no name", folder, "", "", "", TMessageKind::Information, kTypeFileNameFirst, "name"},
      {"separator in name", folder, "sub/book", "p", "p", TMessageKind::Information,
       kInvalidFileName, "name"},
      {"parent folder", folder, "..", "p", "p", TMessageKind::Information, kInvalidFileName,
       "name"},
      {"reserved character", folder, "a:b", "p", "p", TMessageKind::Information, kInvalidFileName,
       "name"},
      {"no password", folder, "book", "", "", TMessageKind::Information, kEnterMasterPassword,
       "password"},
      {"no confirmation", folder, "book", "p", "", TMessageKind::Information,
       kConfirmMasterPassword, "confirmation"},
      {"letter case differs", folder, "book", "Secret", "secret", TMessageKind::Error,
       kPasswordsDontMatch, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused window stays open, so each pass gets the same window back, which is why only one
    // exists at the end.
    TFakeFileNewView& w = OpenWindow();
    w.folder = c.folder;
    w.name = c.name;
    w.password = c.password;
    w.confirmation = c.confirmation;
    // Cleared here so only this attempt's focus and messages are checked, not those from opening.
    w.focused.clear();
    messages_.shown.clear();
    w.CreateDb();
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0], (TShownMessage{c.kind, std::string(c.message), ""}));
    EXPECT_EQ(w.focused, c.focus ? std::vector<std::string>{c.focus} : std::vector<std::string>{});
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.password, c.password);  // typed values stay
  }
  EXPECT_EQ(view_.fileNewWindows.size(), 1u);  // the open window was brought forward each time
  EXPECT_FALSE(std::filesystem::exists(dir_.File("book.vlm")));
  EXPECT_FALSE(form_.db2().Connected());
}

TEST_F(FormFileNewTest, ExistingNameChangesNothing) {
  const std::string current = dir_.File("current.vlm");
  // An open current file, its sealed password and the last-opened setting, so the test can show an
  // existing name leaves all three alone.
  CreatePasswordFile(current, kOldPassword);
  form_.SetCurrentFileName(current);
  form_.SetSealedMasterPassword(SealText(kOldPassword));
  form_.OpenPasswordFile(current, kOldPassword);
  settings_.WriteLastOpenedDb(current);
  // A non-password file under the target name whose bytes must survive.
  vlm::test::WriteFileBytes(dir_.File("book.vlm"), "not mine");

  TFakeFileNewView& w = OpenWindow();
  w.CreateDb();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, kFileNameExists);
  EXPECT_EQ(w.headers.back(), "book");
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(vlm::test::ReadFileBytes(dir_.File("book.vlm")), "not mine");
  EXPECT_EQ(form_.CurrentFileName(), current);
  EXPECT_EQ(UnsealText(form_.SealedMasterPassword()), kOldPassword);
  EXPECT_EQ(settings_.ReadLastOpenedDb(), current);
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_TRUE(view_.reminders.empty());
}

TEST_F(FormFileNewTest, EngineFailureIsShownAndTheWindowStays) {
  TFakeFileNewView& w = OpenWindow();
  // The name passes the input checks, so the failure comes from the engine.
  w.name = std::string(300, 'n');  // longer than any file name the file system takes
  w.CreateDb();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, TMessageKind::Error);
  EXPECT_FALSE(messages_.shown[0].text.empty());
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(form_.CurrentFileName().empty());
  EXPECT_TRUE(form_.SealedMasterPassword().empty());
  EXPECT_FALSE(form_.db2().Connected());
}

TEST_F(FormFileNewTest, CreatedFileIsOpenAndTheReminderShowsThePassword) {
  TFakeFileNewView& w = OpenWindow();
  w.CreateDb();
  const std::string path = dir_.File("book.vlm");

  EXPECT_TRUE(messages_.shown.empty());
  // The window's own header first, then the new file's name.
  EXPECT_EQ(w.headers, (std::vector<std::string>{std::string(kFileNewHeader), "book"}));
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.closed, 1);
  // A created file closes the window and the main form forgets it.
  EXPECT_EQ(form_.FileNew(), nullptr);
  EXPECT_EQ(form_.CurrentFileName(), path);
  EXPECT_EQ(UnsealText(form_.SealedMasterPassword()), "Pässword 1");
  EXPECT_TRUE(form_.db2().Connected());
  EXPECT_TRUE(view_.FileControls(true));
  EXPECT_EQ(view_.status[kStatusPanelFile], path);
  // The reminder appears once, with the password as typed.
  EXPECT_EQ(view_.reminders, (std::vector<std::string>{"Pässword 1"}));

  // The menu item makes a fresh window once the last one has closed.
  RunUserAction(messages_, [this] { form_.Createpasswordfile1Click(); });
  EXPECT_EQ(view_.fileNewWindows.size(), 2u);
  EXPECT_NE(form_.FileNew(), nullptr);
}

TEST_F(FormFileNewTest, CancelClosesAndForgetsTheWindow) {
  TFakeFileNewView& w = OpenWindow();
  // A second click while the window is open only raises it again, so shownAbove counts two raises.
  RunUserAction(messages_, [this] { form_.Createpasswordfile1Click(); });
  EXPECT_EQ(w.shownAbove, 2);
  w.Cancel();
  EXPECT_EQ(w.closed, 1);
  // Cancel clears the typed password as it closes.
  EXPECT_TRUE(w.password.empty());
  EXPECT_EQ(form_.FileNew(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("book.vlm")));
}

}  // namespace
}  // namespace brindle::test
