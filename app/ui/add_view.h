// The record editor as its logic sees it: binding its boxes and navigator to the record list,
// the category drop-down, the state label, the questions it asks, and showing and closing the
// window.
//
// The Qt editor window implements it; tests use a fake that records every call and answers the
// questions from a script.
#pragma once

#include <string>
#include <vector>

namespace vlm {
class TVLMDataSource;
}

namespace brindle {

// What the editor's navigator can do.
enum class TNavAction { Insert, Delete, Post, Cancel };

class TAddView {
 public:
  virtual ~TAddView() = default;

  // The item, user, password, address and date boxes and the navigator follow `source`.
  virtual void BindEditControls(vlm::TVLMDataSource* source) = 0;
  // The drop-down list of the category box, in this order.
  virtual void SetCategoryItems(const std::vector<std::string>& names) = 0;
  // The category box and the notes box follow `source`.
  virtual void BindCategoryAndNotes(vlm::TVLMDataSource* source) = 0;
  virtual void SetStateLabel(const std::string& text) = 0;

  // Keeps the window above all other windows.
  virtual void SetStayOnTop() = 0;
  // Shows the window modally; returns once it has closed (a fake returns at once).
  virtual void ShowModal() = 0;
  virtual void Close() = 0;
  // Moves the window behind others, so that a question asked now is seen.
  virtual void SendToBack() = 0;
  // Brings the window back to the front.
  virtual void BringToFront() = 0;

  // A question box above all windows, with the question icon; true for Yes.
  virtual bool AskConfirm(const std::string& text, const std::string& caption) = 0;
  // An information box with Yes and No; true for Yes.
  virtual bool AskYesNoInformation(const std::string& text) = 0;
};

}  // namespace brindle
