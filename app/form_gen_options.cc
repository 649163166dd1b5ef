// Options window logic: flags and length between the settings file and the window.

#include "app/form_gen_options.h"

#include <exception>

namespace brindle {

TFormGenOptions::TFormGenOptions(TGenOptionsView& view, TSettings& settings, TMessageView& messages)
    : view_(view), settings_(settings), messages_(messages) {}

void TFormGenOptions::FormCreate() {
  const std::string flags = settings_.ReadGenForOptions();
  for (size_t i = 0; i < kGenClassCount; ++i) {
    // Character i of the stored string sets box i, so a short string such as "11" checks only the
    // first two boxes and leaves the rest unchecked.
    view_.SetClassChecked(static_cast<TGenClassBox>(i), i < flags.size() && flags[i] == '1');
  }
  int32_t length = settings_.ReadPasswordLength();
  // A stored length outside the spin box's range falls back to 6.
  if (length < kMinGeneratedLengthOption || length > kMaxGeneratedLengthOption) length = 6;
  view_.SetPasswordLength(length);
}

void TFormGenOptions::BitBtnCommitClick() {
  try {
    std::string flags;
    for (size_t i = 0; i < kGenClassCount; ++i) {
      // One character per box, in box order: the same layout FormCreate reads back.
      flags += view_.ClassChecked(static_cast<TGenClassBox>(i)) ? '1' : '0';
    }
    settings_.WriteGen(flags);
    settings_.WritePasswordLength(view_.PasswordLength());
  } catch (const std::exception&) {
    messages_.ShowInformation(std::string(kGenOptionsSaveError));
    return;
  }
  view_.Close();
}

}  // namespace brindle
