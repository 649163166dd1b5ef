// Opening a web address with the desktop's default handler, as the window logic sees it.
//
// The logic decides what may be opened (see web_address.h); the view only hands the text on.
// Tests pass a fake that records every address it was given.
#pragma once

#include <string>

namespace brindle {

class TBrowserView {
 public:
  virtual ~TBrowserView() = default;
  // Opens `address` in the default browser; reports nothing when the desktop cannot.
  virtual void OpenAddress(const std::string& address) = 0;
};

}  // namespace brindle
