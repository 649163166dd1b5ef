// The generator options window: what it shows from the settings file, what "Ok" stores, and
// how the stored flags then drive the generator.

#include "app/form_gen_options.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "app/password_generator.h"
#include "app_test_support.h"

namespace brindle::test {
namespace {

// Fake window that records what the form shows and lets a test set what the user checked; `checks`
// is indexed by the `TGenClassBox` value cast to a position, so box order equals position in the
// array.
class TFakeGenOptionsView : public TGenOptionsView {
 public:
  void SetClassChecked(TGenClassBox box, bool checked) override {
    checks[static_cast<size_t>(box)] = checked;
  }
  bool ClassChecked(TGenClassBox box) const override { return checks[static_cast<size_t>(box)]; }
  void SetPasswordLength(int32_t value) override { length = value; }
  int32_t PasswordLength() const override { return length; }
  void Close() override { ++closed; }

  std::array<bool, kGenClassCount> checks{};
  // -1 stays if the form never calls `SetPasswordLength`, so a form that skipped the length would
  // fail the length checks.
  int32_t length = -1;
  // Counts `Close` calls, so a test can tell one close from none or two.
  int closed = 0;
};

class FormGenOptionsTest : public SettingsFileTest {
 protected:
  TSettings settings_;
  TFakeMessageView messages_;
  TFakeGenOptionsView view_;
  TFormGenOptions form_{view_, settings_, messages_};
};

// An absent `gen` key shows all four boxes checked, but an empty one shows none; a position shows
// checked only where it holds '1', so "1x1" checks the first and third; lengths 4 and 30 are shown
// as stored, while 3, 31 and a non-number fall back to 6.
TEST_F(FormGenOptionsTest, CreationShowsTheStoredOptions) {
  struct TCase {
    std::string ini;
    std::array<bool, 4> checks;
    int32_t length;
  };
  const TCase cases[] = {
      {"", {true, true, true, true}, 6},  // nothing stored
      {"[misc]\ngen=1010\nplength=12\n", {true, false, true, false}, 12},
      {"[misc]\ngen=0000\nplength=4\n", {false, false, false, false}, 4},
      {"[misc]\ngen=0001\nplength=30\n", {false, false, false, true}, 30},
      {"[misc]\ngen=1x1\nplength=31\n", {true, false, true, false}, 6},  // odd flags, too long
      {"[misc]\ngen=\nplength=3\n", {false, false, false, false}, 6},
      {"[misc]\nplength=many\n", {true, true, true, true}, 6},
  };
  for (const TCase& c : cases) {
    WriteIni(c.ini);
    // A fresh fake each round, so checks or a length left by the previous case cannot hide a form
    // that sets nothing.
    view_ = TFakeGenOptionsView();
    form_.FormCreate();
    EXPECT_EQ(view_.checks, c.checks) << c.ini;
    EXPECT_EQ(view_.length, c.length) << c.ini;
  }
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(FormGenOptionsTest, OkStoresTheBoxesAndLengthAndCloses) {
  form_.FormCreate();
  view_.checks = {true, false, true, false};  // upper case and digits
  view_.length = 14;
  // "Ok" writes the boxes as one '1' or '0' per position plus the length, then closes the window
  // once.
  form_.BitBtnCommitClick();
  EXPECT_EQ(ReadIni(), "[misc]\ngen=1010\nplength=14\n");
  EXPECT_EQ(view_.closed, 1);
  EXPECT_TRUE(messages_.shown.empty());

  const std::string p =
      GenerateRandomPassword(settings_, messages_, settings_.ReadPasswordLength());
  EXPECT_EQ(p.size(), 14u);
  EXPECT_EQ(p.find_first_not_of(std::string(kUpperCaseChars) + std::string(kDigitChars)),
            std::string::npos)
      << p;
}

TEST_F(FormGenOptionsTest, NothingCheckedStoresZerosWhichMeanLettersAndDigits) {
  view_.checks = {false, false, false, false};
  view_.length = 30;
  form_.BitBtnCommitClick();
  EXPECT_EQ(settings_.ReadGenForGenerator(), "0000");
  std::string all;
  // Twenty passwords of 30 give 600 characters, and none of them may be special, although "0000"
  // checks no class.
  for (int i = 0; i < 20; ++i) all += GenerateRandomPassword(settings_, messages_, 30);
  EXPECT_EQ(all.size(), 600u);
  EXPECT_EQ(all.find_first_of(kSpecialChars), std::string::npos);
}

// Until the window is confirmed once it shows all four classes while generation leaves out
// the special characters; confirming stores what it shows.
TEST_F(FormGenOptionsTest, ConfirmingDefaultsTurnsSpecialCharactersOn) {
  EXPECT_EQ(PasswordPool(settings_.ReadGenForGenerator()).find_first_of(kSpecialChars),
            std::string::npos);
  form_.FormCreate();
  form_.BitBtnCommitClick();
  // Confirming writes the shown state, all four classes and length 6, and the generator's pool
  // then has 83 characters.
  EXPECT_EQ(ReadIni(), "[misc]\ngen=1111\nplength=6\n");
  EXPECT_EQ(PasswordPool(settings_.ReadGenForGenerator()).size(), 83u);
}

TEST_F(FormGenOptionsTest, FailedSaveShowsErrorAndStaysOpen) {
  // A folder in place of the settings file makes the save fail; the form shows an Information
  // message and does not close.
  std::filesystem::create_directory(iniPath_);  // the settings file cannot be replaced
  form_.FormCreate();
  form_.BitBtnCommitClick();
  EXPECT_EQ(messages_.shown,
            (std::vector<TShownMessage>{{TMessageKind::Information, "Error Occured", ""}}));
  EXPECT_EQ(view_.closed, 0);
}

}  // namespace
}  // namespace brindle::test
