// The engine's own dialogs (the password dialog, the repair and conversion questions, the wait
// window) go through this small interface, so the library itself never shows anything. A front
// end installs an implementation with SetEngineHooks; without one, every question is answered
// as in silent mode (no password, no repair) and nothing is shown.
#pragma once

#include <memory>
#include <string>

namespace vlm {

class TVLMEngineHooks {
 public:
  virtual ~TVLMEngineHooks() = default;
  // "Database authentication" dialog, label "Password:". True with the typed text on OK.
  virtual bool AskPassword(std::string& password) = 0;
  // A Yes/No question, such as "Database file was not correctly closed last time. Do you want
  // to repair it?". True for Yes.
  virtual bool AskYesNo(const std::string& question) = 0;
  // An information or warning text.
  virtual void ShowMessage(const std::string& text) = 0;
  // The wait window: shown with a caption, moved with a percentage (false when the user
  // pressed its Cancel button), and closed.
  virtual void BeginWait(const std::string& caption) = 0;
  virtual bool ProgressWait(int percentDone) = 0;
  virtual void EndWait() = 0;
};

// The installed hooks, or nullptr.
std::shared_ptr<TVLMEngineHooks> EngineHooks();
void SetEngineHooks(std::shared_ptr<TVLMEngineHooks> hooks);

}  // namespace vlm
