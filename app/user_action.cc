// The user-action wrapper: abandoned actions end silently, failed ones in an error box.

#include "app/user_action.h"

#include <exception>

namespace brindle {

bool RunUserAction(TMessageView& messages, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const EAbandonAction&) {
    return false;
  } catch (const std::exception& e) {
    messages.ShowError(e.what());
    return false;
  }
}

}  // namespace brindle
