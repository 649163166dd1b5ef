// Message boxes as the window logic sees them.
//
// The logic classes never show a dialog themselves: they ask this interface, which the Qt layer
// implements with modal message boxes and tests implement with a fake that records every message
// and answers questions from a script.
#pragma once

#include <string>

namespace brindle {

enum class TMessageKind { Information, Error };

class TMessageView {
 public:
  virtual ~TMessageView() = default;

  // A modal box with an OK button; an empty caption means the program's title.
  virtual void ShowMessage(TMessageKind kind, const std::string& text,
                           const std::string& caption) = 0;
  // A modal question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;

  void ShowInformation(const std::string& text, const std::string& caption = {}) {
    ShowMessage(TMessageKind::Information, text, caption);
  }
  void ShowError(const std::string& text) { ShowMessage(TMessageKind::Error, text, {}); }
};

}  // namespace brindle
