// The link between one data-aware control and a field of a data source.

#include "app/ui/qt/data_aware/field_data_link.h"

#include "dataset/data_set.h"
#include "dataset/field.h"

namespace brindle::qt {

// Unregisters, so the source no longer calls into a destroyed link.
TFieldDataLink::~TFieldDataLink() {
  if (source_ != nullptr) source_->RemoveLink(this);
}

void TFieldDataLink::SetDataSource(vlm::TVLMDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) source_->RemoveLink(this);
  source_ = source;
  if (source_ != nullptr) source_->AddLink(this);
  // A change of source drops any unwritten value. The control then learns whether it may modify
  // before it is shown the new value.
  modified_ = false;
  if (OnStateChange) OnStateChange();
  ShowValue();
}

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  modified_ = false;
  if (OnStateChange) OnStateChange();
  ShowValue();
}

vlm::TVLMField* TFieldDataLink::Field() const {
  // Null when there is no source, no field name, no dataset or an inactive dataset; otherwise
  // whatever FindField returns.
  if (source_ == nullptr || fieldName_.empty()) return nullptr;
  vlm::TVLMDataSet* dataSet = source_->DataSet();
  if (dataSet == nullptr || !dataSet->Active()) return nullptr;
  return dataSet->FindField(fieldName_);
}

bool TFieldDataLink::Editing() const {
  const vlm::TVLMDataSetState state =
      source_ == nullptr ? vlm::TVLMDataSetState::Inactive : source_->State();
  return state == vlm::TVLMDataSetState::Edit || state == vlm::TVLMDataSetState::Insert;
}

// Requires a writable field that is not auto-increment, in a writable dataset. The dataset must
// then already be editing, or the source's AutoEdit must let typing start Edit.
bool TFieldDataLink::CanModify() const {
  vlm::TVLMField* field = Field();
  if (field == nullptr || field->ReadOnly() || field->DataType() == vlm::ftAutoInc) return false;
  if (field->DataSet().ReadOnly()) return false;
  return Editing() || source_->AutoEdit();
}

bool TFieldDataLink::Edit() {
  if (!CanModify()) return false;
  if (Editing()) return true;
  // Starting Edit tells every link of the source; the control that starts it keeps what the
  // user typed.
  writing_ = true;
  try {
    const bool started = source_->Edit();
    writing_ = false;
    return started;
  } catch (...) {
    writing_ = false;
    throw;
  }
}

void TFieldDataLink::UpdateRecord() {
  // Acts only on a modified value. If the field is gone or the dataset no longer edits, the value
  // is dropped.
  if (!modified_) return;
  vlm::TVLMField* field = Field();
  if (field == nullptr || !Editing()) {
    modified_ = false;
    return;
  }
  // The control writes under writing_, so the field's own change notice does not show the value
  // again. If the write throws, modified_ stays set and the value is tried again on the next
  // update.
  writing_ = true;
  try {
    if (OnUpdateData) OnUpdateData();
  } catch (...) {
    writing_ = false;
    throw;
  }
  writing_ = false;
  modified_ = false;
}

void TFieldDataLink::ShowValue() {
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::StateChanged(vlm::TVLMDataSetState /*state*/) {
  if (OnStateChange) OnStateChange();
}

void TFieldDataLink::DataChanged(vlm::TVLMField* field) {
  if (writing_) return;
  if (field == nullptr) {
    // A move, a refresh, a new record, a post or a cancel: what the control held is gone.
    modified_ = false;
    ShowValue();
    return;
  }
  // A single field's change concerns this link only when it is the bound field. Its unwritten
  // value is then dropped and the new value shown.
  if (!fieldName_.empty() && field == Field()) {
    modified_ = false;
    ShowValue();
  }
}

void TFieldDataLink::UpdateData() {
  // A request from the source to collect values takes the same path as losing the focus.
  UpdateRecord();
}

void TFieldDataLink::FocusControl(vlm::TVLMField& field) {
  // Only the link bound to that very field moves the focus to its control.
  if (&field == Field() && OnFocus) OnFocus();
}

}  // namespace brindle::qt
