// The password generator options window: which character classes generated passwords use and
// how long they are, kept in the settings file.
#pragma once

#include <string>

#include "app/settings.h"
#include "app/ui/gen_options_view.h"
#include "app/ui/message_view.h"

namespace brindle {

inline constexpr std::string_view kGenOptionsSaveError = "Error Occured";

class TFormGenOptions {
 public:
  TFormGenOptions(TGenOptionsView& view, TSettings& settings, TMessageView& messages);

  // Shows the stored flags (default "1111"; a position that is not "1", or missing, is
  // unchecked) and the stored length (default 6; values the spin box cannot show become 6).
  void FormCreate();
  // "Ok": stores the four boxes as "1"/"0" flags and the length, then closes the window. A
  // failure shows "Error Occured" and leaves the window open.
  void BitBtnCommitClick();

 private:
  TGenOptionsView& view_;
  TSettings& settings_;
  TMessageView& messages_;
};

}  // namespace brindle
