// TDBNavigator: a row of buttons that move through and edit the dataset of a data source
// (first, prior, next, last, insert, delete, edit, post, cancel, refresh). Each button is
// enabled only when its action makes sense in the dataset's current state. A hook runs before
// every action and may refuse it; the navigator can ask before deleting.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QToolButton;

namespace vlm {
class TVLMDataSource;
}

namespace brindle::qt {

enum class TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh,
};
inline constexpr int kNavigateBtnCount = 10;

class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  vlm::TVLMDataSource* DataSource() const;
  void SetDataSource(vlm::TVLMDataSource* source);

  // The buttons shown, in the fixed order of TNavigateBtn; all of them at first.
  void SetVisibleButtons(const std::vector<TNavigateBtn>& buttons);
  void SetHint(TNavigateBtn button, const QString& hint);
  QToolButton* Button(TNavigateBtn button) const;

  // Whether delete asks first (OnConfirmDelete, or a question box when that is empty).
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool confirm) { confirmDelete_ = confirm; }

  // Does what clicking `button` does: the hook, the confirmation, then the action. Errors are
  // reported like those of the other data-aware controls. Returns whether the action ran.
  bool BtnClick(TNavigateBtn button);

  // Runs before each action; false refuses it, silently.
  std::function<bool(TNavigateBtn button)> BeforeAction;
  // Asked before a delete when ConfirmDelete is set; true deletes.
  std::function<bool()> OnConfirmDelete;
  // After an action ran without error.
  std::function<void(TNavigateBtn button)> OnClick;

  // Enables each button for the dataset's current state.
  void UpdateButtons();

 private:
  class TLink;
  bool ConfirmedByUser();
  void Perform(TNavigateBtn button);

  std::unique_ptr<TLink> link_;
  std::array<QToolButton*, kNavigateBtnCount> buttons_{};
  bool confirmDelete_ = true;
};

}  // namespace brindle::qt
