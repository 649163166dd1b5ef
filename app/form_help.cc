// The usage guide's text, its placement beside the active window, and its show and close
// handlers.

#include "app/form_help.h"

#include <optional>
#include <string>

namespace brindle {

std::vector<TTextRun> HelpTextRuns() {
  const std::string crlf = "\r\n";
  // Every text gets its own CRLF, the last one included, so joined runs need no extra separator.
  auto lines = [&crlf](std::initializer_list<const char*> texts) {
    std::string joined;
    for (const char* text : texts) joined += std::string(text) + crlf;
    return joined;
  };
  // A blank line is a lone line break.
  return {
      {lines({"[To add a category]", ""}), TTextColor::Green},
      {lines({"1.Click the green [+] button at bottom left",
              "2.Type a name in the category name box", "3. Click the save button !"}),
       TTextColor::Black},
      {lines({"", "[To edit a category.]", ""}), TTextColor::Green},
      {lines({"1. Click a category in listbox", "2. Edit text in category name box",
              "3. Click the save button !", ""}),
       TTextColor::Black},
      {lines({"[To delete a category]", ""}), TTextColor::Green},
      {lines({"1. Click a category in listbox", "2. Click the delete (red) button !",
              "3. Confirm deletion box !"}),
       TTextColor::Black},
  };
}

TScreenPoint HelpWindowPosition(const TScreenRect& active, int32_t helpWidth) {
  // The arithmetic is done in 64 bits so that left plus width cannot overflow. For example, left
  // 300 with helpWidth 250 gives 50, while left 100 gives 100 plus the active window's width.
  const int64_t left = active.left >= helpWidth ? int64_t{active.left} - helpWidth
                                                : int64_t{active.left} + active.Width();
  return {static_cast<int32_t>(left), active.top};
}

void TFormHelp::Show() {
  // FormShow runs before the view appears, so the text and position are set before the window
  // becomes visible.
  FormShow();
  view_->Show();
}

void TFormHelp::FormShow() {
  view_->SetRichText(HelpTextRuns());
  // When there is no active window rectangle, the guide keeps its current position.
  if (std::optional<TScreenRect> active = view_->ActiveWindowRect()) {
    const TScreenPoint at = HelpWindowPosition(*active, view_->Width());
    view_->MoveTo(at.left, at.top);
  }
}

void TFormHelp::FormClose() {
  // The callback may be empty and runs only when one was given.
  if (onClosed_) onClosed_();
}

}  // namespace brindle
