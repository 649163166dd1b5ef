// The password generator options window as its logic sees it: four class check boxes, the
// length spin box and closing the window. The Qt window limits the spin box to whole numbers
// of kMinGeneratedLengthOption to kMaxGeneratedLengthOption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle {

inline constexpr int32_t kMinGeneratedLengthOption = 4;
inline constexpr int32_t kMaxGeneratedLengthOption = 30;

// The check boxes, in the order of the stored class flags.
enum class TGenClassBox : size_t {
  chkboxCaseUpper = 0,
  chkboxCaseLower = 1,
  chkboxAlpha = 2,  // digits
  chkboxSpecial = 3,
};
inline constexpr size_t kGenClassCount = 4;

class TGenOptionsView {
 public:
  virtual ~TGenOptionsView() = default;

  virtual void SetClassChecked(TGenClassBox box, bool checked) = 0;
  virtual bool ClassChecked(TGenClassBox box) const = 0;
  // NxSpinEdit1.
  virtual void SetPasswordLength(int32_t length) = 0;
  virtual int32_t PasswordLength() const = 0;
  // Closes the window; its owner forgets it.
  virtual void Close() = 0;
};

}  // namespace brindle
