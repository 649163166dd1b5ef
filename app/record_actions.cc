// The quick actions on the current record: copying fields and cells, opening the address, the
// details hint, and emptying the clipboard after a copy when the settings ask for it.

#include "app/record_actions.h"

#include <optional>

#include "app/form_main.h"
#include "app/settings.h"
#include "app/ui/browser_view.h"
#include "app/ui/clipboard_view.h"
#include "app/ui/main_view.h"
#include "app/web_address.h"
#include "dataset/data_set.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace brindle {

// One toolbar copy: the field asked for (looked up without regard to letter case), the status
// texts, and whether the value is a secret.
struct TRecordActions::TFieldCopy {
  std::string_view field;
  std::string_view copiedText;
  std::string_view emptyText;
  bool secret = false;
  bool open = false;
};

namespace {

constexpr std::string_view kLineEnd = "\n\r";
constexpr int kPasswordColumn = 3;

// A copy of a secret that wipes itself.
class TWipedText {
 public:
  TWipedText() = default;
  ~TWipedText() { vlm::SecureWipe(text_); }
  TWipedText(const TWipedText&) = delete;
  TWipedText& operator=(const TWipedText&) = delete;
  std::string& Text() { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string RecordDetailsText(std::string_view category, std::string_view itemName,
                              std::string_view userName, std::string_view url) {
  std::string text;
  for (const auto& [label, value] : {std::pair{std::string_view("Category : "), category},
                                     std::pair{std::string_view("Item Name: "), itemName},
                                     std::pair{std::string_view("User Name: "), userName},
                                     std::pair{std::string_view("URL      : "), url}}) {
    text += label;
    text += value;
    text += kLineEnd;
  }
  return text;
}

TRecordActions::TRecordActions(TMainView& view, TSettings& settings, vlm::TVLMDataSet& records)
    : view_(view), settings_(settings), records_(records) {}

TRecordActions::~TRecordActions() {
  // The timer's callback points here.
  if (timerRunning_) view_.Clipboard().StopClearTimer();
  vlm::SecureWipe(copied_);
}

void TRecordActions::CopyUserName() {
  CopyField({"username", kUserNameCopied, kUserNameEmpty, false, false});
}

void TRecordActions::CopyPassword() {
  CopyField({"passes", kPasswordCopied, kPasswordEmpty, true, false});
}

void TRecordActions::CopyAndOpenUrl() {
  CopyField({"URL", kUrlCopied, kUrlEmpty, false, true});
}

void TRecordActions::CopyField(const TFieldCopy& copy) {
  TWipedText value;
  try {
    const vlm::TVLMField& field = records_.FieldByName(copy.field);
    if (!field.IsNull()) value.Text() = field.AsString();
  } catch (const vlm::EDatabaseError& e) {
    view_.SetStatusText(kStatusPanelMessage, e.what());
    return;
  } catch (const vlm::EVLMException& e) {
    view_.SetStatusText(kStatusPanelMessage, e.what());
    return;
  } catch (const vlm::EVLMEngineError& e) {
    view_.SetStatusText(kStatusPanelMessage, e.what());
    return;
  }
  if (value.Text().empty()) {
    view_.SetStatusText(kStatusPanelMessage, std::string(copy.emptyText));
    return;
  }
  PutOnClipboard(value.Text(), copy.secret);
  view_.SetStatusText(kStatusPanelMessage, std::string(copy.copiedText));
  if (!copy.open) return;
  // The field holds whatever was typed: only web and ftp addresses reach the browser.
  if (std::optional<std::string> address = BrowserAddress(value.Text())) {
    view_.Browser().OpenAddress(*address);
  } else {
    view_.SetStatusText(kStatusPanelMessage, std::string(kAddressRefused));
  }
}

std::string TRecordActions::CurrentText(std::string_view field) const {
  if (!records_.Active() || records_.IsEmpty()) return {};
  const vlm::TVLMField* found = records_.FindField(field);
  if (found == nullptr || found->IsNull()) return {};
  return found->AsString();
}

void TRecordActions::CopyCell(int position) {
  if (position < 0 || position >= static_cast<int>(kRecordGridColumns.size())) return;
  const std::string_view field = kRecordGridColumns[static_cast<size_t>(position)].field;
  if (field.empty()) return;
  TWipedText value;
  value.Text() = CurrentText(field);
  if (value.Text().empty()) return;
  // The password column may show stars; the stored password is what goes on the clipboard.
  const bool password = position == kPasswordColumn;
  PutOnClipboard(value.Text(), password);
  view_.SetStatusText(kStatusPanelFile, password ? std::string(kPasswordCellCopied)
                                                 : value.Text() + std::string(kCellCopiedSuffix));
}

void TRecordActions::ShowDetails() {
  if (!records_.Active() || records_.IsEmpty()) return;
  view_.ShowHintAtMouse(RecordDetailsText(
      CurrentText(kRecordGridColumns[0].field), CurrentText(kRecordGridColumns[1].field),
      CurrentText(kRecordGridColumns[2].field), CurrentText(kRecordGridColumns[4].field)));
}

void TRecordActions::PutOnClipboard(const std::string& text, bool secret) {
  TClipboardView& clipboard = view_.Clipboard();
  clipboard.SetText(text, secret);
  vlm::SecureWipe(copied_);
  copied_.clear();
  const int32_t seconds = settings_.Ini().ReadInteger(kSectionMisc, kKeyClipboardClearSeconds, 0);
  if (seconds <= 0) {
    if (timerRunning_) clipboard.StopClearTimer();
    timerRunning_ = false;
    return;
  }
  copied_ = text;
  timerRunning_ = true;
  clipboard.StartClearTimer(seconds, [this] { ClearTimerFired(); });
}

void TRecordActions::ClearTimerFired() {
  timerRunning_ = false;
  TClipboardView& clipboard = view_.Clipboard();
  TWipedText now;
  now.Text() = clipboard.Text();
  // Whatever the user copied since, from here or elsewhere, stays.
  if (!copied_.empty() && now.Text() == copied_) clipboard.Clear();
  vlm::SecureWipe(copied_);
  copied_.clear();
}

}  // namespace brindle
