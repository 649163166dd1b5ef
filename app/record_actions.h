// The main window's quick actions on the current record of the record list: copying the user
// name, the password, the address or one grid cell to the clipboard, opening the address in
// the browser, and the short summary of the record in a pop-up hint. They read field values
// only and never change the password file; what happened shows in the status bar.
//
// Beyond copying, a password (from the password field or the password column) goes to the
// clipboard marked secret, and when `misc`/`ClipboardClearSeconds` is above 0 the clipboard is
// emptied that many seconds after a copy, provided it still holds exactly what was copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vlm {
class TVLMDataSet;
}

namespace brindle {

class TMainView;
class TSettings;

inline constexpr std::string_view kUserNameCopied = "User Name Copied to Clipboard";
inline constexpr std::string_view kUserNameEmpty = "User Name Contains no Value";
inline constexpr std::string_view kPasswordCopied = "Password Copied to Clipboard";
inline constexpr std::string_view kPasswordEmpty = "Password Contains no Value";
inline constexpr std::string_view kUrlCopied = "URL Copied to Clipboard";
inline constexpr std::string_view kUrlEmpty = "URL Contains no Value";
inline constexpr std::string_view kPasswordCellCopied = "Password Copied";
inline constexpr std::string_view kCellCopiedSuffix = " copied to clipboard";

// Seconds after a copy until the clipboard is emptied; 0 (the default) or less: never.
inline constexpr std::string_view kKeyClipboardClearSeconds = "ClipboardClearSeconds";

// The record summary: four labelled lines, each ended by a line feed and a carriage return.
std::string RecordDetailsText(std::string_view category, std::string_view itemName,
                              std::string_view userName, std::string_view url);

class TRecordActions {
 public:
  // `records` is the record list the grid shows.
  TRecordActions(TMainView& view, TSettings& settings, vlm::TVLMDataSet& records);
  ~TRecordActions();
  TRecordActions(const TRecordActions&) = delete;
  TRecordActions& operator=(const TRecordActions&) = delete;

  // The toolbar's "Copy User", "Copy Pass" and "Url" (which also opens the address). An empty
  // field is reported in status panel 1 and leaves the clipboard alone; a database error while
  // reading shows its message there; any other error is raised.
  void CopyUserName();
  void CopyPassword();
  void CopyAndOpenUrl();
  // "Copy cell content" on the grid column at `position` (kRecordGridColumns) of the current
  // record: the stored value, also of the masked password column. Empty cells do nothing.
  void CopyCell(int position);
  // "View details": the summary of the current record at the mouse position.
  void ShowDetails();

 private:
  struct TFieldCopy;
  void CopyField(const TFieldCopy& copy);
  // Puts `text` on the clipboard and, when the settings ask for it, starts the clear timer.
  void PutOnClipboard(const std::string& text, bool secret);
  void ClearTimerFired();
  // The text of `field` in the current record; empty when it is null or there is no record.
  std::string CurrentText(std::string_view field) const;

  TMainView& view_;
  TSettings& settings_;
  vlm::TVLMDataSet& records_;
  // What the last copy put on the clipboard, kept only while the clear timer runs.
  std::string copied_;
  bool timerRunning_ = false;
};

}  // namespace brindle
