// Window placement text, desktop fitting and the switchable store.

#include "app/window_placement.h"

#include <algorithm>
#include <vector>

namespace brindle {

// Splits the text at each comma and parses every piece with ParseIniInteger; one piece it rejects
// makes the whole text unusable. Example: "200,0,3,10,20,810,620" gives seven fields, show state 3
// and a rectangle 800 wide and 600 high.
std::optional<TWindowPlacement> ParseWindowPlacement(std::string_view text) {
  std::vector<int32_t> fields;
  for (;;) {
    size_t comma = text.find(',');
    std::optional<int32_t> value = ParseIniInteger(text.substr(0, comma));
    if (!value) return std::nullopt;
    fields.push_back(*value);
    // The last piece has no comma after it, and substr(0, npos) has already taken the rest of the
    // text, so the loop ends here.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // The second field, the flags, is checked only as an integer and is never stored.
  if (fields.size() != 7 || fields[0] != kPlacementFormat) return std::nullopt;
  TWindowPlacement placement;
  placement.showState = fields[2];
  placement.normal = TScreenRect{fields[3], fields[4], fields[5], fields[6]};
  if (placement.normal.Width() <= 0 || placement.normal.Height() <= 0) return std::nullopt;
  return placement;
}

std::string FormatWindowPlacement(const TWindowPlacement& placement) {
  const TScreenRect& r = placement.normal;
  return std::to_string(kPlacementFormat) + ",0," + std::to_string(placement.showState) + "," +
         std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Works in 64 bits so that left + width and desktop.right - width cannot overflow. Example:
// desktop {0,0,1920,1080} and rect {1800,100,2600,700}: the width of 800 fits, 1800 + 800 passes
// 1920, so left becomes 1120 and the result is {1120,100,1920,700}.
TScreenRect FitRectToDesktop(const TScreenRect& rect, const TScreenRect& desktop, int32_t minWidth,
                             int32_t minHeight) {
  int64_t width = rect.Width();
  int64_t height = rect.Height();
  if (width > desktop.Width()) width = std::max<int64_t>(desktop.Width(), minWidth);
  if (height > desktop.Height()) height = std::max<int64_t>(desktop.Height(), minHeight);
  int64_t left = rect.left;
  int64_t top = rect.top;
  // The right and bottom edges are handled before the left and top ones. A rectangle kept wider
  // than the desktop by its minimum therefore starts at the desktop's left edge and runs past the
  // right one.
  if (left + width > desktop.right) left = desktop.right - width;
  if (top + height > desktop.bottom) top = desktop.bottom - height;
  if (left < desktop.left) left = desktop.left;
  if (top < desktop.top) top = desktop.top;
  // Every result lies within the desktop or within the minimum size from its corner, so it fits
  // 32 bits whenever the desktop and the minimum do.
  return TScreenRect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                     static_cast<int32_t>(left + width), static_cast<int32_t>(top + height)};
}

TWindowPlacementStore::TWindowPlacementStore(TIniFile& ini, std::string section, std::string key)
    : ini_(ini), section_(std::move(section)), key_(std::move(key)) {}

// Once switched off, this returns before writing, so the old colour and font keys are left in
// place as well.
void TWindowPlacementStore::Save(const TWindowPlacement& placement) {
  if (!active_) return;
  ini_.WriteString(section_, key_, FormatWindowPlacement(placement));
  // With the default key these are "FormMainColor" and "FormMainFont".
  ini_.DeleteKey(section_, key_ + "Color");
  ini_.DeleteKey(section_, key_ + "Font");
}

std::optional<TWindowPlacement> TWindowPlacementStore::Restore() const {
  if (!active_) return std::nullopt;
  // A missing key and a text that does not parse both give nothing, so callers cannot tell them
  // apart.
  std::optional<std::string> text = ini_.Find(section_, key_);
  if (!text) return std::nullopt;
  return ParseWindowPlacement(*text);
}

}  // namespace brindle
