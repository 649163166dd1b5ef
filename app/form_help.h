// The usage guide of the categories window: its bold, two-coloured text and the rule that puts
// it beside the active window (on the left when there is room, else on the right).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "app/ui/categories_view.h"
#include "app/window_placement.h"

namespace brindle {

inline constexpr std::string_view kHelpCaption = "Usage Guide";
inline constexpr int32_t kHelpFontSize = 10;

// The guide's text as runs; every line ends with a carriage return and a line feed.
std::vector<TTextRun> HelpTextRuns();

struct TScreenPoint {
  int32_t left = 0;
  int32_t top = 0;
  bool operator==(const TScreenPoint&) const = default;
};

// Where the guide goes beside `active`: left of it when its left edge leaves room for the
// guide's width, else at its right edge; level with its top.
TScreenPoint HelpWindowPosition(const TScreenRect& active, int32_t helpWidth);

class TFormHelp {
 public:
  // `onClosed` runs when the window has closed.
  explicit TFormHelp(std::function<void()> onClosed) : onClosed_(std::move(onClosed)) {}
  void SetView(THelpView* view) { view_ = view; }

  // Rebuilds the text, places the window beside the active one and shows it.
  void Show();
  // Handlers.
  void FormShow();
  void FormClose();

 private:
  THelpView* view_ = nullptr;
  std::function<void()> onClosed_;
};

}  // namespace brindle
