// Data sources: a dataset's notifications passed on to the controls that show it.
#include "dataset/data_source.h"

#include <algorithm>

namespace vlm {

// dataSet_ starts as nullptr, so a null argument makes SetDataSet return at once and nothing is
// notified.
TVLMDataSource::TVLMDataSource(TVLMDataSet* dataSet) {
  SetDataSet(dataSet);
}

// Unregisters from the dataset, which would otherwise keep a pointer to this destroyed source.
TVLMDataSource::~TVLMDataSource() {
  SetDataSet(nullptr);
}

void TVLMDataSource::SetDataSet(TVLMDataSet* dataSet) {
  // Setting the same dataset again does nothing, and links are not refreshed.
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
  // Links then hear the new state (Inactive without a dataset) and a whole-record change.
  NotifyStateChange(State());
  NotifyDataChange(nullptr);
}

TVLMDataSetState TVLMDataSource::State() const {
  return dataSet_ == nullptr ? TVLMDataSetState::Inactive : dataSet_->State();
}

bool TVLMDataSource::Edit() {
  if (dataSet_ == nullptr) return false;
  const TVLMDataSetState state = dataSet_->State();
  if (state == TVLMDataSetState::Edit || state == TVLMDataSetState::Insert) return true;
  // Only a browsing, writable dataset with AutoEdit on is switched; Edit or Insert already counts
  // as success without any call.
  if (state != TVLMDataSetState::Browse || !autoEdit_ || dataSet_->ReadOnly()) return false;
  dataSet_->Edit();
  // Success is judged by the state after the call rather than taken for granted.
  return dataSet_->State() == TVLMDataSetState::Edit ||
         dataSet_->State() == TVLMDataSetState::Insert;
}

void TVLMDataSource::AddLink(TVLMDataLink* link) {
  // Null and already registered links are ignored, so each link hears each notification once.
  if (link != nullptr && std::find(links_.begin(), links_.end(), link) == links_.end())
    links_.push_back(link);
}

void TVLMDataSource::RemoveLink(TVLMDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// Links may unregister themselves while being told: each pass walks a copy.
void TVLMDataSource::NotifyStateChange(TVLMDataSetState state) {
  if (!enabled_) return;
  for (TVLMDataLink* link : std::vector<TVLMDataLink*>(links_)) link->StateChanged(state);
  if (OnStateChange) OnStateChange(*this);
}

void TVLMDataSource::NotifyDataChange(TVLMField* field) {
  if (!enabled_) return;
  for (TVLMDataLink* link : std::vector<TVLMDataLink*>(links_)) link->DataChanged(field);
  if (OnDataChange) OnDataChange(*this, field);
}

void TVLMDataSource::NotifyUpdateData() {
  if (!enabled_) return;
  for (TVLMDataLink* link : std::vector<TVLMDataLink*>(links_)) link->UpdateData();
  if (OnUpdateData) OnUpdateData(*this);
}

void TVLMDataSource::NotifyFocus(TVLMField& field) {
  if (!enabled_) return;
  for (TVLMDataLink* link : std::vector<TVLMDataLink*>(links_)) link->FocusControl(field);
}

}  // namespace vlm
