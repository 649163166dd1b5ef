// The password generator options window on Qt: a modal dialog centred on the main window and
// kept above other windows, with the header, the length spin box (4 to 30, no pasting), the
// four class check boxes and "Ok". It owns its logic (TFormGenOptions), which fills it on
// creation and stores and closes it on "Ok". Esc closes it without storing.
#pragma once

#include <QDialog>
#include <array>

#include "app/form_gen_options.h"
#include "app/ui/gen_options_view.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brindle {
class TMessageView;
class TSettings;
}  // namespace brindle

namespace brindle::qt {

inline constexpr char kGenOptionsCaption[] = "Random Password Generator";
inline constexpr char kGenOptionsHeader[] = "Password Generator Options";

class TGenOptionsWindow : public QDialog, public TGenOptionsView {
 public:
  TGenOptionsWindow(TSettings& settings, TMessageView& messages, QWidget* parent);

  // TGenOptionsView.
  void SetClassChecked(TGenClassBox box, bool checked) override;
  bool ClassChecked(TGenClassBox box) const override;
  void SetPasswordLength(int32_t length) override;
  int32_t PasswordLength() const override;
  void Close() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMessageView& messages_;
  TFormGenOptions form_;
  QSpinBox* nxSpinEdit1_ = nullptr;
  std::array<QCheckBox*, kGenClassCount> boxes_{};
  QPushButton* bitBtnCommit_ = nullptr;
};

}  // namespace brindle::qt
