// Running one user action (a menu item, a button) so that its failures end it cleanly.
//
// Every handler the window system calls goes through RunUserAction. An exception ends the
// action where it was raised, so nothing after the failing step runs; the wrapper then shows
// its message in an error box. EAbandonAction is the exception for "stop here, the user has
// already been told": the wrapper swallows it without a message. It is how the open routine
// ends the action that chose a foreign file after it showed its own error box.
#pragma once

#include <functional>
#include <stdexcept>

#include "app/ui/message_view.h"

namespace brindle {

class EAbandonAction : public std::runtime_error {
 public:
  EAbandonAction() : std::runtime_error("Operation abandoned") {}
};

// Runs the action; returns true when it ran to its end, false when it was abandoned or failed
// (a failure having been shown through `messages`).
bool RunUserAction(TMessageView& messages, const std::function<void()>& action);

}  // namespace brindle
