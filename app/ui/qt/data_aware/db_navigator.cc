// The data-aware navigator: its buttons, their enabling by the dataset's state, and the actions.

#include "app/ui/qt/data_aware/db_navigator.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>

#include "app/ui/qt/data_aware/data_aware_errors.h"
#include "dataset/data_source.h"

namespace brindle::qt {
namespace {

// One button's object name, glyph text and tooltip.
struct TButtonLook {
  const char* name;
  QString text;
  const char* hint;
};

// Text glyphs rather than theme icons, so the buttons read the same on every desktop.
const std::array<TButtonLook, kNavigateBtnCount>& Looks() {
  // The entries must follow the order of TNavigateBtn, because the constructor pairs entry i with
  // the button whose value is i. The array holds kNavigateBtnCount entries.
  static const std::array<TButtonLook, kNavigateBtnCount> looks = {{
      {"nbFirst", QStringLiteral("\u23EE"), "First record"},
      {"nbPrior", QStringLiteral("\u25C0"), "Prior record"},
      {"nbNext", QStringLiteral("\u25B6"), "Next record"},
      {"nbLast", QStringLiteral("\u23ED"), "Last record"},
      {"nbInsert", QStringLiteral("+"), "Insert record"},
      {"nbDelete", QStringLiteral("\u2212"), "Delete record"},
      {"nbEdit", QStringLiteral("\u270E"), "Edit record"},
      {"nbPost", QStringLiteral("\u2714"), "Post edit"},
      {"nbCancel", QStringLiteral("\u2716"), "Cancel edit"},
      {"nbRefresh", QStringLiteral("\u21BB"), "Refresh data"},
  }};
  return looks;
}

// buttons_ and Looks() are indexed by the enum's underlying value, from nbFirst at 0 to nbRefresh
// at 9.
int Index(TNavigateBtn button) {
  return static_cast<int>(button);
}

}  // namespace

// Follows the data source, so the buttons change with the state and the position.
class TDBNavigator::TLink final : public vlm::TVLMDataLink {
 public:
  explicit TLink(TDBNavigator& owner) : owner_(owner) {}
  // The link leaves its source before it is destroyed, so the source holds no link to a dead
  // object.
  ~TLink() override { SetSource(nullptr); }
  TLink(const TLink&) = delete;
  TLink& operator=(const TLink&) = delete;

  vlm::TVLMDataSource* Source() const { return source_; }
  void SetSource(vlm::TVLMDataSource* source) {
    // Setting the same source again does nothing, which avoids a second AddLink. Otherwise the old
    // source is left before the new one is joined.
    if (source == source_) return;
    if (source_ != nullptr) source_->RemoveLink(this);
    source_ = source;
    if (source_ != nullptr) source_->AddLink(this);
  }

  void StateChanged(vlm::TVLMDataSetState) override { owner_.UpdateButtons(); }
  // Only a whole-record change (null field) can change the position or emptiness. A single field's
  // new value leaves the buttons as they are.
  void DataChanged(vlm::TVLMField* field) override {
    if (field == nullptr) owner_.UpdateButtons();
  }

