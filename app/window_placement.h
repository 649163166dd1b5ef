// The main window's stored placement: its text form in the settings file, the rule that keeps a
// restored rectangle on the desktop, and the store that can be switched off for the rest of a
// run (after a cancelled unlock the window's temporary layout must not overwrite the user's).
//
// The window system only supplies rectangles; everything here is plain arithmetic and text, so
// it is tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ini_file.h"

namespace brindle {

// A screen rectangle with exclusive right and bottom edges.
struct TScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int64_t Width() const { return int64_t{right} - left; }
  int64_t Height() const { return int64_t{bottom} - top; }
  bool operator==(const TScreenRect&) const = default;
};

inline constexpr int32_t kPlacementFormat = 200;
inline constexpr int32_t kShowNormal = 1;
inline constexpr int32_t kShowMinimized = 2;
inline constexpr int32_t kShowMaximized = 3;

struct TWindowPlacement {
  int32_t showState = kShowNormal;
  TScreenRect normal;  // the restored (not maximised) rectangle
  bool operator==(const TWindowPlacement&) const = default;
};

// "200,flags,show,left,top,right,bottom"; usable only with exactly seven integer fields, the
// first 200, and a rectangle of positive width and height. The flags are ignored.
std::optional<TWindowPlacement> ParseWindowPlacement(std::string_view text);
// The same form, flags written as 0.
std::string FormatWindowPlacement(const TWindowPlacement& placement);

// Keeps a rectangle on the desktop: a side longer than the desktop's is first cut to it (but not
// below the window's minimum), then a rectangle reaching past the right or bottom edge is moved
// back so it ends there, and one starting before the left or top edge is moved to start there.
TScreenRect FitRectToDesktop(const TScreenRect& rect, const TScreenRect& desktop,
                             int32_t minWidth = 0, int32_t minHeight = 0);

// The placement kept under one key of the settings file.
class TWindowPlacementStore {
 public:
  explicit TWindowPlacementStore(TIniFile& ini, std::string section = "Common",
                                 std::string key = "FormMain");

  // Writes the placement and removes the obsolete colour and font keys of the window.
  // Does nothing once switched off.
  void Save(const TWindowPlacement& placement);
  // The stored placement when usable and the store is on; fit it to the desktop before use.
  std::optional<TWindowPlacement> Restore() const;

  // Neither saves nor restores again for the life of this store.
  void SwitchOff() { active_ = false; }
  bool Active() const { return active_; }

 private:
  TIniFile& ini_;
  std::string section_;
  std::string key_;
  bool active_ = true;
};

}  // namespace brindle
