// A fake master password change window for the window logic tests: it runs a script of user
// actions while "shown modally" and records what the logic did to it, in a record that outlives
// the window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/form_login.h"
#include "app/ui/login_view.h"
#include "app/ui/message_view.h"
#include "app/user_action.h"

namespace brindle::test {

class TFakeLoginView;

struct TLoginRecord {
  std::vector<std::string> headers;  // every header caption set, in order
  std::vector<int> progress;         // every progress value set, in order
  bool boxesEnabled = true;
  bool changeVisible = true;
  std::string cancelCaption;
  std::string cancelHint;
  bool focused = false;
  bool closed = false;
};

using TLoginScript = std::function<void(TFakeLoginView&)>;

class TFakeLoginView : public TLoginView {
 public:
  TFakeLoginView(TFormLogin& form, TMessageView& messages, std::shared_ptr<TLoginRecord> record,
                 TLoginScript script)
      : form_(form), messages_(messages), record_(std::move(record)), script_(std::move(script)) {}

  void SetHeaderCaption(const std::string& caption) override {
    record_->headers.push_back(caption);
  }
  std::string CurrentPassword() const override { return current; }
  std::string NewPassword() const override { return newPassword; }
  std::string ConfirmPassword() const override { return confirmation; }
  void SetPasswordBoxesEnabled(bool enabled) override { record_->boxesEnabled = enabled; }
  void FocusCurrentPassword() override { record_->focused = true; }
  void SetChangeVisible(bool visible) override { record_->changeVisible = visible; }
  void SetCancelCaption(const std::string& caption) override { record_->cancelCaption = caption; }
  void SetCancelHint(const std::string& hint) override { record_->cancelHint = hint; }
  void SetProgress(int percent) override { record_->progress.push_back(percent); }
  void ShowModal() override {
    RunUserAction(messages_, [this] { form_.FormShow(); });
    script_(*this);
    EXPECT_TRUE(record_->closed) << "the change window was left open";
  }
  void Close() override {
    record_->closed = true;
    current.clear();
    newPassword.clear();
    confirmation.clear();
  }

  // The user types into the three boxes and clicks "Change" / "Cancel".
  void Change(const std::string& currentText, const std::string& newText,
              const std::string& confirmText) {
    current = currentText;
    newPassword = newText;
    confirmation = confirmText;
    RunUserAction(messages_, [this] { form_.BitBtnChangePasswordClick(); });
  }
  void Cancel() {
    RunUserAction(messages_, [this] { form_.BitBtnCancelClick(); });
  }
  bool Closed() const { return record_->closed; }
  const TLoginRecord& Record() const { return *record_; }

  std::string current, newPassword, confirmation;

 private:
  TFormLogin& form_;
  TMessageView& messages_;
  std::shared_ptr<TLoginRecord> record_;
  TLoginScript script_;
};

}  // namespace brindle::test
