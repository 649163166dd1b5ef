// The file dialogs as the window logic sees them, with the options the windows ask for.
#pragma once

#include <string>

namespace brindle {

struct TOpenDialogOptions {
  std::string filter;            // "Description|*.ext" pairs, as the windows name them
  std::string defaultExtension;  // added to a typed name without one
  bool hideReadOnly = true;      // no "open read-only" box
  bool fileMustExist = true;     // the path and the file must exist
};

class TFileDialogView {
 public:
  virtual ~TFileDialogView() = default;
  // True with the chosen full path when the user confirmed a file.
  virtual bool ExecuteOpen(const TOpenDialogOptions& options, std::string& fileName) = 0;
};

}  // namespace brindle
