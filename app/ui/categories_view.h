// The categories window and its usage guide as their logic sees them.
//
// The categories window binds its grid, its name box and its navigator to one data source and
// shows the dataset's state in its status bar; its "Help" link opens the usage guide, a small
// rich-text window placed beside the active window. The categories window's view makes the
// guide's view, so the logic never names a window class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_placement.h"

namespace vlm {
class TVLMDataSource;
}

namespace brindle {

class TFormHelp;

// One run of the guide's text: every run is bold; headings green, steps black.
enum class TTextColor { Black, Green };
struct TTextRun {
  std::string text;
  TTextColor color = TTextColor::Black;
  bool operator==(const TTextRun&) const = default;
};

class THelpView {
 public:
  virtual ~THelpView() = default;
  // Replaces the read-only box's text.
  virtual void SetRichText(const std::vector<TTextRun>& runs) = 0;
  // The window's width on screen.
  virtual int32_t Width() const = 0;
  // The application's active window; none when no window of the program is active.
  virtual std::optional<TScreenRect> ActiveWindowRect() const = 0;
  virtual void MoveTo(int32_t left, int32_t top) = 0;
  // Shows the window without blocking, or brings it forward.
  virtual void Show() = 0;
  // Closes the window; its close handler runs.
  virtual void Close() = 0;
};

class TCategoriesView {
 public:
  virtual ~TCategoriesView() = default;
  // The grid (its one column showing `field`), the name box (bound to `field`) and the
  // navigator work on `source`; nullptr unbinds them all.
  virtual void BindDataSource(vlm::TVLMDataSource* source, const std::string& field) = 0;
  virtual void SetGridColumnWidth(int32_t width) = 0;
  virtual void SetStatusText(int32_t panel, const std::string& text) = 0;
  // The mouse pointer over the "Help" link: a hand, or the normal arrow.
  virtual void SetHelpCursor(bool hand) = 0;
  // Shows the window without blocking, above other windows, or brings it forward.
  virtual void ShowAbove() = 0;
  // Closes the window; its close handler runs.
  virtual void Close() = 0;
  // Makes the view of a new usage guide for `form`; it is shown through its Show.
  virtual std::unique_ptr<THelpView> CreateHelpView(TFormHelp& form) = 0;
};

}  // namespace brindle
