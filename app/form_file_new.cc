// The new-password-file window's checks, the creation of the file and the reminder.

#include "app/form_file_new.h"

#include <filesystem>
#include <system_error>

#include "app/form_main.h"
#include "app/password_file.h"
#include "app/sealing.h"
#include "engine/file/exception.h"
#include "engine/file/secure_wipe.h"

namespace brindle {
namespace {

bool IsExistingFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Wipes a local copy of a password when it leaves scope.
class TWipeOnExit {
 public:
  explicit TWipeOnExit(std::string& text) : text_(text) {}
  ~TWipeOnExit() { vlm::SecureWipe(text_); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace

bool IsValidPasswordFileName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

void TFormFileNew::FormCreate() {
  view_->SetHeaderCaption(std::string(kFileNewHeader));
}

void TFormFileNew::BitBtnCreateDbClick() {
  TMessageView& messages = host_.Messages();
  const std::string folder = view_->FolderText();
  if (folder.empty()) {
    messages.ShowInformation(std::string(kSelectPathFirst));
    view_->FocusFolder();
    return;
  }
  if (!IsExistingFolder(folder)) {
    messages.ShowInformation(std::string(kPathDoesNotExist));
    view_->FocusFolder();
    return;
  }
  const std::string name = view_->DbName();
  if (name.empty()) {
    messages.ShowInformation(std::string(kTypeFileNameFirst));
    view_->FocusName();
    return;
  }
  // The name is joined to the folder below: anything that would lead out of the folder or is
  // not a plain file name is refused before it reaches the file system.
  if (!IsValidPasswordFileName(name)) {
    messages.ShowInformation(std::string(kInvalidFileName));
    view_->FocusName();
    return;
  }
  std::string password = view_->Password();
  TWipeOnExit wipePassword(password);
  if (password.empty()) {
    messages.ShowInformation(std::string(kEnterMasterPassword));
    view_->FocusPassword();
    return;
  }
  std::string confirmation = view_->Confirmation();
  TWipeOnExit wipeConfirmation(confirmation);
  if (confirmation.empty()) {
    messages.ShowInformation(std::string(kConfirmMasterPassword));
    view_->FocusConfirmation();
    return;
  }
  if (password != confirmation) {
    messages.ShowError(std::string(kPasswordsDontMatch));
    return;
  }
  const std::string path = (std::filesystem::path(folder) / (name + ".vlm")).string();
  view_->SetHeaderCaption(name);
  if (PathExists(path)) {
    messages.ShowInformation(std::string(kFileNameExists));
    return;
  }
  try {
    CreatePasswordFile(path, password);
  } catch (const EPasswordFileExists&) {
    // The name was taken after the check above.
    messages.ShowInformation(std::string(kFileNameExists));
    return;
  } catch (const std::exception& e) {
    // Nothing of the current file or the settings has changed yet.
    messages.ShowError(e.what());
    return;
  }
  view_->Close();
  host_.OpenCreatedFile(path, password);
}

void TFormFileNew::BitBtnCancelClick() {
  view_->Close();
}

void TFormFileNew::FormClose() {
  host_.FileNewClosed();
}

void TFormConfirm::Execute(const std::string& reminder) {
  view_.SetReminder(reminder);
  view_.ShowModal();
}

}  // namespace brindle