 private:
  TDBNavigator& owner_;
  vlm::TVLMDataSource* source_ = nullptr;
};

TDBNavigator::TDBNavigator(QWidget* parent)
    : QWidget(parent), link_(std::make_unique<TLink>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  for (int i = 0; i < kNavigateBtnCount; ++i) {
    const TButtonLook& look = Looks()[static_cast<size_t>(i)];
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(look.name));
    button->setText(look.text);
    button->setToolTip(QString::fromLatin1(look.hint));
    button->setMinimumSize(28, 25);
    // Each button expands horizontally, so the buttons share the navigator's width.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto which = static_cast<TNavigateBtn>(i);
    // Each button captures its own enum value, so a click goes through the same BtnClick that code
    // can call.
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(button);
    buttons_[static_cast<size_t>(i)] = button;
  }
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

vlm::TVLMDataSource* TDBNavigator::DataSource() const {
  return link_->Source();
}

void TDBNavigator::SetDataSource(vlm::TVLMDataSource* source) {
  link_->SetSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(const std::vector<TNavigateBtn>& buttons) {
  // Every button is hidden first, so any button not in the list ends up hidden. The row keeps the
  // layout's order whatever the list's order.
  for (QToolButton* button : buttons_) button->setVisible(false);
  for (TNavigateBtn button : buttons) Button(button)->setVisible(true);
}

void TDBNavigator::SetHint(TNavigateBtn button, const QString& hint) {
  Button(button)->setToolTip(hint);
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
  // at() throws std::out_of_range for a value outside the array.
  return buttons_.at(static_cast<size_t>(Index(button)));
}

void TDBNavigator::UpdateButtons() {
  vlm::TVLMDataSource* source = link_->Source();
  vlm::TVLMDataSet* dataSet = source == nullptr ? nullptr : source->DataSet();
  // A disabled source counts as inactive even when its dataset is open.
  const bool active = dataSet != nullptr && dataSet->Active() && source->Enabled();
  const vlm::TVLMDataSetState state = active ? dataSet->State() : vlm::TVLMDataSetState::Inactive;
  const bool editing =
      state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert;
  const bool canModify = active && !dataSet->ReadOnly();
  const bool browsing = active && !editing;
  // Position and emptiness default to true when inactive, so they matter only for an active
  // dataset.
  const bool atStart = !active || dataSet->Bof();
  const bool atEnd = !active || dataSet->Eof();
  const bool empty = !active || dataSet->IsEmpty();

  // For example, on a writable dataset in Insert state the four moves and Edit are off, while
  // Insert, Delete (unless the dataset is empty), Post, Cancel and Refresh are on. When inactive,
  // every button is off.
  auto set = [this](TNavigateBtn button, bool enabled) { Button(button)->setEnabled(enabled); };
  set(TNavigateBtn::nbFirst, browsing && !atStart);
  set(TNavigateBtn::nbPrior, browsing && !atStart);
  set(TNavigateBtn::nbNext, browsing && !atEnd);
  set(TNavigateBtn::nbLast, browsing && !atEnd);
  set(TNavigateBtn::nbInsert, canModify);
  set(TNavigateBtn::nbDelete, canModify && !empty);
  set(TNavigateBtn::nbEdit, canModify && !editing && !empty);
  set(TNavigateBtn::nbPost, canModify && editing);
  set(TNavigateBtn::nbCancel, canModify && editing);
  set(TNavigateBtn::nbRefresh, active);
}

bool TDBNavigator::ConfirmedByUser() {
  // A set OnConfirmDelete replaces the question box entirely. The box defaults to No, so Enter
  // alone does not delete.
  if (OnConfirmDelete) return OnConfirmDelete();
  return QMessageBox::question(this, QString(), QStringLiteral("Delete record?"),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

bool TDBNavigator::BtnClick(TNavigateBtn button) {
  vlm::TVLMDataSource* source = link_->Source();
  // Nothing runs and the result is false without an open dataset, before any hook is asked.
  // Whether the button is enabled is not checked, so a call from code can run an action whose
  // button is disabled.
  if (source == nullptr || source->DataSet() == nullptr || !source->DataSet()->Active())
    return false;
  // A refusal by BeforeAction, a declined confirmation and an exception all give false. Only a
  // false from BeforeAction or the confirmation passes silently; a thrown error is reported over
  // the navigator.
  const bool ran = RunGuarded(this, [&] {
    if (BeforeAction && !BeforeAction(button)) return false;
    if (button == TNavigateBtn::nbDelete && confirmDelete_ && !ConfirmedByUser()) return false;
    Perform(button);
    return true;
  });
  // Runs whatever the outcome, so the buttons follow the state the action left, even after an
  // error. OnClick fires only when the action ran.
  UpdateButtons();
  if (ran && OnClick) OnClick(button);
  return ran;
}

void TDBNavigator::Perform(TNavigateBtn button) {
  // BtnClick has already checked the source and its open dataset, which this dereference relies
  // on.
  vlm::TVLMDataSet& dataSet = *link_->Source()->DataSet();
  switch (button) {
    case TNavigateBtn::nbFirst:
      dataSet.First();
      break;
    case TNavigateBtn::nbPrior:
      dataSet.Prior();
      break;
    case TNavigateBtn::nbNext:
      dataSet.Next();
      break;
    case TNavigateBtn::nbLast:
      dataSet.Last();
      break;
    case TNavigateBtn::nbInsert:
      dataSet.Insert();
      break;
    case TNavigateBtn::nbDelete:
      dataSet.Delete();
      break;
    case TNavigateBtn::nbEdit:
      dataSet.Edit();
      break;
    case TNavigateBtn::nbPost:
      dataSet.Post();
      break;
    case TNavigateBtn::nbCancel:
      dataSet.Cancel();
      break;
    case TNavigateBtn::nbRefresh:
      dataSet.Refresh();
      break;
  }
}

}  // namespace brindle::qt
