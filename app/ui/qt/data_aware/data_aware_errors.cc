// Reporting the errors of data-aware controls.

#include "app/ui/qt/data_aware/data_aware_errors.h"

#include <exception>

#include "app/ui/qt/message_box.h"

namespace brindle::qt {
namespace {

// A function-local static, built on first use and empty until SetDataAwareErrorHandler installs a
// handler.
TDataAwareErrorHandler& Handler() {
  static TDataAwareErrorHandler handler;
  return handler;
}

// An installed handler takes the message in place of the error box.
void Report(QWidget* owner, const std::string& message) {
  if (Handler()) {
    Handler()(owner, message);
    return;
  }
  TQtMessageView(owner).ShowError(message);
}

}  // namespace

TDataAwareErrorHandler SetDataAwareErrorHandler(TDataAwareErrorHandler handler) {
  TDataAwareErrorHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

// A step that returns false and a step that throws both give false, so callers see a refusal and a
// failure alike.
bool RunGuarded(QWidget* owner, const std::function<bool()>& step) {
  try {
    return step();
  } catch (const std::exception& error) {
    Report(owner, error.what());
  } catch (...) {
    Report(owner, "Unknown error");
  }
  return false;
}

}  // namespace brindle::qt
