// The record editor: opening, binding, the state label, the navigator's guard, generating a
// password and closing with "Done".

#include "app/form_add.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <vector>

#include "app/form_main.h"
#include "app/password_generator.h"
#include "dataset/field.h"

namespace brindle {
namespace {

constexpr std::string_view kFieldPasses = "passes";
constexpr std::string_view kFieldCatName = "catName";

}  // namespace

std::string_view StateLabelText(vlm::TVLMDataSetState state) {
  switch (state) {
    case vlm::TVLMDataSetState::Browse:
      return kEditorBrowsing;
    case vlm::TVLMDataSetState::Edit:
      return kEditorEditing;
    case vlm::TVLMDataSetState::Insert:
      return kEditorInserting;
    default:
      return {};
  }
}

double TodayDateNumber() {
  using namespace std::chrono;
  const time_t now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  const year_month_day today{year{local.tm_year + 1900},
                             month{static_cast<unsigned>(local.tm_mon + 1)},
                             day{static_cast<unsigned>(local.tm_mday)}};
  const sys_days epoch = year_month_day{year{1899}, December, day{30}};
  return static_cast<double>((sys_days{today} - epoch).count());
}

void SetNewRecordDefaults(vlm::TVLMDataSet& record) {
  record.FieldByName("DateCreated").SetAsDateTime(TodayDateNumber());
  record.FieldByName("active").SetAsBoolean(true);
}

TformAdd::TformAdd(TFormMain& main) : main_(main) {}

TformAdd::~TformAdd() {
  // The record list's source outlives the editor and tells of its last state change as it
  // goes; the main window's handler must not reach a destroyed editor then.
  main_.dbSource2().OnStateChange = nullptr;
  if (view_ != nullptr) {
    view_->BindEditControls(nullptr);
    view_->BindCategoryAndNotes(nullptr);
  }
}

bool TformAdd::Editing() const {
  const vlm::TVLMDataSetState state = main_.dbSQL().State();
  return state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert;
}

void TformAdd::Open(bool aboveAll) {
  if (open_ || !main_.dbSQL().Active()) return;
  // A new window each time; the last one has closed and left its handlers long ago.
  view_ = main_.View().CreateAddView(*this);
  if (aboveAll) view_->SetStayOnTop();
  BindEditorControls();
  open_ = true;
  main_.View().Hide();
  FormShow();
  view_->ShowModal();
}

void TformAdd::BindEditorControls() {
  view_->BindEditControls(&main_.dbSource2());
  vlm_query_cat_.Close();
  vlm_query_cat_.SetDatabaseName(main_.db2().DatabaseName());
  vlm_query_cat_.ClearSQL();
  vlm_query_cat_.AddSQL(kCategoryListSql);
  vlm_query_cat_.Open();
  std::vector<std::string> names;
  vlm::TVLMField& catName = vlm_query_cat_.FieldByName(kFieldCatName);
  for (vlm_query_cat_.First(); !vlm_query_cat_.Eof(); vlm_query_cat_.Next())
    names.push_back(catName.AsString());
  view_->SetCategoryItems(names);
  view_->BindCategoryAndNotes(&main_.dbSource2());
}

void TformAdd::FormShow() {
  view_->SetStateLabel(std::string(kEditorBrowsing));
}

void TformAdd::RecordListStateChanged(vlm::TVLMDataSetState state) {
  if (!open_) return;
  const std::string_view text = StateLabelText(state);
  if (!text.empty()) view_->SetStateLabel(std::string(text));
}

bool TformAdd::dbNavBeforeAction(TNavAction action) {
  if ((action == TNavAction::Insert || action == TNavAction::Delete) && Editing()) return false;
  if (action == TNavAction::Delete)
    return view_->AskConfirm(std::string(kEditorDeleteQuestion),
                             std::string(kEditorConfirmCaption));
  return true;
}

void TformAdd::lmd_sbtn_passgenClick() {
  vlm::TVLMQuery& list = main_.dbSQL();
  if (!list.Active()) return;
  std::string password = GenerateRandomPassword(main_.Settings(), main_.Messages(),
                                                main_.Settings().ReadPasswordLength());
  // The generator has said what went wrong; the record stays as it was.
  if (password.empty()) return;
  try {
    if (!Editing()) {
      if (list.IsEmpty()) {
        list.Insert();
      } else {
        list.Edit();
      }
    }
    list.FieldByName(kFieldPasses).SetAsString(password);
  } catch (...) {
    std::fill(password.begin(), password.end(), '\0');
    throw;
  }
  std::fill(password.begin(), password.end(), '\0');
}

void TformAdd::BitBtnCloseEditClick() {
  if (!open_) return;
  vlm::TVLMQuery& list = main_.dbSQL();
  if (list.Active() && Editing()) {
    view_->SendToBack();
    const bool save = view_->AskYesNoInformation(std::string(kEditorSaveQuestion));
    try {
      if (save) {
        list.Post();
      } else {
        list.Cancel();
      }
    } catch (const std::exception& error) {
      // The record stays pending, so the user can complete or undo it.
      view_->BringToFront();
      main_.Messages().ShowError(error.what());
      return;
    }
  }
  // Hidden boxes no longer follow the record list.
  view_->BindEditControls(nullptr);
  view_->BindCategoryAndNotes(nullptr);
  open_ = false;
  view_->Close();
  main_.View().Show();
}

}  // namespace brindle
