// Errors raised inside a data-aware control's reaction to the user (a refused Edit, a value the
// field will not take, a failed Post when the grid moves on) cannot travel through Qt's event
// loop: they are caught here and shown in an error box over the control, or handed to the
// handler the program (or a test) installed.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace brindle::qt {

using TDataAwareErrorHandler = std::function<void(QWidget* owner, const std::string& message)>;

// Replaces the error box; an empty handler brings the box back. Returns the previous handler.
TDataAwareErrorHandler SetDataAwareErrorHandler(TDataAwareErrorHandler handler);

// Runs `step`; an exception is reported and the result is false.
bool RunGuarded(QWidget* owner, const std::function<bool()>& step);

}  // namespace brindle::qt
