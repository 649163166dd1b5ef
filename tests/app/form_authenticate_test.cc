// The unlock window against a scripted host: what it asks of the host and in which order on a
// success, on refused passwords up to the fifth, on a cancel and on an open that fails outright.

#include "app/form_authenticate.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace brindle::test {
namespace {

// Records every request; OpenCurrentFile answers from `answers` (true = opened) or raises when
// `failOpen` is set.
class TFakeUnlockHost : public TUnlockHost {
 public:
  // Used as the unlock window's caption.
  const std::string& CurrentFileName() const override { return fileName; }
  // Logs the call before anything else, so a raised open still shows in calls.
  bool OpenCurrentFile(const std::string& password) override {
    calls.push_back("Open " + password);
    if (failOpen) throw std::runtime_error("disk gone");
    // An open with no queued answer fails the test.
    if (answers.empty()) {
      ADD_FAILURE() << "an unexpected open";
      return false;
    }
    bool opened = answers.front();
    answers.pop_front();
    return opened;
  }
  void AfterUnlock(const std::string& password) override {
    calls.push_back("AfterUnlock " + password);
  }
  void ShowNoFileLayout() override { calls.push_back("ShowNoFileLayout"); }
  void Terminate() override { calls.push_back("Terminate"); }

  std::string fileName = "/home/me/book.vlm";
  std::deque<bool> answers;
  bool failOpen = false;
  std::vector<std::string> calls;
};

// Records what the form sets on its window; the password box holds whatever the test puts in
// password.
class TFakeUnlockView : public TAuthenticateView {
 public:
  void SetCaption(const std::string& text) override { caption = text; }
  void SetHeaderCaption(const std::string& text) override { headers.push_back(text); }
  std::string Password() const override { return password; }
  bool PasswordMasked() const override { return masked; }
  void SetPasswordMasked(bool value) override { masked = value; }
  void FocusPassword() override { focused = true; }
  void ShowModal() override {}
  void Close() override { ++closed; }

  std::string caption;
  std::vector<std::string> headers;
  std::string password;
  bool masked = true;
  bool focused = false;
  int closed = 0;
};

// FormCreate runs in the constructor, so every test starts with the caption set and the password
// box focused.
class FormAuthenticateTest : public ::testing::Test {
 protected:
  FormAuthenticateTest() {
    form_.SetView(&view_);
    form_.FormCreate();
  }
  // Types the password into the fake box, then clicks OK.
  void Go(const std::string& password) {
    view_.password = password;
    form_.BitBtnOkClick();
  }

  // host_ is declared before form_, which takes it in its initializer; members are built in
  // declaration order.
  TFakeUnlockHost host_;
  TFakeUnlockView view_;
  TFormAuthenticate form_{host_};
};

// A correct password: the host opens the file and is told the password; the window closes without
// counting an attempt.
TEST_F(FormAuthenticateTest, UnlockHandsThePasswordToTheHostAndCloses) {
  EXPECT_EQ(view_.caption, "/home/me/book.vlm");
  EXPECT_TRUE(view_.focused);
  host_.answers = {true};
  Go("correct horse");
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"Open correct horse", "AfterUnlock correct horse"}));
  EXPECT_EQ(view_.closed, 1);
  // A first-try success shows no attempt header.
  EXPECT_TRUE(view_.headers.empty());
  EXPECT_EQ(form_.UnlockAttempts(), 0);
}

TEST_F(FormAuthenticateTest, RefusalsAreCountedAndTheFifthEndsTheProgram) {
  // Five refusals queued, one per attempt.
  host_.answers = {false, false, false, false, false};
  for (int attempt = 1; attempt <= 5; ++attempt) {
    host_.calls.clear();
    Go("guess" + std::to_string(attempt));
    const bool last = attempt == 5;
    std::vector<std::string> expected{"Open guess" + std::to_string(attempt)};
    if (last) expected.push_back("Terminate");
    EXPECT_EQ(host_.calls, expected) << attempt;
    // The header reads "Attempt", two spaces and the count, e.g. "Attempt  3".
    EXPECT_EQ(view_.headers.back(), "Attempt  " + std::to_string(attempt));
    // The window closes only at the fifth refusal, together with Terminate.
    EXPECT_EQ(view_.closed, last ? 1 : 0) << attempt;
    EXPECT_EQ(form_.UnlockAttempts(), attempt);
  }
}

TEST_F(FormAuthenticateTest, CancelAndAFailedOpenAreNotCounted) {
  host_.failOpen = true;
  // The exception passes out of BitBtnOkClick; the attempt is not counted and the window stays
  // open.
  EXPECT_THROW(Go("correct horse"), std::runtime_error);
  EXPECT_EQ(host_.calls, std::vector<std::string>{"Open correct horse"});
  EXPECT_EQ(form_.UnlockAttempts(), 0);
  EXPECT_TRUE(view_.headers.empty());
  EXPECT_EQ(view_.closed, 0);

  host_.calls.clear();
  // Cancel opens nothing: the host is asked for the no-file layout and the window closes.
  form_.BitBtnCancelClick();
  EXPECT_EQ(host_.calls, std::vector<std::string>{"ShowNoFileLayout"});
  EXPECT_EQ(view_.closed, 1);
}

}  // namespace
}  // namespace brindle::test
