// The archive window as its logic sees it: a grid of every record with an editable "Active"
// check box, whose header clicks come back to the logic, and a pop-up hint.
#pragma once

#include <cstdint>
#include <string>

namespace vlm {
class TVLMDataSource;
}

namespace brindle {

class TArchiveView {
 public:
  virtual ~TArchiveView() = default;
  // The grid shows the records of `source` (nullptr: none).
  virtual void BindGrid(vlm::TVLMDataSource* source) = 0;
  // Marks the column the list is sorted by in the grid's header, with the direction.
  virtual void SetSortIndicator(int32_t column, bool ascending) = 0;
  // A pop-up hint whose top left corner is `dx`, `dy` pixels from the window's top left corner.
  virtual void ShowHint(const std::string& text, int32_t dx, int32_t dy) = 0;
  // Shows the window above all others and returns once it has closed.
  virtual void ShowModal() = 0;
  // Closes the window; its close handler runs.
  virtual void Close() = 0;
};

}  // namespace brindle
