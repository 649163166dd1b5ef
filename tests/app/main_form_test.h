// The fixture of the main-form tests: settings of their own in a fresh folder and the main form
// over fake views, with the fakes at hand for the checks.
#pragma once

#include "app/form_main.h"
#include "app/settings.h"
#include "app_test_support.h"
#include "fake_main_view.h"

namespace brindle::test {

class MainFormTest : public SettingsFileTest {
 protected:
  TSettings settings_;
  TFakeMessageView messages_;
  TFakeMainView view_{messages_};
  TFakeFileDialogs dialogs_;
  TFakeApplication application_;
  TFormMain form_{view_, messages_, dialogs_, application_, settings_};
};

}  // namespace brindle::test
